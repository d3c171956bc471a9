// The debug-packet flash protocol of families T and R against the simulated
// controller: erase entries, packet layouts and checksums in the three
// variants, the reply fetch, the retry and timing loops of erase, write,
// checksum, read and P-Flash, whole round trips and injected faults.
#include <gtest/gtest.h>

#include "controller/flash/Flash.h"
#include "controller/tests/flash_packets.h"
#include "protocol/Bytes.h"
#include "protocol/FlashPackets.h"

using flashtest::FlashRig;
using flashtest::Pattern;
using flashtest::Section;
using sim::Bytes;

namespace {

namespace pk = proto::flashpk;

constexpr uint32_t kFamilyT = 0x13101234;
constexpr uint32_t kLegacyId = 0;
constexpr uint32_t k16BitId = 2;

struct Output {
    int64_t atMs;
    Bytes data;
};

class PacketRig : public FlashRig {
public:
    explicit PacketRig(uint32_t firmwareId, sim::Family family = sim::Family::T)
        : FlashRig([=] { return sim::Profile::Composite(family, firmwareId); }) {
        engine().set_isLegacy(firmwareId == kLegacyId);
        engine().set_is16not32(firmwareId == k16BitId);
        FlashMode(true);
    }
    void FlashMode(bool on) {
        auto lock = dev->Lock();
        dev->state().flashMode = on;
    }
    // The output reports of the vendor interface, in order.
    std::vector<Output> Outputs(int command = -1) {
        std::vector<Output> out;
        for (const auto& e : dev->transcript().Of(sim::Transfer::Output))
            if (e.port == sim::Port::Vendor && (command < 0 || proto::GetLe16(e.data, pk::kCommandAt) == command))
                out.push_back({e.atMs, e.data});
        return out;
    }
    std::vector<sim::FlashTRU::Packet> Packets(uint16_t command) {
        auto lock = dev->Lock();
        std::vector<sim::FlashTRU::Packet> out;
        for (const auto& p : nor().packets)
            if (p.command == command) out.push_back(p);
        return out;
    }
};

flash::FwSection Selected(uint8_t type, uint32_t address, uint32_t size, bool checked = true) {
    return {.Type = type, .Address = address, .Checked = checked, .SizeInBytes = size};
}

TEST(FlashEraseEntries, KindsBySectionAlignmentAndSize) {
    using flash::FwSection;
    struct Case {
        const char* what;
        std::vector<FwSection> sections;
        std::vector<uint32_t> entries;
    };
    const Case cases[] = {
        {"96 KiB at 64 KiB", {Selected(3, 0x10000, 0x18000)}, {pk::EraseEntry(3, 0x10000), pk::EraseEntry(2, 0x20000)}},
        {"8 KiB at 4 KiB", {Selected(3, 0x1000, 0x2000)}, {pk::EraseEntry(1, 0x1000), pk::EraseEntry(1, 0x2000)}},
        {"a tail shorter than a sector gets its own",
         {Selected(6, 0x8000, 0x8100)},
         {pk::EraseEntry(2, 0x8000), pk::EraseEntry(1, 0x10000)}},
        {"complete firmware among others: one chip erase",
         {Selected(3, 0x1000, 0x1000), Selected(255, 0, 0x40000), Selected(6, 0x3E000, 0x1000)},
         {pk::EraseEntry(0, 0)}},
        {"unselected sections are skipped", {Selected(3, 0, 0x1000, false), Selected(255, 0, 0x40000, false)}, {}},
        // A trailer may announce any size: the walk ends at the 24-bit
        // address space an entry can name, and never wraps to address 0.
        {"hostile size", {Selected(3, 0xFF0000, 0xFFFFFFFF)}, {pk::EraseEntry(3, 0xFF0000)}},
        {"beyond the address space", {Selected(3, 0x1000000, 0x1000)}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::EraseEntries(c.sections), c.entries) << c.what;
    }
    // 2 GiB from address 0: the 256 blocks of the address space, not 32,768.
    EXPECT_EQ(flash::EraseEntries({Selected(3, 0, 0x80000000)}).size(), 256u);
}

// The fetch request and its packet checksum: 0x0273 in the 32-bit variant,
// 0x009C in the 16-bit one; the legacy request carries the marker instead.
TEST(FlashPacketLayout, FetchRequestOfEachVariant) {
    struct Case {
        uint32_t firmwareId;
        uint8_t b3, b4;
    };
    for (const Case& c : {Case{kFamilyT, 0x73, 0x02}, Case{k16BitId, 0x9C, 0x00}}) {
        PacketRig rig(c.firmwareId);
        EXPECT_EQ(flash::Code(rig.engine().Packets().RxPacket(pk::kErase)), flash::kNoValidReply);
        const auto fetches = rig.Outputs(pk::kFetch);
        ASSERT_EQ(fetches.size(), 10u) << c.firmwareId;
        const Bytes& r = fetches[0].data;
        EXPECT_EQ(r.size(), 1531u);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{0, 0, 0, c.b3, c.b4, 4, 0})) << c.firmwareId;
        const size_t length = c.firmwareId == k16BitId ? 1035 : 269;
        EXPECT_EQ(std::count(r.begin() + 7, r.begin() + static_cast<long>(length), 0), static_cast<long>(length - 7));
        EXPECT_EQ(std::count(r.begin() + static_cast<long>(length), r.end(), 0xFF), static_cast<long>(1531 - length));
        EXPECT_EQ(rig.nor().droppedPackets, 0u);
        // Ten rounds of 80 ms; the record is cleared.
        EXPECT_EQ(fetches[9].atMs - fetches[0].atMs, 9 * 80);
        EXPECT_EQ(rig.engine().Packets().get_sDev2Host(), (std::array<uint8_t, 25>{}));
    }
}

