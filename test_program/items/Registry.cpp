// The item classes built into the test program: one entry per class. Each
// class's descriptor (tp::ItemClass::Of<Class>(...)) is defined in the
// class's own file in this folder; add X(k<Class>Class) to the list below.
#include "test_program/ItemFactory.h"

// The plain base item (program files name it "TestItem").
#define KVX_ITEM_CLASSES(X)                                                                                           \
    X(kTestItemClass)                                                                                                 \
    X(kNoiseTestClass) X(kOpenShortClass) X(kShortCheckClass) X(kDrawBarClass) X(kTouchPanelClass) X(kProgFlashClass) \
        X(kSetupConfigClass) X(kConnectDeviceClass) X(kDeviceInfoClass) X(kSetupPIDVIDClass) X(kPanelShiftClass)

namespace tp {

#define KVX_DECLARE_ITEM_CLASS(name) extern const ItemClass name;
KVX_ITEM_CLASSES(KVX_DECLARE_ITEM_CLASS)
#undef KVX_DECLARE_ITEM_CLASS

const ItemClass kTestItemClass = ItemClass::Of<TestItem>("TestItem", {"TestItem"});

const std::vector<const ItemClass*>& BuiltInItemClasses() {
#define KVX_ITEM_CLASS_ADDRESS(name) &name,
    static const std::vector<const ItemClass*> classes{KVX_ITEM_CLASSES(KVX_ITEM_CLASS_ADDRESS)};
#undef KVX_ITEM_CLASS_ADDRESS
    return classes;
}

}  // namespace tp
