// The loader against simulated controllers: the initial load of a
// protocol-1 controller's template, protocol 2 loading nothing, update mode
// (renamed documents, the Phy questions, random-access values), protection
// levels and row shades.
#include <gtest/gtest.h>

#include "parameter_window/tests/loader_rig.h"

using loadertest::DocumentOf;
using loadertest::LoaderRig;
using loadertest::LoaderTest;
using pgrid::ParameterGrid;
using sim::Family;
using sim::Profile;
namespace col = pgrid;

namespace {

// The simulated controller reports protocol 1 with this firmware, which SetUp checks before it
// loads anything.
constexpr uint32_t kProtocol1Firmware = 0x13311400;

// A protocol-1 controller with the fixture template loaded.
class Protocol1Loaded : public LoaderTest {
protected:
    // The controller is connected before the template is loaded, because the protocol decides
    // whether a load does anything. A failed ASSERT here makes the test framework skip the test
    // body.
    void SetUp() override {
        Connect(Profile::Composite(Family::T, kProtocol1Firmware));
        ASSERT_EQ(device.get_ProtocolVersion(), 1);
        LoadTemplate(loadertest::ReadData("template_p1.csv"));
    }

    // Looks a value up by OriginalName, since the displayed name can differ. ASSERT cannot be used
    // in a function that returns a value, so a missing row is reported with EXPECT and gives an
    // empty text instead of an index made from -1.
    std::string Value(const std::string& group, const std::string& name) {
        const ParameterGrid& g = GridOf(group);
        const int r = g.FindRow(col::kColOriginalName, name);
        EXPECT_GE(r, 0) << name;
        return r < 0 ? "" : g.Text(static_cast<size_t>(r), col::kColValueText);
    }

    // The row must exist: FindRow's -1 is not caught here. The reference points into the model's
    // grid, so read it before a load or destroyConfig replaces the grids.
    const pgrid::GridCell& ValueCell(const std::string& group, const std::string& name) {
        const ParameterGrid& g = GridOf(group);
        return g.Cell(static_cast<size_t>(g.FindRow(col::kColOriginalName, name)), col::kColValueText);
    }
};

}  // namespace

