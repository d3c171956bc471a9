// Family X: a firmware id of no known family. The defaults: nothing is sent
// or read beyond the identification.
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class X final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::X; }
};

}  // namespace

const FamilyStrategy& FamilyX() {
    static const X s;
    return s;
}

}  // namespace family
