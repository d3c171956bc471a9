#include "parameters/ConfigDocumentStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "parameters/ConfigDocument.h"
#include "platform/text/Helpers.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "protocol/Bytes.h"

namespace cfgdoc {

namespace {

plat::Bytes ToBytes(const std::string& s) { return plat::Bytes(s.begin(), s.end()); }
std::string ToString(const plat::Bytes& b) { return std::string(b.begin(), b.end()); }

// The role selects the key alone; LoadKey uses the same IV setting for both roles.
const char* KeySetting(KeyRole role) { return role == KeyRole::Template ? kTemplateKeySetting : kDocumentKeySetting; }

// The key and IV of one operation, wiped when it ends.
struct KeyAndIv {
    plat::Bytes key;
    plat::Bytes iv;
    ~KeyAndIv() {
        std::fill(key.begin(), key.end(), 0);
        std::fill(iv.begin(), iv.end(), 0);
    }
};

KeyAndIv LoadKey(KeyRole role) {
    const auto& s = plat::settings();
    return {s.RequireHex(KeySetting(role)), s.RequireHex(kDocumentIvSetting)};
}

}  // namespace

// The last dot must lie behind the last separator of either kind, or it belongs to a folder:
// "a.xmls/doc" is not protected. Only the last extension counts, so "doc.xmls.bak" is not
// protected either.
bool IsProtectedFileName(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
    return EqualsNoCase(std::string_view(path).substr(dot), ".xmls");
}

std::string EncryptDocument(const std::string& plain, KeyRole role) {
    const auto k = LoadKey(role);
    return ToString(plat::TripleDesCbcEncrypt(k.key, k.iv, ToBytes(plain)));
}

std::string DecryptDocument(const std::string& stored, KeyRole role) {
    // LoadKey stands inside the try so that a missing or malformed setting is reported in the same
    // form as a failed decryption.
    try {
        const auto k = LoadKey(role);
        return ToString(plat::TripleDesCbcDecrypt(k.key, k.iv, ToBytes(stored)));
    } catch (const std::exception& e) {
        throw DocumentError(std::string(kMsgReadFailed) + e.what());
    }
}

std::string ReadDocumentFile(const std::string& path, StoredForm form) {
    const auto data = plat::ReadFile(path);
    if (!data) throw DocumentError(std::string(kMsgReadFailed) + "cannot read '" + path + "': " + plat::ReadFailure());
    if (form == StoredForm::Template) return DecryptDocument(*data, KeyRole::Template);
    if (IsProtectedFileName(path)) return DecryptDocument(*data, KeyRole::Document);
    return *data;
}

void WriteProtectedFile(const std::string& path, const std::string& plain, KeyRole role, unsigned mode) {
    std::string stored;
    try {
        stored = EncryptDocument(plain, role);
    } catch (const std::exception& e) {
        throw DocumentError(std::string("Failed to create TDES Symmetric CryptoStream with error: ") + e.what());
    }
    // Cleared so that a failure which sets no errno is reported as EIO and not with a value left
    // by an earlier call.
    errno = 0;
    if (!plat::WriteFileAtomic(path, stored, mode))
        throw DocumentError("Failed to create/open filestream with error: " + path + ": " +
                            std::strerror(errno ? errno : EIO));
}

// ---- Templates -----------------------------------------------------------

std::string TemplatePath(const std::string& programDir, uint32_t n) {
    return programDir + "/conf/Config-" + std::to_string(n);
}

std::string FindTemplate(const std::string& programDir, uint32_t firmwareId,
                         const std::function<bool(const std::string&)>& exists) {
    // The low 12 bits are counted down while the upper 20 stay fixed. For id 0x2003 the base is
    // 8192 and k starts at 3: Config-8195, 8194 and 8193 are asked for, and Config-8192 is
    // returned without asking, because k > 0 is tested first. That order also keeps the unsigned k
    // from going below zero.
    const uint32_t base = firmwareId & 0xFFFFF000u;
    uint32_t k = firmwareId & 0xFFFu;
    std::string path = TemplatePath(programDir, base + k);
    while (k > 0 && !exists(path)) {
        --k;
        path = TemplatePath(programDir, base + k);
    }
    return path;
}

std::string FindTemplate(uint32_t firmwareId) {
    return FindTemplate(plat::ExecutableDir(), firmwareId, [](const std::string& p) { return plat::FileExists(p); });
}

// ---- Fingerprint ---------------------------------------------------------

DocumentFingerprint FingerprintOf(const std::string& storedBytes) {
    DocumentFingerprint f;
    f.digest = plat::Sha1(storedBytes);
    // Only the last four digest bytes count here. If they are 12 34 56 78 (hexadecimal), id2 is
    // 0x1234, id1 is 0x5678 and uid1 is 0x12345678, which is id2 followed by id1.
    const auto& d = f.digest;
    f.id1 = proto::GetBe16(d, 18);
    f.id2 = proto::GetBe16(d, 16);
    f.uid1 = proto::GetBe32(d, 16);
    return f;
}

std::optional<DocumentFingerprint> FingerprintOfFile(const std::string& path) {
    const auto data = plat::ReadFile(path);
    if (!data) return std::nullopt;
    return FingerprintOf(*data);
}

void SetFileDigest(XXMLSTRUCT& record, const plat::Bytes& digest) {
    // Clearing first leaves no bytes of an earlier digest behind when the new one is shorter than
    // 20 bytes.
    record.FileDigest.fill(0);
    std::copy_n(digest.begin(), std::min<size_t>(digest.size(), 20), record.FileDigest.begin());
}

}  // namespace cfgdoc
