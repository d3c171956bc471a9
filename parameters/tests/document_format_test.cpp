// The document layout: encodings accepted by the readers, the positional
// record reader, the indented writer, value texts and the name mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameters/ConfigDocument.h"

using namespace cfgdoc;

namespace {

// Fills the twelve children a Parameter of this section must have and leaves DisplayName, AsHexa
// and UID empty. A row from here is therefore written with twelve children unless a test sets one
// of those three or asks for DisplayName through the options.
XXMLPARAMS Param(const std::string& group, const std::string& name, const std::string& data) {
    XXMLPARAMS p;
    p.Group = group;
    p.SubGroup = "Sub";
    p.Name = name;
    p.Description = name + " description";
    p.UIType = "2";
    p.Chip = "0";
    p.Address = "0x10";
    p.Data = data;
    p.NbBytes = "2";
    p.LowLimit = "0x0";
    p.HighLimit = "0xFFFF";
    p.Protect = "false";
    return p;
}

// SubGroup is empty on purpose, so the writer has to produce an empty-element tag for it.
// DisplayName stays empty too, which gives nine children under the default options.
XXMLRANDOM Random(const std::string& group, const std::string& name) {
    XXMLRANDOM r;
    r.Group = group;
    r.SubGroup = "";
    r.Name = name;
    r.Description = "desc";
    r.UIType = "2";
    r.Address = "0x20000010";
    r.Data = "0x00000001";
    r.NbBytes = "4";
    r.Protect = "true";
    return r;
}

// The counts are plain fields that nothing in the struct ties to the vectors. A test that adds a
// row must raise the matching count as well, because the record's == compares both.
XXMLSTRUCT SmallRecord() {
    XXMLSTRUCT rec;
    rec.Head.FirmwareName = "S2.3.04";
    rec.Head.Hash = "ABC";
    rec.Randoms = {Random("Info", "Serial Number")};
    rec.Params = {Param("Touch", "EDGE_GAIN_R1", "0x0040")};
    rec.RandomCount = 1;
    rec.ParamCount = 1;
    return rec;
}

// A document with one Parameter, in the form an encoding case needs.
std::string Doc(const std::string& encoding, const std::string& description) {
    // The encoding argument only changes the declaration; the bytes of description go in as given,
    // so the caller must supply them in the declared code page. The line feed right after the
    // declaration is also relied on: the "no declaration" case cuts the text there.
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\n<Configuration><Header><FirmwareName>S2.3.04</FirmwareName></Header>"
           "<Parameters><Parameter><Group>G</Group><SubGroup/><Name>N</Name><Description>" +
           description +
           "</Description><UIType>2</UIType><Chip>0</Chip><Address>0x0</Address><Data>0x0001</Data>"
           "<NbBytes>2</NbBytes><LowLimit>0x0</LowLimit><HighLimit>0xFF</HighLimit>"
           "<Protect>false</Protect></Parameter></Parameters></Configuration>";
}

// Widens each byte to one 16-bit unit with a zero high byte, which is correct for U+0000 to U+00FF
// only. For example '<' (0x3C) becomes 3C 00 in little-endian order and 00 3C in big-endian order.
std::string Utf16(const std::string& ascii, bool bigEndian, bool bom) {
    std::string out;
    if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned char c : ascii) {
        // The cases hold ASCII plus U+00E9, written as the byte 0xE9 here.
        if (bigEndian) {
            // The zero byte is appended as a char. A string literal "\0" would append nothing,
            // since its length ends at the first zero.
            out += '\0';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
            out += '\0';
        }
    }
    return out;
}

}  // namespace

