// The "Change Password" rules.
#include <gtest/gtest.h>

#include "editors/PasswordChange.h"

namespace {

using pwd::PasswordChange;

TEST(PasswordChange, Rules) {
    struct Case {
        const char* oldText;
        const char* newText;
        const char* confirmText;
        PasswordChange result;
    };
    const Case cases[] = {
        {"Abcd1234", "Wxyz9876", "Wxyz9876", PasswordChange::Accepted},
        // Blanks around the texts do not count.
        {"  Abcd1234 ", "\tWxyz9876", "Wxyz9876  ", PasswordChange::Accepted},
        // 7 characters that begin the old password are still wrong.
        {"Abcd123", "Wxyz9876", "Wxyz9876", PasswordChange::OldWrong},
        {"abcd1234", "Wxyz9876", "Wxyz9876", PasswordChange::OldWrong},
        {"", "Wxyz9876", "Wxyz9876", PasswordChange::OldWrong},
        // The old text is checked before the new ones.
        {"Abcd123", "short", "short", PasswordChange::OldWrong},
        {"Abcd1234", "Wxyz9876", "wxyz9876", PasswordChange::EntryWrong},
        {"Abcd1234", "Wxyz987", "Wxyz987", PasswordChange::EntryWrong},
        {"Abcd1234", "Wxyz98765", "Wxyz98765", PasswordChange::EntryWrong},
        {"Abcd1234", "", "", PasswordChange::EntryWrong},
    };
    for (const auto& c : cases) {
        std::string accepted = "unchanged";
        EXPECT_EQ(pwd::CheckPasswordChange("Abcd1234", c.oldText, c.newText, c.confirmText, &accepted), c.result)
            << c.oldText << " / " << c.newText << " / " << c.confirmText;
        EXPECT_EQ(accepted, c.result == PasswordChange::Accepted ? "Wxyz9876" : "unchanged");
    }
}

}  // namespace
