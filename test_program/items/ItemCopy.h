#pragma once
// What a copied item keeps after its own SetupDesc has run: the limits, the
// option text and the console and log switches of the item it was copied
// from, so SetupDesc only writes the descriptive texts in a copy.
#include "test_program/TestItem.h"

namespace tp {

void KeepCopiedSettings(TestItem& copy, const TestItem& source);

}  // namespace tp
