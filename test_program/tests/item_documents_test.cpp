// The document operations of the item base against a device table of a few
// rows and no controller: reading, the record builder, the writer and the
// comparison; and that no plain copy of a protected document reaches the
// disk.
#include "test_program/TestItem.h"

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The fixture's constructor adds a TempDir line to this text and installs both as the settings.
// The save test later installs a text without DocumentKey to make the writer fail.
constexpr const char* kKeys =
    "DocumentKey = 102132435465768798a9bacbdcedfe0f\n"
    "DocumentIV = 0123456789abcdef\n"
    "TemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
    "DesFileKey = 133457799bbcdff1\n"
    "DesFileIV = 0011223344556677\n";

// The operations under test, with the fields the tests look at.
class DocItem : public TestItem {
public:
    explicit DocItem(BrisvaneDevice* d) : TestItem({0, 0, "doc", d}) {}
    void SetBypassRefImg(bool v) { m_BypassRefImg = v; }
    const std::string& HashFromXml() const { return m_HashFromXML; }
};

// A row written with two strings, such as {"GAIN", "0x0005"}, gets kind 1, two bytes and no
// protection. The limits are not part of it, since ParamXml writes the same ones for each row.
struct Row {
    std::string name, data, uiType = "1", nbBytes = "2", protect = "false";
};

// The limits are fixed at 0x0000 to 0xFFFF, so data of 0x10000 is just outside them. The strings
// go in without XML escaping and must not hold markup characters.
std::string ParamXml(const Row& r) {
    return "<Parameter><Group>Config</Group><SubGroup></SubGroup><Name>" + r.name +
           "</Name><Description>d</Description><UIType>" + r.uiType +
           "</UIType><Chip>0</Chip><Address>0x0000</Address>"
           "<Data>" +
           r.data + "</Data><NbBytes>" + r.nbBytes +
           "</NbBytes><LowLimit>0x0000</LowLimit>"
           "<HighLimit>0xFFFF</HighLimit><Protect>" +
           r.protect + "</Protect></Parameter>";
}

// UIType is 1 for every record made here, whatever the kind of the device entry of that name. Only
// the group decides between the two uses below: "Identification" records are loaded, a "General"
// one is ignored.
std::string RandomXml(const std::string& name, const std::string& data, const std::string& group = "Identification") {
    return "<Parameter><Group>" + group + "</Group><SubGroup></SubGroup><Name>" + name +
           "</Name><Description>d</Description><UIType>1</UIType><Address>0x20000000</Address><Data>" + data +
           "</Data><NbBytes>4</NbBytes><Protect>false</Protect></Parameter>";
}

// The rows keep the order of the vector, and tests rely on it: the first Reserved row goes to
// XMLS_ID1 and the second to XMLS_ID2, and a row ahead of a refused one is already set. With no
// randoms the whole RandomAccessParameters element is left out, not written empty.
std::string DocXml(const std::vector<Row>& rows, const std::string& header = "<FirmwareName>S1.3.37</FirmwareName>",
                   const std::string& randoms = "") {
    std::string params;
    for (const Row& r : rows) params += ParamXml(r);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Configuration><Header>" + header + "</Header>" +
           (randoms.empty() ? "" : "<RandomAccessParameters>" + randoms + "</RandomAccessParameters>") +
           "<Parameters>" + params + "</Parameters></Configuration>";
}

// A record of the Parameters section with the fields the tests set.
XXMLPARAMS Param(const std::string& name, const std::string& uiType, const std::string& data,
                 const std::string& nbBytes = "2") {
    // SubGroup, DisplayName and UID are left as constructed, so a comparison case can set one of
    // them to make a record differ from its base.
    XXMLPARAMS p;
    p.Group = "G";
    p.Name = name;
    p.Description = "d";
    p.UIType = uiType;
    p.Chip = "0";
    p.Address = "0x0001";
    p.Data = data;
    p.NbBytes = nbBytes;
    p.LowLimit = "0x0000";
    p.HighLimit = "0xFFFF";
    p.Protect = "false";
    return p;
}