TEST(FlashPacketFetch, RefusesABadChecksumOrAWrongEchoThenAccepts) {
    PacketRig rig(kFamilyT);
    uint8_t b[14];
    // A read leaves a reply for the fetch to repeat.
    ASSERT_EQ(rig.engineFor("T").ReadFlash(0x1A1, 4, b), 0);
    struct Case {
        const char* what;
        std::function<void()> arm;
    };
    const Case cases[] = {
        {"checksum",
         [&] {
             sim::Fault f;
             f.kind = sim::Transfer::Input;
             f.port = sim::Port::Vendor;
             f.action = sim::Fault::Action::Corrupt;
             f.offset = pk::kDataAt;
             rig.dev->faults().Arm(f);
         }},
        {"echo", [&] { rig.nor().wrongEchoFetches = 1; }},
    };
    for (const Case& c : cases) {
        c.arm();
        const uint32_t before = rig.nor().fetches;
        const int64_t start = rig.Now();
        EXPECT_EQ(flash::Code(rig.engine().Packets().RxPacket(pk::kRead)), 0) << c.what;
        EXPECT_EQ(rig.nor().fetches - before, 2u) << c.what;
        EXPECT_EQ(rig.Now() - start, 160) << c.what;
        EXPECT_EQ(proto::GetLe16(rig.engine().Packets().get_sDev2Host(), pk::kStatusAt), 0xA100) << c.what;
    }
    // The fetch wait is scaled by the delay factor.
    p_CpuSpeed = 2.5f;
    const int64_t start = rig.Now();
    EXPECT_EQ(flash::Code(rig.engine().Packets().RxPacket(pk::kRead)), 0);
    EXPECT_EQ(rig.Now() - start, 200);
    GetCpuSpeed();
}

