#include "simulator/ProfileReader.h"

#include <stdexcept>

#include "parameters/DefaultConfigTable.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "simulator/image_config.h"

namespace sim {

namespace {

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = s.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = s.find_first_of(" \t", at);
        out.push_back(s.substr(at, end - at));
        at = end;
    }
    return out;
}

[[noreturn]] void Bad(const std::string& key, const std::string& why) { throw std::invalid_argument(key + ": " + why); }

// Hexadecimal text of T's width ("0x" allowed).
template <class T>
T HexOf(const std::string& key, const std::string& text) {
    auto v = ParseHex<T>(text);
    if (!v)
        Bad(key,
            "\"" + text + "\" is not a hexadecimal number of at most " + std::to_string(2 * sizeof(T)) + " digits");
    return *v;
}

bool IsDefaultRow(const std::string& name) {
    for (const DefaultConfigRow& r : DefaultConfigRows())
        if (name == r.name) return true;
    return false;
}

}  // namespace

void ProfileReader::Begin() { m_pending.emplace_back(); }

void ProfileReader::Set(const std::string& rawKey, const std::string& rawValue) {
    if (m_pending.empty()) Begin();
    Pending& p = m_pending.back();
    const std::string key = AsciiLower(TrimBlanks(rawKey));
    const std::string value = TrimBlanks(rawValue);
    if (key == "family") {
        const std::optional<Family> named = ::proto::FamilyFromLetter(AsciiUpper(value));
        if (!named || *named == Family::X) Bad(key, "\"" + value + "\" is not one of T, R, S, U");
        p.family = *named;
    } else if (key == "firmware-id") {
        p.firmwareId = HexOf<uint32_t>(key, value);
    } else if (key == "vid") {
        p.vid = HexOf<uint16_t>(key, value);
    } else if (key == "pid") {
        p.pid = HexOf<uint16_t>(key, value);
    } else if (key == "topology") {
        if (value != "standard" && value != "single" && value != "protocol2" && value != "ident270" &&
            value != "recovery")
            Bad(key, "\"" + value + "\" is not one of standard, single, protocol2, ident270, recovery");
        p.topology = value;
    } else if (key == "hardware-id") {
        p.hardwareId = HexOf<uint32_t>(key, value);
    } else if (key == "serial-no") {
        auto v = ParseDecimal<uint32_t>(value);
        if (!v) Bad(key, "\"" + value + "\" is not a decimal number");
        p.serialNo = *v;
    } else if (key == "auth-marked") {
        if (value != "0" && value != "1") Bad(key, "give 0 or 1");
        p.authMarked = value == "1";
    } else if (key == "port") {
        if (value.empty() || value.find_first_not_of("0123456789-.") != std::string::npos)
            Bad(key, "\"" + value + "\" is not a USB port path such as 1-1.4");
        p.port = value;
    } else if (key == "row") {
        const auto w = Words(value);
        if (w.size() != 2) Bad(key, "give the row name and its hexadecimal value");
        if (!IsDefaultRow(w[0])) Bad(key, "\"" + w[0] + "\" is not a row of the default table");
        p.rows.emplace_back(w[0], HexOf<uint16_t>(key, w[1]));
    } else if (key == "memory") {
        const auto w = Words(value);
        if (w.size() < 2) Bad(key, "give the hexadecimal address and at least one byte");
        Bytes bytes;
        for (size_t i = 1; i < w.size(); ++i) bytes.push_back(HexOf<uint8_t>(key, w[i]));
        p.memory.emplace_back(HexOf<uint32_t>(key, w[0]), std::move(bytes));
    } else if (key == "fault") {
        try {
            p.faults.push_back(ParseFaultSpec(value));
        } catch (const std::invalid_argument& e) {
            Bad(key, e.what());
        }
    } else {
        throw std::invalid_argument("unknown key \"" + rawKey + "\"");
    }
}