// The rig is never connected to a controller here, so the operations work on the parameter table
// and the files alone. The item holds a pointer to the rig's device and must stay declared after
// the rig.
class ItemDocuments : public testing::Test {
protected:
    ItemDocuments() {
        // The members are built before this body runs, so these settings come after the
        // UseSettings call of the Rig constructor and are the ones in force during the test.
        // TempDir lies below the scratch folder, where ExpectNoPlainDocument can see what is
        // written to it.
        plat::SetSettings(plat::Settings::FromText(std::string(kKeys) + "TempDir = " + (dir / "tmp") + "\n"));
        fs::create_directories(dir / "docs");
        fs::create_directories(dir / "in");
        setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
        Parameters& t = rig.device.m_Parameters;
        // Each row starts at 7, with two bytes and limits 0 to 0xFFFF. No document below carries a
        // 7, so a row that still reads 7 after a load was not written.
        for (const char* name :
             {"XMLS_ID1", "XMLS_ID2", "GAIN", "Phy_W_mm(x10)", "CALIBRATION_A00", "CALIBRATION_B1", "AUTOCAL_GEN_CONF"})
            t.insertEntry(name, name, 1, 0, 0, 7, 2, 0, 0xFFFF);
        // This comes after the last insert. A test that adds a row, as the one with OFFSET does,
        // calls it again before using that row.
        t.create_label_vector_map();
    }
    // The variable belongs to the whole process and would otherwise name this test's scratch
    // folder in the tests that follow.
    ~ItemDocuments() override { unsetenv("XDG_DOCUMENTS_DIR"); }

    // The text is encrypted on its way to the disk, so the fixture leaves no plain file of its own
    // for ExpectNoPlainDocument to trip over. A second call with the same name replaces the
    // document, as the loop over the refused ones does with bad.xmls.
    std::string WriteXmls(const std::string& name, const std::string& text) {
        const std::string path = dir / ("in/" + name);
        cfgdoc::WriteProtectedFile(path, text, cfgdoc::KeyRole::Document);
        return path;
    }
    int32_t Value(const char* name) { return rig.device.m_Parameters.get(name); }
    // No file below the scratch folder holds document text in the clear.
    void ExpectNoPlainDocument() {
        // The walk covers the inputs, the saved documents and the temporary folder alike.
        // "Configuration" serves as the mark because it is the root tag of the documents written
        // here.
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string bytes = plat::ReadFile(e.path().string()).value_or("");
            EXPECT_EQ(bytes.find("Configuration"), std::string::npos) << e.path();
        }
        EXPECT_TRUE(fs::is_empty(dir / "tmp") || !fs::exists(dir / "tmp"));
    }

    plattest::ScratchDir dir;
    itemtest::Rig rig;
    DocItem item{&rig.device};
    XXMLSTRUCT rec;
};

TEST_F(ItemDocuments, ReservedRowsSetTheFingerprintRowsAndKeepTheDigestOffThem) {
    const std::string path =
        WriteXmls("reserved.xmls",
                  DocXml({{"Reserved", "0x1111"}, {"Reserved", "0x2222"}, {"Phy_W_mm", "0x0123"}, {"GAIN", "0x0005"}}));
    // Both Reserved rows have the same name, so only their order tells them apart. The row
    // Phy_W_mm of the document ends up in the table row Phy_W_mm(x10), with its value unscaled.
    ASSERT_TRUE(item.LoadXMLS(path, true, true, "", false, rec));
    EXPECT_FALSE(item.get_Chk_XMLSID());
    EXPECT_EQ(Value("XMLS_ID1"), 0x1111);
    EXPECT_EQ(Value("XMLS_ID2"), 0x2222);
    EXPECT_EQ(Value("Phy_W_mm(x10)"), 0x0123);
    // Reserved rows count like the others: two of them, the width and the gain make 4.
    EXPECT_EQ(rec.ParamCount, 4);
    EXPECT_EQ(rec.FileDigestLen, 0);

    // Without such rows the fingerprint of the stored bytes goes into them.
    const std::string plain = WriteXmls("plain.xmls", DocXml({{"GAIN", "0x0006"}}));
    // The record of the first load is used again, so this load has to fill in the digest that the
    // first one left at length 0.
    ASSERT_TRUE(item.LoadXMLS(plain, true, true, "", false, rec));
    EXPECT_TRUE(item.get_Chk_XMLSID());
    // The fingerprint is taken from the encrypted file, not from the XML text, so the same text
    // under another key would give other ids.
    const auto fp = cfgdoc::FingerprintOfFile(plain);
    ASSERT_TRUE(fp);
    EXPECT_EQ(Value("XMLS_ID1"), fp->id1);
    EXPECT_EQ(Value("XMLS_ID2"), fp->id2);
    // FileDigest is compared over its first 20 bytes only, and the vector comparison also requires
    // the digest of the fingerprint to be exactly 20 bytes long.
    EXPECT_EQ(std::vector<unsigned char>(rec.FileDigest.begin(), rec.FileDigest.begin() + 20), fp->digest);
    ExpectNoPlainDocument();
}

