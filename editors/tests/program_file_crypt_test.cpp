// Protected test-program files: the plain name of every form, the round
// trip plain -> .enc -> .encp -> .enc -> plain, the trailer layout and its
// mask, refused names and sizes, and a wrong key leaving no file behind.
#include <gtest/gtest.h>

#include <set>

#include "editors/ProgramFileCrypt.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"

namespace progfile {
namespace {

// Key and IV are 16 hex digits, which FromHex turns into the 8 bytes DES takes for each.
constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kIv = "fedcba9876543210";
// The same value as the TrailerMask text in SetUp; the two must be changed together, since some
// tests build trailers directly and let the file functions read them.
constexpr uint32_t kMask = 0x5A3C96E1;

const Password kPassword = {'S', 'e', 'c', 'r', 'e', 't', '4', '2'};
// The CR LF line ends show that the round trip keeps every byte and converts no line ends.
const std::string kProgram = "<?xml version=\"1.0\"?>\r\n<TestProgram><Item TestType=\"DrawBar\"/></TestProgram>\r\n";

class ProgramFileCryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText(std::string("ProgramFileKey = ") + kKey +
                                                   "\nProgramFileIV = " + kIv + "\nTrailerMask = 5A3C96E1\n"));
        plat::SetConsole(&console);
    }
    void TearDown() override {
        plat::SetConsole(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    // The marker text keeps a missing file apart from an empty one, which matters where an empty
    // .enc is the expected result.
    std::string Read(const std::string& path) { return plat::ReadFile(path).value_or("<missing>"); }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    plat::CaptureConsole console;
    plattest::ScratchDir dir;
};

TEST(DecFileName, PlainNameOfEveryForm) {
    const struct {
        const char* name;
        const char* plain;
    } cases[] = {
        {"P.bvtp", "P.bvtp"},
        {"P.bvtp.enc", "P.bvtp"},
        {"P.bvtp.encp", "P.bvtp"},
        {"P.enc", "P.bvtp"},
        {"P.encp", "P.bvtp"},
        {"P.bvs", "P.bvs"},
        {"P.bvs.enc", "P.bvs"},
        {"P.bvs.encp", "P.bvs"},
        {"P", ""},
        {"P.xml", ""},
        {".enc", ""},  // a marker at position 0 does not count
        {"/home/op/line 3/P.bvtp.encp", "/home/op/line 3/P.bvtp"},
        {"/home/op/a.enc.d/P.bvtp.enc", "/home/op/a.enc.d/P.bvtp"},
        {"/home/op/P.encp", "/home/op/P.bvtp"},
        {"/home/op/P.bvs.encp", "/home/op/P.bvs"},
    };
    // The marker is looked for in the file name, not in the folders: a.enc.d stays whole. A bare
    // .enc or .encp gives the .bvtp name, .bvs is kept as it is, and a name with no known form
    // gives an empty string.
    for (const auto& c : cases) EXPECT_EQ(Dec_fileName(c.name), c.plain) << c.name;
}

TEST_F(ProgramFileCryptTest, RoundTripThroughEveryForm) {
    const std::string plain = dir / "P.bvtp";
    ASSERT_TRUE(plat::WriteFileAtomic(plain, kProgram));

    ASSERT_TRUE(Encrypt_file(plain));
    const std::string enc = Read(plain + ".enc");
    // Computes the cipher text directly from key, IV and program, so the .enc is checked to hold
    // that and nothing more, with no header of its own.
    const plat::Bytes expected =
        plat::DesCbcEncrypt(plat::FromHex(kKey), plat::FromHex(kIv), plat::Bytes(kProgram.begin(), kProgram.end()));
    EXPECT_EQ(enc, std::string(expected.begin(), expected.end()));

    ASSERT_TRUE(Encrypt_PswFile(plain + ".enc", kPassword));
    const std::string encp = Read(plain + ".encp");
    // Protecting only appends: the encrypted program stays unchanged at the front and the
    // fixed-size trailer follows it.
    ASSERT_EQ(encp.size(), enc.size() + kTrailerSize);
    EXPECT_EQ(encp.substr(0, enc.size()), enc);
    // The two encrypting steps wait one second of virtual time in total; the two decrypting steps
    // below add another, which makes 2000.
    EXPECT_EQ(clock.SleptMs(), 1000);

    // Back: only the .encp and a fresh folder for the rest.
    plattest::ScratchDir back;
    const std::string copy = back / "P.bvtp.encp";
    ASSERT_TRUE(plat::WriteFileAtomic(copy, encp));
    Password read{};
    ASSERT_TRUE(Decrypt_PswFile(copy, read));
    EXPECT_EQ(read, kPassword);
    EXPECT_EQ(Read(back / "P.bvtp.enc"), enc);
    ASSERT_TRUE(Decrypt_file(back / "P.bvtp.enc"));
    EXPECT_EQ(Read(back / "P.bvtp"), kProgram);
    EXPECT_EQ(clock.SleptMs(), 2000);
    EXPECT_EQ(console.text(), "");
}

TEST(Trailer, LayoutAndBigEndianMask) {
    Trailer random{};
    // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3. The varied
    // filler makes a changed or shifted byte visible.
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(i * 7);
    random[kTrailerOffsetAt] = 255;  // the highest offset: bytes 255..269
    const Trailer t = MakeTrailer(kPassword, kMask, random);

    Trailer clear = t;
    // The mask is an XOR, so applying it a second time removes it and shows the layout in clear.
    MaskTrailer(clear, kMask);
    EXPECT_EQ(clear[kTrailerOffsetAt], 255);
    // Password bytes lie on every second place from the offset: byte 0 at 255, byte 1 at 257, byte
    // 7 at 269.
    for (size_t i = 0; i < kPasswordSize; ++i) EXPECT_EQ(clear[255 + 2 * i], kPassword[i]) << i;
    EXPECT_EQ(clear[256], random[256]);  // filler between the password bytes
    EXPECT_EQ(clear[0], random[0]);
    // Word k is bytes 4k..4k+3, most significant first.
    EXPECT_EQ(t[0], random[0] ^ 0x5A);
    EXPECT_EQ(t[1], random[1] ^ 0x3C);
    EXPECT_EQ(t[2], random[2] ^ 0x96);
    EXPECT_EQ(t[3], random[3] ^ 0xE1);
    // The last byte is number 3 of word 127 and so meets the lowest byte of the mask; the masking
    // covers the trailer to its end.
    EXPECT_EQ(t[511], random[511] ^ 0xE1);
    EXPECT_EQ(ReadTrailer(t, kMask), kPassword);
}

TEST_F(ProgramFileCryptTest, TwoSavesGiveDifferentTrailersWithTheSamePassword) {
    const std::string enc = dir / "P.bvtp.enc";
    // The encrypted part is exactly 8 bytes, so substr(8) below cuts out just the trailer.
    ASSERT_TRUE(plat::WriteFileAtomic(enc, "12345678"));
    std::set<std::string> trailers;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Encrypt_PswFile(enc, kPassword));
        const std::string encp = Read(dir / "P.bvtp.encp");
        trailers.insert(encp.substr(8));
        Password read{};
        ASSERT_TRUE(Decrypt_PswFile(dir / "P.bvtp.encp", read));
        EXPECT_EQ(read, kPassword);
    }
    // Password and mask are the same both times, so a second entry in the set can only come from
    // the random part of the trailer.
    EXPECT_EQ(trailers.size(), 2u);
}

