#pragma once
// The plan of loading a parameter document into a controller's tables: a
// pure function of the document, its stored bytes, a copy of the table and
// what the load asks, returning the table writes (rows), the random-access
// values, the record, the fingerprint and the messages to show. It writes
// nothing and shows nothing: the caller applies the plan in one step and
// shows the messages after it. A refused row ends the plan; the rows
// before it are still part of it (a load that fails there leaves them
// set, as it always has). The document is read through ReadDocument
// (ConfigDocument.h), the reading the parameter window's loader takes its
// rows from as well.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/Parameters.h"
#include "parameters/XxmlStruct.h"
#include "platform/Prompts.h"

namespace cfgdoc {

// Whether a document must be converted before it is loaded: an attached
// protocol-1 controller is offered a document of protocol-2 firmware.
bool NeedsConversion(const DocumentReading& doc, bool attached, int protocol);

struct LoadRequest {
    std::string fileName;       // named in a failure text
    std::string plain;          // the document's plain text
    std::string storedBytes;    // the file as stored, whose fingerprint is taken
    bool attached = false;      // the controller's touch channel is attached
    int protocol = 1;           // the controller's protocol version
    bool calibData = true;      // false: the six calibration rows are left out
    bool bypassRefImg = false;  // true: the AUTOCAL_GEN_CONF row is left out
    // The fingerprint is written as XMLS_ID1 and XMLS_ID2, unless the
    // document names those rows itself.
    bool checkIds = false;
    std::string authenticationHash;  // expected; empty: not checked
};

struct DocumentPlan {
    bool ok = false;
    // Once the document parsed: its header's inner markup and customer
    // digest.
    std::optional<std::string> headerInnerText;
    std::optional<std::string> hashFromXml;
    XXMLSTRUCT record;  // with the fingerprint's digest as FileDigest
    DocumentFingerprint fingerprint;
    // The table writes, in document order, the fingerprint ids last.
    std::vector<std::pair<std::string, int32_t>> rows;
    // Every row of the document was taken: the table's label map is made
    // again, and the random-access values by name (Data text) follow.
    bool rowsComplete = false;
    std::vector<std::pair<std::string, std::string>> randoms;
    // False when the document names XMLS_ID1 or XMLS_ID2 itself.
    bool idsFromFingerprint = true;
    // The boxes to show after the load, in order.
    std::vector<plat::MessageBoxRequest> messages;
};

// table: the controller's table, whose row names the document must use.
DocumentPlan PlanDocumentLoad(const LoadRequest& request, const Parameters& table);

// The text between "<tag>" and "</tag>" in the markup; "" when either is
// missing or the closing tag does not come after the opening one.
std::string TaggedText(const std::string& markup, const std::string& tag);
// At most 1023 UTF-16 units of a Data text, never half a pair.
std::string KeepDataText(const std::string& text);
// CALIBRATION_A00 ... CALIBRATION_B1.
bool IsCalibrationRow(const std::string& name);
inline constexpr const char* kAutocalRow = "AUTOCAL_GEN_CONF";

}  // namespace cfgdoc
