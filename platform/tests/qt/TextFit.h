#pragma once
// Whether the texts of a window show whole at their controls' geometry:
// every visible label, push button, check box, radio button, group title,
// line edit, combo box entry and read-only rich text pane is measured with the font
// metrics of the font it is drawn in, against the room the style gives the
// text inside the control. What does not fit is listed, with the room it
// had and what it needed.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

namespace plattest {

struct CutText {
    std::string widget;  // object name, or the class name
    std::string text;
    QSize room, need;
};

inline std::string Describe(const std::vector<CutText>& cuts) {
    std::string out;
    for (const CutText& c : cuts)
        out += c.widget + " \"" + c.text + "\": needs " + std::to_string(c.need.width()) + " x " +
               std::to_string(c.need.height()) + ", has " + std::to_string(c.room.width()) + " x " +
               std::to_string(c.room.height()) + "\n";
    return out;
}

namespace textfit_detail {

inline std::string NameOf(const QWidget* w) {
    const QString name = w->objectName();
    return (name.isEmpty() ? QString(w->metaObject()->className()) : name).toStdString();
}

inline void Check(std::vector<CutText>& out, const QWidget* w, const QString& text, QSize room, QSize need) {
    if (need.width() <= room.width() && need.height() <= room.height()) return;
    out.push_back({NameOf(w), text.toStdString(), room, need});
}

// Plain or rich text as a label lays it out (no document margin).
inline QSize LabelTextSize(const QLabel* l, int width) {
    const QString text = l->text();
    const QFontMetrics fm(l->font());
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(l->font());
        doc.setHtml(text);
        if (l->wordWrap()) doc.setTextWidth(width);
        return doc.size().toSize();
    }
    if (l->wordWrap())
        return fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | int(l->alignment()), text).size();
    return fm.size(Qt::TextShowMnemonic, text);
}

inline void Label(std::vector<CutText>& out, const QLabel* l) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return;
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    Check(out, l, l->text(), room.size(), LabelTextSize(l, room.width()));
}

inline void Button(std::vector<CutText>& out, const QAbstractButton* b) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    QSize need = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text());
    if (!b->icon().isNull()) need.rwidth() += b->iconSize().width() + 4;
    Check(out, b, b->text(), room.size(), need);
}

inline void GroupTitle(std::vector<CutText>& out, const QGroupBox* g) {
    if (g->title().isEmpty()) return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    opt.textAlignment = g->alignment();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The title starts where the style puts it and must end inside the box.
    const QFontMetrics fm(g->font());
    Check(out, g, g->title(), QSize(g->width() - label.left() - 1, g->height()),
          QSize(fm.horizontalAdvance(g->title()), fm.height()));
}

inline void LineEdit(std::vector<CutText>& out, const QLineEdit* e) {
    const QString text = e->displayText();
    if (text.isEmpty()) return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    // The line edit keeps two pixels free on either side of the text.
    room.adjust(2, 0, -2, 0);
    const QFontMetrics fm(e->font());
    Check(out, e, text, room.size(), QSize(fm.horizontalAdvance(text), fm.height()));
}

inline void Combo(std::vector<CutText>& out, const QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QFontMetrics fm(c->font());
    // Every entry the operator can choose shows in the box once chosen.
    for (int i = 0; i < c->count(); ++i) {
        const QString text = c->itemText(i);
        if (!text.isEmpty()) Check(out, c, text, room.size(), QSize(fm.horizontalAdvance(text), fm.height()));
    }
}

// A read-only pane shows its whole text without scrolling.
inline void Pane(std::vector<CutText>& out, const QTextEdit* e) {
    if (!e->isReadOnly() || e->document()->isEmpty()) return;
    QTextDocument* doc = e->document();
    const QSize room = e->viewport()->size();
    const QSize need(int(std::ceil(doc->idealWidth() + 2 * doc->documentMargin())),
                     int(std::ceil(doc->size().height())));
    Check(out, e, doc->toPlainText(), room, need);
}

}  // namespace textfit_detail

// The cut texts of the window's visible controls (the window itself and
// every child shown with it).
inline std::vector<CutText> CutTexts(const QWidget* window) {
    namespace d = textfit_detail;
    std::vector<CutText> out;
    QList<const QWidget*> widgets{window};
    for (const QWidget* w : window->findChildren<const QWidget*>()) widgets.push_back(w);
    for (const QWidget* w : widgets) {
        if (w != window && !w->isVisibleTo(window)) continue;
        if (auto* l = qobject_cast<const QLabel*>(w)) d::Label(out, l);
        else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QCheckBox*>(w) ||
                qobject_cast<const QRadioButton*>(w))
                d::Button(out, b);
        } else if (auto* g = qobject_cast<const QGroupBox*>(w)) d::GroupTitle(out, g);
        else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
            // The edit field of a combo box is measured as the combo box.
            if (!qobject_cast<const QComboBox*>(w->parentWidget())) d::LineEdit(out, e);
        } else if (auto* c = qobject_cast<const QComboBox*>(w)) d::Combo(out, c);
        else if (auto* t = qobject_cast<const QTextEdit*>(w)) d::Pane(out, t);
    }
    return out;
}

}  // namespace plattest
