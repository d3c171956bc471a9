/*
 * Connects the device parameter view with the editor that acts on it. Cell edits arrive through
 * handlers given to the view, button clicks through signals, and window events and shortcuts
 * through eventFilter. The view is created first because the services take it as their parent and
 * the editor needs the services. On the way down m_closing cuts the cell handlers off from the
 * editor before the view is destroyed.
 */
#include "editors/qt/ParameterEditorWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "parameter_window/qt/DeviceParametersView.h"

namespace editors_qt {

ParameterEditorWindow::ParameterEditorWindow(DeviceParameters& parameters, QWidget* parent)
    : m_view(std::make_unique<DeviceParametersView>(parameters, parent)) {
    m_services.SetParent(m_view.get());
    m_editor = std::make_unique<peditor::DeviceParametersEditor>(parameters, m_services);

    // Edits in other columns are not passed on; only the value text column has an end of edit to
    // handle.
    m_view->SetCellEditHandler([this](size_t slot, size_t row, const std::string& column) {
        if (!m_closing && column == pgrid::kColValueText) m_editor->dataGridView_CellEndEdit(slot, row);
    });
    CellEditHandlers handlers;
    handlers.begin = [this](size_t slot, size_t row) {
        if (!m_closing) m_editor->dataGridView_CellBeginEdit(slot, row);
    };
    handlers.validate = [this](size_t slot, size_t row, const std::string& text) {
        // While closing, any text is accepted without asking the editor, so a cell still open can
        // finish its edit.
        return m_closing || m_editor->dataGridView_CellValidating(slot, row, text);
    };
    m_view->SetValueEditHandlers(std::move(handlers));
    ConnectControls();
    m_view->installEventFilter(this);
    // Key presses go to the focused child widget, so a filter on the view alone would miss them;
    // the one on the application sees them all.
    qApp->installEventFilter(this);
}

ParameterEditorWindow::~ParameterEditorWindow() {
    // Taken off first, so that events raised while the view is destroyed do not come in through
    // the application.
    qApp->removeEventFilter(this);
    // An editor still open in a grid commits while the view goes: the
    // editor must not act on it any more.
    m_closing = true;
    m_view.reset();
}

void ParameterEditorWindow::ConnectControls() {
    using E = peditor::DeviceParametersEditor;
    // Pairs control names with editor methods. A name for which the view has no button is skipped
    // below, so a misspelt one gives a dead button and no error.
    const std::pair<const char*, void (E::*)()> buttons[] = {
        {"button_loadXML", &E::button_loadXML_Click}, {"button_saveFile", &E::button_saveFile_Click},
        {"button_read", &E::button_read_Click},       {"button_write", &E::button_write_Click},
        {"button_Flash", &E::button_Flash_Click},     {"button_CopyToClipboard", &E::button_CopyToClipboard_Click},
        {"button_wizard", &E::button_wizard_Click},
    };
    for (const auto& [name, handler] : buttons) {
        if (QAbstractButton* b = m_view->ControlWidget(name))
            connect(b, &QAbstractButton::clicked, this, [this, handler = handler] { (m_editor.get()->*handler)(); });
    }
    // Only the user's clicks reach the handler; the model's own changes of
    // the box (ChangePFlashCheckbox, a rebuild) do not.
    if (QAbstractButton* box = m_view->ControlWidget("checkBox_PFlash")) {
        connect(box, &QAbstractButton::clicked, this, [this](bool checked) {
            // The new state is stored in the window model before the handler is called, because
            // the handler gets no argument that carries it.
            m_editor->window().window().Control("checkBox_PFlash").checked = checked;
            m_editor->checkBox_PFlash_CheckedChanged();
        });
    }
}

bool ParameterEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The application filter also sees keys for other windows and for objects that are not
        // widgets; these are passed on untouched.
        if (!w || w->window() != m_view.get()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keeps only the three modifiers of interest, so that others such as the keypad flag do
        // not spoil the exact comparisons. Ctrl+Shift+C still differs from plain Ctrl and remains
        // Other.
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        peditor::Key k = peditor::Key::Other;
        if (key->key() == Qt::Key_P && mods == (Qt::ControlModifier | Qt::ShiftModifier))
            k = peditor::Key::CtrlShiftP;
        else if (key->key() == Qt::Key_C && mods == Qt::ControlModifier)
            k = peditor::Key::CtrlC;
        // A true result swallows the key, so the focused widget receives a shortcut only if the
        // editor did not handle it.
        return k != peditor::Key::Other && m_editor->DeviceParameters_KeyDown(k);
    }
    if (watched != m_view.get()) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!m_shown) {
            m_shown = true;
            m_editor->DeviceParameters_Shown();
        } else {
            m_editor->set_Visible(true);
        }
        break;
    case QEvent::WindowActivate: m_editor->DeviceParameters_Activated(); break;
    case QEvent::Close:
        // Here true means that the close is refused. The window is then hidden instead, and
        // returning true keeps the view from processing the event, so the view and its contents
        // remain for the next show.
        if (m_editor->DeviceParameters_FormClosing()) {
            event->ignore();
            m_view->hide();
            return true;
        }
        break;
    default: break;
    }
    return false;
}

}  // namespace editors_qt
