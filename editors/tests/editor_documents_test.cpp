// The parameter editor's documents: the protected document it saves (what
// it holds and leaves out), Save without a document, Load File with the
// password loop, documents without an authentication hash, load errors and
// the header texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "editors/tests/EditorRig.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"
#include "platform/text/NumberText.h"

namespace editortest {
namespace {

// Rows that DocumentOf turns into the document under test. Together they give one random-access
// value, a Touch row of each kind used here (1, 3 and 5), two fingerprint rows and one row in the
// "Unknown" tab. OFFSET alone carries a display name of its own, "Touch offset". The save test
// compares whole lists, so a row added or moved here changes its expected vectors.
const char* kDocument =
    "header,FirmwareName,S1.3.30\n"
    "random,Device Info,Ids,Serial Number,Serial number,2,0x20000004,777,4,false\n"
    "param,Touch,Gain,GAIN,Gain,1,0,0x0010,0x00AB,2,0x0,0xFFFF,false\n"
    "param,Touch,Flags,ENABLE,Enable,3,0,0x0012,0x0001,2,0x0,0x1,false\n"
    "param,Touch,Offsets,OFFSET,Offset,5,0,0x0014,0xFFFF,2,0x0,0xFFFF,false,Touch offset\n"
    "param,Touch,Ids,XMLS_ID1,Fingerprint 1,1,0,0x0016,0x0000,2,0x0,0xFFFF,false\n"
    "param,Touch,Ids,XMLS_ID2,Fingerprint 2,1,0,0x0018,0x0000,2,0x0,0xFFFF,false\n"
    "param,Unknown,Misc,STRAY,Stray row,1,0,0x001A,0x0001,2,0x0,0xFFFF,false\n";

// A saved document, parsed: its header as "name=text" and each Parameter
// of a section as "Group|Name|Data|DisplayName".
struct Saved {
    std::vector<std::string> header;
    std::vector<std::string> params;
    std::vector<std::string> randoms;
};

// Takes the plain text, already decrypted. Header elements are kept in document order, so a
// comparison with the whole vector also checks their places; nodes that are not elements are
// skipped.
Saved Parse(const std::string& plain) {
    Saved s;
    const auto doc = cfgdoc::ConfigDocument::Parse(plain);
    for (pugi::xml_node c : doc.Header().children())
        if (c.type() == pugi::node_element) s.header.push_back(std::string(c.name()) + "=" + cfgdoc::InnerText(c));
    // Group and name sit at places 0 and 2 in both sections, but the data and display name places
    // differ, so the caller passes those two in.
    const auto rows = [](pugi::xml_node section, size_t data, size_t display, std::vector<std::string>& out) {
        for (pugi::xml_node p : section.children("Parameter"))
            out.push_back(cfgdoc::TextAt(p, 0) + "|" + cfgdoc::TextAt(p, 2) + "|" + cfgdoc::TextAt(p, data) + "|" +
                          cfgdoc::TextAt(p, display));
    };
    rows(doc.ParametersSection(), cfgdoc::kParamData, cfgdoc::kParamDisplayName, s.params);
    rows(doc.RandomSection(), cfgdoc::kRandomData, cfgdoc::kRandomDisplayName, s.randoms);
    return s;
}

// The stored form is chosen by the extension, so the path must be the one the editor saved to,
// ending included.
Saved Decrypt(const std::string& path) {
    return Parse(cfgdoc::ReadDocumentFile(path, cfgdoc::StoredForm::ByExtension));
}

class EditorDocuments : public EditorTest {
protected:
    // Show comes after Load because the tests read and change grid cells, which must already hold
    // the document's values.
    void SetUp() override {
        Load(loadertest::DocumentOf(kDocument));
        Show();
    }
};

// Follows one save from the grid cells through the password dialog to the file, then reads the
// file back. The cell text is set directly, so the saved Data of ENABLE has to be worked out from
// "TRUE" in the grid.
TEST_F(EditorDocuments, SaveWritesTheEditorsDocument) {
    // What the user sees now goes into Data, by kind.
    ValueCell("Touch", "ENABLE").text = "TRUE";
    // The document holds 0xFFFF in two bytes; a row of kind 5 shows it signed, hence -1. The save
    // has to turn "-1" back into 0xffff.
    EXPECT_EQ(ValueCell("Touch", "OFFSET").text, "-1");
    // Given in upper case on purpose: the Hash element below is expected in lower case.
    params.set_HashFromXML("A1B2C3D4E5F60718293A4B5C6D7E8F9012345678");

    const std::string path = scratch / "saved.xmls";
    prompts.QueueFile(path);
    // Both answers must be queued before the click, since the click runs the whole save.
    // kSecretDigest is the digest that goes with "Secret12", which is why the header below ends in
    // it.
    services.QueuePassword(plat::Answer::Ok, "Secret12", "my comment");
    editor.button_saveFile_Click();

    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].text, "Define a password to protect the file.");
    // The dialog starts with a proposed comment made of the program version and the device. What
    // the user leaves in the box, here "my comment", is what ends up in MoreInfo.
    EXPECT_EQ(services.requests[0].comment, "GUI Version 1.4.12 r792\nDevice: S1.3.30(r0)");
    EXPECT_FALSE(services.requests[0].commentReadOnly);
    ASSERT_EQ(prompts.dialogs().size(), 1u);
    EXPECT_EQ(prompts.dialogs()[0].title, "Save Configuration");
    EXPECT_EQ(prompts.dialogs()[0].filter, "XMLS files (*.xmls)|*.xmls");

