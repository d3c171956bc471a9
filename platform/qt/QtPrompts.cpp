/*
 * Shows a message box or file dialog on the thread that owns m_context and hands the user's choice
 * back to the caller. The public calls build their widgets in a lambda that OnGuiThread runs to
 * its end before returning, so the lambdas may capture request and result by reference. The
 * helpers translate between the program's own enums, UTF-8 strings and Windows filters and what Qt
 * expects.
 */
#include "platform/qt/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>
#include <QThread>

#include <vector>

namespace plat {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox::StandardButton ToQt(Answer a) {
    switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Ignore: return QMessageBox::Ignore;
    case Answer::None: break;
    }
    // Reached for Answer::None, and for a value outside the enum.
    return QMessageBox::NoButton;
}

QMessageBox::Icon ToQt(Icon i) {
    switch (i) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// An empty part adds no separator, and a folder that already ends in a slash gets no second one:
// "/tmp/" and "a.xml" give "/tmp/a.xml".
std::string Join(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    if (file.empty()) return dir;
    return dir.back() == '/' ? dir + file : dir + "/" + file;
}

}  // namespace

// Splits at the bars, then joins name and pattern pairs. "XML files (*.xml)|*.xml;*.xsd" gives the
// parts "XML files (*.xml)" and "*.xml;*.xsd"; the name is cut to "XML files", the semicolon
// becomes a space, and the result is "XML files (*.xml *.xsd)".
std::string QtFileFilter(const std::string& windowsFilter) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = windowsFilter.find('|', start);
        parts.push_back(windowsFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string out;
    // Parts are taken in twos, so a last name without patterns is dropped, and an empty filter
    // gives an empty string.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string name = parts[i];
        // Qt takes the patterns from the parentheses of the name, so the
        // name's own pattern list is replaced by the filter's.
        if (size_t open = name.rfind('('); open != std::string::npos && name.back() == ')') {
            name.erase(open);
            while (!name.empty() && name.back() == ' ') name.pop_back();
        }
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        if (!out.empty()) out += ";;";
        out += name + " (" + patterns + ")";
    }
    return out;
}

QtPrompts::QtPrompts() : m_context(std::make_unique<QObject>()) {}

QtPrompts::~QtPrompts() = default;

void QtPrompts::OnGuiThread(const std::function<void()>& fn) {
    // A blocking queued call to the current thread would deadlock, hence the direct call.
    if (QThread::currentThread() == m_context->thread())
        fn();
    else
        QMetaObject::invokeMethod(m_context.get(), fn, Qt::BlockingQueuedConnection);
}

Answer QtPrompts::MessageBox(const MessageBoxRequest& r) {
    // Stays the result when exec() returns something that matches none of the offered buttons.
    Answer answer = DefaultAnswer(r);
    OnGuiThread([&] {
        QMessageBox box(ToQt(r.icon), Q(r.caption), Q(r.text), QMessageBox::NoButton, QApplication::activeWindow());
        // The text is shown as it stands, never as markup.
        box.setTextFormat(Qt::PlainText);
        std::vector<Answer> answers = ButtonAnswers(r.buttons);
        for (Answer a : answers) box.addButton(ToQt(a));
        box.setDefaultButton(ToQt(DefaultAnswer(r)));
        int pressed = box.exec();
        for (Answer a : answers)
            if (pressed == ToQt(a)) answer = a;
    });
    return answer;
}

std::string QtPrompts::FileDialog(const FileDialogRequest& r, bool save) {
    std::string chosen;
    OnGuiThread([&] {
        QString dir = Q(Join(r.initialDir, r.fileName));
        QString filter = Q(QtFileFilter(r.filter));
        // value() gives an empty string for an index outside the list, where plain indexing would
        // be invalid. The index counts from 0 here.
        QString selected = filter.split(";;").value(r.filterIndex);
        QWidget* parent = QApplication::activeWindow();
        QString f = save ? QFileDialog::getSaveFileName(parent, Q(r.title), dir, filter, &selected)
                         : QFileDialog::getOpenFileName(parent, Q(r.title), dir, filter, &selected);
        // A cancelled dialog returns a null QString, which becomes an empty string for the caller.
        chosen = f.toStdString();
    });
    return chosen;
}

std::string QtPrompts::OpenFile(const FileDialogRequest& r) { return FileDialog(r, false); }

std::string QtPrompts::SaveFile(const FileDialogRequest& r) { return FileDialog(r, true); }

}  // namespace plat
