/*
 * Turns the bytes of a parameter document into records, and records back into document text.
 * Reading goes from Parse, which decodes to UTF-8 and runs pugixml, to ReadDocument, which copies
 * header and rows into plain strings, and on to RecordOf, which refuses rows with too few
 * children. Writing goes from BuildDocument, which makes a pugixml tree, to SerializeDocument,
 * which prints it with the Append functions here. Both directions reach the record members through
 * the Fields arrays, so their order has to agree with the child enums and name tables of the
 * header. Bytes that cannot be decoded or parsed throw DocumentParseError, short rows a plain
 * DocumentError.
 */
#include "parameters/ConfigDocument.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "protocol/Bytes.h"

namespace cfgdoc {

namespace {

// ---- Encodings -----------------------------------------------------------

[[noreturn]] void Corrupted(std::string parserMessage) {
    // Keeps what() at the one fixed text and puts the detail in parserMessage(). Being noreturn,
    // it may stand as the last statement of a function that returns a value, as in
    // DecodeDocumentBytes.
    throw DocumentParseError(kMsgCorruptedFile, std::move(parserMessage));
}

constexpr const char* kMsgBadUtf16 = "Invalid UTF-16 text (an odd byte count or an unpaired surrogate)";
constexpr const char* kMsgBadUtf8 = "Invalid UTF-8 byte sequence";

// Line and column (both from 1) of a byte offset in the text.
std::string PositionOf(std::string_view text, size_t offset) {
    // An offset past the end is treated as the end of the text.
    offset = std::min(offset, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view s) { return SanitizeUtf8(s) == s; }

// UTF-16 bytes to UTF-8; an odd length or an unpaired surrogate is refused.
std::string Utf16BytesToUtf8(std::string_view b, bool bigEndian) {
    // Checked before the conversion, since a code unit needs two bytes.
    if (b.size() % 2 != 0) Corrupted(kMsgBadUtf16);
    const std::u16string units = proto::GetUnits16({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, bigEndian);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate must be followed directly by a low one. The pair is then stepped
            // over as a whole, otherwise its second half would reach the branch below and be
            // refused as unpaired.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) Corrupted(kMsgBadUtf16);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            Corrupted(kMsgBadUtf16);
        }
    }
    return Utf16ToUtf8(units);
}

// Code points of windows-1252 bytes 0x80..0x9F; the five bytes the code page
// leaves undefined keep their ISO-8859-1 (C1 control) meaning.
constexpr std::array<uint16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Every byte has a mapping, so this cannot fail. With cp1252 set, byte 0x80 takes table entry 0
// and becomes U+20AC; without it the byte value is the code point, here U+0080.
std::string EightBitToUtf8(std::string_view s, bool cp1252) {
    std::u16string units;
    units.reserve(s.size());
    for (char ch : s) {
        // char may be signed; without the cast, bytes from 0x80 up could be negative and miss both
        // the range test and the table.
        const auto c = static_cast<unsigned char>(ch);
        units += static_cast<char16_t>(cp1252 && c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c);
    }
    return Utf16ToUtf8(units);
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) { return EightBitToUtf8(bytes, true); }

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the encoding pseudo-attribute of the XML declaration, in
// lower case; "" when there is no declaration or no encoding in it.
std::string DeclaredEncoding(std::string_view text) {
    // The blank after "<?xml" is required so that another instruction such as "<?xml-stylesheet"
    // is not taken for the declaration.
    if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !IsXmlBlank(text[5])) return "";
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return "";
    // Limits the search to the declaration, so an "encoding" attribute further down in the
    // document has no effect.
    const std::string_view decl = text.substr(0, end);
    size_t pos = 5;
    while ((pos = decl.find("encoding", pos)) != std::string_view::npos) {
        // pos is at least 5 here, so looking one character back stays inside the text. The test
        // rejects names that merely end in "encoding".
        const bool separated = IsXmlBlank(decl[pos - 1]);
        size_t i = pos + 8;
        // Moved on before the checks, so that each continue below resumes behind this match and
        // the loop ends.
        pos = i;
        if (!separated) continue;
        while (i < decl.size() && IsXmlBlank(decl[i])) ++i;
        if (i >= decl.size() || decl[i] != '=') continue;
        ++i;
        while (i < decl.size() && IsXmlBlank(decl[i])) ++i;
        if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) continue;
        const char quote = decl[i];
        const size_t close = decl.find(quote, i + 1);
        if (close == std::string_view::npos) return "";
        // For encoding="UTF-8" the text between the quotes comes back as "utf-8", so callers
        // compare with lower-case names.
        return AsciiLower(decl.substr(i + 1, close - i - 1));
    }
    return "";
}

