// The debug stream, the touch images of every path (stream, family S read,
// polled buffer) and the size-class buffer reader, against the simulated
// controllers, and the image decoders on reports made to order.
#include <gtest/gtest.h>

#include "controller/DebugImage.h"
#include "controller/HidReports.h"
#include "controller/tests/stream_rig.h"
#include "simulator/image_config.h"
#include "simulator/stream_debug.h"

using sim::Family;
using sim::Profile;
using sim::Transfer;
using streamtest::StreamRig;

namespace {

// The fixture only loads the settings. Each test builds its own StreamRig, because the profile
// differs from test to test.
class Stream : public testing::Test {
protected:
    void SetUp() override { devtest::UseSettings(); }
};

// CS counts columns along the width and CD rows along the height; first and last both belong to
// the window. Tests that do not use the window leave its corners at 0.
dbgimg::Geometry Geo(uint16_t w, uint16_t h, uint16_t cs0 = 0, uint16_t cs1 = 0, uint16_t cd0 = 0, uint16_t cd1 = 0) {
    dbgimg::Geometry g;
    g.width = w;
    g.height = h;
    g.firstCS = cs0;
    g.lastCS = cs1;
    g.firstCD = cd0;
    g.lastCD = cd1;
    return g;
}

// The cell value the host should hold for a generated cell in each mode.
enum class Expect { Full, Window, Byte8Shift2 };

// True when the image is one of the frames the controller generated.
bool IsAGeneratedFrame(sim::SimController& dev, const std::vector<uint16_t>& img, const dbgimg::Geometry& g,
                       Expect how) {
    // The lock keeps the frame count and the frame description steady while the reader thread may
    // be causing more reports to be sent.
    auto lock = dev.Lock();
    const sim::StreamSim& st = sim::StreamOf(dev);
    // Frames can be made again from their number alone, so the image is compared with every frame
    // sent so far. Which of them the host holds depends on timing.
    for (uint64_t n = 0; n < st.framesSent; ++n) {
        const std::vector<uint16_t> f = sim::GenerateFrame(st.frame, g.width, g.height, n);
        // A wrong size ends the comparison before any cell is indexed.
        bool same = img.size() == f.size();
        for (size_t i = 0; same && i < f.size(); ++i) {
            // Cells are stored row by row: with a width of 80, cell 1605 is row 20, column 5.
            const size_t d = i / g.width, s = i % g.width;
            uint16_t want = f[i];
            if (how == Expect::Window)
                want = (d >= g.firstCD && d <= g.lastCD && s >= g.firstCS && s <= g.lastCS) ? f[i] : 0;
            // Eight-bit mode loses the two low bits and stops at 255 before shifting back: 1003
            // becomes 250 and then 1000, while 2000 is limited to 255 and becomes 1020.
            if (how == Expect::Byte8Shift2) want = static_cast<uint16_t>(std::min(f[i] >> 2, 0xFF) << 2);
            same = img[i] == want;
        }
        if (same) return true;
    }
    return false;
}

// Geometry rows of the simulated controller.
void SetDeviceGeometry(sim::SimController& dev, uint16_t w, uint16_t h, uint16_t dbgCfg, uint16_t x1 = 0,
                       uint16_t xn = 0, uint16_t y1 = 0, uint16_t yn = 0) {
    // All rows change under one lock, so no transfer that takes it sees half of a geometry. To
    // have an effect on the frame size, this must run before ControllerGetParams reads the rows.
    auto lock = dev.Lock();
    sim::SetConfigValue(dev, "Phy_Frmbuf_W", w);
    sim::SetConfigValue(dev, "Phy_Frmbuf_H", h);
    sim::SetConfigValue(dev, "USB_DBG_CFG", dbgCfg);
    sim::SetConfigValue(dev, "Phy_X1", x1);
    sim::SetConfigValue(dev, "Phy_Xn", xn);
    sim::SetConfigValue(dev, "Phy_Y1", y1);
    sim::SetConfigValue(dev, "Phy_Yn", yn);
}

}  // namespace

