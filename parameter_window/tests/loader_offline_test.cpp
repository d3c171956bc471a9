// The loader without a controller: the identity taken from the firmware
// name, the header walk and authentication, the UID-keyed list of protocol-2
// documents, the values stored offline, and the load's failures.
#include <gtest/gtest.h>

#include <sstream>

#include "parameter_window/tests/loader_rig.h"

using loadertest::DocumentOf;
using loadertest::LoaderRig;
using loadertest::LoaderTest;
namespace col = pgrid;

namespace {

// Puts the loader's fixed prefix before the inner message, so the tests compare the complete text
// that LoadError returns, not just a part of it.
std::string Failed(const std::string& inner) { return kLoadXmlFailedText + inner; }

// A document with the given header children and one Parameter.
std::string WithHeader(const std::string& headerChildren) {
    // The header children go in unescaped and in the given order, because the tests depend on
    // their positions. The single Parameter is valid under protocol 1, so a failure of such a
    // document comes from its header.
    return "<?xml version=\"1.0\"?><Configuration><Header>" + headerChildren +
           "</Header><Parameters><Parameter><Group>Touch</Group><SubGroup/><Name>A</Name><Description>a"
           "</Description><UIType>1</UIType><Chip>0</Chip><Address>0x0</Address><Data>0x0001</Data>"
           "<NbBytes>2</NbBytes><LowLimit>0x0</LowLimit><HighLimit>0xFFFF</HighLimit><Protect>false</Protect>"
           "</Parameter></Parameters></Configuration>";
}

}  // namespace

// The identifier is read as hexadecimal from the version digits without dots, then a family digit,
// then 000. T1.3.31 gives 1331, 1 and 000, so 0x13311000; S2.3.04 gives 2304, 2 and 000, so
// 0x23042000. When a character is no hexadecimal digit, as the G in T1.3.G1, the identifier is 0
// but type and version are still stored.
TEST(LoaderOffline, IdentityFromTheFirmwareName) {
    struct Case {
        const char* name;
        const char* type;
        const char* version;
        uint32_t firmwareId;
        // The family letter alone does not decide the protocol: S2.3.04 gives 2 while S2.4.01
        // gives 1.
        int protocol;
    } cases[] = {
        {"T1.3.31", "T", "1.3.31", 0x13311000, 1},
        {"S2.3.04", "S", "2.3.04", 0x23042000, 2},
        {"U2.5.10 beta", "U", "2.5.10", 0x25103000, 2},
        {"S2.4.01", "S", "2.4.01", 0x24012000, 1},
        {"R1.0.00", "R", "1.0.00", 0, 1},  // family code X: no hexadecimal number
        {"T1.3.G1", "T", "1.3.G1", 0, 1},
        {"Q1.3.31", "X", "1.3.31", 0, 1},  // a letter of no family: family X, no family digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device keeps the identity of its last load, so each name needs a new rig; otherwise
        // an expected 0 could not be told from a value left by the case before.
        LoaderRig rig;
        rig.Load(DocumentOf(std::string("header,FirmwareName,") + c.name + "\n"));
        EXPECT_EQ(rig.device.get_ControllerType(), c.type);
        EXPECT_EQ(rig.device.get_FWVersion(), c.version);
        EXPECT_EQ(rig.device.get_firmwareId(), c.firmwareId);
        EXPECT_EQ(rig.device.get_ProtocolVersion(), c.protocol);
        EXPECT_EQ(rig.device.get_SVNRevision(), 0);
        // The title carries the whole name, including the " beta" that the version text drops
        // after its six characters.
        EXPECT_EQ(rig.params.window().title, std::string("Device Parameters - ") + c.name);
    }
}

// S2.3 holds only three characters after the family letter, while a version such as 2.3.04 takes
// six.
TEST_F(LoaderTest, FirmwareNameTooShortFailsCleanly) {
    const std::string error = LoadError(DocumentOf("header,FirmwareName,S2.3\n"));
    EXPECT_EQ(error, Failed("The FirmwareName text is too short to name a firmware version."));
    // The fixture's device was never connected, so 0 is its starting value: the failed load left
    // no identifier behind.
    EXPECT_EQ(device.get_firmwareId(), 0u);
}