TEST_F(Protocol1Loaded, TemplateBecomesTableGridsAndRandomAccessList) {
    EXPECT_EQ(params.window().title, "Device Parameters - T1.3.31");
    EXPECT_EQ(device.get_FW_MoreInfo(), "Loader fixture template");
    // Without a customer digest the random-access rows are not counted, so
    // their tab goes at the end of the section; its grid stays in its slot.
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"Touch", "Panel", "Hidden"}));
    EXPECT_EQ(params.window().Tab(0).tag, pgrid::kTagLegacy);
    EXPECT_EQ(params.get_CountTabsParams(), 3);
    EXPECT_EQ(params.window().selectedTab(), 0);
    EXPECT_EQ(params.get_SelectedTab(), 0u);

    const ParameterGrid& touch = GridOf("Touch");
    // OriginalName keeps the document's name while ParamName may hold a friendlier one:
    // EDGE_GAIN_RN is displayed as "Edge gain N". Lookups therefore use OriginalName.
    EXPECT_EQ(Column(touch, col::kColOriginalName),
              (std::vector<std::string>{"EDGE_GAIN_R1", "EDGE_GAIN_RN", "TOUCH_ENABLE", "AFE_GAIN"}));
    EXPECT_EQ(Column(touch, col::kColParamName),
              (std::vector<std::string>{"EDGE_GAIN_R1", "Edge gain N", "TOUCH_ENABLE", "AFE_GAIN"}));
    // Each value is shown by its kind: 0x40 as decimal 64, 1 as "True", and 0x0303 stays
    // hexadecimal.
    EXPECT_EQ(Column(touch, col::kColValueText), (std::vector<std::string>{"64", "64", "True", "0x0303"}));
    // The template has no customer digest, so the protection column stays blank and each row is
    // visible.
    EXPECT_EQ(Column(touch, col::kColProtection), (std::vector<std::string>(4, "")));
    EXPECT_EQ(Visible(touch), (std::vector<bool>(4, true)));

    // The device table: every Parameter a row, in document order, indexed.
    std::vector<std::string> names;
    for (const auto& e : device.m_Parameters.getConfiguration()) names.push_back(e.name);
    // Ten entries from the three table groups in one list, while the Touch grid above shows only
    // its own four.
    EXPECT_EQ(names, (std::vector<std::string>{"EDGE_GAIN_R1", "EDGE_GAIN_RN", "Phy_X1", "Phy_Xn", "Phy_Y1", "Phy_Yn",
                                               "TOUCH_ENABLE", "AFE_GAIN", "XMLS_ID1", "XMLS_ID2"}));
    const ConfigEntry gain = device.m_Parameters.getConfiguration()[0];
    EXPECT_EQ(gain, (ConfigEntry{"EDGE_GAIN_R1", "Edge gain row 1", UiType::TrackBar, 0, 0x10, 0x40, 2, 0, 0xFF}));
    EXPECT_EQ(device.m_Parameters.get("EDGE_GAIN_RN"), 0x40);
    EXPECT_EQ(device.m_Parameters.get("TOUCH_ENABLE"), 1);
    EXPECT_EQ(device.m_Parameters.get_nChip("AFE_GAIN"), 1);
    EXPECT_EQ(device.m_Parameters.get("AFE_GAIN"), 0x0303);

    // The pending table is a copy with its own index.
    EXPECT_EQ(params.get_ParametersTemp().getConfiguration(), device.m_Parameters.getConfiguration());
    EXPECT_EQ(params.get_ParametersTemp().get("Phy_Yn"), 0x1E);

    // One slot per random-access Parameter outside the ignored groups; the
    // refused one leaves the last slot empty.
    const auto& list = device.get_RandomAccessParameters();
    // Five slots are made but only four are filled: the refused "Odd Value" takes no slot in
    // between, and the unused one is left at the end.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].get_Name(), "Hardware ID");
    EXPECT_EQ(list[0].get_Address(), 0x20000000u);
    EXPECT_EQ(list[0].get_UIType(), 1);
    EXPECT_EQ(list[0].get_NbBytes(), 4);
    EXPECT_EQ(list[0].get_Value(), "0x00000000");
    EXPECT_EQ(list[0].get_Group(), "Device Info");
    EXPECT_EQ(list[0].get_SubGroup(), "Ids");
    EXPECT_EQ(list[1].get_Name(), "Serial Number");
    EXPECT_EQ(list[2].get_Name(), "Product");
    EXPECT_EQ(list[3].get_Name(), "Locked");
    // The list keeps the hexadecimal text, while the grid below shows the same value as "False".
    EXPECT_EQ(list[3].get_Value(), "0x0000");
    EXPECT_EQ(list[4].get_Name(), "");

    // Fetched by slot because its page is not among the tabs. The three table grids take slots 0
    // to 2, so this one is in slot 3.
    const ParameterGrid& info = *params.window().Grid(3);
    EXPECT_EQ(info.name(), "Device Info");
    EXPECT_EQ(info.kind(), pgrid::GridKind::RandomAccessParameters);
    EXPECT_EQ(Column(info, col::kColOriginalName),
              (std::vector<std::string>{"Hardware ID", "Odd Value", "Serial Number", "Product", "Locked"}));
    EXPECT_EQ(Column(info, col::kColParamName),
              (std::vector<std::string>{"Hardware ID", "Odd Value", "Serial", "Product", "Locked"}));
    EXPECT_EQ(Column(info, col::kColValueText),
              (std::vector<std::string>{"0x00000000", "", "12345", "Touch", "False"}));
    // The refused row keeps no index and cannot be edited, so no edit
    // reaches the entry of the parameter after it.
    EXPECT_EQ(Column(info, col::kColIndex), (std::vector<std::string>{"0", "", "1", "2", "3"}));
    EXPECT_TRUE(info.IsReadOnly(1, col::kColValueText));
    EXPECT_FALSE(info.IsReadOnly(2, col::kColValueText));

    const auto boxes = prompts.boxes();
    // The template as a whole loads with a single box, for the discarded row; later tests count
    // their boxes from there.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Parameter 'Odd Value' is an Hex. Its 'NbBytes' must be even, not odd.");
    EXPECT_EQ(boxes[0].caption, "Brisvane Warning: Parameter discarded");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Error);
}

