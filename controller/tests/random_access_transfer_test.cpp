// Random-access parameters read from and written to the simulated
// controllers: report 0xF3 of families T, R and S, the framed memory path of
// family S, the wait for a running calibration and the retries.
#include <gtest/gtest.h>

#include "controller/HidReports.h"
#include "controller/Timing.h"
#include "controller/tests/device_fixture.h"
#include "simulator/device_memory.h"

using devtest::DeviceRig;
using devtest::DeviceTest;
using sim::Family;
using sim::Fault;
using sim::Profile;
using sim::Transfer;

namespace {

// Builds the parameter from a row of the simulator's own field table, so that address, kind and
// size in a test agree with what InstallIdentityMemory is given to lay out. The value starts
// empty: after a read, any text in it came from the controller.
RandomAccessParameter Param(const sim::MemoryField& f) {
    return RandomAccessParameter(f.name, "", f.group, "", f.address, f.kind, f.size, "");
}

// For memory outside the template fields. The value may be left out for a read; a write passes the
// text to be encoded.
RandomAccessParameter Param(const char* group, uint32_t address, uint16_t kind, uint16_t size, std::string value = "") {
    return RandomAccessParameter("p", "", group, "", address, kind, size, std::move(value));
}

// The successful 0xF3 writes of the transcript that are read requests or
// address frames, as the addresses they carry.
std::vector<uint32_t> RequestedAddresses(sim::SimController& c, bool bigEndian) {
    std::vector<uint32_t> out;
    // Refused transfers are left out, so a retried request counts once it is accepted. The address
    // is the four bytes from offset 2: in the big-endian families the bytes 00 02 00 38 stand for
    // 0x00020038. Data frames of a long write do not have 0x04 in byte 1 and are passed over.
    for (const auto& e : c.transcript().Of(Transfer::SetFeature, 0xF3))
        if (e.ok && e.data[1] == 0x04)
            out.push_back(bigEndian ? proto::GetBe(e.data, 2, 4) : proto::GetLe(e.data, 2, 4));
    return out;
}

class RandomAccess : public DeviceTest {
protected:
    // A controller with the test template's identification block, and the
    // device's parameter channel open on it.
    void Open(Profile p) {
        // Connect has to come first, because the next line writes through dev. The parameter
        // channel is opened last; without it reads fail, as the test of the preconditions shows.
        Connect(std::move(p));
        sim::InstallIdentityMemory(*dev);
        OpenParameterChannel();
    }
};

}  // namespace

