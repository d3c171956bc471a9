// The authenticity exchange: the host's strategies against the simulated
// controllers' responders, both chosen by the same settings.
#include <gtest/gtest.h>

#include "controller/Authenticity.h"
#include "platform/Settings.h"
#include "simulator/Authenticity.h"
#include "simulator/SimController.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;
using sim::Profile;

namespace {

class SimAuthenticity : public testing::Test {
protected:
    void SetUp() override { UseSettings(); }

    int Check(sim::SimController& dev, uint32_t firmwareId) {
        auth::FeatureIo io;
        io.set = [&](const auth::Bytes& r) { return Set(dev, r); };
        io.get = [&](uint8_t id, auth::Bytes& r) { return Get(dev, id, r); };
        return auth::MakeAuthenticityStrategy(plat::settings())->Check(io, firmwareId);
    }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
};

}  // namespace

TEST_F(SimAuthenticity, SharedSecretAcceptsAndMarks) {
    auto dev = sim::SimController::Create(Profile::FamilyS(0x13302134));
    EXPECT_EQ(Check(*dev, 0x13302134), auth::Accepted);
    EXPECT_EQ(clock.SleptMs(), 100);
    // The answer is bound to the firmware id the host identified.
    EXPECT_EQ(Check(*dev, 0x13302135), auth::NotAccepted);

    dev->profile().id.authMarked = true;
    EXPECT_EQ(Check(*dev, 0x13302134), auth::Marked);

    // A device of another installation (other secret) is not accepted, nor
    // one that gives no answer.
    dev->profile().id.authMarked = false;
    UseSettings();
    auto host = auth::MakeAuthenticityStrategy(plat::Settings::FromText("DeviceAuthSecret = 0102030405060708\n"));
    auth::FeatureIo io{[&](const auth::Bytes& r) { return Set(*dev, r); },
                       [&](uint8_t id, auth::Bytes& r) { return Get(*dev, id, r); }};
    EXPECT_EQ(host->Check(io, 0x13302134), auth::NotAccepted);
    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::GetFeature, 1, 0xF4));
    EXPECT_EQ(Check(*dev, 0x13302134), auth::NotAccepted);
}

TEST_F(SimAuthenticity, RecoveryDeviceAnswersForTheRecoveryFirmware) {
    auto dev = sim::SimController::Create(Profile::Recovery());
    EXPECT_EQ(Check(*dev, sim::kRecoveryFirmwareId), auth::Accepted);
    EXPECT_EQ(Check(*dev, 0), auth::NotAccepted);
}

TEST_F(SimAuthenticity, SchemesAreChosenBySetting) {
    // Unknown scheme or missing secret: a settings error naming the key,
    // never the value.
    try {
        auth::MakeAuthenticityStrategy(plat::Settings::FromText("DeviceAuthScheme = rot13\n"));
        FAIL();
    } catch (const plat::SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("DeviceAuthScheme"), std::string::npos);
    }
    EXPECT_THROW(auth::MakeAuthenticityStrategy(plat::Settings::FromText("")), plat::SettingsError);

    // A scheme of the installation's own plugs into both sides.
    struct EchoResponder : sim::AuthResponder {
        bool Challenge(const sim::Identity&, const sim::Bytes& r) override {
            m_last = r;
            return true;
        }
        bool Reply(sim::Bytes& r) override {
            proto::PutBytes(r, 0, m_last);
            return true;
        }
        sim::Bytes m_last;
    };
    struct EchoStrategy : auth::AuthenticityStrategy {
        int Check(const auth::FeatureIo& io, uint32_t) override {
            auth::Bytes r = {auth::kReportAuth, 0x55};
            if (!io.set(r)) return auth::NotAccepted;
            auth::Bytes back(2, 0);
            return io.get(auth::kReportAuth, back) && back[1] == 0x55 ? auth::Accepted : auth::NotAccepted;
        }
    };
    sim::RegisterAuthResponder("echo-test", [] { return std::unique_ptr<sim::AuthResponder>(new EchoResponder); });
    auth::RegisterAuthenticityScheme("echo-test", [](const plat::Settings&) {
        return std::unique_ptr<auth::AuthenticityStrategy>(new EchoStrategy);
    });
    UseSettings("DeviceAuthScheme = echo-test\n");
    auto dev = sim::SimController::Create(Profile::FamilyS(0x13302134));
    EXPECT_EQ(Check(*dev, 0x13302134), auth::Accepted);
    // The same device follows the setting back to the default scheme.
    UseSettings("DeviceAuthScheme = hmac-sha1\n");
    EXPECT_EQ(Check(*dev, 0x13302134), auth::Accepted);
}
