// Password digests against values computed independently (SHA-1 of the
// ASCII password as lower-case hexadecimal, salt appended, SHA-1 again),
// and the constant-time digest comparison.
#include <gtest/gtest.h>

#include "parameter_window/DeviceParameters.h"
#include "parameter_window/PasswordDigest.h"
#include "platform/Settings.h"

namespace {

struct DigestCase {
    const char* password;
    const char* salt;
    const char* digest;
};

// The expected digests are fixed texts rather than recomputed ones, so a change in the order of
// hashing and salting shows up here.
TEST(PasswordDigest, MatchesIndependentValues) {
    // A four-byte character and a lone invalid byte both turn into a single "?", which is why
    // their rows share a digest. When adding rows, remember that a \x escape swallows any
    // hexadecimal digits that follow; here "s" and "r" end it.
    const DigestCase cases[] = {
        {"", "zenopax7391", "40c4eb9742fade053aaffbaa3337d083f1deefed"},
        {"abc", "zenopax7391", "f3636a04f8c906691ce6b618c2a682295b171878"},
        {"Secret12", "zenopax7391", "6bff9e64483900577ba307bf8bdd4754c414cb19"},
        // Characters outside 7-bit ASCII count as "?", one per character.
        {"p\xC3\xA4ssw\xC3\xB6rd", "zenopax7391", "ad14757b2de4f228fd9ae34e013ad28f4433c788"},
        {"p?ssw?rd", "zenopax7391", "ad14757b2de4f228fd9ae34e013ad28f4433c788"},
        {"\xF0\x9F\x94\x91", "zenopax7391", "64917c7584c853b911a386d65b724f88f421c28b"},
        {"\xFF", "zenopax7391", "64917c7584c853b911a386d65b724f88f421c28b"},
        {"abc", "otherSalt00", "dfbf4c477f5166e14288995f0f5a383d737bfd8a"},
    };
    for (const auto& c : cases) EXPECT_EQ(pwd::PasswordDigest(c.password, c.salt), c.digest) << c.password;
}

// The one-argument form looks the salt up at each call. SetSettings replaces settings shared by
// the whole process, so each test installs what it needs first.
TEST(PasswordDigest, SaltComesFromTheSettings) {
    plat::SetSettings(plat::Settings::FromText("PasswordSalt = zenopax7391\n"));
    EXPECT_EQ(pwd::PasswordDigest("abc"), "f3636a04f8c906691ce6b618c2a682295b171878");
    plat::SetSettings(plat::Settings::FromText(""));
    // A plain try block is used because the message must also name the missing setting.
    try {
        pwd::PasswordDigest("abc");
        ADD_FAILURE() << "a missing salt must be refused";
    } catch (const plat::SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("PasswordSalt"), std::string::npos);
    }
}

TEST(PasswordDigest, ComparisonIgnoresCaseOnly) {
    const char* d = "f3636a04f8c906691ce6b618c2a682295b171878";
    EXPECT_TRUE(pwd::DigestEquals(d, "F3B49D6A1E186A37933ADCB1ED7C32FAD8E0B47B"));
    EXPECT_FALSE(pwd::DigestEquals(d, "f3b49d6a1e186a37933adcb1ed7c32fad8e0b47c"));
    EXPECT_FALSE(pwd::DigestEquals(d, "f3b49d6a1e186a37933adcb1ed7c32fad8e0b47"));
    // Two empty digests do not match, so an absent digest never counts as equal to another absent
    // one.
    EXPECT_FALSE(pwd::DigestEquals("", ""));
    // Only letters fold: "@" (0x40) and "`" (0x60) stay different.
    EXPECT_FALSE(pwd::DigestEquals("@", "`"));

    plat::SetSettings(plat::Settings::FromText(std::string(kRootPasswordDigestSetting) + " = " +
                                               "F3B49D6A1E186A37933ADCB1ED7C32FAD8E0B47B\n"));
    EXPECT_TRUE(pwd::IsRootDigest(d));
    plat::SetSettings(plat::Settings::FromText(""));
    // Without the setting the answer is false, not an exception as with the salt.
    EXPECT_FALSE(pwd::IsRootDigest(d));
}

}  // namespace
