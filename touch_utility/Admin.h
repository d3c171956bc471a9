#pragma once
// Whether the user may map controllers to monitors where that needs an
// administrator: root, or a member of the platform's administrators group
// ("sudo" or "wheel"), or of the group the installation setting
// "Fennick.AdminGroup" names in their place.
#include <string>
#include <sys/types.h>
#include <vector>

namespace fennick {

inline constexpr const char* kAdminGroupSetting = "Fennick.AdminGroup";

// The rule on given facts: uid 0, or one of groups among the administrator
// groups (adminGroup when not empty, else "sudo" and "wheel").
bool IsAdminMember(uid_t uid, const std::vector<std::string>& groups, const std::string& adminGroup);

// The rule for the calling process; false when its groups cannot be read.
bool IsUserAdmin();

}  // namespace fennick
