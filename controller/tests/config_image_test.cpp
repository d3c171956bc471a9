// The configuration image: its encoding and check word, the transfers of
// families T and S through the simulated controllers and back, the reads
// that must give up, and the protocol-2 parameter records.
#include <gtest/gtest.h>

#include "controller/ConfigImage.h"
#include "controller/HidReports.h"
#include "controller/tests/stream_rig.h"
#include "simulator/image_config.h"

using sim::Family;
using sim::Profile;
using sim::Transfer;
using streamtest::StreamRig;

namespace {

class ConfigImage : public testing::Test {
protected:
    void SetUp() override { devtest::UseSettings(); }
};

std::vector<ConfigEntry> Rows(size_t n) {
    std::vector<ConfigEntry> rows(n);
    for (size_t k = 0; k < n; ++k) {
        rows[k].name = "R" + std::to_string(k);
        rows[k].chip = static_cast<int32_t>(k % 3);
        rows[k].adr = static_cast<int32_t>(0x100 + k);
        rows[k].data = static_cast<int32_t>(0x10000 + 7 * k);  // only the low 16 bits travel
    }
    return rows;
}

void SetTable(Parameters& p, const std::vector<ConfigEntry>& rows) {
    p.clear();
    for (const ConfigEntry& e : rows) p.insertEntry(e.name, e.label, 1, e.chip, e.adr, e.data, 2, 0, 0xFFFF);
    p.create_label_vector_map();
}

}  // namespace

TEST(ConfigImageCodec, RowsWordsAndCheck) {
    const std::vector<ConfigEntry> rows = Rows(190);
    std::vector<uint8_t> image(cfgimg::kImageBytes, 0xAA);
    ASSERT_TRUE(cfgimg::Encode(rows, image.data(), image.size()));
    EXPECT_EQ(cfgimg::Word(image.data(), 3 * 5 + 1), 0x105);
    EXPECT_EQ(cfgimg::Word(image.data(), 3 * 5 + 2), 35);
    for (size_t w = 570; w < cfgimg::kImageWords; ++w) ASSERT_EQ(cfgimg::Word(image.data(), w), 0) << w;
    uint16_t x = 0;
    for (size_t w = 0; w < 570; ++w) x ^= cfgimg::Word(image.data(), w);
    cfgimg::StoreCheckWord(image.data());
    EXPECT_EQ(cfgimg::Word(image.data(), cfgimg::kCheckWord), x);
    EXPECT_TRUE(cfgimg::IsValid(image.data()));

    // An all-zero image has XOR 0 but sum 0: invalid. A flipped bit: invalid.
    std::vector<uint8_t> zero(cfgimg::kImageBytes, 0);
    EXPECT_FALSE(cfgimg::IsValid(zero.data()));
    image[17] ^= 0x04;
    EXPECT_FALSE(cfgimg::IsValid(image.data()));

    std::vector<ConfigEntry> back = Rows(190);
    for (auto& e : back) e.chip = e.adr = e.data = -1;
    ASSERT_TRUE(cfgimg::Decode(back, image.data(), image.size()));
    EXPECT_EQ(back[5].adr, 0x105);
    EXPECT_EQ(back[5].data, 35);

    // The 16-bit form holds the same words.
    std::vector<uint16_t> words(cfgimg::kImageWords, 0xFFFF);
    ASSERT_TRUE(cfgimg::Encode(rows, words.data(), cfgimg::kImageBytes));
    EXPECT_EQ(words[3 * 5 + 1], 0x105);
    EXPECT_EQ(words[600], 0);

    // Rows beyond the buffer are refused, and decoding leaves the rows alone.
    std::vector<ConfigEntry> many = Rows(256);
    EXPECT_FALSE(cfgimg::Encode(many, image.data(), image.size()));
    EXPECT_FALSE(cfgimg::Decode(many, image.data(), image.size()));
    EXPECT_EQ(many[0].adr, 0x100);
}

