#pragma once
// Parameter configuration documents (XML): reading the bytes of a document
// in any of the encodings it may come in, addressing header, sections and
// Parameter children the way every reader does, the one reading of a
// parsed document both loaders take their rows from, the record image
// XXMLSTRUCT, the writer in the indented layout the tools have always
// produced, and the name mapping for documents of older firmware.
//
// Layout:
//   <?xml version="1.0" encoding="utf-8" standalone="yes"?>
//   <Configuration xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
//     <Header> FirmwareName [MoreInfo] [Hash] [GUIVersion] [AuthenticationHash] </Header>
//     <RandomAccessParameters> <Parameter>...</Parameter>... </RandomAccessParameters>
//     <Parameters> <Parameter>...</Parameter>... </Parameters>
//   </Configuration>
// The header is the root's first child element whatever its name; sections
// are found by name; the children of a Parameter are identified by position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "parameters/XxmlStruct.h"

namespace cfgdoc {

// An error carrying the message text the user is shown.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document that does not parse: what() is kMsgCorruptedFile, which the
// readers report; parserMessage() what the parser found and where (for
// example "Start-end tags mismatch at line 3, column 12"), for the readers
// that show the parser's own message.
class DocumentParseError : public DocumentError {
public:
    DocumentParseError(const std::string& what, std::string parserMessage)
        : DocumentError(what), m_parserMessage(std::move(parserMessage)) {}
    const std::string& parserMessage() const { return m_parserMessage; }

private:
    std::string m_parserMessage;
};

inline constexpr const char* kRootName = "Configuration";
inline constexpr const char* kHeaderName = "Header";
inline constexpr const char* kRandomSectionName = "RandomAccessParameters";
inline constexpr const char* kParamSectionName = "Parameters";
inline constexpr const char* kParameterName = "Parameter";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Header children.
inline constexpr const char* kFirmwareName = "FirmwareName";
inline constexpr const char* kMoreInfo = "MoreInfo";
inline constexpr const char* kHash = "Hash";
inline constexpr const char* kGuiVersion = "GUIVersion";
inline constexpr const char* kAuthenticationHash = "AuthenticationHash";

// Positions of the children of a Parameter of the "Parameters" section.
enum ParamChild : size_t {
    kParamGroup = 0,
    kParamSubGroup,
    kParamName,
    kParamDescription,
    kParamUIType,
    kParamChip,
    kParamAddress,
    kParamData,
    kParamNbBytes,
    kParamLowLimit,
    kParamHighLimit,
    kParamProtect,
    kParamDisplayName,
    kParamAsHexa,
    kParamUID,
    kParamChildCount  // 15: AsHexa and UID present, firmware of protocol version 2
};
inline constexpr size_t kParamRequiredChildren = kParamDisplayName;  // 12
inline constexpr const char* kParamChildNames[kParamChildCount] = {
    "Group",   "SubGroup", "Name",      "Description", "UIType",      "Chip",   "Address", "Data",
    "NbBytes", "LowLimit", "HighLimit", "Protect",     "DisplayName", "AsHexa", "UID"};

// Positions of the children of a random-access Parameter.
enum RandomChild : size_t {
    kRandomGroup = 0,
    kRandomSubGroup,
    kRandomName,
    kRandomDescription,
    kRandomUIType,
    kRandomAddress,
    kRandomData,
    kRandomNbBytes,
    kRandomProtect,
    kRandomDisplayName,
    kRandomChildCount
};
inline constexpr size_t kRandomRequiredChildren = kRandomDisplayName;  // 9
inline constexpr const char* kRandomChildNames[kRandomChildCount] = {
    "Group", "SubGroup", "Name", "Description", "UIType", "Address", "Data", "NbBytes", "Protect", "DisplayName"};

// Messages of the readers.
inline constexpr const char* kMsgCorruptedFile = "Corrupted file";
inline constexpr const char* kMsgNeedsConversion =
    "This file comes from FW lower than 2.5.x and needs to be converted first.";

// ---- Reading -------------------------------------------------------------

// The document's bytes as UTF-8 text: a UTF-8 byte-order mark is removed,
// UTF-16 (either byte order, with a mark or recognised from "<?") is
// converted; without a mark the declared encoding decides: none, "utf-8" or
// "us-ascii" must be valid UTF-8, "iso-8859-1"/"latin1" and "windows-1252"
// are transcoded. Any other declared code page and any invalid byte
// sequence throw DocumentError(kMsgCorruptedFile).
std::string DecodeDocumentBytes(std::string_view bytes);
// Windows-1252 bytes as UTF-8 text (the five undefined bytes keep their
// ISO-8859-1 meaning).
std::string Windows1252ToUtf8(std::string_view bytes);

// A parsed document. No DTD is processed and no entity other than the
// predefined ones and character references is expanded.
class ConfigDocument {
public:
    // Throws DocumentError(kMsgCorruptedFile) when the bytes are not a
    // well-formed document with a root element.
    static ConfigDocument Parse(std::string_view bytes);

