#pragma once
// The touch model: one decoded contact (OneTouch), the touch frame of the
// last report (TouchesContainer), a time-stamped snapshot of contacts
// (TimeAndTouches), and the decoders of the three touch report formats the
// controllers send: the 62-byte and 82-byte vendor reports and the standard
// digitizer report (report id 1).
//
// Positions are logical 0..32767 on both axes; the fractions are raw / 32767.
// Time stamps are in the controller's scan-time units of 100 us.
//
// The decoders never write past the container's slots: a container with
// fewer slots than a format needs is refused before anything is decoded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Reports.h"

class OneTouch {
public:
    float get_x() const { return m_x; }
    void set_x(float v) { m_x = v; }
    float get_y() const { return m_y; }
    void set_y(float v) { m_y = v; }
    uint16_t get_xu() const { return m_xu; }
    void set_xu(uint16_t v) { m_xu = v; }
    uint16_t get_yu() const { return m_yu; }
    void set_yu(uint16_t v) { m_yu = v; }
    uint16_t get_z() const { return m_z; }
    void set_z(uint16_t v) { m_z = v; }
    uint16_t get_t() const { return m_t; }
    void set_t(uint16_t v) { m_t = v; }
    bool get_tipsw() const { return m_tipsw; }
    void set_tipsw(bool v) { m_tipsw = v; }
    uint8_t get_ID() const { return m_ID; }
    // A slot that receives a contact is drawn anew.
    void set_ID(uint8_t v) {
        m_ID = v;
        m_drawn = false;
    }
    bool get_drawn() const { return m_drawn; }
    void set_drawn(bool v) { m_drawn = v; }

private:
    float m_x = 0;
    float m_y = 0;
    uint16_t m_xu = 0;
    uint16_t m_yu = 0;
    uint16_t m_z = 0;
    uint16_t m_t = 0;
    bool m_tipsw = false;
    uint8_t m_ID = 0;
    bool m_drawn = false;
};

class TouchesContainer {
public:
    static constexpr uint8_t kDefaultSlots = 10;

    TouchesContainer() : TouchesContainer(kDefaultSlots) {}
    // p_nMax empty slots (10 when p_nMax is 0), time stamp 0.
    explicit TouchesContainer(uint8_t p_nMax);
    virtual ~TouchesContainer() = default;
    TouchesContainer(const TouchesContainer&) = default;
    TouchesContainer& operator=(const TouchesContainer&) = default;

    virtual void Dispose(bool disposing);
    virtual void Dispose();

    // Count, time stamp, slot count and every slot of other (this container
    // takes other's number of slots).
    void Assign(const TouchesContainer& other);
    // p_nMax empty slots (10 when p_nMax is 0).
    void Resize(uint8_t p_nMax);

    uint8_t get_nTotal() const { return m_nTotal; }
    void set_nTotal(uint8_t v) { m_nTotal = v; }
    uint8_t get_nMax() const { return m_nMax; }
    void set_nMax(uint8_t v) { m_nMax = v; }
    uint16_t get_TimeStamp() const { return m_TimeStamp; }
    void set_TimeStamp(uint16_t v) { m_TimeStamp = v; }
    std::vector<OneTouch>& get_touches() { return m_Touches; }
    const std::vector<OneTouch>& get_touches() const { return m_Touches; }
    void set_touches(const std::vector<OneTouch>& v) { m_Touches = v; }

private:
    uint8_t m_nTotal = 0;
    uint8_t m_nMax = 0;
    uint16_t m_TimeStamp = 0;
    std::vector<OneTouch> m_Touches;
};

class TimeAndTouches {
public:
    TimeAndTouches() : TimeAndTouches(10) {}
    // p_nMax slots; slot 0 cleared.
    explicit TimeAndTouches(uint16_t p_nMax);
    virtual ~TimeAndTouches() = default;
    TimeAndTouches(const TimeAndTouches&) = default;
    TimeAndTouches& operator=(const TimeAndTouches&) = default;

    virtual void Dispose(bool disposing);
    virtual void Dispose();

    // A copy of touches and the current performance-counter value.
    void addTouches(const std::vector<OneTouch>& touches);

    int64_t get_PerfCounter() const { return m_PerfCounter; }
    void set_PerfCounter(int64_t v) { m_PerfCounter = v; }
    std::vector<OneTouch>& get_touches() { return m_Touches; }
    const std::vector<OneTouch>& get_touches() const { return m_Touches; }
    void set_touches(const std::vector<OneTouch>& v) { m_Touches = v; }

private:
    int64_t m_PerfCounter = 0;
    std::vector<OneTouch> m_Touches;
};

namespace touchrep {

// Largest raw coordinate; the fraction is raw / kRawMax.
inline constexpr uint16_t kRawMax = 32767;
// Contacts of the vendor reports.
inline constexpr size_t kVendorContacts = proto::touch::kVendorContacts;
inline constexpr size_t kVendor62Length = proto::touch::kVendor62Length;
inline constexpr size_t kVendor82Length = proto::touch::kVendor82Length;
// Bytes of one standard contact record.
inline constexpr size_t kStandardRecord = proto::touch::kStandardRecord;
inline constexpr uint8_t kStandardReportId = proto::touch::kStandardReportId;

enum class Layout { Vendor62, Vendor82, Standard };
// The layout the touch channel's input report length selects.
Layout LayoutForLength(size_t inputLength);

// raw / 32767 in double precision, stored as float.
float Fraction(uint16_t raw);

// Clear slots 0..n-1 (id, position fractions, z, time, tip switch; the raw
// positions are kept) and the time stamp. The contact count is kept.
void ClearSlots(TouchesContainer& c, size_t n);

// Decode a 62-byte or 82-byte vendor report from byte 0 into slots 0..9.
// tipFromStatus: the tip switch is bit 4 of the status byte (family S);
// otherwise it stays off. False (nothing decoded) when the report is shorter
// than the layout or the container has fewer than 10 slots.
bool DecodeVendor(const uint8_t* report, size_t len, Layout layout, bool tipFromStatus, TouchesContainer& c);

// Result of decoding a standard report.
enum class StandardResult {
    Decoded,
    NotAReport,    // report id not 1, or shorter than the layout needs
    IdOutOfRange,  // a contact id above the accepted maximum; the records
                   // before it are decoded
};
// Decode a standard digitizer report: nPerReport records of 5 bytes from
// byte 1, the scan time at nPerReport * bytesPerTouch + 1, the contact count
// after the records and the time bytes (0 in a continuation report, whose
// valid contacts are added to the count already in the container). Contact
// ids above maxId end the decoding; the caller guarantees the container has
// at least maxId slots.
StandardResult DecodeStandard(const uint8_t* report, size_t len, uint32_t nPerReport, uint8_t bytesPerTouch,
                              uint8_t maxId, TouchesContainer& c);

}  // namespace touchrep
