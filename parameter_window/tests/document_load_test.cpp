// The loader's parse step on its own (it shows nothing and reports the
// failure in its result), and the order in which the window object shows
// what the parse collected around a question.
#include <gtest/gtest.h>

#include "parameter_window/DocumentLoad.h"
#include "parameter_window/tests/loader_rig.h"
#include "parameters/DocumentPlan.h"

using loadertest::DocumentOf;
using loadertest::LoaderRig;

// The first Parameter has its SubGroup before its Group and is expected to give the message about
// a missing Group. Parsing goes on to the second, whose UIType "x" ends it with an error. The
// result must hold both.
TEST(LoaderParse, FailedDocumentShowsNothingAndKeepsItsMessages) {
    LoaderRig rig;  // scripted prompts, no controller
    loader::LoadInput in;
    in.bytes =
        "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header><Parameters>"
        "<Parameter><SubGroup/><Group>Touch</Group><Name>NoGroup</Name></Parameter>"
        "<Parameter><Group>Touch</Group><SubGroup/><Name>D</Name><Description/><UIType>x</UIType>"
        "<Chip>0</Chip><Address>0x0</Address><Data>0x1</Data><NbBytes>2</NbBytes><LowLimit>0x0</LowLimit>"
        "<HighLimit>0x1</HighLimit><Protect>false</Protect></Parameter>"
        "</Parameters></Configuration>";

    const loader::LoadResult r = loader::ParseDocument(in, {});
    EXPECT_TRUE(rig.prompts.boxes().empty());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Corrupted XML! Group is not defined for at least one of the parameters.");
    EXPECT_FALSE(r.question);
    // Rethrowing a null exception pointer is undefined, so the test stops here if there is none.
    // Rethrowing is the way to read the stored exception's text.
    ASSERT_TRUE(r.error);
    try {
        std::rethrow_exception(r.error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Parameter 'D': The UIType text is not a decimal number.");
    }
    // The identity the document names is in the result, not in the device.
    ASSERT_TRUE(r.identity);
    // The name's 1.3.31 gives the leading digits 1331.
    EXPECT_EQ(r.identity->firmwareId, 0x13311000u);
    EXPECT_EQ(rig.device.get_firmwareId(), 0u);
    EXPECT_TRUE(rig.device.m_Parameters.isEmpty());
}

TEST(LoaderUpdate, WarningsAroundAQuestionKeepTheirOrder) {
    LoaderRig rig;
    rig.Connect(sim::Profile::Composite(sim::Family::T, 0x13311400));
    rig.LoadTemplate(loadertest::ReadData("template_p1.csv"));
    // Loading the template may show boxes of its own, so later indexes count from here.
    const size_t before = rig.prompts.boxes().size();
    // Queued before the load, which asks its question while it runs.
    rig.prompts.QueueAnswer(plat::Answer::Ok);
    rig.Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "param,Touch,Gain,MISSING_A,a,2,0,0x0,0x0001,2,0x0,0xFF,false\n"
                   "param,Panel,Channels,Phy_X0,a,1,0,0x0020,0x0005,2,0x0,0xFFFF,true\n"
                   "param,Touch,Gain,MISSING_B,b,2,0,0x0,0x0001,2,0x0,0xFF,false\n"));

    const auto boxes = rig.prompts.boxes();
    // Stops the test on a wrong count, because the lines below index the boxes. The question must
    // sit between the two warnings, as its row does in the document.
    ASSERT_EQ(boxes.size(), before + 3);
    EXPECT_EQ(boxes[before].text, "Parameter 'MISSING_A' does not exist. Parameter is discarded.");
    EXPECT_EQ(boxes[before + 1].buttons, plat::Buttons::OkCancel);
    EXPECT_EQ(boxes[before + 2].text, "Parameter 'MISSING_B' does not exist. Parameter is discarded.");
    const pgrid::ParameterGrid& panel = rig.GridOf("Panel");
    // The answer Ok moves the value given for Phy_X0 to the model's Phy_X1.
    EXPECT_EQ(panel.Text(static_cast<size_t>(panel.FindRow(pgrid::kColOriginalName, "Phy_X1")), pgrid::kColValueText),
              "0x0005");
}

// The window's loader and the configuration job's plan read one document
// through the same rows: a comment between a Parameter's children moves
// no position in either, and a Parameter too short for its positions is
// named with the same text by both.
TEST(LoaderParse, ReadsTheSameRowsAsTheLoadPlan) {
    const std::string gain =
        "<Parameter><Group>Touch</Group><!-- c --><SubGroup/><Name> GAIN </Name><Description>g</Description>"
        "<UIType>1</UIType><Chip>0</Chip><Address>0x0</Address>\n<Data>0x0005</Data><NbBytes>2</NbBytes>"
        "<LowLimit>0x0</LowLimit><HighLimit>0xFF</HighLimit><Protect>false</Protect></Parameter>";
    const std::string shortRow = "<Parameter><Group>Touch</Group><SubGroup/><Name> Short </Name></Parameter>";
    const auto document = [](const std::string& params) {
        return "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header><Parameters><!-- p -->" + params +
               "</Parameters></Configuration>";
    };
    Parameters table;
    table.insertEntry("GAIN", "g", 1, 0, 0, 7, 2, 0, 0xFF);
    table.create_label_vector_map();
    cfgdoc::LoadRequest rq;
    rq.fileName = "doc.xmls";

    loadertest::UseSettings();
    loader::LoadInput in;  // no controller: the document names one of protocol 1
    in.bytes = rq.plain = document(gain);
    const loader::LoadResult r = loader::ParseDocument(in, {});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.table.get("GAIN"), 5);
    const cfgdoc::DocumentPlan plan = cfgdoc::PlanDocumentLoad(rq, table);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.rows, (std::vector<std::pair<std::string, int32_t>>{{"GAIN", 5}}));

    in.bytes = rq.plain = document(gain + shortRow);
    const loader::LoadResult failed = loader::ParseDocument(in, {});
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Parameter 'Short' has fewer than 12 children.");
    }
    const cfgdoc::DocumentPlan refused = cfgdoc::PlanDocumentLoad(rq, table);
    EXPECT_FALSE(refused.ok);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0].text, "Parameter 'Short' has fewer than 12 children.");
}