TEST_F(ItemDocuments, AuthenticationHashMustMatchExactly) {
    const std::string hash = "3c71e0a9b45d62f8c0e1973a4b5d8f20c61e7a94";
    const std::string path =
        WriteXmls("auth.xmls", DocXml({{"GAIN", "0x0001"}},
                                      "<FirmwareName>S1.3.37</FirmwareName><MoreInfo>note</MoreInfo><Hash>ABC</Hash>"
                                      "<AuthenticationHash>" +
                                          hash + "</AuthenticationHash>"));
    std::string upper = hash;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-case form has the same hex value but is refused, so the hashes are compared as
    // text. The refusal comes before any row is set: GAIN still reads 7 afterwards, although the
    // document holds 1.
    EXPECT_FALSE(item.LoadXMLS(path, true, false, upper, false, rec));
    ASSERT_EQ(rig.prompts.boxes().size(), 1u);
    EXPECT_EQ(rig.prompts.boxes()[0].text, "AuthenticationHash Fail.");
    EXPECT_EQ(rig.prompts.boxes()[0].caption, "Load XMLS Fail");
    EXPECT_EQ(Value("GAIN"), 7);

    ASSERT_TRUE(item.LoadXMLS(path, true, false, hash, false, rec));
    EXPECT_EQ(rec.Head.AuthenticationHash, hash);
    EXPECT_EQ(rec.Head.MoreInfo, "note");
    // The Hash element is a different field from AuthenticationHash: it ends up in the item, while
    // the other one is kept in the header of the record.
    EXPECT_EQ(item.HashFromXml(), "ABC");
    EXPECT_EQ(Value("GAIN"), 1);
}

TEST_F(ItemDocuments, CalibrationRowsStayWithoutCalibDataAndTheReferenceRowWithTheBypass) {
    const std::string path = WriteXmls("cal.xmls", DocXml({{"CALIBRATION_A00", "0x4000"},
                                                           {"CALIBRATION_B1", "0x0010"},
                                                           {"AUTOCAL_GEN_CONF", "0x0003"},
                                                           {"GAIN", "0x0002"}}));
    item.SetBypassRefImg(true);
    // The first flag is false here, which holds back the CALIBRATION rows. The bypass set above
    // holds back AUTOCAL_GEN_CONF, and GAIN shows that ordinary rows still load.
    ASSERT_TRUE(item.LoadXMLS(path, false, false, "", false, rec));
    EXPECT_EQ(Value("CALIBRATION_A00"), 7);
    EXPECT_EQ(Value("CALIBRATION_B1"), 7);
    EXPECT_EQ(Value("AUTOCAL_GEN_CONF"), 7);
    EXPECT_EQ(Value("GAIN"), 2);

    // The new values differ from both the document and the starting 7, so the Data of the rebuilt
    // record shows its source: 0x0009 can only come from the table and 0x4000 only from the
    // template.
    rig.device.m_Parameters.set("GAIN", 9);
    rig.device.m_Parameters.set("CALIBRATION_A00", 1);
    XXMLSTRUCT rebuilt;
    ASSERT_TRUE(item.SaveXMLSStruc(false, "", rec, rebuilt));
    EXPECT_EQ(rebuilt.Params[0].Data, "0x4000");  // template Data kept
    EXPECT_EQ(rebuilt.Params[2].Data, "0x0003");
    EXPECT_EQ(rebuilt.Params[3].Data, "0x0009");
    // With the flag true the calibration row is read from the table too, so the 1 set above
    // replaces the 0x4000 of the template.
    ASSERT_TRUE(item.SaveXMLSStruc(true, "", rec, rebuilt));
    EXPECT_EQ(rebuilt.Params[0].Data, "0x0001");
}