// Each profile gets its own rig inside the loop, so the transcript holds the requests of that
// profile alone. The settings are loaded by hand because this test has no fixture.
TEST(RandomAccessIdentification, TemplateFieldsOfTAndS) {
    devtest::UseSettings();
    struct Case {
        Profile profile;
        bool bigEndian;
    } cases[] = {
        {Profile::Composite(Family::T, 0x13311400), true},
        {Profile::Composite(Family::R, 0xFFFF1400), true},
        {Profile::FamilyS(0x13302399), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        DeviceRig rig;
        rig.Connect(c.profile);
        sim::InstallIdentityMemory(*rig.dev);
        rig.OpenParameterChannel();
        std::vector<std::string> values;
        for (const auto& f : sim::TestTemplateFields()) {
            RandomAccessParameter p = Param(f);
            EXPECT_TRUE(rig.device.readRandomAccessParameter(p)) << f.name;
            values.push_back(p.get_Value());
        }
        // Hex values keep the leading zeros of their field's size, while the second field is
        // decimal. A byte order mixed up for one family would change these texts.
        EXPECT_EQ(values, (std::vector<std::string>{"0x00a10203", "1000001", "0x1a2b", "0x0001"}));
        // Every field through report 0xF3, addressed in the family's order.
        std::vector<uint32_t> expected;
        for (const auto& f : sim::TestTemplateFields()) expected.push_back(f.address);
        EXPECT_EQ(RequestedAddresses(*rig.dev, c.bigEndian), expected);
        // Report 6 starts the framed memory read of family S. The count of zero shows that the
        // identification fields do not take that path, not even on the family S profile.
        EXPECT_EQ(rig.Transfers(Transfer::SetFeature, 6), 0u);

        // A write goes back to the same place in the same byte order.
        RandomAccessParameter serial = Param(sim::TestTemplateFields()[1]);
        serial.set_Value("4242");
        EXPECT_TRUE(rig.device.writeRandomAccessParameter(serial));
        // ReadField looks into the simulated memory directly, so an error made alike in the
        // device's read and write cannot cancel itself out.
        EXPECT_EQ(sim::ReadField(*rig.dev, sim::TestTemplateFields()[1]), 4242u);
    }
}

TEST_F(RandomAccess, LongReadTakesChunksOf56) {
    Open(Profile::Composite(Family::T, 0x13311400));
    const uint32_t a = 0x00020000;
    sim::Bytes memory(120);
    // The bytes run from 1 to 120 without a repeat, so a chunk that is lost, doubled or out of
    // place changes the text.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i + 1);
    dev->state().memory.Write(a, memory);
    RandomAccessParameter p = Param("Config", a, ra::kHex, 120);
    ASSERT_TRUE(device.readRandomAccessParameter(p));
    // 120 bytes are split as 56 + 56 + 8, and each request carries the address of its own chunk.
    EXPECT_EQ(RequestedAddresses(*dev, true), (std::vector<uint32_t>{a, a + 56, a + 112}));
    // The expected text comes from the codec itself, so this line checks that the chunks were
    // joined in order, not how hex is formatted.
    EXPECT_EQ(p.get_Value(), *ra::BytesToText(ra::kHex, true, memory, ""));
    // One reply per chunk, and one more read before each later chunk.
    EXPECT_EQ(Transfers(Transfer::GetFeature, 0xF3), 5u);
}

TEST_F(RandomAccess, FamilySMemoryOutsideIdentificationIsFramedAndAligned) {
    Open(Profile::FamilyS(0x13302399));
    dev->state().memory.Write(0x20001000, devtest::B({0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
    RandomAccessParameter p = Param("Config", 0x20001000, ra::kHex, 8);
    ASSERT_TRUE(device.readRandomAccessParameter(p));
    // All eight bytes are taken as one little-endian number: the last byte in memory, 0xDE,
    // becomes the first pair of digits.
    EXPECT_EQ(p.get_Value(), "0xdeadbeef12345678");
    EXPECT_EQ(Transfers(Transfer::SetFeature, 6), 1u);
    EXPECT_EQ(Transfers(Transfer::SetFeature, 0xF3), 0u);

    RandomAccessParameter w = Param("Config", 0x20001004, ra::kDecimal, 4, "1000001");
    ASSERT_TRUE(device.writeRandomAccessParameter(w));
    // 1000001 is 0x000F4241, stored with the lowest byte first. The address lies 4 past the block
    // read above and is still a multiple of 4.
    EXPECT_EQ(dev->state().memory.Read(0x20001004, 4), devtest::B({0x41, 0x42, 0x0F, 0x00}));
    EXPECT_EQ(Transfers(Transfer::SetFeature, 8), 1u);

    // Addresses and sizes that are not multiples of 4 are refused without
    // any transfer.
    dev->transcript().Clear();
    // The first parameter has a bad address (2 past a multiple of 4), the second a bad size. Each
    // is copied into bad because the elements of a braced list are const, while a read or a write
    // may change the parameter.
    for (auto bad :
         {Param("Config", 0x20001002, ra::kHex, 4, "0x01020304"), Param("Config", 0x20001000, ra::kHex, 6)}) {
        EXPECT_FALSE(device.readRandomAccessParameter(bad));
        EXPECT_FALSE(device.writeRandomAccessParameter(bad));
    }
    EXPECT_EQ(Transfers(Transfer::SetFeature), 0u);
    EXPECT_EQ(Transfers(Transfer::GetFeature, 7), 0u);
}

TEST_F(RandomAccess, UnicodeTextIsCutWhenWritten) {
    Open(Profile::Composite(Family::T, 0x13311400));
    RandomAccessParameter p = Param("Product", 0x00030000, ra::kUtf16, 16, "ABCDEFG");
    // Set beforehand so that the check after the write can see the flag being cleared.
    p.set_UpToDate(true);
    ASSERT_TRUE(device.writeRandomAccessParameter(p));
    EXPECT_EQ(p.get_Value(), "ABCDE");
    EXPECT_FALSE(p.get_UpToDate());
    // The 16 bytes are eight big-endian units: two spaces in front, five letters and a closing
    // zero. That leaves room for five of the seven letters, and the parameter takes over the
    // shortened text.
    EXPECT_EQ(dev->state().memory.Read(0x00030000, 16),
              devtest::B({0x00, 0x20, 0x00, 0x20, 0, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 0}));
    // A new parameter with an empty value, so the text must come from memory. The two leading
    // spaces are not part of what the read returns.
    RandomAccessParameter back = Param("Product", 0x00030000, ra::kUtf16, 16);
    ASSERT_TRUE(device.readRandomAccessParameter(back));
    EXPECT_EQ(back.get_Value(), "ABCDE");
}

TEST_F(RandomAccess, WaitsForARunningCalibration) {
    Open(Profile::FamilyS(0x13302399));
    RandomAccessParameter p = Param(sim::TestTemplateFields()[0]);

    sim::StartCalibration(*dev, 300);
    int64_t start = bench.clock.SteadyMs();
    EXPECT_TRUE(device.readRandomAccessParameter(p));
    // Times are taken from the virtual clock and do not depend on the speed of the machine. The
    // upper bound leaves under 100 ms between the end of the calibration and the finished read.
    EXPECT_GE(bench.clock.SteadyMs() - start, 300);
    EXPECT_LT(bench.clock.SteadyMs() - start, 400);
    EXPECT_EQ(p.get_Value(), "0x00a10203");

    // A calibration that does not end: the read gives up after 2500 ms,
    // before any random-access transfer.
    sim::StartCalibration(*dev, -1);
    dev->transcript().Clear();
    start = bench.clock.SteadyMs();
    EXPECT_FALSE(device.readRandomAccessParameter(p));
    EXPECT_EQ(bench.clock.SteadyMs() - start, 2500);
    // The write gets a valid value, so that its refusal comes from the calibration and not from
    // the text. The transfer count below covers both the read and the write.
    p.set_Value("0x00000001");
    EXPECT_FALSE(device.writeRandomAccessParameter(p));
    EXPECT_EQ(Transfers(Transfer::SetFeature, 0xF3), 0u);
}

TEST_F(RandomAccess, ReadRetries) {
    Open(Profile::Composite(Family::T, 0x13311400));
    const sim::MemoryField& hw = sim::TestTemplateFields()[0];
    struct Case {
        const char* what;
        Fault fault;
        bool ok;
    } cases[] = {
        {"request refused twice",
         [] {
             Fault f = Fault::FailNth(Transfer::SetFeature, 1, 0xF3);
             // The fault covers the first two requests in a row; the third is accepted.
             f.count = 2;
             return f;
         }(),
         true},
        {"busy for three reads", Fault::Busy(0xF3, 3), true},
        {"dropped reply", Fault::DropReply(0xF3), true},
        {"wrong echo", Fault::WrongEcho(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first keeps what is left of one case's fault from reaching the next.
        dev->faults().Clear();
        dev->faults().Arm(c.fault);
        RandomAccessParameter p = Param(hw);
        EXPECT_EQ(device.readRandomAccessParameter(p), c.ok);
        // The parameter is new in each case, so an empty value after a failure shows that nothing
        // of a rejected reply was stored.
        EXPECT_EQ(p.get_Value(), c.ok ? "0x00a10203" : "");
    }

    // No reply for 5000 ms, three times over: the read fails after three
    // requests.
    dev->faults().Clear();
    dev->transcript().Clear();
    dev->faults().Arm(Fault::Busy(0xF3, 1000000));
    const int64_t start = bench.clock.SteadyMs();
    RandomAccessParameter p = Param(hw);
    EXPECT_FALSE(device.readRandomAccessParameter(p));
    // Three waits of 5000 ms make 15000; the 100 ms on top allow for the pauses between them.
    EXPECT_GE(bench.clock.SteadyMs() - start, 15000);
    EXPECT_LT(bench.clock.SteadyMs() - start, 15100);
    // The requests themselves are accepted and only the replies stay busy, so all three tries
    // appear here.
    EXPECT_EQ(RequestedAddresses(*dev, true).size(), 3u);
    dev->faults().Clear();
}

// p_CpuSpeed is shared by the whole process and is put back on the last line. The checks in
// between are EXPECT, not ASSERT, because an ASSERT that fails would return before that.
TEST_F(RandomAccess, WriteRetries) {
    // Pauses of 2 ms between tries.
    const float factor = p_CpuSpeed.exchange(1.0f);
    Open(Profile::Composite(Family::T, 0x13311400));
    // A single frame refused once is sent again.
    dev->faults().Arm(Fault::FailNth(Transfer::SetFeature, 1, 0xF3));
    RandomAccessParameter id = Param(sim::TestTemplateFields()[2]);
    id.set_Value("0x2222");
    EXPECT_TRUE(device.writeRandomAccessParameter(id));
    EXPECT_EQ(sim::ReadField(*dev, sim::TestTemplateFields()[2]), 0x2222u);
    // Two bytes fit in a single frame together with the address: one refused transfer and one
    // accepted.
    EXPECT_EQ(Transfers(Transfer::SetFeature, 0xF3), 2u);

    // A continuation frame refused for more than 5000 ms starts the
    // sequence over from the address frame.
    dev->transcript().Clear();
    std::string text(100, 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    RandomAccessParameter big = Param("Strings", 0x00040000, ra::kAscii, 100, text);
    // The address frame is the first write, so the fault begins with the first continuation frame.
    // At 2 ms a try, 2600 refusals last about 5200 ms, just over the limit; the second sequence
    // uses up the rest and gets through.
    Fault f = Fault::FailNth(Transfer::SetFeature, 2, 0xF3);
    f.count = 2600;
    dev->faults().Arm(f);
    EXPECT_TRUE(device.writeRandomAccessParameter(big));
    EXPECT_EQ(RequestedAddresses(*dev, true), (std::vector<uint32_t>{0x00040000, 0x00040000}));
    EXPECT_EQ(dev->state().memory.Read(0x00040000, 100), sim::Bytes(text.begin(), text.end()));

    // Refused for good: three sequences, then false.
    dev->transcript().Clear();
    f = Fault::FailNth(Transfer::SetFeature, 2, 0xF3);
    // Three sequences of 5000 ms need about 7500 tries, so this count cannot run out.
    f.count = 1000000;
    dev->faults().Arm(f);
    EXPECT_FALSE(device.writeRandomAccessParameter(big));
    dev->faults().Clear();
    p_CpuSpeed = factor;
}

TEST(RandomAccessFamilies, PreconditionsAndFamiliesWithoutMemoryAccess) {
    devtest::UseSettings();
    {
        // Protocol 2 controllers have no random-access parameters.
        DeviceRig rig;
        rig.Connect(Profile::Protocol2(0x25011399));
        rig.OpenParameterChannel();
        RandomAccessParameter p = Param("Identification", 0x12000, ra::kHex, 4, "0x1");
        EXPECT_FALSE(rig.device.readRandomAccessParameter(p));
        EXPECT_FALSE(rig.device.writeRandomAccessParameter(p));
        EXPECT_EQ(rig.Transfers(Transfer::SetFeature, 0xF3), 0u);
    }
    {
        // Family U reads nothing and succeeds; it cannot be written.
        DeviceRig rig;
        rig.Connect(Profile::Composite(Family::U, 0x13313400));
        rig.OpenParameterChannel();
        RandomAccessParameter p = Param("Identification", 0x12000, ra::kHex, 4, "0x1");
        EXPECT_TRUE(rig.device.readRandomAccessParameter(p));
        // The text given at construction is still there: success does not mean that a value was
        // fetched.
        EXPECT_EQ(p.get_Value(), "0x1");
        EXPECT_FALSE(rig.device.writeRandomAccessParameter(p));
        EXPECT_EQ(rig.Transfers(Transfer::SetFeature, 0xF3), 0u);
    }
    // One rig is taken through the states in order: connected without the channel, channel open,
    // device closed. The same parameter p is used in each, so only the state explains the result.
    // No identification block is installed, hence no check of its value.
    DeviceRig rig;
    rig.Connect(Profile::Composite(Family::T, 0x13311400));
    RandomAccessParameter p = Param("Identification", 0x12000, ra::kHex, 4);
    // No parameter channel yet.
    EXPECT_FALSE(rig.device.readRandomAccessParameter(p));
    rig.OpenParameterChannel();
    EXPECT_TRUE(rig.device.readRandomAccessParameter(p));
    // A kind the codec does not know.
    RandomAccessParameter odd = Param("Identification", 0x12000, 5, 4, "v");
    EXPECT_FALSE(rig.device.readRandomAccessParameter(odd));
    EXPECT_FALSE(rig.device.writeRandomAccessParameter(odd));
    // Neither refused call touches the value.
    EXPECT_EQ(odd.get_Value(), "v");
    // Closing the device closes the parameter channel.
    rig.device.closeDevice();
    EXPECT_FALSE(rig.device.readRandomAccessParameter(p));
}

TEST_F(DeviceTest, ClearParametersDropsTheListAndTheTable) {
    device.m_Parameters.create_default_config();
    device.set_RandomAccessParameters({Param("Identification", 0, ra::kHex, 4)});
    ASSERT_EQ(device.get_RandomAccessParameters().size(), 1u);
    // The value is set through one call of the getter and seen through the next, which would fail
    // if the getter handed out a copy of the list.
    device.get_RandomAccessParameters()[0].set_Value("0x5");
    EXPECT_EQ(device.get_RandomAccessParameters()[0].get_Value(), "0x5");
    device.clearParameters();
    EXPECT_TRUE(device.m_Parameters.isEmpty());
    EXPECT_TRUE(device.get_RandomAccessParameters().empty());
}