TEST_F(ConfigImage, FamilyTRoundTrip) {
    StreamRig rig(Profile::Composite(Family::T, 0x13311400));
    BrisvaneDevice& d = rig.device;
    d.m_Parameters.create_default_config();
    ASSERT_EQ(d.m_Parameters.get_Size(), 190);
    d.m_Parameters.set("Phy_Frmbuf_W", 40);
    d.m_Parameters.set("XMLS_ID1", 0x1234);

    ASSERT_TRUE(d.tx_usb());
    EXPECT_FALSE(d.get_DebugInterfaceOpen());  // closed again, as it was
    std::vector<sim::Bytes> images;
    for (const auto& e : rig.dev->transcript().Of(Transfer::Output))
        if (e.port == sim::Port::Vendor) images.push_back(e.data);
    ASSERT_EQ(images.size(), 1u);
    const sim::Bytes& image = images[0];
    ASSERT_EQ(image.size(), 1531u);
    EXPECT_EQ(image[1530], 0xFF);  // after the image, the report is padded with 0xFF
    uint16_t x = 0;
    for (size_t w = 0; w < 570; ++w) x ^= cfgimg::Word(image.data(), w);
    for (size_t w = 570; w < 762; ++w) ASSERT_EQ(cfgimg::Word(image.data(), w), 0) << w;
    EXPECT_EQ(cfgimg::Word(image.data(), cfgimg::kCheckWord), x);
    EXPECT_EQ(sim::ConfigOf(*rig.dev).refusedImages, 0);
    EXPECT_EQ(sim::ConfigValue(*rig.dev, "Phy_Frmbuf_W"), 40);
    EXPECT_EQ(sim::ConfigValue(*rig.dev, "XMLS_ID1"), 0x1234);

    // A write the debug channel does not take is reported as failed.
    sim::Fault lost = sim::Fault::FailNth(Transfer::Output, 1);
    lost.port = sim::Port::Vendor;
    rig.dev->faults().Arm(lost);
    EXPECT_FALSE(d.tx_usb());
    rig.dev->faults().Clear();

    // Back into a fresh table; the geometry follows the rows.
    d.m_Parameters.create_default_config();
    d.set_currentImgSrc(0x0103);
    ASSERT_TRUE(d.ControllerGetParams());
    EXPECT_EQ(d.m_Parameters.get("Phy_Frmbuf_W"), 40);
    EXPECT_EQ(d.m_Parameters.get("XMLS_ID1"), 0x1234);
    EXPECT_EQ(d.get_FrameWidth(), 40);
    EXPECT_EQ(d.get_FrameHeight(), d.m_Parameters.get("Phy_Frmbuf_H"));
    EXPECT_EQ(d.get_Image().size(), 40u * d.get_FrameHeight());
    EXPECT_EQ(d.get_LastCS(), d.m_Parameters.get("Phy_Xn"));
    EXPECT_FALSE(d.get_DebugInterfaceOpen());
    // The source was put back (low byte).
    EXPECT_EQ(rig.CommandValues(devcmd::kImageSource).back(), 0x03u);
}

TEST_F(ConfigImage, FamilyTReadGivesUpAfterSixteenInvalidImages) {
    for (int zeroRounds : {16, 15}) {
        SCOPED_TRACE(zeroRounds);
        StreamRig rig(Profile::Composite(Family::T, 0x13311400));
        BrisvaneDevice& d = rig.device;
        d.m_Parameters.create_default_config();
        d.m_Parameters.set("Phy_Frmbuf_W", 40);  // the table differs from the device
        d.set_currentImgSrc(2);
        sim::ConfigOf(*rig.dev).zeroImageRounds = zeroRounds;

        const int64_t start = rig.bench.clock.SteadyMs();
        const bool ok = d.ControllerGetParams();
        EXPECT_GE(rig.bench.clock.SteadyMs() - start, 16 * 300);
        const auto sources = rig.CommandValues(devcmd::kImageSource);
        EXPECT_EQ(ok, zeroRounds == 15);
        EXPECT_EQ(std::count(sources.begin(), sources.end(), 0xFFu), 16);
        EXPECT_EQ(sources.back(), 2u);
        EXPECT_EQ(rig.dev->state().streamSource, 2);
        EXPECT_EQ(d.m_Parameters.get("Phy_Frmbuf_W"), ok ? 64 : 40);
        EXPECT_FALSE(d.get_DebugInterfaceOpen());
    }
}

