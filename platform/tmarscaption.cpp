// SPDX-License-Identifier: MIT
#include "platform/tmarscaption.h"

#include "platform/tnetgradient.h"
#include "platform/windowlook.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWhatsThis>
#include <QWindow>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// How far one arrow key moves the window while it is moved by the keyboard.
constexpr int kKeyboardStep = 8;

} // namespace

// The activation state is read here once, because the event filter reports only later changes.
// With a null `window` no filter is installed and the bar keeps its inactive colours until
// setActive() is called.
TMarsCaption::TMarsCaption(QWidget *window)
    : QWidget(window)
{
    setFixedHeight(kHeight);
    // Qt does not erase the background under this attribute, so paintEvent() must cover every
    // pixel of the bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);

    m_windowMenu = new QMenu(this);
    QAction *move = m_windowMenu->addAction(tr("&Move"));
    m_windowMenu->addSeparator();
    QAction *close = m_windowMenu->addAction(tr("&Close"));
    connect(move, &QAction::triggered, this, &TMarsCaption::startKeyboardMove);
    // `this->window()` is the member function, hidden here by the parameter of the same name; it
    // is looked up when the action fires.
    connect(close, &QAction::triggered, this, [this] { this->window()->close(); });

    if (window) {
        QWidget *top = window->window();
        top->installEventFilter(this);
        m_active = top->isActiveWindow();
    }
}

TMarsCaption::~TMarsCaption()
{
    // A bar destroyed in the middle of a keyboard move still holds the keyboard grab; the window
    // stays where it has got to.
    if (m_keyboardMoving)
        releaseKeyboard();
}

void TMarsCaption::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TMarsCaption::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void TMarsCaption::setNumColors(int count)
{
    // Raised before the comparison, so 0 or a negative count equals a stored 1 and causes no
    // repaint.
    count = std::max(count, 1);
    if (count == m_numColors)
        return;
    m_numColors = count;
    update();
}

QFont TMarsCaption::captionFont() const
{
    QFont f(WindowLook::arialFace());
    // A size in pixels keeps the text in proportion to the bar, whose height is fixed in pixels
    // too.
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

QRect TMarsCaption::closeButtonRect() const
{
    // The other rectangles are derived from this one. In a bar 283 wide it starts at x = 283 - 2 -
    // 16 = 265, y = (20 - 14) / 2 = 3, which puts the help button at x = 247.
    return { width() - kButtonMargin - kButtonWidth, (height() - kButtonHeight) / 2, kButtonWidth,
        kButtonHeight };
}

QRect TMarsCaption::helpButtonRect() const
{
    return closeButtonRect().translated(-(kButtonWidth + kButtonGap), 0);
}

QRect TMarsCaption::textRect() const
{
    const int right = helpButtonRect().left() - kButtonGap;
    // At width 283 the text gets 247 - 2 - 4 = 241 pixels. In a very narrow bar the difference
    // turns negative and the width is held at 0.
    return { kTextLeft, 0, std::max(0, right - kTextLeft), height() };
}

QString TMarsCaption::shownCaption() const
{
    // Measured with the same font and rectangle that paintEvent() draws with; if they differed,
    // the cut text could overrun or fall short of its room.
    return QFontMetrics(captionFont()).elidedText(m_caption, Qt::ElideRight, textRect().width());
}

QSize TMarsCaption::sizeHint() const
{
    return { 283, kHeight };
}

QSize TMarsCaption::minimumSizeHint() const
{
    // 4 + 2 * 18 + 2 = 42 pixels: both buttons fit and textRect() is left with width 0.
    return { kTextLeft + 2 * (kButtonWidth + kButtonGap) + kButtonMargin, kHeight };
}

TMarsCaption::Button TMarsCaption::buttonAt(const QPoint &pos) const
{
    if (closeButtonRect().contains(pos))
        return Button::Close;
    if (helpButtonRect().contains(pos))
        return Button::Help;
    return Button::None;
}

void TMarsCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor begin = m_active ? activeBeginColor() : inactiveBeginColor();
    const QColor end = m_active ? activeEndColor() : inactiveEndColor();
    const int w = width();
    // No more bands than pixel columns, and at least one. The edges run from 0 to `w` and each
    // band starts where the previous one ends, so no column stays unpainted.
    const int bands = std::max(1, std::min(m_numColors, w));
    for (int i = 0; i < bands; ++i) {
        const int left = TNetGradient::bandEdge(i, bands, w);
        const int right = TNetGradient::bandEdge(i + 1, bands, w);
        if (right > left)
            painter.fillRect(
                left, 0, right - left, height(), TNetGradient::bandColor(begin, end, i, bands));
    }

    painter.setFont(captionFont());
    painter.setPen(m_active ? activeTextColor() : inactiveTextColor());
    painter.drawText(
        textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownCaption());

    drawButton(painter, Button::Help);
    drawButton(painter, Button::Close);
}

