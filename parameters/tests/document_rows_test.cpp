// Row lists and the protected documents built from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_test_support.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"

using namespace cfgdoc;

// Blanks around a field are dropped, but those inside quotes stay. A doubled quote within quotes
// stands for one, and a comma there doesn't split. A comma at the end adds an empty last field,
// and an empty line gives one empty field, not zero.
TEST(DocumentRows, SplitsFieldsWithQuotesAndBlanks) {
    using Fields = std::vector<std::string>;
    struct Case {
        const char* line;
        Fields fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},         {" a , b ,c ", {"a", "b", "c"}},
        {"a,,b,", {"a", "", "b", ""}},      {"\"x, y\",\"say \"\"hi\"\"\"", {"x, y", "say \"hi\""}},
        {"\" kept \" ,z", {" kept ", "z"}}, {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitRowListLine(c.line), c.fields) << c.line;
}

TEST(DocumentRows, ReadsTheFixtureList) {
    const auto rec = ParseRowList(docfx::ReadAll(docfx::DataPath("template_rows.csv")));
    EXPECT_EQ(rec.Head, (XXMLHEAD{"S2.3.04", "Test template, two sections", "", ""}));
    // Both counts are fatal because the lines below index into the two vectors.
    ASSERT_EQ(rec.RandomCount, 3);
    ASSERT_EQ(rec.ParamCount, 5);
    EXPECT_EQ(rec.Randoms[1].Name, "Serial Number");
    EXPECT_EQ(rec.Randoms[1].DisplayName, "Serial");
    EXPECT_EQ(rec.Randoms[2].Description, "Product text, UTF-16");
    EXPECT_EQ(rec.Randoms[2].Data, "");
    EXPECT_EQ(rec.Params[0].Name, "EDGE_GAIN_R1");
    EXPECT_EQ(rec.Params[1].DisplayName, "Edge gain N");
    EXPECT_EQ(rec.Params[2].Name, "Phy_W_mm(x10)");
    EXPECT_EQ(rec.Params[4].Protect, "internal");
}

TEST(DocumentRows, RefusesMalformedListsNamingTheLine) {
    struct Case {
        const char* text;
        const char* needle;
    } cases[] = {
        {"header,FirmwareName,S2.3.04\nrow,a\n", "line 2: unknown row kind"},
        {"header,FirmwareName,S2.3.04\n\nparam,a,b\n", "line 3"},
        {"header,FirmwareName,S2.3.04\nrandom,1,2,3,4,5,6,7,8,9,10,11\n", "line 2"},
        {"header,Comment,x\n", "line 1: unknown header field"},
        {"param,G,S,N,D,2,0,0x0,0x1,2,0x0,0xFF,false\n", "no header FirmwareName"},
        // A Windows-1252 editor's file: "\x80" is the euro sign there.
        {"header,FirmwareName,S2.3.04\n# costs 5 \x80\nheader,MoreInfo,x\n", "line 2: not UTF-8 text"},
        {"header,FirmwareName,S2.3.04\nheader,MoreInfo,caf\xE9\r\n", "line 2: not UTF-8 text"},
    };
    for (const auto& c : cases) {
        try {
            ParseRowList(c.text);
            ADD_FAILURE() << c.text;
        } catch (const DocumentError& e) {
            // Looks for the fragment anywhere in the message, so the wording around it may change
            // freely.
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
    }
}

TEST(DocumentRows, AWindows1252ListReadsOnceTranscoded) {
    // The blank after \x80 also ends the escape; without it the letters of "caf" would be read as
    // further hex digits.
    const std::string list = "header,FirmwareName,S2.3.04\nheader,MoreInfo,5 \x80 caf\xE9\n";
    EXPECT_EQ(ParseRowList(Windows1252ToUtf8(list)).Head.MoreInfo, "5 \xE2\x82\xAC caf\xC3\xA9");
}

class DocumentRowsProtected : public docfx::TempDirTest {};

TEST_F(DocumentRowsProtected, BuiltTemplateDecryptsToTheListsRecord) {
    const std::string rows = docfx::ReadAll(docfx::DataPath("template_rows.csv"));
    const std::string stored = BuildProtectedDocument(rows, KeyRole::Template);
    const std::string plain = DecryptDocument(stored, KeyRole::Template);
    EXPECT_EQ(plain.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n", 0), 0u);
    const auto doc = ConfigDocument::Parse(plain);
    EXPECT_TRUE(ReadDocument(doc).HasFirmwareName());
    EXPECT_EQ(ReadRecord(doc), ParseRowList(rows));

    // Without random rows there is no random-access section.
    const std::string noRandom =
        "header,FirmwareName,S2.3.04\n"
        "param,G,S,N,D,2,0,0x0,0x1,2,0x0,0xFF,false\n";
    const auto doc2 =
        ConfigDocument::Parse(DecryptDocument(BuildProtectedDocument(noRandom, KeyRole::Document), KeyRole::Document));
    EXPECT_FALSE(doc2.RandomSection());
    EXPECT_EQ(ReadRecord(doc2).ParamCount, 1);
}
