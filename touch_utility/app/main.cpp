// Fennick: the touch utility in the notification area.
#include "platform/qt/WindowsFonts.h"
#include "touch_utility/qt/GlidraApp.h"

int main(int argc, char** argv) {
    plat::qt::InstallWindowsFontSubstitutes();
    return fennick::CGlidraApp::Run(argc, argv);
}
