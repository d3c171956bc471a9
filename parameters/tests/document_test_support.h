#pragma once
// Shared pieces of the document tests: test keys installed as the process
// settings, a private temporary folder, and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Settings.h"

namespace docfx {

// Test-only values; an installation supplies its own.
inline constexpr const char* kDocumentKeyHex = "0123456789abcdeffedcba9876543210";
inline constexpr const char* kTemplateKeyHex = "00112233445566778899aabbccddeeff";
inline constexpr const char* kIvHex = "1020304050607080";
inline constexpr const char* kOtherIvHex = "8070605040302010";

inline void InstallTestKeys(const char* iv = kIvHex) {
    plat::SetSettings(plat::Settings::FromText(std::string("DocumentKey = ") + kDocumentKeyHex +
                                               "\nTemplateKey = " + kTemplateKeyHex +
                                               "\nDocumentIV = " + iv + "\n"));
}

inline std::string DataPath(const std::string& name) {
    return std::string(KVX_TEST_DATA_DIR) + "/docs/" + name;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A fresh folder for one test, removed with the fixture.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvx-doc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        InstallTestKeys();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

}  // namespace docfx
