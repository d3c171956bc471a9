#include "test_program/qt/TouchDataDialog.h"

#include "platform/qt/WindowsFonts.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

namespace views {

namespace {

QLineEdit* ReadOnlyField(QWidget* parent, const QRect& r, const QString& text = {}) {
    auto* f = new QLineEdit(text, parent);
    f->setGeometry(r);
    f->setReadOnly(true);
    f->setAlignment(Qt::AlignCenter);
    return f;
}

QLabel* Label(QWidget* parent, const QString& text, const QPoint& at) {
    auto* l = new QLabel(text, parent);
    l->move(at);
    l->adjustSize();
    return l;
}

// Takes half the widget's current size off the centre of the area, so the size must be set before
// this is called.
void CentreOn(QWidget& w, const QRect& area) { w.move(area.center() - QPoint(w.width() / 2, w.height() / 2)); }

}  // namespace

TouchDataDialog::TouchDataDialog(ShowTouchData& owner)
    : QDialog(nullptr, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint),
      m_owner(owner),
      m_canvas(ShowTouchData::kImagePanel.width, ShowTouchData::kImagePanel.height) {
    setObjectName("ShowTouchData");
    setWindowTitle("ShowTouchData");
    setFixedSize(ShowTouchData::kClientWidth, ShowTouchData::kClientHeight);
    if (QScreen* s = QGuiApplication::primaryScreen()) CentreOn(*this, s->geometry());

    const Rect p = ShowTouchData::kImagePanel;
    m_image = new QLabel(this);
    m_image->setObjectName("RawInput");
    m_image->setGeometry(p.x, p.y, p.width, p.height);
    m_image->setFrameShape(QFrame::Box);

    auto* spatial = new QGroupBox("Spatial Doamin Processing", this);
    spatial->setGeometry(12, 12, 256, 120);
    const char* statNames[] = {"Max.", "Min.", "Avg.", "Std. Dev."};
    for (int i = 0; i < 4; ++i) {
        // The four statistics fill a grid of two columns and two rows: i = 3 puts its label at x
        // 12 + 124 = 136, y 24 + 48 = 72, with the field 18 pixels lower.
        Label(spatial, statNames[i], {12 + (i % 2) * 124, 24 + (i / 2) * 48});
        m_stats[size_t(i)] = ReadOnlyField(spatial, {12 + (i % 2) * 124, 42 + (i / 2) * 48, 108, 20}, "---");
    }

    auto* touches = new QGroupBox("Touch Data", this);
    touches->setGeometry(12, 140, 256, 369);
    Label(touches, "Touch ID", {12, 20});
    Label(touches, "X coord", {96, 20});
    Label(touches, "Y coord", {176, 20});
    for (int i = 0; i < 10; ++i) {
        // Rows are 24 pixels apart, so the tenth starts at y 40 + 216 = 256 and its field ends at
        // 276, just above the time stamps at 280.
        const int y = 40 + i * 24;
        Label(touches, QString("NO. %1").arg(i + 1, 2), {12, y + 3});
        m_x[size_t(i)] = ReadOnlyField(touches, {88, y, 72, 20});
        m_y[size_t(i)] = ReadOnlyField(touches, {168, y, 72, 20});
    }
    Label(touches, "Timestamp (16 bits)", {12, 283});
    m_ts16 = ReadOnlyField(touches, {168, 280, 72, 20});
    Label(touches, "Timestamp (32 bits)", {12, 309});
    m_ts32 = ReadOnlyField(touches, {168, 306, 72, 20});
    Label(touches, "Timestamp (sec)", {12, 335});
    m_tsSec = ReadOnlyField(touches, {168, 332, 72, 20});

    m_timer = new QTimer(this);
    m_timer->setInterval(int(ShowTouchData::kTickMs));
    connect(m_timer, &QTimer::timeout, this, [this] { m_owner.Tick(); });
}

void TouchDataDialog::ShowModal() {
    // The timer must start before exec(), which blocks until the dialog closes; the ticks are
    // delivered by its event loop.
    m_timer->start();
    exec();
    // Esc ends exec() without going through Close(), so the timer is stopped here too.
    m_timer->stop();
}

void TouchDataDialog::Close() {
    // Stopped first, so that no further tick reaches the owner once closing has begun.
    m_timer->stop();
    done(QDialog::Accepted);
    hide();
}

void TouchDataDialog::Refresh() {
    const ShowTouchData::Fields& f = m_owner.fields();
    for (size_t i = 0; i < m_stats.size(); ++i) {
        m_stats[i]->setVisible(f.statsVisible);
        m_stats[i]->setText(QString::fromStdString(f.stats[i]));
    }
    for (size_t i = 0; i < m_x.size(); ++i) {
        m_x[i]->setText(QString::fromStdString(f.x[i]));
        m_y[i]->setText(QString::fromStdString(f.y[i]));
    }
    m_ts16->setText(QString::fromStdString(f.ts16));
    m_ts32->setText(QString::fromStdString(f.ts32));
    m_tsSec->setText(QString::fromStdString(f.tsSec));
    // The label holds a copy of the canvas, so later drawing stays invisible until the next
    // Refresh.
    m_image->setPixmap(QPixmap::fromImage(m_canvas.image()));
}

// ---------------------------------------------------------------------------

DxDyEntryDialog::DxDyEntryDialog(DxDyEntry& owner) : QDialog(nullptr), m_owner(owner) {
    setObjectName("DxDyEntry");
    setWindowTitle("DxDyEntry");
    setFixedSize(292, 207);
    if (QScreen* s = QGuiApplication::primaryScreen()) CentreOn(*this, s->geometry());

    const QFont font = plat::qt::FormFont(14.25);
    Label(this, "Delta X (mm) :", {23, 26})->setFont(font);
    Label(this, "Delta Y (mm) :", {23, 72})->setFont(font);
    for (QLabel* l : findChildren<QLabel*>()) l->adjustSize();
    m_dx = new QLineEdit(this);
    m_dx->setObjectName("DeltaX");
    m_dx->setGeometry(155, 29, 102, 20);
    m_dx->setAlignment(Qt::AlignCenter);
    m_dy = new QLineEdit(this);
    m_dy->setObjectName("DeltaY");
    m_dy->setGeometry(155, 77, 102, 20);
    m_dy->setAlignment(Qt::AlignCenter);
    m_ok = new QPushButton("OK", this);
    m_ok->setGeometry(84, 138, 125, 33);
    m_ok->setAutoDefault(false);

    connect(m_dx, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_owner.TextChanged(Field::DeltaX, t.toStdString()); });
    connect(m_dy, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_owner.TextChanged(Field::DeltaY, t.toStdString()); });
    connect(m_ok, &QPushButton::clicked, this, [this] { m_owner.OK(); });
}

