/*
 * Checks an INI reader and writer that follow the rules of the Windows profile functions. Parse or
 * Load builds the document, Get and its variants look up values, Set edits lines in memory, and
 * Text or Save gives the result. Reading is lenient, so odd lines and missing files yield missing
 * keys, not errors. Writing touches only the line concerned, but a document that is written out
 * uses CRLF line ends.
 */
#include "platform/Files.h"
#include "platform/Ini.h"
#include "protocol/Bytes.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// One document holds many awkward cases: a byte-order mark, a key before any section, a key
// repeated in other case, both kinds of line end and a section that appears twice. Several tests
// share it, so a changed line can affect more than one of them.
const char kDoc[] =
    "\xEF\xBB\xBF"
    "top=before any section\n"
    "[Device]\n"
    "  vid_HEX  =  1a2b  \n"
    "Quoted = \"  spaced value  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Empty=\n"
    "Number=abc\n"
    "Signed= -42xyz\n"
    "Trail=value ; not a comment\n"
    "; Hidden=1\n"
    "   ;Indented=1\n"
    "NoEquals\n"
    "vid_hex=second\r\n"
    "[ other ]\n"
    "Key=one\n"
    "[DEVICE]\n"
    "Late=only in the repeated section\n";

}  // namespace

TEST(IniFile, ReaderFollowsTheProfileRules) {
    IniFile ini = IniFile::Parse(kDoc);
    struct Case {
        const char* section;
        const char* key;
        const char* expect;  // nullptr: missing
    } cases[] = {
        {"DEVICE", "VID_HEX", "1a2b"},             // names without case, blanks trimmed, first match wins
        {"device", "quoted", "  spaced value  "},  // one pair of quotes removed, inner blanks kept
        {"Device", "Single", "x"},
        {"Device", "Half", "\"open"},  // no closing quote: kept as written
        {"Device", "Empty", ""},
        {"Device", "Trail", "value ; not a comment"},
        {"Device", "Hidden", nullptr},  // ";" at line start: a comment
        {"Device", "Indented", nullptr},
        {"Device", "NoEquals", nullptr},
        {"Device", "Late", nullptr},  // only the first section of a name is read
        {"Other", "Key", "one"},      // blanks inside the brackets trimmed
        {"Missing", "Key", nullptr},
        {"Device", "top", nullptr},
        {"", "top", nullptr},
    };
    for (const Case& c : cases) {
        // The optional keeps a missing key apart from an empty value: "Empty" must be present and
        // hold "", while "Hidden" must not be found at all.
        std::optional<std::string> v = ini.Get(c.section, c.key);
        if (c.expect)
            EXPECT_EQ(v, std::optional<std::string>(c.expect)) << c.section << "/" << c.key;
        else
            EXPECT_FALSE(v) << c.section << "/" << c.key << " = " << *v;
    }
    EXPECT_EQ(ini.GetString("Missing", "Key", "dflt"), "dflt");
    // A key that is present but empty wins over the default here, unlike in GetInt, where an empty
    // value gives the default.
    EXPECT_EQ(ini.GetString("Device", "Empty", "dflt"), "");
}

TEST(IniFile, NumbersTakeTheLeadingDigits) {
    IniFile ini = IniFile::Parse(kDoc);
    // A value without leading digits counts as 0; the default of 5 is used only when the key is
    // missing or its value is empty.
    EXPECT_EQ(ini.GetInt("Device", "Number", 5), 0);  // "abc"
    EXPECT_EQ(ini.GetInt("Device", "Signed", 5), -42);
    EXPECT_EQ(ini.GetInt("Device", "Empty", 5), 5);
    EXPECT_EQ(ini.GetInt("Device", "Absent", 5), 5);
    EXPECT_EQ(ini.GetInt("Device", "vid_hex", 5), 1);                                   // "1a2b": leading "1"
    // 99999999999 less 23 times 2^32 leaves 1215752191, which still fits a positive int.
    EXPECT_EQ(IniFile::Parse("[a]\nn=99999999999\n").GetInt("a", "n", 0), 1215752191);  // wraps at 32 bits
}

