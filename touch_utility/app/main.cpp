// Fennick: the touch utility in the notification area.
#include "touch_utility/qt/GlidraApp.h"

int main(int argc, char** argv) { return fennick::CGlidraApp::Run(argc, argv); }
