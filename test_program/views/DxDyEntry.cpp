#include "test_program/views/DxDyEntry.h"

#include <charconv>
#include <optional>

#include "platform/text/Helpers.h"
#include "test_program/views/SharedSlot.h"

namespace views {

namespace {

WindowFactorySlot<DxDyEntryWindow, DxDyEntry> g_factory;
SharedSlot<HeadlessDxDyEntryWindow::Operator> g_operator;

}  // namespace

void SetDxDyEntryWindowFactory(DxDyEntryWindowFactory factory) { g_factory.Set(std::move(factory)); }

void HeadlessDxDyEntryWindow::SetOperator(Operator op) { g_operator.Set(std::move(op)); }

void HeadlessDxDyEntryWindow::ShowModal() {
    closed = false;
    const Operator op = g_operator.Get();
    if (op) op(m_owner);
    // Nobody left it open: whatever the operator did, the dialog is gone.
    if (m_owner.IsOpen()) m_owner.CloseBox();
}

}  // namespace views

namespace {

std::string Trimmed(const std::string& s) { return TrimBlanks(s); }

// The whole text as a number; nullopt when it is none.
std::optional<double> Number(const std::string& s) {
    double v = 0;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

}  // namespace

DxDyEntry::DxDyEntry(BrisvaneDevice* device) : m_BrisvaneDevice(device) {
    m_window = views::g_factory.Make(*this, [this] { return std::make_unique<views::HeadlessDxDyEntryWindow>(*this); });
}

DxDyEntry::~DxDyEntry() = default;

bool DxDyEntry::IsDigital(const std::string& text) {
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '-' && i == 0) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

std::string DxDyEntry::TypedText(const std::string& text, int32_t min, int32_t max) {
    const std::string t = Trimmed(text);
    if (t.empty()) return text;
    if (!IsDigital(t)) return "";
    if (t == "-") return text;
    const std::optional<double> v = Number(t);
    // Digital but not yet a number (".", "-."): left as typed.
    if (!v) return text;
    if (*v > max) return std::to_string(max);
    if (*v < min) return std::to_string(min);
    return text;
}

void DxDyEntry::SetText(Field f, const std::string& text) {
    (f == Field::DeltaX ? m_textX : m_textY) = text;
    m_window->SetFieldText(f, text);
}

void DxDyEntry::TextChanged(Field f, const std::string& text) {
    const bool x = f == Field::DeltaX;
    SetText(f, TypedText(text, x ? Min_Width : Min_Height, x ? Max_Width : Max_Height));
}

bool DxDyEntry::OK() {
    // A field that is empty, or holds no number, keeps the dialog open with
    // that field focused; the DY field wins when both are wrong.
    std::optional<Field> wrong;
    const std::string x = Trimmed(m_textX), y = Trimmed(m_textY);
    const std::optional<double> vx = x.empty() ? std::nullopt : Number(x);
    const std::optional<double> vy = y.empty() ? std::nullopt : Number(y);
    if (vx)
        Input_Width = *vx;
    else
        wrong = Field::DeltaX;
    if (vy)
        Input_Height = *vy;
    else
        wrong = Field::DeltaY;
    if (wrong) {
        m_window->Focus(*wrong);
        return false;
    }
    if (Input_Width > Max_Width) Input_Width = Max_Width;
    if (Input_Width < Min_Width) Input_Width = Min_Width;
    if (Input_Height > Max_Height) Input_Height = Max_Height;
    if (Input_Height < Min_Height) Input_Height = Min_Height;
    m_open = false;
    m_window->Close();
    return true;
}

void DxDyEntry::CloseBox() { m_open = false; }

void DxDyEntry::ShowDialog() {
    m_open = true;
    m_window->ShowModal();
    m_open = false;
}

// The window lives as long as the dialog object.
void DxDyEntry::Dispose(bool) {}
