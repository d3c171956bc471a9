/*
 * Chooses a challenge-response check by the scheme name in the settings and runs it through the
 * feature-report callbacks its caller supplies. A registry of factories, guarded by one mutex,
 * holds the built-in HMAC-SHA1 scheme and those registered later. A strategy keeps only its key,
 * so each check stands alone.
 */
#include "controller/Authenticity.h"

#include <map>
#include <mutex>
#include <random>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Settings.h"
#include "protocol/Bytes.h"

namespace auth {

namespace {

constexpr size_t kNonce = 16;
constexpr size_t kMac = 20;

class HmacSha1Strategy : public AuthenticityStrategy {
public:
    explicit HmacSha1Strategy(Bytes key) : m_key(std::move(key)) {}

    // A fresh nonce per call ties the reply to this exchange; a failed transfer and a wrong MAC
    // give the same result.
    int Check(const FeatureIo& io, uint32_t firmwareId) override {
        Bytes challenge{kReportAuth, 0x01};
        std::random_device rd;
        for (size_t i = 0; i < kNonce; ++i) challenge.push_back(static_cast<uint8_t>(rd()));
        if (!io.set(challenge)) return NotAccepted;
        plat::processClock().SleepMs(100);
        Bytes reply(3 + kMac, 0);
        reply[0] = kReportAuth;
        if (!io.get(kReportAuth, reply) || reply.size() < 3 + kMac || reply[1] != 0x02) return NotAccepted;
        const uint8_t flags = reply[2];
        static constexpr uint8_t kLabel[] = {'K', 'V', 'X', '-', 'A', 'U', 'T', 'H', '1'};
        Bytes msg;
        msg.reserve(sizeof kLabel + kNonce + 5);
        // subspan(2) drops the report id and command byte, leaving the nonce: 9 + 16 + 4 + 1 = 30
        // bytes are authenticated.
        proto::ByteAppender(msg).Bytes(kLabel).Bytes(proto::ByteSpan(challenge).subspan(2)).Le32(firmwareId).U8(flags);
        const Bytes mac = plat::HmacSha1(m_key, msg);
        uint8_t diff = 0;
        // Differences are accumulated over all 20 bytes, so the comparison does not stop at the
        // first mismatch.
        for (size_t i = 0; i < kMac; ++i) diff |= static_cast<uint8_t>(mac[i] ^ reply[3 + i]);
        if (diff != 0) return NotAccepted;
        return (flags & 0x01) ? Marked : Accepted;
    }

private:
    Bytes m_key;
};

std::mutex g_mutex;
// Callers hold g_mutex while they use the returned map.
std::map<std::string, StrategyFactory>& Registry() {
    static std::map<std::string, StrategyFactory> r = {
        {"hmac-sha1", [](const plat::Settings& s) -> std::unique_ptr<AuthenticityStrategy> {
             plat::Bytes key = s.RequireHex(kSecretSetting);
             if (key.empty()) throw plat::SettingsError(std::string("setting ") + kSecretSetting + " is empty");
             return std::make_unique<HmacSha1Strategy>(Bytes(key.begin(), key.end()));
         }}};
    return r;
}

}  // namespace

void RegisterAuthenticityScheme(const std::string& scheme, StrategyFactory make) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Registering an existing name replaces its factory.
    Registry()[scheme] = std::move(make);
}

std::unique_ptr<AuthenticityStrategy> MakeAuthenticityStrategy(const plat::Settings& settings) {
    const std::string scheme = settings.GetOr(kSchemeSetting, "hmac-sha1");
    StrategyFactory make;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = Registry().find(scheme);
        if (it == Registry().end())
            throw plat::SettingsError(std::string("setting ") + kSchemeSetting + " names an unknown scheme");
        // The factory is copied so that it runs after the lock is released and may itself register
        // a scheme.
        make = it->second;
    }
    return make(settings);
}

}  // namespace auth
