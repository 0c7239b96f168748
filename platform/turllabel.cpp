// SPDX-License-Identifier: MIT
#include "platform/turllabel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <utility>

namespace {

TURLLabel::UrlOpener &currentOpener()
{
    static TURLLabel::UrlOpener opener;
    return opener;
}

} // namespace

TURLLabel::TURLLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QUrl TURLLabel::url() const
{
    const QString scheme
        = m_linkType == LinkType::ltMail ? QStringLiteral("mailto:") : QStringLiteral("http://");
    return QUrl(scheme + m_link);
}

void TURLLabel::openLink() const
{
    const QUrl address = url();
    // The result is not looked at: a link the desktop cannot open produces no message.
    if (const UrlOpener &opener = currentOpener())
        opener(address);
    else
        QDesktopServices::openUrl(address);
}

TURLLabel::UrlOpener TURLLabel::setUrlOpener(UrlOpener opener)
{
    return std::exchange(currentOpener(), std::move(opener));
}

void TURLLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

void TURLLabel::keyPressEvent(QKeyEvent *event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (plain) {
            // Taken here, so a dialog's default button does not see the Enter; a held key
            // opens the link once.
            event->accept();
            if (!event->isAutoRepeat())
                openLink();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void TURLLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    if (m_allowDown && !m_movedDown) {
        move(x(), y() + 1);
        m_movedDown = true;
    }
}

void TURLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // The position is taken before moving back, relative to where the label was pressed.
    const bool inside = rect().contains(event->position().toPoint());
    moveBack();
    if (inside)
        openLink();
}

void TURLLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click counts as a press of its own.
    mousePressEvent(event);
}

void TURLLabel::hideEvent(QHideEvent *event)
{
    // A box closed while the button is held must not keep the label a pixel low.
    m_pressed = false;
    moveBack();
    QLabel::hideEvent(event);
}

void TURLLabel::moveBack()
{
    if (m_movedDown) {
        move(x(), y() - 1);
        m_movedDown = false;
    }
}