// A frame of up to 3072 cells goes out whole at two bytes a cell, whatever the configuration says;
// 64 x 48 is exactly at that limit. Above it the configuration decides: the rows with 0x10 set use
// the window, the one without it a single byte per cell. A window has half as many slots as the
// frame has cells, so 100 x 100 would give 5000 and is held to 3072, or 6144 bytes.
TEST(StreamDecoding, ModesAndSizes) {
    struct Case {
        uint16_t w, h, cfg;
        dbgimg::StreamMode mode;
        size_t bytes;
    } cases[] = {
        {48, 32, 0x12, dbgimg::StreamMode::Full, 3072},
        {64, 48, 0x00, dbgimg::StreamMode::Full, 6144},
        {80, 60, 0x12, dbgimg::StreamMode::Window, 4800},  // 2400 slots
        {80, 60, 0x02, dbgimg::StreamMode::Byte8, 4800},
        {100, 100, 0x10, dbgimg::StreamMode::Window, 6144},  // at most 3072 slots
    };
    for (const auto& c : cases) {
        // The trace number joins both sizes: 80 x 60 shows as 80060.
        SCOPED_TRACE(c.w * 1000 + c.h);
        const dbgimg::Geometry g = Geo(c.w, c.h);
        EXPECT_EQ(dbgimg::ModeFor(g, c.cfg), c.mode);
        EXPECT_EQ(dbgimg::ImageBytes(c.mode, g), c.bytes);
    }
    EXPECT_EQ(dbgimg::WindowSlots(Geo(80, 60)), 2400u);
}

TEST(StreamDecoding, WindowEightBitAndShortReports) {
    // A 10 x 10 window of an 80 x 60 frame fills 100 cells at their places.
    const dbgimg::Geometry g = Geo(80, 60, 5, 14, 20, 29);
    std::vector<uint8_t> r(2 * 2400, 0);
    for (size_t k = 0; k < 2400; ++k) {
        // Each slot holds its own number, with the top bit set so that slot 0 differs from a cell
        // that was cleared.
        proto::PutLe16(r, 2 * k, static_cast<uint16_t>(0x8000 | k));
    }
    // Filled with a value that no slot holds, so the count of zeros below proves that the decoder
    // clears the cells outside the window.
    std::vector<uint16_t> img(4800, 0xEEEE);
    ASSERT_TRUE(dbgimg::DecodeStreamImage(r.data(), r.size(), dbgimg::StreamMode::Window, g, 0x12, img));
    // Slots fill the window row by row: slots 0 to 9 go to columns 5 to 14 of row 20, and slot 99
    // to the last corner. The other 2300 slots of the report are not used.
    EXPECT_EQ(img[20 * 80 + 5], 0x8000);
    EXPECT_EQ(img[20 * 80 + 14], 0x8009);
    EXPECT_EQ(img[29 * 80 + 14], 0x8000 | 99);
    EXPECT_EQ(std::count(img.begin(), img.end(), 0), 4800 - 100);

    // 8-bit mode: each byte shifted by the low 4 bits of the configuration.
    std::vector<uint8_t> b(4800, 0x41);
    ASSERT_TRUE(dbgimg::DecodeStreamImage(b.data(), b.size(), dbgimg::StreamMode::Byte8, g, 0x02, img));
    // The low four bits of 0x02 give a shift of 2, so 0x41 (65) becomes 260, up to the last cell.
    EXPECT_EQ(img[4799], 0x41 << 2);

    // A report short of the image decodes nothing.
    std::vector<uint16_t> before = img;
    // Both modes need 4800 bytes here, and one byte less is refused before any cell is written.
    EXPECT_FALSE(dbgimg::DecodeStreamImage(b.data(), 4799, dbgimg::StreamMode::Byte8, g, 0x02, img));
    EXPECT_FALSE(dbgimg::DecodeStreamImage(r.data(), 4799, dbgimg::StreamMode::Window, g, 0x12, img));
    EXPECT_EQ(img, before);
    std::vector<uint16_t> small(100, 0);
    // The bytes are enough this time, but the target has room for 100 cells where 4800 are needed.
    EXPECT_FALSE(dbgimg::DecodeStreamImage(b.data(), b.size(), dbgimg::StreamMode::Byte8, g, 0x02, small));

    // Scope: a count byte of 80 gives 64 samples; samples beyond the bytes
    // given keep their value; flags without their low bits: no scope.
    std::vector<uint8_t> s(4 + 512, 0);
    s[0] = 0x01;
    s[1] = 80;
    s[2] = 0x34;
    s[3] = 0x12;
    // Four channels of 64 samples follow the four header bytes, one channel after the other.
    // Sample n of the whole block has the value n, so channel 1 begins with 64 and sample 62 of
    // channel 3 is 3 * 64 + 62 = 254.
    for (size_t i = 0; i < 256; ++i) s[4 + 2 * i] = static_cast<uint8_t>(i);
    dbgimg::Scope scope;
    scope.channels[3][63] = 0x7777;
    // Two bytes less cut off exactly the last sample, the one preset to 0x7777 above.
    ASSERT_TRUE(dbgimg::DecodeScope(s.data(), s.size() - 2, scope));
    EXPECT_EQ(scope.count, 64);
    EXPECT_EQ(scope.firstSample, 0x1234);
    EXPECT_EQ(scope.channels[1][0], 64);
    EXPECT_EQ(scope.channels[3][62], 254);
    EXPECT_EQ(scope.channels[3][63], 0x7777);
    s[0] = 0xF0;
    EXPECT_FALSE(dbgimg::DecodeScope(s.data(), s.size(), scope));
}

