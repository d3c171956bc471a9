// The flash packets of simulated family T and R controllers (FlashTRU.h),
// and the flash array and P-Flash store they share with family U.
#include <algorithm>

#include "protocol/FlashPackets.h"
#include "simulator/SimController.h"
#include "simulator/flash/FlashS.h"
#include "simulator/flash/FlashTRU.h"
#include "simulator/image_state.h"

namespace sim {

namespace pk = proto::flashpk;

Bytes FlashTRU::Read(uint32_t address, size_t n) const {
    // An area reaching past the array is cut short and a start beyond it gives nothing, so callers
    // must use the returned size, not n.
    if (address >= kNorBytes) return {};
    const size_t end = std::min<size_t>(kNorBytes, address + n);
    return Bytes(nor.begin() + address, nor.begin() + static_cast<ptrdiff_t>(end));
}

void FlashTRU::Program(uint32_t address, proto::ByteSpan data) {
    // Programming can clear bits but not set them: 0x3C written over 0xF0 leaves 0x30. Bytes past
    // the array are dropped.
    for (size_t i = 0; i < data.size() && address + i < kNorBytes; ++i) nor[address + i] &= data[i];
}

void FlashTRU::Erase(uint32_t address, uint32_t n) {
    if (address >= kNorBytes) return;
    // The sum is taken in 64 bits, since a large n could wrap a 32-bit one and put the end before
    // the start.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(kNorBytes, uint64_t{address} + n));
    std::fill(nor.begin() + address, nor.begin() + end, 0xFF);
}

uint16_t FlashTRU::Checksum(uint32_t address, uint32_t n) const {
    const Bytes area = Read(address, n);
    return DeviceMisr16(area.data(), area.size());
}

FlashTRU& FlashTRUOf(SimController& c) { return ExtensionOf<FlashTRU>(c); }

namespace {

class PacketDevice {
public:
    PacketDevice(SimController& c, std::shared_ptr<FlashTRU> f) : m_c(c), m_f(std::move(f)) {}

    pk::Variant Variant() const { return pk::VariantOfFirmware(m_c.profile().id.firmwareId); }

    // Returns true even for packets it drops: the transfer itself went through, and lastReply
    // simply stays what it was.
    bool Output(const Bytes& r) {
        if (proto::GetU8(r, 0) != 0) {
            m_c.Note("flash packet: not on the unnumbered report");
            return true;
        }
        const pk::Variant v = Variant();
        if (!Accepted(r, v)) {
            ++m_f->droppedPackets;
            m_c.Note(v == pk::Variant::Legacy ? "flash packet dropped: no marker" : "flash packet dropped: checksum");
            return true;
        }
        const uint16_t command = proto::GetLe16(r, pk::kCommandAt);
        // Fetch and init are handled before a packet is recorded, so the list holds the commands
        // given to Run, and a fetch does not overwrite the reply it asks for.
        if (command == pk::kFetch) {
            Fetch(v);
            return true;
        }
        if (command == pk::kInit) {
            ++m_f->inits;
            return true;
        }
        FlashTRU::Packet p = Parse(r, v);
        m_f->packets.push_back(p);
        Run(p, v);
        return true;
    }

    // The legacy reply stream of source 0xFE; nullopt: not this stream.
    std::optional<Bytes> LegacyStream() {
        FlashTRU& f = *m_f;
        if (Variant() != pk::Variant::Legacy || m_c.state().streamSource != pk::kLegacyReplySource) {
            f.legacyNextDueMs = -1;
            return std::nullopt;
        }
        const int64_t now = m_c.NowMs();
        // A negative time means the stream is not running. Started at 1000 ms, its first report is
        // due at 1010; if that is polled at 1025, the next is due at 1035, counted from the poll,
        // so missed reports are not made up.
        if (f.legacyNextDueMs < 0) f.legacyNextDueMs = now + kLegacyPeriodMs;
        if (now < f.legacyNextDueMs) return Bytes{};
        f.legacyNextDueMs = now + kLegacyPeriodMs;
        Bytes report = Report();
        report[pk::kChecksumAt] = pk::kLegacyMarker0;
        report[pk::kChecksumAt + 1] = pk::kLegacyMarker1;
        proto::PutLe16(report, pk::kCommandAt, f.legacyEcho);
        proto::PutLe16(report, pk::kLegacyResultAt, f.legacyResult);
        return report;
    }

private:
    static constexpr int64_t kLegacyPeriodMs = 10;

