#pragma once
// The rules of the "Change Password" dialog: the three texts are taken
// without surrounding blanks; the old one must have 8 characters and equal
// the old password exactly, the new one and its confirmation must both have
// 8 characters and be equal (case counts).
#include <cstddef>
#include <string>
#include <string_view>

namespace pwd {

inline constexpr size_t kChangedPasswordLength = 8;

enum class PasswordChange { Accepted, OldWrong, EntryWrong };

// On Accepted, *accepted receives the new password.
PasswordChange CheckPasswordChange(std::string_view oldPassword, std::string_view oldText, std::string_view newText,
                                   std::string_view confirmText, std::string* accepted);

}  // namespace pwd
