#pragma once
// The parse step of the parameter window's loader: a parameter document and
// a copy of what the load reads (the device's identity, tables and lists,
// the window model and its password state) in; the filled copies, the
// messages to show and the outcome out. It shows nothing, asks nothing and
// touches neither the device object nor the window: DeviceParameters
// applies the result in one step and shows the messages afterwards, so a
// failed document never leaves a question answered half-way through a
// device write. The document's header, Parameter rows and random-access
// rows come from cfgdoc::ReadDocument, the reading the configuration job's
// load plan (parameters/DocumentPlan.h) is built on.
//
// The Phy renaming questions decide how the rest of the document is read.
// The parse takes the answers given so far, one per question in document
// order; when it reaches a question it has no answer for, it stops there
// and names the question, and the caller asks it and parses again with the
// answer added.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controller/RandomAccessParameter.h"
#include "parameter_window/ParameterGrid.h"
#include "parameters/HeadedParameters.h"
#include "parameters/Parameters.h"
#include "platform/Prompts.h"

// The setting that holds the root password digest.
inline constexpr const char* kRootPasswordDigestSetting = "RootPasswordDigest";

inline constexpr const char* kParameterWindowTitle = "Device Parameters";

namespace loader {

// What the load reads of the device object.
struct DeviceSnapshot {
    bool touchAttached = false;
    uint32_t firmwareId = 0;
    int protocol = 0;
    std::string controllerType;
    Parameters table;
    // Read only: an update of a known UID is returned as a HeadedUpdate, so
    // the parameter objects the device shares are not changed by the parse.
    HeadedParameters headed;
    std::vector<RandomAccessParameter> randoms;
};

// The parameter window's own state the load reads and changes.
struct WindowState {
    pgrid::ParameterWindowModel window;
    Parameters pending;  // the table edits are made in before a write
    std::vector<std::string> rndAddList;
    std::string hashFromXml;
    std::string hashFromUser;
    std::string rootHash;
    bool passwordValid = false;
    bool rootMode = false;
    uint16_t countTabsParams = 0;
    uint32_t selectedTab = 0;
};

struct LoadInput {
    bool readable = true;  // false: the stream could not be read
    std::string bytes;     // the document's plain text
    std::string expectedHash;
    DeviceSnapshot device;
    WindowState window;
};

// The identity of a controller that is not there, taken from the document's
// firmware name.
struct OfflineIdentity {
    std::string controllerType;
    std::string fwVersion;
    uint32_t firmwareId = 0;
    uint8_t protocol = 1;
};

struct HeadedUpdate {
    uint16_t uid = 0;
    std::string value;
};

struct LoadResult {
    // ---- Device side ----
    std::optional<OfflineIdentity> identity;
    std::optional<std::string> moreInfo;
    Parameters table;
    std::vector<RandomAccessParameter> randoms;
    bool randomsReplaced = false;  // randoms is the device's list from now on
    std::vector<HeadedUpdate> headedUpdates;
    HeadedParameters headedAdded;  // new UID-keyed parameters, in UID order

    // ---- Window side ----
    WindowState window;
    bool passwordValidRaised = false;
    bool rootValidRaised = false;

    // Boxes to show, in document order.
    std::vector<plat::MessageBoxRequest> messages;
    // The question the parse stopped at (shown after the first
    // questionAt messages); the result is incomplete then.
    std::optional<plat::MessageBoxRequest> question;
    size_t questionAt = 0;
    // Why the load failed; what was built up to the failure is in the result.
    std::exception_ptr error;
};

// Parses the document. answers[k] is the answer (true: OK) to the k-th
// question the document raises. Never throws for a document fault: those
// end in result.error.
LoadResult ParseDocument(const LoadInput& in, const std::vector<bool>& answers);

// Row visibility of every grid by protection level: internalLevel shows
// every row, advancedLevel adds the rows protected "true", neither shows
// only the unprotected ones. With a protocol-2 controller attached a row
// whose UID the controller does not offer stays hidden (available tells).
void ShowRows(pgrid::ParameterWindowModel& window, const std::vector<std::string>& rndAddList, bool protocol2,
              const std::function<bool(uint16_t uid)>& available, bool internalLevel, bool advancedLevel);

}  // namespace loader
