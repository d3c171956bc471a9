/*
 * Decides whether the process counts as an administrator: IsUserAdmin collects its group names,
 * and IsAdminMember compares them with the configured group, or with sudo and wheel when none is
 * set.
 */
#include "touch_utility/Admin.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Settings.h"

namespace fennick {

bool IsAdminMember(uid_t uid, const std::vector<std::string>& groups, const std::string& adminGroup) {
    // User id 0 passes without any group.
    if (uid == 0) return true;
    const std::vector<std::string> admins =
        adminGroup.empty() ? std::vector<std::string>{"sudo", "wheel"} : std::vector<std::string>{adminGroup};
    return std::any_of(groups.begin(), groups.end(), [&](const std::string& g) {
        return std::find(admins.begin(), admins.end(), g) != admins.end();
    });
}

bool IsUserAdmin() {
    const int n = getgroups(0, nullptr);
    if (n < 0) return false;
    std::vector<gid_t> ids(static_cast<size_t>(n) + 1);
    const int got = getgroups(n, ids.data());
    if (got < 0) return false;
    ids.resize(static_cast<size_t>(got));
    // getgroups need not include the effective group, so it is added; a duplicate does no harm to
    // the search.
    ids.push_back(getegid());
    std::vector<std::string> names;
    for (gid_t id : ids) {
        // getgrgid_r with a buffer that grows until the entry fits.
        std::vector<char> buf(1024);
        group g{};
        group* found = nullptr;
        int rc = 0;
        // Doubling stops at 1 MiB; a group that still does not fit, or has no entry, is left out.
        while ((rc = getgrgid_r(id, &g, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
            buf.resize(buf.size() * 2);
        if (rc == 0 && found) names.emplace_back(found->gr_name);
    }
    return IsAdminMember(geteuid(), names, plat::settings().GetOr(kAdminGroupSetting, ""));
}

}  // namespace fennick
