#pragma once
// A touch controller for the lifecycle tests: it logs every vendor command
// as "C0:21" (sub-command and value in hexadecimal), answers the status
// report 0xF0 with a set status and queues touch reports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidBus.h"

namespace fennick::testing {

using Lines = std::vector<std::string>;

class CommandLogModel : public plat::hid::DeviceModel {
public:
    explicit CommandLogModel(Lines& log, int status = 0) : m_log(log), m_status(status) {}
    bool OnOutput(const std::vector<uint8_t>&) override { return false; }
    bool OnSetFeature(const std::vector<uint8_t>& b) override {
        if (b.size() != 64 || b[0] != 0x08 || b[1] != 0x84) return false;
        char text[32];
        std::snprintf(text, sizeof text, "%X:%X", b[2] | (b[3] << 8),
                      static_cast<unsigned>(b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24)));
        m_log.push_back(text);
        return true;
    }
    bool OnGetFeature(std::vector<uint8_t>& report) override {
        if (report.size() < 8 || report[0] != 0xF0) return false;
        report[5] = static_cast<uint8_t>(m_status << 4);
        return true;
    }
    std::optional<std::vector<uint8_t>> TakeInput() override {
        if (m_input.empty()) return std::nullopt;
        std::vector<uint8_t> r = m_input.front();
        m_input.pop_front();
        return r;
    }
    std::u16string Manufacturer() override { return u"Ostrel"; }
    std::u16string Product() override { return u"Touch"; }

    void SetStatus(int s) { m_status = s; }
    void QueueInput(std::vector<uint8_t> r) { m_input.push_back(std::move(r)); }

private:
    Lines& m_log;
    int m_status;
    std::deque<std::vector<uint8_t>> m_input;
};

// The touch-screen collection of a controller: vendor vid, product pid,
// collection 3 (the one the utility takes).
inline plat::hid::InterfaceInfo TouchCollection(uint16_t vid, uint16_t pid, const std::string& port = "1-1") {
    plat::hid::InterfaceInfo i = plat::hid::FixtureInterface(vid, pid, -1, 3, 54, 0, 64, port, 0x0D, 0x04);
    return i;
}

// A fresh folder made the current directory for one test (the utility
// keeps its settings file in the current directory).
class ScratchCwd {
public:
    ScratchCwd() {
        char old[4096];
        if (getcwd(old, sizeof old)) m_old = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "fennick-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
        if (!m_path.empty() && chdir(m_path.c_str()) != 0) m_path.clear();
    }
    ~ScratchCwd() {
        if (!m_old.empty() && chdir(m_old.c_str()) != 0) std::perror("chdir");
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchCwd(const ScratchCwd&) = delete;
    ScratchCwd& operator=(const ScratchCwd&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_old;
    std::string m_path;
};

}  // namespace fennick::testing
