// The parameter-document operations of the item base: reading a document
// file into the device table and a record, building a record from the
// controller's current values, writing a record as a protected document,
// comparing two records, and the single-DES file operations.
//
// Protected documents are decrypted into memory only: no plain copy of a
// ".xmls" file is ever written to disk, on any path.
#include "test_program/TestItem.h"

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Crypto.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "test_program/ConsoleLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kCorruptedCaption = "Corrupted file";
constexpr const char* kConversionCaption = "File conversion needed";
constexpr const char* kOoopsCaption = "Ooops, an error occured. Please try again.";
constexpr const char* kLoadFailCaption = "Load XMLS Fail";
constexpr const char* kSaveErrorCaption = "SaveXMLS Error";

// Single-DES file operations.
constexpr const char* kDesKeySetting = "DesFileKey";
constexpr const char* kDesIvSetting = "DesFileIV";
constexpr const char* kMsgOpenStream = "Failed to create/open filestream with error: ";
constexpr const char* kMsgDesStream = "Failed to create DES Symmetric CryptoStream with error: ";
constexpr const char* kMsgWriteFailed = "Write failed with error: ";

// A Data text holds at most this many UTF-16 units.
constexpr size_t kMaxDataUnits = 1023;

// Both the loader and the record builder leave these rows alone unless the caller passes CalibData
// as true, so calibration values are not replaced by accident in either direction.
bool IsCalibrationRow(const std::string& name) {
    static const char* const rows[] = {"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                                       "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
    for (const char* r : rows)
        if (name == r) return true;
    return false;
}

// Rows whose Data the record builder never changes.
bool IsFixedRow(const std::string& name) {
    // Only SaveXMLSStruc asks this; LoadXMLSText still writes these rows into the device table.
    return name == "TRK_DA1_MINASSIGN" || name == "CSIF_NCLK_S0" || name == "CSIF_NCLK_S1" || name == "CSIF_NCLK_S2";
}

// Skipped in both directions while m_BypassRefImg is set: loading leaves the table value, and
// building leaves the Data of the old record.
constexpr const char* kAutocalRow = "AUTOCAL_GEN_CONF";

// At most kMaxDataUnits UTF-16 units of the text, never half a pair.
std::string KeepDataText(const std::string& text) {
    // UTF-8 text never has fewer bytes than it has UTF-16 units, so a short byte count settles the
    // matter without a conversion.
    if (text.size() <= kMaxDataUnits) return text;
    std::u16string units = Utf8ToUtf16(text);
    // The limit counts units, not bytes: 600 letters of two bytes each are 1200 bytes but only 600
    // units, and stay whole.
    if (units.size() <= kMaxDataUnits) return text;
    size_t n = kMaxDataUnits;
    // If the last unit kept would be the first half of a surrogate pair, it is dropped too,
    // leaving 1022 units; a lone half could not be turned back into valid UTF-8.
    if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    units.resize(n);
    return Utf16ToUtf8(units);
}

// The inner markup of a node: its children as they are written.
std::string InnerMarkup(pugi::xml_node node) {
    // Gathers in memory what pugixml prints, which may arrive in several pieces; hence the append.
    struct Collect : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    // Raw format adds no indentation or line breaks, so the tag search works on compact markup.
    for (pugi::xml_node child : node.children()) child.print(writer, "", pugi::format_raw);
    return writer.out;
}

// The text between "<tag>" and "</tag>" in the markup; "" when either is
// missing or the closing tag does not come after the opening one.
std::string TaggedText(const std::string& markup, const std::string& tag) {
    // The opening tag must match exactly, so one written with attributes is not found. The text is
    // returned as markup: an ampersand in a value is still "&amp;" here.
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const size_t start = markup.find(open);
    if (start == std::string::npos) return "";
    const size_t from = start + open.size();
    // The search starts behind the opening tag, so a stray closing tag before it cannot be taken
    // for the end.
    const size_t end = markup.find(close, from);
    if (end == std::string::npos) return "";
    return markup.substr(from, end - from);
}

// A missing or unreadable number counts as 0, so a row with an empty UIType or NbBytes is still
// handed on for formatting.
int DecimalOrZero(const std::string& text) { return ParseDecimal<int>(text).value_or(0); }

std::string FileNameOf(const std::string& path) {
    // Both separators count, so a path written the Windows way also yields its last part.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasXmlsExtension(const std::string& path) { return cfgdoc::IsProtectedFileName(path); }

// An errno of 0 is replaced by EIO, so a failure without a system code is not reported as success.
// Callers clear errno before the file operation; otherwise an older error could be shown.
std::string ErrnoText() { return std::strerror(errno ? errno : EIO); }

}  // namespace

// The request is a local captured by reference, which relies on RunAndWait not returning before
// the box has been handled.
void TestItem::ShowBox(const std::string& text, const std::string& caption, bool error) {
    plat::MessageBoxRequest r;
    r.text = text;
    r.caption = caption;
    r.icon = error ? plat::Icon::Error : plat::Icon::None;
    plat::dispatcher().RunAndWait([&] { plat::prompts().MessageBox(r); });
}

// The leading "::" picks the free helper; without it the member would call itself without end.
void TestItem::MarshalString(const std::string& s, std::string& os) { ::MarshalString(s, os); }

// ---------------------------------------------------------------------------
// Reading

std::string TestItem::decrypt_XMLSFile(const std::string& p_EncryptedFilePath) {
    ConsoleShow("ExecItem::decrypt_XMLSFile()");
    // Any other file is already plain: its own path comes back and m_PlainCopy is not touched.
    if (!HasXmlsExtension(p_EncryptedFilePath)) return p_EncryptedFilePath;
    // The copy keeps the name it has always had, in the private temporary
    // folder; its text stays in memory.
    PlainCopy copy;
    copy.name = plat::PrivateTempDir() + "/" + FileNameOf(p_EncryptedFilePath) + ".tmp";
    // Emptied before the read, so that when reading throws, the text of an earlier document is not
    // left to be taken for this one.
    m_PlainCopy = {};
    copy.text = cfgdoc::ReadDocumentFile(p_EncryptedFilePath, cfgdoc::StoredForm::ByExtension);
    m_PlainCopy = std::move(copy);
    // The name returned for a protected file is only a label, as nothing is written there. The
    // text has to be taken from m_PlainCopy.
    return m_PlainCopy.name;
}

// Gets the plain text and the stored bytes, then leaves the rest to LoadXMLSText. A missing
// device, an empty table or a missing file returns false without a message box. Exceptions from
// reading the document are not caught here and reach the caller.
bool TestItem::LoadXMLS(const std::string& p_FileName, bool CalibData, bool pChkID,
                        const std::string& p_AuthenticationHash, bool, XXMLSTRUCT& p_NewStruct) {
    ConsoleShow("ExecItem::LoadXMLS()");
    if (!m_BrisvaneDevice || Device().m_Parameters.isEmpty()) return false;
    if (!plat::FileExists(p_FileName)) return false;

    std::string plain;
    if (HasXmlsExtension(p_FileName)) {
        decrypt_XMLSFile(p_FileName);
        // The copy is read once and then gone.
        plain = std::move(m_PlainCopy.text);
        // Resetting the whole struct clears the name along with the moved text, so no half-valid
        // copy stays behind.
        m_PlainCopy = {};
    } else {
        plain = cfgdoc::ReadDocumentFile(p_FileName, cfgdoc::StoredForm::ByExtension);
    }
    // The fingerprint is taken over the file as stored.
    const std::string stored = plat::ReadFile(p_FileName).value_or(std::string());
    // For a protected file the stored bytes are the encrypted ones, so the digest identifies the
    // file itself rather than its content.
    return LoadXMLSText(p_FileName, plain, stored, CalibData, pChkID, p_AuthenticationHash, p_NewStruct);
}

// Works in the order parse, check, apply. Layout, rows and authentication hash are all checked
// before the first table write, so a refused document leaves the device table alone. The caller's
// record is assigned last and is unchanged by any failure, but rows already set when a later one
// fails stay in the table.
bool TestItem::LoadXMLSText(const std::string& p_FileName, const std::string& plain, const std::string& storedBytes,
                            bool CalibData, bool pChkID, const std::string& p_AuthenticationHash,
                            XXMLSTRUCT& p_NewStruct) {
    if (!m_BrisvaneDevice) return false;
    BrisvaneDevice& dev = Device();
    Parameters& table = dev.m_Parameters;
    if (table.isEmpty()) return false;
    m_Save_DisplayName = false;
    // Starts true, meaning that the document has brought no id rows of its own; the parameter loop
    // clears it when it meets one.
    m_Chk_XMLSID = true;

    XXMLSTRUCT record;
    try {
        // The inner try gives a document that cannot be parsed its own caption; whatever else goes
        // wrong while reading falls to the outer handler.
        cfgdoc::ConfigDocument doc;
        try {
            doc = cfgdoc::ConfigDocument::Parse(plain);
        } catch (const cfgdoc::DocumentError& e) {
            ShowBox(e.what(), kCorruptedCaption, true);
            return false;
        }

        // Header: the texts between the tags of its inner markup.
        m_HeaderInnerText = InnerMarkup(doc.Header());
        // Kept apart from the record because ReadRecord returns a complete new one, which would
        // overwrite a head filled in earlier.
        XXMLHEAD head;
        head.Hash = TaggedText(m_HeaderInnerText, cfgdoc::kHash);
        head.FirmwareName = TaggedText(m_HeaderInnerText, cfgdoc::kFirmwareName);
        head.MoreInfo = TaggedText(m_HeaderInnerText, cfgdoc::kMoreInfo);
        head.AuthenticationHash = TaggedText(m_HeaderInnerText, cfgdoc::kAuthenticationHash);
        m_HashFromXML = head.Hash;

        const bool attached = dev.m_HidTouch.isDeviceAttached();
        const uint8_t protocol = dev.get_ProtocolVersion();
        // Only an attached protocol 1 controller refuses the protocol 2 layout; without a
        // controller the document can still be opened.
        if (attached && protocol == 1 && doc.HasProtocol2Layout()) {
            ShowBox(cfgdoc::kMsgNeedsConversion, kConversionCaption, true);
            return false;
        }
        // The flag is true for protocol 1 and also when nothing is attached, so offline reading
        // follows the protocol 1 way. It is false only for an attached controller of another
        // protocol.
        record = cfgdoc::ReadRecord(doc, protocol == 1 || !attached);
        record.Head = head;
        for (XXMLPARAMS& p : record.Params) p.Data = KeepDataText(p.Data);
        for (XXMLRANDOM& r : record.Randoms) r.Data = KeepDataText(r.Data);
    } catch (const std::exception& e) {
        ShowBox(e.what(), kOoopsCaption, true);
        return false;
    }

    // The digest is put in before the checks because the id values further down are taken from it.
    cfgdoc::SetFileDigest(record, cfgdoc::FingerprintOf(storedBytes).digest);

    if (record.Params.empty()) {
        ShowBox("Parsing XMLS file " + p_FileName + " is fail", "", false);
        return false;
    }
    // An empty hash from the caller turns this check off. Otherwise the two must be equal
    // character for character.
    if (!p_AuthenticationHash.empty() && p_AuthenticationHash != record.Head.AuthenticationHash) {
        ShowBox("AuthenticationHash Fail.", kLoadFailCaption, true);
        return false;
    }

    cfgdoc::DocumentNameMap names;
    for (const XXMLPARAMS& p : record.Params) {
        // The skip rules look at the name as the document writes it, before it is mapped to the
        // table's name.
        if (!CalibData && IsCalibrationRow(p.Name)) continue;
        if (m_BypassRefImg && p.Name == kAutocalRow) continue;
        const std::string mapped = names.Map(p.Name);
        // The document has its own id, so the one derived from the digest must not replace it
        // below.
        if (mapped == cfgdoc::kXmlsId1 || mapped == cfgdoc::kXmlsId2) m_Chk_XMLSID = false;
        try {
            table.set(mapped, static_cast<int32_t>(HexStr0x2Int(p.Data)));
        } catch (const ParametersError&) {
            ShowBox("Parsing parameter [" + mapped + "] is fail !", "", false);
            return false;
        }
    }
    table.create_label_vector_map();

    // A reference to the device's own list, so the values set here take effect on the device
    // object and not on a copy.
    std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
    if (!list.empty()) {
        for (const XXMLRANDOM& r : record.Randoms) {
            for (RandomAccessParameter& entry : list) {
                // Only the first entry with the name takes the value. A document row that no entry
                // matches has no effect on the device.
                if (entry.get_Name() != r.Name) continue;
                entry.set_Value(r.Data);
                // The value now comes from the document, so the entry can no longer count as up to
                // date.
                entry.set_UpToDate(false);
                break;
            }
        }
    }

    if (pChkID && m_Chk_XMLSID) {
        const auto& d = record.FileDigest;
        try {
            // Each id joins two digest bytes, the higher one first: bytes 0x12 and 0x34 give 18 *
            // 256 + 52 = 4660, which is 0x1234. The same file therefore gives the same ids at
            // every load.
            table.set(cfgdoc::kXmlsId1, d[18] * 256 + d[19]);
            table.set(cfgdoc::kXmlsId2, d[16] * 256 + d[17]);
        } catch (const ParametersError&) {
            ShowBox(std::string("Parsing parameter [") + cfgdoc::kXmlsId1 + "] is fail !", "", false);
            return false;
        }
    }

    p_NewStruct = record;
    return true;
}

// ---------------------------------------------------------------------------
// Building and writing

bool TestItem::SaveXMLSStruc(bool CalibData, const std::string& p_AuthenticationHash, XXMLSTRUCT p_OldStruct,
                             XXMLSTRUCT& p_NewStruct) {
    // The old record serves as the template: its rows, their order and their descriptions carry
    // over, and only Data and the authentication hash can change. It is passed by value, so a
    // caller may give the same object as input and output.
    ConsoleShow("ExecItem::SaveXMLSStruc()");
    if (!m_BrisvaneDevice || Device().m_Parameters.isEmpty()) return false;
    BrisvaneDevice& dev = Device();
    const Parameters& table = dev.m_Parameters;

    XXMLSTRUCT record = p_OldStruct;
    if (!p_AuthenticationHash.empty()) record.Head.AuthenticationHash = p_AuthenticationHash;

    const std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
    if (!list.empty() && !p_OldStruct.Randoms.empty()) {
        for (XXMLRANDOM& r : record.Randoms) {
            // Rows of an ignored group keep their old Data, just as the comparison passes over
            // them.
            if (cfgdoc::IsIgnoredRandomGroup(r.Group)) continue;
            for (const RandomAccessParameter& entry : list) {
                if (entry.get_Name() != r.Name) continue;
                const uint16_t kind = entry.get_UIType();
                // Kinds 4 and 6 keep their letters as they are; all others are lowercased, so
                // "0x1A" is stored as "0x1a". The length limit applies as it does on loading.
                r.Data = KeepDataText(kind == 4 || kind == 6 ? entry.get_Value() : AsciiLower(entry.get_Value()));
                break;
            }
        }
    }

    cfgdoc::DocumentNameMap names;
    for (XXMLPARAMS& p : record.Params) {
        if (!CalibData && IsCalibrationRow(p.Name)) continue;
        if (m_BypassRefImg && p.Name == kAutocalRow) continue;
        if (IsFixedRow(p.Name)) continue;
        const int kind = DecimalOrZero(p.UIType);
        const int width = DecimalOrZero(p.NbBytes);
        const int32_t v = table.get(names.Map(p.Name));
        // When no text can be made for this kind and width, the row keeps the Data of the old
        // record.
        if (std::optional<std::string> text = cfgdoc::FormatDataText(kind, width, v)) p.Data = *text;
    }
    p_NewStruct = record;
    return true;
}

bool TestItem::SaveXMLS(const std::string& p_FileName, bool, const std::string& p_AuthenticationHash,
                        XXMLSTRUCT p_Struct) {
    ConsoleShow("ExecItem::SaveXMLS()");
    // The old document stays until the new one is complete: the whole-file
    // writer replaces it in one step, or leaves it as it was.
    Pause(200);
    // The record came by value, so the new hash goes into the file but not into the caller's copy.
    // An empty hash keeps the one in the record.
    if (!p_AuthenticationHash.empty()) p_Struct.Head.AuthenticationHash = p_AuthenticationHash;
    cfgdoc::WriteOptions options;
    // The device decides this, not the record: without a device, or with an empty list on it, the
    // section is left out even if the record has such rows.
    options.randomSection = m_BrisvaneDevice && !Device().get_RandomAccessParameters().empty();
    options.alwaysAuthenticationHash = true;
    options.alwaysDisplayName = false;
    options.asHexaAndUid = true;
    try {
        // The full text is built in memory first, so an error in the record shows up before the
        // file on disk is touched.
        const std::string text = cfgdoc::WriteDocumentText(p_Struct, options, true);
        cfgdoc::WriteProtectedFile(p_FileName, text, cfgdoc::KeyRole::Document);
    } catch (const cfgdoc::DocumentError& e) {
        ShowBox(e.what(), kSaveErrorCaption, true);
        return false;
    } catch (const std::exception& e) {
        ShowBox(std::string("Error while saving the file.\n ") + e.what(), kSaveErrorCaption, true);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Comparison

bool TestItem::CompareIniStruc(XXMLSTRUCT p_OldStruct, XXMLSTRUCT p_NewStruct) {
    // Rows are compared by position, so the same rows in another order count as different. The
    // arguments are not interchangeable: the kind is taken from the old record and the protection
    // from the new one.
    ConsoleShow("ExecItem::CompareIniStruc()");
    const XXMLSTRUCT& a = p_OldStruct;
    const XXMLSTRUCT& b = p_NewStruct;
    if (a.FileDigestLen != b.FileDigestLen || a.ParamCount != b.ParamCount || a.RandomCount != b.RandomCount)
        return false;
    // Keeps a bad length from running the comparison outside the range: a negative one compares no
    // bytes, and one above 64 compares 64.
    const size_t digestLen = static_cast<size_t>(std::clamp<int32_t>(a.FileDigestLen, 0, 64));
    if (!std::equal(a.FileDigest.begin(), a.FileDigest.begin() + digestLen, b.FileDigest.begin())) return false;

    // Data: without regard to case for kind "1" of the old record; not at
    // all where the new record is "Internal" (exactly so written).
    const auto sameData = [](const std::string& oldType, const std::string& newProtect, const std::string& x,
                             const std::string& y) {
        // Protect decides whether Data matters but is itself never compared, so a row that differs
        // in its protection alone still counts as equal.
        if (newProtect == "Internal") return true;
        return oldType == "1" ? EqualsNoCase(x, y) : x == y;
    };

    // The counts compared above are separate fields; the loop indexes both vectors, so their real
    // sizes must agree as well.
    if (a.Params.size() != b.Params.size()) return false;
    for (size_t i = 0; i < a.Params.size(); ++i) {
        const XXMLPARAMS& x = a.Params[i];
        const XXMLPARAMS& y = b.Params[i];
        if (x.Group != y.Group || x.SubGroup != y.SubGroup || x.Name != y.Name || x.UIType != y.UIType ||
            x.Chip != y.Chip || x.Address != y.Address)
            return false;
        if (!sameData(x.UIType, y.Protect, x.Data, y.Data)) return false;
        if (x.NbBytes != y.NbBytes || x.LowLimit != y.LowLimit || x.HighLimit != y.HighLimit || x.AsHexa != y.AsHexa ||
            x.UID != y.UID)
            return false;
    }

    if (a.Randoms.size() != b.Randoms.size()) return false;
    for (size_t i = 0; i < a.Randoms.size(); ++i) {
        const XXMLRANDOM& x = a.Randoms[i];
        const XXMLRANDOM& y = b.Randoms[i];
        // One ignored side is enough to skip the pair, names and all. Such rows still count
        // towards the totals, so adding or removing one makes the records differ.
        if (cfgdoc::IsIgnoredRandomGroup(x.Group) || cfgdoc::IsIgnoredRandomGroup(y.Group)) continue;
        if (x.Group != y.Group || x.SubGroup != y.SubGroup || x.Name != y.Name || x.UIType != y.UIType ||
            x.Address != y.Address)
            return false;
        if (!sameData(x.UIType, y.Protect, x.Data, y.Data)) return false;
        if (x.NbBytes != y.NbBytes) return false;
    }

    // The head is compared last and exactly, including case.
    return a.Head.AuthenticationHash == b.Head.AuthenticationHash && a.Head.FirmwareName == b.Head.FirmwareName &&
           a.Head.Hash == b.Head.Hash && a.Head.MoreInfo == b.Head.MoreInfo;
}

// ---------------------------------------------------------------------------
// Single-DES file operations

namespace {

// Raw key and start vector as decoded from their hexadecimal settings; both file operations need
// the two together.
struct DesKey {
    plat::Bytes key, iv;
};

// Read from the settings at each call, so a changed setting applies to the next file. A settings
// error is turned into a DocumentError, the type both operations report failures with.
DesKey LoadDesKey() {
    try {
        return {plat::settings().RequireHex(kDesKeySetting), plat::settings().RequireHex(kDesIvSetting)};
    } catch (const std::exception& e) {
        throw cfgdoc::DocumentError(std::string(kMsgDesStream) + e.what());
    }
}

plat::Bytes ToBytes(const std::string& s) { return plat::Bytes(s.begin(), s.end()); }

}  // namespace

// Returns the path of the plain file, "a.xmls" giving "a.xmls.dec", or the path it was given when
// the name is not a protected one. File, key and cipher failures are thrown as DocumentError, not
// shown in a box.
std::string TestItem::decrypt_XMLSFile_Crypto(const std::string& p_EncryptedFilePath) {
    if (!HasXmlsExtension(p_EncryptedFilePath)) return p_EncryptedFilePath;
    // Cleared so that the message below cannot quote an error left by some earlier call.
    errno = 0;
    const std::optional<std::string> stored = plat::ReadFile(p_EncryptedFilePath);
    if (!stored) throw cfgdoc::DocumentError(kMsgOpenStream + p_EncryptedFilePath + ": " + ErrnoText());
    // Loaded after the file, so a missing file is reported even where no key is configured.
    const DesKey k = LoadDesKey();
    plat::Bytes plain;
    try {
        plain = plat::DesCbcDecrypt(k.key, k.iv, ToBytes(*stored));
    } catch (const std::exception& e) {
        throw cfgdoc::DocumentError(std::string(cfgdoc::kMsgReadFailed) + e.what());
    }
    // The one operation whose purpose is a plain file: readable by the
    // user only.
    const std::string out = p_EncryptedFilePath + ".dec";
    errno = 0;
    if (!plat::WriteFileAtomic(out, std::string(plain.begin(), plain.end()), 0600))
        throw cfgdoc::DocumentError(std::string(cfgdoc::kMsgReadFailed) + out + ": " + ErrnoText());
    return out;
}

bool TestItem::encrypt_XMLSFile_Crypto(const std::string& p_DecryptedFilePath, const std::string& p_OutputFilePath) {
    try {
        errno = 0;
        const std::optional<std::string> plain = plat::ReadFile(p_DecryptedFilePath);
        if (!plain) throw cfgdoc::DocumentError(kMsgOpenStream + p_DecryptedFilePath + ": " + ErrnoText());
        const DesKey k = LoadDesKey();
        plat::Bytes cipher;
        try {
            // A cipher failure becomes a DocumentError here and so takes the rethrow path below
            // instead of the general handler.
            cipher = plat::DesCbcEncrypt(k.key, k.iv, ToBytes(*plain));
        } catch (const std::exception& e) {
            throw cfgdoc::DocumentError(std::string(kMsgDesStream) + e.what());
        }
        errno = 0;
        if (!plat::WriteFileAtomic(p_OutputFilePath, std::string(cipher.begin(), cipher.end())))
            throw cfgdoc::DocumentError(kMsgWriteFailed + p_OutputFilePath + ": " + ErrnoText());
    } catch (const cfgdoc::DocumentError&) {
        // Must stand before the general handler, which would otherwise take this exception too.
        // The caller gets the exact message, and the input file stays in place.
        throw;
    } catch (const std::exception& e) {
        ConsoleShow(e.what());
        std::remove(p_DecryptedFilePath.c_str());
        return false;
    }
    // The plain input goes only after the encrypted output has been written completely.
    std::remove(p_DecryptedFilePath.c_str());
    return true;
}