// Each document breaks one rule, and the exact message is compared. A kind 3 value written in
// hexadecimal is read from its fifth character on, so 0x0001 yields 01 while 0x1, with three
// characters, has nothing there. An address is read after its first two characters, so a bare 0x
// fails too.
TEST_F(LoaderTest, LoadFailures) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"not XML", "<Configuration><Header>", Failed("Corrupted file")},
        {"no FirmwareName first", WithHeader("<MoreInfo>x</MoreInfo><FirmwareName>T1.3.31</FirmwareName>"),
         Failed("FirmwareName not defined")},
        {"too few children",
         "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header><Parameters><Parameter>"
         "<Group>G</Group><SubGroup/><Name>Short</Name></Parameter></Parameters></Configuration>",
         Failed("Parameter 'Short' has fewer than 12 children.")},
        {"address too short",
         DocumentOf("header,FirmwareName,T1.3.31\n"
                    "param,Touch,,B,b,1,0,0x,0x0001,2,0x0,0xFF,false\n"),
         Failed("Parameter 'B': The Address text is too short to hold a hexadecimal number after its first two "
                "characters.")},
        {"boolean too short",
         DocumentOf("header,FirmwareName,T1.3.31\n"
                    "param,Touch,,C,c,3,0,0x0,0x1,2,0x0,0x1,false\n"),
         Failed("Parameter 'C': The Data text is too short to hold a number from its fifth character on.")},
        {"kind no number",
         DocumentOf("header,FirmwareName,T1.3.31\n"
                    "param,Touch,,D,d,x,0,0x0,0x1,2,0x0,0x1,false\n"),
         Failed("Parameter 'D': The UIType text is not a decimal number.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This rig hides the fixture's own and installs its own prompts. Its destructor sets the
        // prompts to null, so after the loop the fixture's prompts are no longer installed; checks
        // that need them do not belong below it.
        LoaderRig rig;
        EXPECT_EQ(rig.LoadError(c.text), c.expected);
    }
}

// Each group needs its own tab page, so eleven different group names exceed the limit by one. The
// rows are otherwise valid, which leaves the number of pages as the reason for the failure.
TEST_F(LoaderTest, ElevenGroupsDoNotFitTheWindow) {
    std::string rows = "header,FirmwareName,T1.3.31\n";
    for (int i = 0; i < 11; ++i)
        rows += "param,Group" + std::to_string(i) + ",,P" + std::to_string(i) + ",p,1,0,0x0,0x0001,2,0x0,0xFF,false\n";
    const std::string error = LoadError(DocumentOf(rows));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The inner text is then searched only for the limit, which leaves the rest of its wording
    // free.
    EXPECT_EQ(error.rfind(kLoadXmlFailedText, 0), 0u) << error;
    EXPECT_NE(error.find("at most 10"), std::string::npos) << error;
}

// A stream that cannot be read is reported in a box and does not throw, unlike a corrupted
// document. The window then falls back to the 190 default entries, and its title names no
// firmware.
TEST_F(LoaderTest, UnreadableStreamGivesTheDefaultTable) {
    std::istringstream in("<Configuration/>");
    // The fail state is set by hand although the text is well-formed XML, so the loader must react
    // to the stream's state and not to its content. LoadXML is called directly because Load builds
    // a fresh stream of its own.
    in.setstate(std::ios::failbit);
    params.LoadXML(&in);
    const auto boxes = prompts.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File not found");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].icon, plat::Icon::None);
    EXPECT_EQ(device.m_Parameters.get_Size(), 190);
    EXPECT_EQ(params.window().title, "Device Parameters");

    params.LoadXML(nullptr);  // no stream: nothing happens
    EXPECT_EQ(prompts.boxes().size(), 1u);
}