// ---- Writing -------------------------------------------------------------

constexpr const char* kCrLf = "\r\n";

void AppendIndent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void AppendCharRef(std::string& out, unsigned char c) {
    // Callers pass control characters below 0x20, so the longest result is "&#x1F;": 6 characters
    // and the terminator fit.
    char buf[8];
    std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(c));
    out += buf;
}

// Text content: markup characters escaped, every line end written as CR LF
// (readers turn CR LF back into LF).
void AppendEscapedText(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r':
            // Steps over the LF of a CR LF pair so that it is not written as a second line end. A
            // lone CR and a lone LF each become CR LF too.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += kCrLf;
            break;
        case '\n': out += kCrLf; break;
        default:
            // A tab stays as it is in text, whereas the attribute writer turns it into "&#x9;".
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                AppendCharRef(out, static_cast<unsigned char>(c));
            else
                out += c;
        }
    }
}

// Attribute values: line ends and tabs as character references so that the
// reader's attribute normalisation does not turn them into blanks.
void AppendEscapedAttribute(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                AppendCharRef(out, static_cast<unsigned char>(c));
            else
                out += c;
        }
    }
}

void AppendAttributes(std::string& out, pugi::xml_node n) {
    for (auto a : n.attributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        AppendEscapedAttribute(out, a.value());
        out += '"';
    }
}

// Declared ahead because AppendElement and AppendNode call each other.
void AppendNode(std::string& out, pugi::xml_node n, int depth, bool indent);

void AppendElement(std::string& out, pugi::xml_node n, int depth, bool indent) {
    out += '<';
    out += n.name();
    AppendAttributes(out, n);
    if (!n.first_child()) {
        out += " />";
        return;
    }
    out += '>';
    // Elements holding text are written on one line, as the text stands.
    bool onlyElements = indent;
    // One child that is neither element nor comment is enough to switch off the layout, since
    // added line breaks would become part of the text.
    for (auto c : n.children())
        if (c.type() != pugi::node_element && c.type() != pugi::node_comment) onlyElements = false;
    for (auto c : n.children()) {
        if (onlyElements) {
            out += kCrLf;
            AppendIndent(out, depth + 1);
        }
        // Passing the flag down keeps everything below a text-holding element on one line:
        // <a>x<b><c /></b></a> gets no breaks inside <b> either.
        AppendNode(out, c, depth + 1, onlyElements);
    }
    if (onlyElements) {
        out += kCrLf;
        AppendIndent(out, depth);
    }
    out += "</";
    out += n.name();
    out += '>';
}

void AppendNode(std::string& out, pugi::xml_node n, int depth, bool indent) {
    switch (n.type()) {
    case pugi::node_element: AppendElement(out, n, depth, indent); break;
    case pugi::node_pcdata: AppendEscapedText(out, n.value()); break;
    case pugi::node_cdata:
        // CDATA content goes out unescaped, and its line ends are not converted.
        out += "<![CDATA[";
        out += n.value();
        out += "]]>";
        break;
    case pugi::node_comment:
        out += "<!--";
        out += n.value();
        out += "-->";
        break;
    case pugi::node_declaration:
        out += "<?";
        out += n.name();
        AppendAttributes(out, n);
        out += "?>";
        break;
    case pugi::node_pi:
        out += "<?";
        out += n.name();
        if (*n.value()) {
            out += ' ';
            out += n.value();
        }
        out += "?>";
        break;
    // Other node types, such as a DOCTYPE, produce no output.
    default: break;
    }
}

