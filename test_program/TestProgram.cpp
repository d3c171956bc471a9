// Construction, the item list and the events of the test program.
#include "test_program/TestProgram.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/text/Helpers.h"
#include "test_program/ItemFactory.h"

#include <algorithm>

// Keeps the ordered item list and a parallel set of event bindings in step: an item entering the
// list goes through Adopt, which hands it the device and subscribes the program to its events, and
// one leaving it goes through Release, which unsubscribes. The item events are raised again as
// events of the program itself. An item's stored position is separate from its place in the list,
// and the two agree only after updatePositions. The device settings are read from an INI file into
// plain members, independent of the list.
TestProgram::TestProgram() = default;

TestProgram::TestProgram(BrisvaneDevice* device) : m_BrisvaneDevice(device) {}

bool TestProgram::Dispose() {
    // A worker runs the items of this list, so the check comes before anything is released; on
    // false the list and its bindings are untouched.
    if (m_running.load()) return false;
    clearTestList();
    return true;
}

// ---------------------------------------------------------------------------
// Items and their events

void TestProgram::Adopt(TestItem& item, bool runEvents) {
    const tp::ItemClass& cls = tp::ItemFactory::instance().ClassOf(item);
    // The device is copied into the item here; set_Device by itself only stores the program's
    // pointer and does not reach items already adopted.
    item.set_Device(m_BrisvaneDevice);
    // The one-item jobs make their items with the handle they need.
    if (runEvents && cls.traits.windowHandle && cls.setWindowHandle) cls.setWindowHandle(item, m_WindowHandle);
    // A token of 0 means not subscribed, and Release skips it. The binding is recorded even if no
    // event was bound.
    Binding b{&item, 0, 0, 0};
    if (cls.traits.monitorReset)
        b.monitorReset = item.add_EventMonitorReset([this](TestItem* s) { CatchMonitorReset(s); });
    if (runEvents) {
        b.startRun = item.add_EventStartRun([this](TestItem* s) { CatchStartRun(s); });
        b.stopRun = item.add_EventStopRun([this](TestItem* s) { CatchStopRun(s); });
    }
    m_Bindings.push_back(b);
}

void TestProgram::Release(TestItem& item) {
    // Looked up by address, since positions can be stale or repeated. An item without a binding is
    // left alone.
    auto it = std::find_if(m_Bindings.begin(), m_Bindings.end(), [&](const Binding& b) { return b.item == &item; });
    if (it == m_Bindings.end()) return;
    // Items may outlive the program (getTestList shares them): their
    // handlers must not call into a program that is gone.
    if (it->monitorReset) item.remove_EventMonitorReset(it->monitorReset);
    if (it->startRun) item.remove_EventStartRun(it->startRun);
    if (it->stopRun) item.remove_EventStopRun(it->stopRun);
    m_Bindings.erase(it);
}

void TestProgram::Insert(int32_t Position, ItemPtr item, bool after) {
    if (!item) return;
    Adopt(*item, true);
    auto at = std::find_if(m_TestList.begin(), m_TestList.end(),
                           [&](const ItemPtr& i) { return i->get_Position() == Position; });
    // With three items at 0, 1, 2, adding after 1 steps past that item and inserts at index 2;
    // adding after 3 is out of range and appends, which is how loadProgram keeps file order.
    if (Position < 0 || Position >= getItemCount() || at == m_TestList.end())
        at = after ? m_TestList.end() : m_TestList.begin();
    else if (after)
        ++at;
    m_TestList.insert(at, std::move(item));
    updatePositions();
}

void TestProgram::addBeforeTestItem(int32_t Position, ItemPtr item) { Insert(Position, std::move(item), false); }

void TestProgram::addAfterTestItem(int32_t Position, ItemPtr item) { Insert(Position, std::move(item), true); }

void TestProgram::removeTestItem(int32_t Position) {
    auto it = std::find_if(m_TestList.begin(), m_TestList.end(),
                           [&](const ItemPtr& i) { return i->get_Position() == Position; });
    if (it == m_TestList.end()) return;
    // Must precede the erase, which may drop the last reference and destroy the item.
    Release(**it);
    m_TestList.erase(it);
}

