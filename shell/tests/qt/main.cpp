// The window tests need a QApplication and the Qt dispatcher, as the
// program has them; they run on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "platform/qt/QtDispatcher.h"
#include "platform/qt/WindowsFonts.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    plat::qt::UseFormFonts();
    plat::QtDispatcher dispatcher;
    plat::SetDispatcher(&dispatcher);
    const int rc = RUN_ALL_TESTS();
    plat::SetDispatcher(nullptr);
    return rc;
}
