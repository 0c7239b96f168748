// SPDX-License-Identifier: MIT
#include "helper_textfit.h"

#include "platform/tnetgradient.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {

// QLineEdit keeps 2 px free at either side of its text inside the contents.
constexpr int kLineEditMargin = 2;

// An ampersand marks the shortcut letter and is not drawn, so "&Start" has to be measured as
// "Start".
QString shownText(const QString &text)
{
    QString shown = text;
    return shown.remove(QLatin1Char('&'));
}

// Finds the kind of control by casts, stores its text in `text` and returns the width in pixels
// that the text may take. For any other widget it returns -1 and leaves `text` alone.
int roomFor(QWidget *widget, QString *text)
{
    QStyle *style = widget->style();
    if (auto *header = qobject_cast<TNetGradient *>(widget)) {
        *text = header->caption();
        return widget->width() - header->textLeft();
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        *text = label->text();
        return label->contentsRect().width();
    }
    // Must come before the QAbstractButton case: a check box is one too, and would be measured as
    // a push button, without regard to its indicator.
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        *text = shownText(box->text());
        QStyleOptionButton option;
        // initFrom() copies only what all widgets share, such as state, rectangle and font
        // metrics; the text has to be set by hand.
        option.initFrom(box);
        option.text = box->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        *text = shownText(button->text());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        *text = edit->text();
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        // An edit without a frame gets a line width of 0, so no frame is taken off its room.
        option.lineWidth = edit->hasFrame()
            ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
            : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        // With contents 100 px wide and text margins of 3 px on each side, 100 - 3 - 3 - 2 * 2
        // leaves 90 px.
        return contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
    }
    // Only the current entry is measured, against the field beside the arrow; longer entries
    // further down the list go unnoticed.
    if (auto *list = qobject_cast<QComboBox *>(widget)) {
        *text = list->currentText();
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = list->isEditable();
        option.currentText = list->currentText();
        option.frame = list->hasFrame();
        return style
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
            .width();
    }
    return -1;
}

} // namespace

QList<ClippedText> clippedTexts(QWidget *window)
{
    QList<ClippedText> clipped;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // isVisibleTo() also holds for children of a window not yet shown, provided they are not
        // hidden themselves. Child windows such as dialogs are skipped.
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        QString text;
        int room = roomFor(widget, &text);
        // A negative room means an unhandled kind of widget; a room of 0 is real and is still
        // compared.
        if (room < 0 || text.isEmpty())
            continue;
        if (qobject_cast<QLabel *>(widget) && widget->parentWidget()) {
            // A label that fits itself to its text may run past the window's edge.
            const int toEdge = widget->parentWidget()->width() - widget->x();
            // x() is relative to the direct parent, so that parent's right edge is the limit. A 60
            // px label at x = 80 in a 120 px parent has only 40 px.
            room = std::min(room, toEdge);
        }
        const int width = QFontMetrics(widget->font()).horizontalAdvance(text);
        // A text exactly as wide as its room counts as fitting.
        if (width > room)
            clipped.append({ widget->objectName(), text, width, room });
    }
    return clipped;
}

// Unlike clippedTexts(), this keeps texts that fit and does not cut a label's room at its parent's
// edge. Controls sharing an object name share one entry, and the last one visited wins.
QMap<QString, int> textRooms(QWidget *window)
{
    QMap<QString, int> rooms;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        QString text;
        const int room = roomFor(widget, &text);
        if (widget->isVisibleTo(window) && !widget->isWindow() && room >= 0 && !text.isEmpty())
            rooms.insert(widget->objectName(), room);
    }
    return rooms;
}

QString describe(const QList<ClippedText> &clipped)
{
    QString lines;
    // Entries run on, each ending in "; ", as in: Start "Go": 30 px in 20 px; an empty list gives
    // an empty string.
    for (const ClippedText &text : clipped)
        lines += QStringLiteral("%1 \"%2\": %3 px in %4 px; ")
                     .arg(text.control, text.text)
                     .arg(text.textWidth)
                     .arg(text.room);
    return lines;
}