    const Saved s = Decrypt(path);
    // The order is part of the format: GetCommentFromXMLS takes the comment from the second place
    // and GetPasswordFromXMLS takes the hash from the fourth.
    EXPECT_EQ(s.header, (std::vector<std::string>{"FirmwareName=S1.3.30", "MoreInfo=my comment",
                                                  "Hash=a1b2c3d4e5f60718293a4b5c6d7e8f9012345678",
                                                  std::string("AuthenticationHash=") + kSecretDigest}));
    // No fingerprint rows, nothing of the "Unknown" tab; DisplayName always.
    EXPECT_EQ(s.params, (std::vector<std::string>{"Touch|GAIN|0x00ab|GAIN", "Touch|ENABLE|0x0001|ENABLE",
                                                  "Touch|OFFSET|0xffff|Touch offset"}));
    // The template row names no display name, so the parameter's own name is stored in its place.
    EXPECT_EQ(s.randoms, (std::vector<std::string>{"Device Info|Serial Number|777|Serial Number"}));
}

// With no password answer queued the dialog counts as cancelled. That does not stop the save: the
// document is written with an empty comment and without an AuthenticationHash element, so the
// header has three elements instead of four.
TEST_F(EditorDocuments, CancelledPasswordSavesWithoutHashAndComment) {
    const std::string path = scratch / "open.xmls";
    prompts.QueueFile(path);
    editor.button_saveFile_Click();  // the password dialog is cancelled
    const Saved s = Decrypt(path);
    EXPECT_EQ(s.header, (std::vector<std::string>{"FirmwareName=S1.3.30", "MoreInfo=", "Hash="}));

    // Such a document opens without the password loop.
    prompts.QueueFile(path);
    editor.button_loadXML_Click();
    // The one request dates from the save. A second one would mean that the load had asked for a
    // password although the document carries no hash.
    EXPECT_EQ(services.requests.size(), 1u) << "only the save asked for a password";
    EXPECT_TRUE(prompts.boxes().empty());
    EXPECT_EQ(params.window().title, "Device Parameters - S1.3.30");
}

// The refusal has to come before either dialog, so the user is not asked for a file name or a
// password that could not be used.
TEST_F(EditorDocuments, SaveWithoutDocumentIsRefused) {
    params.destroyConfig();
    editor.button_saveFile_Click();
    EXPECT_TRUE(prompts.dialogs().empty());
    EXPECT_TRUE(services.requests.empty());
    EXPECT_TRUE(prompts.Saw("nothing to save"));
}