TEST(StreamDecoding, PolledImagesAndCellIndex) {
    const dbgimg::Geometry g = Geo(48, 32);
    // Builds a polled buffer: the given leading bytes, the bytes per cell, width and height with
    // the high byte first, then cell bytes that count up from 1 and wrap after 255.
    auto polled = [](std::vector<uint8_t> head, uint8_t perCell, uint16_t w, uint16_t h, size_t cells) {
        std::vector<uint8_t> b = std::move(head);
        proto::ByteAppender(b).U8(perCell).Be16(w).Be16(h);
        for (size_t i = 0; i < cells * perCell; ++i) b.push_back(static_cast<uint8_t>(i + 1));
        return b;
    };
    std::vector<uint16_t> img(48 * 32, 0x5555);
    ASSERT_TRUE(dbgimg::DecodePolledImage(polled({4}, 2, 48, 32, 1536), g, img));
    // Unlike the sizes in the header, a two-byte cell has its low byte first: 01 02 gives 0x0201.
    EXPECT_EQ(img[0], 0x0201);
    // Another byte first, the marker repeated, one byte per cell; cells past
    // the end of the buffer keep their value.
    img.assign(1536, 0x5555);
    ASSERT_TRUE(dbgimg::DecodePolledImage(polled({9, 4, 4}, 1, 48, 32, 1530), g, img));
    EXPECT_EQ(img[0], 0x0100);
    // A single byte becomes the high byte of the cell. Cell 1529 was given 1530, which wraps to
    // 250 and is held as 0xFA00. The buffer is six cells short of the frame and is still accepted.
    EXPECT_EQ(img[1529], (1530 & 0xFF) << 8);
    EXPECT_EQ(img[1530], 0x5555);
    const std::vector<uint16_t> before = img;
    EXPECT_FALSE(dbgimg::DecodePolledImage(polled({4}, 2, 40, 32, 1280), g, img));  // wrong width
    EXPECT_FALSE(dbgimg::DecodePolledImage(polled({4}, 3, 48, 32, 1536), g, img));  // 3 bytes per cell
    EXPECT_FALSE(dbgimg::DecodePolledImage(polled({4}, 2, 48, 32, 1000), g, img));  // far too short
    EXPECT_FALSE(dbgimg::DecodePolledImage(polled({7}, 2, 48, 32, 1536), g, img));  // no marker
    EXPECT_FALSE(dbgimg::DecodePolledImage({1, 4, 4, 2, 0, 48}, g, img));           // header cut
    // One check covers all five refusals, since each must leave the image as it was.
    EXPECT_EQ(img, before);

    size_t i = 0;
    // Row 31 times 48 plus column 47 gives 1535, the last cell of 1536.
    ASSERT_TRUE(dbgimg::CellIndex(g, 47, 31, 1536, i));
    EXPECT_EQ(i, 1535u);
    EXPECT_FALSE(dbgimg::CellIndex(g, 48, 31, 1536, i));
    // The limit applies to the resulting index and not to the column: column 48 of row 0 gives 48,
    // the first cell of row 1.
    ASSERT_TRUE(dbgimg::CellIndex(g, 48, 0, 1536, i));
    EXPECT_EQ(i, 48u);
}

