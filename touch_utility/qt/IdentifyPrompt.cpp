/*
 * Shows the identification text over one monitor, and a help file in a plain text window. ShowOver
 * converts the monitor's rectangle to Qt's units, stores the text and requests a repaint, and
 * paintEvent draws from that stored text. Both windows are kept by their user and filled anew for
 * each showing.
 */
#include "touch_utility/qt/IdentifyPrompt.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/Files.h"

namespace fennick {

IdentifyPrompt::IdentifyPrompt(std::function<void()> onEscape)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_onEscape(std::move(onEscape)) {
    // The prompt has to become the active window, otherwise Esc would not reach keyPressEvent.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
}

void IdentifyPrompt::ShowOver(const QRect& nativeRect, const QString& text) {
    // The monitor's rectangle is in native pixels; Qt places windows in
    // its own device-independent pixels.
    qreal ratio = 1.0;
    // A screen is recognised by its scaled top left corner; if none fits, the ratio stays 1.0. At
    // ratio 2, a screen at (1920, 0) matches native (3840, 0), and 3840 x 2160 becomes 1920 x
    // 1080.
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const qreal r = s->devicePixelRatio();
        if (static_cast<int>(g.x() * r) == nativeRect.x() && static_cast<int>(g.y() * r) == nativeRect.y()) ratio = r;
    }
    const QRect logical(static_cast<int>(nativeRect.x() / ratio), static_cast<int>(nativeRect.y() / ratio),
                        static_cast<int>(nativeRect.width() / ratio), static_cast<int>(nativeRect.height() / ratio));
    if (geometry() != logical) setGeometry(logical);
    m_text = text;
    // Raising and activating happen only on first showing, so a mere change of text does not take
    // the focus again.
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
    }
    update();
}

void IdentifyPrompt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(30);
    p.setFont(font);
    // Measured with the same rectangle and alignment as the drawing below, so the black box sits
    // exactly behind the text.
    const QRect box = p.fontMetrics().boundingRect(rect(), Qt::AlignCenter, m_text);
    p.fillRect(box, Qt::black);
    p.setPen(QColor(0x00, 0xFF, 0x00));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void IdentifyPrompt::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (m_onEscape) m_onEscape();
        return;
    }
    QWidget::keyPressEvent(e);
}

HelpViewer::HelpViewer() : QWidget(nullptr, Qt::Window), m_text(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Help"));
    m_text->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    resize(640, 480);
}

bool HelpViewer::Load(const QString& path) {
    // Read before anything is changed, so a failure leaves the old title and text in place.
    const std::optional<std::string> content = plat::ReadFile(path.toStdString());
    if (!content) return false;
    setWindowTitle(QStringLiteral("Help - ") + path.section(QLatin1Char('/'), -1));
    m_text->setPlainText(QString::fromUtf8(content->data(), static_cast<qsizetype>(content->size())));
    return true;
}

QString HelpViewer::text() const { return m_text->toPlainText(); }

}  // namespace fennick