TEST(FlashPacketErase, WaitsByKindAndRetriesUntilTheStatusIsZero) {
    struct Case {
        std::vector<Section> sections;
        uint8_t kind;
        int64_t waitMs;
    };
    const Case cases[] = {
        {{{255, 0, 0x1000}}, 0, 500},
        {{{3, 0x1000, 0x1000}}, 1, 20},
        {{{3, 0x8000, 0x8000}}, 2, 100},
        {{{3, 0x10000, 0x10000}}, 3, 150},
    };
    for (const Case& c : cases) {
        PacketRig rig(kFamilyT);
        rig.Load(Pattern(0x20000), c.sections);
        std::fill(rig.nor().nor.begin(), rig.nor().nor.end(), 0x00);
        // Two busy replies: the entry is fetched three times (no new request).
        rig.nor().busyFetches = 2;
        const int64_t start = rig.Now();
        EXPECT_EQ(rig.engineFor("T").EraseFlash(), 0);
        const auto erases = rig.Packets(pk::kErase);
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].tag, c.kind);
        EXPECT_EQ(erases[0].address, c.sections[0].type == 255 ? 0u : c.sections[0].address);
        const auto outputs = rig.Outputs();
        ASSERT_EQ(outputs.size(), 4u);
        EXPECT_EQ(outputs[1].atMs - outputs[0].atMs, c.waitMs);
        EXPECT_EQ(outputs[2].atMs - outputs[1].atMs, 80 + c.waitMs);
        // Three attempts, then 10 ms after the entry and 10 ms at the end.
        EXPECT_EQ(rig.Now() - start, 3 * (c.waitMs + 80) + 10 + 10);
        const uint32_t from = erases[0].address;
        const uint32_t n = c.kind == 0 ? 0x40000 : pk::EraseBytes(c.kind);
        EXPECT_EQ(
            static_cast<uint32_t>(std::count(rig.nor().nor.begin() + from, rig.nor().nor.begin() + from + n, 0xFF)), n);
    }
    // A status that stays non-zero: the request goes again on attempts 10
    // and 20, the entry ends with 8, and the next entry is still sent.
    PacketRig rig(kFamilyT);
    rig.Load(Pattern(0x3000), {{3, 0x1000, 0x2000}});
    rig.nor().busyFetches = 30;
    EXPECT_EQ(rig.engineFor("T").EraseFlash(), 0);
    const auto erases = rig.Packets(pk::kErase);
    ASSERT_EQ(erases.size(), 4u);
    EXPECT_EQ(erases[2].address, 0x1000u);
    EXPECT_EQ(erases[3].address, 0x2000u);
}

TEST(FlashPacketWrite, PacketsOf240BytesAtTheirOffsets) {
    PacketRig rig(kFamilyT);
    const Bytes image = Pattern(0x1400);
    rig.Load(image, {{3, 0x100, 1000}, {6, 0x1000, 16}});
    const int64_t start = rig.Now();
    ASSERT_EQ(rig.engineFor("T").WriteFlash(true), 0);
    const auto writes = rig.Packets(pk::kWrite);
    std::vector<std::pair<uint32_t, uint16_t>> got;
    for (const auto& p : writes) got.emplace_back(p.address, p.length);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint16_t>>{
                       {0x100, 240}, {0x1F0, 240}, {0x2E0, 240}, {0x3D0, 240}, {0x4C0, 40}, {0x1000, 16}}));
    EXPECT_EQ(rig.Now() - start, 6 * 12);  // the slow pace
    EXPECT_EQ(rig.nor().Read(0x100, 1000), Bytes(image.begin() + 0x100, image.begin() + 0x100 + 1000));
    EXPECT_EQ(rig.nor().fetches, 0u);  // nothing is awaited

    // The fast pace; a failed send ends its section only.
    rig.dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::Output, 2));
    const int64_t fast = rig.Now();
    EXPECT_EQ(rig.engineFor("R").WriteFlash(), flash::kSendFailed);
    EXPECT_EQ(rig.Packets(pk::kWrite).size(), writes.size() + 2);
    EXPECT_EQ(rig.Now() - fast, 3);
}

