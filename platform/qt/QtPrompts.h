#pragma once
// Message boxes and file dialogs as Qt widgets. Every box and dialog is
// shown on the GUI thread; a request from another thread waits there until
// the user has answered.
#include "platform/Prompts.h"

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace plat {

class QtPrompts : public Prompts {
public:
    // Construct on the GUI thread, after the QApplication.
    QtPrompts();
    ~QtPrompts() override;

    Answer MessageBox(const MessageBoxRequest& r) override;
    std::string OpenFile(const FileDialogRequest& r) override;
    std::string SaveFile(const FileDialogRequest& r) override;

private:
    void OnGuiThread(const std::function<void()>& fn);
    std::string FileDialog(const FileDialogRequest& r, bool save);
    std::unique_ptr<QObject> m_context;  // lives on the GUI thread
};

// A Windows dialog filter ("XML files (*.xml)|*.xml|All files|*.*") as a Qt
// name filter ("XML files (*.xml);;All files (*.*)").
std::string QtFileFilter(const std::string& windowsFilter);

}  // namespace plat
