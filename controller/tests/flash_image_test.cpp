// Firmware image files: checksums, the section trailer, the ".sig" sidecar
// and the conversions into ".tmp" images.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "controller/flash/Flash.h"
#include "controller/tests/device_fixture.h"
#include "controller/flash/LoaderImages.h"
#include "controller/usbHidCommunication.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/tests/ScratchDir.h"
#include "protocol/Bytes.h"
#include "simulator/flash/FlashS.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Sequence(uint8_t from, size_t n) {
    Bytes b(n);
    // The values are bytes and wrap after 0xFF, which the longer sequences in this file depend on:
    // Sequence(9, 1000) runs through the whole byte range several times.
    std::iota(b.begin(), b.end(), from);
    return b;
}

void WriteBytes(const std::string& path, const Bytes& b) {
    // A failed assertion here leaves only this helper and marks the test as failed; the calling
    // test carries on.
    ASSERT_TRUE(plat::WriteFileAtomic(path, std::string(b.begin(), b.end())));
}

Bytes ReadBytes(const std::string& path) {
    const auto text = plat::ReadFile(path);
    // A missing file comes back as an empty vector, so callers check the size before they look at
    // single bytes.
    return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

struct Record {
    // Both addresses are inclusive, so the pair 0x0FFF and 0 describes 4096 bytes.
    uint32_t last, first;
    uint8_t type;
};

// image, then the records (the first one given nearest the end), count,
// family code and magic.
Bytes WithTrailer(Bytes image, const std::vector<Record>& records, uint8_t family, int count = -1) {
    // Records are written in reverse, which puts the first one given right before the count byte.
    // Each takes 4 + 4 + 1 = 9 bytes, followed by 6 bytes for count, family code and magic. A
    // count of 0 or more replaces the true number, so a test can announce records that do not
    // exist.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        proto::ByteAppender(image).Le32(it->last).Le32(it->first).U8(it->type);
    image.push_back(static_cast<uint8_t>(count < 0 ? records.size() : static_cast<size_t>(count)));
    image.push_back(family);
    for (uint8_t m : {0x10, 0x56, 0x19, 0x26}) image.push_back(m);
    return image;
}

class FlashImage : public testing::Test {
protected:
    // Opens the bytes as dir/name and gives the result code.
    int32_t Open(const Bytes& file, const std::string& name = "fw.bin") {
        // Writing a name again replaces the image but leaves its ".sig" file in place. Tests that
        // reuse a name therefore either want the comparison with the old checksum or remove the
        // sidecar first.
        WriteBytes(dir / name, file);
        return engine.OpenFlashFile(dir / name);
    }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    plattest::ScratchDir dir;
    proto::Family family = proto::Family::X;
    flash::FlashImage engine{[this] { return family; }};
};

TEST(FlashChecksums, KnownAnswers) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t misr;
    };
    const Case misr[] = {
        {"abc", {'a', 'b', 'c'}, 0x0123},
        {"00..FF", Sequence(0, 256), 0xE850},
        {"fetch-reply request, 32-bit", {4, 0, 0, 0, 0, 0, 0, 0}, 0x0273},
        {"fetch-reply request, 16-bit", {4, 0, 0, 0, 0, 0}, 0x009C},
    };
    // Comparing the engine and the simulator with fixed answers, not just with each other, keeps a
    // mistake shared by both from going unnoticed.
    for (const Case& c : misr) {
        EXPECT_EQ(flash::MisrSum(c.data.data(), c.data.size()), c.misr) << c.what;
        // The simulated controller computes the same sum from its own code.
        EXPECT_EQ(sim::DeviceMisr16(c.data.data(), c.data.size()), c.misr) << c.what;
    }
    Bytes padded = Sequence(1, 100);
    // 112 is the next multiple of 28 above 100. The raw file conversion pads in the same way, and
    // its test expects this same checksum in the header.
    padded.resize(112, 0);
    const Case lfsr[] = {
        {"00..1B", Sequence(0, 28), 0x6E1190EC},
        {"01..64 padded to 112", padded, 0xAC5C4D2C},
        {"zeros", Bytes(64, 0), 0xFFFFFFFF},
        {"trailing bytes ignored", {1, 2, 3}, 0xFFFFFFFF},
    };
    for (const Case& c : lfsr) EXPECT_EQ(flash::CalChecksum(c.data.data(), c.data.size()), c.misr) << c.what;
}