    ConfigDocument() = default;
    ConfigDocument(ConfigDocument&&) = default;
    ConfigDocument& operator=(ConfigDocument&&) = default;

    pugi::xml_node Root() const { return m_doc.document_element(); }
    // The root's first child element (null when the root has none).
    pugi::xml_node Header() const;
    // The first child element of the root with that name (null when none).
    pugi::xml_node Section(const char* name) const;
    pugi::xml_node ParametersSection() const { return Section(kParamSectionName); }
    pugi::xml_node RandomSection() const { return Section(kRandomSectionName); }

    pugi::xml_document& Xml() { return m_doc; }
    const pugi::xml_document& Xml() const { return m_doc; }

private:
    pugi::xml_document m_doc;
};

// Element children of a node (text, comments and declarations skipped).
size_t ElementCount(pugi::xml_node node);
// The i-th element child (null when there are fewer).
pugi::xml_node ElementAt(pugi::xml_node node, size_t i);
// All text below a node, in document order.
std::string InnerText(pugi::xml_node node);
// InnerText of the i-th element child; "" when there is none.
std::string TextAt(pugi::xml_node node, size_t i);

// Random-access groups that no reader or writer handles: "interfaces",
// "general", "tcop", compared without case.
bool IsIgnoredRandomGroup(std::string_view group);

// Protection levels of the "Protect" child, compared without case.
enum class Protection { Public, Customer, Internal, Unknown };
Protection ParseProtection(std::string_view text);

// The text fields of a record, in child order.
std::array<std::string*, kParamChildCount> Fields(XXMLPARAMS& p);
std::array<const std::string*, kParamChildCount> Fields(const XXMLPARAMS& p);
std::array<std::string*, kRandomChildCount> Fields(XXMLRANDOM& r);
std::array<const std::string*, kRandomChildCount> Fields(const XXMLRANDOM& r);

// ---- The reading every loader starts from --------------------------------

// An element as the loaders see it: its element children in order (text
// and comments skipped), each with its name and all the text below it.
// Positions count element children only, as ElementAt does.
struct ElementRow {
    struct Child {
        std::string name;
        std::string text;
        bool operator==(const Child&) const = default;
    };
    std::vector<Child> children;

    size_t ChildCount() const { return children.size(); }
    // The name and the text of the i-th child; "" when there are fewer.
    const std::string& NameAt(size_t i) const;
    const std::string& TextAt(size_t i) const;
    // True when the first child is named "Group".
    bool FirstChildIsGroup() const;
    // A child named DisplayName at that position whose text is not blank.
    // Writers put an empty DisplayName where a parameter has none, so an
    // empty one means the Name is shown.
    bool HasDisplayName(size_t position) const;
    bool operator==(const ElementRow&) const = default;
};

// The header's children after FirmwareName as the parameter window walks
// them: MoreInfo, Hash, GUIVersion and AuthenticationHash, each optional
// but only in this order from position 1 on; the text of each one found at
// its place.
struct HeaderInOrder {
    std::optional<std::string> moreInfo;
    std::optional<std::string> hash;
    std::optional<std::string> guiVersion;
    std::optional<std::string> authenticationHash;
    bool operator==(const HeaderInOrder&) const = default;
};

// A parsed document read once into plain values: what the configuration
// job's plan (DocumentPlan.h) and the parameter window's loader both take
// the header, the Parameter rows and the random-access rows from.
struct DocumentReading {
    ElementRow header;         // the header: the root's first child element
    std::string headerMarkup;  // the header's children as they are written
    HeaderInOrder headerInOrder;
    bool hasParameters = false;          // a "Parameters" section is there
    std::vector<ElementRow> parameters;  // its element children, in order
    bool hasRandoms = false;             // a "RandomAccessParameters" section is there
    std::vector<ElementRow> randoms;     // its element children, ignored groups included