TEST(IniFile, LongValuesAreCutAt1023Characters) {
    std::string longAscii(1500, 'x');
    std::string longUtf8;
    // Makes 1100 characters in 2200 bytes. The limit counts characters, so 1023 of them remain,
    // 2046 bytes; a cut at byte 1023 would split a character.
    for (int i = 0; i < 1100; ++i) longUtf8 += "\xC3\xA9";  // U+00E9, two bytes each
    IniFile ini = IniFile::Parse("[s]\na=" + longAscii + "\nb=" + longUtf8 + "\n");
    EXPECT_EQ(ini.Get("s", "a")->size(), 1023u);
    EXPECT_EQ(ini.Get("s", "b")->size(), 2046u);  // 1023 whole characters
    // GetWhole is the way to reach a value beyond the limit.
    EXPECT_EQ(ini.GetWhole("s", "a")->size(), 1500u);
}

TEST(IniFile, MissingFileIsAnEmptyDocument) {
    plattest::ScratchDir dir;
    // Loading an absent file does not fail, so each lookup falls back to its default and a program
    // can run without the file.
    IniFile ini = IniFile::Load(dir / "absent.ini");
    EXPECT_FALSE(ini.Get("DEVICE", "VID_HEX"));
    EXPECT_EQ(ini.GetInt("DEVICE", "NOISE_TH_MAX", 100), 100);
    EXPECT_EQ(ini.Text(), "");
}

TEST(IniFile, WriterReplacesInPlaceAppendsAndKeepsEverythingElse) {
    IniFile ini = IniFile::Parse(
        "; head\n"
        "[Glidra]\n"
        "multiMonitor = 1\n"
        "Option=7\n"
        "\n"
        "[Monitor0]\n"
        "Flags=1\n"
        "\n");
    // Section and key are matched without regard to case. The rewritten line loses the blanks
    // around "=", giving multiMonitor=2, while lines that are not set keep their text.
    ini.Set("GLIDRA", "MultiMonitor", "2");                           // in place, the file's spelling of the key kept
    ini.Set("Glidra", "PrimaryCX", "1920");                           // end of its section, before the blank line
    ini.Set("Monitor1", "Flags", "0");                                // new section at the end
    // The value ends at its first line break, so only "a" is stored. Otherwise the rest would
    // become lines of its own and, after a reload, a second [Glidra] section with another Option.
    ini.Set("Monitor0", "Device_Path", "a\r\n[Glidra]\r\nOption=0");  // no injected lines
    // The input uses bare line feeds and the output CRLF throughout. PrimaryCX and Device_Path go
    // before the blank line that closes their section, so the spacing between sections survives.
    EXPECT_EQ(ini.Text(),
              "; head\r\n"
              "[Glidra]\r\n"
              "multiMonitor=2\r\n"
              "Option=7\r\n"
              "PrimaryCX=1920\r\n"
              "\r\n"
              "[Monitor0]\r\n"
              "Flags=1\r\n"
              "Device_Path=a\r\n"
              "\r\n"
              "[Monitor1]\r\n"
              "Flags=0\r\n");
    EXPECT_EQ(IniFile::Parse(ini.Text()).GetInt("Glidra", "Option", -1), 7);
}

TEST(IniFile, UnchangedFileRoundTripsByteForByte) {
    std::optional<std::string> original = ReadFile(KVX_TEST_DATA_DIR "/profile.ini");
    ASSERT_TRUE(original);
    plattest::ScratchDir dir;
    IniFile ini = IniFile::Load(KVX_TEST_DATA_DIR "/profile.ini");
    EXPECT_EQ(ini.GetString("glidra", "titletext", ""), "PC Fennick");  // after the byte-order mark
    ini.Set("Glidra", "TitleText", "PC Fennick");                       // same value: the line stays as written
    // The data file must already hold 800 here, since the saved bytes are compared with the
    // original. Anyone who edits profile.ini has to keep this value and the title in step with the
    // test.
    ini.Set("Monitor0", "Frequency", "800");
    ASSERT_TRUE(ini.Save(dir / "out.ini"));
    // Covers the byte-order mark, line ends and spacing as well, which a comparison of values
    // would miss.
    EXPECT_EQ(ReadFile(dir / "out.ini"), original);
}

TEST(IniFile, SaveCreatesTheFile) {
    plattest::ScratchDir dir;
    // Starting from an absent file is the normal way to create one: Load gives an empty document,
    // Set adds the section and Save writes it. Save does not create a missing folder, as the last
    // check shows.
    IniFile ini = IniFile::Load(dir / "new.ini");
    ini.Set("Mouse", "Speed", "10");
    ASSERT_TRUE(ini.Save(dir / "new.ini"));
    EXPECT_EQ(ReadFile(dir / "new.ini"), std::optional<std::string>("[Mouse]\r\nSpeed=10\r\n"));
    EXPECT_FALSE(ini.Save(dir / "no-such-folder/new.ini"));
}