// The codes tell the refusals apart: 1 for a file that cannot be opened, 2 for one above 262144
// bytes, 3 for an empty one and 4 for a checksum that is not accepted.
TEST_F(FlashImage, FileSizes) {
    Bytes full(262144);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(Open(full), 0);
    EXPECT_EQ(engine.GetFirmwareSize(), 262144u);
    // A file without a trailer is treated as one complete image and is already selected, unlike
    // the sections read from a trailer.
    ASSERT_EQ(engine.m_Sections.size(), 1u);
    EXPECT_EQ(engine.m_Sections[0].Type, flash::kSectionCompleteFw);
    EXPECT_TRUE(engine.m_Sections[0].Checked);
    full.push_back(1);
    EXPECT_EQ(Open(full, "big.bin"), 2);
    EXPECT_EQ(Open({}, "empty.bin"), 3);
    // A whole-file checksum of 0 is refused even without a sidecar.
    EXPECT_EQ(Open({0x00}, "zero.bin"), 4);
    // The refusal must come before the sidecar is written, or a checksum of 0 would be on record
    // for the next attempt.
    EXPECT_FALSE(plat::FileExists(dir / "zero.sig"));
    EXPECT_EQ(engine.OpenFlashFile(dir / "missing.bin"), 1);

    // Bytes stored one by one count in the file size; the buffer ends at
    // 262145 bytes.
    engine.set_FlashSize(0);
    EXPECT_EQ(engine.FillFlashBuffer(262144, 0xAB), 0);
    EXPECT_EQ(engine.FillFlashBuffer(262145, 0xAB), 1);
    // The size counts stored bytes and not the highest offset: one byte at offset 262144 gives 1,
    // and the refused byte after it adds nothing.
    EXPECT_EQ(engine.get_FlashSize(), 1u);
    EXPECT_EQ(engine.get_flashBuffer()[262144], 0xAB);
}

TEST_F(FlashImage, SidecarCreatedThenCompared) {
    ASSERT_EQ(Open({'a', 'b', 'c'}), 0);
    // The checksum 0x0123 is stored as hex text four characters wide, with a space in place of the
    // leading zero.
    EXPECT_EQ(std::string(plat::ReadFile(dir / "fw.sig").value_or("")), " 123");
    EXPECT_EQ(engine.GetExpectedChecksum(), 0x0123u);
    EXPECT_EQ(engine.m_Sections[0].ChecksumFromFile, 0x0123);
    EXPECT_EQ(engine.OpenFlashFile(dir / "fw.bin"), 0);
    // The same file name now holds other content while fw.sig still records the sum of the first,
    // so the comparison fails.
    EXPECT_EQ(Open({'a', 'b', 'd'}), 4);
    // A sidecar without a number never matches.
    ASSERT_TRUE(plat::WriteFileAtomic(dir / "junk.sig", "zz"));
    EXPECT_EQ(Open({'a', 'b', 'c'}, "junk.bin"), 4);
    // A path too short to pair with a sidecar is refused.
    EXPECT_EQ(engine.OpenFlashFile("ab"), 1);
}

TEST_F(FlashImage, TrailerFamilyCodes) {
    // Rows: family codes 0 to 4; columns: controllers of families T, S, U.
    const int32_t expected[5][3] = {{6, 6, 6}, {0, 6, 6}, {6, 0, 6}, {0, 0, 0}, {6, 6, 0}};
    const char* families[3] = {"T", "S", "U"};
    const proto::Family controllers[3] = {proto::Family::T, proto::Family::S, proto::Family::U};
    for (uint8_t code = 0; code < 5; ++code)
        for (int f = 0; f < 3; ++f) {
            flash::FlashImage e(controllers[f]);
            const std::string name = "fam" + std::to_string(code) + families[f] + ".bin";
            WriteBytes(dir / name, WithTrailer(Sequence(1, 64), {{63, 0, 3}}, code));
            EXPECT_EQ(e.OpenFlashFile(dir / name), expected[code][f])
                << "code " << int(code) << " family " << families[f];
        }
}