// Empty text adds no text node, so that AppendElement finds no child and writes the short form "<X
// />".
void AddTextChild(pugi::xml_node parent, const char* name, const std::string& text) {
    auto e = parent.append_child(name);
    if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace

std::string DecodeDocumentBytes(std::string_view b) {
    // Past the end it yields 0x100, which equals no byte, so the tests below need no length checks
    // even for empty input.
    auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
    // Marks are tested first and override whatever encoding the declaration names. Next come the
    // zero-byte patterns of unmarked UTF-16, and only then the declaration, which can be read only
    // if its characters are single bytes.
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        const std::string_view rest = b.substr(3);
        if (!IsValidUtf8(rest)) Corrupted(kMsgBadUtf8);
        return std::string(rest);
    }
    if (at(0) == 0xFF && at(1) == 0xFE) return Utf16BytesToUtf8(b.substr(2), false);
    if (at(0) == 0xFE && at(1) == 0xFF) return Utf16BytesToUtf8(b.substr(2), true);
    if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) return Utf16BytesToUtf8(b, false);
    if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') return Utf16BytesToUtf8(b, true);

    const std::string enc = DeclaredEncoding(b);
    // The text is passed on unchanged in this case, so it has to be valid UTF-8 already.
    if (enc.empty() || enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii") {
        if (!IsValidUtf8(b)) Corrupted(kMsgBadUtf8);
        return std::string(b);
    }
    if (enc == "iso-8859-1" || enc == "iso_8859-1" || enc == "latin1" || enc == "l1") return EightBitToUtf8(b, false);
    if (enc == "windows-1252" || enc == "cp1252") return EightBitToUtf8(b, true);
    // The name comes from bytes that are not validated yet, so it is quoted only if it is short
    // and valid UTF-8. A declared "utf-16" whose declaration is readable as single bytes also ends
    // here.
    Corrupted(enc.size() <= 40 && IsValidUtf8(enc) ? "Unsupported encoding \"" + enc + "\""
                                                   : std::string("Unsupported encoding"));
}

// ---- ConfigDocument ------------------------------------------------------

ConfigDocument ConfigDocument::Parse(std::string_view bytes) {
    const std::string text = DecodeDocumentBytes(bytes);
    ConfigDocument d;
    // parse_default: predefined entities and character references expanded,
    // CR LF read as LF; DOCTYPE content is skipped, never interpreted.
    const auto r = d.m_doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // The offset refers to the decoded text, so the position is computed on that and not on the
    // original bytes.
    if (!r) Corrupted(std::string(r.description()) + " at " + PositionOf(text, static_cast<size_t>(r.offset)));
    if (!d.m_doc.document_element()) Corrupted("No document element found");
    return d;
}

// With no root the null node goes through ElementAt and comes back as a null header.
pugi::xml_node ConfigDocument::Header() const { return ElementAt(Root(), 0); }

pugi::xml_node ConfigDocument::Section(const char* name) const { return Root().child(name); }

// ---- Node access ---------------------------------------------------------

size_t ElementCount(pugi::xml_node node) {
    size_t n = 0;
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

// Other nodes are passed over without using up an index: among text, <A>, a comment and <B>, index
// 1 is <B>.
pugi::xml_node ElementAt(pugi::xml_node node, size_t i) {
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (i == 0) return c;
        --i;
    }
    return {};
}

