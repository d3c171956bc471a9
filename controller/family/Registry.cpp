#include "controller/family/FamilyStrategy.h"

#include <vector>

namespace family {

namespace {

// One line per family.
const std::vector<const FamilyStrategy*>& Registered() {
    static const std::vector<const FamilyStrategy*> all = {
        &FamilyT(), &FamilyR(), &FamilyS(), &FamilyU(), &FamilyX(),
    };
    return all;
}

}  // namespace

const FamilyStrategy& StrategyFor(proto::Family f) {
    for (const FamilyStrategy* s : Registered())
        if (s->family() == f) return *s;
    return FamilyX();
}

const FamilyStrategy& StrategyForLetter(const std::string& letter) {
    return StrategyFor(proto::FamilyFromLetter(letter).value_or(proto::Family::X));
}

bool ImageFits(uint8_t code, const FamilyStrategy& f) {
    if (code == 0) return false;
    for (const FamilyStrategy* s : Registered())
        if (s->imageFamilyCode() == code) return f.imageFamilyCode() == code;
    return true;
}

}  // namespace family