TEST_F(Stream, FullWindowAndEightBitImagesFromTheStream) {
    struct Case {
        const char* what;
        uint16_t w, h, cfg;
        Expect how;
    } cases[] = {
        {"full", 64, 40, 0xFFFF, Expect::Full},
        {"window", 80, 60, 0x12, Expect::Window},
        {"8-bit", 80, 60, 0x02, Expect::Byte8Shift2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRig rig(Profile::Composite(Family::T, 0x13311400));
        // The window of columns 5 to 14 and rows 20 to 29 is set in all three cases, but it
        // matters only in the second. ControllerGetParams then takes the geometry over and resizes
        // the device's image.
        SetDeviceGeometry(*rig.dev, c.w, c.h, c.cfg, 5, 14, 20, 29);
        BrisvaneDevice& d = rig.device;
        ASSERT_TRUE(d.ControllerGetParams());
        ASSERT_EQ(d.get_Image().size(), size_t{c.w} * c.h);

        d.ControllerStartDebugInterface();
        ASSERT_TRUE(d.get_DebugInterfaceOpen());
        // The fill value lies outside the image the test expects, so cells that ControllerGetImg
        // left alone would not match a generated frame.
        std::vector<uint16_t> img(size_t{c.w} * c.h, 0xEEEE);
        d.ControllerGetImg(img);
        EXPECT_TRUE(IsAGeneratedFrame(*rig.dev, img, Geo(c.w, c.h, 5, 14, 20, 29), c.how));
        // The scope block of this firmware.
        EXPECT_EQ(d.get_ScopeSampleNb(), 64);
        EXPECT_EQ(d.get_ChB_Samples()[3], 2003);
        EXPECT_EQ(d.get_USB_DBG_CFG(), c.how == Expect::Full ? 0 : c.cfg);

        d.ControllerStopDebugInterface();
        EXPECT_FALSE(d.get_DebugInterfaceOpen());
        // Stopping has to end both sides: the reader thread of the host and the stream of the
        // controller.
        EXPECT_FALSE(d.m_HidCustom.get_threadRunning());
        EXPECT_FALSE(rig.dev->state().streamOn);
    }
}

TEST_F(Stream, ShortReportsAndOldFirmware) {
    {
        StreamRig rig(Profile::Composite(Family::T, 0x13311400));
        BrisvaneDevice& d = rig.device;
        ASSERT_TRUE(d.ControllerGetParams());
        d.ControllerStartDebugInterface();
        std::vector<uint16_t> first(d.get_Image().size(), 0);
        d.ControllerGetImg(first);
        {
            auto lock = rig.dev->Lock();
            // The report is cut one byte before the end of the image, counting one byte in front
            // of the image and two for each cell. The lock is released before the sleep that
            // follows.
            sim::StreamOf(*rig.dev).cutReportsTo = 1 + 2 * first.size() - 1;
        }
        // This sleep goes through the process clock, which the rig has replaced, so the reader
        // gets its turns to fetch the shortened reports. Moving the bench clock alone would not
        // wait for it.
        plat::processClock().SleepMs(100);
        EXPECT_FALSE(d.updateImageData());
        EXPECT_EQ(d.get_Image(), first);
        d.ControllerStopDebugInterface();
    }
    {
        // Before firmware 0x13220000 the stream carries no scope block. (The
        // device keeps its 48 x 32 frame: this firmware's geometry rows are
        // not in the built-in table.)
        StreamRig rig(Profile::Composite(Family::T, 0x13211400));
        SetDeviceGeometry(*rig.dev, 48, 32, 0);
        BrisvaneDevice& d = rig.device;
        d.ControllerStartDebugInterface();
        ASSERT_TRUE(d.updateImageData());
        EXPECT_EQ(d.get_ScopeSampleNb(), 0);
        // No new report since the last take: true, image unchanged.
        d.closeThread();
        // With the reader closed no report can arrive between the two calls, which makes this case
        // certain.
        EXPECT_TRUE(d.updateImageData());
    }
}

TEST_F(Stream, OpeningWithoutStreamDataFails) {
    StreamRig rig(Profile::Composite(Family::T, 0x13311400));
    BrisvaneDevice& d = rig.device;
    {
        auto lock = rig.dev->Lock();
        // The first report would be due after 60000 ms of virtual time, far beyond the wait for
        // stream data.
        sim::StreamOf(*rig.dev).minPeriodMs = sim::StreamOf(*rig.dev).maxPeriodMs = 60000;
    }
    int opening = 0, opened = 0;
    d.add_EventDbgIFOpening([&](BrisvaneDevice*) { ++opening; });
    d.add_EventDbgIFOpened([&](BrisvaneDevice*) { ++opened; });
    const int64_t start = rig.bench.clock.SteadyMs();
    d.ControllerStartDebugInterface();
    EXPECT_FALSE(d.get_DebugInterfaceOpen());
    EXPECT_GE(rig.bench.clock.SteadyMs() - start, 2000);
    EXPECT_EQ(opening, 1);
    // The opened event fires although opening failed, so a listener has to ask
    // get_DebugInterfaceOpen for the outcome.
    EXPECT_EQ(opened, 1);
    // The start command was sent once, and no stop command follows the failure.
    EXPECT_EQ(rig.CommandValues(devcmd::kDebugStream), (std::vector<uint32_t>{1}));
}

TEST_F(Stream, FamilySImageRead) {
    StreamRig rig(Profile::FamilyS(0x13302134));
    BrisvaneDevice& d = rig.device;
    ASSERT_TRUE(d.ControllerGetParams());
    ASSERT_EQ(d.get_FrameWidth(), 64);
    // The read is capped at 5164 bytes: the image and 44 bytes of the scope
    // block, 20 samples of channel A.
    ASSERT_EQ(d.get_rawDataBufSize(), 5164);
    int processed = 0;
    d.add_EventProcessData([&](BrisvaneDevice*) { ++processed; });

    std::vector<uint16_t> img(64 * 40, 0);
    d.ControllerGetImg(img);
    EXPECT_TRUE(IsAGeneratedFrame(*rig.dev, img, Geo(64, 40), Expect::Full));
    EXPECT_FALSE(d.get_ImageStale());
    EXPECT_EQ(processed, 1);
    // The count comes from the scope header and stays 64 although the samples were cut: 44 bytes
    // are 4 of header and 20 samples of 2 bytes. Samples from number 20 on, and the later
    // channels, read as 0.
    EXPECT_EQ(d.get_ScopeSampleNb(), 64);
    EXPECT_EQ(d.get_ChA_Samples()[19], 1019);
    EXPECT_EQ(d.get_ChA_Samples()[20], 0);
    EXPECT_EQ(d.get_ChD_Samples()[0], 0);

    // A failed read: false, nothing copied, the image marked stale.
    rig.dev->faults().Arm(sim::Fault::FailNth(Transfer::GetFeature, 5, 7));
    // The fault hits the fifth read of report 7, in the middle of the image transfer. The fill
    // value shows that no part of it reaches the caller.
    std::vector<uint16_t> copy(64 * 40, 0xABCD);
    d.ControllerGetImg(copy);
    EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint16_t v) { return v == 0xABCD; }));
    EXPECT_TRUE(d.get_ImageStale());
    EXPECT_EQ(d.get_Image(), img);
    EXPECT_EQ(processed, 1);
    // The fault was for one read only; the next complete image clears the stale mark.
    ASSERT_TRUE(d.updateImageData());
    EXPECT_FALSE(d.get_ImageStale());

    // The family S stream sequence: open, source, close.
    d.set_currentImgSrc(0x0204);
    d.ControllerStartDebugInterface_KV();
    EXPECT_TRUE(d.get_DebugInterfaceOpen());
    d.ControllerStopDebugInterface_KV();
    EXPECT_FALSE(d.get_DebugInterfaceOpen());
    EXPECT_EQ(rig.CommandValues(devcmd::kDebugStream), (std::vector<uint32_t>{1, 0}));
    // The last source command carries 4, the low byte of the 0x0204 set above.
    EXPECT_EQ(rig.CommandValues(devcmd::kImageSource).back(), 4u);
}