// Uses its own rig, because the Protocol1Loaded fixture would already have loaded a template. The
// same template that fills the window under protocol 1 must leave window, tables and list as they
// were, and without showing a message.
TEST(LoaderProtocol2, ConnectedControllerLoadsNothing) {
    LoaderRig rig;
    rig.Connect(Profile::Protocol2(0x25011400));
    ASSERT_EQ(rig.device.get_ProtocolVersion(), 2);
    rig.LoadTemplate(loadertest::ReadData("template_p1.csv"));
    EXPECT_TRUE(rig.params.window().tabs().empty());
    EXPECT_EQ(rig.params.window().Grid(0), nullptr);
    // The title has no firmware name after it, which shows that not even the header was applied.
    EXPECT_EQ(rig.params.window().title, "Device Parameters");
    EXPECT_TRUE(rig.device.m_Parameters.isEmpty());
    EXPECT_TRUE(rig.device.m_HeadedParameters.Empty());
    EXPECT_TRUE(rig.device.get_RandomAccessParameters().empty());
    EXPECT_EQ(rig.device.get_FW_MoreInfo(), "No more info about firmware");
    EXPECT_TRUE(rig.prompts.boxes().empty());
}

TEST(LoaderProtocol1, DocumentOfProtocol2FirmwareNeedsConversion) {
    LoaderRig rig;
    rig.Connect(Profile::Composite(Family::T, kProtocol1Firmware));
    const std::string error =
        rig.LoadError(DocumentOf("header,FirmwareName,T2.5.01\n"
                                 "param,Touch,,A,a,2,0,0x0,0x0001,2,0x0,0xFF,false,,yes,7\n"));
    // The expected text is put together from what() of a plain std::exception, because its wording
    // depends on the standard library.
    EXPECT_EQ(error, std::string(kLoadXmlFailedText) + std::exception().what());
    const auto boxes = rig.prompts.boxes();
    // The reason reaches the user through this box; the error text itself is only the general one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This file comes from FW lower than 2.5.x and needs to be converted first.");
    EXPECT_EQ(boxes[0].caption, "File conversion needed");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Information);
    EXPECT_TRUE(rig.device.m_Parameters.isEmpty());
}

