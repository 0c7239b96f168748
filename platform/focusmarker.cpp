// SPDX-License-Identifier: MIT
#include "platform/focusmarker.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
        + 0.0722 * channel(color.blueF());
}

// Black is drawn over pixels it contrasts with by this much, white over darker ones.
constexpr double kBlackFrom = 3.0;

// Whether (x, y) of a w x h rectangle lies in its outer band of `width` pixels.
bool inBand(int x, int y, int w, int h, int width)
{
    return x < width || y < width || x >= w - width || y >= h - width;
}

} // namespace

FocusMarker::FocusMarker(QWidget *window)
    : QFocusFrame(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("FocusMarker"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(
        qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
}

double FocusMarker::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage FocusMarker::ringFor(const QImage &face)
{
    QImage ring(face.size(), QImage::Format_ARGB32);
    ring.fill(Qt::transparent);
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            if (!inBand(x, y, face.width(), face.height(), kWidth))
                continue;
            const QColor pixel = face.pixelColor(x, y);
            // Black wherever it stands out clearly: the style's focused frame is darker than the
            // unfocused one it replaces, so a margin over 3:1 keeps black over both.
            ring.setPixelColor(x, y, contrast(pixel, black) >= kBlackFrom ? black : white);
        }
    }
    return ring;
}

void FocusMarker::follow(QWidget *focused)
{
    QWidget *next = nullptr;
    if (focused && m_window && focused != m_window && m_window->isAncestorOf(focused)
        && focused->parentWidget())
        next = focused;
    if (m_target == next)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = next;
    if (!m_target) {
        hide();
        return;
    }
    m_target->installEventFilter(this);
    if (parentWidget() != m_target->parentWidget())
        setParent(m_target->parentWidget());
    place();
}

void FocusMarker::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // The ring from the control as the window draws it (the window's own colour shows in its
    // corners), without the ring.
    hide();
    const QRect area(m_target->mapTo(m_window, QPoint(0, 0)), m_target->size());
    m_ring = ringFor(m_window->grab(area).toImage().scaled(area.size()));
    setGeometry(m_target->geometry());
    raise();
    show();
    update();
}

bool FocusMarker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            place();
            break;
        case QEvent::ParentChange:
            setParent(m_target->parentWidget());
            place();
            break;
        default:
            break;
        }
    }
    return QFocusFrame::eventFilter(watched, event);
}

void FocusMarker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(rect(), m_ring);
}
