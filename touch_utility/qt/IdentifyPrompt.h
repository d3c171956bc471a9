#pragma once
// The full-screen prompt of the monitor identification: a borderless
// topmost window over one monitor, white, with the prompt text centred in
// a 30-point Arial font, green on black. Its clicks do nothing; Esc is
// handed to the callback (it ends the countdown).
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace fennick {

class IdentifyPrompt : public QWidget {
    Q_OBJECT
public:
    explicit IdentifyPrompt(std::function<void()> onEscape);
    // Cover the rectangle (desktop pixels of the display server) and show text.
    void ShowOver(const QRect& nativeRect, const QString& text);
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> m_onEscape;
    QString m_text;
};

// The help text file in a read-only viewer.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    HelpViewer();
    // False when the file cannot be read.
    bool Load(const QString& path);
    QString text() const;

private:
    QPlainTextEdit* m_text;
};

}  // namespace fennick
