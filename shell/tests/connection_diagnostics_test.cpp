// A connection that finds a controller but cannot use it ends the batch run
// with "Device not found !", and says why on standard error in one line.
#include "shell/MainForm.h"

#include "platform/Console.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/FdCapture.h"
#include "shell/tests/ShellTestSupport.h"
#include "simulator/FixtureAttach.h"
#include "simulator/image_config.h"
#include "test_program/ProcessState.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

// One way for a connection to fail. The arrange step may be null when the profile or the template
// alone causes the failure.
struct Case {
    const char* what;
    sim::Profile profile;
    const char* firmwareName;  // of the template; nullptr: a document in its place
    std::function<void(sim::SimController&)> arrange;
    const char* reason;  // the line on standard error (its start)
};

// The MainForm constructor carries out the whole batch run, so each case prepares everything first
// and then only inspects the exit status, the console and standard error.
TEST(ConnectionDiagnostics, EachUnusableControllerSaysWhyOnce) {
    const Case cases[] = {
        {"authenticity", sim::Profile::FamilyS(kFamilySFirmware, true, kVid), "S1.3.30",
         [](sim::SimController& c) {
             sim::Fault f = sim::Fault::CorruptReply(0xF4, 5);
             // The high count keeps the fault active through repeated attempts, so a retry cannot
             // succeed and hide the reason.
             f.count = 1000;
             c.faults().Arm(f);
         },
         "connection: the controller did not pass the authenticity check"},
        {"firmware id", sim::Profile::FamilyS(kFamilySFirmware, true, kVid), "S1.3.30",
         [](sim::SimController& c) {
             sim::Fault f = sim::Fault::FailNth(sim::Transfer::GetFeature, 1);
             f.count = 100000;
             c.faults().Arm(f);
         },
         "connection: the firmware id could not be read"},
        {"unstable node", sim::Profile::FamilyS(kFamilySFirmware, true, kVid), "S1.3.30",
         [](sim::SimController& c) {
             // One hour in milliseconds, far longer than the test should wait. It is set before
             // the controller leaves and returns, so that the returning node is the unstable one.
             c.lifecycle().unstableMs = 3600 * 1000;
             c.Leave();
             c.Return();
         },
         "connection: the device node did not become stable"},
        {"family U", sim::Profile::Composite(sim::Family::U, 0x13303025, kVid), "U1.3.30", nullptr,
         "connection: the configuration image cannot be read from a family U controller"},
        {"protocol 2", sim::Profile::Protocol2(0x25003000, kVid), "U2.5.00", nullptr,
         "connection: the configuration image cannot be read from a protocol 2 controller"},
        {"another vendor's controller", sim::Profile::FamilyS(kFamilySFirmware, true, 0x2222), "S1.3.30", nullptr,
         "connection: no controller was found"},
        {"a template of another key", sim::Profile::FamilyS(kFamilySFirmware, true, kVid), nullptr, nullptr,
         "connection: Read failed with error: the data is not validly padded"},
    };
    for (const Case& c : cases) {
        plattest::ScratchDir dir;
        sim::SimBench bench;
        // The settings are in place before a controller is added, because the simulated
        // controllers read them too.
        plat::SetSettings(plat::Settings::FromText(SettingsText(dir.path() + "/temp")));
        plat::CaptureConsole console;
        plat::ScriptedPrompts prompts;
        plat::SetConsole(&console);
        plat::SetPrompts(&prompts);
        // These flags belong to the process, so values left by the previous case's batch run would
        // carry over into this one.
        p_RunBatchFile = p_RunBatch_VidPid = p_RunBatch_Recovery = false;
        g_ProcessGoing = false;
        sim::SimController& controller = bench.Add(c.profile);
        if (c.arrange) c.arrange(controller);
        // Either way the file lies where the controller's own firmware id leads. Without a name it
        // is protected under the Document key, so decrypting it with the template key ends in the
        // padding error.
        if (c.firmwareName)
            WriteTemplate(dir.path(), c.profile.id.firmwareId, RowList(c.firmwareName));
        else
            WriteTemplate(dir.path(), c.profile.id.firmwareId, RowList("S1.3.30"), cfgdoc::KeyRole::Document);

        // Captures descriptor 2 itself, for the time of the constructor only; it is restored
        // before the checks.
        plattest::FdCapture err(2);
        StartupHost host{" (WIN 8)", 1920, 1080, dir.path()};
        // No vendor id is given here, so the one in the settings, 1a2b, applies, and the
        // controller with 0x2222 is not found.
        auto form = std::make_unique<MainForm>(PadArguments({"info", "3", "1"}), host);
        err.Restore();
        const std::string errors = err.Text();
        EXPECT_EQ(form->ExitStatus(), 1) << c.what;
        // The match covers the whole console text, so the reason must not appear there as well.
        EXPECT_TRUE(std::regex_match(console.text(), std::regex(R"(Device not found ! - [0-9/: ]+\r\n)")))
            << c.what << ": " << console.text();
        const size_t at = errors.find(c.reason);
        EXPECT_NE(at, std::string::npos) << c.what << ": " << errors;
        // The first "connection: " must be where the reason was found, and the next check allows
        // no second one; together they mean exactly one such line.
        EXPECT_EQ(errors.find("connection: "), at) << c.what << ": said more than once: " << errors;
        EXPECT_EQ(errors.find("connection: ", at + 1), std::string::npos)
            << c.what << ": said more than once: " << errors;

        // The form goes first, while its console, prompts and settings are still installed. The
        // pointers are then cleared because both objects end with this pass of the loop, and the
        // line-ending mode is set back for later tests.
        form.reset();
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetConsoleCrLf(false);
        plat::SetSettings(plat::Settings::FromText(""));
    }
}

}  // namespace