TEST_F(ItemDocuments, RecordBuilderWritesDataByKindAndWidth) {
    // The limits are signed so that -1 lies within them, while those of GAIN begin at 0.
    rig.device.m_Parameters.insertEntry("OFFSET", "OFFSET", 1, 0, 0, 0, 2, -32768, 32767);
    rig.device.m_Parameters.create_label_vector_map();
    // Kind 1 pads to NbBytes: 10 becomes 0x000a for two bytes and 0x0000000a for four, but 0xa for
    // one. The width of the old data plays no part, as 0x00001234 is replaced by 0x0012. Kind 0
    // ignores NbBytes, which may even be "x", kind 2 gives four digits for one byte, and kind 5
    // writes -1 with all 32 bits. Kinds 4 and 6 keep the old text.
    struct Case {
        const char* row;
        std::string uiType, nbBytes, oldData;
        int32_t value;
        std::string expected;
    } cases[] = {
        {"GAIN", "1", "1", "0x1", 10, "0xa"},          {"GAIN", "1", "2", "0x1", 10, "0x000a"},
        {"GAIN", "1", "4", "0x1", 10, "0x0000000a"},   {"GAIN", "1", "2", "0x00001234", 0x12, "0x0012"},
        {"GAIN", "0", "x", "0x1", 0xAB, "0xab"},       {"GAIN", "2", "1", "0x1", 3, "0x0003"},
        {"OFFSET", "5", "2", "0x1", -1, "0xffffffff"}, {"GAIN", "4", "2", "some text", 3, "some text"},
        {"GAIN", "6", "2", "AQID", 3, "AQID"},
    };
    for (const Case& c : cases) {
        rig.device.m_Parameters.set(c.row, c.value);
        XXMLPARAMS p = Param(c.row, c.uiType, c.oldData, c.nbBytes);
        // This copy differs from the first record in its name alone, so any difference between the
        // two results comes from the name and not from the kind or width.
        XXMLPARAMS fixed = p;
        fixed.Name = "TRK_DA1_MINASSIGN";  // not in the table: never looked up
        XXMLSTRUCT old;
        old.Params = {p, fixed};
        XXMLSTRUCT out;
        ASSERT_TRUE(item.SaveXMLSStruc(true, "HASH", old, out));
        EXPECT_EQ(out.Params[0].Data, c.expected) << c.uiType << "/" << c.nbBytes;
        EXPECT_EQ(out.Params[1].Data, c.oldData);
        EXPECT_EQ(out.Head.AuthenticationHash, "HASH");
    }
    // A row the table does not know is the table's error.
    XXMLSTRUCT old;
    old.Params.push_back(Param("NOPE", "1", "0x0"));
    XXMLSTRUCT out;
    // This is the counterpart of the fixed name above: both are missing from the table, but only
    // this one is looked up, and the exception leaves SaveXMLSStruc instead of becoming a false
    // result.
    EXPECT_THROW(item.SaveXMLSStruc(true, "", old, out), ParametersError);
}

TEST_F(ItemDocuments, RandomAccessRecordsReachTheirEntryAndComeBackByKind) {
    std::vector<RandomAccessParameter> list(3);
    const char* names[] = {"Hardware ID", "Serial Number", "Vendor Name"};
    // Vendor Name is the one entry of kind 4, the others are kind 1. All start as up to date, so
    // that a cleared flag marks an entry the load has written.
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].set_Name(names[i]);
        list[i].set_UIType(i == 2 ? 4 : 1);
        list[i].set_UpToDate(true);
    }
    rig.device.set_RandomAccessParameters(list);
    const std::string path =
        WriteXmls("ra.xmls", DocXml({{"GAIN", "0x0001"}}, "<FirmwareName>S1.3.37</FirmwareName>",
                                    RandomXml("Vendor Name", "Acme") + RandomXml("Ignored", "1", "General") +
                                        RandomXml("Hardware ID", "0xAB")));
    // The records come in another order than the entries, so they must be matched by name: the
    // first one goes to entry 2 and the last to entry 0. Serial Number has no record and keeps its
    // flag.
    ASSERT_TRUE(item.LoadXMLS(path, true, false, "", false, rec));
    EXPECT_EQ(rec.RandomCount, 2);  // the "General" one is ignored
    // This has to be a reference, because the set_Value calls below must change the device's own
    // list, which SaveXMLSStruc reads back.
    auto& dev = rig.device.get_RandomAccessParameters();
    EXPECT_EQ(dev[2].get_Value(), "Acme");
    EXPECT_FALSE(dev[2].get_UpToDate());
    EXPECT_EQ(dev[0].get_Value(), "0xAB");
    EXPECT_TRUE(dev[1].get_UpToDate());

    dev[2].set_Value("Acme Corp");
    dev[0].set_Value("0xCD");
    XXMLSTRUCT out;
    ASSERT_TRUE(item.SaveXMLSStruc(true, "", rec, out));
    // The rebuilt records follow the order of the document, not of the device: index 0 is Vendor
    // Name and index 1 is Hardware ID. Text comes back as it was set, while the number is written
    // anew and 0xCD turns into 0xcd.
    EXPECT_EQ(out.Randoms[0].Data, "Acme Corp");
    EXPECT_EQ(out.Randoms[1].Data, "0xcd");
}

