// Which behaviours each family of simulated controllers has. A new
// behaviour is one line here for the families that have it.
#include "simulator/SimController.h"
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
    switch (p.family) {
    case Family::T:
    case Family::R:
    case Family::U:
        // Commands arrive in the touch collection's command output report
        // (and in report 8 mode 0x84 like on every family).
        InstallOutputCommands(c);
        break;
    case Family::S:
        break;
    }
}

}  // namespace sim
