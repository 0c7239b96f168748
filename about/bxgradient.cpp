// SPDX-License-Identifier: MIT
#include "about/bxgradient.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace TColors {

namespace {

QColor systemRgb(int index, const QPalette &palette)
{
    switch (index) {
    case 0: // scroll bar
    case 15: // button face
        return palette.color(QPalette::Active, QPalette::Button);
    case 1: // desktop background
    case 4: // menu
        return palette.color(QPalette::Active, QPalette::Window);
    case 2: // active caption
    case 13: // highlight
        return palette.color(QPalette::Active, QPalette::Highlight);
    case 3: // inactive caption
        return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 5: // window
        return palette.color(QPalette::Active, QPalette::Base);
    case 6: // window frame
    case 21: // 3-D dark shadow
        return palette.color(QPalette::Active, QPalette::Shadow);
    case 7: // menu text
    case 8: // window text
        return palette.color(QPalette::Active, QPalette::WindowText);
    case 9: // caption text
    case 14: // highlight text
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case 12: // application workspace
    case 16: // button shadow
        return palette.color(QPalette::Active, QPalette::Dark);
    case 17: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return palette.color(QPalette::Active, QPalette::ButtonText);
    case 20: // button highlight
        return palette.color(QPalette::Active, QPalette::Light);
    case 22: // 3-D light
        return palette.color(QPalette::Active, QPalette::Midlight);
    case 23: // tool tip text
        return palette.color(QPalette::Active, QPalette::ToolTipText);
    case 24: // tool tip background
        return palette.color(QPalette::Active, QPalette::ToolTipBase);
    default:
        // An index without a system colour reads as black.
        return QColor(0, 0, 0);
    }
}

} // namespace

QRgb toRgb(TColor color, const QPalette &palette)
{
    if (color < 0)
        return systemRgb(color & 0xFF, palette).rgb();
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace TColors

TBXGradient::TBXGradient(QWidget *parent)
    : QWidget(parent)
{
    // Every drawing covers the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
}

void TBXGradient::setBeginColor(TColor color)
{
    m_beginColor = color;
    drawNow();
}

void TBXGradient::setEndColor(TColor color)
{
    m_endColor = color;
    drawNow();
}

void TBXGradient::setFillDirection(TFillDirection direction)
{
    if (direction == m_fillDirection)
        return;
    m_fillDirection = direction;
    drawNow();
}

void TBXGradient::setSteps(int steps)
{
    m_steps = static_cast<TSteps>(std::clamp(steps, kMinSteps, kMaxSteps));
    update();
}

int TBXGradient::MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    std::int64_t quotient = product / c;
    const std::int64_t remainder = product % c;
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<std::int64_t>(c)))
        quotient += (product < 0) != (c < 0) ? -1 : 1;
    if (quotient < std::numeric_limits<int>::min() || quotient > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(quotient);
}

QImage TBXGradient::renderGradient() const
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return {};

    QImage bitmap(w, h, QImage::Format_RGB32);

    const bool reversed = m_fillDirection == TFillDirection::fdRightToLeft
        || m_fillDirection == TFillDirection::fdBottomToTop;
    // System colours are the desktop's, read anew at every drawing.
    const QPalette desktop = QApplication::palette(this);
    const QRgb start = TColors::toRgb(reversed ? m_endColor : m_beginColor, desktop);
    const QRgb end = TColors::toRgb(reversed ? m_beginColor : m_endColor, desktop);
    const int r0 = qRed(start);
    const int g0 = qGreen(start);
    const int b0 = qBlue(start);
    const int dr = qRed(end) - r0;
    const int dg = qGreen(end) - g0;
    const int db = qBlue(end) - b0;

    const bool horizontal = m_fillDirection == TFillDirection::fdLeftToRight
        || m_fillDirection == TFillDirection::fdRightToLeft;
    const int s = m_steps;

    QPainter painter(&bitmap);
    for (int i = 0; i < s; ++i) {
        QRect band;
        if (horizontal)
            band = QRect(QPoint(MulDiv(i, w, s), 0), QPoint(MulDiv(i + 1, w, s) - 1, h - 1));
        else
            band = QRect(QPoint(0, MulDiv(i, h, s)), QPoint(w - 1, MulDiv(i + 1, h, s) - 1));
        if (band.isEmpty())
            continue;
        QColor color(r0, g0, b0);
        if (s >= 2)
            color = QColor(
                r0 + MulDiv(i, dr, s - 1), g0 + MulDiv(i, dg, s - 1), b0 + MulDiv(i, db, s - 1));
        painter.fillRect(band, color);
    }
    return bitmap;
}

void TBXGradient::paintEvent(QPaintEvent *)
{
    DrawGradient();
}

void TBXGradient::changeEvent(QEvent *event)
{
    // System colours follow the desktop's palette at the next drawing.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
    QWidget::changeEvent(event);
}

void TBXGradient::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TBXGradient::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TBXGradient::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TBXGradient::DrawGradient()
{
    // The whole gradient is composed off-screen and copied in one piece, so the surface never
    // shows a half-drawn gradient.
    const QImage bitmap = renderGradient();
    if (bitmap.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, bitmap);
}

void TBXGradient::drawNow()
{
    // The surface exists only while the control is shown on a window; until then the drawing
    // waits for the first paint.
    if (isVisible())
        repaint();
    else
        update();
}