TEST_F(Stream, PolledImagesAndBuffers) {
    StreamRig rig(Profile::Protocol2(0x25011400));
    BrisvaneDevice& d = rig.device;
    ASSERT_TRUE(d.get_ImagePolling());
    int images = 0;
    d.add_EventNewImage([&](BrisvaneDevice*) { ++images; });
    ASSERT_TRUE(d.updateImageData());
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(IsAGeneratedFrame(*rig.dev, d.get_Image(), Geo(48, 32), Expect::Full));
    uint16_t z = 0;
    ASSERT_TRUE(d.ControllerGetZ(47, 31, z));
    // Column 47 of row 31 is cell 31 * 48 + 47 = 1535 of the image just polled.
    EXPECT_EQ(z, d.get_Image()[1535]);
    EXPECT_FALSE(d.ControllerGetZ(48, 31, z));

    // A buffer announcing another width is refused; the image stands.
    const std::vector<uint16_t> before = d.get_Image();
    sim::StreamOf(*rig.dev).polledWidth = 40;
    EXPECT_FALSE(d.updateImageData());
    EXPECT_EQ(d.get_Image(), before);
    // A refused buffer raises no new-image event, so the count stays at that of the first update.
    EXPECT_EQ(images, 1);

    // A 300-byte buffer: class 0xC0, then 0xC8 for the 299 that remain.
    std::vector<uint8_t> payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 3);
    rig.dev->state().buffers[7] = payload;
    ASSERT_TRUE(d.m_HidTouch.hid_set_feature(hidrep::BuildBufferRequest(7)));
    // Cleared after the request, so that the list of report ids below holds nothing but the reads
    // of this buffer.
    rig.dev->transcript().Clear();
    bool ok = false;
    EXPECT_EQ(d.ControllerGetBuffer(ok), payload);
    EXPECT_TRUE(ok);
    std::vector<uint8_t> ids;
    for (const auto& e : rig.dev->transcript().Of(Transfer::GetFeature)) ids.push_back(e.reportId());
    EXPECT_EQ(ids, (std::vector<uint8_t>{0xC0, 0xC8}));

    // A failed chunk: false, with what came before it.
    ASSERT_TRUE(d.m_HidTouch.hid_set_feature(hidrep::BuildBufferRequest(7)));
    rig.dev->faults().Arm(sim::Fault::FailNth(Transfer::GetFeature, 2));
    // The first read brings a single byte, which is payload[0] = 0; the fault stops the second.
    // The caller must look at ok, since the returned bytes alone do not show that the buffer is
    // incomplete.
    EXPECT_EQ(d.ControllerGetBuffer(ok), std::vector<uint8_t>{0});
    EXPECT_FALSE(ok);
}