namespace {

// UTF-16 little-endian bytes of ASCII or UTF-8 text (test data).
std::string Utf16Le(const std::u16string& text) {
    const std::vector<uint8_t> bytes = proto::PutUnits16(text, false);
    // Built from a pair of iterators because each ASCII unit contains a zero byte, where a C
    // string would end.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(IniFile, Utf16LittleEndianFileIsReadAndSavedInItsEncoding) {
    plattest::ScratchDir dir;
    const std::string bom = "\xFF\xFE";
    ASSERT_TRUE(
        WriteFileAtomic(dir / "unicode.ini", bom + Utf16Le(u"[Glidra]\r\nTitleText=Caf\u00e9 \u20ac\r\nOption=7\r\n")));
    IniFile ini = IniFile::Load(dir / "unicode.ini");
    // Callers get UTF-8 whatever the encoding of the file: é becomes C3 A9 and € becomes E2 82 AC.
    EXPECT_EQ(ini.GetString("Glidra", "TitleText", ""), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(ini.GetInt("Glidra", "Option", -1), 7);
    // One edit in place and one new section, so both ways of writing have to produce two-byte
    // units, and the file must keep its mark.
    ini.Set("Glidra", "Option", "8");
    ini.Set("Monitor0", "Flags", "1");
    ASSERT_TRUE(ini.Save(dir / "unicode.ini"));
    // Every unit stays two bytes: no byte is inserted before a line feed.
    EXPECT_EQ(ReadFile(dir / "unicode.ini"),
              bom + Utf16Le(u"[Glidra]\r\nTitleText=Caf\u00e9 \u20ac\r\nOption=8\r\n[Monitor0]\r\nFlags=1\r\n"));

    // Big-endian UTF-16 is not read (nor is it by Windows): no key is found.
    EXPECT_FALSE(IniFile::Parse("\xFE\xFF" + std::string("\0[\0a\0]\0\r\0\n\0k\0=\0001", 17)).Get("a", "k"));
}

TEST(IniFile, LoneCrEndsALineAndTheWriterReplacesInPlace) {
    // Mixes lone CR, CRLF and lone LF. If a lone CR did not end a line, "[Mouse]" and the two keys
    // after it would run together and no key would be found.
    IniFile ini = IniFile::Parse("[Mouse]\rSpeed=10\rDBLCLK_Interval=400\r\n[Beep]\nFile=a.wav\r");
    EXPECT_EQ(ini.GetInt("Mouse", "Speed", -1), 10);
    EXPECT_EQ(ini.GetInt("Mouse", "DBLCLK_Interval", -1), 400);
    EXPECT_EQ(ini.GetString("Beep", "File", ""), "a.wav");
    ini.Set("Mouse", "Speed", "12");
    EXPECT_EQ(ini.Text(), "[Mouse]\r\nSpeed=12\r\nDBLCLK_Interval=400\r\n[Beep]\r\nFile=a.wav\r\n");
}

TEST(IniFile, AppendedSectionFollowsTheLastLineDirectly) {
    IniFile ini = IniFile::Parse("[Glidra]\r\nOption=7\r\n");
    // The document has no blank line at its end, so none is added before the new header. In the
    // earlier writer test the blank line before [Monitor1] came from the input.
    ini.Set("Monitor0", "Flags", "1");
    EXPECT_EQ(ini.Text(), "[Glidra]\r\nOption=7\r\n[Monitor0]\r\nFlags=1\r\n");
}

TEST(IniFile, DefaultLosesItsTrailingBlanks) {
    IniFile ini = IniFile::Parse("[s]\nk=value  \n");
    // Blanks and tabs at the end of the default are dropped, while leading ones stay, as the next
    // line shows. When the key exists the default plays no part.
    EXPECT_EQ(ini.GetString("s", "missing", "dflt \t "), "dflt");
    EXPECT_EQ(ini.GetString("s", "missing", "  lead"), "  lead");
    EXPECT_EQ(ini.GetString("s", "k", "dflt  "), "value");
    // A default made only of blanks shrinks to an empty string.
    EXPECT_EQ(IniFile::ProfileDefault("   "), "");
}
