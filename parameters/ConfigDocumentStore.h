#pragma once
// Parameter documents as stored: the protected form (Triple DES CBC with
// PKCS#7 padding over the UTF-8 document text), the per-firmware template
// files and their search, and the document fingerprint taken over the
// stored bytes.
//
// The keys and the IV are the settings DocumentKey (user and temporary
// documents, ".xmls"), TemplateKey (the templates) and DocumentIV (both),
// hexadecimal texts of 16 and 8 bytes. Protected files are decrypted into
// memory only, never to a file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "parameters/XxmlStruct.h"
#include "platform/Crypto.h"

namespace cfgdoc {

enum class KeyRole { Document, Template };

inline constexpr const char* kDocumentKeySetting = "DocumentKey";
inline constexpr const char* kTemplateKeySetting = "TemplateKey";
inline constexpr const char* kDocumentIvSetting = "DocumentIV";

// Start of the message of every failed read or decryption of a stored
// document; the cause follows.
inline constexpr const char* kMsgReadFailed = "Read failed with error: ";

// True when the name's extension is ".xmls" without regard to case.
bool IsProtectedFileName(const std::string& path);

// The stored bytes of a plain document text. Key and IV come from
// plat::settings(); throws plat::SettingsError when they are missing or
// malformed and plat::CryptoError when the cipher refuses them.
std::string EncryptDocument(const std::string& plain, KeyRole role);
// The plain text of stored protected bytes, in memory. A missing or bad key
// or IV, a wrong key and a bad length or padding throw
// DocumentError(kMsgReadFailed + cause).
std::string DecryptDocument(const std::string& stored, KeyRole role);

// How a stored file is turned into a plain document.
enum class StoredForm {
    ByExtension,  // ".xmls": DocumentKey; any other name: read as it is
    Template,     // always TemplateKey, whatever the name
};
// The plain document bytes of a stored file. A file that cannot be read, or
// decrypted, throws DocumentError(kMsgReadFailed + cause).
std::string ReadDocumentFile(const std::string& path, StoredForm form);
// Encrypt the plain text and write it whole to path, whatever its
// extension. Throws DocumentError: "Failed to create TDES Symmetric
// CryptoStream with error: " + cause when the key or IV is unusable,
// "Failed to create/open filestream with error: " + cause when the file
// cannot be written (the target is then left as it was). mode: the file's
// permission bits.
void WriteProtectedFile(const std::string& path, const std::string& plain, KeyRole role, unsigned mode = 0644);

// ---- Templates -----------------------------------------------------------

// "<programDir>/conf/Config-<n>", n in unsigned decimal.
std::string TemplatePath(const std::string& programDir, uint32_t n);
// The template of a controller with firmware id f: n = (f AND 0xFFFFF000) +
// k with k from f AND 0xFFF down while k > 0 and no such file exists; the
// last path tried (k = 0) is the result whether or not it exists. exists is
// asked once per path tried, in order.
std::string FindTemplate(const std::string& programDir, uint32_t firmwareId,
                         const std::function<bool(const std::string&)>& exists);
// The same in the executable's folder with the real file system.
std::string FindTemplate(uint32_t firmwareId);

// ---- Fingerprint ---------------------------------------------------------

// The UID of the headed parameter that holds the fingerprint of protocol-2
// firmware.
inline constexpr uint16_t kFingerprintUid = 1;

struct DocumentFingerprint {
    plat::Bytes digest;  // SHA-1 of the stored bytes, 20 bytes
    uint16_t id1 = 0;    // XMLS_ID1 = d[18] * 256 + d[19]
    uint16_t id2 = 0;    // XMLS_ID2 = d[16] * 256 + d[17]
    uint32_t uid1 = 0;   // protocol 2: d[16] << 24 | d[17] << 16 | d[18] << 8 | d[19]
};

// The fingerprint of a file's bytes as stored (encrypted bytes for a
// protected file, the plain file otherwise).
DocumentFingerprint FingerprintOf(const std::string& storedBytes);
// nullopt when the file cannot be read.
std::optional<DocumentFingerprint> FingerprintOfFile(const std::string& path);
// The record's FileDigest: the 20 digest bytes, the rest zero.
void SetFileDigest(XXMLSTRUCT& record, const plat::Bytes& digest);

}  // namespace cfgdoc