// No password is queued, which does not end a save, so the click still gets as far as the
// encryption. The error raised there must leave the existing file as it was.
TEST_F(EditorDocuments, FailedSaveKeepsTheOldFile) {
    const std::string path = scratch / "kept.xmls";
    ASSERT_TRUE(plat::WriteFileAtomic(path, "old"));
    plat::settings().Set("DocumentKey", "");
    prompts.QueueFile(path);
    editor.button_saveFile_Click();
    // value_or turns a missing file into a failed comparison, so this catches a removed file as
    // well as an overwritten one.
    EXPECT_EQ(plat::ReadFile(path).value_or(""), "old");
    ASSERT_FALSE(prompts.boxes().empty());
    EXPECT_EQ(prompts.boxes().back().caption, "Saving error");
    // rfind with position 0 can match only at the start of the text, so this is a prefix test;
    // whatever follows "TDES" in the message is free to vary.
    EXPECT_EQ(prompts.boxes().back().text.rfind("Error while saving the file.\n Failed to create TDES", 0), 0u);
}

TEST_F(EditorDocuments, LoadAsksUntilThePasswordIsRight) {
    const std::string path = scratch / "locked.xmls";
    // Saves straight through SaveFile, without dialogs, so every request and dialog counted below
    // belongs to the load. destroyConfig then empties the editor, and the title at the end can
    // only come from the loaded file.
    editor.SaveFile(path, kSecretDigest, "the comment");
    params.destroyConfig();

    prompts.QueueFile(path);
    // Two answers for a single chosen file: the loop repeats the password question but not the
    // file dialog, which is why one dialog and two requests are expected.
    services.QueuePassword(plat::Answer::Ok, "wrong");
    services.QueuePassword(plat::Answer::Ok, "Secret12");
    editor.button_loadXML_Click();

    ASSERT_EQ(services.requests.size(), 2u);
    EXPECT_EQ(services.requests[0].text, "Enter the password of XMLS file");
    EXPECT_EQ(services.requests[0].comment, "the comment");
    // While loading, the comment is shown for information only; in the save dialog it can be
    // edited.
    EXPECT_TRUE(services.requests[0].commentReadOnly);
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, "Wrong password");
    EXPECT_EQ(prompts.boxes()[0].caption, "Brisvane GUI");
    EXPECT_EQ(params.window().title, "Device Parameters - S1.3.30");
    // The loaded values have not been sent to a controller yet, so a successful load clears the
    // flag.
    EXPECT_FALSE(params.get_ParametersUpToDate());
    ASSERT_EQ(prompts.dialogs().size(), 1u);
    EXPECT_EQ(prompts.dialogs()[0].title, "Load Configuration file");
    EXPECT_EQ(prompts.dialogs()[0].filterIndex, 1);
}

TEST_F(EditorDocuments, CancelledPasswordLoadsNothing) {
    const std::string path = scratch / "locked.xmls";
    editor.SaveFile(path, kSecretDigest, "");
    params.destroyConfig();
    // Set to true first, because only then can the check at the end tell an untouched flag from
    // one that the load cleared.
    params.set_ParametersUpToDate(true);
    prompts.QueueFile(path);
    editor.button_loadXML_Click();
    // The title without a firmware name shows that the destroyed configuration was not replaced.
    EXPECT_EQ(params.window().title, "Device Parameters");
    EXPECT_TRUE(params.get_ParametersUpToDate());
    EXPECT_TRUE(prompts.boxes().empty());
}

// Each case fails at a different stage. The .xmls bytes cannot be decrypted, so reading fails; the
// .xml file is read as it is, but its elements are never closed, so parsing fails and gives the
// other message.
TEST_F(EditorDocuments, LoadErrorsAreShown) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // start of the message
    };
    const Case cases[] = {
        {"garbage.xmls", "not a cipher text", "Read failed with error: "},
        {"corrupt.xml", "<Configuration><Header>", "Ooops, an error occured."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / c.name;
        ASSERT_TRUE(plat::WriteFileAtomic(path, c.bytes));
        // Boxes pile up over the cases, so each round compares with the count it started from.
        const size_t before = prompts.boxes().size();
        params.set_ParametersUpToDate(true);
        prompts.QueueFile(path);
        editor.button_loadXML_Click();
        ASSERT_EQ(prompts.boxes().size(), before + 1);
        EXPECT_EQ(prompts.boxes().back().caption, "Brisvane Error");
        EXPECT_EQ(prompts.boxes().back().icon, plat::Icon::Error);
        EXPECT_EQ(prompts.boxes().back().text.rfind(c.message, 0), 0u) << prompts.boxes().back().text;
        // A failed load leaves the flag as it was, unlike the cancelled file dialog below, which
        // clears it.
        EXPECT_TRUE(params.get_ParametersUpToDate());
    }
    // A cancelled file dialog still counts as a change.
    params.set_ParametersUpToDate(true);
    // No file is queued, so the dialog is cancelled. A cleared flag is therefore no proof that a
    // document was loaded.
    editor.button_loadXML_Click();
    EXPECT_FALSE(params.get_ParametersUpToDate());
}

