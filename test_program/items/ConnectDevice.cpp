/*
 * Checks a connected controller's USB ids, or restarts it, as one item of a test program. The
 * registration table lets the editors create the item and gives each kind its functions for
 * showing and storing settings in the limits and the option text. The constructors fill in names
 * and defaults through SetupDesc, and Execute later branches on the sub-type stored there.
 * Failures travel through the item's result, which starts as pass and is settled once the chosen
 * branch has returned.
 */
#include "test_program/items/ConnectDevice.h"

#include "controller/BrisvaneDevice.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/UsbIds.h"

// The editors' kinds of ConnectDevice items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void IdRows(TestItem& item, tp::DetailRows& rows) { AddIds(rows, item, "0000"); }
void IdWrite(TestItem& item, const tp::DetailValues& v) { WriteIds(item, v, "0"); }
// The option text is "id;repeat" and gets a default first, so that both fields can be read from a
// new item. Field 0 is shown as four hexadecimal digits.
void CustomerRows(TestItem& item, tp::DetailRows& rows) {
    DefaultOption(item, "0000;0");
    AddIds(rows, item, "0000");
    const std::string o = item.getStrValue();
    Add(rows, "Product ID (DBG)(HEX)", HexUpper(static_cast<uint32_t>(Field(o, 0)), 4), "0000", "FFFF");
    Add(rows, "Boot Repeat Time", FieldOr0(o, 1), "0", "10");
}
// Values are fetched by row number, so this must follow the order in which CustomerRows adds its
// rows: 4 is the product id, 5 the repeat time. The id is entered in hexadecimal but stored in
// decimal: 1A2B with a repeat of 3 becomes "6699;3".
void CustomerWrite(TestItem& item, const tp::DetailValues& v) {
    WriteIds(item, v, std::to_string(v.H(4)) + ";" + std::to_string(v.I(5)));
}
// A restart has no settings, so UPDATE clears both limits and the option text.
void ResetWrite(TestItem& item, const tp::DetailValues&) { Set(item, 0, 0, "0"); }
}  // namespace

// The names here repeat those SetupDesc assigns; change both together, or the picker and the
// created item will disagree.
KVX_DEFINE_ITEM_CLASS(kConnectDeviceClass, tp::ItemClass::Of<ConnectDevice>("ConnectDevice", {"ConnectDevice"}, {},
                                                                            {{.subType = 0,
                                                                              .itemName = "Connect",
                                                                              .code = 1000,
                                                                              .xmlType = "ConnectDevice",
                                                                              .xmlName = "Connect",
                                                                              .rows = IdRows,
                                                                              .write = IdWrite},
                                                                             {.subType = 1,
                                                                              .itemName = "Customer PID/VID",
                                                                              .code = 1001,
                                                                              .xmlType = "ConnectDevice",
                                                                              .xmlName = "Customer PID/VID",
                                                                              .rows = CustomerRows,
                                                                              .write = CustomerWrite},
                                                                             {.subType = 2,
                                                                              .itemName = "Reset Device",
                                                                              .code = 1002,
                                                                              .xmlType = "ConnectDevice",
                                                                              .xmlName = "Reset Device",
                                                                              .write = ResetWrite}}))

ConnectDevice::ConnectDevice(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
// SetupDesc puts the default limits and switches back over what the base class copied, so the
// source's settings have to be restored after it, not before.
ConnectDevice::ConnectDevice(const ConnectDevice& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

// Any sub-type above 1 is described as a reset, matching the default branch of Execute, while
// m_SubType keeps the number as given. The limits set here are only starting values: for sub-type
// 0 they are later read as ids, not as a range.
void ConnectDevice::SetupDesc(uint32_t SubType) {
    ConsoleShow("ConnectDevice::SetupDesc()");
    m_XML_TestType = "ConnectDevice";
    switch (SubType) {
    case 0:
        m_XML_TestName = "Connect";
        m_Description = "Connect is intended to specify the USB PID and VID of the connected device.";
        break;
    case 1:
        m_XML_TestName = "Customer PID/VID";
        m_Description = "Connect is needed to specify the customer PID and VID before test program start.";
        break;
    default:
        m_XML_TestName = "Reset Device";
        m_Description = "Reset Device is intended to send reboot command to device";
        break;
    }
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_HighLimit = 1;
    m_LowLimit = 0;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
}

// When BeginExecute refuses, neither the start nor the stop event is raised. Otherwise the two
// events enclose the work. Sub-type 1 does nothing on the device, so its result stays at pass.
void ConnectDevice::Execute() {
    if (!BeginExecute("ConnectDevice::Execute()", 14)) return;
    raise_EventStartRun();
    m_Result = kResultPass;
    switch (m_SubType) {
    case 0: CheckIds(); break;
    case 1: break;
    default: ResetDevice(); break;
    }
    SettleResult();
    FullProgress();
    raise_EventStopRun();
}

// The low limit carries the expected PID and the high limit the expected VID. The table's values
// are cut to 16 bits before comparing, so 0x12345 counts as 0x2345. The line is logged before the
// decision and so appears for a match as well as a mismatch; one wrong id is enough to fail.
void ConnectDevice::CheckIds() {
    const Parameters& table = Device().m_Parameters;
    const uint16_t pid = static_cast<uint16_t>(table.getMyUsbPid());
    const uint16_t vid = static_cast<uint16_t>(table.getMyUsbVid());
    const uint16_t wantPid = tp::LimitId16(m_LowLimit), wantVid = tp::LimitId16(m_HighLimit);
    const std::string text = tp::IdCompareText(pid, wantPid, vid, wantVid) + kLineEnd;
    m_LogContent += text;
    SetRichText(text, false);
    if (pid != wantPid || vid != wantVid) Fail(itemcode::kUnknownDevice);
}

// Flash is disabled through the debug stream, so that step has to lie between opening and closing
// it, and the stream is closed before the reset. The two codes handed to ShortResetWait keep a
// reset timeout apart from a reboot timeout. Authenticity is checked last, on the restarted
// controller.
void ConnectDevice::ResetDevice() {
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    Pause(1000);
    steps.DisableFlash();
    steps.CloseDebugStream();
    steps.ShortResetWait({itemcode::kResetTimeout, itemcode::kRebootTimeout});
    steps.CheckAuthenticity(itemcode::kSecurityKey);
}