void ProfileReader::ReadText(const std::string& text, const std::string& sourceName) {
    bool begun = false;
    size_t lineNo = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = TrimBlanks(text.substr(at, end - at));
        at = end + 1;
        ++lineNo;
        const std::string where = sourceName + ":" + std::to_string(lineNo) + ": ";
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (!EqualsNoCase(line, "[controller]")) throw std::invalid_argument(where + "unknown section " + line);
            Begin();
            begun = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw std::invalid_argument(where + "expected key = value");
        if (!begun) {
            Begin();
            begun = true;
        }
        try {
            Set(line.substr(0, eq), line.substr(eq + 1));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(where + e.what());
        }
    }
}

ServedController ProfileReader::Build(const Pending& p, size_t index) {
    const std::string who = "controller " + std::to_string(index + 1);
    ServedController out;
    out.rows = p.rows;
    out.memory = p.memory;
    out.faults = p.faults;
    Profile& prof = out.profile;
    if (p.topology == "recovery") {
        prof = Profile::Recovery();
    } else {
        if (!p.firmwareId) throw std::invalid_argument(who + ": firmware-id is missing");
        const uint32_t fw = *p.firmwareId;
        const Family family = p.family.value_or(FamilyOfFirmware(fw));
        try {
            if (p.topology == "single")
                prof = Profile::SingleInterface(family, fw, p.vid);
            else if (p.topology == "protocol2")
                prof = Profile::Protocol2(fw, p.vid);
            else if (p.topology == "ident270")
                prof = Profile::Ident270(fw, p.vid);
            else if (family == Family::S)
                prof = Profile::FamilyS(fw, true, p.vid);
            else
                prof = Profile::Composite(family, fw, p.vid);
        } catch (const plat::SettingsError&) {
            throw std::invalid_argument(who + ": no vid given, and the setting Controllers.VendorId1 is missing");
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(who + ": " + e.what());
        }
        prof.family = family;
        if (p.pid) prof.productId = *p.pid;
    }
    if (p.hardwareId) prof.id.hardwareId = *p.hardwareId;
    if (p.serialNo) prof.id.serialNo = *p.serialNo;
    if (p.authMarked) prof.id.authMarked = *p.authMarked;
    prof.usbPort = p.port.empty() ? "1-" + std::to_string(index + 1) : p.port;
    return out;
}

std::vector<ServedController> ProfileReader::Finish() {
    std::vector<ServedController> out;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        out.push_back(Build(m_pending[i], i));
        // Device paths are made of these three: equal ones would hide a controller.
        const Profile& p = out.back().profile;
        for (size_t k = 0; k < i; ++k) {
            const Profile& q = out[k].profile;
            if (p.vendorId == q.vendorId && p.productId == q.productId && p.usbPort == q.usbPort)
                throw std::invalid_argument("controller " + std::to_string(i + 1) +
                                            ": same vid, pid and port as controller " + std::to_string(k + 1));
        }
    }
    m_pending.clear();
    return out;
}

std::shared_ptr<SimController> MakeServedController(const ServedController& spec,
                                                    std::shared_ptr<Scheduler> scheduler) {
    auto c = SimController::Create(spec.profile, std::move(scheduler));
    auto lock = c->Lock();
    for (const auto& [name, value] : spec.rows)
        if (!SetConfigValue(*c, name, value)) throw std::invalid_argument("the controller has no row " + name);
    for (const auto& [address, bytes] : spec.memory) c->state().memory.Write(address, bytes);
    for (const FaultSpec& f : spec.faults) {
        if (f.transfer) c->faults().Arm(*f.transfer);
        if (!f.leave) continue;
        const std::optional<int64_t> back = f.leave->returnMs;
        c->Schedule(f.leave->afterMs, [back](SimController& self) {
            self.Leave();
            if (back) self.Schedule(*back, [](SimController& again) { again.Return(); });
        });
    }
    return c;
}

}  // namespace sim
