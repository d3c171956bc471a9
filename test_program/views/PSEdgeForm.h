#pragma once
// The edge-corner dialog of the panel-shift item: the four corner
// corrections of the panel (DX and DY in millimetres per corner), filled
// from a text file measured elsewhere, changed by the operator and handed
// back on "Write To Flash", or discarded on "Cancel".
//
// The file holds one number per line, alternately DX and DY of corner 0,
// 1, 2, 3 (top left, top right, bottom left, bottom right). A line with a
// comma, or one that is not a number, is skipped without taking a
// position; numbers after the eighth are ignored. Numbers use "." as the
// decimal point, in the file and in the fields.
//
// PSEdgeForm holds the behaviour; the window that shows it is a
// PSEdgeWindow made by the installed factory (a Qt dialog in the windowed
// program, a headless window otherwise).
#include <array>
#include <functional>
#include <memory>
#include <string>

class PSEdgeForm;

namespace views {

class PSEdgeWindow {
public:
    virtual ~PSEdgeWindow() = default;
    // Shows the dialog and returns once it is closed.
    virtual void ShowModal() = 0;
    virtual void Close() = 0;
    // Field i in the order DX0, DY0, DX1, DY1, DX2, DY2, DX3, DY3.
    virtual void SetFieldText(int field, const std::string& text) = 0;
    virtual void Focus(int field) = 0;
};

using PSEdgeWindowFactory = std::function<std::unique_ptr<PSEdgeWindow>(PSEdgeForm& owner)>;
// The factory every new PSEdgeForm uses; an empty one restores the
// headless window.
void SetPSEdgeWindowFactory(PSEdgeWindowFactory factory);

// The headless window: ShowModal runs the operator the tests install, or
// closes at once as the close box does (a cancel).
class HeadlessPSEdgeWindow : public PSEdgeWindow {
public:
    using Operator = std::function<void(PSEdgeForm& form)>;
    explicit HeadlessPSEdgeWindow(PSEdgeForm& owner) : m_owner(owner) {}
    void ShowModal() override;
    void Close() override { closed = true; }
    void SetFieldText(int, const std::string&) override {}
    void Focus(int field) override { focused = field; }
    static void SetOperator(Operator op);

    bool closed = false;
    int focused = -1;

private:
    PSEdgeForm& m_owner;
};

}  // namespace views

class PSEdgeForm {
public:
    static constexpr int kFields = 8;
    enum class Result { None, OK, Cancel };

    // Clears the corrections, reads the file (a bare name is looked for in
    // the executable's folder) and shows the values with six decimals.
    explicit PSEdgeForm(const std::string& inputFile);
    ~PSEdgeForm();
    PSEdgeForm(const PSEdgeForm&) = delete;
    PSEdgeForm& operator=(const PSEdgeForm&) = delete;

    // False when the file does not exist or cannot be read.
    bool LoadNewParams();

    // The operator changed field i (DX0, DY0, ... DX3, DY3).
    void TextChanged(int field, const std::string& text);
    const std::string& FieldText(int field) const { return m_text[size_t(field)]; }
    // "Write To Flash": the fields (trimmed) become the corrections and the
    // dialog closes with OK. A field that holds no number is focused and
    // the dialog stays open; false then.
    bool WriteToFlash();
    // "Cancel": corrections 0, m_PressEsc set, closed with Cancel.
    void Cancel();
    // The close box (and Esc): the same as "Cancel", the window already
    // closing.
    void CloseBox();
    bool IsOpen() const { return m_open; }
    Result get_DialogResult() const { return m_result; }

    // Shows the dialog modally (on the UI thread).
    void ShowDialog();
    views::PSEdgeWindow* window() { return m_window.get(); }
    void Dispose(bool disposing);

    float DX0() const { return m_DX[0]; }
    float DY0() const { return m_DY[0]; }
    float DX1() const { return m_DX[1]; }
    float DY1() const { return m_DY[1]; }
    float DX2() const { return m_DX[2]; }
    float DY2() const { return m_DY[2]; }
    float DX3() const { return m_DX[3]; }
    float DY3() const { return m_DY[3]; }

    std::string m_InputFile;
    std::array<float, 8> m_DX{}, m_DY{};
    bool m_PressEsc = false;

private:
    void ShowValues();
    void SetText(int field, const std::string& text);

    std::array<std::string, kFields> m_text;
    bool m_open = false;
    Result m_result = Result::None;
    std::unique_ptr<views::PSEdgeWindow> m_window;
};