    static bool Accepted(const Bytes& r, pk::Variant v) {
        if (v == pk::Variant::Legacy)
            return proto::GetU8(r, pk::kChecksumAt) == pk::kLegacyMarker0 &&
                   proto::GetU8(r, pk::kChecksumAt + 1) == pk::kLegacyMarker1;
        // A payload longer than kMaxSummedPayload is not summed, and such a packet must carry a
        // checksum of 0. Within the limit the sum stops at the end of the packet, even if the
        // length field claims more.
        const uint16_t length = proto::GetLe16(r, pk::kLengthAt);
        const size_t header = v == pk::Variant::Bit32 ? pk::kSummedHeader32 : pk::kSummedHeader16;
        uint16_t expected = 0;
        if (length <= pk::kMaxSummedPayload) {
            const size_t n = std::min(r.size() - std::min(r.size(), pk::kSummedFrom), header + length);
            expected = DeviceMisr16(r.data() + std::min(r.size(), pk::kSummedFrom), n);
        }
        return proto::GetLe16(r, pk::kChecksumAt) == expected;
    }

    static FlashTRU::Packet Parse(const Bytes& r, pk::Variant v) {
        FlashTRU::Packet p;
        p.command = proto::GetLe16(r, pk::kCommandAt);
        p.length = proto::GetLe16(r, pk::kLengthAt);
        const bool wide = v == pk::Variant::Bit32;
        p.address = wide ? proto::GetLe(r, pk::kAddressAt, 3) : proto::GetLe16(r, pk::kAddressAt);
        p.tag = wide ? proto::GetU8(r, pk::kTagAt) : 0;
        if (p.command == pk::kWrite) {
            if (v == pk::Variant::Legacy) {
                // Legacy data takes two packet bytes per data byte, and the first of each pair
                // counts.
                for (size_t i = 0; i < p.length; ++i) p.data.push_back(proto::GetU8(r, pk::kPayloadAt16 + 2 * i));
            } else {
                const size_t at = wide ? pk::kPayloadAt32 : pk::kPayloadAt16;
                for (size_t i = 0; i < p.length && at + i < r.size(); ++i) p.data.push_back(r[at + i]);
            }
        } else if (p.command == pk::kChecksum && wide) {
            // The 32-bit checksum request carries its start in three payload bytes and its length
            // in the address field; Run takes them apart again.
            p.data = {r.begin() + pk::kPayloadAt32, r.begin() + pk::kPayloadAt32 + 3};
        }
        return p;
    }

    void Run(const FlashTRU::Packet& p, pk::Variant v) {
        FlashTRU& f = *m_f;
        DeviceState& s = m_c.state();
        uint16_t status = 0;
        Bytes data;
        switch (p.command) {
        case pk::kErase:
            // Only the 32-bit request names what to erase; the others clear
            // the whole array.
            if (v == pk::Variant::Bit32 && p.tag != pk::kEraseChip)
                f.Erase(p.address, pk::EraseBytes(p.tag));
            else
                f.Erase(0, FlashTRU::kNorBytes);
            break;
        case pk::kWrite: f.Program(p.address, p.data); break;
        case pk::kRead:
            status = pk::ReadReplyStatus(p.tag);
            data = f.Read(p.address, std::min<size_t>(p.length, pk::kDataBytes));
            break;
        case pk::kChecksum: {
            uint32_t start = 0, length = p.length;  // legacy: the length field, from 0
            if (v == pk::Variant::Bit32) {
                start = proto::GetLe(p.data, 0, 3);
                length = p.address;
            } else if (v == pk::Variant::Bit16) {
                length = p.address;
            }
            const uint16_t sum = f.Checksum(start, length);
            data = Bytes(pk::kChecksumReplyBytes, 0);
            proto::PutLe16(data, 0, sum);
            f.legacyResult = sum;
            break;
        }
        case pk::kPFlashErase:
            f.pflashStored.clear();
            f.pflashValid = false;
            break;
        case pk::kPFlashWrite:
            f.pflashStored = s.configImage;
            f.pflashValid = true;
            break;
        case pk::kPFlashRead:
            if (f.pflashValid)
                s.configImage = f.pflashStored;
            else
                status = 1;  // nothing stored
            break;
        default:
            m_c.Note("flash packet: unknown command");
            status = 0xFFFF;
            break;
        }
        f.lastReply = Reply(p.command, status, data);
        f.legacyEcho = p.command;
    }