TEST_F(ConfigImage, FamilySWritesTwentyEightFramesAndReadsRows) {
    StreamRig rig(Profile::FamilyS(0x13302134));
    BrisvaneDevice& d = rig.device;
    SetTable(d.m_Parameters, Rows(10));
    ASSERT_TRUE(d.tx_usb());
    EXPECT_EQ(rig.Transfers(Transfer::SetFeature, 8), 28u);
    const sim::Bytes& image = rig.dev->state().configImage;
    ASSERT_EQ(image.size(), cfgimg::kImageBytes);
    EXPECT_EQ(cfgimg::Word(image.data(), 3 * 9 + 1), 0x109);
    EXPECT_TRUE(std::all_of(image.begin() + 60, image.end(), [](uint8_t b) { return b == 0; }));

    // Read back: rows x 6 bytes; a failed read leaves the table unchanged.
    std::vector<ConfigEntry> changed = Rows(10);
    changed[9].adr = 0x999;
    SetTable(d.m_Parameters, changed);
    rig.dev->faults().Arm(sim::Fault::FailNth(Transfer::GetFeature, 1, 7));
    EXPECT_FALSE(d.rx_usb());
    EXPECT_EQ(d.m_Parameters.getConfiguration()[9].adr, 0x999);
    ASSERT_TRUE(d.rx_usb());
    EXPECT_EQ(d.m_Parameters.getConfiguration()[9].adr, 0x109);

    // A framed write the controller does not take is a failed write.
    rig.dev->faults().Arm(sim::Fault::FailNth(Transfer::SetFeature, 3, 8));
    EXPECT_FALSE(d.tx_usb());
}

TEST_F(ConfigImage, TablesLongerThanTheImageAreRefused) {
    struct Case {
        Profile profile;
        size_t fits, refused;
    } cases[] = {
        {Profile::Composite(Family::T, 0x13311400), 254, 255},
        {Profile::FamilyS(0x13302134), 255, 256},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.fits);
        StreamRig rig(k.profile);
        BrisvaneDevice& d = rig.device;
        SetTable(d.m_Parameters, Rows(k.refused));
        rig.dev->transcript().Clear();
        EXPECT_FALSE(d.tx_usb());
        EXPECT_EQ(rig.Transfers(Transfer::Output) + rig.Transfers(Transfer::SetFeature, 8), 0u);
        EXPECT_FALSE(d.rx_usb());
        SetTable(d.m_Parameters, Rows(k.fits));
        EXPECT_TRUE(d.tx_usb());
    }
}

TEST_F(ConfigImage, TransfersNeedTheirChannelAndProtocol) {
    {
        // Debug channel not open: T and R fail without a transfer.
        devtest::DeviceRig rig;
        rig.Connect(Profile::Composite(Family::T, 0x13311400));
        rig.device.m_Parameters.create_default_config();
        EXPECT_FALSE(rig.device.tx_usb());
        EXPECT_FALSE(rig.device.rx_usb());
        EXPECT_EQ(rig.dev->transcript().Entries().size(), 0u);
    }
    {
        StreamRig rig(Profile::Protocol2(0x25011400));
        BrisvaneDevice& d = rig.device;
        d.m_Parameters.create_default_config();
        d.set_FrameWidth(50);
        EXPECT_FALSE(d.tx_usb());
        EXPECT_FALSE(d.rx_usb());
        // Protocol 2: the geometry is recomputed (and kept), the result false.
        EXPECT_FALSE(d.ControllerGetParams());
        EXPECT_EQ(d.get_Image().size(), 50u * 32);
    }
}

