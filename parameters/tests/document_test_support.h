#pragma once
// Shared pieces of the document tests: test keys installed as the process
// settings, a private temporary folder, and small file helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"

namespace docfx {

// Test-only values; an installation supplies its own.
inline constexpr const char* kDocumentKeyHex = "0123456789abcdeffedcba9876543210";
inline constexpr const char* kTemplateKeyHex = "00112233445566778899aabbccddeeff";
inline constexpr const char* kIvHex = "1020304050607080";
inline constexpr const char* kOtherIvHex = "8070605040302010";

inline void InstallTestKeys(const char* iv = kIvHex) {
    plat::SetSettings(plat::Settings::FromText(std::string("DocumentKey = ") + kDocumentKeyHex +
                                               "\nTemplateKey = " + kTemplateKeyHex + "\nDocumentIV = " + iv + "\n"));
}

inline std::string DataPath(const std::string& name) { return std::string(KVX_TEST_DATA_DIR) + "/docs/" + name; }

inline std::string ReadAll(const std::string& path) { return plat::ReadFile(path).value_or(""); }

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A fresh folder for one test, removed with the fixture.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_scratch.path().empty());
        m_dir = m_scratch.path();
        InstallTestKeys();
    }
    void TearDown() override { plat::SetSettings(plat::Settings::FromText("")); }
    std::string Path(const std::string& name) const { return m_scratch / name; }

    plattest::ScratchDir m_scratch;
    std::string m_dir;
};

}  // namespace docfx
