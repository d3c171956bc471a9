#include "test_program/TestItem.h"

#include "platform/text/Helpers.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "test_program/ConsoleLog.h"

#include <cstdio>

std::string CodeText(uint32_t code) {
    // Sixteen bytes hold the ten digits of the largest 32-bit value and the terminator. The width
    // pads but never cuts: 7 gives "0007", 12345 stays "12345".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(code));
    return buf;
}

std::string ResultLine(const std::string& xmlType, const std::string& xmlName, const std::string& verdict,
                       const std::string& codeText, const std::string& message, const std::string& time) {
    return ">>" + xmlType + ", " + xmlName + ", " + verdict + ", " + codeText + ", " + message + ", " + time;
}

// ---------------------------------------------------------------------------
// Construction

TestItem::TestItem(const tp::ItemInit& init)
    : m_Position(init.position), m_TestName(init.testName), m_BrisvaneDevice(init.device) {
    m_TabPages.fill("NA");
    SetupDesc(init.subType);
}

TestItem::TestItem(const TestItem& source)
    : m_TestState(source.m_TestState),
      m_Position(source.m_Position),
      m_TestName(source.m_TestName),
      m_SubType(source.m_SubType),
      m_LowLimit(source.m_LowLimit),
      m_HighLimit(source.m_HighLimit),
      m_Result(source.m_Result),
      m_StrValue(source.m_StrValue),
      m_TestSequence(source.m_TestSequence),
      m_ErrorCode(source.m_ErrorCode),
      m_ErrorMsg(source.m_ErrorMsg),
      m_BrisvaneDevice(source.m_BrisvaneDevice) {
    m_TabPages.fill("NA");
    // A copy keeps its settings: SetupDesc only writes the descriptive
    // texts here, the output flags are the source's.
    SetupDesc(source.m_SubType);
    m_enConsole = source.m_enConsole;
    m_enLog = source.m_enLog;
}

TestItem::~TestItem() = default;

void TestItem::SetupDesc(uint32_t SubType) {
    m_Description = "TestItem is a basic test. It is intended to run basic operation.";
    m_XML_TestType = "TestItem";
    m_XML_TestName = "New Item";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
}

std::string TestItem::cppStr2NetStr(const char* s) { return ::cppStr2NetStr(s); }

// ---------------------------------------------------------------------------
// Virtual operations

void TestItem::Reset() {
    m_LogContent.clear();
    m_Console.clear();
    m_TestState = ItemIdle;
    m_Result = 0;
    m_ErrorCode = 0;
    m_ErrorMsg.clear();
}

void TestItem::Execute() { m_BypassRefImg = false; }

void TestItem::PrepareEnv(WindowHandle, WindowHandle, int32_t, int32_t) {}

void TestItem::DefProgress(tp::JobView* view) { m_View = view; }

void TestItem::DefConnection(WindowHandle button) { m_startAlgo = button; }

void TestItem::OnView(const std::function<void(tp::JobView&)>& fn) {
    // With no view set the null view takes the calls, so callers need no test. Capturing by
    // reference works because RunAndWait returns only after fn has run.
    tp::JobView& view = m_View ? *m_View : tp::NullJobView();
    plat::dispatcher().RunAndWait([&] { fn(view); });
}

void TestItem::SetProgress(int32_t count, int32_t waittime) {
    for (int32_t i = 0; i < count; ++i) {
        OnView([](tp::JobView& v) { v.StepProgress(); });
        // The pause lies outside OnView, so a waiting worker does not hold up the UI thread.
        if (waittime > 0) Pause(waittime);
    }
    PumpMessages();
}

void TestItem::ResetProgress(int32_t step, int32_t max) {
    OnView([=](tp::JobView& v) { v.ResetProgress(step, max); });
}

void TestItem::FullProgress() {
    OnView([](tp::JobView& v) { v.FillProgress(); });
}

void TestItem::SetRichText(const std::string& value, bool newline) {
    m_Console += value;
    if (newline) m_Console += kLineEnd;
    const std::string shown = m_Console;
    OnView([&](tp::JobView& v) { v.SetText(shown); });
}

void TestItem::Dispose(bool) {}

// ---------------------------------------------------------------------------
// Accessors and events

std::string TestItem::StateText(int32_t state) {
    switch (state) {
    case ItemIdle: return "Idle";
    case ItemPass: return "Pass";
    case ItemFail: return "Fail";
    case ItemError: return "Error";
    default: return "Unkown";
    }
}

std::string TestItem::get_sState() const { return StateText(m_TestState); }

void TestItem::GetVidPid(double vid, double pid) {
    m_DefinedVID = vid;
    m_DefinedPID = pid;
}

// The sender is ignored: subscribers receive this item, not the one that raised the event first.
void TestItem::CatchMonitorReset(TestItem*) { raise_EventMonitorReset(); }

int32_t TestItem::AddPage(const std::string& name) {
    // The whole table is searched for the name before a free slot is taken, so a repeated name
    // keeps its slot.
    for (size_t i = 0; i < m_TabPages.size(); ++i)
        if (m_TabPages[i] == name) return static_cast<int32_t>(i);
    for (size_t i = 0; i < m_TabPages.size(); ++i) {
        if (m_TabPages[i] == "NA") {
            m_TabPages[i] = name;
            return static_cast<int32_t>(i);
        }
    }
    m_TabPages[0] = name;
    return 0;
}

// ---------------------------------------------------------------------------
// Helpers of the derived classes

bool TestItem::BeginExecute(const std::string& trace, int32_t progressMax) {
    ConsoleShow(trace);
    ResetProgress(1, progressMax);
    m_ErrorCode = 0;
    m_ErrorMsg.clear();
    Progress();
    // The old error is already cleared here, so a code set by the gate survives. Answers such as
    // 3, 4 or 5 all end as 1008.
    switch (CheckModel()) {
    case 0: return true;
    case 1: SetError(itemcode::kOpenDeviceError); break;
    default: SetError(itemcode::kNotSupportModel); break;
    }
    FullProgress();
    return false;
}

// Call it once per run: m_Result is zeroed afterwards, so a second call would turn a pass into
// ItemFail.
void TestItem::SettleResult() {
    m_TestState = m_Result == kResultPass ? ItemPass : ItemFail;
    m_Result = 0;
}

// Leaves m_Result and the state alone; use Fail when the verdict must change too. A later call
// replaces the earlier code and message.
void TestItem::SetError(const ItemCode& code) {
    m_ErrorCode = code.code;
    m_ErrorMsg = code.message;
}

void TestItem::Fail(const ItemCode& code) {
    m_Result = kResultFail;
    SetError(code);
}

// Touches no view: the line appears in the pane with the next SetRichText, which shows the whole
// text.
void TestItem::ConsoleLine(const std::string& text) { m_Console += text + kLineEnd; }

void TestItem::Pause(int64_t ms) { plat::processClock().SleepMs(ms); }

void TestItem::PumpMessages() { plat::dispatcher().Pump(); }
