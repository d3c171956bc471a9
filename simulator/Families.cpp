// Which behaviours each family of simulated controllers has. A new
// behaviour is one line here for the families that have it.
#include "simulator/SimController.h"
#include "simulator/calibration.h"
#include "simulator/flash/FlashS.h"
#include "simulator/flash/FlashTRU.h"
#include "simulator/image_config.h"
#include "simulator/stream_debug.h"
#include "simulator/touch_script.h"
#include "simulator/utility_commands.h"

namespace sim {

void InstallFamilyBehaviours(SimController& c) {
    const Profile& p = c.profile();
    InstallIdentification(c);
    InstallStatus(c);
    InstallCommands(c);
    InstallRandomAccess(c);
    InstallEp0(c);
    InstallAuthenticity(c);
    InstallUtilityCommands(c);
    if (p.protocolVersion() == 2) InstallSizeClass(c);
    // Configuration rows, images and touches (after the size-class reports,
    // whose records and buffers they extend).
    InstallConfigImage(c);
    InstallCalibration(c);
    InstallTouchReports(c);
    if (p.protocolVersion() == 2) InstallPolledBuffers(c);
    if (p.family == Family::T || p.family == Family::R) InstallDebugStream(c);
    if (p.family == Family::S) InstallImageRead(c);
    if (p.family == Family::S) InstallFlashS(c);
    // Flash requests (after the configuration image, the debug stream and
    // the size-class reports, whose handlers they wrap).
    if (p.family == Family::T || p.family == Family::R) InstallFlashPackets(c);
    if (p.family == Family::U) InstallFlashFrames(c);
    switch (p.family) {
    case Family::T:
    case Family::R:
    case Family::U:
        // Commands arrive in the touch collection's command output report
        // (and in report 8 mode 0x84 like on every family).
        InstallOutputCommands(c);
        break;
    case Family::S:
    case Family::X: break;
    }
}

}  // namespace sim
