// Values and images smaller than what is read from them: random-access
// values of any size and kind, an image geometry larger than the image
// array, and a stream window reaching past the frame. Run under the address
// sanitizer, any read or write past an array's end fails these tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "controller/BrisvaneDevice.h"
#include "controller/DebugImage.h"
#include "controller/RandomAccessParameter.h"

TEST(RandomAccessBounds, EveryKindAndSizeStaysWithinTheValue) {
    const char* texts[] = {"",
                           "0x",
                           "0x1",
                           "0x12345678",
                           "0x0001",
                           "-1",
                           "65536",
                           "TWFu",
                           "TWFuTQ",
                           "ABCDEFGHIJKLMNOP",
                           "A\xC3\xA9\xF0\x9F\x98\x80"};
    for (uint16_t kind = 0; kind <= 8; ++kind) {
        for (bool bigEndian : {true, false}) {
            for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 57, 120}) {
                SCOPED_TRACE(std::to_string(kind) + (bigEndian ? " T/R n=" : " S n=") + std::to_string(n));
                ra::Bytes bytes(n);
                for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0x31 + i);
                const auto text = ra::BytesToText(kind, bigEndian, bytes, "kept");
                EXPECT_EQ(text.has_value(), kind != 5 && kind != 8);
                for (const char* t : texts) {
                    std::string stored;
                    // Whatever the text, a value that is written is exactly
                    // the parameter's size: the frames carry n bytes.
                    const auto written = ra::TextToBytes(kind, bigEndian, t, n, &stored);
                    if (written) {
                        EXPECT_EQ(written->size(), n) << t;
                    }
                    EXPECT_LE(stored.size(), std::string(t).size()) << t;
                }
            }
        }
    }
}

TEST(ImageBounds, GeometryLargerThanTheImageIsNeverIndexed) {
    BrisvaneDevice device;
    ASSERT_EQ(device.get_Image().size(), 48u * 32u);
    // Geometry set through the accessors, without ResizeArrays.
    device.set_FrameWidth(100);
    device.set_FrameHeight(40);
    uint16_t z = 7;
    EXPECT_FALSE(device.ControllerGetZ(99, 39, z));
    EXPECT_FALSE(device.ControllerGetZ(47, 31, z));  // 31 x 100 + 47 is past the 1536 cells
    EXPECT_EQ(z, 7);
    EXPECT_TRUE(device.ControllerGetZ(35, 15, z));  // 15 x 100 + 35 = 1535, the last cell

    // The copy takes what both arrays hold.
    std::vector<uint16_t> small(10, 0xAAAA), large(5000, 0xAAAA);
    device.ControllerGetImg(small, false);
    device.ControllerGetImg(large, false);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), 10);
    EXPECT_EQ(std::count(large.begin(), large.end(), 0), 1536);
    EXPECT_EQ(large[1536], 0xAAAA);

    // A decoder handed an image array shorter than the geometry refuses.
    const dbgimg::Geometry g{.width = 100, .height = 40};
    std::vector<uint8_t> report(2 * 4000 + 1, 0x11);
    std::vector<uint16_t> image(1536, 0);
    EXPECT_FALSE(dbgimg::DecodeStreamImage(report.data(), report.size(), dbgimg::StreamMode::Full, g, 0, image));
    EXPECT_FALSE(dbgimg::DecodeSImage(report.data(), report.size(), g, image));
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), 1536);
}

TEST(ImageBounds, StreamWindowPastTheFrameFillsOnlyCellsOfTheFrame) {
    // Sense channels 70..90 and drive channels 50..70 of an 80 x 60 frame:
    // 441 slots of the report, of which the 10 x 10 inside the frame land.
    const dbgimg::Geometry g{.width = 80, .height = 60, .firstCS = 70, .lastCS = 90, .firstCD = 50, .lastCD = 70};
    std::vector<uint8_t> report(2 * dbgimg::WindowSlots(g), 0);
    for (size_t k = 0; k < report.size() / 2; ++k) report[2 * k] = 1;
    std::vector<uint16_t> image(g.cells(), 0xEEEE);
    ASSERT_TRUE(dbgimg::DecodeStreamImage(report.data(), report.size(), dbgimg::StreamMode::Window, g, 0x12, image));
    EXPECT_EQ(std::count(image.begin(), image.end(), 1), 100);
    EXPECT_EQ(image[50 * 80 + 70], 1);
    EXPECT_EQ(image[59 * 80 + 79], 1);
    EXPECT_EQ(image[49 * 80 + 79], 0);
}
