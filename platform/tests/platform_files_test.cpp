/*
 * Checks the file helpers on real files in a scratch folder, and the replaceable exit service.
 * WriteFileAtomic writes a temporary file and renames it over the target, so the tests look at the
 * result and also count folder entries to find leftovers. Failures are reported through return
 * values, with errno for the cause.
 */
#include "platform/Exit.h"
#include "platform/Files.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plat;

TEST(WriteFileAtomic, ReplacesTheTargetWholeWithTheGivenMode) {
    plattest::ScratchDir dir;
    std::string target = dir / "out.txt";
    // The old text is longer than the new, so overwriting in place without truncating would leave
    // a visible tail.
    ASSERT_TRUE(WriteFileAtomic(target, "old contents, longer than the new\r\n"));
    ASSERT_TRUE(WriteFileAtomic(target, "new\r\n", 0600));
    EXPECT_EQ(ReadFile(target), std::optional<std::string>("new\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.count(), 1u);  // no temporary file left behind
}

TEST(WriteFileAtomic, FailureLeavesTheTargetUntouched) {
    plattest::ScratchDir dir;
    // The target is a folder holding a file: the rename must fail.
    std::string target = dir / "busy";
    ASSERT_TRUE(MakeDirs(target + "/inner"));
    ASSERT_TRUE(WriteFileAtomic(target + "/inner/keep.txt", "kept"));
    // Cleared first so that the check below proves the failed call set it, and that removing the
    // temporary file did not reset it to zero.
    errno = 0;
    EXPECT_FALSE(WriteFileAtomic(target, "replacement"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(DirExists(target));
    EXPECT_EQ(ReadFile(target + "/inner/keep.txt"), std::optional<std::string>("kept"));
    EXPECT_EQ(dir.count(), 1u);  // the temporary file was removed
    // A missing folder: nothing is created.
    EXPECT_FALSE(WriteFileAtomic(dir / "missing/out.txt", "x"));
    EXPECT_FALSE(DirExists(dir / "missing"));
}

TEST(Files, AppendReadAndFolders) {
    plattest::ScratchDir dir;
    std::string log = dir / "log.txt";
    ASSERT_TRUE(AppendFile(log, "one\r\n"));
    ASSERT_TRUE(AppendFile(log, "two\r\n"));
    EXPECT_EQ(ReadFile(log), std::optional<std::string>("one\r\ntwo\r\n"));
    EXPECT_TRUE(FileExists(log));
    EXPECT_FALSE(FileExists(dir.path()));
    // An absent file gives no value, which callers can tell from an empty file.
    EXPECT_FALSE(ReadFile(dir / "absent"));
    EXPECT_FALSE(ReadFile(dir.path()));
    ASSERT_TRUE(MakeDirs(dir / "a/b/c"));
    EXPECT_TRUE(DirExists(dir / "a/b/c"));
    EXPECT_TRUE(MakeDirs(dir / "a/b/c"));  // already there
    EXPECT_FALSE(MakeDirs(log + "/sub"));  // under a file
    // Appending creates a missing file but not a missing folder.
    EXPECT_FALSE(AppendFile(dir / "missing/log.txt", "x"));
}

TEST(ExitService, ThrowsUntilTheProgramInstallsProcessExit) {
    try {
        // The service in place by default throws ExitRequested with the status, so code that asks
        // to exit can be tested without ending the test program.
        exitService().Exit(3);
    } catch (const ExitRequested& e) {
        EXPECT_EQ(e.status, 3);
    }
    // The statement runs in a child process, so installing ProcessExit there does not affect later
    // tests in this one.
    EXPECT_EXIT(
        {
            static ProcessExit processExit;
            SetExitService(&processExit);
            exitService().Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}
