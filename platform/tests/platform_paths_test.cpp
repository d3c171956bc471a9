/*
 * Checks how bare file names and the temporary, data and documents folders are resolved from the
 * executable's place, the settings and the environment. Settings and environment variables belong
 * to the whole process, so the tests that change them point them into a ScratchDir and reset them
 * at the end. Folder results are checked by path and, where privacy matters, by the permission
 * bits that ModeOf reads back.
 */
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace plat;

namespace {

// Returns the permission bits, or 01000 when stat fails. That value lies outside the 0777 mask, so
// it cannot be mistaken for a real mode, and a test can expect it to say that nothing exists at
// the path.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
}

}  // namespace

TEST(Paths, NamesWithoutAFolderResolveAgainstTheExecutable) {
    std::string exe = ExecutableDir();
    EXPECT_TRUE(DirExists(exe));
    EXPECT_EQ(ResolveAgainstExe("config.ini"), exe + "/config.ini");
    // A name that already has a folder part is not joined to the executable's folder, even when
    // relative; only its separators change.
    EXPECT_EQ(ResolveAgainstExe("conf\\Config-123"), "conf/Config-123");
    EXPECT_EQ(ResolveAgainstExe("/abs/a.bin"), "/abs/a.bin");
    EXPECT_EQ(NormalizeSeparators("a\\b/c\\"), "a/b/c/");
}

TEST(Paths, PrivateTempFolderAndUniqueFiles) {
    plattest::ScratchDir dir;
    std::string configured = dir / "tmp/kvx";
    SetSettings(Settings::FromText("TempDir = " + configured));
    EXPECT_EQ(PrivateTempDir(), configured);
    EXPECT_EQ(ModeOf(configured), 0700u);

    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::string f = MakeUniqueTempFile("info_", ".txt");
        ASSERT_FALSE(f.empty());
        // The 6 is the length of "/info_", so folder and prefix are both compared while the unique
        // part after them stays open.
        EXPECT_EQ(f.compare(0, configured.size() + 6, configured + "/info_"), 0) << f;
        EXPECT_EQ(f.substr(f.size() - 4), ".txt");
        EXPECT_EQ(ModeOf(f), 0600u);
        names.insert(f);
    }
    EXPECT_EQ(names.size(), 3u);

    // The default folder: private, and a folder others may enter is narrowed.
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // Default settings drop the configured TempDir; the lookup then falls back to XDG_RUNTIME_DIR,
    // set just above to the scratch folder.
    SetSettings(Settings());
    std::string def = PrivateTempDir();
    EXPECT_EQ(def, dir / "kvx431x");
    EXPECT_EQ(ModeOf(def), 0700u);
    ::chmod(def.c_str(), 0777);
    EXPECT_EQ(PrivateTempDir(), def);
    EXPECT_EQ(ModeOf(def), 0700u);
    // A file where the folder should be: a fresh private folder instead.
    ::rmdir(def.c_str());
    ASSERT_TRUE(WriteFileAtomic(def, "squatter"));
    std::string other = PrivateTempDir();
    EXPECT_NE(other, def);
    EXPECT_EQ(ModeOf(other), 0700u);
    ::rmdir(other.c_str());
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Paths, AConfiguredTempFolderMustBePrivate) {
    plattest::ScratchDir dir;
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the folder TempDir names
    } cases[] = {
        {"others may enter",
         [&] {
             ::mkdir((dir / "open").c_str(), 0700);
             ::chmod((dir / "open").c_str(), 0755);
             return dir / "open";
         }},
        {"a link to a folder",
         [&] {
             ::mkdir((dir / "real").c_str(), 0700);
             ::symlink((dir / "real").c_str(), (dir / "link").c_str());
             return dir / "link";
         }},
        {"a file",
         [&] {
             EXPECT_TRUE(WriteFileAtomic(dir / "file", "x"));
             return dir / "file";
         }},
        {"a folder of another user", [] { return std::string("/"); }},
    };
    // Each folder is made just before it is tried. A refusal arrives as SettingsError; if
    // PrivateTempDir returns instead, ADD_FAILURE records it without leaving the loop, so the
    // remaining cases still run.
    for (const Case& c : cases) {
        const std::string folder = c.make();
        SetSettings(Settings::FromText("TempDir = " + folder));
        try {
            PrivateTempDir();
            ADD_FAILURE() << c.what << " was taken";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find("TempDir, " + folder + ", must be a folder of yours"),
                      std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    EXPECT_EQ(ModeOf(dir / "open"), 0755u) << "a configured folder is not narrowed";
    SetSettings(Settings());
}

TEST(Paths, XdgFolders) {
    plattest::ScratchDir dir;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/op", 1);
    EXPECT_EQ(AppDataDir(), dir / "data");
    // No user-dirs.dirs exists in XDG_CONFIG_HOME yet, so the answer is Documents under HOME. Once
    // the file is written, the next call picks it up and expands $HOME, which shows that the first
    // answer was not kept.
    EXPECT_EQ(DocumentsDir(), "/home/op/Documents");
    ASSERT_TRUE(WriteFileAtomic(dir / "user-dirs.dirs", "# dirs\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    EXPECT_EQ(DocumentsDir(), "/home/op/Dokumente");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AppDataDir(), "/home/op/.local/share");
    ::setenv("HOME", home.c_str(), 1);
}

// The backup and read-back documents need a folder that exists: the
// documents folder is made when missing, the application data's private
// folder stands in when it cannot be.
TEST(Paths, DocumentsFolderIsMadeWhenMissing) {
    plattest::ScratchDir dir;
    // A regular file, so that no folder can be made below it, whatever the permissions; the
    // failing cases put their paths there.
    ASSERT_TRUE(WriteFileAtomic(dir / "file", "x"));
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // An empty documents or data value means the variable is unset. In the third case
    // file/Documents cannot be made, so data2/kvx431x is created with 0700. In the last one the
    // fallback fails too: the documents path comes back although nothing is there, hence mode
    // 01000.
    const struct {
        const char* what;
        std::string documents, data, expected;
        unsigned mode;
    } cases[] = {
        {"a fresh account", "", "", dir / "home/Documents", 0700},
        {"an existing folder keeps its mode", dir / "open", dir / "data", dir / "open", 0755},
        {"documents that cannot be made", dir / "file/Documents", dir / "data2", dir / "data2/kvx431x", 0700},
        {"nowhere to write", dir / "file/Documents", dir / "file/data", dir / "file/Documents", 01000},
    };
    ASSERT_TRUE(MakeDirs(dir / "open", 0755));
    // Only the home folder is made, not Documents in it, so the first case has to create that
    // itself.
    ASSERT_TRUE(MakeDirs(dir / "home", 0755));
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, value] : {std::pair{"XDG_DOCUMENTS_DIR", c.documents}, {"XDG_DATA_HOME", c.data}})
            value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
        // This call must come before the mode check, as it is what creates the folder.
        EXPECT_EQ(DocumentsFolder(), c.expected);
        EXPECT_EQ(ModeOf(c.expected), c.mode);
    }
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", home.c_str(), 1);
}
