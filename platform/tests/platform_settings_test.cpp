#include "platform/Files.h"
#include "platform/Settings.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;

namespace {

// Keys below [Keys] are reached as "Keys.Name", those above it by their bare name. The last line
// is a comment, so Hidden must not exist under either form.
const char kText[] =
    "# installation secrets\n"
    "TempDir = /var/tmp/x\n"
    "EmptyKey =\n"
    "[Keys]\n"
    "DocumentKey = \"00 11:22 33\"\n"
    "BadHex = 0g\n"
    "OddHex = abc\n"
    "; Hidden = 1\n";

// Gives "no error" when fn doesn't throw; that text has none of the names searched for, so a
// missing exception fails the checks.
std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SettingsError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(Settings, ValuesKeysAndErrorsThatNameTheKeyButNeverTheValue) {
    Settings s = Settings::FromText(kText);
    EXPECT_EQ(s.GetOr("tempdir", "-"), "/var/tmp/x");
    // Lookup ignores case, and the blank and the colon between hex digits are skipped, leaving
    // four bytes.
    EXPECT_EQ(s.RequireHex("keys.documentkey"), (std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(s.Has("Hidden"));
    EXPECT_FALSE(s.Has("Keys.Hidden"));
    EXPECT_EQ(s.GetOr("Missing", "dflt"), "dflt");

    std::string missing = MessageOf([&] { s.Require("Keys.TemplateKey"); });
    EXPECT_NE(missing.find("\"Keys.TemplateKey\""), std::string::npos) << missing;
    // A key that is present but has no value fails Require just as a missing one does.
    EXPECT_NE(MessageOf([&] { s.Require("EmptyKey"); }).find("EmptyKey"), std::string::npos);
    for (const char* key : {"Keys.BadHex", "Keys.OddHex"}) {
        std::string m = MessageOf([&] { s.RequireHex(key); });
        EXPECT_NE(m.find(key), std::string::npos) << m;
        EXPECT_EQ(m.find("0g"), std::string::npos) << m;
        EXPECT_EQ(m.find("abc"), std::string::npos) << m;
    }
}

TEST(Settings, AFileOthersMayReadIsRefusedNamingThePath) {
    plattest::ScratchDir dir;
    std::string path = dir / "settings.ini";
    ASSERT_TRUE(WriteFileAtomic(path, "Secret = 0123456789abcdef\n", 0600));
    EXPECT_EQ(Settings::LoadFile(path).Require("secret"), "0123456789abcdef");
    // Each mode gives group or others at least read permission, whereas 0600 was accepted above.
    for (mode_t mode : {0644, 0640, 0604, 0660}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        std::string m = MessageOf([&] { Settings::LoadFile(path); });
        EXPECT_NE(m.find(path), std::string::npos) << m;
        EXPECT_NE(m.find("chmod 600"), std::string::npos) << m;
        EXPECT_EQ(m.find("0123456789abcdef"), std::string::npos) << m;
    }
    EXPECT_NE(MessageOf([&] { Settings::LoadFile(dir / "absent.ini"); }).find("absent.ini"), std::string::npos);
}

// Files that are no settings file of this user are refused with the
// reason, before anything is read: another user's file (even with mode
// 0600), a FIFO (without waiting for a writer), a device, a huge file.
TEST(Settings, FilesThatAreNoPrivateSettingsFileAreRefused) {
    plattest::ScratchDir dir;
    const std::string other = dir / "other.ini";
    ASSERT_TRUE(WriteFileAtomic(other, "Secret = 0123456789abcdef\n", 0600));
    const std::string fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir / "huge.ini";
    ASSERT_TRUE(WriteFileAtomic(huge, "", 0600));
    ASSERT_EQ(::truncate(huge.c_str(), 8 << 20), 0);
    const bool chowned = ::chown(other.c_str(), ::getuid() + 4711, ::getgid()) == 0;
    const struct {
        std::string path, reason;
    } cases[] = {
        {other, "belongs to another user (uid " + std::to_string(::getuid() + 4711) + ")"},
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {huge, "is far larger than any settings file"},
    };
    for (const auto& c : cases) {
        if (c.path == other && !chowned) continue;  // only root can give a file away
        const std::string m = MessageOf([&] { Settings::LoadFile(c.path); });
        EXPECT_NE(m.find("the settings file " + c.path + " " + c.reason), std::string::npos) << m;
        EXPECT_EQ(m.find("0123456789abcdef"), std::string::npos) << m;
    }
}

TEST(Settings, ProcessSettingsRefuseAFileOthersMayReadAtFirstUse) {
    // A fresh process, so that nothing was loaded or installed before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, and its result comes back as the exit code. The
    // second call must fail with the same message as the first, so a refused file isn't later
    // taken as empty settings. Installing settings by SetSettings then ends the failure. The inner
    // block closes before _Exit because _Exit runs no destructors, and the scratch folder would
    // stay behind.
    EXPECT_EXIT(
        {
            bool ok;
            {
                plattest::ScratchDir dir;
                std::string path = dir / "settings.ini";
                WriteFileAtomic(path, "DocumentKey = 00112233\n", 0644);
                ::setenv("KVX431X_SETTINGS", path.c_str(), 1);
                std::string first = MessageOf([] { settings(); });
                std::string again = MessageOf([] { settings().Get("DocumentKey"); });
                ok = first.find(path) != std::string::npos && first.find("00112233") == std::string::npos &&
                     again == first;
                SetSettings(Settings::FromText("DocumentKey = test"));
                ok = ok && settings().Require("DocumentKey") == "test";
            }
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Settings, SettingsPathFollowsTheEnvironment) {
    ::setenv("KVX431X_SETTINGS", "/etc/kvx/s.ini", 1);
    // KVX431X_SETTINGS names the file itself, while XDG_CONFIG_HOME names a folder to which
    // kvx431x/settings.ini is added.
    EXPECT_EQ(SettingsPath(), "/etc/kvx/s.ini");
    ::unsetenv("KVX431X_SETTINGS");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(SettingsPath(), "/cfg/kvx431x/settings.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}