void TestProgram::removeTestItem(const ItemPtr& item) {
    auto it = std::find(m_TestList.begin(), m_TestList.end(), item);
    if (it == m_TestList.end()) return;
    Release(**it);
    m_TestList.erase(it);
}

bool TestProgram::moveUpTestItem(const ItemPtr& item) {
    auto it = std::find(m_TestList.begin(), m_TestList.end(), item);
    if (it == m_TestList.end() || it == m_TestList.begin()) return false;
    // Only the pointers change places. Items A(0), B(1) become B(1), A(0), so lookups by position
    // still find the old numbers until updatePositions runs.
    std::iter_swap(it, it - 1);
    return true;
}

bool TestProgram::moveDownTestItem(const ItemPtr& item) {
    auto it = std::find(m_TestList.begin(), m_TestList.end(), item);
    if (it == m_TestList.end() || it + 1 == m_TestList.end()) return false;
    std::iter_swap(it, it + 1);
    return true;
}

void TestProgram::updatePositions() {
    int32_t p = 0;
    for (const ItemPtr& i : m_TestList) i->set_Position(p++);
}

void TestProgram::clearTestList() {
    for (const ItemPtr& i : m_TestList) Release(*i);
    m_TestList.clear();
}

void TestProgram::setTestList(ItemList list) {
    // Old bindings go first, so an item in both lists is not bound twice; the by-value list keeps
    // such items alive meanwhile. The new items keep the positions they came with.
    clearTestList();
    for (const ItemPtr& i : list)
        if (i) Adopt(*i, true);
    m_TestList = std::move(list);
    std::erase(m_TestList, nullptr);
}

TestProgram::ItemPtr TestProgram::getTestItem(int32_t Position) const {
    for (const ItemPtr& i : m_TestList)
        if (i->get_Position() == Position) return i;
    return std::make_shared<TestItem>(tp::ItemInit{0});
}

void TestProgram::CatchMonitorReset(TestItem*) { m_EventTPMonitorReset.Raise(this); }
void TestProgram::CatchStartRun(TestItem*) { m_EventStartRun.Raise(this); }
void TestProgram::CatchStopRun(TestItem*) { m_EventStopRun.Raise(this); }

// ---------------------------------------------------------------------------
// Device settings file

namespace {

constexpr const char* kSection = "DEVICE";

}  // namespace

bool TestProgram::LoadINI() { return LoadINI(GetCurrentPath() + "/config.ini"); }

bool TestProgram::LoadINI(const std::string& path) {
    if (!plat::FileExists(path)) {
        // Ids and file names from an earlier load are cleared, so they cannot be mistaken for
        // settings of the missing file.
        m_DefinedPID = 0;
        m_DefinedPID_DBG = 0;
        m_DefinedVID = 0;
        m_DefineBinFullName.clear();
        m_DefineXmlFullName.clear();
        m_UpdateOption = 0;
        m_Noise_Th_Max = 100;
        m_Noise_Meas_Time = 10;
        return false;
    }
    const plat::IniFile ini = plat::IniFile::Load(path);
    // An empty or missing value takes the default; hexadecimal keys that are
    // not hexadecimal give 0xFFFFFFFF, decimal keys their leading digits.
    auto hex = [&](const char* key) {
        const std::string v = ini.GetString(kSection, key, "");
        return v.empty() ? 0u : HexStr2Int(v);
    };
    auto dec = [&](const char* key, long def) { return static_cast<int32_t>(ini.GetInt(kSection, key, def)); };
    m_DefinedPID = hex("PID_HEX");
    m_DefinedPID_DBG = hex("PID_DBG_HEX");
    m_DefinedVID = hex("VID_HEX");
    m_DefineBinFullName = ini.GetString(kSection, "BIN_FILE", "");
    m_DefineXmlFullName = ini.GetString(kSection, "XMLS_FILE", "");
    m_UpdateOption = dec("UPDATE_OPTION", 0);
    m_Noise_Th_Max = dec("NOISE_TH_MAX", 100);
    m_Noise_Meas_Time = dec("NOISE_MEAS_TIME", 10);
    m_RefImage_Max = dec("REF_IMAGE_MAX", 50000);
    m_RefImage_Min = dec("REF_IMAGE_MIN", 30000);
    // True says only that the file existed; absent keys have silently taken their defaults.
    return true;
}
