// The plan of a document load: the table writes in document order with the
// fingerprint ids after them, the rows before a refused one, the
// random-access values, and the conversion a protocol-1 controller needs.
#include <gtest/gtest.h>

#include "parameters/DocumentPlan.h"

namespace {

using Rows = std::vector<std::pair<std::string, int32_t>>;

std::string Param(const std::string& name, const std::string& data, int extraChildren = 0) {
    std::string extra;
    for (int i = 0; i < extraChildren; ++i) extra += "<X" + std::to_string(i) + ">0</X" + std::to_string(i) + ">";
    return "<Parameter><Group>Config</Group><SubGroup></SubGroup><Name>" + name +
           "</Name><Description>d</Description><UIType>1</UIType><Chip>0</Chip><Address>0x0000</Address><Data>" + data +
           "</Data><NbBytes>2</NbBytes><LowLimit>0x0000</LowLimit><HighLimit>0xFFFF</HighLimit>"
           "<Protect>false</Protect>" +
           extra + "</Parameter>";
}

std::string Document(const std::string& params, const std::string& randoms = "") {
    return "<Configuration><Header><FirmwareName>S1.3.37</FirmwareName><Hash>ab</Hash></Header>" +
           (randoms.empty() ? "" : "<RandomAccessParameters>" + randoms + "</RandomAccessParameters>") +
           "<Parameters>" + params + "</Parameters></Configuration>";
}

std::string Random(const std::string& name, const std::string& data) {
    return "<Parameter><Group>Identification</Group><SubGroup></SubGroup><Name>" + name +
           "</Name><Description>d</Description><UIType>1</UIType><Address>0x20000000</Address><Data>" + data +
           "</Data><NbBytes>4</NbBytes><Protect>false</Protect></Parameter>";
}

class DocumentPlanTest : public testing::Test {
protected:
    DocumentPlanTest() {
        for (const char* name : {"XMLS_ID1", "XMLS_ID2", "GAIN", "CALIBRATION_A00"})
            table.insertEntry(name, name, 1, 0, 0, 7, 2, 0, 0xFFFF);
        table.create_label_vector_map();
        rq.fileName = "doc.xmls";
        rq.storedBytes = "the stored bytes";
    }
    Parameters table;
    cfgdoc::LoadRequest rq;
};

TEST_F(DocumentPlanTest, RowsThenTheFingerprintIdsAndTheRandomValues) {
    rq.plain = Document(Param("GAIN", "0x0005") + Param("CALIBRATION_A00", "0x0002"), Random("SN", "0x1234"));
    rq.checkIds = true;
    rq.calibData = false;
    const cfgdoc::DocumentPlan plan = cfgdoc::PlanDocumentLoad(rq, table);
    ASSERT_TRUE(plan.ok);
    const cfgdoc::DocumentFingerprint fp = cfgdoc::FingerprintOf(rq.storedBytes);
    EXPECT_EQ(plan.rows, (Rows{{"GAIN", 5}, {"XMLS_ID1", fp.id1}, {"XMLS_ID2", fp.id2}}));
    EXPECT_TRUE(plan.rowsComplete);
    EXPECT_TRUE(plan.idsFromFingerprint);
    EXPECT_EQ(plan.randoms, (std::vector<std::pair<std::string, std::string>>{{"SN", "0x1234"}}));
    EXPECT_EQ(plan.fingerprint.digest, fp.digest);
    EXPECT_EQ(plan.hashFromXml, "ab");
    EXPECT_TRUE(plan.messages.empty());
    EXPECT_EQ(table.get("GAIN"), 7);  // the plan writes nothing

    // A document that names the id rows keeps them as it has them.
    rq.plain = Document(Param("Reserved", "0x0011") + Param("Reserved", "0x0022"));
    const cfgdoc::DocumentPlan named = cfgdoc::PlanDocumentLoad(rq, table);
    ASSERT_TRUE(named.ok);
    EXPECT_FALSE(named.idsFromFingerprint);
    EXPECT_EQ(named.rows, (Rows{{"XMLS_ID1", 0x11}, {"XMLS_ID2", 0x22}}));
}

TEST_F(DocumentPlanTest, ARefusedRowEndsThePlanAfterTheRowsBeforeIt) {
    rq.plain =
        Document(Param("GAIN", "0x0001") + Param("NOPE", "0x0001") + Param("GAIN", "0x0002"), Random("SN", "0x1234"));
    const cfgdoc::DocumentPlan plan = cfgdoc::PlanDocumentLoad(rq, table);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.rows, (Rows{{"GAIN", 1}}));
    EXPECT_FALSE(plan.rowsComplete);
    EXPECT_TRUE(plan.randoms.empty());
    ASSERT_EQ(plan.messages.size(), 1u);
    EXPECT_EQ(plan.messages[0].text, "Parsing parameter [NOPE] is fail !");
    EXPECT_EQ(plan.messages[0].caption, "");
}

TEST_F(DocumentPlanTest, AnAttachedProtocolOneControllerNeedsAConvertedDocument) {
    rq.plain = Document(Param("GAIN", "0x0001", 3));  // 15 children: protocol-2 layout
    rq.attached = true;
    rq.protocol = 1;
    const cfgdoc::DocumentPlan plan = cfgdoc::PlanDocumentLoad(rq, table);
    EXPECT_FALSE(plan.ok);
    EXPECT_TRUE(plan.rows.empty());
    ASSERT_EQ(plan.messages.size(), 1u);
    EXPECT_EQ(plan.messages[0].caption, "File conversion needed");
    EXPECT_EQ(plan.messages[0].icon, plat::Icon::Error);
    rq.attached = false;
    EXPECT_TRUE(cfgdoc::PlanDocumentLoad(rq, table).ok);
}

}  // namespace
