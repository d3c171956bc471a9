/*
 * Shows eight edit fields around a drawn panel and passes each edit and button press on to the
 * owning PSEdgeForm, which decides what happens with the values. SetFieldText and Focus work the
 * other way and change the fields from outside. A field index means the same in the position
 * table, the name table and m_fields, with DX at even and DY at odd indexes. InstallQtPSEdgeWindow
 * registers the factory that makes this dialog for a form.
 */
#include "test_program/qt/PSEdgeDialog.h"

#include "platform/qt/WindowsFonts.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace views {

namespace {

// Field positions in the order DX0, DY0, DX1, DY1, DX2, DY2, DX3, DY3.
constexpr std::array<QPoint, PSEdgeForm::kFields> kFieldAt{QPoint{12, 106},  QPoint{149, 12}, QPoint{505, 106},
                                                           QPoint{356, 12},  QPoint{12, 236}, QPoint{149, 322},
                                                           QPoint{505, 236}, QPoint{367, 322}};
// By position, pair 0 is top left, 1 top right, 2 bottom left and 3 bottom right.
// measure::InverseEdgeCorners lists bottom right before bottom left, so its results cannot be
// copied here index by index.
constexpr const char* kFieldNames[PSEdgeForm::kFields] = {"DX0", "DY0", "DX1", "DY1", "DX2", "DY2", "DX3", "DY3"};
// The panel sketch between the fields.
constexpr QRect kPicture{100, 46, 399, 270};

}  // namespace

// The signal handlers use owner for as long as the dialog exists, so the form must outlive it.
PSEdgeDialog::PSEdgeDialog(PSEdgeForm& owner)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_owner(owner) {
    setObjectName("PSEdgeForm");
    setWindowTitle("PSEdgeForm");
    setFixedSize(601, 435);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - QPoint(width() / 2, height() / 2));

    const QFont fieldFont = plat::qt::FormFont(12);
    for (int i = 0; i < PSEdgeForm::kFields; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(kFieldNames[i]);
        e->setGeometry(QRect(kFieldAt[size_t(i)], QSize(82, 26)));
        e->setFont(fieldFont);
        e->setAlignment(Qt::AlignCenter);
        // Filled before textChanged is connected, so the initial text is not reported to the owner
        // as an edit.
        e->setText(QString::fromStdString(owner.FieldText(i)));
        connect(e, &QLineEdit::textChanged, this,
                [this, i](const QString& t) { m_owner.TextChanged(i, t.toStdString()); });
        m_fields[size_t(i)] = e;
    }
    const QFont buttonFont = plat::qt::FormFont(9);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setGeometry(60, 376, 171, 31);
    m_cancel->setFont(buttonFont);
    m_cancel->setAutoDefault(false);
    m_write = new QPushButton("Write To Flash", this);
    m_write->setGeometry(367, 376, 171, 31);
    m_write->setFont(buttonFont);
    // QDialog makes its push buttons auto-default; without this, Enter in a field could press one
    // and start the write.
    m_write->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_owner.Cancel(); });
    connect(m_write, &QPushButton::clicked, this, [this] { m_owner.WriteToFlash(); });
}

void PSEdgeDialog::SetFieldText(int i, const std::string& text) {
    QLineEdit* e = m_fields[size_t(i)];
    if (!e) return;
    // Without the block, setText would emit textChanged and send the owner's own value back to it
    // as an edit.
    const QSignalBlocker block(e);
    e->setText(QString::fromStdString(text));
}

void PSEdgeDialog::Focus(int i) {
    if (QLineEdit* e = m_fields[size_t(i)]) e->setFocus(Qt::OtherFocusReason);
}

void PSEdgeDialog::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    // The panel: the display's outline with its four corners marked.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(kPicture, QColor(40, 40, 48));
    const QRect display = kPicture.adjusted(24, 24, -24, -24);
    p.setPen(QPen(QColor(200, 200, 200), 2));
    p.drawRect(display);
    p.setPen(QPen(QColor(255, 210, 0), 3));
    for (const QPoint c : {display.topLeft(), display.topRight(), display.bottomLeft(), display.bottomRight()}) {
        p.drawLine(c - QPoint(10, 0), c + QPoint(10, 0));
        p.drawLine(c - QPoint(0, 10), c + QPoint(0, 10));
    }
}

void PSEdgeDialog::reject() {
    // Esc and the close box cancel: no value goes to the controller.
    m_owner.CloseBox();
    QDialog::reject();
}

void InstallQtPSEdgeWindow() {
    // The dialog has no Qt parent, so the returned unique_ptr is what owns it.
    SetPSEdgeWindowFactory([](PSEdgeForm& owner) { return std::make_unique<PSEdgeDialog>(owner); });
}

}  // namespace views