// Walks the subtree without recursion: a deeply nested document cannot
// exhaust the stack.
std::string InnerText(pugi::xml_node node) {
    // A null node has no first child, so the result is "". For <p>a<b>c</b>d</p> the walk yields
    // "acd".
    std::string out;
    for (auto cur = node.first_child(); cur;) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
        if (cur.type() == pugi::node_element && cur.first_child()) {
            // Goes down first; the siblings of this element are reached later by climbing back
            // through parent().
            cur = cur.first_child();
            continue;
        }
        while (cur != node && !cur.next_sibling()) cur = cur.parent();
        // Climbing arrived at the start node, so the subtree is finished. Without this stop the
        // walk would go on into the siblings of the start node.
        if (cur == node) break;
        cur = cur.next_sibling();
    }
    return out;
}

std::string TextAt(pugi::xml_node node, size_t i) { return InnerText(ElementAt(node, i)); }

bool IsIgnoredRandomGroup(std::string_view group) {
    return EqualsNoCase(group, "interfaces") || EqualsNoCase(group, "general") || EqualsNoCase(group, "tcop");
}

// Text that matches none of the three words, the empty text included, gives Unknown and is not
// treated as public.
Protection ParseProtection(std::string_view text) {
    if (EqualsNoCase(text, "false")) return Protection::Public;
    if (EqualsNoCase(text, "true")) return Protection::Customer;
    if (EqualsNoCase(text, "internal")) return Protection::Internal;
    return Protection::Unknown;
}

// ---- Records -------------------------------------------------------------

namespace {

template <class P, class S>
std::array<S*, kParamChildCount> ParamFields(P& p) {
    // The entries must follow enum ParamChild, because readers and writers use one index for this
    // array and for kParamChildNames. Leaving one out still compiles: the later ones shift and the
    // last pointer is null. The pointers refer into p and are valid only as long as it lives.
    return {&p.Group,   &p.SubGroup, &p.Name,      &p.Description, &p.UIType,      &p.Chip,   &p.Address, &p.Data,
            &p.NbBytes, &p.LowLimit, &p.HighLimit, &p.Protect,     &p.DisplayName, &p.AsHexa, &p.UID};
}

template <class R, class S>
std::array<S*, kRandomChildCount> RandomFields(R& r) {
    // Follows enum RandomChild. There is no Chip and there are no limits here, so positions differ
    // from the other layout: Address is 5 here and 6 there.
    return {&r.Group,   &r.SubGroup, &r.Name,    &r.Description, &r.UIType,
            &r.Address, &r.Data,     &r.NbBytes, &r.Protect,     &r.DisplayName};
}

}  // namespace

std::array<std::string*, kParamChildCount> Fields(XXMLPARAMS& p) { return ParamFields<XXMLPARAMS, std::string>(p); }
std::array<const std::string*, kParamChildCount> Fields(const XXMLPARAMS& p) {
    return ParamFields<const XXMLPARAMS, const std::string>(p);
}
std::array<std::string*, kRandomChildCount> Fields(XXMLRANDOM& r) { return RandomFields<XXMLRANDOM, std::string>(r); }
std::array<const std::string*, kRandomChildCount> Fields(const XXMLRANDOM& r) {
    return RandomFields<const XXMLRANDOM, const std::string>(r);
}

// ---- The reading ---------------------------------------------------------

namespace {

// The accessors return references, so the "" for a missing child has to be an object that outlives
// the call.
const std::string kNone;

// Text of nested elements is flattened into the child that holds them. A null node gives a row
// without children.
ElementRow RowOf(pugi::xml_node node) {
    ElementRow row;
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) row.children.push_back({c.name(), InnerText(c)});
    return row;
}

std::vector<ElementRow> RowsOf(pugi::xml_node section) {
    std::vector<ElementRow> rows;
    for (auto c = section.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) rows.push_back(RowOf(c));
    return rows;
}

// The inner markup of a node: its children as they are written.
std::string InnerMarkup(pugi::xml_node node) {
    struct Collect : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    // format_raw prints without added indentation or line breaks.
    for (pugi::xml_node child : node.children()) child.print(writer, "", pugi::format_raw);
    return writer.out;
}