TEST_F(FlashImage, TrailerSections) {
    family = proto::Family::S;
    const Bytes image = Sequence(3, 8192);
    ASSERT_EQ(Open(WithTrailer(image, {{0x0FFF, 0, 1}, {0x1FFF, 0x1000, 3}}, 2)), 0);
    EXPECT_EQ(engine.GetFirmwareSize(), 8192u);
    ASSERT_EQ(engine.m_Sections.size(), 2u);
    const flash::FwSection& boot = engine.m_Sections[0];
    const flash::FwSection& main = engine.m_Sections[1];
    EXPECT_EQ(boot.Type, 1);
    EXPECT_EQ(boot.Address, 0u);
    EXPECT_EQ(boot.SizeInBytes, 4096u);
    EXPECT_FALSE(boot.Checked);
    EXPECT_EQ(boot.ChecksumFromFile, flash::MisrSum(image.data(), 4096));
    EXPECT_EQ(main.Address, 0x1000u);
    EXPECT_EQ(main.ChecksumFromFile, flash::MisrSum(image.data() + 4096, 4096));
    EXPECT_EQ(flash::SectionTypeName(main.Type), "Main FW");

    // Count 0: no sections, image length N - 6.
    const Bytes noSections = WithTrailer(image, {}, 3);
    ASSERT_EQ(Open(noSections, "none.bin"), 0);
    EXPECT_TRUE(engine.m_Sections.empty());
    EXPECT_EQ(engine.GetFirmwareSize(), noSections.size() - 6);
}

TEST_F(FlashImage, HostileTrailersGiveEmptySections) {
    family = proto::Family::S;
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        // 200 records announced, ten fit in the 100-byte file: the image
        // length would be negative.
        {"count beyond the file", WithTrailer(Sequence(1, 10), {{5, 0, 3}}, 2, 200)},
        {"last below first", WithTrailer(Sequence(1, 64), {{0x10, 0x20, 3}}, 2)},
        {"address plus size overflows", WithTrailer(Sequence(1, 64), {{0xFFFFFFFF, 0, 3}}, 2)},
        {"address past the image", WithTrailer(Sequence(1, 64), {{0x7FFFFFFF, 0x7FFFFF00, 3}}, 2)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(c.file, "hostile.bin"), 0) << c.what;
        std::filesystem::remove(dir / "hostile.sig");
        for (const flash::FwSection& s : engine.m_Sections) {
            EXPECT_LE(uint64_t(s.Address) + s.SizeInBytes, std::max<uint64_t>(engine.GetFirmwareSize(), s.Address))
                << c.what;
        }
        if (std::string(c.what) == "count beyond the file") {
            EXPECT_EQ(engine.GetFirmwareSize(), 0u);
            ASSERT_EQ(engine.m_Sections.size(), 200u);
            EXPECT_EQ(engine.m_Sections[10].Type, 0);
        } else {
            ASSERT_EQ(engine.m_Sections.size(), 1u) << c.what;
            EXPECT_EQ(engine.m_Sections[0].SizeInBytes, 0u) << c.what;
        }
        // Erase and write over such sections stay bounded.
        for (auto& s : engine.m_Sections) s.Checked = true;
        EXPECT_LE(flash::VendorEraseCommands(engine.m_Sections).size(), 4096u) << c.what;
    }
}

