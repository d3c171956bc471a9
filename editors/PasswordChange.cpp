/*
 * Checks the old text first and then the new pair, stopping at the first failure, so a wrong old
 * password hides an entry error.
 */
#include "editors/PasswordChange.h"

#include "platform/text/Helpers.h"
#include "platform/text/Utf.h"

namespace pwd {

namespace {

// Characters as the dialog's boxes count them (UTF-16 units).
size_t Length(const std::string& text) { return Utf8ToUtf16(text).size(); }

}  // namespace

PasswordChange CheckPasswordChange(std::string_view oldPassword, std::string_view oldText, std::string_view newText,
                                   std::string_view confirmText, std::string* accepted) {
    const std::string oldTrim = TrimBlanks(oldText);
    const std::string newTrim = TrimBlanks(newText);
    const std::string confirmTrim = TrimBlanks(confirmText);
    // Length counts UTF-16 units, not bytes: seven ASCII letters and one "é" are nine UTF-8 bytes
    // but count as 8.
    if (Length(oldTrim) != kChangedPasswordLength || oldTrim != oldPassword) return PasswordChange::OldWrong;
    if (Length(newTrim) != kChangedPasswordLength || Length(confirmTrim) != kChangedPasswordLength ||
        newTrim != confirmTrim)
        return PasswordChange::EntryWrong;
    // A null accepted asks for the verdict only.
    if (accepted) *accepted = confirmTrim;
    return PasswordChange::Accepted;
}

}  // namespace pwd