namespace {

HeadedParameter Headed(const std::string& name, uint8_t type, uint16_t length, const std::string& value,
                       bool available = true, bool upToDate = false) {
    HeadedParameter p;
    p.Name = name;
    p.ParamType = type;
    p.Length = length;
    p.set_Value(value);
    p.Available = available;
    p.UpToDate = upToDate;
    return p;
}

}  // namespace

TEST_F(ConfigImage, ProtocolTwoParameterRecords) {
    StreamRig rig(Profile::Protocol2(0x25011400));
    BrisvaneDevice& d = rig.device;
    HeadedParameters& h = d.m_HeadedParameters;
    h.Add(3, Headed("Gain", HeadedType::UInt16, 2, "0x1234"));
    h.Add(5, Headed("Mode", HeadedType::UInt8, 1, "7"));
    h.Add(6, Headed("Same", HeadedType::UInt8, 1, "1", true, true));       // up to date: not sent
    h.Add(7, Headed("Offline", HeadedType::UInt8, 1, "1", false, false));  // not available
    h.Add(9, Headed("Broken", HeadedType::UInt8, 1, "300"));               // does not fit its type

    ASSERT_TRUE(d.ControllerSendParams());
    const sim::ConfigImageSim& cfg = sim::ConfigOf(*rig.dev);
    ASSERT_EQ(cfg.records.size(), 2u);
    EXPECT_EQ(cfg.records.at(3), devtest::B({0x02, 0x03, 0x00, 0x03, 0x00, 0x02, 0x12, 0x34}));
    EXPECT_EQ(cfg.records.at(5), devtest::B({0x02, 0x01, 0x00, 0x05, 0x00, 0x01, 0x07}));
    EXPECT_EQ(cfg.recordsOutsideParameterMode, 0);
    EXPECT_FALSE(rig.dev->state().parameterMode);
    EXPECT_EQ(rig.CommandValues(devcmd::kParameterMode), (std::vector<uint32_t>{1, 0}));
    // The record that could not be encoded is named in the box.
    ASSERT_EQ(rig.prompts.boxes().size(), 1u);
    EXPECT_EQ(rig.prompts.boxes()[0].caption, "Brisvane GUI - Error");
    EXPECT_EQ(rig.prompts.boxes()[0].text.rfind("Impossible to send parameter\n'Broken' / UID = 10. Exception = ", 0),
              0u);

    // Nothing to send: parameter mode still goes on and off.
    h.Clear();
    ASSERT_TRUE(d.ControllerSendParams());
    EXPECT_EQ(rig.CommandValues(devcmd::kParameterMode), (std::vector<uint32_t>{1, 0, 1, 0}));

    // A record too long for every class ends the operation, parameter mode on.
    h.Add(1, Headed("Huge", HeadedType::Bytes, 1017, "0x00"));
    EXPECT_FALSE(d.ControllerSendParams());
    EXPECT_TRUE(rig.dev->state().parameterMode);
    d.ControllerSendCommand(devcmd::kParameterMode, 0);

    // Parameter mode that does not come within 200 ms.
    h.Clear();
    sim::ConfigOf(*rig.dev).parameterModeDelayMs = 350;  // after the 100 ms pause and the 200 ms window
    const int64_t start = rig.bench.clock.SteadyMs();
    EXPECT_FALSE(d.ControllerSendParams());
    EXPECT_LE(rig.bench.clock.SteadyMs() - start, 100 + 200 + 10);

    // Protocol 1 controllers have no parameter records.
    StreamRig p1(Profile::Composite(Family::T, 0x13311400));
    EXPECT_FALSE(p1.device.ControllerSendParams());
    EXPECT_TRUE(p1.CommandValues(devcmd::kParameterMode).empty());
}
