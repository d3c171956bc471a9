// The parameter editor against a simulated family S controller: Read and
// Write of the configuration image and the random-access values, the
// P-Flash step with its bounded flash-mode waits, the temporary P-Flash
// document, and the cases where Write does nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "editors/tests/EditorRig.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "simulator/Faults.h"
#include "simulator/flash/FlashS.h"

namespace editortest {
namespace {

using sim::Profile;

// Family S firmware without the status report (the flash-mode waits are the
// fixed ones) and with it (the waits poll the flash-mode bit).
constexpr uint32_t kQuietFirmware = 0x13302025;
constexpr uint32_t kStatusFirmware = 0x13402025;

// The order of the random rows matters: tests address Serial Number as element 0 and Threshold as
// element 1 of the device's list. GAIN is of kind 1 and is edited in hex, LEVEL is of kind 2 and
// is edited in decimal.
const char* kRows =
    "header,FirmwareName,S1.3.30\n"
    "random,Device Info,Ids,Serial Number,Serial number,2,0x20000004,777,4,false\n"
    "random,Device Info,Limits,Threshold,Threshold,2,0x20000008,12,4,false\n"
    "param,Touch,Gain,GAIN,Gain,1,0,0x0010,0x00AB,2,0x0,0xFFFF,false\n"
    "param,Touch,Gain,LEVEL,Level,2,0,0x0012,0x0100,2,0x0,0xFFFF,false\n";

class EditorTransfers : public EditorTest {
protected:
    // Brings a test to the state of an open, activated editor with kRows loaded. Tests that need
    // other rows call Attach, LoadTemplate and Show themselves. The returned controller gives
    // access to the simulated memory, flash state and faults.
    sim::SimController& Start(uint32_t firmware) {
        plat::settings().Set("FlashUnlockCode", "0badc0");
        plat::settings().Set("FlashLockCode", "0ff1ce");
        sim::SimController& c = Attach(firmware);
        LoadTemplate(kRows);
        Show();
        editor.DeviceParameters_Activated();
        return c;
    }
    // The controller connected as the main window connects it: touch and
    // parameter channels.
    sim::SimController& Attach(uint32_t firmware) {
        sim::SimController& c = Connect(Profile::FamilyS(firmware));
        device.openRandomAccessParameters();
        device.m_HidParams->findDevice(c.profile().vendorId, 0, "");
        return c;
    }
    // Setting the field does not run the handler, so both steps are needed to act like a click. A
    // finished transfer clears the box again, so call this before each P-Flash transfer.
    void CheckPFlash() {
        params.window().Control("checkBox_PFlash").checked = true;
        editor.checkBox_PFlash_CheckedChanged();
    }
    // The events the editor raised, in order.
    std::vector<std::string> events;
    // Call it after Start, so that events raised during set-up stay out of the list, and once per
    // test, since it adds listeners. To begin a new sequence, clear the list instead.
    void Watch() {
        editor.add_EventStartParamsMode([this](DeviceParameters*) { events.push_back("start"); });
        editor.add_EventStopParamsMode([this](DeviceParameters*) { events.push_back("stop"); });
        editor.add_EventPFlashChecked([this](DeviceParameters*) { events.push_back("checked"); });
        editor.add_EventPFlashUnChecked([this](DeviceParameters*) { events.push_back("unchecked"); });
    }
};

// Proves both directions separately: the write is checked in the controller's memory, and the read
// is checked after the values on this side have been wiped.
TEST_F(EditorTransfers, WriteAndReadRoundTrip) {
    sim::SimController& c = Start(kQuietFirmware);
    Edit("GAIN", "0x1234");
    Edit("Serial Number", "4242");
    EXPECT_TRUE(ValueCell("Touch", "GAIN").bold);
    EXPECT_TRUE(params.window().Control("button_write").enabled);
    Watch();

    editor.button_write_Click();
    // The text after << is evaluated only when the check fails, that is, when there is at least
    // one box, so index 0 is valid there.
    EXPECT_TRUE(prompts.boxes().empty()) << prompts.boxes()[0].text;
    EXPECT_TRUE(params.get_ParametersUpToDate());
    EXPECT_EQ(device.m_Parameters.get("GAIN"), 0x1234);
    // 4242 is 0x1092; the value takes four bytes, lowest first, hence 92 10 00 00.
    EXPECT_EQ(c.state().memory.Read(0x20000004, 4), (sim::Bytes{0x92, 0x10, 0x00, 0x00}));
    // One start is followed by two stops in a write, but by a single stop in the read below. A
    // listener must therefore accept a stop without a start of its own.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop", "stop"}));
    for (const auto& e : device.get_RandomAccessParameters()) EXPECT_TRUE(e.get_UpToDate()) << e.get_Name();

    // Forget the values here; Read brings back what the controller holds.
    device.m_Parameters.set("GAIN", 0);
    device.get_RandomAccessParameters()[0].set_Value("0");
    events.clear();
    editor.button_read_Click();
    EXPECT_TRUE(prompts.boxes().empty());
    EXPECT_EQ(device.m_Parameters.get("GAIN"), 0x1234);
    // Read fills the device's values and the editor's working copy alike. If the two differed, the
    // cell would stay bold.
    EXPECT_EQ(params.get_ParametersTemp().get("GAIN"), 0x1234);
    EXPECT_EQ(ValueCell("Touch", "GAIN").text, "0x1234");
    EXPECT_FALSE(ValueCell("Touch", "GAIN").bold);
    EXPECT_EQ(device.get_RandomAccessParameters()[0].get_Value(), "4242");
    EXPECT_EQ(ValueCell("Device Info", "Serial Number").text, "4242");
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
}

// First stores 300 in P-Flash, then puts 5 in RAM only, so that a later read shows which of the
// two stores it used.
TEST_F(EditorTransfers, PFlashWriteAndRead) {
    sim::SimController& c = Start(kQuietFirmware);
    Watch();
    Edit("LEVEL", "300");
    CheckPFlash();
    editor.button_write_Click();
    EXPECT_TRUE(prompts.boxes().empty()) << prompts.boxes()[0].text;
    ASSERT_TRUE(c.state().flashS);
    EXPECT_TRUE(c.state().flashS->pflashValid);
    // The P-Flash step stores the whole configuration image, not just the edited parameter.
    EXPECT_EQ(c.state().flashS->pflashStored, c.state().configImage);
    // The order of these calls is relied on elsewhere: the read below looks up its status at index
    // 4, and the test of the waits hooks the third step, the last one before "Leaving Flash
    // Mode...".
    EXPECT_EQ(services.progress, (std::vector<std::string>{"open", "configure 0 1 6", "status Entering Flash Mode...",
                                                           "step", "status Writing...", "step", "step",
                                                           "status Leaving Flash Mode...", "step", "close"}));
    // The box clears itself after the transfer, so the next write goes to RAM only unless it is
    // checked again.
    EXPECT_FALSE(params.window().Control("checkBox_PFlash").checked);
    EXPECT_FALSE(device.DSP_Stopped);
    // The first start and stop belong to the RAM write, the second pair to the P-Flash step. The
    // box is cleared inside that second pair, before its stop.
    EXPECT_EQ(events, (std::vector<std::string>{"checked", "start", "stop", "start", "unchecked", "stop"}));
    // The write has to unlock the flash for its work and must leave it locked at the end.
    EXPECT_TRUE(c.state().flashLocked);

    // A RAM-only change, then Read from P-Flash: the stored value is back.
    Edit("LEVEL", "5");
    editor.button_write_Click();
    EXPECT_EQ(device.m_Parameters.get("LEVEL"), 5);
    CheckPFlash();
    // Dropping the entries of the write makes index 4 below count from the start of this read.
    services.progress.clear();
    editor.button_read_Click();
    EXPECT_TRUE(prompts.boxes().empty());
    // RAM held 5 just before, so 300 can only have come from P-Flash.
    EXPECT_EQ(device.m_Parameters.get("LEVEL"), 300);
    EXPECT_EQ(ValueCell("Touch", "LEVEL").text, "300");
    EXPECT_EQ(services.progress[4], "status Reading...");
    EXPECT_FALSE(params.window().Control("checkBox_PFlash").checked);
}

// The status firmware makes the waits poll the flash-mode bit. One write runs with the bit never
// set and has to time out; the next runs with the bit set and cleared in time and has to succeed.
TEST_F(EditorTransfers, FlashModeWaitsAreBounded) {
    sim::SimController& c = Start(kStatusFirmware);
    // The controller never reports flash mode: the wait gives up.
    CheckPFlash();
    // Time is read from the bench's simulated clock, as a difference, because set-up may already
    // have slept.
    const int64_t before = bench.clock.SleptMs();
    editor.button_write_Click();
    const int64_t waited = bench.clock.SleptMs() - before;
    EXPECT_GE(waited, peditor::kFlashModeTimeoutMs);
    // The 2000 ms of slack leaves room for the other pauses in a write, yet still catches a wait
    // that runs well past its limit.
    EXPECT_LT(waited, peditor::kFlashModeTimeoutMs + 2000);
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, "Impossible to access the parameters in Flash.");
    EXPECT_EQ(prompts.boxes()[0].icon, plat::Icon::Error);
    // Giving up has to happen before any P-Flash command is sent, so that the stored image is
    // never touched outside flash mode.
    EXPECT_FALSE(c.state().flashS->pflashValid) << "no P-Flash command without flash mode";
    EXPECT_FALSE(device.DSP_Stopped);