// The comparison is byte for byte, so it also fixes the order of the children, the two-space
// indentation, the space before "/>" and the absence of a line end after the closing root tag.
TEST(DocumentWriter, WritesTheIndentedLayoutWithCrLfAndEmptyElementTags) {
    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
        "<Configuration xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
        "  <Header>\r\n"
        "    <FirmwareName>S2.3.04</FirmwareName>\r\n"
        "    <MoreInfo />\r\n"
        "    <Hash>ABC</Hash>\r\n"
        "    <AuthenticationHash />\r\n"
        "  </Header>\r\n"
        "  <RandomAccessParameters>\r\n"
        "    <Parameter>\r\n"
        "      <Group>Info</Group>\r\n"
        "      <SubGroup />\r\n"
        "      <Name>Serial Number</Name>\r\n"
        "      <Description>desc</Description>\r\n"
        "      <UIType>2</UIType>\r\n"
        "      <Address>0x20000010</Address>\r\n"
        "      <Data>0x00000001</Data>\r\n"
        "      <NbBytes>4</NbBytes>\r\n"
        "      <Protect>true</Protect>\r\n"
        "    </Parameter>\r\n"
        "  </RandomAccessParameters>\r\n"
        "  <Parameters>\r\n"
        "    <Parameter>\r\n"
        "      <Group>Touch</Group>\r\n"
        "      <SubGroup>Sub</SubGroup>\r\n"
        "      <Name>EDGE_GAIN_R1</Name>\r\n"
        "      <Description>EDGE_GAIN_R1 description</Description>\r\n"
        "      <UIType>2</UIType>\r\n"
        "      <Chip>0</Chip>\r\n"
        "      <Address>0x10</Address>\r\n"
        "      <Data>0x0040</Data>\r\n"
        "      <NbBytes>2</NbBytes>\r\n"
        "      <LowLimit>0x0</LowLimit>\r\n"
        "      <HighLimit>0xFFFF</HighLimit>\r\n"
        "      <Protect>false</Protect>\r\n"
        "    </Parameter>\r\n"
        "  </Parameters>\r\n"
        "</Configuration>";
    // With the default options an empty AuthenticationHash still gets its tag, while an empty
    // DisplayName with nothing behind it is left out, so the Parameters end at Protect.
    EXPECT_EQ(WriteDocumentText(SmallRecord()), expected);

    // Without the mark and without the random-access section.
    WriteOptions noRandom;
    noRandom.randomSection = false;
    const std::string plain = WriteDocumentText(SmallRecord(), noRandom, false);
    // rfind with start position 0 can match only at the very beginning, so the result 0 means that
    // the text starts with the declaration and no mark precedes it.
    EXPECT_EQ(plain.rfind("<?xml", 0), 0u);
    EXPECT_EQ(plain.find("RandomAccessParameters"), std::string::npos);
}

TEST(DocumentWriter, WindowStyleWritesDisplayNameAlwaysAndNoAsHexaUidOrEmptyAuthentication) {
    XXMLSTRUCT rec = SmallRecord();
    // Both texts are filled so that their absence from the output can come only from the option,
    // not from the rule that leaves out empty values.
    rec.Params[0].AsHexa = "yes";
    rec.Params[0].UID = "12";
    WriteOptions window;
    window.alwaysAuthenticationHash = false;
    window.alwaysDisplayName = true;
    window.asHexaAndUid = false;
    const std::string text = WriteDocumentText(rec, window);
    EXPECT_EQ(text.find("AuthenticationHash"), std::string::npos);
    // The fragment runs from the empty tag to the end of the section, which proves that
    // DisplayName is the last child there. The Params check below does the same although AsHexa
    // and UID hold text.
    EXPECT_NE(text.find("      <DisplayName />\r\n    </Parameter>\r\n  </RandomAccessParameters>"), std::string::npos);
    EXPECT_NE(text.find("      <DisplayName />\r\n    </Parameter>\r\n  </Parameters>"), std::string::npos);
    EXPECT_EQ(text.find("AsHexa"), std::string::npos);
    EXPECT_EQ(text.find("<UID>"), std::string::npos);
}