TEST(FlashPacketWrite, LegacyPacketsCarryBytePairsOverTheWholeImage) {
    PacketRig rig(kLegacyId);
    const Bytes image = Pattern(500);
    rig.Load(image, {{6, 0x100, 16}});  // the legacy write ignores the sections
    ASSERT_EQ(rig.engineFor("T").WriteFlash(false), 0);
    EXPECT_EQ(rig.nor().inits, 4u);
    const auto outputs = rig.Outputs(pk::kWrite);
    ASSERT_EQ(outputs.size(), 3u);
    const Bytes& first = outputs[0].data;
    EXPECT_EQ(Bytes(first.begin() + 3, first.begin() + 11), (Bytes{0xFE, 0xFF, 2, 0, 240, 0, 0, 0}));
    for (size_t i = 0; i < 240; ++i) {
        ASSERT_EQ(first[11 + 2 * i], image[i]) << i;
        ASSERT_EQ(first[12 + 2 * i], 0) << i;
    }
    EXPECT_EQ(first[11 + 480], 0xFF);
    EXPECT_EQ(proto::GetLe16(outputs[2].data, pk::kLengthAt), 20);
    EXPECT_EQ(proto::GetLe16(outputs[2].data, pk::kAddressAt), 480);
    EXPECT_EQ(outputs[1].atMs - outputs[0].atMs, 12);
    EXPECT_EQ(rig.nor().Read(0, 500), image);
    // The init goes once per engine.
    ASSERT_EQ(rig.engineFor("T").WriteFlash(false), 0);
    EXPECT_EQ(rig.nor().inits, 4u);
}

TEST(FlashPacketChecksum, SucceedsOnTheThirdRequest) {
    PacketRig rig(kFamilyT);
    const Bytes image = Pattern(0x2000);
    rig.Load(image, {{3, 0x800, 0x1000}});
    ASSERT_EQ(rig.engineFor("T").WriteFlash(), 0);
    // Two requests of two fetches of ten rounds each go unanswered.
    rig.nor().silentFetches = 40;
    uint32_t checksum = 0;
    const int64_t start = rig.Now();
    ASSERT_EQ(rig.engineFor("T").ChecksumFlashRequest(0, checksum, 0), 0);
    const auto requests = rig.Packets(pk::kChecksum);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].length, 3u);
    EXPECT_EQ(requests[0].address, 0x1000u);                  // area length
    EXPECT_EQ(proto::GetLe(requests[0].data, 0, 3), 0x800u);  // area start
    EXPECT_EQ(checksum, flash::MisrSum(image.data() + 0x800, 0x1000));
    EXPECT_TRUE(rig.engine().m_Sections[0].DeviceMatchesFile());
    // Per unanswered request 1000 + 800 + 50 + 800 ms; the answered one
    // 1000 + 80 + 50 + 80; 1000 after the section.
    EXPECT_EQ(rig.Now() - start, 2 * 2650 + 1210 + 1000);

    // A non-zero status: every request is made, the result is 8 and the
    // section was not read.
    rig.nor().busyFetches = -1;
    EXPECT_EQ(rig.engineFor("T").ChecksumFlashRequest(0, checksum, 0), flash::kDeviceStatus);
    EXPECT_EQ(rig.Packets(pk::kChecksum).size(), 6u);
    EXPECT_FALSE(rig.engine().m_Sections[0].DeviceMatchesFile());
    EXPECT_EQ(checksum, 0u);
}

TEST(FlashPacketRead, StatusOfTheTagAcceptedAndLengthsAboveFourteenRefused) {
    PacketRig rig(kFamilyT);
    const Bytes image = Pattern(0x200);
    rig.Load(image);
    ASSERT_EQ(rig.engineFor("T").WriteFlash(), 0);
    uint8_t got[14] = {};
    ASSERT_EQ(rig.engineFor("R").ReadFlash(0x1A5, 14, got), 0);
    EXPECT_EQ(Bytes(got, got + 14), Bytes(image.begin() + 0x1A5, image.begin() + 0x1A5 + 14));
    const auto reads = rig.Packets(pk::kRead);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].tag, 0xA5);
    EXPECT_EQ(proto::GetLe16(rig.engine().Packets().get_sDev2Host(), pk::kStatusAt), 0xA500);

    // Refused without a transfer: more than a reply holds, another family,
    // the 16-bit and legacy variants.
    rig.dev->transcript().Clear();
    uint8_t big[15] = {};
    EXPECT_EQ(rig.engineFor("T").ReadFlash(0, 15, big), -1);
    EXPECT_EQ(rig.engineFor("S").ReadFlash(0, 4, big), -1);
    EXPECT_EQ(rig.engineFor("U").ReadFlash(0, 4, big), -1);
    rig.engine().set_is16not32(true);
    EXPECT_EQ(rig.engineFor("T").ReadFlash(0, 4, big), -1);
    rig.engine().set_is16not32(false);
    rig.engine().set_isLegacy(true);
    EXPECT_EQ(rig.engineFor("T").ReadFlash(0, 4, big), -1);
    EXPECT_EQ(rig.dev->transcript().Entries().size(), 0u);
}

