/*
 * Checks the ways a prompt can be answered without a user: by its default button, by AutoPrompts,
 * which also logs to standard error, and by ScriptedPrompts, which takes queued replies first. The
 * code under test reaches its prompts through the process-wide prompts(), which SetPrompts
 * redirects and a null pointer resets.
 */
#include "platform/Prompts.h"
#include "FdCapture.h"

#include <gtest/gtest.h>

using namespace plat;
using plattest::FdCapture;

TEST(Prompts, DefaultAnswerIsTheDefaultButton) {
    struct Case {
        Buttons buttons;
        int defaultButton;
        Answer expect;
    } cases[] = {
        {Buttons::Ok, 0, Answer::Ok},
        {Buttons::OkCancel, 1, Answer::Cancel},
        {Buttons::YesNo, 0, Answer::Yes},
        {Buttons::YesNo, 1, Answer::No},
        {Buttons::YesNoCancel, 2, Answer::Cancel},
        {Buttons::RetryCancel, 0, Answer::Retry},
        {Buttons::AbortRetryIgnore, 2, Answer::Ignore},
        {Buttons::YesNo, 2, Answer::Yes},  // out of range: the first button
        {Buttons::OkCancel, -1, Answer::Ok},
    };
    for (const Case& c : cases) {
        MessageBoxRequest r;
        r.buttons = c.buttons;
        r.defaultButton = c.defaultButton;
        EXPECT_EQ(DefaultAnswer(r), c.expect) << static_cast<int>(c.buttons) << "/" << c.defaultButton;
    }
}

TEST(AutoPrompts, WritesOnlyToStandardErrorAndAnswersTheDefault) {
    AutoPrompts p;
    MessageBoxRequest r;
    r.caption = "Brisvane GUI - Error";
    // The "%s" has to come out literally, which shows that the text isn't used as a format string.
    r.text = "Device not found ! %s";
    r.buttons = Buttons::YesNo;
    r.defaultButton = 1;
    FileDialogRequest f;
    f.title = "Open parameter file";
    std::string out, err;
    Answer a;
    std::string opened, saved;
    {
        // Both descriptors are captured together, and the text is copied out before the captures
        // go out of scope, so the checks run with them ended.
        FdCapture capOut(STDOUT_FILENO), capErr(STDERR_FILENO);
        a = p.MessageBox(r);
        opened = p.OpenFile(f);
        saved = p.SaveFile(f);
        out = capOut.Text();
        err = capErr.Text();
    }
    EXPECT_EQ(a, Answer::No);
    EXPECT_EQ(opened, "");
    EXPECT_EQ(saved, "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err,
              "Brisvane GUI - Error: Device not found ! %s [No]\n"
              "Open parameter file: Cancel\n"
              "Open parameter file: Cancel\n");
}

TEST(ScriptedPrompts, AnswersFromTheScriptThenTheDefaultAndRecords) {
    ScriptedPrompts p;
    p.QueueAnswer(Answer::Retry);
    p.QueueFile("/x/a.xml");
    // Show takes the queued Retry; the queue is then empty, so the next box gets its default
    // button, here Cancel.
    EXPECT_EQ(p.Show("first", "cap"), Answer::Retry);
    MessageBoxRequest r;
    r.text = "second";
    r.buttons = Buttons::OkCancel;
    r.defaultButton = 1;
    EXPECT_EQ(p.MessageBox(r), Answer::Cancel);
    EXPECT_EQ(p.OpenFile({}), "/x/a.xml");
    // The one queued file went to OpenFile, so this dialog counts as cancelled and gives an empty
    // path.
    EXPECT_EQ(p.SaveFile({}), "");
    ASSERT_EQ(p.boxes().size(), 2u);
    EXPECT_EQ(p.boxes()[0].caption, "cap");
    EXPECT_EQ(p.dialogs().size(), 2u);
    // Saw matches part of a text: "econ" is found within "second".
    EXPECT_TRUE(p.Saw("econ"));
    EXPECT_FALSE(p.Saw("third"));
}

TEST(Prompts, ProcessServiceIsAutoUntilInstalled) {
    ScriptedPrompts scripted;
    EXPECT_NE(dynamic_cast<AutoPrompts*>(&prompts()), nullptr);
    SetPrompts(&scripted);
    EXPECT_EQ(&prompts(), static_cast<Prompts*>(&scripted));
    // The scripted object lives on this test's stack, so it must be uninstalled before it goes out
    // of scope.
    SetPrompts(nullptr);
}