TEST(SimulatedFrames, SeededBaselineAndPanelFaults) {
    sim::FrameSpec spec;
    spec.seed = 7;
    spec.baseline = 1000;
    spec.noise = 5;
    // The same description and number give the same frame, which IsAGeneratedFrame relies on.
    // Another number changes the noise.
    EXPECT_EQ(sim::GenerateFrame(spec, 16, 8, 3), sim::GenerateFrame(spec, 16, 8, 3));
    EXPECT_NE(sim::GenerateFrame(spec, 16, 8, 3), sim::GenerateFrame(spec, 16, 8, 4));
    const auto plain = sim::GenerateFrame(spec, 16, 8, 0);
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](uint16_t v) { return v >= 995 && v <= 1005; }));

    spec.openColumns = {2};
    spec.openRows = {6};
    spec.shortedColumns = {{4, 9}};
    spec.cells = {{1, 1, 4000}, {3, 12, 0}};
    const auto f = sim::GenerateFrame(spec, 16, 8, 0);
    // The two cells set by hand lie outside row 6 and columns 2, 4 and 9, so they do not disturb
    // these checks. Shorted columns carry equal values in each row, the open row included.
    for (size_t d = 0; d < 8; ++d) {
        EXPECT_LE(f[d * 16 + 2], spec.openLevel + spec.noise);
        EXPECT_EQ(f[d * 16 + 4], f[d * 16 + 9]);
    }
    for (size_t s = 0; s < 16; ++s) EXPECT_LE(f[6 * 16 + s], spec.openLevel + spec.noise);
    // Cells set by hand hold their exact value, with no noise added, even at 0.
    EXPECT_EQ(f[1 * 16 + 1], 4000);
    EXPECT_EQ(f[3 * 16 + 12], 0);
}