TEST(FlashPacketPFlash, CommandsWaitsAndTheStoreThatHoldsNothing) {
    struct Case {
        int32_t op;
        uint16_t command;
    };
    PacketRig rig(kFamilyT);
    for (const Case& c :
         {Case{flash::PFlashErase, 7}, Case{flash::PFlashWrite, 8}, Case{flash::PFlashRead, 9}, Case{5, 9}}) {
        const int64_t start = rig.Now();
        EXPECT_EQ(rig.engineFor("T").PFlashOperation(static_cast<flash::SetupConfigOpCode>(c.op)), 0) << c.op;
        EXPECT_EQ(rig.nor().packets.back().command, c.command) << c.op;
        EXPECT_EQ(rig.Now() - start, 100 + 150 + 80 + 100) << c.op;
    }
    // The device object's P-Flash operation speaks its family's packets.
    EXPECT_EQ(rig.device.PFlashOperation(flash::PFlashWrite), 0);
    EXPECT_EQ(rig.nor().packets.back().command, 8);
    // An erased store: the read ends with the controller's status, at most
    // three requests.
    ASSERT_EQ(rig.engineFor("R").PFlashOperation(flash::PFlashErase), 0);
    rig.nor().packets.clear();
    EXPECT_EQ(rig.engineFor("R").PFlashOperation(flash::PFlashRead), flash::kDeviceStatus);
    EXPECT_EQ(rig.Packets(9).size(), 3u);
    // 16-bit packets to a controller of 32-bit packets: their checksums do
    // not fit, every request and fetch is dropped and counted.
    rig.engine().set_is16not32(true);
    EXPECT_EQ(rig.engineFor("T").PFlashOperation(flash::PFlashWrite), flash::kNoValidReply);
    EXPECT_EQ(rig.nor().droppedPackets, 3u + 30u);
    rig.engine().set_is16not32(false);
    // The legacy packets carry no P-Flash command: nothing is sent.
    rig.engine().set_isLegacy(true);
    rig.dev->transcript().Clear();
    EXPECT_EQ(rig.engineFor("T").PFlashOperation(flash::PFlashWrite), -1);
    EXPECT_EQ(rig.dev->transcript().Entries().size(), 0u);
}

// Erase, write and checksum in each variant leave the controller's flash
// equal to the image.
TEST(FlashPacketRoundTrip, EveryVariant) {
    struct Case {
        const char* what;
        uint32_t firmwareId;
    };
    for (const Case& c : {Case{"32-bit", kFamilyT}, Case{"16-bit", k16BitId}, Case{"legacy", kLegacyId}}) {
        PacketRig rig(c.firmwareId, sim::Family::R);
        const Bytes image = Pattern(3000, 5);
        rig.Load(image);
        std::fill(rig.nor().nor.begin(), rig.nor().nor.end(), 0x00);
        ASSERT_EQ(rig.engineFor("R").EraseFlash(), 0) << c.what;
        ASSERT_EQ(rig.engineFor("R").WriteFlash(true), 0) << c.what;
        uint32_t checksum = 0;
        ASSERT_EQ(rig.engineFor("R").ChecksumFlashRequest(3000, checksum, 0x21), 0) << c.what;
        EXPECT_EQ(checksum, flash::MisrSum(image.data(), image.size())) << c.what;
        EXPECT_EQ(rig.nor().Read(0, 3000), image) << c.what;
        EXPECT_EQ(rig.nor().nor[3000], 0xFF) << c.what;
        if (c.firmwareId != kLegacyId) {
            EXPECT_EQ(rig.engineFor("R").PFlashOperation(flash::PFlashWrite), 0) << c.what;
            EXPECT_TRUE(rig.nor().pflashValid) << c.what;
        }
        EXPECT_EQ(rig.nor().droppedPackets, 0u) << c.what;
    }
}