TEST_F(ItemDocuments, ComparisonLooksAtWhatTheControllerKeeps) {
    // The counts are set by hand next to the vectors and must agree with them. The comparison
    // looks at the count itself: raising RandomCount to 2 makes the records unequal although the
    // vector still has one entry.
    XXMLSTRUCT base;
    base.Head.FirmwareName = "S1.3.37";
    base.Params = {Param("GAIN", "1", "0x00ab")};
    base.ParamCount = 1;
    XXMLRANDOM r;
    r.Group = "Identification";
    r.Name = "Serial Number";
    r.UIType = "2";
    r.Address = "0x2";
    r.Data = "12";
    r.NbBytes = "4";
    r.Protect = "false";
    base.Randoms = {r};
    base.RandomCount = 1;

    using Change = std::function<void(XXMLSTRUCT&)>;
    // The mark "Internal" takes the Data of a row out of the comparison, but only in this exact
    // spelling, and it is enough for the second record to carry it. Protect by itself is not
    // compared. Bytes of FileDigest count only as far as FileDigestLen reaches, which the base
    // leaves as constructed.
    const struct {
        const char* what;
        Change change;
        bool equal;
    } cases[] = {
        {"nothing", [](XXMLSTRUCT&) {}, true},
        {"Description", [](XXMLSTRUCT& s) { s.Params[0].Description = "other"; }, true},
        {"DisplayName", [](XXMLSTRUCT& s) { s.Params[0].DisplayName = "Shown"; }, true},
        {"Protect", [](XXMLSTRUCT& s) { s.Params[0].Protect = "true"; }, true},
        {"Data case of kind 1", [](XXMLSTRUCT& s) { s.Params[0].Data = "0x00AB"; }, true},
        {"Data", [](XXMLSTRUCT& s) { s.Params[0].Data = "0x00ac"; }, false},
        {"Data of an Internal row",
         [](XXMLSTRUCT& s) { s.Params[0].Data = "0x00ac", s.Params[0].Protect = "Internal"; }, true},
        {"Data of an internal row",
         [](XXMLSTRUCT& s) { s.Params[0].Data = "0x00ac", s.Params[0].Protect = "internal"; }, false},
        {"UID", [](XXMLSTRUCT& s) { s.Params[0].UID = "5"; }, false},
        {"random Data", [](XXMLSTRUCT& s) { s.Randoms[0].Data = "13"; }, false},
        {"random Description", [](XXMLSTRUCT& s) { s.Randoms[0].Description = "x"; }, true},
        {"random Data of an Internal entry",
         [](XXMLSTRUCT& s) { s.Randoms[0].Data = "13", s.Randoms[0].Protect = "Internal"; }, true},
        {"random count", [](XXMLSTRUCT& s) { s.RandomCount = 2; }, false},
        {"MoreInfo", [](XXMLSTRUCT& s) { s.Head.MoreInfo = "x"; }, false},
        {"digest outside its length", [](XXMLSTRUCT& s) { s.FileDigest[0] = 1; }, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a new copy, so a change never carries over into the next one.
        XXMLSTRUCT changed = base;
        c.change(changed);
        EXPECT_EQ(item.CompareIniStruc(base, changed), c.equal) << c.what;
    }
    // Case of kind "2" data matters.
    XXMLSTRUCT kind2 = base;
    // Both sides get kind 2, so the case of the digits is the only difference left: 0x00ab against
    // 0x00AB, which was equal for kind 1.
    kind2.Params[0].UIType = "2";
    XXMLSTRUCT upper = kind2;
    upper.Params[0].Data = "0x00AB";
    EXPECT_FALSE(item.CompareIniStruc(kind2, upper));
}

TEST_F(ItemDocuments, SaveEncryptsWhateverTheExtensionAndKeepsTheOldFileOnFailure) {
    XXMLSTRUCT s;
    s.Head.FirmwareName = "S1.3.37";
    s.Params.push_back(Param("GAIN", "1", "0x0001"));
    s.ParamCount = 1;
    // The name ends in .xml on purpose: the writer must encrypt here too, and not let the
    // extension decide.
    const std::string path = dir / "docs/out.xml";
    const int64_t before = rig.bench.clock.SleptMs();
    ASSERT_TRUE(item.SaveXMLS(path, false, "FEED", s));
    // The save waits at least 200 ms, measured on the bench's virtual clock, so the test itself
    // does not take that long.
    EXPECT_GE(rig.bench.clock.SleptMs() - before, 200);
    const std::string stored = plat::ReadFile(path).value_or("");
    EXPECT_EQ(stored.find("<?xml"), std::string::npos);
    const std::string text = cfgdoc::DecryptDocument(stored, cfgdoc::KeyRole::Document);
    // Searching backwards from position 0 can only match at the start, which makes this a test of
    // the prefix: the UTF-8 byte order mark and then the XML declaration.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
    // The header of the record has no hash of its own, so FEED must come from the argument.
    EXPECT_NE(text.find("<AuthenticationHash>FEED</AuthenticationHash>"), std::string::npos);
    EXPECT_EQ(text.find("RandomAccessParameters"), std::string::npos);  // the device has none

    // No usable key: the box, and the document written before is still there.
    plat::SetSettings(plat::Settings::FromText("DocumentIV = 0123456789abcdef\n"));
    EXPECT_FALSE(item.SaveXMLS(path, false, "", s));
    ASSERT_EQ(rig.prompts.boxes().size(), 1u);
    EXPECT_EQ(rig.prompts.boxes()[0].caption, "SaveXMLS Error");
    // Only the beginning of the message is fixed, the error text after it is left open.
    EXPECT_EQ(rig.prompts.boxes()[0].text.rfind("Failed to create TDES Symmetric CryptoStream with error: ", 0), 0u);
    // The comparison is with the encrypted bytes of the first save, so a file cut short or written
    // anew by the failed save would show.
    EXPECT_EQ(plat::ReadFile(path).value_or(""), stored);
}

TEST_F(ItemDocuments, RefusedDocumentsGiveTheirBoxAndLeaveNoPlainCopy) {
    // The columns count from 1. In the first text the two tags are 15 and 8 characters long, so 23
    // is the end of the input. In the second, two spaces, the 8 characters of the opening tag and
    // "</" put the name of the closing tag at 13. A null box stands for a text that is not fixed
    // in the table.
    const struct {
        const char* what;
        std::string text;
        const char* box;
        const char* caption;
    } cases[] = {
        // The parser's own message, and where it stopped.
        {"corrupt", "<Configuration><Header>", "Start-end tags mismatch at line 1, column 23", "Corrupted file"},
        {"mismatched tag", "<Configuration>\n  <Header></Head>\n</Configuration>",
         "Start-end tags mismatch at line 2, column 13", "Corrupted file"},
        {"not UTF-8", "<Configuration>\xff</Configuration>", "Invalid UTF-8 byte sequence", "Corrupted file"},
        {"no parameter", DocXml({}), nullptr, ""},
        {"short parameter",
         "<Configuration><Header><FirmwareName>S</FirmwareName></Header><Parameters><Parameter><Group/></Parameter>"
         "</Parameters></Configuration>",
         nullptr, "Ooops, an error occured. Please try again."},
        {"unknown row", DocXml({{"GAIN", "0x0001"}, {"NOPE", "0x0001"}}), "Parsing parameter [NOPE] is fail !", ""},
        {"value outside the limits", DocXml({{"GAIN", "0x10000"}}), "Parsing parameter [GAIN] is fail !", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own prompts, so the count of 1 holds for that case alone and the
        // boxes of the rig stay empty for the check at the end.
        plat::ScriptedPrompts fresh;
        plat::SetPrompts(&fresh);
        const std::string path = WriteXmls("bad.xmls", c.text);
        EXPECT_FALSE(item.LoadXMLS(path, true, true, "", false, rec)) << c.what;
        ASSERT_EQ(fresh.boxes().size(), 1u) << c.what;
        EXPECT_EQ(fresh.boxes()[0].caption, c.caption) << c.what;
        // The "no parameter" message contains the path and is put together here. For the short
        // parameter the expected text is the one shown, so only its caption and the number of
        // boxes are tested.
        const std::string box = c.box                                   ? c.box
                                : std::string(c.what) == "no parameter" ? "Parsing XMLS file " + path + " is fail"
                                                                        : fresh.boxes()[0].text;
        EXPECT_EQ(fresh.boxes()[0].text, box) << c.what;
        ExpectNoPlainDocument();
        plat::SetPrompts(&rig.prompts);
    }
    // Rows set before the refused one stay set.
    EXPECT_EQ(Value("GAIN"), 1);

    // A file of another key cannot be decrypted: the error leaves the read.
    const std::string wrong = dir / "in/wrong.xmls";
    cfgdoc::WriteProtectedFile(wrong, DocXml({{"GAIN", "0x0001"}}), cfgdoc::KeyRole::Template);
    EXPECT_THROW(item.LoadXMLS(wrong, true, true, "", false, rec), cfgdoc::DocumentError);
    ExpectNoPlainDocument();

    // An empty table or a missing file: false without a box.
    EXPECT_FALSE(item.LoadXMLS(dir / "in/none.xmls", true, true, "", false, rec));
    rig.device.m_Parameters.clear();
    // The same file threw a moment ago. Now it gives false, so the empty table is noticed before
    // the file is decrypted.
    EXPECT_FALSE(item.LoadXMLS(wrong, true, true, "", false, rec));
    EXPECT_TRUE(rig.prompts.boxes().empty());
}

TEST_F(ItemDocuments, DecryptReportsTheCopyNameOnlyAndDesFilesRoundTrip) {
    const std::string path = WriteXmls("named.xmls", DocXml({{"GAIN", "0x0001"}}));
    // The name returned is that of a copy below TempDir, but no such file is written, which the
    // check two lines on confirms.
    EXPECT_EQ(item.decrypt_XMLSFile(path), dir / "tmp/named.xmls.tmp");
    // There is no plain.xml in the folder. Its name comes back unchanged all the same, so for this
    // extension the file is not opened, whereas a missing .xmls throws.
    EXPECT_EQ(item.decrypt_XMLSFile(dir / "in/plain.xml"), dir / "in/plain.xml");
    ExpectNoPlainDocument();
    EXPECT_THROW(item.decrypt_XMLSFile(dir / "in/missing.xmls"), cfgdoc::DocumentError);

    const std::string plain = dir / "docs/des.txt";
    const std::string sealed = dir / "docs/des.xmls";
    ASSERT_TRUE(plat::WriteFileAtomic(plain, "some parameters"));
    ASSERT_TRUE(item.encrypt_XMLSFile_Crypto(plain, sealed));
    // Encrypting takes the plain file away once the sealed one is written, so a caller must not
    // count on the source afterwards.
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_NE(plat::ReadFile(sealed).value_or(""), "some parameters");
    EXPECT_EQ(item.decrypt_XMLSFile_Crypto(sealed), sealed + ".dec");
    EXPECT_EQ(plat::ReadFile(sealed + ".dec").value_or(""), "some parameters");
    // Unlike decrypt_XMLSFile, this one does write a plain copy, next to the sealed file, and only
    // the owner may read or write it. The mask drops the bits that are not permissions for owner,
    // group or others.
    EXPECT_EQ(fs::status(sealed + ".dec").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The .txt file was removed by the encryption above, yet its name is returned without an
    // error.
    EXPECT_EQ(item.decrypt_XMLSFile_Crypto(plain), plain);
}

}  // namespace
