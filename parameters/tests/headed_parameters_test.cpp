/*
 * Checks both directions of the record coding: ParseBuffer turns bytes into parameters kept under
 * their uid, and PacketizeOne turns one listed parameter back into bytes. A record is the marker
 * 0x02, a type byte, the uid and the value length as two bytes each with the high byte first, then
 * the value. Parameters added beforehand steer the decoding of records with their uid, so Add has
 * to come before ParseBuffer. The two case tables use a fresh list per case, and the round trip
 * feeds the records of one list into another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parameters/HeadedParameters.h"

namespace {

using Bytes = std::vector<uint8_t>;

// set_Value derives AsHexa from the text, so the caller's flag is assigned last; in the other
// order the argument could be overwritten.
HeadedParameter Known(uint8_t type, uint16_t length, const std::string& value, bool asHexa) {
    HeadedParameter p;
    p.ParamType = type;
    p.Length = length;
    p.set_Value(value);
    p.AsHexa = asHexa;
    return p;
}

// AsHexa follows the exact prefix "0x" of the text, and UpToDate drops only when the text really
// changes. The flag is raised by hand before a call so that a drop, or its absence, can be seen.
TEST(HeadedParameter, ValueSetsHexFormAndUpToDate) {
    HeadedParameter p;
    EXPECT_EQ(p.Protection, "Internal");
    p.UpToDate = true;
    p.set_Value("0x12");
    EXPECT_TRUE(p.AsHexa);
    EXPECT_FALSE(p.UpToDate);
    p.UpToDate = true;
    p.set_Value("0x12");  // same text: still up to date
    EXPECT_TRUE(p.UpToDate);
    p.set_Value("0X12");  // upper-case X is not the hexadecimal form
    EXPECT_FALSE(p.AsHexa);
    p.set_Value("18");
    EXPECT_FALSE(p.AsHexa);
}

// One decoding case: parameters already known, the buffer, then what the
// list must hold afterwards.
struct ParseCase {
    const char* what;
    // A nonzero ParamType here beats the type byte of the record, and AsHexa picks hexadecimal or
    // decimal text for the decoded value.
    std::vector<std::pair<uint16_t, HeadedParameter>> known;
    Bytes buffer;
    // Return value of ParseBuffer. It can exceed the number of stored values, because records of
    // types 7 and 8 are counted but not kept.
    uint16_t count;
    std::vector<std::pair<uint16_t, std::string>> values;  // uid, value text
    // Uids for which Find must give nullptr, so a refused or skipped record leaves no half-filled
    // entry behind.
    std::vector<uint16_t> absent;
};

// The bytes 0x12 0x34 read as 0x12 * 256 + 0x34 = 4660, and 0xFF 0xFE under signed type 4 as 65534
// - 65536 = -2. A text value starts with a length byte that counts itself and the 0x03 after it:
// 0x06 leaves four bytes, the two UTF-16 units of "Hi", low byte first. A length byte of 0xFF in a
// four-byte value is cut back to those four bytes and gives "H".
TEST(HeadedParameters, ParseBuffer) {
    // A record whose length does not suit its type is passed over by its six header bytes only,
    // not by its value. With 0x12 next there is no marker and parsing ends with 0; with 0x02 next,
    // those value bytes are read as a new record and uid 7 is stored. Types 0 and 11 end the
    // parsing at once, even though a good record follows. A length reaching past the buffer also
    // ends it, while records decoded before that point stay in the list.
    const ParseCase cases[] = {
        {"unknown uid reads hexadecimal", {}, {0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0x12, 0x34}, 1, {{5, "0x1234"}}, {}},
        {"known decimal uid",
         {{5, Known(3, 2, "0", false)}},
         {0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0x12, 0x34},
         1,
         {{5, "4660"}},
         {}},
        {"known type replaces the record's",
         {{5, Known(4, 2, "0", false)}},
         {0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0xFF, 0xFE},
         1,
         {{5, "-2"}},
         {}},
        {"known type 0 takes the record's",
         {{5, Known(0, 2, "", false)}},
         {0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0x00, 0x07},
         1,
         {{5, "7"}},
         {}},
        {"bool zero", {}, {0x02, 0x09, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00}, 1, {{1, "0x00"}}, {}},
        {"bool decimal",
         {{1, Known(9, 2, "", false)}},
         {0x02, 0x09, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00},
         1,
         {{1, "True"}},
         {}},
        {"signed 8 and 32",
         {{2, Known(2, 1, "", false)}, {3, Known(6, 4, "", false)}},
         {0x02, 0x02, 0x00, 0x02, 0x00, 0x01, 0x80, 0x02, 0x06, 0x00, 0x03, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
         2,
         {{2, "-128"}, {3, "-1"}},
         {}},
        {"unsigned 32 hex",
         {},
         {0x02, 0x05, 0x00, 0x09, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF},
         1,
         {{9, "0xDEADBEEF"}},
         {}},
        {"byte string", {}, {0x02, 0x0A, 0x00, 0x04, 0x00, 0x03, 0x01, 0xAB, 0xFF}, 1, {{4, "0x01ABFF"}}, {}},
        {"empty byte string", {}, {0x02, 0x2A, 0x00, 0x04, 0x00, 0x00}, 1, {{4, "0x"}}, {}},
        {"text", {}, {0x02, 0x1A, 0x00, 0x06, 0x00, 0x06, 0x06, 0x03, 'H', 0x00, 'i', 0x00}, 1, {{6, "Hi"}}, {}},
        {"text length byte beyond the value is clamped",
         {},
         {0x02, 0x1A, 0x00, 0x06, 0x00, 0x04, 0xFF, 0x03, 'H', 0x00},
         1,
         {{6, "H"}},
         {}},
        {"text length byte below 2", {}, {0x02, 0x1A, 0x00, 0x06, 0x00, 0x04, 0x01, 0x03, 'H', 0x00}, 1, {{6, ""}}, {}},
        {"types 7 and 8 counted, not stored",
         {},
         {0x02, 0x07, 0x00, 0x01, 0x00, 0x01, 0xAA, 0x02, 0x08, 0x00,
          0x02, 0x00, 0x00, 0x02, 0x01, 0x00, 0x03, 0x00, 0x01, 0x7F},
         3,
         {{3, "0x7F"}},
         {1, 2}},
        {"wrong size stops after the header",
         {},
         {0x02, 0x03, 0x00, 0x05, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78},
         0,
         {},
         {5}},
        {"wrong size goes on when a record follows the header",
         {},
         {0x02, 0x03, 0x00, 0x05, 0x00, 0x04, 0x02, 0x01, 0x00, 0x07, 0x00, 0x01, 0x42},
         1,
         {{7, "0x42"}},
         {5}},
        {"type 0 stops",
         {},
         {0x02, 0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x01, 0x00, 0x07, 0x00, 0x01, 0x42},
         0,
         {},
         {7}},
        {"unknown type stops",
         {},
         {0x02, 0x0B, 0x00, 0x05, 0x00, 0x00, 0x02, 0x01, 0x00, 0x07, 0x00, 0x01, 0x42},
         0,
         {},
         {5, 7}},
        {"marker missing stops", {}, {0x03, 0x01, 0x00, 0x05, 0x00, 0x01, 0x42}, 0, {}, {5}},
        {"shorter than a header", {}, {0x02, 0x01, 0x00, 0x05, 0x00}, 0, {}, {5}},
        {"truncated second header",
         {},
         {0x02, 0x01, 0x00, 0x05, 0x00, 0x01, 0x42, 0x02, 0x01, 0x00},
         1,
         {{5, "0x42"}},
         {}},
        {"fixed value past the end", {}, {0x02, 0x05, 0x00, 0x05, 0x00, 0x04, 0x01, 0x02}, 0, {}, {5}},
        {"byte string past the end", {}, {0x02, 0x0A, 0x00, 0x05, 0xFF, 0xFF, 0x01, 0x02}, 0, {}, {5}},
        {"text past the end", {}, {0x02, 0x1A, 0x00, 0x05, 0x01, 0x00, 0xFF, 0x03}, 0, {}, {5}},
        {"skipped value past the end", {}, {0x02, 0x07, 0x00, 0x05, 0x00, 0x10, 0x01}, 0, {}, {5}},
        {"trailing zero padding",
         {},
         {0x02, 0x01, 0x00, 0x05, 0x00, 0x01, 0x42, 0x00, 0x00, 0x00},
         1,
         {{5, "0x42"}},
         {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list per case keeps parameters known from one case from changing how the next one
        // is decoded.
        HeadedParameters list;
        for (const auto& [uid, p] : c.known) list.Add(uid, p);
        // An exactly sized heap copy lets AddressSanitizer catch any read past the end.
        auto* heap = new uint8_t[c.buffer.size()];
        std::copy(c.buffer.begin(), c.buffer.end(), heap);
        EXPECT_EQ(list.ParseBuffer(heap, c.buffer.size()), c.count);
        // The buffer is released before the values are read, so the list must hold its own data
        // rather than pointers into the input.
        delete[] heap;
        for (const auto& [uid, text] : c.values) {
            const HeadedParameter* p = list.Find(uid);
            // The lines below dereference p, so a missing uid has to end the test here; the
            // remaining cases are then not run.
            ASSERT_NE(p, nullptr) << uid;
            EXPECT_EQ(p->get_Value(), text) << uid;
            EXPECT_TRUE(p->Available);
            EXPECT_TRUE(p->UpToDate);
        }
        for (uint16_t uid : c.absent) EXPECT_EQ(list.Find(uid), nullptr) << uid;
    }
}

// A new uid takes its type and length from the record and starts in hexadecimal form, whereas a
// known one only has its value and state refreshed.
TEST(HeadedParameters, ParseBufferNewAndKnownFields) {
    HeadedParameters list;
    EXPECT_EQ(list.ParseBuffer(Bytes{0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0x12, 0x34}), 1);
    const HeadedParameter* p = list.Find(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ParamType, 3);
    EXPECT_EQ(p->Length, 2);
    EXPECT_TRUE(p->AsHexa);

    // A known parameter keeps its Length and Name.
    HeadedParameter& k = list.Add(8, Known(1, 1, "0", false));
    // Add returns a reference to the stored parameter, so the name set here belongs to the list
    // and the decoded value shows through k without another Find.
    k.Name = "Gain";
    EXPECT_EQ(list.ParseBuffer(Bytes{0x02, 0x01, 0x00, 0x08, 0x00, 0x01, 0x09}), 1);
    EXPECT_EQ(k.get_Value(), "9");
    EXPECT_EQ(k.Name, "Gain");
    EXPECT_EQ(k.Length, 1);
    EXPECT_TRUE(k.Available);

    // A null pointer is accepted together with size 0 and counts as no records.
    EXPECT_EQ(list.ParseBuffer(nullptr, 0), 0);
}

struct PacketCase {
    const char* what;
    uint8_t type;
    // Size of the value field in bytes. It fixes the record size at 6 + length, whatever the text
    // would need.
    uint16_t length;
    std::string value;
    bool asHexa;
    // Expected success flag. A false still goes with a record of full size, in which the bytes
    // that could not be filled are zero.
    bool ok;
    Bytes record;  // whole record, uid 0x0102
};

// Hexadecimal text is converted pair by pair: "0xG234" gives 0x00 for the bad pair, still writes
// 0x34, and reports false. Missing digits leave zeros at the end, so "0x1234" in four bytes
// becomes 12 34 00 00 and fails. The two-byte flag of type 9 differs: its short form "0x01" is
// accepted and becomes 00 01. Types 26 and 42 go out with type byte 10. The length byte of a text
// is 2 + 2 * units, so "Hi" starts with 6, and "Hi" cut to a four-byte value starts with 4.
TEST(HeadedParameters, PacketizeOne) {
    const PacketCase cases[] = {
        {"signed 16 decimal", 4, 2, "-2", false, true, {0x02, 0x04, 0x01, 0x02, 0x00, 0x02, 0xFF, 0xFE}},
        {"unsigned 16 hex", 3, 2, "0x1234", true, true, {0x02, 0x03, 0x01, 0x02, 0x00, 0x02, 0x12, 0x34}},
        {"hex pair not hexadecimal", 3, 2, "0xG234", true, false, {0x02, 0x03, 0x01, 0x02, 0x00, 0x02, 0x00, 0x34}},
        {"hex digits missing",
         5,
         4,
         "0x1234",
         true,
         false,
         {0x02, 0x05, 0x01, 0x02, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00}},
        {"unsigned 32 decimal",
         5,
         4,
         " 4294967295 ",
         false,
         true,
         {0x02, 0x05, 0x01, 0x02, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"signed 8 decimal", 2, 1, "-128", false, true, {0x02, 0x02, 0x01, 0x02, 0x00, 0x01, 0x80}},
        {"signed 32 decimal",
         6,
         4,
         "-2147483648",
         false,
         true,
         {0x02, 0x06, 0x01, 0x02, 0x00, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {"bool decimal true", 9, 2, "TRUE", false, true, {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x00, 0x01}},
        {"bool decimal other", 9, 2, "yes", false, true, {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00}},
        {"bool hex zero", 9, 2, "0x0000", true, true, {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00}},
        {"bool hex short form of false", 9, 2, "0x00", true, true, {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00}},
        {"bool hex short form of true", 9, 2, "0x01", true, true, {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x00, 0x01}},
        {"byte string", 10, 3, "0xA1b2C3", true, true, {0x02, 0x0A, 0x01, 0x02, 0x00, 0x03, 0xA1, 0xB2, 0xC3}},
        {"byte string needs hex form", 10, 1, "12", false, false, {0x02, 0x0A, 0x01, 0x02, 0x00, 0x01, 0x00}},
        {"type 42 sent as 10", 42, 2, "0x0102", true, true, {0x02, 0x0A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x02}},
        {"text sent as 10",
         26,
         6,
         "Hi",
         false,
         true,
         {0x02, 0x0A, 0x01, 0x02, 0x00, 0x06, 0x06, 0x03, 'H', 0x00, 'i', 0x00}},
        {"text padded",
         26,
         8,
         "A",
         false,
         true,
         {0x02, 0x0A, 0x01, 0x02, 0x00, 0x08, 0x04, 0x03, 'A', 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"text cut to fit", 26, 4, "Hi", false, false, {0x02, 0x0A, 0x01, 0x02, 0x00, 0x04, 0x04, 0x03, 'H', 0x00}},
        {"text refuses hex form",
         26,
         4,
         "0x41",
         true,
         false,
         {0x02, 0x0A, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"text without room for its header", 26, 1, "", false, false, {0x02, 0x0A, 0x01, 0x02, 0x00, 0x01, 0x00}},
        {"unknown type", 0, 1, "0x01", true, false, {0x02, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00}},
        {"type 7", 7, 1, "0x01", true, false, {0x02, 0x07, 0x01, 0x02, 0x00, 0x01, 0x00}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.what);
        HeadedParameters list;
        list.Add(0x0102, Known(c.type, c.length, c.value, c.asHexa));
        // Starts as the opposite of the expected result, so a call that fails to write the flag is
        // noticed.
        bool ok = !c.ok;
        EXPECT_EQ(list.PacketizeOne(0x0102, ok), c.record);
        EXPECT_EQ(ok, c.ok);
    }
}

// The length byte of a text is the limit here, not the 400-byte field: 126 units need 2 + 2 * 126
// = 254, which fits in one byte, but 127 units need 256, which does not.
TEST(HeadedParameters, PacketizeOneTextOver126UnitsFails) {
    HeadedParameters list;
    list.Add(1, Known(26, 400, std::string(126, 'a'), false));
    list.Add(2, Known(26, 400, std::string(127, 'a'), false));
    bool ok = false;
    const Bytes fits = list.PacketizeOne(1, ok);
    EXPECT_TRUE(ok);
    // Index 6 is the first byte after the header, which for a text is its length byte.
    EXPECT_EQ(fits[6], 254);
    const Bytes wraps = list.PacketizeOne(2, ok);
    EXPECT_FALSE(ok);
    // The failed record keeps its full size, 6 + 400 bytes, so callers must look at the flag and
    // not at the size.
    EXPECT_EQ(wraps.size(), 406u);
}

// Failures show up in three ways: an empty result with the flag false, a zero-filled record with
// the flag untouched, or an exception. A caller has to set the flag before the call and be ready
// to catch HeadedParameterError.
TEST(HeadedParameters, PacketizeOneEdgeResults) {
    HeadedParameters list;
    bool ok = true;
    EXPECT_TRUE(list.PacketizeOne(3, ok).empty());  // unknown uid
    EXPECT_FALSE(ok);

    // A type this class does not encode: header only, ok as the caller left it.
    list.Add(4, Known(11, 2, "0x0102", true));
    // The unknown uid above left the flag false, so it is raised again to show that type 11 does
    // not touch it.
    ok = true;
    EXPECT_EQ(list.PacketizeOne(4, ok), (Bytes{0x02, 0x0B, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(ok);

    // Decimal texts that are no number of the type, or do not fit the record.
    list.Add(5, Known(3, 2, "65536", false));
    list.Add(6, Known(1, 1, "abc", false));
    list.Add(7, Known(5, 2, "7", false));
    list.Add(8, Known(9, 1, "true", false));
    // Uid 5 holds 65536, one more than 16 bits can carry, and uid 6 no number at all. Uids 7 and 8
    // have good texts, but type 5 needs four bytes and gets two, and type 9 needs two and gets
    // one.
    for (uint16_t uid : {5, 6, 7, 8}) EXPECT_THROW(list.PacketizeOne(uid, ok), HeadedParameterError) << uid;
}

// -300 travels as 65536 - 300 = 0xFED4. The text has three characters, so its length byte is 2 + 2
// * 3 = 8 and two zero bytes pad the ten-byte field. Its record says type 10, so the receiver must
// already know uid 0x0011 as type 26 to get text back instead of hexadecimal bytes. The receiver's
// starting values differ from the sent ones, so a record that changed nothing would be noticed.
TEST(HeadedParameters, RoundTripThroughTheRecord) {
    HeadedParameters sender;
    sender.Add(0x0010, Known(4, 2, "-300", false));
    sender.Add(0x0011, Known(26, 10, "\xC3\xA9t\xC3\xA9", false));  // UTF-8 text
    sender.Add(0x0012, Known(9, 2, "0x00", true));                  // a flag read back as false
    HeadedParameters receiver;
    receiver.Add(0x0010, Known(4, 2, "0", false));
    receiver.Add(0x0011, Known(26, 10, "", false));
    receiver.Add(0x0012, Known(9, 2, "0x01", true));
    for (uint16_t uid : {0x0010, 0x0011, 0x0012}) {
        bool ok = false;
        Bytes record = sender.PacketizeOne(uid, ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(receiver.ParseBuffer(record), 1);
        EXPECT_EQ(receiver.Find(uid)->get_Value(), sender.Find(uid)->get_Value());
    }
}

// Names are compared with case, so "gain" under uid 1 is passed over and "Gain" gives 3, the lower
// of 3 and 7, although 7 was added first. A result of 0 means that no parameter has the name.
TEST(HeadedParameters, FindUIDReturnsLowestAndCopiesShareParameters) {
    HeadedParameters list;
    HeadedParameter a;
    a.Name = "Gain";
    list.Add(7, a);
    list.Add(3, a);
    HeadedParameter b;
    b.Name = "gain";
    list.Add(1, b);
    EXPECT_EQ(list.FindUID("Gain"), 3);
    EXPECT_EQ(list.FindUID("Offset"), 0);

    // The first Add under a uid wins.
    HeadedParameter c;
    c.Name = "Other";
    EXPECT_EQ(list.Add(7, c).Name, "Gain");

    // The copy has its own set of uids but shares the parameter objects: a value set through the
    // copy appears in the original, while removing a uid from the copy leaves the original's entry
    // in place.
    HeadedParameters copy(list);
    copy.Find(3)->set_Value("0x01");
    EXPECT_EQ(list.Find(3)->get_Value(), "0x01");
    copy.Remove(3);
    EXPECT_NE(list.Find(3), nullptr);
    // Iteration runs by ascending uid, not in the order of the Add calls, which was 7, 3, 1.
    std::vector<uint16_t> order;
    for (const auto& [uid, p] : list) order.push_back(uid);
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 3, 7}));
}

}  // namespace