TEST(FlashPacketChecksum, LegacyReplyFromTheStreamOfSourceFE) {
    PacketRig rig(kLegacyId);
    const Bytes image = Pattern(700);
    rig.Load(image);
    ASSERT_EQ(rig.engineFor("U").WriteFlash(), 0);  // legacy takes precedence
    uint32_t checksum = 0;
    ASSERT_EQ(rig.engineFor("T").ChecksumFlashRequest(700, checksum, 0x0133), 0);
    EXPECT_EQ(checksum, flash::MisrSum(image.data(), 700));
    EXPECT_EQ(rig.Packets(pk::kChecksum).at(0).length, 700u);
    // The reply source was selected on the touch channel and the caller's
    // source (its low byte) restored.
    std::vector<uint32_t> sources;
    {
        auto lock = rig.dev->Lock();
        for (const auto& e : rig.dev->state().commands)
            if (e.code == 0x10) sources.push_back(e.value);
    }
    ASSERT_GE(sources.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(sources.end() - 2, sources.end()), (std::vector<uint32_t>{0xFE, 0x33}));
    EXPECT_EQ(rig.engine().Packets().get_sDev2HostLegacy()[3], 0xFE);
}

// No reply, a controller busy for ever, corrupt replies, a device that has
// gone: no operation that awaits a reply succeeds, nor a write to a device
// that has gone.
TEST(FlashPacketFaults, NeverSucceed) {
    enum class F { NoReply, Busy, Corrupt, Gone };
    enum class Op { Erase, Checksum, Read, PFlash, Write };
    for (F fault : {F::NoReply, F::Busy, F::Corrupt, F::Gone}) {
        for (Op op : {Op::Erase, Op::Checksum, Op::Read, Op::PFlash, Op::Write}) {
            if (op == Op::Write && fault != F::Gone) continue;  // a write awaits nothing
            PacketRig rig(kFamilyT);
            rig.Load(Pattern(0x1000), {{3, 0, 0x1000}});
            switch (fault) {
            case F::NoReply: rig.nor().silentFetches = -1; break;
            case F::Busy: rig.nor().busyFetches = -1; break;
            case F::Corrupt: {
                sim::Fault f;
                f.kind = sim::Transfer::Input;
                f.port = sim::Port::Vendor;
                f.action = sim::Fault::Action::Corrupt;
                f.offset = pk::kStatusAt;
                f.count = 1000000;
                rig.dev->faults().Arm(f);
                break;
            }
            case F::Gone:
                rig.debug().AbordThread();  // its reader stops with the device
                rig.dev->Leave();
                break;
            }
            uint32_t checksum = 0;
            uint8_t bytes[4];
            int32_t r = 0;
            switch (op) {
            case Op::Erase: r = rig.engineFor("T").EraseFlash(); break;
            case Op::Checksum: r = rig.engineFor("T").ChecksumFlashRequest(0, checksum); break;
            case Op::Read: r = rig.engineFor("T").ReadFlash(0, 4, bytes); break;
            case Op::PFlash: r = rig.engineFor("T").PFlashOperation(flash::PFlashRead); break;
            case Op::Write: r = rig.engineFor("T").WriteFlash(); break;
            }
            EXPECT_NE(r, 0) << int(fault) << " " << int(op);
            EXPECT_FALSE(rig.engine().m_Sections[0].DeviceChecksumRead) << int(fault) << " " << int(op);
        }
    }
}

TEST(FlashDispatch, FamiliesWithoutThePacketProtocol) {
    PacketRig rig(kFamilyT);
    rig.Load(Pattern(64));
    uint32_t checksum = 7;
    EXPECT_EQ(rig.engineFor("X").EraseFlash(), -1);
    EXPECT_EQ(rig.engineFor("").WriteFlash(true), -1);
    EXPECT_EQ(rig.engineFor("X").ChecksumFlashRequest(0, checksum, 0), -1);
    EXPECT_EQ(checksum, 0u);
    EXPECT_EQ(rig.engineFor("X").PFlashOperation(flash::PFlashRead), -1);
    EXPECT_EQ(rig.dev->transcript().Entries().size(), 0u);
}

}  // namespace