TEST_F(Protocol1Loaded, UpdateMapsOldNamesAndMarksChangedValues) {
    // The fixture's template has already shown one box, so only the boxes after this count belong
    // to the update.
    const size_t before = prompts.boxes().size();
    // Each row tests one rule. The two Reserved rows must end up in XMLS_ID1 and XMLS_ID2,
    // EDGE_GAIN_R1 changes from 0x40 to 0x41, EDGE_GAIN_RN repeats its old value, and the last two
    // names are not in the model, one of them protected.
    Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "param,Hidden,,Reserved,Old fingerprint 1,0,0,0x0,0x1234,2,0x0,0xFFFF,internal\n"
                   "param,Hidden,,Reserved,Old fingerprint 2,0,0,0x0,0x5678,2,0x0,0xFFFF,internal\n"
                   "param,Touch,Gain,EDGE_GAIN_R1,Edge gain row 1,2,0,0x0010,0x0041,2,0x0,0xFF,false\n"
                   "param,Touch,Gain,EDGE_GAIN_RN,Edge gain last row,2,0,0x0012,0x0040,2,0x0,0xFF,false\n"
                   "param,Touch,Gain,MISSING_ONE,Not in the model,2,0,0x0,0x0001,2,0x0,0xFF,false\n"
                   "param,Touch,Gain,MISSING_HIDDEN,Protected and not in the model,2,0,0x0,0x1,2,0x0,0xFF,true\n"));

    EXPECT_EQ(Value("Hidden", "XMLS_ID1"), "0x1234");
    EXPECT_EQ(Value("Hidden", "XMLS_ID2"), "0x5678");
    // Bold text and the tool tip mark a value that differs from the loaded one.
    EXPECT_TRUE(ValueCell("Hidden", "XMLS_ID1").bold);
    EXPECT_EQ(ValueCell("Hidden", "XMLS_ID2").toolTip, "Not up to date");
    // 0x41 is shown in decimal.
    EXPECT_EQ(Value("Touch", "EDGE_GAIN_R1"), "65");
    // The document gives 0x0040, which the row already has, so it is not marked.
    EXPECT_FALSE(ValueCell("Touch", "EDGE_GAIN_RN").bold);

    // The pending table takes the new values; the device table keeps its own
    // until a write.
    EXPECT_EQ(params.get_ParametersTemp().get("XMLS_ID1"), 0x1234);
    EXPECT_EQ(params.get_ParametersTemp().get("XMLS_ID2"), 0x5678);
    EXPECT_EQ(params.get_ParametersTemp().get("EDGE_GAIN_R1"), 0x41);
    EXPECT_EQ(device.m_Parameters.get("XMLS_ID1"), 0);
    // Still ten: an update changes rows that exist and adds none for the missing names.
    EXPECT_EQ(device.m_Parameters.get_Size(), 10);
    EXPECT_EQ(params.window().title, "Device Parameters - T1.3.31");

    // A missing parameter is reported by its Name; a protected one the user
    // could not see is left out silently.
    const auto boxes = prompts.boxes();
    // Two parameters are missing but only one box is added.
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, "Parameter 'MISSING_ONE' does not exist. Parameter is discarded.");
    EXPECT_EQ(boxes.back().icon, plat::Icon::Warning);
}

// The value 0x0100 is 256, one above the high limit 0xFF of 255. A single value out of range fails
// the load instead of being discarded with a warning, as unknown names are.
TEST_F(Protocol1Loaded, UpdateOfAPendingValueOutsideItsLimitsFailsTheLoad) {
    const std::string error =
        LoadError(DocumentOf("header,FirmwareName,T1.3.31\n"
                             "param,Touch,Gain,EDGE_GAIN_R1,Edge gain row 1,2,0,0x0010,0x0100,2,0x0,0xFF,false\n"));
    // Only the beginning is compared, because the text of the underlying error follows it. rfind
    // with position 0 can match at the start alone.
    EXPECT_EQ(error.rfind(kLoadXmlFailedText, 0), 0u) << error;
}

// Random-access values have no pending copy: the update changes the device's list at once and
// marks the entry as not up to date. In the table case above, the device keeps its old value.
TEST_F(Protocol1Loaded, UpdateOfRandomAccessValues) {
    Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "random,Device Info,Ids,Serial Number,Serial number,2,0x20000004,777,4,false\n"
                   "random,Device Info,Flags,Locked,Lock flag,3,0x2000000C,0x0001,2,false\n"
                   "random,Device Info,Ids,Unknown Id,Not in the model,1,0x20000040,0x01,2,false\n"));
    // Entry 1 is Serial Number and entry 3 is Locked, the order set by the template and kept by
    // the update.
    const auto& list = device.get_RandomAccessParameters();
    EXPECT_EQ(list[1].get_Value(), "777");
    EXPECT_FALSE(list[1].get_UpToDate());
    // The entry holds the Data text the codec writes, not the shown "True".
    EXPECT_EQ(list[3].get_Value(), "0x0001");
    EXPECT_EQ(Value("Device Info", "Locked"), "True");
    EXPECT_TRUE(ValueCell("Device Info", "Locked").bold);
    // The page of the group is back, with its grid, since rows were counted.
    EXPECT_EQ(GridOf("Device Info").name(), "Device Info");
    EXPECT_TRUE(prompts.Saw("Parameter 'Unknown Id' does not exist. Parameter is discarded."));
}