HeaderInOrder InOrder(const ElementRow& header) {
    HeaderInOrder h;
    // Position 0 is the place of FirmwareName.
    size_t i = 1;
    const auto take = [&](const char* name, std::optional<std::string>& field) {
        // The position advances only on a match, so an absent child costs nothing, but an unknown
        // or misplaced one blocks all that follow. With FirmwareName, Hash, MoreInfo only hash is
        // set: MoreInfo is tried at position 1, before Hash has been taken. A child that is
        // present but empty gives "" and not nullopt.
        if (header.NameAt(i) != name) return;
        field = header.TextAt(i);
        ++i;
    };
    take(kMoreInfo, h.moreInfo);
    take(kHash, h.hash);
    take(kGuiVersion, h.guiVersion);
    take(kAuthenticationHash, h.authenticationHash);
    return h;
}

// The first header child of each name.
XXMLHEAD HeadOf(const ElementRow& header) {
    // Unlike InOrder this finds a child at any position, so the two can differ for a header in an
    // unusual order. The explicit return type keeps the result a reference.
    const auto first = [&](const char* name) -> const std::string& {
        for (const auto& c : header.children)
            if (c.name == name) return c.text;
        return kNone;
    };
    XXMLHEAD h;
    h.FirmwareName = first(kFirmwareName);
    h.MoreInfo = first(kMoreInfo);
    h.Hash = first(kHash);
    h.AuthenticationHash = first(kAuthenticationHash);
    return h;
}

}  // namespace

// Callers may probe any position, even in a row without children, and compare the result without
// checking the count first.
const std::string& ElementRow::NameAt(size_t i) const { return i < children.size() ? children[i].name : kNone; }

const std::string& ElementRow::TextAt(size_t i) const { return i < children.size() ? children[i].text : kNone; }

bool ElementRow::FirstChildIsGroup() const { return NameAt(0) == kParamChildNames[kParamGroup]; }

bool ElementRow::HasDisplayName(size_t position) const {
    return NameAt(position) == kParamChildNames[kParamDisplayName] && !TrimBlanks(TextAt(position)).empty();
}

bool DocumentReading::HasFirmwareName() const { return header.NameAt(0) == kFirmwareName; }

bool DocumentReading::HasProtocol2Layout() const {
    // The emptiness test must come first, since front() needs an element.
    return !parameters.empty() && parameters.front().ChildCount() >= kParamChildCount;
}

DocumentReading ReadDocument(const ConfigDocument& doc) {
    DocumentReading r;
    const pugi::xml_node header = doc.Header();
    r.header = RowOf(header);
    r.headerMarkup = InnerMarkup(header);
    r.headerInOrder = InOrder(r.header);
    const pugi::xml_node params = doc.ParametersSection();
    // Kept apart from the rows because a missing section and an empty one both give an empty list.
    r.hasParameters = static_cast<bool>(params);
    r.parameters = RowsOf(params);
    const pugi::xml_node randoms = doc.RandomSection();
    r.hasRandoms = static_cast<bool>(randoms);
    r.randoms = RowsOf(randoms);
    return r;
}

XXMLHEAD ReadHeader(const ConfigDocument& doc) { return HeadOf(RowOf(doc.Header())); }