TEST(DocumentWriter, RoundTripKeepsEveryTextIncludingMarkupAndLineBreaks) {
    XXMLSTRUCT rec = SmallRecord();
    // Holds a line break, angle brackets, an ampersand and quotes, so the round trip works only if
    // the writer escapes markup. The break has to come back as a single line feed even though the
    // layout itself uses CR LF.
    rec.Head.MoreInfo = "GUI Version 1.4.12 r792\nDevice: S2.3.04(r0) <a & b> \"q\"";
    rec.Head.AuthenticationHash = "0123456789abcdef0123456789abcdef01234567";
    rec.Randoms[0].DisplayName = "Serial";
    rec.Params.push_back(Param("Touch", "TEXT_ROW", std::string(2000, 'x')));  // no 1023 cut
    // This row gets all three optional texts while row 0 has none, so one document covers both the
    // long and the short form of a Parameter.
    rec.Params[1].DisplayName = "Text row";
    rec.Params[1].AsHexa = "yes";
    rec.Params[1].UID = "65535";
    rec.ParamCount = 2;
    for (bool bom : {true, false}) {
        const auto doc = ConfigDocument::Parse(WriteDocumentText(rec, {}, bom));
        // Compares whole records, including the counts and the digest fields. Reading from memory
        // must therefore leave FileDigest zero, as it is in rec.
        EXPECT_EQ(ReadRecord(doc), rec) << "bom " << bom;
        EXPECT_TRUE(ReadDocument(doc).HasProtocol2Layout() == false);  // the first Parameter has 12 children
    }
}

TEST(DocumentWriter, EmptyDisplayNameIsWrittenWhenAsHexaOrUidFollowSoPositionsHold) {
    XXMLSTRUCT rec = SmallRecord();
    rec.Params[0].UID = "7";  // AsHexa and DisplayName empty
    const auto doc = ConfigDocument::Parse(WriteDocumentText(rec));
    const auto first = ElementAt(doc.ParametersSection(), 0);
    // Fatal on failure, because the checks below index up to the last child. The count is the
    // twelve required children plus DisplayName, AsHexa and UID.
    ASSERT_EQ(ElementCount(first), kParamChildCount);
    // If the two empty elements were dropped, UID would move up to the place of DisplayName, and a
    // reader going by position would take "7" for the display name.
    EXPECT_STREQ(ElementAt(first, kParamDisplayName).name(), "DisplayName");
    EXPECT_STREQ(ElementAt(first, kParamAsHexa).name(), "AsHexa");
    EXPECT_EQ(TextAt(first, kParamUID), "7");
    EXPECT_TRUE(ReadDocument(doc).HasProtocol2Layout());
}

TEST(DocumentReader, AcceptsEveryEncodingAndLineEndTheToolsMet) {
    // C3 A9 is the UTF-8 form of U+00E9. The ISO-8859-1 case feeds the same character as the
    // single byte E9 and must end up with these two bytes.
    const std::string e_acute_utf8 = "caf\xC3\xA9";
    struct Case {
        const char* what;
        std::string bytes;
        std::string description;  // expected, UTF-8
    } cases[] = {
        {"utf-8, LF", Doc("utf-8", e_acute_utf8), e_acute_utf8},
        {"utf-8 with mark, CR LF",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Configuration>\r\n<Header>\r\n"
         "<FirmwareName>S2.3.04</FirmwareName>\r\n</Header>\r\n<Parameters>\r\n<Parameter>"
         "<Group>G</Group><SubGroup/><Name>N</Name><Description>two\r\nlines</Description>"
         "<UIType>2</UIType><Chip>0</Chip><Address>0x0</Address><Data>0x0001</Data>"
         "<NbBytes>2</NbBytes><LowLimit>0x0</LowLimit><HighLimit>0xFF</HighLimit>"
         "<Protect>false</Protect></Parameter>\r\n</Parameters>\r\n</Configuration>\r\n",
         "two\nlines"},
        {"no declaration", Doc("utf-8", "plain").substr(Doc("utf-8", "plain").find('\n') + 1), "plain"},
        {"utf-16 LE with mark", Utf16(Doc("utf-16", "x"), false, true), "x"},
        {"utf-16 BE with mark", Utf16(Doc("utf-16", "x"), true, true), "x"},
        {"utf-16 LE without mark", Utf16(Doc("utf-16", "x"), false, false), "x"},
        {"utf-16 BE without mark", Utf16(Doc("utf-16", "x"), true, false), "x"},
        {"utf-16 with a utf-8 declaration", Utf16(Doc("utf-8", "x"), false, true), "x"},
        {"iso-8859-1 transcoded", Doc("ISO-8859-1", "caf\xE9"), e_acute_utf8},
        {"windows-1252 transcoded", Doc("windows-1252", "\x80 5"), "\xE2\x82\xAC 5"},
    };
    // The cases differ in bytes but not in meaning, so all of them share the checks on firmware
    // name and row count. The trace puts the case's name into a failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rec = ReadRecord(ConfigDocument::Parse(c.bytes));
        EXPECT_EQ(rec.Head.FirmwareName, "S2.3.04");
        ASSERT_EQ(rec.ParamCount, 1);
        // Descriptions are compared in UTF-8 whatever the source was: byte 80 of windows-1252 is
        // the euro sign and becomes E2 82 AC. CR LF inside a text arrives as LF, as XML line-end
        // handling requires.
        EXPECT_EQ(rec.Params[0].Description, c.description);
    }
}