    void Fetch(pk::Variant v) {
        FlashTRU& f = *m_f;
        ++f.fetches;
        // Set before the early return, because the legacy variant shows a fetch through this echo
        // alone.
        f.legacyEcho = pk::kFetch;
        // Take comes last, so a fetch with nothing to answer uses up no silent fetch. One fetch
        // consumes at most one of the three counts, tried in the order silent, busy, wrong echo.
        if (v == pk::Variant::Legacy || f.lastReply.empty() || Take(f.silentFetches)) return;
        const uint16_t command = proto::GetLe16(f.lastReply, pk::kCommandAt);
        if (Take(f.busyFetches)) {
            m_c.QueueInput(Port::Vendor, Reply(command, f.busyStatus, {}));
        } else if (Take(f.wrongEchoFetches)) {
            m_c.QueueInput(Port::Vendor, Reply(static_cast<uint16_t>(command + 1), 0, {}));
        } else {
            m_c.QueueInput(Port::Vendor, f.lastReply);
        }
    }

    // One use of a count of the next n (-1: every one).
    static bool Take(int& count) {
        if (count == 0) return false;
        if (count > 0) --count;
        return true;
    }

    // An input report of the vendor collection, all zero.
    Bytes Report() const {
        const auto vendor = m_c.PortIndex(Port::Vendor);
        // Without a vendor port, or with a very short report, the size still covers
        // kReplyBytesLegacy.
        return Bytes(std::max<size_t>(vendor ? m_c.profile().ports[*vendor].inputLength : 0, pk::kReplyBytesLegacy), 0);
    }

    Bytes Reply(uint16_t command, uint16_t status, const Bytes& data) const {
        Bytes r = Report();
        // The length counts the two status bytes as well: a checksum reply with two data bytes has
        // length 4.
        const uint16_t length = static_cast<uint16_t>(2 + data.size());
        proto::PutLe16(r, pk::kCommandAt, command);
        proto::PutLe16(r, pk::kLengthAt, length);
        proto::PutLe16(r, pk::kStatusAt, status);
        proto::PutBytes(r, pk::kDataAt, data);
        // Computed last, since it covers fields written above.
        proto::PutLe16(r, pk::kChecksumAt, DeviceMisr16(r.data() + pk::kSummedFrom, pk::kSummedReplyHeader + length));
        return r;
    }

    SimController& m_c;
    std::shared_ptr<FlashTRU> m_f;
};

}  // namespace

void InstallFlashPackets(SimController& c) {
    auto device = std::make_shared<PacketDevice>(c, ExtensionPtr<FlashTRU>(c));
    // In flash mode the vendor output reports are flash packets; otherwise
    // they go where they went before (the configuration image).
    const SimController::SetFn previousOutput = c.HandleOutput(Port::Vendor, nullptr);
    c.HandleOutput(Port::Vendor, [&c, device, previousOutput](Port port, const Bytes& r) {
        if (c.state().flashMode) return device->Output(r);
        return previousOutput ? previousOutput(port, r) : false;
    });
    const SimController::InputFn previousInput = c.HandleInput(Port::Vendor, nullptr);
    c.HandleInput(Port::Vendor, [device, previousInput]() -> std::optional<Bytes> {
        // The legacy stream depends on the variant and the stream source, not on flashMode. While
        // it is selected the previous handler is bypassed, even between two reports.
        if (auto legacy = device->LegacyStream()) {
            if (legacy->empty()) return std::nullopt;  // not due yet
            return legacy;
        }
        return previousInput ? previousInput() : std::nullopt;
    });
}

}  // namespace sim