// The hash is compared without regard to case, and only when the caller requires one and the
// header has an AuthenticationHash element. A Hash element does not count, so the third case
// passes although a hash is expected. The last case adds one character to the right digest, which
// shows that a matching beginning is not enough.
TEST_F(LoaderTest, HeaderWalkAndAuthentication) {
    const std::string digest = "0123456789abcdef0123456789abcdef01234567";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
    struct Case {
        const char* what;
        std::string header;
        std::string expected;  // hash the caller requires
        bool accepted;
        // The default text reaches the tool tip in the two cases whose second header child is
        // something other than MoreInfo. The device's text falls back to it whenever MoreInfo is
        // absent, and an empty MoreInfo gives an empty text.
        const char* toolTip;
        const char* moreInfo;
    } cases[] = {
        {"only FirmwareName, any hash", "<FirmwareName>T1.3.31</FirmwareName>", upper, true, "",
         "No more info about firmware"},
        {"lower-case hash, upper-case expected",
         "<FirmwareName>T1.3.31</FirmwareName><MoreInfo>Info</MoreInfo><AuthenticationHash>" + digest +
             "</AuthenticationHash>",
         upper, true, "", "Info"},
        {"no hash element, a hash expected",
         "<FirmwareName>T1.3.31</FirmwareName><Hash>" + digest + "</Hash><GUIVersion>1.0</GUIVersion>", upper, true,
         "No more info about firmware", "No more info about firmware"},
        {"no hash expected", "<FirmwareName>T1.3.31</FirmwareName><AuthenticationHash>x</AuthenticationHash>", "", true,
         "No more info about firmware", "No more info about firmware"},
        {"wrong hash",
         "<FirmwareName>T1.3.31</FirmwareName><MoreInfo/><Hash/><GUIVersion/><AuthenticationHash>" + digest +
             "0</AuthenticationHash>",
         upper, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoaderRig rig;
        // LoadError returns an empty string on success, so one comparison covers both accepted and
        // refused headers.
        const std::string error = rig.LoadError(WithHeader(c.header), c.expected);
        EXPECT_EQ(error, c.accepted ? "" : Failed("Wrong password."));
        EXPECT_EQ(rig.params.window().toolTip, c.toolTip);
        EXPECT_EQ(rig.device.get_FW_MoreInfo(), c.moreInfo);
        if (c.accepted) {
            EXPECT_EQ(rig.device.m_Parameters.get_Size(), 1);
        }
    }
}

// Group counts only as the first child. The first Parameter has one, but after SubGroup, so it is
// dropped with a warning and the load goes on with the next. Load is used without a catch, so an
// exception would fail the test.
TEST_F(LoaderTest, ParameterWithoutGroupIsSkipped) {
    const std::string text =
        "<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header><Parameters>"
        "<Parameter><SubGroup/><Group>Touch</Group><Name>NoGroup</Name><Description/><UIType>1</UIType>"
        "<Chip>0</Chip><Address>0x0</Address><Data>0x1</Data><NbBytes>2</NbBytes><LowLimit>0x0</LowLimit>"
        "<HighLimit>0xFF</HighLimit><Protect>false</Protect></Parameter>"
        "<Parameter><Group>Touch</Group><SubGroup/><Name> Kept </Name><Description/><UIType>1</UIType>"
        "<Chip>0</Chip><Address>0x0</Address><Data>0x1</Data><NbBytes>2</NbBytes><LowLimit>0x0</LowLimit>"
        "<HighLimit>0xFF</HighLimit><Protect>false</Protect></Parameter>"
        "</Parameters></Configuration>";
    Load(text);
    EXPECT_TRUE(prompts.Saw("Corrupted XML! Group is not defined for at least one of the parameters."));
    EXPECT_EQ(prompts.boxes()[0].caption, "Warning: Corrupted file");
    EXPECT_EQ(prompts.boxes()[0].icon, plat::Icon::Warning);
    ASSERT_EQ(device.m_Parameters.get_Size(), 1);
    // The spaces around the name in the document are trimmed before it is stored.
    EXPECT_EQ(device.m_Parameters.getConfiguration()[0].name, "Kept");
}

// The table holds numbers while the grid shows text that depends on the UIType. Kind 3 keeps the
// word true as written but turns 0x0001 into True; kind 2 shows 0x0100 as 256 and leaves 300
// alone; kind 1 keeps 0x00ab unchanged, leading zeros and lower case included.
TEST_F(LoaderTest, OfflineProtocol1Values) {
    Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "param,Touch,,FLAG_TEXT,f,3,0,0x0,true,2,0x0,0x1,false\n"
                   "param,Touch,,FLAG_HEX,f,3,0,0x0,0x0001,2,0x0,0x1,false\n"
                   "param,Touch,,COUNT,c,2,0,0x0,0x0100,2,0x0,0xFFFF,false\n"
                   "param,Touch,,COUNT_DEC,c,2,0,0x0,300,2,0x0,0xFFFF,false\n"
                   "param,Touch,,RAW,r,1,0,0x0,0x00ab,2,0x0,0xFFFF,false\n"));
    const auto& t = device.m_Parameters;
    EXPECT_EQ(t.get("FLAG_TEXT"), 1);
    EXPECT_EQ(t.get("FLAG_HEX"), 1);
    EXPECT_EQ(t.get("COUNT"), 256);
    EXPECT_EQ(t.get("COUNT_DEC"), 0x12C);
    EXPECT_EQ(t.get("RAW"), 0xAB);
    EXPECT_EQ(Column(GridOf("Touch"), col::kColValueText),
              (std::vector<std::string>{"true", "True", "256", "300", "0x00ab"}));
}

