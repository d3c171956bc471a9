#include "parameters/DocumentPlan.h"

#include "platform/text/Helpers.h"
#include "platform/text/Utf.h"

namespace cfgdoc {
namespace {

constexpr const char* kCorruptedCaption = "Corrupted file";
constexpr const char* kConversionCaption = "File conversion needed";
constexpr const char* kOoopsCaption = "Ooops, an error occured. Please try again.";
constexpr const char* kLoadFailCaption = "Load XMLS Fail";

// A Data text holds at most this many UTF-16 units.
constexpr size_t kMaxDataUnits = 1023;

// The plan fails with one box.
DocumentPlan& Fail(DocumentPlan& plan, const std::string& text, const std::string& caption, bool error) {
    plat::MessageBoxRequest box;
    box.text = text;
    box.caption = caption;
    box.icon = error ? plat::Icon::Error : plat::Icon::None;
    plan.messages.push_back(std::move(box));
    plan.ok = false;
    return plan;
}

}  // namespace

bool NeedsConversion(const DocumentReading& doc, bool attached, int protocol) {
    return attached && protocol == 1 && doc.HasProtocol2Layout();
}

std::string TaggedText(const std::string& markup, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const size_t start = markup.find(open);
    if (start == std::string::npos) return "";
    const size_t from = start + open.size();
    const size_t end = markup.find(close, from);
    if (end == std::string::npos) return "";
    return markup.substr(from, end - from);
}

std::string KeepDataText(const std::string& text) {
    if (text.size() <= kMaxDataUnits) return text;
    std::u16string units = Utf8ToUtf16(text);
    if (units.size() <= kMaxDataUnits) return text;
    size_t n = kMaxDataUnits;
    if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    units.resize(n);
    return Utf16ToUtf8(units);
}

bool IsCalibrationRow(const std::string& name) {
    static const char* const rows[] = {"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                                       "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
    for (const char* r : rows)
        if (name == r) return true;
    return false;
}

DocumentPlan PlanDocumentLoad(const LoadRequest& rq, const Parameters& table) {
    DocumentPlan plan;
    XXMLSTRUCT& record = plan.record;
    try {
        DocumentReading doc;
        try {
            doc = ReadDocument(ConfigDocument::Parse(rq.plain));
        } catch (const DocumentParseError& e) {
            // The parser's own message: what is wrong, and where.
            return Fail(plan, e.parserMessage(), kCorruptedCaption, true);
        }

        // Header: the texts between the tags of its inner markup.
        const std::string& header = doc.headerMarkup;
        XXMLHEAD head;
        head.Hash = TaggedText(header, kHash);
        head.FirmwareName = TaggedText(header, kFirmwareName);
        head.MoreInfo = TaggedText(header, kMoreInfo);
        head.AuthenticationHash = TaggedText(header, kAuthenticationHash);
        plan.headerInnerText = header;
        plan.hashFromXml = head.Hash;

        if (NeedsConversion(doc, rq.attached, rq.protocol))
            return Fail(plan, kMsgNeedsConversion, kConversionCaption, true);
        record = RecordOf(doc, rq.protocol == 1 || !rq.attached);
        record.Head = head;
        for (XXMLPARAMS& p : record.Params) p.Data = KeepDataText(p.Data);
        for (XXMLRANDOM& r : record.Randoms) r.Data = KeepDataText(r.Data);
    } catch (const std::exception& e) {
        return Fail(plan, e.what(), kOoopsCaption, true);
    }

    plan.fingerprint = FingerprintOf(rq.storedBytes);
    SetFileDigest(record, plan.fingerprint.digest);

    if (record.Params.empty()) return Fail(plan, "Parsing XMLS file " + rq.fileName + " is fail", "", false);
    if (!rq.authenticationHash.empty() && rq.authenticationHash != record.Head.AuthenticationHash)
        return Fail(plan, "AuthenticationHash Fail.", kLoadFailCaption, true);

    // Every write is tried on a copy: a row the table refuses (unknown
    // name, value outside the limits) ends the plan.
    Parameters trial = table;
    const auto write = [&](const std::string& name, int32_t value) {
        try {
            trial.set(name, value);
        } catch (const ParametersError&) {
            return false;
        }
        plan.rows.emplace_back(name, value);
        return true;
    };
    DocumentNameMap names;
    for (const XXMLPARAMS& p : record.Params) {
        if (!rq.calibData && IsCalibrationRow(p.Name)) continue;
        if (rq.bypassRefImg && p.Name == kAutocalRow) continue;
        const std::string mapped = names.Map(p.Name);
        if (mapped == kXmlsId1 || mapped == kXmlsId2) plan.idsFromFingerprint = false;
        if (!write(mapped, static_cast<int32_t>(HexStr0x2Int(p.Data))))
            return Fail(plan, "Parsing parameter [" + mapped + "] is fail !", "", false);
    }
    plan.rowsComplete = true;
    for (const XXMLRANDOM& r : record.Randoms) plan.randoms.emplace_back(r.Name, r.Data);

    if (rq.checkIds && plan.idsFromFingerprint) {
        if (!write(kXmlsId1, plan.fingerprint.id1) || !write(kXmlsId2, plan.fingerprint.id2))
            return Fail(plan, std::string("Parsing parameter [") + kXmlsId1 + "] is fail !", "", false);
    }
    plan.ok = true;
    return plan;
}

}  // namespace cfgdoc
