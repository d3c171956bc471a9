/*
 * Turns raw touch reports into contact slots and keeps copies of them. LayoutForLength picks the
 * format, then DecodeVendor or DecodeStandard writes into the slots of a TouchesContainer, both
 * through Place. Vendor records fill slots by their position in the report, standard records by
 * contact id. The decoders overwrite only what a report carries, so older slot contents stay until
 * ClearSlots or Resize removes them.
 */
#include "controller/Touches.h"

#include <algorithm>

#include "controller/HidReports.h"
#include "controller/Timing.h"

TouchesContainer::TouchesContainer(uint8_t p_nMax) { Resize(p_nMax); }

// Only the slots go; the count, time stamp and m_nMax keep their values. DecodeVendor then refuses
// the container until Resize or Assign gives it slots again.
void TouchesContainer::Dispose(bool) { m_Touches.clear(); }
void TouchesContainer::Dispose() { Dispose(true); }

void TouchesContainer::Assign(const TouchesContainer& other) {
    if (&other == this) return;
    m_nTotal = other.m_nTotal;
    m_TimeStamp = other.m_TimeStamp;
    m_nMax = other.m_nMax;
    // Take the other's number of slots, so that every one of them has a
    // place here.
    m_Touches.resize(other.m_Touches.size());
    for (size_t i = 0; i < other.m_Touches.size(); ++i) {
        const OneTouch& s = other.m_Touches[i];
        OneTouch& d = m_Touches[i];
        // set_ID also clears the drawn flag, so it has to come before set_drawn, or the copied
        // flag would be lost.
        d.set_ID(s.get_ID());
        d.set_t(s.get_t());
        d.set_x(s.get_x());
        d.set_xu(s.get_xu());
        d.set_y(s.get_y());
        d.set_yu(s.get_yu());
        d.set_z(s.get_z());
        d.set_tipsw(s.get_tipsw());
        d.set_drawn(s.get_drawn());
    }
}

void TouchesContainer::Resize(uint8_t p_nMax) {
    const uint8_t n = p_nMax ? p_nMax : kDefaultSlots;
    m_Touches.assign(n, OneTouch{});
    m_nMax = n;
}

TimeAndTouches::TimeAndTouches(uint16_t p_nMax) : m_Touches(p_nMax) {
    if (!m_Touches.empty()) m_Touches[0] = OneTouch{};
}

void TimeAndTouches::Dispose(bool) { m_Touches.clear(); }
void TimeAndTouches::Dispose() { Dispose(true); }

void TimeAndTouches::addTouches(const std::vector<OneTouch>& touches) {
    m_Touches = touches;
    // This stamp is in counts of the performance counter, not in the scan-time units of the slots.
    m_PerfCounter = MyQueryPerformanceCounter();
}

namespace touchrep {

namespace {

// Fills the fields both formats share and, through set_ID, marks the slot as not drawn. Time and
// tip switch are left to the caller.
void Place(OneTouch& t, uint8_t id, uint16_t xu, uint16_t yu) {
    t.set_ID(id);
    t.set_xu(xu);
    t.set_yu(yu);
    t.set_x(Fraction(xu));
    t.set_y(Fraction(yu));
    t.set_z(255);
}

}  // namespace

Layout LayoutForLength(size_t inputLength) {
    if (inputLength == kVendor62Length) return Layout::Vendor62;
    if (inputLength == kVendor82Length) return Layout::Vendor82;
    return Layout::Standard;
}

float Fraction(uint16_t raw) { return static_cast<float>(static_cast<double>(raw) / kRawMax); }

void ClearSlots(TouchesContainer& c, size_t n) {
    std::vector<OneTouch>& slots = c.get_touches();
    // Bounded by the slot count as well, so an n larger than the container is harmless.
    for (size_t i = 0; i < n && i < slots.size(); ++i) {
        OneTouch& t = slots[i];
        t.set_ID(0);
        t.set_x(0);
        t.set_y(0);
        t.set_z(0);
        t.set_t(0);
        t.set_tipsw(false);
    }
    c.set_TimeStamp(0);
}

bool DecodeVendor(const uint8_t* r, size_t len, Layout layout, bool tipFromStatus, TouchesContainer& c) {
    const bool withTime = layout == Layout::Vendor82;
    const size_t record = withTime ? proto::touch::kVendor82Record : proto::touch::kVendor62Record;
    const size_t need = withTime ? kVendor82Length : kVendor62Length;
    // Checked before the first write, so a refused report leaves the container untouched.
    if (layout == Layout::Standard || len < need || c.get_touches().size() < kVendorContacts) return false;
    std::vector<OneTouch>& slots = c.get_touches();
    for (size_t k = 0; k < kVendorContacts; ++k) {
        const proto::ByteSpan p(r + 1 + record * k, record);
        OneTouch& t = slots[k];
        Place(t, p[1], proto::GetLe16(p, 2), proto::GetLe16(p, 4));
        if (withTime) t.set_t(proto::GetLe16(p, 6));
        // Without the flag the slot keeps the tip value it had before.
        if (tipFromStatus) t.set_tipsw((p[0] & 0x10) != 0);
    }
    // The count is the last byte of the layout, index 61 or 81, even when the buffer is longer.
    c.set_nTotal(r[need - 1]);
    return true;
}

StandardResult DecodeStandard(const uint8_t* r, size_t len, uint32_t nPerReport, uint8_t bytesPerTouch, uint8_t maxId,
                              TouchesContainer& c) {
    const size_t n = nPerReport;
    const size_t timeAt = n * bytesPerTouch + 1;
    // The count follows the records and the two time bytes: with 5 records it is at index 28, so
    // at least 29 bytes are needed.
    const size_t countAt = n * kStandardRecord + 3;
    if (len == 0 || r[0] != kStandardReportId) return StandardResult::NotAReport;
    // The whole layout must lie inside the report.
    if (len <= countAt || len < timeAt + 2) return StandardResult::NotAReport;

    const uint16_t stamp = proto::GetLe16(proto::ByteSpan(r, len), timeAt);
    c.set_TimeStamp(stamp);
    std::vector<OneTouch>& slots = c.get_touches();
    unsigned valid = 0;
    for (size_t j = 0; j < n; ++j) {
        const uint8_t* p = r + 1 + kStandardRecord * j;
        // The id is in the upper five bits and the tip switch in bit 0: 0x19 means id 3 with the
        // tip on.
        const uint8_t id = static_cast<uint8_t>((p[0] >> 3) & 0x1F);
        // Stopping here leaves the new time stamp and the earlier records in place, but the count
        // unchanged.
        if (id > maxId || id > slots.size()) return StandardResult::IdOutOfRange;
        // Id 0 marks an unused record; skipping it also keeps id - 1 a valid index.
        if (id == 0) continue;
        OneTouch& t = slots[id - 1u];
        t.set_tipsw((p[0] & 0x01) != 0);
        // Coordinates are 15 bits: the top bit of each field is not part of it.
        const proto::ByteSpan rec(p, kStandardRecord);
        Place(t, id, static_cast<uint16_t>(proto::GetLe16(rec, 1) & 0x7FFF),
              static_cast<uint16_t>(proto::GetLe16(rec, 3) & 0x7FFF));
        t.set_t(stamp);
        ++valid;
    }
    // A nonzero count replaces the stored one. With 0, a stored 2 and three used records give 5.
    if (r[countAt] != 0)
        c.set_nTotal(r[countAt]);
    else
        c.set_nTotal(static_cast<uint8_t>(c.get_nTotal() + valid));
    return StandardResult::Decoded;
}

}  // namespace touchrep