namespace {

// One pairing of model names, document names and answers. The two naming schemes share Phy_X1 and
// Phy_Y1, which mean the last channel in the old one and the first channel in the new one, so
// matching by name alone can put a value in the wrong row.
struct PhyCase {
    const char* what;
    bool oldTable;  // the model has Phy_X0/Phy_X1/Phy_Y0/Phy_Y1
    // Given to the prompts in this order.
    std::vector<plat::Answer> answers;
    // The number of boxes the update adds: one after Ok, two after Cancel.
    size_t questions;
    std::vector<std::pair<const char*, const char*>> values;  // name, Value_text after the load
};

// A model with the old names. Its values 0x0001, 0x002F, 0x0002 and 0x001E differ from those in
// PhyDocument, so a row that was left alone can be told from one that was updated.
const char* kOldTable =
    "header,FirmwareName,T1.3.21\n"
    "param,Touch,Gain,EDGE_GAIN_R1,Edge gain row 1,2,0,0x0010,0x0040,2,0x0,0xFF,false\n"
    "param,Panel,Channels,Phy_X0,First sense channel,1,0,0x0020,0x0001,2,0x0,0xFFFF,true\n"
    "param,Panel,Channels,Phy_X1,Last sense channel,1,0,0x0022,0x002F,2,0x0,0xFFFF,true\n"
    "param,Panel,Channels,Phy_Y0,First drive channel,1,0,0x0024,0x0002,2,0x0,0xFFFF,true\n"
    "param,Panel,Channels,Phy_Y1,Last drive channel,1,0,0x0026,0x001E,2,0x0,0xFFFF,true\n";

// Builds the same four addresses and values under either set of names, so any difference in the
// result comes from the names. In both forms the first and last sense channels are 0x0005 and
// 0x0031, and the drive channels 0x0006 and 0x0021.
std::string PhyDocument(bool oldNames) {
    const char* x0 = oldNames ? "Phy_X0" : "Phy_X1";
    const char* x1 = oldNames ? "Phy_X1" : "Phy_Xn";
    const char* y0 = oldNames ? "Phy_Y0" : "Phy_Y1";
    const char* y1 = oldNames ? "Phy_Y1" : "Phy_Yn";
    return DocumentOf(std::string("header,FirmwareName,T1.3.31\n") + "param,Panel,Channels," + x0 +
                      ",a,1,0,0x0020,0x0005,2,0x0,0xFFFF,true\n" + "param,Panel,Channels," + x1 +
                      ",b,1,0,0x0022,0x0031,2,0x0,0xFFFF,true\n" + "param,Panel,Channels," + y0 +
                      ",c,1,0,0x0024,0x0006,2,0x0,0xFFFF,true\n" + "param,Panel,Channels," + y1 +
                      ",d,1,0,0x0026,0x0021,2,0x0,0xFFFF,true\n" +
                      "param,Touch,Gain,EDGE_GAIN_R1,Edge gain row 1,2,0,0x0010,0x0042,2,0x0,0xFF,false\n");
}

}  // namespace

