/*
 * Answers a host's challenge on report 0xF4 with a keyed MAC over the nonce, the firmware id and a
 * flag byte. Writing the report picks a responder by the configured scheme and has it compute the
 * reply, which a later read of the same report fetches. The responder lives in state shared by the
 * handlers and the reset hook, so a reset between write and read loses the answer. Factories come
 * from a registry guarded by a mutex.
 */
#include "simulator/Authenticity.h"

#include <map>
#include <mutex>

#include "platform/Crypto.h"
#include "platform/Settings.h"
#include "protocol/Bytes.h"
#include "simulator/SimController.h"
#include "simulator/SimSettings.h"

namespace sim {

namespace {

constexpr size_t kNonce = 16;

class HmacResponder : public AuthResponder {
public:
    bool Challenge(const Identity& id, const Bytes& r) override {
        // Cleared before any check, so a refused challenge cannot leave the previous MAC to be
        // read.
        m_reply.clear();
        // The shortest accepted report is 18 bytes: id, step and 16 nonce bytes. The subspan below
        // relies on this.
        if (proto::GetU8(r, 1) != 0x01 || r.size() < 2 + kNonce) return false;
        const auto secret = plat::settings().Get(setting::kAuthSecret);
        if (!secret) return false;
        plat::Bytes key;
        try {
            key = plat::FromHex(*secret);
        } catch (const plat::CryptoError&) {
            return false;
        }
        const uint8_t flags = id.authMarked ? 0x01 : 0x00;
        // An authFirmwareId of 0 means none is set, and the ordinary firmware id is signed.
        const uint32_t fw = id.authFirmwareId ? id.authFirmwareId : id.firmwareId;
        static constexpr uint8_t kLabel[] = {'K', 'V', 'X', '-', 'A', 'U', 'T', 'H', '1'};
        plat::Bytes msg;
        // 9 label bytes, 16 nonce bytes, 4 for the firmware id and 1 for the flags: 30 in total.
        msg.reserve(sizeof kLabel + kNonce + 5);
        proto::ByteAppender(msg).Bytes(kLabel).Bytes(proto::ByteSpan(r).subspan(2, kNonce)).Le32(fw).U8(flags);
        const plat::Bytes mac = plat::HmacSha1(key, msg);
        m_reply = {0xF4, 0x02, flags};
        m_reply.insert(m_reply.end(), mac.begin(), mac.end());
        return true;
    }
    bool Reply(Bytes& r) override {
        if (m_reply.empty()) return false;
        proto::PutBytes(r, 0, m_reply);
        return true;
    }

private:
    Bytes m_reply;
};

std::mutex g_mutex;
// Callers must hold g_mutex, because the returned map is shared.
std::map<std::string, AuthResponderFactory>& Registry() {
    static std::map<std::string, AuthResponderFactory> r = {
        {"hmac-sha1", [] { return std::unique_ptr<AuthResponder>(new HmacResponder); }}};
    return r;
}

}  // namespace

void RegisterAuthResponder(const std::string& scheme, AuthResponderFactory make) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces an existing entry, the built-in one included. Responders already made are
    // unaffected.
    Registry()[scheme] = std::move(make);
}

std::unique_ptr<AuthResponder> MakeAuthResponder(const std::string& scheme) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Registry().find(scheme);
    // The factory runs under g_mutex, which is not recursive, so it must not call back into either
    // registry function.
    return it == Registry().end() ? nullptr : it->second();
}

void InstallAuthenticity(SimController& c) {
    struct State {
        std::string scheme;
        std::unique_ptr<AuthResponder> responder;
    };
    auto st = std::make_shared<State>();
    c.OnReset([st] {
        st->scheme.clear();
        st->responder.reset();
    });
    c.HandleSetFeature(0xF4, [&c, st](Port, const Bytes& r) {
        const std::string scheme = plat::settings().GetOr(setting::kAuthScheme, "hmac-sha1");
        // The scheme is read again at each challenge, so a changed setting takes effect without a
        // reset. An unchanged one keeps its responder.
        if (!st->responder || st->scheme != scheme) {
            st->scheme = scheme;
            st->responder = MakeAuthResponder(scheme);
        }
        if (!st->responder) {
            c.Note("unknown authenticity scheme");
            return false;
        }
        return st->responder->Challenge(c.profile().id, r);
    });
    c.HandleGetFeature(0xF4, [st](Port, Bytes& r) { return st->responder && st->responder->Reply(r); });
}

}  // namespace sim