XXMLPARAMS ReadParameter(const ElementRow& parameter) {
    const auto& kids = parameter.children;
    // Guards the loop below, which indexes the first 12 children without a check. TextAt is used
    // for the message because the name itself may be missing.
    if (kids.size() < kParamRequiredChildren)
        throw DocumentError("Parameter '" + TrimBlanks(parameter.TextAt(kParamName)) + "' has fewer than " +
                            std::to_string(kParamRequiredChildren) + " children.");
    XXMLPARAMS p;
    const auto fields = Fields(p);
    // Names are not looked at here; position alone decides.
    for (size_t i = 0; i < kParamRequiredChildren; ++i) *fields[i] = kids[i].text;

    // The optional children: by name where they carry one of theirs, by
    // position otherwise.
    bool taken[kParamChildCount] = {};
    std::vector<bool> used(kids.size(), false);
    // First pass, by name. With 14 children where 12 is AsHexa and 13 is UID, fields 13 and 14 are
    // filled and DisplayName stays empty.
    for (size_t i = kParamRequiredChildren; i < kids.size(); ++i) {
        for (size_t f = kParamDisplayName; f < kParamChildCount; ++f) {
            // The first child of a name wins; a repeated one is left to the positional pass.
            if (!taken[f] && kids[i].name == kParamChildNames[f]) {
                *fields[f] = kids[i].text;
                taken[f] = used[i] = true;
                break;
            }
        }
    }
    // Runs after all names are settled, so an unknown name cannot occupy a field that a later
    // child claims by name. A child whose own position is already taken is dropped, and from
    // position 15 on a child counts only if its name matched.
    for (size_t i = kParamRequiredChildren; i < kids.size() && i < kParamChildCount; ++i) {
        if (!used[i] && !taken[i]) {
            *fields[i] = kids[i].text;
            taken[i] = true;
        }
    }
    p.Name = TrimBlanks(p.Name);
    return p;
}

XXMLRANDOM ReadRandomParameter(const ElementRow& parameter) {
    const size_t n = parameter.ChildCount();
    if (n < kRandomRequiredChildren)
        throw DocumentError("Random-access parameter '" + TrimBlanks(parameter.TextAt(kRandomName)) +
                            "' has fewer than " + std::to_string(kRandomRequiredChildren) + " children.");
    XXMLRANDOM r;
    const auto fields = Fields(r);
    // Optional children go by position too: a tenth child becomes DisplayName whatever its name,
    // and further ones are ignored.
    for (size_t i = 0; i < n && i < kRandomChildCount; ++i) *fields[i] = parameter.children[i].text;
    r.Name = TrimBlanks(r.Name);
    return r;
}

XXMLSTRUCT RecordOf(const DocumentReading& reading, bool withRandoms) {
    XXMLSTRUCT rec;
    rec.Head = HeadOf(reading.header);
    for (const ElementRow& p : reading.parameters) rec.Params.push_back(ReadParameter(p));
    if (withRandoms) {
        for (const ElementRow& p : reading.randoms) {
            // Tested before the row is read, so that a row with too few children in an ignored
            // group does not make the whole document fail.
            if (IsIgnoredRandomGroup(p.TextAt(kRandomGroup))) continue;
            rec.Randoms.push_back(ReadRandomParameter(p));
        }
    }
    // The counts are taken from the lists, after the ignored groups have been left out.
    rec.ParamCount = static_cast<int32_t>(rec.Params.size());
    rec.RandomCount = static_cast<int32_t>(rec.Randoms.size());
    return rec;
}

XXMLSTRUCT ReadRecord(const ConfigDocument& doc, bool withRandoms) { return RecordOf(ReadDocument(doc), withRandoms); }