    // It enters after 200 ms and leaves once the parameters are stored: the
    // waits end there.
    bench.clock.ScheduleIn(200, [&c] { c.state().flashMode = true; });
    // Clears the bit after the writing steps and before the final wait, which would otherwise run
    // into its time limit.
    services.onStep = [&c](int step) {
        if (step == 3) c.state().flashMode = false;
    };
    CheckPFlash();
    editor.button_write_Click();
    // Still the one box from the first write; the second write added none.
    EXPECT_EQ(prompts.boxes().size(), 1u) << prompts.boxes().back().text;
    EXPECT_TRUE(c.state().flashS->pflashValid);
}

// Covers the life of the temporary document: saved on the window's thread, kept after a failed
// write, and deleted once its contents have reached P-Flash.
TEST_F(EditorTransfers, TemporaryDocumentGoesOnlyAfterACleanWrite) {
    sim::SimController& c = Start(kQuietFirmware);
    const std::string path = peditor::DeviceParametersEditor::TempDocumentPath();
    // The computer name is part of the file name, and the folder lies under the test's scratch
    // directory.
    EXPECT_EQ(path, scratch.path() + "/Trevanic/Brisvane GUI/param-fw-" + plat::ComputerName() + "-tmp.xmls");

    // From another thread the handler hands itself to the window's thread.
    plat::Dispatcher& ui = plat::dispatcher();
    std::thread worker([this] { editor.CatchSavePFlashToTmpFile(peditor::Sender::Other); });
    // Joining first means the handler has returned on the worker, so the missing file shows that
    // the work was queued, not merely slow.
    worker.join();
    EXPECT_FALSE(plat::FileExists(path));
    // Runs the queued work on this thread, and only then may the file appear.
    ui.Pump();
    ASSERT_TRUE(plat::FileExists(path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file type bits; what is left must allow reading and writing to
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The image write fails: the document stays for the next try.
    c.faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1));
    editor.CatchLoadTmpFileToPFlash(peditor::Sender::Other);
    EXPECT_TRUE(prompts.Saw("Error in writing parameters to Brisvane device."));
    EXPECT_TRUE(plat::FileExists(path));

    // The second call gets no new document: it uses the file that the failed try left behind, so
    // deleting that file too early would fail this part.
    c.faults().Clear();
    editor.CatchLoadTmpFileToPFlash(peditor::Sender::Other);
    EXPECT_FALSE(plat::FileExists(path));
    EXPECT_TRUE(c.state().flashS->pflashValid);
}

// Writing a new customer digest replaces the hash that passwords are checked against. A password
// accepted under the old digest no longer counts, so the valid flag has to fall with the write.
TEST_F(EditorTransfers, WrittenCustomerDigestEndsTheCustomerLevel) {
    const std::string oldDigest = "6B7515787A57CE582C22798501AB645F10425BE5";
    plat::settings().Set("FlashUnlockCode", "0badc0");
    // Uses Attach instead of Start because the digest row must be part of the template when it is
    // loaded.
    Attach(kQuietFirmware);
    LoadTemplate(std::string(kRows) + "random,Security,Keys," + peditor::kCustomerPasswordHash +
                 ",Customer digest,0,0x20000100,0x" + oldDigest + ",20,false\n");
    Show();
    // The row's value carries the 0x prefix, but the stored hash does not; the same holds for the
    // new digest below.
    EXPECT_EQ(params.get_HashFromXML(), oldDigest);
    params.set_PasswordValid(true);
    // The unlock offers the change link for such a controller.
    editor.set_ProVersion(true);
    // No answer is queued, so the form is cancelled; the test looks only at what the form offered.
    editor.displayPasswordForm();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_TRUE(services.requests[0].passwordModifiable);

    const std::string newDigest = "00112233445566778899AABBCCDDEEFF00112233";
    Edit(peditor::kCustomerPasswordHash, "0x" + newDigest);
    editor.button_write_Click();
    EXPECT_TRUE(prompts.boxes().empty()) << prompts.boxes()[0].text;
    EXPECT_EQ(params.get_HashFromXML(), newDigest);
    EXPECT_FALSE(params.get_PasswordValid());
}

// Tries the two conditions one after the other: a stopped controller, then a controller of type
// "R". In both cases Write must return before it raises an event, sends a command or shows a box.
TEST_F(EditorTransfers, WriteDoesNothingOnAStoppedController) {
    sim::SimController& c = Start(kQuietFirmware);
    Watch();
    const size_t commands = c.state().commands.size();
    device.DSP_Stopped = true;
    editor.button_write_Click();
    // Set back so that the second click can be turned away only because of the controller type.
    device.DSP_Stopped = false;
    device.set_ControllerType("R");
    editor.button_write_Click();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(c.state().commands.size(), commands);
    EXPECT_TRUE(prompts.boxes().empty());
}

// Ten random-access values are available, two from kRows and eight added here, yet the warning
// lists six: the sixth failure is the first that makes more than five, and reading ends there.
TEST_F(EditorTransfers, ReadStopsAfterMoreThanFiveFailures) {
    std::string rows = kRows;
    // The loop digit goes into the address, giving 0x20000100 up to 0x20000170, so the four-byte
    // values do not overlap.
    for (int i = 0; i < 8; ++i)
        rows += "random,Device Info,More,Extra " + std::to_string(i) + ",x,2,0x200001" + std::to_string(i) +
                "0,1,4,false\n";
    sim::SimController& c = Attach(kQuietFirmware);
    LoadTemplate(rows);
    Show();
    // Every read from the controller fails from now on.
    sim::Fault f = sim::Fault::FailNth(sim::Transfer::GetFeature, 1);
    // Large enough to outlast every transfer of this read, so no value gets through later on.
    f.count = 100000;
    c.faults().Arm(f);
    editor.button_read_Click();
    const auto boxes = prompts.boxes();
    // A failed image read does not end the whole Read: the random-access values are still tried,
    // which gives the second box.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error in reading the parameters.");
    EXPECT_EQ(boxes[1].icon, plat::Icon::Warning);
    EXPECT_EQ(boxes[1].text,
              "Following parameters could not be read back from device:\n"
              "Serial Number\nThreshold\nExtra 0\nExtra 1\nExtra 2\nExtra 3\n");
}

TEST_F(EditorTransfers, ReadWithoutControllerOrPFlashStore) {
    Load(loadertest::DocumentOf(kRows));
    editor.button_read_Click();
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, "No Brisvane device connected.");

    // Firmware id 2 has no P-Flash store: a notice, and the RAM read goes on.
    sim::SimController& c = Attach(kQuietFirmware);
    (void)c;
    LoadTemplate(kRows);
    // Set after the controller is attached and the template is loaded, so that only the P-Flash
    // decision sees the changed id.
    device.set_firmwareId(2);
    CheckPFlash();
    editor.button_read_Click();
    // The count includes the box from the first half, so the second half added just the notice.
    ASSERT_EQ(prompts.boxes().size(), 2u);
    EXPECT_EQ(prompts.boxes()[1].text,
              "P-Flash feature is not supported in this version, please upgrade your firmware.");
    // The P-Flash step is skipped before its progress window opens, and the box is cleared all the
    // same.
    EXPECT_TRUE(services.progress.empty());
    EXPECT_FALSE(params.window().Control("checkBox_PFlash").checked);
    // The template gives Threshold the value 12. The 0 read here shows that the controller's own
    // value replaced it.
    EXPECT_EQ(device.get_RandomAccessParameters()[1].get_Value(), "0") << "what the controller holds";
    EXPECT_TRUE(device.get_RandomAccessParameters()[1].get_UpToDate());
}

}  // namespace
}  // namespace editortest
