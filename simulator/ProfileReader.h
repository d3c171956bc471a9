#pragma once
// The controller descriptions kvx-sim serves: read from its command line and
// profile files, and made into simulated controllers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator/FaultSpec.h"
#include "simulator/Profile.h"
#include "simulator/Scheduler.h"
#include "simulator/SimController.h"

namespace sim {

// What kvx-sim serves as one controller: the profile, the configuration
// rows the controller holds (the built-in default table with the named rows
// set to the given values) and bytes of its random-access memory.
struct ServedController {
    Profile profile;
    std::vector<std::pair<std::string, uint16_t>> rows;
    std::vector<std::pair<uint32_t, Bytes>> memory;
    std::vector<FaultSpec> faults;
};

// Reads controller descriptions as "key = value" settings; "[controller]"
// (in a file) or Begin() starts the next controller. Keys:
//
//   family       T, R, S or U (default: the family of the firmware id)
//   firmware-id  hexadecimal (required but for topology recovery)
//   vid, pid     hexadecimal; vid defaults to the setting
//                Controllers.VendorId1, pid to 0001
//   topology     standard (the family's usual interfaces), single (one
//                interface, one collection), protocol2, ident270 or recovery
//                (the recovery device; vid, pid and firmware id are its own)
//   hardware-id  hexadecimal; serial-no decimal
//   auth-marked  0 or 1: the firmware carries the authenticity marker
//   port         USB port path of its device paths (default 1-<n>)
//   row          "NAME VALUE": the row NAME of the default table holds the
//                hexadecimal VALUE (repeatable)
//   memory       "ADDRESS BYTE ...": bytes at the hexadecimal address
//                (repeatable)
//   fault        a fault armed from the start (FaultSpec.h; repeatable)
//
// Errors throw std::invalid_argument with a message that names the key.
class ProfileReader {
public:
    void Begin();
    void Set(const std::string& key, const std::string& value);
    // A file's text: "#" or ";" start comment lines. The message of an error
    // names the line.
    void ReadText(const std::string& text, const std::string& sourceName);
    std::vector<ServedController> Finish();

private:
    struct Pending {
        std::optional<Family> family;
        std::optional<uint32_t> firmwareId, hardwareId, serialNo;
        std::optional<uint16_t> vid, pid;
        std::string topology = "standard";
        std::optional<bool> authMarked;
        std::string port;
        std::vector<std::pair<std::string, uint16_t>> rows;
        std::vector<std::pair<uint32_t, Bytes>> memory;
        std::vector<FaultSpec> faults;
    };
    static ServedController Build(const Pending& p, size_t index);
    std::vector<Pending> m_pending;
};

// A controller of the description, on the given scheduler, holding its rows
// and memory, with its faults armed (a removal counts from now).
std::shared_ptr<SimController> MakeServedController(const ServedController& spec, std::shared_ptr<Scheduler> scheduler);

}  // namespace sim
