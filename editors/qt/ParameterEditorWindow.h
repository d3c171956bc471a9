#pragma once
// The device parameter editor on screen: the parameter window's view with
// the editor behind its controls, its value cells edited through the
// cell-edit delegate, and a window-level key filter for Ctrl+Shift+P (the
// password unlock) and Ctrl+C (Copy), which the window sees before its
// controls. Closing the window hides it.
#include <memory>

#include <QObject>

#include "editors/DeviceParametersEditor.h"
#include "editors/qt/QtEditorServices.h"

class DeviceParametersView;

namespace editors_qt {

class ParameterEditorWindow : public QObject {
    Q_OBJECT
public:
    explicit ParameterEditorWindow(DeviceParameters& parameters, QWidget* parent = nullptr);
    ~ParameterEditorWindow() override;

    DeviceParametersView& view() { return *m_view; }
    peditor::DeviceParametersEditor& editor() { return *m_editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectControls();

    QtEditorServices m_services;
    std::unique_ptr<DeviceParametersView> m_view;
    std::unique_ptr<peditor::DeviceParametersEditor> m_editor;
    bool m_shown = false;
    bool m_closing = false;
};

}  // namespace editors_qt