TEST_F(ProgramFileCryptTest, TrailerOnlyFileGivesAnEmptyEncAndShorterIsRefused) {
    Trailer random{};
    const Trailer t = MakeTrailer(kPassword, kMask, random);
    const std::string exact = dir / "A.bvtp.encp";
    // The file is exactly one trailer long, the smallest size accepted; what remains for the .enc
    // is zero bytes.
    ASSERT_TRUE(plat::WriteFileAtomic(exact, std::string(t.begin(), t.end())));
    Password read{};
    ASSERT_TRUE(Decrypt_PswFile(exact, read));
    EXPECT_EQ(read, kPassword);
    EXPECT_EQ(Read(dir / "A.bvtp.enc"), "");

    const std::string shorter = dir / "B.bvtp.encp";
    // One byte less than a trailer: refused, and no .enc is created.
    ASSERT_TRUE(plat::WriteFileAtomic(shorter, std::string(511, 'x')));
    EXPECT_FALSE(Decrypt_PswFile(shorter, read));
    EXPECT_FALSE(plat::FileExists(dir / "B.bvtp.enc"));
}

TEST_F(ProgramFileCryptTest, RefusedNames) {
    // These files exist, so their refusals below come from the form of the name and not from a
    // missing file.
    for (const char* n : {"P.bvtp.encp", "P.bvtp", "plain.txt"})
        ASSERT_TRUE(plat::WriteFileAtomic(dir / n, "12345678"));
    const size_t before = dir.count();
    EXPECT_FALSE(Encrypt_PswFile(dir / "P.bvtp.encp", kPassword));  // already protected
    EXPECT_FALSE(Encrypt_PswFile(dir / "P.bvtp", kPassword));       // not encrypted
    EXPECT_FALSE(Encrypt_PswFile(dir / "missing.bvtp.enc", kPassword));
    Password read{};
    EXPECT_FALSE(Decrypt_PswFile(dir / "P.bvtp", read));
    EXPECT_FALSE(Decrypt_PswFile(dir / "missing.bvtp.encp", read));
    EXPECT_FALSE(Encrypt_file(dir / "missing.bvtp"));
    EXPECT_FALSE(Decrypt_file(dir / "missing.bvtp.enc"));
    EXPECT_FALSE(Decrypt_file(dir / "plain.txt"));  // no plain name
    // An unchanged count shows that none of the refused calls created or removed a file, and the
    // clock shows that none of them waited.
    EXPECT_EQ(dir.count(), before);
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST_F(ProgramFileCryptTest, WrongKeyLeavesNoFileAndKeepsAnExistingOne) {
    const std::string plain = dir / "P.bvtp";
    ASSERT_TRUE(plat::WriteFileAtomic(plain, std::string(100, 'a')));
    ASSERT_TRUE(Encrypt_file(plain));
    // Replaces the plain text after encrypting, so a failed decryption that touched the file would
    // be seen.
    ASSERT_TRUE(plat::WriteFileAtomic(plain, "kept"));

    // The key is wrong but well formed, so the failure comes from the decryption itself and not
    // from reading the settings.
    plat::SetSettings(
        plat::Settings::FromText("ProgramFileKey = 1111111111111111\nProgramFileIV = fedcba9876543210\n"));
    EXPECT_FALSE(Decrypt_file(plain + ".enc"));
    EXPECT_EQ(Read(plain), "kept");
    // Repeats the attempt without a plain file: it must not leave a partly written one. The final
    // count of 1 is the .enc alone.
    std::filesystem::remove(plain);
    EXPECT_FALSE(Decrypt_file(plain + ".enc"));
    EXPECT_FALSE(plat::FileExists(plain));
    EXPECT_EQ(dir.count(), 1u);
}

TEST_F(ProgramFileCryptTest, MissingKeyPrintsTheCipherErrorWithoutWriting) {
    // Only the IV is set; the missing key must stop Encrypt_file before it creates the .enc.
    plat::SetSettings(plat::Settings::FromText("ProgramFileIV = fedcba9876543210\n"));
    const std::string plain = dir / "P.bvtp";
    ASSERT_TRUE(plat::WriteFileAtomic(plain, kProgram));
    EXPECT_FALSE(Encrypt_file(plain));
    EXPECT_FALSE(plat::FileExists(plain + ".enc"));
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the output.
    EXPECT_EQ(console.text().rfind("Failed to create DES Symmetric CryptoStream with error: ", 0), 0u)
        << console.text();
    EXPECT_NE(console.text().find("ProgramFileKey"), std::string::npos);
}

}  // namespace
}  // namespace progfile
