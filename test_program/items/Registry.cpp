// The item classes built into the test program: one entry per class. Each
// class's descriptor (tp::ItemClass::Of<Class>(...)) is defined in the
// class's own file in this folder; add X(k<Class>Class) to the list below.
// The order of the list is the order of the editor's item picker.
#include "test_program/ItemFactory.h"

// The plain base item (program files name it "TestItem") offers no variant.
#define KVX_ITEM_CLASSES(X)                                                                                            \
    X(kTestItemClass)                                                                                                  \
    X(kConnectDeviceClass)                                                                                             \
    X(kDeviceInfoClass)                                                                                                \
    X(kShortCheckClass) X(kOpenShortClass) X(kNoiseTestClass) X(kProgFlashClass) X(kSetupConfigClass) X(kDrawBarClass) \
        X(kSetupPIDVIDClass) X(kTouchPanelClass) X(kPanelShiftClass)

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
