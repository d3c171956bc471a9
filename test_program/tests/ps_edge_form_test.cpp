// The edge-corner dialog of the panel-shift item: the file it is filled
// from, the fields, "Write To Flash", "Cancel" and the close box.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/views/PSEdgeForm.h"

namespace {

// A failed write is reported in the calling test, yet the path is still returned. The directory
// object belongs to the caller and has to outlive the use of the path.
std::string FileWith(plattest::ScratchDir& dir, const std::string& text) {
    const std::string path = dir / "edge.txt";
    EXPECT_TRUE(plat::WriteFileAtomic(path, text));
    return path;
}

// Lists x then y for corners 0 to 3, the order of the file's lines and of the field indexes: index
// 2 is DX1 and index 5 is DY2.
std::vector<float> Values(const PSEdgeForm& f) {
    return {f.DX0(), f.DY0(), f.DX1(), f.DY1(), f.DX2(), f.DY2(), f.DX3(), f.DY3()};
}

}  // namespace

TEST(PSEdgeForm, FileIntoTheCorrections) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::vector<float> values;
    } cases[] = {
        {"eight numbers", "0.5\n-0.25\n1\n2\n3\n4\n5\n6\n", {0.5f, -0.25f, 1, 2, 3, 4, 5, 6}},
        {"comma and word lines take no position",
         "1,5\n0.5\r\nabc\n\n-0.25\n1\n2\n3\n4\n5\n6\n7\n8\n",
         {0.5f, -0.25f, 1, 2, 3, 4, 5, 6}},
        {"exponent in upper case", "1e1\n", {10, 0, 0, 0, 0, 0, 0, 0}},
        {"missing file", nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plattest::ScratchDir dir;
        const std::string path = c.text ? FileWith(dir, c.text) : dir / "none.txt";
        PSEdgeForm form(path);
        // The constructor has already read the file, so this is a second read. It must replace the
        // values, not add to them, and a missing file gives false with all eight at zero.
        EXPECT_EQ(form.LoadNewParams(), c.text != nullptr);
        // In the mixed row "1,5", "abc" and the blank line are skipped without using up a
        // position, and the numbers after the eighth are ignored.
        EXPECT_EQ(Values(form), c.values);
    }
    plattest::ScratchDir dir;
    PSEdgeForm form(FileWith(dir, "0.5\n-0.25\n"));
    EXPECT_EQ(form.FieldText(0), "0.500000");
    EXPECT_EQ(form.FieldText(1), "-0.250000");
    // The file has just two lines; positions it does not reach show zero.
    EXPECT_EQ(form.FieldText(7), "0.000000");
}

TEST(PSEdgeForm, WriteToFlashCancelAndCloseBox) {
    plattest::ScratchDir dir;
    const std::string path = FileWith(dir, "1\n2\n3\n4\n5\n6\n7\n8\n");
    {
        // The close box is a cancel: the loaded values are not handed on.
        PSEdgeForm form(path);
        EXPECT_EQ(form.DY3(), 8);
        // No operator is set at this point, so the headless dialog ends the way the close box
        // does.
        form.ShowDialog();
        EXPECT_TRUE(form.m_PressEsc);
        EXPECT_EQ(form.get_DialogResult(), PSEdgeForm::Result::Cancel);
        EXPECT_EQ(Values(form), std::vector<float>(8, 0.0f));
    }
    {
        // The operator plays the user while ShowDialog runs. It is static and stays set for later
        // forms until replaced.
        views::HeadlessPSEdgeWindow::SetOperator([](PSEdgeForm& f) {
            f.TextChanged(2, " 9.5 ");
            f.TextChanged(5, "x");
            EXPECT_FALSE(f.WriteToFlash());  // a field without a number keeps it open
            EXPECT_TRUE(f.IsOpen());
            // A refused write hands on nothing, not even the valid 9.5 already typed into field 2.
            EXPECT_EQ(f.DX1(), 3);
            f.TextChanged(5, "-1");
            EXPECT_TRUE(f.WriteToFlash());
        });
        PSEdgeForm form(path);
        form.ShowDialog();
        // The focus went to field 5, the one that held "x".
        EXPECT_EQ(static_cast<views::HeadlessPSEdgeWindow*>(form.window())->focused, 5);
        EXPECT_EQ(form.get_DialogResult(), PSEdgeForm::Result::OK);
        // The blanks around " 9.5 " are accepted, and untouched fields keep the values from the
        // file.
        EXPECT_EQ(Values(form), (std::vector<float>{1, 2, 9.5f, 4, 5, -1, 7, 8}));
        EXPECT_FALSE(form.m_PressEsc);
    }
    {
        views::HeadlessPSEdgeWindow::SetOperator([](PSEdgeForm& f) { f.Cancel(); });
        PSEdgeForm form(path);
        form.ShowDialog();
        EXPECT_TRUE(form.m_PressEsc);
        EXPECT_EQ(form.get_DialogResult(), PSEdgeForm::Result::Cancel);
        EXPECT_EQ(Values(form), std::vector<float>(8, 0.0f));
    }
    // Removes the static operator so that it cannot act on dialogs opened by later tests.
    views::HeadlessPSEdgeWindow::SetOperator({});
}