void TMarsCaption::drawButton(QPainter &painter, Button button) const
{
    const QRect rect = button == Button::Help ? helpButtonRect() : closeButtonRect();
    // A held button pops up again when the cursor leaves it, though it remains the pressed one
    // until release.
    const bool sunken = m_pressedButton == button && m_pressedInside;
    const QBrush face = palette().brush(QPalette::Button);
    qDrawWinButton(&painter, rect, palette(), sunken, &face);

    // The glyph moves one pixel down and right while the button is held, as a pressed key.
    const QRect glyph = rect.adjusted(2, 2, -2, -2).translated(sunken ? 1 : 0, sunken ? 1 : 0);
    // Restored at the end, so antialiasing, pen and font set for one glyph do not carry over to
    // the next button.
    painter.save();
    const QColor ink = palette().color(QPalette::ButtonText);
    if (button == Button::Close) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::FlatCap));
        const QRectF cross = QRectF(glyph).adjusted(2.5, 1.5, -2.5, -1.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    } else {
        QFont f(WindowLook::arialFace());
        f.setPixelSize(11);
        f.setBold(true);
        painter.setFont(f);
        painter.setPen(ink);
        painter.drawText(glyph, Qt::AlignCenter, QStringLiteral("?"));
    }
    painter.restore();
}

void TMarsCaption::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // A click during a keyboard move only ends it, keeping the place; it neither presses a button
    // nor starts a drag.
    if (m_keyboardMoving) {
        finishKeyboardMove(true);
        return;
    }
    m_pressedButton = buttonAt(event->position().toPoint());
    if (m_pressedButton != Button::None) {
        m_pressedInside = true;
        update();
        return;
    }
    // Let the window system move the window where it can; otherwise follow the mouse.
    QWindow *handle = window()->windowHandle();
    // On success the window system runs the whole move, so `m_dragging` stays false and
    // mouseMoveEvent() does not move the window as well.
    if (handle && handle->startSystemMove())
        return;
    m_dragging = true;
    // The offset stays constant during the drag: pressed at (500, 310) with the window at (400,
    // 300) it is (100, 10), so a cursor at (520, 330) puts the window at (420, 320).
    m_dragOffset = event->globalPosition().toPoint() - window()->pos();
}

void TMarsCaption::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedButton != Button::None) {
        // Sliding onto the other button counts as outside, since only the button first pressed can
        // be clicked.
        const bool inside = buttonAt(event->position().toPoint()) == m_pressedButton;
        if (inside != m_pressedInside) {
            m_pressedInside = inside;
            update();
        }
        return;
    }
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
}

void TMarsCaption::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_dragging = false;
    // The pressed button is copied and the state cleared before the click is carried out, so code
    // run by the click finds the bar idle. A release outside the button just redraws it raised.
    const Button pressed = m_pressedButton;
    const bool inside = pressed != Button::None && buttonAt(event->position().toPoint()) == pressed;
    m_pressedButton = Button::None;
    m_pressedInside = false;
    if (pressed == Button::None)
        return;
    update();
    if (!inside)
        return;
    if (pressed == Button::Help)
        clickHelpButton();
    else
        clickCloseButton();
}

void TMarsCaption::clickHelpButton()
{
    // The mode is entered before the signal, so receivers already find it on.
    QWhatsThis::enterWhatsThisMode();
    emit helpRequested();
}

void TMarsCaption::clickCloseButton()
{
    window()->close();
}

void TMarsCaption::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The window has a fixed size: a double-click on the title does nothing, but a quick
    // second click on a caption button still counts as a press.
    if (event->button() == Qt::LeftButton && buttonAt(event->position().toPoint()) != Button::None)
        mousePressEvent(event);
    else
        event->accept();
}

void TMarsCaption::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    m_windowMenu->popup(event->globalPos());
}

void TMarsCaption::startKeyboardMove()
{
    // A second start is ignored; it would overwrite `m_moveStart` and Esc would no longer return
    // to the original place.
    if (m_keyboardMoving)
        return;
    m_keyboardMoving = true;
    m_moveStart = window()->pos();
    // The bar takes no focus, so without the grab the arrow keys would go to another widget.
    grabKeyboard();
}

void TMarsCaption::finishKeyboardMove(bool keep)
{
    // Enter, Esc, a mouse press and loss of activation all end here; outside a move the call does
    // nothing, so callers need not check first.
    if (!m_keyboardMoving)
        return;
    m_keyboardMoving = false;
    releaseKeyboard();
    if (!keep)
        window()->move(m_moveStart);
}

void TMarsCaption::keyPressEvent(QKeyEvent *event)
{
    if (!m_keyboardMoving) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Ctrl gives single-pixel steps: from x = 100, Right leads to 108 and Ctrl+Right then to 109.
    const int step = (event->modifiers() & Qt::ControlModifier) ? 1 : kKeyboardStep;
    QPoint delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = { -step, 0 };
        break;
    case Qt::Key_Right:
        delta = { step, 0 };
        break;
    case Qt::Key_Up:
        delta = { 0, -step };
        break;
    case Qt::Key_Down:
        delta = { 0, step };
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finishKeyboardMove(true);
        break;
    case Qt::Key_Escape:
        finishKeyboardMove(false);
        break;
    default:
        break;
    }
    // Null for Enter, Esc and other keys. All keys are accepted during the move, so none reaches
    // the parent widget.
    if (!delta.isNull())
        window()->move(window()->pos() + delta);
    event->accept();
}

bool TMarsCaption::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window()) {
        switch (event->type()) {
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // The state is asked from the window, not taken from the event type; setActive()
            // ignores repeats when several of these events report one change.
            setActive(window()->isActiveWindow());
            if (!window()->isActiveWindow())
                finishKeyboardMove(true);
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the window still handles the event itself.
    return QWidget::eventFilter(watched, event);
}