pugi::xml_document BuildDocument(const XXMLSTRUCT& record, const WriteOptions& options) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    decl.append_attribute("standalone") = "yes";
    auto root = doc.append_child(kRootName);
    root.append_attribute("xmlns:xsi") = kXsiNamespace;

    // The header has to be the first child of the root, because ConfigDocument::Header finds it by
    // position and not by name.
    auto header = root.append_child(kHeaderName);
    AddTextChild(header, kFirmwareName, record.Head.FirmwareName);
    AddTextChild(header, kMoreInfo, record.Head.MoreInfo);
    AddTextChild(header, kHash, record.Head.Hash);
    if (options.alwaysAuthenticationHash || !record.Head.AuthenticationHash.empty())
        AddTextChild(header, kAuthenticationHash, record.Head.AuthenticationHash);

    if (options.randomSection) {
        auto section = root.append_child(kRandomSectionName);
        for (const auto& r : record.Randoms) {
            // Applied on writing as well, since a record need not come from RecordOf, which
            // filters these groups itself.
            if (IsIgnoredRandomGroup(r.Group)) continue;
            auto e = section.append_child(kParameterName);
            const auto fields = Fields(r);
            for (size_t i = 0; i < kRandomRequiredChildren; ++i) AddTextChild(e, kRandomChildNames[i], *fields[i]);
            if (options.alwaysDisplayName || !r.DisplayName.empty())
                AddTextChild(e, kRandomChildNames[kRandomDisplayName], r.DisplayName);
        }
    }

    auto section = root.append_child(kParamSectionName);
    for (const auto& p : record.Params) {
        auto e = section.append_child(kParameterName);
        const auto fields = Fields(p);
        for (size_t i = 0; i < kParamRequiredChildren; ++i) AddTextChild(e, kParamChildNames[i], *fields[i]);
        // Decided from the last child backwards, as each one needs those before it to keep its
        // position. With AsHexa empty and UID "7", uid sets asHexa and asHexa sets display, so two
        // empty elements are written and UID lands at position 14.
        const bool uid = options.asHexaAndUid && !p.UID.empty();
        const bool asHexa = options.asHexaAndUid && (!p.AsHexa.empty() || uid);
        const bool display = options.alwaysDisplayName || !p.DisplayName.empty() || asHexa;
        if (display) AddTextChild(e, kParamChildNames[kParamDisplayName], p.DisplayName);
        if (asHexa) AddTextChild(e, kParamChildNames[kParamAsHexa], p.AsHexa);
        if (uid) AddTextChild(e, kParamChildNames[kParamUID], p.UID);
    }
    return doc;
}

std::string SerializeDocument(const pugi::xml_document& doc, bool bom) {
    std::string out;
    if (bom) out += "\xEF\xBB\xBF";
    bool first = true;
    for (auto n : doc.children()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_null) continue;
        // Line ends go between the top-level nodes, so the text does not end with one.
        if (!first) out += kCrLf;
        first = false;
        AppendNode(out, n, 0, true);
    }
    return out;
}

std::string WriteDocumentText(const XXMLSTRUCT& record, const WriteOptions& options, bool bom) {
    return SerializeDocument(BuildDocument(record, options), bom);
}

// ---- Values and names ----------------------------------------------------

std::optional<std::string> FormatDataText(int uiType, int nbBytes, int32_t value) {
    switch (uiType) {
    case 0:
    // Value 10 gives "0x000a" for size 2, "0x0000000a" for size 4 and "0xa" for size 1.
    case 1: return "0x" + HexLower(value, nbBytes == 2 ? 4 : nbBytes == 4 ? 8 : 1);
    case 2:
    case 3:
    case 5: return HEX_STR(value);
    default: return std::nullopt;
    }
}

std::optional<FirmwareNameParts> ParseFirmwareName(std::string_view text) {
    // The build takes the characters at 5 and 6, so 7 is the least length that holds them.
    // "T1.3.31" gives family T, major 1, minor 3 and build "31"; anything after that is ignored.
    if (text.size() < 7) return std::nullopt;
    FirmwareNameParts p;
    p.family = text[0];
    p.major = text[1];
    p.minor = text[3];
    p.build = std::string(text.substr(5, 2));
    return p;
}

std::string DocumentNameMap::Map(const std::string& documentName) {
    if (documentName == "Phy_W_mm") return "Phy_W_mm(x10)";
    if (documentName == "Phy_H_mm") return "Phy_H_mm(x10)";
    if (documentName == "Reserved") {
        // The old state is saved before the flag is set, otherwise the first "Reserved" would
        // already count as a later one. Three in a row give XMLS_ID1, XMLS_ID2, XMLS_ID2.
        const bool later = m_reservedSeen;
        m_reservedSeen = true;
        return later ? kXmlsId2 : kXmlsId1;
    }
    // The numbered names neither read nor set the flag, so a "Reserved" after "Reserved_1" still
    // maps to XMLS_ID1.
    if (documentName == "Reserved_1") return kXmlsId1;
    if (documentName == "Reserved_2") return kXmlsId2;
    return documentName;
}

}  // namespace cfgdoc
