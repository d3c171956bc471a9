/*
 * Runs one of three jobs picked by the sub-type: compare the USB ids, do nothing, or take the
 * controller through a restart. The constructors call SetupDesc, which stores the sub-type that
 * Execute later switches on. The two limits are not a range here: for the id check they carry the
 * expected product and vendor id. Execute settles the outcome once the chosen job has returned.
 */
#include "test_program/items/ConnectDevice.h"

#include "controller/BrisvaneDevice.h"
#include "test_program/ConsoleLog.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/UsbIds.h"

KVX_DEFINE_ITEM_CLASS(kConnectDeviceClass, tp::ItemClass::Of<ConnectDevice>("ConnectDevice", {"ConnectDevice"}))

ConnectDevice::ConnectDevice(uint32_t SubType, int32_t Position, const std::string& TestName, BrisvaneDevice* device)
    : TestItem(SubType, Position, TestName, device) {
    SetupDesc(SubType);
}
ConnectDevice::ConnectDevice(uint32_t SubType, int32_t Position, const std::string& TestName)
    : ConnectDevice(SubType, Position, TestName, nullptr) {}
ConnectDevice::ConnectDevice(uint32_t SubType, int32_t Position)
    : ConnectDevice(SubType, Position, "Default", nullptr) {}
ConnectDevice::ConnectDevice(uint32_t SubType) : ConnectDevice(SubType, 0, "Default", nullptr) {}
ConnectDevice::ConnectDevice(const TestItem& source) : ConnectDevice(source.get_SubType(), source) {}
ConnectDevice::ConnectDevice(uint32_t SubType, const TestItem& source) : TestItem(SubType, source) {
    SetupDesc(SubType);
    // SetupDesc has just written default limits and output flags, so the source's settings are
    // carried over after it, not before.
    tp::KeepCopiedSettings(*this, source);
}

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

void ConnectDevice::Execute() {
    if (!BeginExecute("ConnectDevice::Execute()", 14)) return;
    raise_EventStartRun();
    // Starts as a pass because the jobs below speak up only on failure; sub-type 1 has nothing to
    // add.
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

void ConnectDevice::CheckIds() {
    const Parameters& table = Device().m_Parameters;
    const uint16_t pid = static_cast<uint16_t>(table.getMyUsbPid());
    const uint16_t vid = static_cast<uint16_t>(table.getMyUsbVid());
    // The low limit holds the wanted product id and the high limit the wanted vendor id, so low
    // may well be the larger number.
    const uint16_t wantPid = tp::LimitId16(m_LowLimit), wantVid = tp::LimitId16(m_HighLimit);
    const std::string text = tp::IdCompareText(pid, wantPid, vid, wantVid) + kLineEnd;
    m_LogContent += text;
    SetRichText(text, false);
    // One differing id is enough to fail; the text with both pairs has been logged by then.
    if (pid != wantPid || vid != wantVid) Fail(itemcode::kUnknownDevice);
}

void ConnectDevice::ResetDevice() {
    tp::JobSteps steps(*this);
    // The debug stream is open for the flash step and closed again before the reset; the
    // authenticity check comes last, after the wait for the restart.
    steps.OpenDebugStream();
    Pause(1000);
    steps.DisableFlash();
    steps.CloseDebugStream();
    steps.ShortResetWait({itemcode::kResetTimeout, itemcode::kRebootTimeout});
    steps.CheckAuthenticity(itemcode::kSecurityKey);
}
