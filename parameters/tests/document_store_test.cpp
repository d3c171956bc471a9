// Stored documents: the protected form, template naming and search, and the
// fingerprint over the stored bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document_test_support.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"

using namespace cfgdoc;
using docfx::ReadAll;
using docfx::WriteAll;

namespace {

// The argument lets two records differ in a single character of MoreInfo, which the fingerprint
// test uses.
XXMLSTRUCT Record(const std::string& moreInfo = "comment") {
    XXMLSTRUCT rec;
    rec.Head.FirmwareName = "S2.3.04";
    rec.Head.MoreInfo = moreInfo;
    XXMLPARAMS p;
    p.Group = "Touch", p.SubGroup = "Gain", p.Name = "EDGE_GAIN_R1", p.Description = "Edge gain";
    p.UIType = "2", p.Chip = "0", p.Address = "0x10", p.Data = "0x0040", p.NbBytes = "2";
    p.LowLimit = "0x0", p.HighLimit = "0xFF", p.Protect = "false";
    rec.Params = {p};
    rec.ParamCount = 1;
    return rec;
}

// Gives the message of a DocumentError, or an empty string if nothing was thrown. The callers look
// for a non-empty prefix, so a call that wrongly succeeds fails their check. Other exception types
// pass through.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DocumentError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

class DocumentStore : public docfx::TempDirTest {};

TEST_F(DocumentStore, ProtectedRoundTripWithAndWithoutByteOrderMark) {
    const XXMLSTRUCT rec = Record();
    for (bool bom : {true, false}) {
        SCOPED_TRACE(bom ? "with mark" : "without mark");
        const std::string plain = WriteDocumentText(rec, {}, bom);
        // The two spellings of the extension also check that ByExtension ignores case.
        const std::string path = Path(bom ? "a.xmls" : "b.XMLS");
        WriteProtectedFile(path, plain, KeyRole::Document);

        const std::string stored = ReadAll(path);
        // Triple DES works on blocks of 8 bytes, so padded output has a length divisible by 8.
        EXPECT_EQ(stored.size() % 8, 0u);
        EXPECT_EQ(stored.find("FirmwareName"), std::string::npos);  // nothing in the clear

        const std::string read = ReadDocumentFile(path, StoredForm::ByExtension);
        EXPECT_EQ(read, plain);  // the mark is kept as written; the reader takes either
        EXPECT_EQ(ReadRecord(ConfigDocument::Parse(read)), rec);
    }
    // No decrypted copy is ever left beside the files.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xmls", "b.XMLS"}));
}

TEST_F(DocumentStore, TemplatesUseTheTemplateKeyWhateverTheirName) {
    const std::string plain = WriteDocumentText(Record());
    const std::string path = Path("Config-123");
    WriteProtectedFile(path, plain, KeyRole::Template);
    // The caller's choice of form picks the key; the file name has no say in it.
    EXPECT_EQ(ReadDocumentFile(path, StoredForm::Template), plain);
    // Without the extension the same file is taken as a plain document.
    EXPECT_EQ(ReadDocumentFile(path, StoredForm::ByExtension), ReadAll(path));
    // A plain .xml document is read as it is.
    WriteAll(Path("p.xml"), plain);
    EXPECT_EQ(ReadDocumentFile(Path("p.xml"), StoredForm::ByExtension), plain);
}

TEST_F(DocumentStore, FilesProtectedByAnotherToolAreRead) {
    // Made by openssl from known_answer.xml (data/docs/make_known_answer.sh),
    // not by the program's writer.
    const std::string plain = ReadAll(docfx::DataPath("known_answer.xml"));
    // The fixture has to start with the mark, otherwise the comparisons below wouldn't show that
    // decryption keeps it.
    ASSERT_EQ(plain.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
    struct Case {
        const char* file;
        StoredForm form;
    } cases[] = {{"known_answer.xmls", StoredForm::ByExtension}, {"known_answer_template", StoredForm::Template}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ReadDocumentFile(docfx::DataPath(c.file), c.form), plain);
    }
    const XXMLHEAD head = ReadHeader(ConfigDocument::Parse(plain));
    EXPECT_EQ(head.FirmwareName, "S1.3.30");
    EXPECT_EQ(head.MoreInfo, "Known-answer document, caf\xC3\xA9");
    // SHA-1 of the stored bytes (sha1sum): ...3c91b541.
    const auto fp = FingerprintOfFile(docfx::DataPath("known_answer.xmls"));
    ASSERT_TRUE(fp);
    // The digest ends in 3c 91 b5 41. The last two bytes give id1 and the two before them id2,
    // both with the high byte first, and uid1 is id2 shifted up by 16 bits plus id1.
    EXPECT_EQ(fp->id1, 0xB541);
    EXPECT_EQ(fp->id2, 0x3C91);
    EXPECT_EQ(fp->uid1, 0x3C91B541u);
}

TEST_F(DocumentStore, WrongKeyDamagedDataOrMissingFileGiveTheReadFailedMessage) {
    const std::string plain = WriteDocumentText(Record());
    const std::string path = Path("d.xmls");
    WriteProtectedFile(path, plain, KeyRole::Document);
    const std::string prefix = kMsgReadFailed;

    // The document key's file read with the template key.
    std::string msg = ErrorOf([&] { ReadDocumentFile(path, StoredForm::Template); });
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
    EXPECT_GT(msg.size(), prefix.size());  // the cause follows

    // Truncated to a part block, and cut by one whole block (bad padding).
    const std::string stored = ReadAll(path);
    // The stored length is a multiple of 8. Cutting 3 bytes leaves 5 over, which is no whole
    // block; cutting 8 leaves whole blocks but loses the one that ends in the padding.
    for (size_t cut : {size_t{3}, size_t{8}}) {
        WriteAll(Path("cut.xmls"), stored.substr(0, stored.size() - cut));
        msg = ErrorOf([&] { ReadDocumentFile(Path("cut.xmls"), StoredForm::ByExtension); });
        EXPECT_EQ(msg.rfind(prefix, 0), 0u) << cut << ": " << msg;
    }

    msg = ErrorOf([&] { ReadDocumentFile(Path("missing.xmls"), StoredForm::ByExtension); });
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;

    // Missing settings name the setting, never a value.
    plat::SetSettings(plat::Settings::FromText("DocumentKey = 0123456789abcdeffedcba9876543210\n"));
    msg = ErrorOf([&] { ReadDocumentFile(path, StoredForm::ByExtension); });
    EXPECT_EQ(msg.rfind(prefix, 0), 0u);
    EXPECT_NE(msg.find("DocumentIV"), std::string::npos) << msg;
    // Looks for the first half of the key just installed, which must not turn up in the message.
    EXPECT_EQ(msg.find("0123456789abcdef"), std::string::npos) << msg;
}

TEST_F(DocumentStore, WriteFailuresLeaveTheTargetAsItWas) {
    const std::string path = Path("keep.xmls");
    WriteAll(path, "old");
    // Only the IV is set, so the write fails for want of a key. The old content checked below
    // shows that this happens before the target is touched.
    plat::SetSettings(plat::Settings::FromText("DocumentIV = 1020304050607080\n"));
    std::string msg = ErrorOf([&] { WriteProtectedFile(path, "<x/>", KeyRole::Document); });
    EXPECT_EQ(msg.rfind("Failed to create TDES Symmetric CryptoStream with error: ", 0), 0u) << msg;
    EXPECT_EQ(ReadAll(path), "old");

    // The keys have to be back first, or the next write would fail on the key again and never get
    // to the missing folder.
    docfx::InstallTestKeys();
    msg = ErrorOf([&] { WriteProtectedFile(Path("no/such/folder/x.xmls"), "<x/>", KeyRole::Document); });
    EXPECT_EQ(msg.rfind("Failed to create/open filestream with error: ", 0), 0u) << msg;
}

TEST(DocumentStoreNames, ProtectedFormIsChosenByTheXmlsExtensionWithoutCase) {
    struct Case {
        const char* name;
        bool isProtected;
    } cases[] = {
        {"a.xmls", true},       {"/x/A.XMLS", true},   {"C:\\d\\b.Xmls", true},
        {"a.xml", false},       {"a.xmls.bak", false}, {"dir.xmls/file", false},
        {"Config-1234", false}, {".xmls", true},       {"", false},
    };
    // Only the end of the last path part counts: a bare ".xmls" is protected, while the same
    // letters in a folder name or before another extension are not.
    for (const auto& c : cases) EXPECT_EQ(IsProtectedFileName(c.name), c.isProtected) << c.name;
}

class TemplateSearch : public docfx::TempDirTest {
protected:
    // The content is a dummy, since the search only asks whether the file exists.
    void Present(uint32_t n) {
        plat::MakeDirs(m_dir + "/conf");
        WriteAll(TemplatePath(m_dir, n), "t");
    }
    // The search over the real folder, recording the numbers it looked for.
    std::string Search(uint32_t firmwareId, std::vector<uint32_t>& tried) {
        const std::string prefix = m_dir + "/conf/Config-";
        // FindTemplate leaves the existence check to the callback. Recording there shows which
        // candidates were tried, in what order, and where the search stopped.
        return FindTemplate(m_dir, firmwareId, [&](const std::string& p) {
            tried.push_back(static_cast<uint32_t>(std::stoul(p.substr(prefix.size()))));
            return plat::FileExists(p);
        });
    }
};

// The search counts down by one from the firmware number until a file exists or the low bits reach
// 0. That last number is returned without asking, so the path may name a file that doesn't exist.
// From base + 10 with 3 and 1 present it tries 10 down to 3 and takes 3. From base + 0x1001 it
// asks once and ends at base + 0x1000, so the existing files below that are never reached.
TEST_F(TemplateSearch, TakesTheNewestTemplateAtOrBelowTheBuild) {
    const uint32_t base = 0x25310000;
    struct Case {
        const char* what;
        uint32_t firmwareId;
        std::vector<uint32_t> present;
        std::vector<uint32_t> tried;
        uint32_t taken;
    } cases[] = {
        {"low bits 4, only 0 present", base + 4, {base}, {base + 4, base + 3, base + 2, base + 1}, base},
        {"none present ends at 0", base + 4, {}, {base + 4, base + 3, base + 2, base + 1}, base},
        {"revision 7 lower",
         base + 10,
         {base + 3, base + 1},
         {base + 10, base + 9, base + 8, base + 7, base + 6, base + 5, base + 4, base + 3},
         base + 3},
        {"exact match", base + 2, {base + 2, base + 1}, {base + 2}, base + 2},
        {"low bits 0 asks nothing", base, {}, {}, base},
        {"other upper bits are never taken", base + 0x1001, {base + 0x1000 - 1, base}, {base + 0x1001}, base + 0x1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the files of the previous case, which would otherwise count as present in this
        // one.
        std::filesystem::remove_all(m_dir + "/conf");
        for (uint32_t n : c.present) Present(n);
        std::vector<uint32_t> tried;
        EXPECT_EQ(Search(c.firmwareId, tried), m_dir + "/conf/Config-" + std::to_string(c.taken));
        EXPECT_EQ(tried, c.tried);
    }
}

TEST(TemplateNames, DecimalNumberUnderConf) {
    // 0x25310004 is 623968260 in decimal. The second number has the top bit set and must be
    // printed as unsigned, not as -1.
    EXPECT_EQ(TemplatePath("/opt/kvx", 0x25310004u), "/opt/kvx/conf/Config-623968260");
    EXPECT_EQ(TemplatePath("/opt/kvx", 0xFFFFFFFFu), "/opt/kvx/conf/Config-4294967295");
}

TEST(DocumentFingerprint, ByteOrderOfTheTwoIdsAndTheProtocolTwoForm) {
    // SHA-1 of the fixture: 3cf081bce87d8709eb2ca8aa9df5e531b167de13.
    const auto f = FingerprintOfFile(docfx::DataPath("fingerprint.xml"));
    ASSERT_TRUE(f);
    EXPECT_EQ(plat::ToHex(f->digest), "3cf081bce87d8709eb2ca8aa9df5e531b167de13");
    EXPECT_EQ(f->id1, 0xde13);        // d[18] d[19]
    EXPECT_EQ(f->id2, 0xb167);        // d[16] d[17]
    EXPECT_EQ(f->uid1, 0xb167de13u);  // d[16] d[17] d[18] d[19]

    XXMLSTRUCT rec;
    // Filled with a non-zero pattern so that the zeros found from byte 20 on must come from
    // SetFileDigest, which clears the rest of the 64 bytes.
    rec.FileDigest.fill(0xAA);
    SetFileDigest(rec, f->digest);
    EXPECT_EQ(rec.FileDigest[0], 0x3c);
    EXPECT_EQ(rec.FileDigest[19], 0x13);
    EXPECT_EQ(rec.FileDigest[20], 0);
    EXPECT_EQ(rec.FileDigest[63], 0);
    // The length reads 0 although 20 digest bytes are stored, so it can't serve as a count of
    // valid bytes.
    EXPECT_EQ(rec.FileDigestLen, 0);

    // A file that can't be found gives an empty result instead of an exception.
    EXPECT_FALSE(FingerprintOfFile(docfx::DataPath("no-such-file")));
}

TEST_F(DocumentStore, FingerprintFollowsTheStoredBytes) {
    const std::string plain = WriteDocumentText(Record());
    WriteProtectedFile(Path("one.xmls"), plain, KeyRole::Document);
    std::filesystem::copy_file(Path("one.xmls"), Path("two.xmls"));
    const auto one = *FingerprintOfFile(Path("one.xmls"));
    const auto two = *FingerprintOfFile(Path("two.xmls"));
    EXPECT_EQ(one.id1, two.id1);
    EXPECT_EQ(one.id2, two.id2);

    // Taken over the encrypted bytes, not over the document text.
    EXPECT_EQ(one.digest, FingerprintOf(ReadAll(Path("one.xmls"))).digest);
    EXPECT_NE(one.digest, FingerprintOf(plain).digest);

    // The same text under the same key and IV gives the same bytes (CBC with
    // a fixed IV), hence the same ids.
    WriteProtectedFile(Path("again.xmls"), plain, KeyRole::Document);
    EXPECT_EQ(FingerprintOfFile(Path("again.xmls"))->digest, one.digest);

    // Re-encryptions that change the stored bytes change the ids: another
    // IV, and a one-character change of the text.
    docfx::InstallTestKeys(docfx::kOtherIvHex);
    WriteProtectedFile(Path("iv.xmls"), plain, KeyRole::Document);
    // Puts the usual IV back, so that the next file differs from the first in its text alone.
    docfx::InstallTestKeys();
    WriteProtectedFile(Path("text.xmls"), WriteDocumentText(Record("commenT")), KeyRole::Document);
    for (const char* changed : {"iv.xmls", "text.xmls"}) {
        const auto f = *FingerprintOfFile(Path(changed));
        EXPECT_NE(ReadAll(Path(changed)), ReadAll(Path("one.xmls"))) << changed;
        // One differing id is enough, because the two are used together as a pair.
        EXPECT_TRUE(f.id1 != one.id1 || f.id2 != one.id2) << changed;
        EXPECT_NE(f.digest, one.digest) << changed;
    }
}
