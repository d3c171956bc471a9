#include "test_program/items/ItemCopy.h"

namespace tp {

void KeepCopiedSettings(TestItem& copy, const TestItem& source) {
    copy.setLowLimit(source.get_LowLimit());
    copy.setHighLimit(source.get_HighLimit());
    copy.setStrValue(source.get_StrValue());
    copy.setEnConsole(source.get_enConsole());
    copy.setEnLog(source.get_enLog());
}

}  // namespace tp
