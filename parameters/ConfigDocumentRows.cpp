/*
 * Turns row-list text into a parameter record and, through the document writer and the cipher,
 * into protected document bytes. ParseRowList takes the text line by line, has SplitRowListLine
 * cut each line it keeps into fields and chooses the target by the first field. FromFields then
 * copies the remaining fields into a record by position. The first line that breaks a rule ends
 * the run with an exception, so the caller never receives a partly filled record.
 */
#include "parameters/ConfigDocumentRows.h"

#include <sstream>

#include "parameters/ConfigDocument.h"
#include "platform/text/Helpers.h"
#include "platform/text/Utf.h"

namespace cfgdoc {

// Gives at least one field even for an empty line, so a caller may read the first one without a
// check. A comma at the end of the line adds an empty last field: "a," leaves i equal to n after
// the comma, and the loop runs once more to push "".
std::vector<std::string> SplitRowListLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string field;
        if (i < n && line[i] == '"') {
            ++i;
            while (i < n) {
                // A doubled quote adds one quote and stays inside the field; a single one closes
                // it. The line "a""b,c" is therefore the one field a"b,c.
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            while (i < n && line[i] != ',') ++i;  // blanks after the closing quote
        } else {
            const size_t comma = line.find(',', i);
            const size_t end = comma == std::string::npos ? n : comma;
            field = TrimBlanks(std::string_view(line).substr(i, end - i));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= n) break;
        ++i;  // the comma
    }
    return fields;
}

namespace {

// A record from the fields after the row kind: at least the required
// children, at most all of them.
template <class Record, class MakeError>
Record FromFields(const std::vector<std::string>& f, size_t required, size_t all, const MakeError& error) {
    // f[0] is the row kind, hence the 1 added to both bounds: a param row has 13 to 16 entries, a
    // random row 10 or 11. The check must precede the copy below, which indexes the pointer array
    // without a bound of its own.
    if (f.size() < 1 + required || f.size() > 1 + all)
        throw error("a " + f[0] + " row has " + std::to_string(1 + required) + " to " + std::to_string(1 + all) +
                    " fields");
    Record r;
    // The pointers lead into r itself, so f[1] fills child 0 and so on; optional fields that the
    // row omits keep their default.
    const auto fields = Fields(r);
    for (size_t i = 1; i < f.size(); ++i) *fields[i - 1] = f[i];
    return r;
}

}  // namespace

XXMLSTRUCT ParseRowList(const std::string& text) {
    XXMLSTRUCT rec;
    bool haveFirmwareName = false;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto error = [&](const std::string& why) {
            return DocumentError("Row list line " + std::to_string(lineNo) + ": " + why);
        };
        // The document it becomes is UTF-8: a list in another code page
        // would give a document the programs refuse.
        if (SanitizeUtf8(line) != line) throw error("not UTF-8 text");
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        auto f = SplitRowListLine(line);
        const std::string& kind = f[0];
        if (kind == "header") {
            if (f.size() != 3) throw error("a header row has 3 fields");
            // A repeated header name overwrites the earlier text, so the check after the loop sees
            // the last FirmwareName given.
            std::string* target = nullptr;
            if (f[1] == kFirmwareName) {
                target = &rec.Head.FirmwareName;
                haveFirmwareName = true;
            } else if (f[1] == kMoreInfo) {
                target = &rec.Head.MoreInfo;
            } else if (f[1] == kHash) {
                target = &rec.Head.Hash;
            } else if (f[1] == kAuthenticationHash) {
                target = &rec.Head.AuthenticationHash;
            } else {
                throw error("unknown header field '" + f[1] + "'");
            }
            *target = f[2];
        } else if (kind == "random") {
            rec.Randoms.push_back(FromFields<XXMLRANDOM>(f, kRandomRequiredChildren, kRandomChildCount, error));
        } else if (kind == "param") {
            rec.Params.push_back(FromFields<XXMLPARAMS>(f, kParamRequiredChildren, kParamChildCount, error));
        } else {
            throw error("unknown row kind '" + kind + "'");
        }
    }
    if (!haveFirmwareName || rec.Head.FirmwareName.empty()) throw DocumentError("Row list: no header FirmwareName");
    // The counts are taken from the lists once all rows are in, which keeps the two in step.
    rec.RandomCount = static_cast<int32_t>(rec.Randoms.size());
    rec.ParamCount = static_cast<int32_t>(rec.Params.size());
    return rec;
}

std::string BuildProtectedDocument(const std::string& rowListText, KeyRole role) {
    const XXMLSTRUCT rec = ParseRowList(rowListText);
    WriteOptions options;
    options.randomSection = !rec.Randoms.empty();
    return EncryptDocument(WriteDocumentText(rec, options), role);
}

}  // namespace cfgdoc
