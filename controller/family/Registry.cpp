/*
 * Finds a family's strategy by enum value or by letter, scanning one fixed table in order. A key
 * without a match gets FamilyX, so callers receive a usable reference and have no null to test.
 */
#include "controller/family/FamilyStrategy.h"

#include <array>

namespace family {

namespace {

// One line per family.
const std::array<const FamilyStrategy*, 5>& Registered() {
    static const std::array<const FamilyStrategy*, 5> all = {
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
    for (const FamilyStrategy* s : Registered())
        if (letter == s->letter()) return *s;
    return FamilyX();
}

}  // namespace family