TEST(LoaderUpdate, PhyRenameQuestions) {
    using plat::Answer;
    // After Ok, one answer covers all four names: the old Phy_X0 goes to Phy_X1 and the old Phy_X1
    // to Phy_Xn, and likewise for Y. After Cancel, rows match by plain name: the document's Phy_X0
    // is dropped, its Phy_X1 value 0x0031 lands in the model's Phy_X1, and Phy_Xn keeps 0x002F.
    // The Y pair is then asked about separately, hence two answers.
    const PhyCase cases[] = {
        {"old document, new model, OK",
         false,
         {Answer::Ok},
         1,
         {{"Phy_X1", "0x0005"}, {"Phy_Xn", "0x0031"}, {"Phy_Y1", "0x0006"}, {"Phy_Yn", "0x0021"}}},
        {"old document, new model, Cancel",
         false,
         {Answer::Cancel, Answer::Cancel},
         2,
         {{"Phy_X1", "0x0031"}, {"Phy_Xn", "0x002F"}, {"Phy_Y1", "0x0021"}, {"Phy_Yn", "0x001E"}}},
        {"new document, old model, OK",
         true,
         {Answer::Ok},
         1,
         {{"Phy_X0", "0x0005"}, {"Phy_X1", "0x0031"}, {"Phy_Y0", "0x0006"}, {"Phy_Y1", "0x0021"}}},
        {"new document, old model, Cancel",
         true,
         {Answer::Cancel, Answer::Cancel},
         2,
         {{"Phy_X0", "0x0001"}, {"Phy_X1", "0x0005"}, {"Phy_Y0", "0x0002"}, {"Phy_Y1", "0x0006"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so no values, boxes or unused answers carry over.
        LoaderRig rig;
        rig.Connect(Profile::Composite(Family::T, kProtocol1Firmware));
        rig.LoadTemplate(c.oldTable ? kOldTable : loadertest::ReadData("template_p1.csv"));
        const size_t before = rig.prompts.boxes().size();
        // Queued after the template load, so a box shown by that load cannot use up an answer.
        for (auto a : c.answers) rig.prompts.QueueAnswer(a);
        // The document always has the opposite naming to the model, since the question arises only
        // when they differ.
        rig.Load(PhyDocument(!c.oldTable));

        const auto boxes = rig.prompts.boxes();
        ASSERT_EQ(boxes.size(), before + c.questions);
        // Only the first question's wording is checked; a second one is covered by the count.
        const auto& q = boxes[before];
        EXPECT_EQ(q.caption, "Brisvane Warning: Parameters name changed");
        EXPECT_EQ(q.buttons, plat::Buttons::OkCancel);
        EXPECT_EQ(q.icon, plat::Icon::Question);
        // The question names the first parameter without a row. With an old model that is Phy_Xn,
        // the second row of the document, because Phy_X1 exists there too; with a new model it is
        // Phy_X0, the first row.
        EXPECT_EQ(q.text, c.oldTable ? "Parameter 'Phy_Xn' does not exist.\nParameters Phy_X0, Phy_X1, Phy_Y0 and "
                                       "Phy_Y1 were respectively replaced by Phy_X1, Phy_Xn, Phy_Y1 and Phy_Yn.\n"
                                       "Click Ok to accept theses changes.\nClick Cancel to discard parameter Phy_Xn"
                                     : "Parameter 'Phy_X0' does no longer exist.\nParameters Phy_X0, Phy_X1, Phy_Y0 "
                                       "and Phy_Y1 are respectively replaced by Phy_X1, Phy_Xn, Phy_Y1 and Phy_Yn.\n"
                                       "Click Ok to accept theses changes.\nClick Cancel to discard parameter Phy_X0");
        const ParameterGrid& panel = rig.GridOf("Panel");
        for (const auto& [name, value] : c.values) {
            const int r = panel.FindRow(col::kColOriginalName, name);
            ASSERT_GE(r, 0) << name;
            EXPECT_EQ(panel.Text(static_cast<size_t>(r), col::kColValueText), value) << name;
        }
        // Names outside the renaming still reach their rows.
        const ParameterGrid& touch = rig.GridOf("Touch");
        // 0x42 in decimal. The row comes last in the document, so this also shows that the load
        // goes on after either answer.
        EXPECT_EQ(
            touch.Text(static_cast<size_t>(touch.FindRow(col::kColOriginalName, "EDGE_GAIN_R1")), col::kColValueText),
            "66");
    }
}

namespace {

// A template with a customer digest: rows show by protection level.
std::string ProtectedTemplate() {
    // One row for each protection text: "false" is visible to everyone, "true" from the customer
    // level and "internal" at root level. "FALSE" must count as public too while its spelling is
    // kept. The only random-access row is protected, so its page has nothing to show at first.
    return std::string(
               "header,FirmwareName,T1.3.31\n"
               "header,Hash,") +
           "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678\n"
           "random,Secure,,Secret Value,Hidden value,1,0x20000020,0x0000,2,true\n"
           "param,Touch,Gain,PUBLIC_A,Public a,1,0,0x0,0x0001,2,0x0,0xFFFF,false\n"
           "param,Touch,Gain,CUSTOMER_B,Customer b,1,0,0x0,0x0002,2,0x0,0xFFFF,true\n"
           "param,Touch,Gain,ROOT_C,Root c,1,0,0x0,0x0003,2,0x0,0xFFFF,internal\n"
           "param,Touch,Gain,PUBLIC_D,Public d,1,0,0x0,0x0004,2,0x0,0xFFFF,FALSE\n";
}

}  // namespace

TEST_F(LoaderTest, ProtectionLevelsAndShades) {
    Connect(Profile::Composite(Family::T, kProtocol1Firmware));
    LoadTemplate(ProtectedTemplate());
    EXPECT_EQ(params.get_HashFromXML(), loadertest::kCustomerDigest);
    EXPECT_FALSE(params.get_PasswordValid());

    // Held across the level changes below, which change the rows of this grid in place rather than
    // making a new one.
    ParameterGrid& touch = GridOf("Touch");
    using S = pgrid::RowShade;
    const auto shades = [&] {
        std::vector<S> v;
        for (const auto& r : touch.rows()) v.push_back(r.shade);
        return v;
    };
    EXPECT_EQ(Visible(touch), (std::vector<bool>{true, false, false, true}));
    // Hidden rows repeat the shade above them, so PUBLIC_A is light, the two hidden rows stay
    // light, and PUBLIC_D is dark as the second visible row.
    EXPECT_EQ(shades(), (std::vector<S>{S::LightGrey, S::LightGrey, S::LightGrey, S::DarkGrey}));
    EXPECT_TRUE(touch.enabled());
    EXPECT_EQ(Column(touch, col::kColProtection), (std::vector<std::string>{"false", "true", "internal", "FALSE"}));
    // The random-access section counted no visible row: its page is gone.
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"Touch"}));

    params.ShowAllParameters(false);  // customer level
    EXPECT_EQ(Visible(touch), (std::vector<bool>{true, true, false, true}));
    // CUSTOMER_B now counts and turns dark, the hidden ROOT_C repeats that, and PUBLIC_D changes
    // to light: each change of level recomputes the shades.
    EXPECT_EQ(shades(), (std::vector<S>{S::LightGrey, S::DarkGrey, S::DarkGrey, S::LightGrey}));
    // The random-access grid has a visible row again: its page comes back
    // with its section's tag and the grid in it.
    ASSERT_EQ(TabNames(), (std::vector<std::string>{"Touch", "Secure"}));
    EXPECT_EQ(params.window().Tab(1).tag, pgrid::kTagRandom);
    EXPECT_TRUE(params.window().Tab(1).enabled);
    EXPECT_EQ(params.window().GridOfTab(1)->name(), "Secure");
    EXPECT_TRUE(params.window().GridOfTab(1)->enabled());

    params.ShowAllParameters(true);  // root level
    EXPECT_EQ(Visible(touch), (std::vector<bool>(4, true)));
    // The name cell's tool tip holds the description from the document.
    EXPECT_EQ(touch.Cell(2, col::kColParamName).toolTip, "Root c");

    params.HideParameters();
    EXPECT_EQ(Visible(touch), (std::vector<bool>{true, false, false, true}));
    // Without an argument the call goes by the levels already unlocked. None is here, so it must
    // show no more than HideParameters left.
    params.ShowAllParameters();  // neither level unlocked
    EXPECT_EQ(Visible(touch), (std::vector<bool>{true, false, false, true}));
    // The page that came back stays in place even though its only row is hidden again.
    EXPECT_FALSE(params.window().GridOfTab(1)->rows()[0].visible);
}

