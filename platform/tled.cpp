// SPDX-License-Identifier: MIT
#include "platform/tled.h"

#include "platform/accessibleevents.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

// Paints a fixed-size lamp from two states, the lit flag and the widget's enabled state. A change
// of either only schedules a repaint, and paintEvent picks the colours from both as they then
// stand. Lit changes are also reported to screen readers.
TLED::TLED(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
}

void TLED::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
    // A screen reader reads the lamp as an indicator that is checked while lit.
    QAccessible::State changed;
    // Marks which state changed, not its new value, so it is true for switching off too.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    AccessibleEvents::notify(&event);
}

QRectF TLED::discRect()
{
    // 11 x 11 disc, centred in the 12 x 13 box.
    return { 0.5, 1.0, 11.0, 11.0 };
}

QSize TLED::sizeHint() const
{
    return { kWidth, kHeight };
}

void TLED::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void TLED::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = discRect();

    QColor body;
    QColor rim;
    QColor highlight;
    // Tested before m_lit, so a lit lamp greys while disabled and turns red again once enabled.
    if (!isEnabled()) {
        body = disabledColor();
        rim = QColor(96, 96, 96);
        highlight = QColor(176, 176, 176);
    } else if (m_lit) {
        body = litColor();
        rim = QColor(160, 0, 0);
        highlight = QColor(255, 200, 200);
    } else {
        body = unlitColor();
        rim = QColor(64, 0, 0);
        highlight = QColor(160, 64, 64);
    }

    painter.setPen(QPen(rim, 1.0));
    painter.setBrush(body);
    // The 1-wide pen straddles the outline; the half-unit inset keeps its outer edge on the disc,
    // x 0.5 to 11.5.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    // The light catches the upper left of the dome.
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawEllipse(QRectF(disc.left() + 2.5, disc.top() + 2.0, 3.0, 2.5));
}