// Five rows give four list entries, because GAIN and GAIN_AGAIN share UID 5. The last three
// columns of a row are the shown name, the yes or no for hexadecimal, and the UID.
TEST_F(LoaderTest, OfflineProtocol2FillsTheUidList) {
    const std::string longText(2000, 'x');
    Load(
        DocumentOf("header,FirmwareName,S2.3.04\n"
                   "param,Touch,,GAIN,Gain,2,0,0x0,0x0010,2,0x0,0xFFFF,false,,yes,5\n"
                   "param,Touch,,OFFSET,Offset,5,0,0x0,-3,4,0x0,0xFFFF,true,Offset shown,no,6\n"
                   "param,Touch,,GAIN_AGAIN,Same uid,2,0,0x0,0x0020,2,0x0,0xFFFF,false,,yes,5\n"
                   "param,Texts,,LABEL,Label,6,0,0x0," +
                   longText +
                   ",2000,0x0,0x0,internal,,no,7\n"
                   "param,Security,,CustomerPasswordHash,Digest,6,0,0x0,0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678"
                   ",20,0x0,0x0,internal,,yes,9\n"));
    ASSERT_EQ(device.get_ProtocolVersion(), 2);
    // Under protocol 2 the values go to the UID-keyed list, and the table that protocol 1 fills
    // stays empty.
    EXPECT_TRUE(device.m_Parameters.isEmpty());
    const auto& list = device.m_HeadedParameters;
    ASSERT_EQ(list.Count(), 4u);

    const HeadedParameter* gain = list.Find(5);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->Name, "GAIN");
    EXPECT_EQ(gain->ParamType, HeadedType::UInt16);
    EXPECT_EQ(gain->Length, 2);
    EXPECT_TRUE(gain->AsHexa);
    EXPECT_TRUE(gain->Available);
    EXPECT_EQ(gain->Protection, "false");
    // The second Parameter of UID 5 only sets the value.
    EXPECT_EQ(gain->get_Value(), "0x0020");

    const HeadedParameter* offset = list.Find(6);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->ParamType, HeadedType::Int32);
    EXPECT_FALSE(offset->AsHexa);
    EXPECT_TRUE(offset->UpToDate);
    EXPECT_EQ(offset->get_Value(), "-3");

    // Texts reach the list whole.
    EXPECT_EQ(list.Find(7)->ParamType, HeadedType::String);
    EXPECT_EQ(list.Find(7)->get_Value(), longText);
    // LABEL and this entry both have UIType 6 yet get different types, so the UIType alone does
    // not decide. The digest is written in lower case in the document and comes back in upper
    // case.
    EXPECT_EQ(list.Find(9)->ParamType, HeadedType::Bytes42);
    EXPECT_EQ(params.get_HashFromXML(), loadertest::kCustomerDigest);

    const auto& touch = GridOf("Touch");
    // The grid keeps a row for each Parameter, so UID 5 appears twice and each row shows its own
    // value, although the list entry holds only the later 0x0020. A row with a blank shown name
    // falls back to its Name, as GAIN does.
    EXPECT_EQ(Column(touch, col::kColUID), (std::vector<std::string>{"5", "6", "5"}));
    EXPECT_EQ(Column(touch, col::kColParamName), (std::vector<std::string>{"GAIN", "Offset shown", "GAIN_AGAIN"}));
    EXPECT_EQ(Column(touch, col::kColValueText), (std::vector<std::string>{"0x0010", "-3", "0x0020"}));
    EXPECT_EQ(Column(touch, col::kColAsHexa), (std::vector<std::string>{"yes", "no", "yes"}));
}

TEST_F(LoaderTest, RandomAccessGroupsIgnoredWhateverTheirCase) {
    // Random-access Parameters have nine children, without Chip and the two limits, so the
    // twelve-child rule of ordinary Parameters does not apply to them.
    const auto random = [](const std::string& group, const std::string& name, const std::string& address) {
        return "<Parameter><Group>" + group + "</Group><SubGroup/><Name>" + name +
               "</Name><Description/><UIType>2</UIType><Address>" + address +
               "</Address><Data>12</Data><NbBytes>2</NbBytes><Protect>false</Protect></Parameter>";
    };
    Load("<Configuration><Header><FirmwareName>T1.3.31</FirmwareName></Header><RandomAccessParameters>" +
         random("General", "A", "0x20000000") + random("INTERFACES", "B", "0x20000002") +
         random("TCop", "C", "0x20000004") + random("Device Info", "D", "0x20000006") +
         "</RandomAccessParameters></Configuration>");
    const auto& list = device.get_RandomAccessParameters();
    // Three of the four groups are dropped in spite of their mixed case. The distinct names and
    // addresses prove that the survivor is the Device Info row and not a neighbour's data.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].get_Name(), "D");
    EXPECT_EQ(list[0].get_Address(), 0x20000006u);
    EXPECT_EQ(list[0].get_Value(), "12");
    EXPECT_EQ(TabNames(), (std::vector<std::string>{}));  // no digest: nothing counted
}
