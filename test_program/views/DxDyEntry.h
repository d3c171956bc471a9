#pragma once
// The small dialog in which the operator types the measured shift of the
// touch panel against the display, in millimetres. The caller sets the
// range of each value, shows the dialog modally and reads Input_Width and
// Input_Height afterwards; 999999.0 means nothing was entered.
//
// DxDyEntry holds the behaviour (the typing rule, the OK logic); the
// window that shows it is a DxDyEntryWindow made by the installed factory
// (the Qt dialog of test_program/qt/ in the windowed program, a headless window
// otherwise). Numbers are read with "." as the decimal point.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BrisvaneDevice;
class DxDyEntry;

namespace views {

class DxDyEntryWindow {
public:
    enum class Field { DeltaX, DeltaY };
    virtual ~DxDyEntryWindow() = default;
    // Shows the dialog and returns once it is closed.
    virtual void ShowModal() = 0;
    // Closes it (after a successful OK).
    virtual void Close() = 0;
    virtual void Focus(Field f) = 0;
    // The text of a field, as the owner's typing rule left it.
    virtual void SetFieldText(Field f, const std::string& text) = 0;
};

using DxDyEntryWindowFactory = std::function<std::unique_ptr<DxDyEntryWindow>(DxDyEntry& owner)>;
// The factory every new DxDyEntry uses; an empty one restores the headless
// window.
void SetDxDyEntryWindowFactory(DxDyEntryWindowFactory factory);

// The headless window: ShowModal runs the operator the tests install (what
// they type and press), or closes at once as the close box does.
class HeadlessDxDyEntryWindow : public DxDyEntryWindow {
public:
    using Operator = std::function<void(DxDyEntry& entry)>;
    explicit HeadlessDxDyEntryWindow(DxDyEntry& owner) : m_owner(owner) {}
    void ShowModal() override;
    void Close() override { closed = true; }
    void Focus(Field f) override { focused = f; }
    void SetFieldText(Field, const std::string&) override {}
    // The operator of every headless dialog shown from now on (empty: none).
    static void SetOperator(Operator op);

    bool closed = false;
    Field focused = Field::DeltaX;

private:
    DxDyEntry& m_owner;
};

}  // namespace views

class DxDyEntry {
public:
    using Field = views::DxDyEntryWindow::Field;
    static constexpr double kNotEntered = 999999.0;

    explicit DxDyEntry(BrisvaneDevice* device);
    ~DxDyEntry();
    DxDyEntry(const DxDyEntry&) = delete;
    DxDyEntry& operator=(const DxDyEntry&) = delete;

    // Every character is a digit, "-" or "."; "-" only first, at most one
    // "."; the empty text counts.
    static bool IsDigital(const std::string& text);
    // The text a field holds after the operator typed text, for the range
    // min..max: the text as typed (empty, "-", a number in range or a
    // number not yet complete such as "." or "-."), "" when it is not
    // digital, the limit as an integer text when the number lies outside.
    static std::string TypedText(const std::string& text, int32_t min, int32_t max);

    // The operator changed a field's text (the typing rule is applied).
    void TextChanged(Field f, const std::string& text);
    const std::string& FieldText(Field f) const { return f == Field::DeltaX ? m_textX : m_textY; }
    // "OK": stores the values and closes, or focuses the field that is
    // empty or holds no number and stays open. True when it closed.
    bool OK();
    // The close box (or any other way out): the values stay as they are.
    void CloseBox();
    bool IsOpen() const { return m_open; }

    // Shows the dialog modally (on the UI thread).
    void ShowDialog();
    views::DxDyEntryWindow* window() { return m_window.get(); }
    void Dispose(bool disposing);

    BrisvaneDevice* m_BrisvaneDevice = nullptr;
    int32_t Max_Width = 0, Min_Width = 0;
    int32_t Max_Height = 0, Min_Height = 0;
    double Input_Width = kNotEntered, Input_Height = kNotEntered;

private:
    void SetText(Field f, const std::string& text);

    std::string m_textX, m_textY;
    bool m_open = false;
    std::unique_ptr<views::DxDyEntryWindow> m_window;
};