void DxDyEntryDialog::Focus(Field f) { field(f)->setFocus(Qt::OtherFocusReason); }

void DxDyEntryDialog::SetFieldText(Field f, const std::string& text) {
    QLineEdit* e = field(f);
    const QString t = QString::fromStdString(text);
    // Setting equal text again would move the cursor to the end while the user is typing.
    if (e->text() == t) return;
    // setText emits textChanged, which would call the owner's TextChanged again from within its
    // own correction.
    const QSignalBlocker block(e);
    e->setText(t);
}

void DxDyEntryDialog::closeEvent(QCloseEvent* e) {
    m_owner.CloseBox();
    // While the dialog is still visible, QDialog::closeEvent calls reject(), so one close can
    // reach CloseBox through both overrides.
    QDialog::closeEvent(e);
}

void DxDyEntryDialog::reject() {
    // Esc and the close box leave the values as they are.
    m_owner.CloseBox();
    QDialog::reject();
}

// The dialogs have no Qt parent, so the returned unique_ptr is what deletes them.
void InstallQtTouchViews() {
    SetTouchDataWindowFactory([](ShowTouchData& owner) { return std::make_unique<TouchDataDialog>(owner); });
    SetDxDyEntryWindowFactory([](DxDyEntry& owner) { return std::make_unique<DxDyEntryDialog>(owner); });
}

}  // namespace views