TEST_F(LoaderTest, DigestsHeldUnlockTheDocument) {
    int customer = 0, root = 0;
    // Subscribed before the first load, because the events are raised while a document loads.
    params.add_EventPasswordValid([&](DeviceParameters*) { ++customer; });
    params.add_EventRootValid([&](DeviceParameters*) { ++root; });
    Connect(Profile::Composite(Family::T, kProtocol1Firmware));

    // Set before the load, which compares it with the digest in the document's header.
    params.set_HashFromUser("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678");
    LoadTemplate(ProtectedTemplate());
    EXPECT_TRUE(params.get_PasswordValid());
    EXPECT_FALSE(params.get_RootMode());
    // The customer digest raises the customer event only.
    EXPECT_EQ(customer, 1);

    // Ends the unlocked state along with the document, so the second load has to earn its levels
    // again.
    params.destroyConfig();
    EXPECT_FALSE(params.get_PasswordValid());
    params.set_HashFromUser("");
    params.set_RootHash("00112233445566778899aabbccddeeff00112233");
    LoadTemplate(ProtectedTemplate());
    EXPECT_TRUE(params.get_PasswordValid());
    EXPECT_TRUE(params.get_RootMode());
    // The root digest unlocks both levels, so this load raises each event once: the customer count
    // goes from 1 to 2 and the root count from 0 to 1.
    EXPECT_EQ(customer, 2);
    EXPECT_EQ(root, 1);
}

