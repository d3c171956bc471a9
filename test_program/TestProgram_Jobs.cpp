// The one-item jobs of the main window and the batch commands, and the
// customer PID/VID reader.
#include "test_program/TestProgram.h"

#include "platform/text/Helpers.h"
#include "test_program/ItemFactory.h"

#include <charconv>
#include <optional>
#include <vector>

namespace {

// What one job is made of.
struct KitwellJob {
    const char* className;
    std::string testName;
    uint32_t subType = 0;
    double lowLimit = 0, highLimit = 0;
    bool handOverWindow = false;  // made with the program's window handle
    bool mainFormHandle = false;  // gets the program's main window handle
};

KitwellJob FirmwareJob(int32_t s) {
    // Sub-types 0..9 program, 10 and above compare; the units digit says
    // what is kept: 1 reset afterwards (LowLimit), 2 keep the stored
    // parameters (HighLimit), 3 and above both.
    const bool compare = s >= 10;
    const int32_t option = compare ? s - 10 : s;
    KitwellJob j{"ProgFlash", compare ? "Compare Firmware" : "Program Firmware", compare ? 1u : 0u};
    j.lowLimit = option == 1 || option < 0 || option >= 3 ? 1 : 0;
    j.highLimit = option == 2 || option < 0 || option >= 3 ? 1 : 0;
    return j;
}

KitwellJob ConfigurationJob(int32_t s) {
    KitwellJob j{"SetupConfig", "", 0};
    j.mainFormHandle = true;
    if (s < 10) {
        j.testName = "Program Flash (XML)";
        j.subType = 0;
        j.lowLimit = s == 0 ? 0 : s == 1 ? 1 : 2;
    } else if (s <= 30) {
        j.testName = "Compare Flash (XML)";
        j.subType = 1;
        j.lowLimit = (s == 10 || s == 20 || s == 30) ? 0 : (s == 11 || s == 21) ? 1 : 2;
        j.highLimit = (s == 20 || s == 21) ? 1 : 0;
    } else {
        j.testName = "Program Flash New (XML)";
        j.subType = 3;
        j.lowLimit = s == 31 ? 1 : 2;
    }
    return j;
}

KitwellJob TouchPanelJob(int32_t s) {
    const char* names[] = {"Calibration", "Show Touch Data", "Get X/Y Value", "Show Gaussian"};
    KitwellJob j{"TouchPanel", s >= 0 && s <= 3 ? names[s] : "Show Ref Image", static_cast<uint32_t>(s)};
    j.handOverWindow = true;
    return j;
}

KitwellJob DrawJob() {
    KitwellJob j{"DrawBar", "Draw Test", 0};
    j.lowLimit = 10;
    j.highLimit = 300;
    return j;
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return fields;
        start = at + 1;
    }
}

// An unsigned decimal field; nullopt when missing, empty or not a number.
std::optional<uint32_t> UnsignedField(const std::vector<std::string>& fields, size_t i) {
    if (i >= fields.size() || fields[i].empty()) return std::nullopt;
    const std::string& f = fields[i];
    uint32_t v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != f.data() + f.size()) return std::nullopt;
    return v;
}

// The options of a touch-panel job. The two numbers of the option text are
// joined with ";", the separator the touch-panel item splits them at.
void TouchPanelOptions(TestItem& item, int32_t subType, const std::string& fileName) {
    item.setStrValue("");
    if (subType == 0) {
        const bool known =
            fileName == "1,True" || fileName == "1,False" || fileName == "0,True" || fileName == "0,False";
        item.set_enLog(known && fileName.ends_with("True"));
        item.set_LowLimit(known && fileName.starts_with("1") ? 1 : 0);
        return;
    }
    if (subType != 3 && subType != 5) return;

    struct Defaults {
        double low, high;
        uint32_t a, aMin, b, bMin;
    };
    const Defaults d = subType == 3 ? Defaults{9, 2, 10, 3, 100, 10} : Defaults{3, 2, 50000, 10000, 30000, 10000};
    auto setDefaults = [&] {
        item.set_LowLimit(d.low);
        item.set_HighLimit(d.high);
        item.setStrValue(std::to_string(d.a) + ";" + std::to_string(d.b));
    };

    item.set_enLog(true);
    const std::vector<std::string> f = Split(fileName, ',');
    if (f.empty() || f[0].empty()) {
        item.set_enLog(false);
        setDefaults();
        return;
    }
    item.set_enLog(f[0] == "True");
    const std::optional<uint32_t> low = UnsignedField(f, 1);
    if (!low) {
        setDefaults();
        return;
    }
    item.set_LowLimit(*low >= 1 && *low <= 15 ? *low : d.low);
    const std::optional<uint32_t> high = UnsignedField(f, 2);
    item.set_HighLimit(!high ? d.high : *high <= 2 ? *high : 0);
    uint32_t a = UnsignedField(f, 3).value_or(d.a);
    uint32_t b = UnsignedField(f, 4).value_or(d.b);
    if (a < d.aMin) a = d.aMin;
    if (b < d.bMin) b = d.bMin;
    item.setStrValue(std::to_string(a) + ";" + std::to_string(b));
}

// A limit as an unsigned id: negative or not a number 0, too large the
// largest id.
uint32_t IdOfLimit(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

bool TestProgram::addKitwellItem(int32_t Mode, int32_t SubType, const std::string& FileName, bool keepList) {
    if (!keepList) clearTestList();
    const KitwellJob job = Mode == 0   ? FirmwareJob(SubType)
                           : Mode == 3 ? ConfigurationJob(SubType)
                           : Mode == 2 ? TouchPanelJob(SubType)
                                       : DrawJob();

    tp::ItemInit args;
    args.subType = job.subType;
    args.position = 0;
    args.testName = job.testName;
    args.device = m_BrisvaneDevice;
    args.windowHandle = job.handOverWindow ? m_WindowHandle : 0;
    const tp::ItemClass* cls = tp::ItemFactory::instance().ByClassName(job.className);
    // Without its class the job cannot run: a plain item stands in, which
    // never passes, so the job is reported as failed.
    ItemPtr item = cls ? ItemPtr(cls->create(args))
                       : std::make_shared<TestItem>(tp::ItemInit{job.subType, 0, job.testName, m_BrisvaneDevice});

    item->set_Position(0);
    item->set_enConsole(false);
    item->set_enLog(false);
    item->setStrValue(FileName);
    item->set_LowLimit(job.lowLimit);
    item->set_HighLimit(job.highLimit);
    if (job.mainFormHandle) item->set_MainFormHandle(m_MainFormHandle);
    if (Mode == 2) TouchPanelOptions(*item, SubType, FileName);

    Adopt(*item, false);
    m_TestList.push_back(std::move(item));
    m_IsKitwellMode = true;
    return cls != nullptr;
}

void TestProgram::getPIDVID() {
    m_DefinedPID = 0;
    m_DefinedVID = 0;
    m_DefinedPID_DBG = 0;
    m_DefinedBootTime = 0;
    for (const ItemPtr& i : m_TestList) {
        if (AsciiLower(i->getTestName()).find("customer pid/vid") == std::string::npos) continue;
        m_DefinedPID = IdOfLimit(i->get_LowLimit());
        m_DefinedVID = IdOfLimit(i->get_HighLimit());
        const std::vector<std::string> f = Split(i->get_StrValue(), ';');
        m_DefinedPID_DBG = UnsignedField(f, 0).value_or(0);
        m_DefinedBootTime = UnsignedField(f, 1).value_or(0);
        return;
    }
}
