// Single instance and the termination signals.
#include <gtest/gtest.h>

#include <signal.h>

#include "touch_utility/SingleInstance.h"
#include "touch_utility/Termination.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;

// Checks that an instance lock shuts out a second holder of the same name in the same directory
// until the first is destroyed, and that termination signals queue up to be read one at a time. A
// lock file that cannot be used counts as neither acquired nor already running, so callers can
// tell the two refusals apart.
TEST(SingleInstance, SecondInstanceFindsTheLockTaken) {
    fennick::testing::ScratchCwd dir;
    {
        SingleInstance first(kInstanceName, dir.path());
        ASSERT_TRUE(first.acquired()) << first.path();
        EXPECT_EQ(first.path(), dir.path() + "/Ostrel-Fennick.lock");
        SingleInstance second(kInstanceName, dir.path());
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(second.alreadyRunning());
        SingleInstance other("Another", dir.path());
        EXPECT_TRUE(other.acquired());
    }
    // The closing brace above destroyed first, which frees the name.
    SingleInstance again(kInstanceName, dir.path());
    EXPECT_TRUE(again.acquired()) << "the lock goes with its holder";
}

TEST(SingleInstance, ALinkInPlaceOfTheLockIsRefused) {
    fennick::testing::ScratchCwd dir;
    ASSERT_EQ(symlink("/etc/passwd", (dir.path() + "/Ostrel-Fennick.lock").c_str()), 0);
    SingleInstance s(kInstanceName, dir.path());
    EXPECT_FALSE(s.acquired());
    EXPECT_FALSE(s.alreadyRunning());
}

TEST(TerminationSignals, SignalsBecomeReadable) {
    const int fd = TerminationSignals::Install();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TerminationSignals::Install(), fd);
    EXPECT_EQ(TerminationSignals::Take(), 0);
    raise(SIGTERM);
    raise(SIGHUP);
    // SIGTERM is 15 and SIGHUP is 1, so this order is that of arrival, not of number.
    EXPECT_EQ(TerminationSignals::Take(), SIGTERM);
    EXPECT_EQ(TerminationSignals::Take(), SIGHUP);
    EXPECT_EQ(TerminationSignals::Take(), 0);
    TerminationSignals::Uninstall();
}