TEST(DocumentReader, RefusesWhatItCannotReadAsCorruptedFile) {
    // The last two cases damage a valid UTF-16 document at its end: one extra byte leaves half a
    // unit, and the bytes 00 D8 form the lone high surrogate D800. That string needs its explicit
    // length 2 because it begins with a zero byte.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not well-formed", "<Configuration><Header></Configuration>"},
        {"text only", "hello"},
        {"other declared code page", Doc("shift_jis", "x")},
        {"invalid utf-8", Doc("utf-8", "caf\xE9")},
        {"utf-16 with an odd length", Utf16(Doc("utf-16", "x"), false, true) + "<"},
        {"utf-16 with an unpaired surrogate", Utf16(Doc("utf-16", "x"), false, true) + std::string("\x00\xD8", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written as try and catch instead of EXPECT_THROW because the message matters too: every
        // cause must give the same text. Another exception type is not caught here and fails the
        // test.
        try {
            ConfigDocument::Parse(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const DocumentError& e) {
            EXPECT_STREQ(e.what(), kMsgCorruptedFile);
        }
    }
}

TEST(DocumentReader, ExpandsNoDtdEntities) {
    // MoreInfo mixes an internal entity, an external one, a predefined one and a character
    // reference. Only the last two may turn into text, and the document type declaration itself
    // must not make the parse fail.
    const std::string bytes =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE Configuration [<!ENTITY boom \"EXPANDED\"> "
        "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>\n"
        "<Configuration><Header><FirmwareName>S2.3.04</FirmwareName>"
        "<MoreInfo>&boom;&ext;&amp;&#x41;</MoreInfo></Header></Configuration>";
    const auto head = ReadHeader(ConfigDocument::Parse(bytes));
    EXPECT_EQ(head.MoreInfo.find("EXPANDED"), std::string::npos);
    // "root:" is how a Unix password file usually begins, so finding it would mean that the
    // external entity had been loaded from disk.
    EXPECT_EQ(head.MoreInfo.find("root:"), std::string::npos);
    EXPECT_NE(head.MoreInfo.find("&A"), std::string::npos);  // predefined entity and reference
}

TEST(DocumentReader, HeaderIsTheRootsFirstChildAndOnlyFirmwareNameIsRequired) {
    const auto onlyName =
        ConfigDocument::Parse("<Configuration><Head><FirmwareName>T1.2.03</FirmwareName></Head></Configuration>");
    // The element is called Head here, not Header, and is still accepted because it is taken by
    // its position under the root.
    EXPECT_TRUE(ReadDocument(onlyName).HasFirmwareName());
    const auto rec = ReadRecord(onlyName);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into several macro arguments.
    EXPECT_EQ(rec.Head, (XXMLHEAD{"T1.2.03", "", "", ""}));
    EXPECT_EQ(rec.ParamCount, 0);   // no Parameters section: no rows
    EXPECT_EQ(rec.RandomCount, 0);  // no random-access section: valid

    const auto wrongFirst = ConfigDocument::Parse(
        "<Configuration><Header><MoreInfo>x</MoreInfo><FirmwareName>T</FirmwareName></Header>"
        "</Configuration>");
    // FirmwareName is present but second, and that does not count: it has to be the header's first
    // child.
    EXPECT_FALSE(ReadDocument(wrongFirst).HasFirmwareName());

    // Header children are found by name; GUIVersion is read past.
    const auto full = ConfigDocument::Parse(
        "<Configuration><Header><FirmwareName>S2.5.01</FirmwareName><MoreInfo>m</MoreInfo>"
        "<Hash>h</Hash><GUIVersion>1.4</GUIVersion><AuthenticationHash>a</AuthenticationHash>"
        "</Header></Configuration>");
    EXPECT_EQ(ReadHeader(full), (XXMLHEAD{"S2.5.01", "m", "h", "a"}));
}

TEST(DocumentReader, IgnoredRandomGroupsAreSkippedWhateverTheirCase) {
    XXMLSTRUCT rec = SmallRecord();
    // Four rows belong to ignored groups in mixed case and one does not. RandomCount is still 5,
    // the size of the vector, since it is the writer that filters.
    rec.Randoms = {Random("General", "a"), Random("general", "b"), Random("INTERFACES", "c"), Random("Tcop", "d"),
                   Random("Info", "kept")};
    rec.RandomCount = 5;
    const std::string text = WriteDocumentText(rec);
    EXPECT_EQ(text.find("<Group>General</Group>"), std::string::npos);  // writers leave them out

    // A document that carries them anyway: readers skip them.
    const std::string withIgnored =
        "<Configuration><Header><FirmwareName>S2.3.04</FirmwareName></Header>"
        "<RandomAccessParameters>"
        "<Parameter><Group>General</Group><SubGroup/><Name>x</Name></Parameter>"
        "<Parameter><Group>Info</Group><SubGroup/><Name> Serial </Name><Description/><UIType>2</UIType>"
        "<Address>0x1</Address><Data>0x0</Data><NbBytes>4</NbBytes><Protect>false</Protect></Parameter>"
        "<Parameter><Group>general</Group><SubGroup/><Name>y</Name></Parameter>"
        "</RandomAccessParameters></Configuration>";
    // The two ignored Parameters have just three children each and still do not stop the read.
    const auto read = ReadRecord(ConfigDocument::Parse(withIgnored));
    ASSERT_EQ(read.RandomCount, 1);
    EXPECT_EQ(read.Randoms[0].Name, "Serial");  // trimmed
    EXPECT_EQ(read.Randoms[0].DisplayName, "");
    // With false as second argument the random-access section is not read into the record, so even
    // the "Info" row that was kept above is gone.
    EXPECT_EQ(ReadRecord(ConfigDocument::Parse(withIgnored), false).RandomCount, 0);

    for (const char* g : {"General", "general", "GENERAL", "interfaces", "tcop"})
        EXPECT_TRUE(IsIgnoredRandomGroup(g)) << g;
    // The whole group name has to match; a longer name that merely begins with an ignored one is
    // kept.
    EXPECT_FALSE(IsIgnoredRandomGroup("Generals"));
}

TEST(DocumentReader, OptionalParameterChildrenGoByNameThenPosition) {
    const std::string head = "<Configuration><Header><FirmwareName>S2.5.01</FirmwareName></Header><Parameters>";
    // The blanks around N check that the record trims names. The Data text is Base64 and has to
    // come through as it stands, without being decoded.
    const std::string twelve =
        "<Group>G</Group><SubGroup>S</SubGroup><Name>  N  </Name><Description>D</Description>"
        "<UIType>6</UIType><Chip>0</Chip><Address>0x0</Address><Data>AAE=</Data><NbBytes>2</NbBytes>"
        "<LowLimit>0x0</LowLimit><HighLimit>0xFF</HighLimit><Protect>internal</Protect>";
    struct Case {
        const char* what;
        std::string tail;
        XXMLPARAMS expect;
    } cases[] = {
        {"all three", "<DisplayName>Shown</DisplayName><AsHexa>yes</AsHexa><UID>9</UID>", {}},
        {"DisplayName left out", "<AsHexa>yes</AsHexa><UID>9</UID>", {}},
        {"only DisplayName", "<DisplayName>Shown</DisplayName>", {}},
        {"unknown names by position", "<Shown>Shown</Shown><Hex>yes</Hex><Id>9</Id>", {}},
    };
    // The expected texts are filled in after the table because the three fields are the last of
    // fifteen in XXMLPARAMS. The other fields of expect stay empty and are not compared.
    cases[0].expect.DisplayName = "Shown", cases[0].expect.AsHexa = "yes", cases[0].expect.UID = "9";
    // AsHexa sits in the thirteenth place here, where DisplayName would be. Since its name is
    // known it goes to its own field, and DisplayName has to stay empty.
    cases[1].expect.AsHexa = "yes", cases[1].expect.UID = "9";
    cases[2].expect.DisplayName = "Shown";
    // None of these names is known, so the thirteenth, fourteenth and fifteenth child are taken as
    // DisplayName, AsHexa and UID.
    cases[3].expect.DisplayName = "Shown", cases[3].expect.AsHexa = "yes", cases[3].expect.UID = "9";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto doc =
            ConfigDocument::Parse(head + "<Parameter>" + twelve + c.tail + "</Parameter></Parameters></Configuration>");
        // auto makes p a copy, so it outlives the temporary record. at() throws when no row was
        // read, where [] would be undefined behaviour.
        const auto p = ReadRecord(doc).Params.at(0);
        EXPECT_EQ(p.Name, "N");
        EXPECT_EQ(p.Data, "AAE=");
        EXPECT_EQ(p.Protect, "internal");
        EXPECT_EQ(p.DisplayName, c.expect.DisplayName);
        EXPECT_EQ(p.AsHexa, c.expect.AsHexa);
        EXPECT_EQ(p.UID, c.expect.UID);
    }

    // Too few children is an error naming the parameter.
    const auto shortDoc =
        ConfigDocument::Parse(head +
                              "<Parameter><Group>G</Group><SubGroup/><Name>Short</Name></Parameter></Parameters>"
                              "</Configuration>");
    // The Parameter stops after three of the twelve required children, and the whole read fails
    // instead of returning a partly filled row.
    EXPECT_THROW(ReadRecord(shortDoc), DocumentError);
}

TEST(DocumentReader, ProtocolTwoLayoutLooksAtTheFirstParameterOnly) {
    XXMLSTRUCT rec = SmallRecord();
    rec.Params.push_back(Param("Touch", "B", "0x1"));
    // Only the second row grows to fifteen children; the first keeps twelve. The swap below
    // changes the answer without changing the set of rows.
    rec.Params[1].UID = "3";
    rec.ParamCount = 2;
    EXPECT_FALSE(ReadDocument(ConfigDocument::Parse(WriteDocumentText(rec))).HasProtocol2Layout());
    std::swap(rec.Params[0], rec.Params[1]);
    EXPECT_TRUE(ReadDocument(ConfigDocument::Parse(WriteDocumentText(rec))).HasProtocol2Layout());
}

TEST(DocumentValues, DataTextByKindAndSize) {
    // Padding is a minimum, not a cut: 300 in two bytes gives "0x012c", while -1 in two bytes
    // keeps all eight digits of its 32-bit pattern. Size 1 is not padded (10 gives "0xa"), and at
    // size 4 kind 1 is filled to eight digits but kind 2 is not. Kinds 4, 6 and 7 give no text.
    struct Case {
        int kind, size;
        int32_t value;
        const char* text;  // nullptr: the source text is kept
    } cases[] = {
        {1, 1, 10, "0xa"},        {1, 2, 10, "0x000a"},   {1, 4, 10, "0x0000000a"},   {0, 3, 0x123456, "0x123456"},
        {1, 2, 0x12, "0x0012"},   {2, 2, 0x1f, "0x001f"}, {2, 4, 0x12345, "0x12345"}, {3, 2, 1, "0x0001"},
        {5, 2, -1, "0xffffffff"}, {5, 2, 300, "0x012c"},  {4, 8, 0, nullptr},         {6, 2, 0, nullptr},
        {7, 2, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto t = FormatDataText(c.kind, c.size, c.value);
        // The branches need no braces because the gtest macros are built so that a following else
        // binds to this if.
        if (c.text)
            EXPECT_EQ(t, std::optional<std::string>(c.text)) << c.kind << "/" << c.size;
        else
            EXPECT_FALSE(t.has_value()) << c.kind;
    }
}

TEST(DocumentValues, FirmwareNamePositionsAndShortNames) {
    // The parts are taken by position: family at index 0, major at 1, minor at 3 and build from 5
    // on, with the dots at 2 and 4 between them. The build stays text, so its leading zero is
    // kept.
    const auto p = ParseFirmwareName("S2.3.04");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->family, 'S');
    EXPECT_EQ(p->major, '2');
    EXPECT_EQ(p->minor, '3');
    EXPECT_EQ(p->build, "04");
    // The longest of these has six characters, one fewer than the name parsed above, and is
    // refused as a whole.
    for (const char* shortName : {"", "S", "S2.3.0"}) EXPECT_FALSE(ParseFirmwareName(shortName));
}

TEST(DocumentValues, ProtectionLevelsIgnoreCase) {
    EXPECT_EQ(ParseProtection("FALSE"), Protection::Public);
    EXPECT_EQ(ParseProtection("True"), Protection::Customer);
    EXPECT_EQ(ParseProtection("Internal"), Protection::Internal);
    // An empty text gives a level of its own and is not treated as public.
    EXPECT_EQ(ParseProtection(""), Protection::Unknown);
}

TEST(DocumentNames, OlderNamesMapOntoTableRows) {
    DocumentNameMap map;
    // The order matters, since the map counts the plain "Reserved" names it has seen: the first
    // gives XMLS_ID1, the second XMLS_ID2, and the third stays at XMLS_ID2. The numbered forms do
    // not depend on that count, and names already in table form or in other case pass unchanged.
    const std::vector<std::pair<std::string, std::string>> sequence = {
        {"Phy_W_mm", "Phy_W_mm(x10)"},    {"Phy_H_mm", "Phy_H_mm(x10)"}, {"Reserved", "XMLS_ID1"},
        {"EDGE_GAIN_R1", "EDGE_GAIN_R1"}, {"Reserved", "XMLS_ID2"},      {"Reserved", "XMLS_ID2"},
        {"Reserved_1", "XMLS_ID1"},       {"Reserved_2", "XMLS_ID2"},    {"Phy_W_mm(x10)", "Phy_W_mm(x10)"},
        {"reserved", "reserved"},
    };
    for (const auto& [doc, row] : sequence) EXPECT_EQ(map.Map(doc), row) << doc;

    DocumentNameMap fresh;  // a new document starts again at XMLS_ID1
    EXPECT_EQ(fresh.Map("Reserved"), "XMLS_ID1");
}

TEST(DocumentReader, ChildTextIsAllTextBelowItHoweverDeep) {
    const auto doc = ConfigDocument::Parse(
        "<Configuration><Header><FirmwareName>S2.3.04</FirmwareName>"
        "<MoreInfo>a<b>b<c/>c</b><![CDATA[<d>]]></MoreInfo></Header></Configuration>");
    // Text before, inside and after nested elements is joined in document order, and the CDATA
    // content is added literally, so its "<d>" is not an element.
    EXPECT_EQ(ReadHeader(doc).MoreInfo, "abc<d>");

    // A reader that called itself once per level would need 200000 nested calls here and could
    // exhaust the stack, so collecting the text must not recurse with depth.
    const int depth = 200000;
    std::string deep = "<Configuration><Header><FirmwareName>S2.3.04</FirmwareName><MoreInfo>";
    for (int i = 0; i < depth; ++i) deep += "<a>";
    deep += "x";
    for (int i = 0; i < depth; ++i) deep += "</a>";
    deep += "</MoreInfo></Header></Configuration>";
    EXPECT_EQ(ReadHeader(ConfigDocument::Parse(deep)).MoreInfo, "x");
}

// The reading both loaders start from: positions count elements only, a
// section may be there and empty, and the header's optional children are
// taken in order (the record finds them by name instead).
TEST(DocumentReading, PositionsHeaderOrderAndSectionsAsTheLoadersSeeThem) {
    const auto doc = ConfigDocument::Parse(
        "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName><Hash>h</Hash><MoreInfo>m</MoreInfo>"
        "<AuthenticationHash>a</AuthenticationHash></Header><RandomAccessParameters> </RandomAccessParameters>"
        "<Parameters><!-- before -->"
        "<Parameter> <Group>G</Group><!-- note --><SubGroup/><Name> N </Name>text<DisplayName> </DisplayName>"
        "</Parameter>"
        "<Parameter><SubGroup/><Group>G</Group><Name>M</Name></Parameter>"
        "</Parameters></Configuration>");
    const DocumentReading r = ReadDocument(doc);

    EXPECT_TRUE(r.HasFirmwareName());
    EXPECT_EQ(r.header.ChildCount(), 4u);
    // Only the second slot is filled: Hash is met first, so the MoreInfo behind it comes too late
    // for its turn, and AuthenticationHash is not reached past it. The lookup by name in the next
    // check finds all of them.
    EXPECT_EQ(r.headerInOrder, (HeaderInOrder{std::nullopt, "h", std::nullopt, std::nullopt}));
    EXPECT_EQ(ReadHeader(doc), (XXMLHEAD{"T1.3.31", "m", "h", "a"}));
    EXPECT_NE(r.headerMarkup.find("<Hash>h</Hash>"), std::string::npos);

    // The section holds nothing but a blank, so the flag is true while the list is empty. Only the
    // flag tells this from a document without the section, as in the last block.
    EXPECT_TRUE(r.hasRandoms);
    EXPECT_TRUE(r.randoms.empty());
    ASSERT_TRUE(r.hasParameters);
    ASSERT_EQ(r.parameters.size(), 2u);
    const ElementRow& first = r.parameters[0];
    EXPECT_EQ(first.ChildCount(), 4u);  // neither comment nor text is a child
    EXPECT_TRUE(first.FirstChildIsGroup());
    EXPECT_EQ(first.NameAt(3), "DisplayName");
    EXPECT_FALSE(first.HasDisplayName(3));  // blank: the Name is shown
    // The reading keeps the blanks around the text; trimming is done when the record is built.
    EXPECT_EQ(first.TextAt(kParamName), " N ");
    // The row has four children, and asking for a later position gives an empty text, not an
    // error.
    EXPECT_EQ(first.TextAt(kParamData), "");  // past the last child
    EXPECT_FALSE(r.parameters[1].FirstChildIsGroup());
    EXPECT_FALSE(r.HasProtocol2Layout());

    // An empty header is still a readable document: the parse succeeds and the lack of a firmware
    // name shows only in the reading.
    const auto bare = ReadDocument(ConfigDocument::Parse("<Configuration><Header/></Configuration>"));
    EXPECT_FALSE(bare.hasParameters);
    EXPECT_FALSE(bare.hasRandoms);
    EXPECT_FALSE(bare.HasFirmwareName());
}