    // True when the header's first child is named "FirmwareName".
    bool HasFirmwareName() const;
    // True when the first Parameter of the "Parameters" section has 15 or
    // more children (a document of protocol-2 firmware); only that first
    // Parameter is looked at.
    bool HasProtocol2Layout() const;
};

// Never throws for what the document holds; the readers below decide
// what is refused.
DocumentReading ReadDocument(const ConfigDocument& doc);

// The header texts: the first header child of each name.
XXMLHEAD ReadHeader(const ConfigDocument& doc);
// The texts of one Parameter of the "Parameters" section. Children 0..11
// are taken by position; from position 12 on a child named DisplayName,
// AsHexa or UID fills that field, so that a Parameter written without an
// empty DisplayName keeps its AsHexa and UID; other names go by position.
// Name is trimmed. Throws DocumentError for fewer than 12 children.
XXMLPARAMS ReadParameter(const ElementRow& parameter);
// The texts of one random-access Parameter (children 0..8, DisplayName when
// present). Name is trimmed. Throws DocumentError for fewer than 9 children.
XXMLRANDOM ReadRandomParameter(const ElementRow& parameter);
// The whole record: header, every Parameter of "Parameters" in order and,
// when withRandoms, every random-access Parameter outside the ignored
// groups. Missing sections give empty lists; the digest stays zero.
XXMLSTRUCT RecordOf(const DocumentReading& reading, bool withRandoms = true);
// RecordOf(ReadDocument(doc), withRandoms).
XXMLSTRUCT ReadRecord(const ConfigDocument& doc, bool withRandoms = true);

// ---- Writing -------------------------------------------------------------

// Which optional children a writer puts out.
struct WriteOptions {
    // Write the "RandomAccessParameters" section (the controller has
    // random-access parameters).
    bool randomSection = true;
    // Header: AuthenticationHash also when empty (the configuration job's
    // writer); else only when not empty (the parameter window's).
    bool alwaysAuthenticationHash = true;
    // DisplayName also when empty (the parameter window's writer).
    bool alwaysDisplayName = false;
    // AsHexa and UID when not empty (the configuration job's writer).
    bool asHexaAndUid = true;
};

// The document of a record. Parameters of ignored random-access groups are
// left out. An optional child that is written empty keeps the positions of
// the ones after it: DisplayName is written (empty) whenever AsHexa or UID
// is, and AsHexa whenever UID is.
pugi::xml_document BuildDocument(const XXMLSTRUCT& record, const WriteOptions& options = {});
// The text of a document in the indented layout: declaration version "1.0",
// encoding "utf-8", standalone "yes"; two blanks per level; CR LF line ends;
// "<X />" for an element without content; UTF-8 with a byte-order mark when
// bom is set.
std::string SerializeDocument(const pugi::xml_document& doc, bool bom = true);
// BuildDocument then SerializeDocument.
std::string WriteDocumentText(const XXMLSTRUCT& record, const WriteOptions& options = {}, bool bom = true);

// ---- Values and names ----------------------------------------------------

// The Data text the configuration job writes for a value of kind uiType and
// size nbBytes: kinds 0 and 1 "0x" and lower-case hexadecimal digits, 4 for
// size 2, 8 for size 4, unpadded otherwise; kinds 2, 3 and 5 "0x" and at
// least 4 lower-case digits (a negative value gives the 8 digits of its
// two's complement). Kinds 4 and 6 (texts) and unknown kinds: nullopt, the
// source text is kept.
std::optional<std::string> FormatDataText(int uiType, int nbBytes, int32_t value);

// The positions of a firmware name such as "S2.3.04": family letter at 0,
// major digit at 1, minor digit at 3, two-digit build at 5 and 6.
struct FirmwareNameParts {
    char family = 0;
    char major = 0;
    char minor = 0;
    std::string build;
};
// nullopt when the text is shorter than 7 characters.
std::optional<FirmwareNameParts> ParseFirmwareName(std::string_view text);

// Table row names of the two fingerprint parameters.
inline constexpr const char* kXmlsId1 = "XMLS_ID1";
inline constexpr const char* kXmlsId2 = "XMLS_ID2";

// Maps names of documents written for older firmware onto table rows:
// "Phy_W_mm" -> "Phy_W_mm(x10)", "Phy_H_mm" -> "Phy_H_mm(x10)", the first
// "Reserved" -> XMLS_ID1 and later ones -> XMLS_ID2, "Reserved_1" ->
// XMLS_ID1, "Reserved_2" -> XMLS_ID2; other names are unchanged. One object
// per document read, since "Reserved" depends on what came before.
class DocumentNameMap {
public:
    std::string Map(const std::string& documentName);

private:
    bool m_reservedSeen = false;
};

}  // namespace cfgdoc