TEST(FlashEraseList, FamilySCommands) {
    struct Case {
        const char* what;
        std::vector<flash::FwSection> sections;
        std::vector<std::pair<uint8_t, uint32_t>> commands;
    };
    auto section = [](uint8_t type, uint32_t address, uint32_t size, bool checked = true) {
        flash::FwSection s;
        s.Type = type;
        s.Address = address;
        s.SizeInBytes = size;
        s.Checked = checked;
        return s;
    };
    const Case cases[] = {
        // The 2048-byte tail gets a sector erase of its own.
        {"6144 bytes at 0", {section(3, 0, 6144)}, {{0x1A, 0}, {0x1A, 0x1000}}},
        {"block-aligned 64 KiB", {section(3, 0x10000, 0x11000)}, {{0x1B, 0x10000}, {0x1A, 0x20000}}},
        {"complete image wins", {section(3, 0, 4096), section(255, 0, 100), section(3, 0x8000, 4096)}, {{0x11, 0}}},
        {"unselected skipped", {section(3, 0, 4096, false)}, {}},
        // A hostile size is walked no further than the 24-bit address space.
        {"hostile size", {section(3, 0xFF0000, 0xFFFFFFFF)}, {{0x1B, 0xFF0000}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::VendorEraseCommands(c.sections), c.commands) << c.what;
    }
}

TEST_F(FlashImage, RawFamilySFileBecomesHeaderedImage) {
    WriteBytes(dir / "app.bin", Sequence(1, 100));
    const int64_t start = clock.SteadyMs();
    ASSERT_EQ(engine.OpenFlashFile_TV5210(dir / "app.bin"), 0);
    EXPECT_EQ(clock.SteadyMs() - start, 200);
    const Bytes tmp = ReadBytes(dir / "app.bin.tmp");
    // The 100 bytes are padded with zeros to 112, a multiple of 28, and placed after a 32-byte
    // header: 32 + 112 = 144.
    ASSERT_EQ(tmp.size(), 144u);
    EXPECT_EQ(Bytes(tmp.begin(), tmp.begin() + 4), (Bytes{0xF5, 0x68, 0xE3, 0xA9}));
    // The length is stored in units of 28 bytes: 112 / 28 = 4. The checksum after it covers the
    // padded data, not just the 100 bytes of the file.
    EXPECT_EQ(proto::GetLe32(tmp, 4), 4u);
    EXPECT_EQ(proto::GetLe32(tmp, 8), 0xAC5C4D2Cu);
    EXPECT_EQ(Bytes(tmp.begin() + 12, tmp.begin() + 32), Bytes(20, 0xFF));
    EXPECT_EQ(Bytes(tmp.begin() + 32, tmp.begin() + 132), Sequence(1, 100));
    EXPECT_EQ(Bytes(tmp.begin() + 132, tmp.end()), Bytes(12, 0));
    EXPECT_EQ(engine.GetFirmwareSize(), 144u);
    EXPECT_TRUE(plat::FileExists(dir / "app.bin.sig"));

    // A file longer than the conversion reads would be cut silently.
    WriteBytes(dir / "long.bin", Bytes(131329, 0x5A));
    EXPECT_EQ(engine.OpenFlashFile_TV5210(dir / "long.bin"), 2);
    // The length has to be checked before any output is written, so that no shortened image is
    // left behind for a later open.
    EXPECT_FALSE(plat::FileExists(dir / "long.bin.tmp"));
    EXPECT_EQ(engine.OpenFlashFile_TV5210(dir / "missing.bin"), 1);
}

// The loader files live beside the program, so this one test makes and
// removes them, in order.
TEST_F(FlashImage, BootImageNeedsTheInstalledLoaders) {
    const std::string loader1 = plat::ExecutableDir() + "/" + flash::kLoaderFileKind1;
    const std::string loader2 = plat::ExecutableDir() + "/" + flash::kLoaderFileOther;
    // Clears loaders left by an interrupted run, since the first call below must find none.
    std::filesystem::remove(loader1);
    std::filesystem::remove(loader2);
    // With a firmware id of 0 the trims are not read from a controller, so an unattached object is
    // enough to satisfy the parameter.
    usbHidCommunication unused;
    WriteBytes(dir / "raw.bin", Sequence(9, 1000));
    EXPECT_EQ(engine.OpenFlashFile_128KB(unused, dir / "raw.bin", 1, 0), 1);

    // The two loaders differ in their fill byte, so the finished image shows which one was chosen.
    // Kind 1 has its own file and kind 7 stands for the other kinds.
    WriteBytes(loader1, Bytes(flash::kLoaderBytesKind1, 0xA1));
    WriteBytes(loader2, Bytes(flash::kLoaderBytesOther, 0xB2));
    struct Case {
        int32_t kind;
        size_t loaderBytes;
        uint8_t fill;
    };
    for (const Case& c : {Case{1, flash::kLoaderBytesKind1, 0xA1}, Case{7, flash::kLoaderBytesOther, 0xB2}}) {
        ASSERT_EQ(engine.OpenFlashFile_128KB(unused, dir / "raw.bin", c.kind, 0), 0) << c.kind;
        // The next round builds a different image under the same name, which the sidecar of this
        // one would reject.
        std::filesystem::remove(dir / "raw.bin.sig");
        const Bytes img = ReadBytes(dir / "raw.bin.tmp");
        ASSERT_EQ(img.size(), 262144u);
        const Bytes loader(c.loaderBytes, c.fill);
        EXPECT_EQ(Bytes(img.begin(), img.begin() + 4), (Bytes{0x5D, 0x1C, 0x9B, 0x7A}));
        EXPECT_EQ(proto::GetLe32(img, 4), c.loaderBytes / 28);
        EXPECT_EQ(proto::GetLe32(img, 8), flash::CalChecksum(loader.data(), loader.size()));
        // Without a firmware id these eight bytes are fixed values; the block further down shows
        // them replaced by the controller's own trims.
        EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 20), (Bytes{0x76, 0x5D, 0xEA, 0x45, 5, 0, 0, 0}));
        EXPECT_EQ(img[20], 0xFF);
        EXPECT_EQ(Bytes(img.begin() + 1024, img.begin() + 1024 + static_cast<ptrdiff_t>(c.loaderBytes)), loader);
        EXPECT_EQ(img[1024 + c.loaderBytes], 0xFF);
        // Read as a little-endian number, this is the same F5 68 E3 A9 mark that starts a
        // converted raw file, here at offset 4096 behind the loader area.
        EXPECT_EQ(proto::GetLe32(img, 4096), 0xA9E368F5u);
        // The 1000 bytes are padded to 1008 = 36 * 28. They start at 4096 + 32 = 4128 and end at
        // 5128, eight zero bytes follow, and from 5136 on the image holds 0xFF again.
        EXPECT_EQ(proto::GetLe32(img, 4100), 1008u / 28);
        EXPECT_EQ(Bytes(img.begin() + 4128, img.begin() + 5128), Sequence(9, 1000));
        EXPECT_EQ(Bytes(img.begin() + 5128, img.begin() + 5136), Bytes(8, 0));
        EXPECT_EQ(img[5136], 0xFF);
    }
    // With a firmware id the trims come from the controller's trim report.
    {
        devtest::DeviceRig rig;
        sim::SimController& sc = rig.Connect(sim::Profile::FamilyS(0x13302025));
        sc.state().flashS->trim = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(engine.OpenFlashFile_128KB(rig.device.m_HidTouch, dir / "raw.bin", 1, 0x13302025), 0);
        std::filesystem::remove(dir / "raw.bin.sig");
        const Bytes img = ReadBytes(dir / "raw.bin.tmp");
        EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 20), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        // If the trim report cannot be read, the conversion has to fail; falling back to the fixed
        // trims would build an image with values that are not this controller's.
        sc.faults().Arm(sim::Fault::FailNth(sim::Transfer::GetFeature, 1, 7));
        EXPECT_EQ(engine.OpenFlashFile_128KB(rig.device.m_HidTouch, dir / "raw.bin", 1, 0x13302025), 1);
    }
    // A loader file of the wrong size counts as missing.
    WriteBytes(loader1, Bytes(100, 0));
    EXPECT_EQ(engine.OpenFlashFile_128KB(unused, dir / "raw.bin", 1, 0), 1);
    std::filesystem::remove(loader1);
    std::filesystem::remove(loader2);

    // An image of 256 KiB is opened as it is.
    Bytes full(262144);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i + 3);
    WriteBytes(dir / "full.bin", full);
    // Both loader files have just been removed and the call still succeeds, so a full-size image
    // needs neither a loader nor a conversion.
    EXPECT_EQ(engine.OpenFlashFile_128KB(unused, dir / "full.bin", 1, 0), 0);
    EXPECT_FALSE(plat::FileExists(dir / "full.bin.tmp"));
}

}  // namespace
