// The DX/DY entry dialog's typing rule and OK logic on the headless window.
#include <gtest/gtest.h>

#include "test_program/views/DxDyEntry.h"

using Field = DxDyEntry::Field;

namespace {

views::HeadlessDxDyEntryWindow& Headless(DxDyEntry& e) {
    return *static_cast<views::HeadlessDxDyEntryWindow*>(e.window());
}

// A dialog shown with the range -5..5 on both values, driven by op.
void ShowWith(DxDyEntry& e, views::HeadlessDxDyEntryWindow::Operator op) {
    e.Min_Width = e.Min_Height = -5;
    e.Max_Width = e.Max_Height = 5;
    views::HeadlessDxDyEntryWindow::SetOperator(std::move(op));
    e.ShowDialog();
    views::HeadlessDxDyEntryWindow::SetOperator({});
}

}  // namespace

TEST(DxDyEntry, TypingRule) {
    EXPECT_TRUE(DxDyEntry::IsDigital(""));
    EXPECT_TRUE(DxDyEntry::IsDigital("-1.5"));
    EXPECT_FALSE(DxDyEntry::IsDigital("1-"));
    EXPECT_FALSE(DxDyEntry::IsDigital("1.2.3"));
    EXPECT_FALSE(DxDyEntry::IsDigital("1e3"));
    const std::pair<const char*, const char*> cases[] = {
        {"7", "5"},     {"-8", "-5"}, {"1.2.3", ""},  {"-", "-"}, {".", "."},    {"-.", "-."},
        {"4.5", "4.5"}, {"", ""},     {" 3 ", " 3 "}, {"a", ""},  {"5.01", "5"}, {"--1", ""},
    };
    for (auto [typed, shown] : cases) EXPECT_EQ(DxDyEntry::TypedText(typed, -5, 5), shown) << typed;
}

TEST(DxDyEntry, OkAndTheCloseBox) {
    {
        // Both empty: DY is focused and the dialog stays open.
        DxDyEntry e(nullptr);
        bool closedByOk = true;
        ShowWith(e, [&](DxDyEntry& d) {
            closedByOk = d.OK();
            EXPECT_EQ(Headless(d).focused, Field::DeltaY);
            EXPECT_TRUE(d.IsOpen());
            d.CloseBox();
        });
        EXPECT_FALSE(closedByOk);
        EXPECT_EQ(e.Input_Width, DxDyEntry::kNotEntered);
        EXPECT_EQ(e.Input_Height, DxDyEntry::kNotEntered);
    }
    {
        // Closed before any OK: nothing entered.
        DxDyEntry e(nullptr);
        ShowWith(e, {});
        EXPECT_EQ(e.Input_Width, DxDyEntry::kNotEntered);
        EXPECT_EQ(e.Input_Height, DxDyEntry::kNotEntered);
    }
    {
        // OK with DX empty and DY 3, then the close box: DY 3 is kept.
        DxDyEntry e(nullptr);
        ShowWith(e, [](DxDyEntry& d) {
            d.TextChanged(Field::DeltaY, "3");
            EXPECT_FALSE(d.OK());
            EXPECT_EQ(Headless(d).focused, Field::DeltaX);
            d.CloseBox();
        });
        EXPECT_EQ(e.Input_Width, DxDyEntry::kNotEntered);
        EXPECT_EQ(e.Input_Height, 3);
    }
    {
        // A lone minus sign is no number: its field is focused.
        DxDyEntry e(nullptr);
        ShowWith(e, [](DxDyEntry& d) {
            d.TextChanged(Field::DeltaX, "-");
            d.TextChanged(Field::DeltaY, "2");
            EXPECT_FALSE(d.OK());
            EXPECT_EQ(Headless(d).focused, Field::DeltaX);
            d.TextChanged(Field::DeltaX, "-2.5");
            EXPECT_TRUE(d.OK());
            EXPECT_TRUE(Headless(d).closed);
        });
        EXPECT_EQ(e.Input_Width, -2.5);
        EXPECT_EQ(e.Input_Height, 2);
    }
    {
        // Typed values are clamped as they are typed.
        DxDyEntry e(nullptr);
        ShowWith(e, [](DxDyEntry& d) {
            d.TextChanged(Field::DeltaX, "-8");
            d.TextChanged(Field::DeltaY, "7");
            EXPECT_EQ(d.FieldText(Field::DeltaX), "-5");
            EXPECT_EQ(d.FieldText(Field::DeltaY), "5");
            EXPECT_TRUE(d.OK());
        });
        EXPECT_EQ(e.Input_Width, -5);
        EXPECT_EQ(e.Input_Height, 5);
    }
}
