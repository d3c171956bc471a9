#include "platform/Exit.h"
#include "platform/Files.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

// Only a regular file of bounded size is read whole: a device would grow
// the program without end, a FIFO would block it, and a file larger than any
// the programs read is a wrong choice. Each is refused with its reason.
TEST(Files, ReadFileRefusesWhatIsNoBoundedRegularFile) {
    plattest::ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir / "sparse";
    ASSERT_TRUE(WriteFileAtomic(sparse, ""));
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kMaxWholeFileBytes) + 1), 0);
    ASSERT_TRUE(WriteFileAtomic(dir / "small", "12345"));
    const struct {
        std::string path;
        size_t max;
        int err;
        const char* reason;
    } cases[] = {
        {"/dev/zero", kMaxWholeFileBytes, EINVAL, "a character device, not a regular file"},
        {"/dev/urandom", kMaxWholeFileBytes, EINVAL, "a character device, not a regular file"},
        {fifo, kMaxWholeFileBytes, EINVAL, "a FIFO, not a regular file"},
        {dir.path(), kMaxWholeFileBytes, EISDIR, "a folder, not a regular file"},
        {sparse, kMaxWholeFileBytes, EFBIG, "larger than any file of its kind"},
        {dir / "small", 4, EFBIG, "(more than 4 bytes)"},
        {dir / "absent", kMaxWholeFileBytes, ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        EXPECT_FALSE(ReadFile(c.path, c.max));
        EXPECT_EQ(errno, c.err);
        EXPECT_NE(ReadFailure().find(c.reason), std::string::npos) << ReadFailure();
    }
    EXPECT_EQ(ReadFile(dir / "small", 5), std::optional<std::string>("12345"));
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