// Builds its own rig instead of using the fixture, because a controller has to be connected before
// the template is loaded: the mark on the cell compares the loaded value with the one held for the
// device.
TEST(EditorFingerprint, LoadedFileIsMarkedWithItsFingerprint) {
    EditorRig rig;
    rig.Connect(sim::Profile::FamilyS(0x13302025));
    rig.LoadTemplate(kDocument);
    rig.Show();
    const std::string path = rig.scratch / "plain.xml";
    const std::string bytes = loadertest::DocumentOf(kDocument);
    ASSERT_TRUE(plat::WriteFileAtomic(path, bytes));
    // Computed from the same bytes that go into the file, so the expected ids follow any change to
    // kDocument.
    const cfgdoc::DocumentFingerprint fp = cfgdoc::FingerprintOf(bytes);

    rig.prompts.QueueFile(path);
    rig.editor.button_loadXML_Click();
    // Other notices are allowed here; only the caption used for load errors fails the test.
    for (const auto& b : rig.prompts.boxes()) EXPECT_NE(b.caption, "Brisvane Error") << b.text;
    // The document itself holds 0x0000 in both fingerprint rows, so the load must replace those
    // values with the ids of the file.
    EXPECT_EQ(rig.params.get_ParametersTemp().get("XMLS_ID1"), fp.id1);
    EXPECT_EQ(rig.params.get_ParametersTemp().get("XMLS_ID2"), fp.id2);
    const pgrid::GridCell& id1 = rig.ValueCell("Touch", "XMLS_ID1");
    EXPECT_EQ(id1.text, Hex0x(fp.id1, 4));
    // Bold type and the tool tip mark a value that still has to be written to the controller.
    EXPECT_TRUE(id1.bold);
    EXPECT_EQ(id1.toolTip, "Not up to date");
    EXPECT_EQ(rig.ValueCell("Touch", "XMLS_ID2").text, Hex0x(fp.id2, 4));
}

TEST(EditorHeaderTexts, CommentAndAuthenticationHash) {
    using E = peditor::DeviceParametersEditor;
    struct Case {
        const char* header;
        const char* comment;
        const char* password;
    };
    // Traced for the third case: the second place holds Hash, not MoreInfo, so the comment is
    // empty although a MoreInfo follows; the fourth place holds "ab", returned in upper case as
    // "AB". In the second case the hash stands third and is ignored.
    const Case cases[] = {
        {"<FirmwareName>S1</FirmwareName><MoreInfo>c</MoreInfo><Hash/><AuthenticationHash>ab12</AuthenticationHash>",
         "c", "AB12"},
        // Only the fourth place counts for the hash, the second for the comment.
        {"<FirmwareName>S1</FirmwareName><MoreInfo>c</MoreInfo><AuthenticationHash>ab12</AuthenticationHash>", "c", ""},
        {"<FirmwareName>S1</FirmwareName><Hash>x</Hash><MoreInfo>c</MoreInfo><AuthenticationHash>ab</"
         "AuthenticationHash>",
         "", "AB"},
        {"<FirmwareName>S1</FirmwareName>", "", ""},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("<Configuration><Header>") + c.header + "</Header></Configuration>";
        EXPECT_EQ(E::GetCommentFromXMLS(text), c.comment) << c.header;
        EXPECT_EQ(E::GetPasswordFromXMLS(text), c.password) << c.header;
    }
    // ADD_FAILURE is reached only if the call returns, so a missing exception fails the test.
    try {
        E::GetCommentFromXMLS("");
        ADD_FAILURE();
    } catch (const cfgdoc::DocumentError& e) {
        EXPECT_STREQ(e.what(), "Corrupted file.");
    }
    // A file that cannot be read gives an empty string, not an exception. Passing that string on
    // to GetCommentFromXMLS throws, as shown just above.
    EXPECT_EQ(E::decrypt_XMLSFile("/nonexistent/none.xmls"), "");
}

}  // namespace
}  // namespace editortest
