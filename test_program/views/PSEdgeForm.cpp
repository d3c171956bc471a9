/*
 * Lets the operator edit pairs of DX and DY values that are first read from a text file. The
 * values exist twice, as numbers in m_DX and m_DY and as field texts in m_text; even fields belong
 * to DX and odd ones to DY, so field 5 is m_DY[2]. Typing changes the texts alone, and
 * WriteToFlash turns them back into numbers. Cancelling or closing sets the numbers to zero.
 * ShowDialog runs the window modally, and m_result tells afterwards how it ended.
 */
#include "test_program/views/PSEdgeForm.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/Files.h"
#include "platform/text/Helpers.h"
#include "test_program/views/SharedSlot.h"

namespace views {

namespace {

WindowFactorySlot<PSEdgeWindow, PSEdgeForm> g_factory;
SharedSlot<HeadlessPSEdgeWindow::Operator> g_operator;

}  // namespace

void SetPSEdgeWindowFactory(PSEdgeWindowFactory factory) { g_factory.Set(std::move(factory)); }

void HeadlessPSEdgeWindow::SetOperator(Operator op) { g_operator.Set(std::move(op)); }

void HeadlessPSEdgeWindow::ShowModal() {
    closed = false;
    const Operator op = g_operator.Get();
    if (op) op(m_owner);
    if (m_owner.IsOpen()) m_owner.CloseBox();
}

}  // namespace views

namespace {

// The whole text (blanks around it allowed) as a number: an optional sign,
// digits with "." as the decimal point, an optional exponent.
std::optional<float> Number(const std::string& text) {
    std::string s = TrimBlanks(text);
    // std::from_chars accepts no leading plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    float v = 0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
    // Text left over after the number, as in "1.5mm", or a value too large for a float, such as
    // 1e99, rejects the whole text.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

std::string F6(float v) {
    // The longest finite float needs a sign, 39 digits, the point, six decimals and the
    // terminator, 48 characters in all.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    return buf;
}

}  // namespace

PSEdgeForm::PSEdgeForm(const std::string& inputFile) : m_InputFile(inputFile) {
    m_window = views::g_factory.Make(*this, [this] { return std::make_unique<views::HeadlessPSEdgeWindow>(*this); });
    // The result is not checked: without a readable file the fields show the values the members
    // already hold.
    LoadNewParams();
    ShowValues();
}

PSEdgeForm::~PSEdgeForm() = default;

bool PSEdgeForm::LoadNewParams() {
    const std::optional<std::string> text = plat::ReadFile(AppendCurrentPath(m_InputFile));
    if (!text) return false;
    size_t taken = 0;
    size_t start = 0;
    // Stops after eight numbers. Lines with a comma or without a number are skipped and use up no
    // place, so "1.5", "note", "-2" give m_DX[0] = 1.5 and m_DY[0] = -2. Places the file does not
    // reach keep their values.
    while (start < text->size() && taken < 2 * 4) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = AsciiUpper(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        if (line.find(',') != std::string::npos) continue;
        const std::optional<float> v = Number(line);
        if (!v) continue;
        (taken % 2 == 0 ? m_DX : m_DY)[taken / 2] = *v;
        ++taken;
    }
    return true;
}

void PSEdgeForm::ShowValues() {
    for (int i = 0; i < kFields; ++i) SetText(i, F6((i % 2 == 0 ? m_DX : m_DY)[size_t(i / 2)]));
}

void PSEdgeForm::SetText(int field, const std::string& text) {
    m_text[size_t(field)] = text;
    if (m_window) m_window->SetFieldText(field, text);
}

void PSEdgeForm::TextChanged(int field, const std::string& text) {
    if (field < 0 || field >= kFields) return;
    // Stored as typed and not sent back to the window, unlike SetText; checking waits until
    // WriteToFlash.
    m_text[size_t(field)] = text;
}

bool PSEdgeForm::WriteToFlash() {
    // All fields are parsed before any value is stored, so one bad field leaves m_DX and m_DY
    // unchanged.
    std::array<float, kFields> values{};
    for (int i = 0; i < kFields; ++i) {
        const std::optional<float> v = Number(m_text[size_t(i)]);
        if (!v) {
            // Nothing is taken from a field that holds no number.
            if (m_window) m_window->Focus(i);
            return false;
        }
        values[size_t(i)] = *v;
    }
    for (int i = 0; i < kFields; ++i) (i % 2 == 0 ? m_DX : m_DY)[size_t(i / 2)] = values[size_t(i)];
    m_PressEsc = false;
    m_result = Result::OK;
    m_open = false;
    if (m_window) m_window->Close();
    return true;
}

void PSEdgeForm::Cancel() {
    // CloseBox only updates the form's state, so the window has to be closed separately.
    CloseBox();
    if (m_window) m_window->Close();
}

void PSEdgeForm::CloseBox() {
    // Nothing the operator did not approve with "Write To Flash" reaches the
    // controller: closing the window discards the values as "Cancel" does.
    for (size_t i = 0; i < 4; ++i) m_DX[i] = m_DY[i] = 0;
    m_PressEsc = true;
    m_result = Result::Cancel;
    m_open = false;
}

void PSEdgeForm::ShowDialog() {
    m_open = true;
    // Clears the outcome of an earlier showing.
    m_result = Result::None;
    if (m_window) m_window->ShowModal();
    m_open = false;
}

void PSEdgeForm::Dispose(bool disposing) {
    // Later calls find m_window null and skip the window; ShowDialog then returns at once with
    // Result::None.
    if (disposing) m_window.reset();
}