TEST_F(LoaderTest, CustomerDigestBelongsToItsDocument) {
    Connect(Profile::Composite(Family::T, kProtocol1Firmware));
    LoadTemplate(ProtectedTemplate());
    ASSERT_EQ(params.get_HashFromXML(), loadertest::kCustomerDigest);

    // An update keeps the digest of the loaded document.
    const std::string onlyName = "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header></Configuration>";
    Load(onlyName);
    EXPECT_EQ(params.get_HashFromXML(), loadertest::kCustomerDigest);

    // A document loaded anew without a digest has none.
    params.destroyConfig();
    Load(onlyName);
    EXPECT_EQ(params.get_HashFromXML(), "");
}

TEST_F(LoaderTest, DestroyConfigForgetsTheDocument) {
    Connect(Profile::Composite(Family::T, kProtocol1Firmware));
    LoadTemplate(loadertest::ReadData("template_p1.csv"));
    // Set by hand, so that the check below proves a reset and not just the default.
    params.window().Control("checkBox_PFlash").checked = true;
    int changes = 0;
    // Subscribed after the template load, so the count covers destroyConfig alone. It must raise
    // the event once, after which a view can rebuild from the emptied model.
    params.add_EventModelChanged([&](DeviceParameters*) { ++changes; });
    params.destroyConfig();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(params.window().tabs().empty());
    for (size_t i = 0; i < pgrid::kGridSlots; ++i) EXPECT_EQ(params.window().Grid(i), nullptr);
    EXPECT_EQ(params.get_CountTabsParams(), 0);
    EXPECT_TRUE(device.m_Parameters.isEmpty());
    EXPECT_TRUE(device.get_RandomAccessParameters().empty());
    EXPECT_TRUE(params.get_ParametersTemp().isEmpty());
    EXPECT_FALSE(params.window().Control("checkBox_PFlash").checked);
    EXPECT_EQ(params.window().title, "Device Parameters");

    // The next connection loads in initial mode again.
    LoadTemplate(loadertest::ReadData("template_p1.csv"));
    // Ten entries show that rows were added. In update mode, names without a row would have been
    // discarded with a warning instead.
    EXPECT_EQ(device.m_Parameters.get_Size(), 10);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"Touch", "Panel", "Hidden"}));
}
