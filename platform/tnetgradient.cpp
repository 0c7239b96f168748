// SPDX-License-Identifier: MIT
#include "platform/tnetgradient.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

TNetGradient::TNetGradient(QWidget *parent)
    : QWidget(parent)
{
    // The bar raises no events: clicks and the context menu belong to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

void TNetGradient::setBeginColor(const QColor &color)
{
    if (color == m_beginColor)
        return;
    m_beginColor = color;
    update();
}

void TNetGradient::setEndColor(const QColor &color)
{
    if (color == m_endColor)
        return;
    m_endColor = color;
    update();
}

void TNetGradient::setNumberOfColors(int count)
{
    count = std::max(count, 1);
    if (count == m_numberOfColors)
        return;
    m_numberOfColors = count;
    update();
}

void TNetGradient::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TNetGradient::setTextLeft(int left)
{
    if (left == m_textLeft)
        return;
    m_textLeft = left;
    update();
}

void TNetGradient::setTextTop(int top)
{
    if (top == m_textTop)
        return;
    m_textTop = top;
    update();
}

void TNetGradient::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

QColor TNetGradient::bandColor(const QColor &begin, const QColor &end, int index, int count)
{
    if (count <= 1 || index <= 0)
        return begin;
    if (index >= count - 1)
        return end;
    const auto mix = [&](int from, int to) {
        return static_cast<int>(std::lround(from + double(to - from) * index / (count - 1)));
    };
    return QColor(mix(begin.red(), end.red()), mix(begin.green(), end.green()),
        mix(begin.blue(), end.blue()));
}

int TNetGradient::bandEdge(int index, int count, int width)
{
    if (count <= 0)
        return 0;
    const qint64 twice = 2 * qint64(index) * width + count;
    return int(twice / (2 * qint64(count)));
}

QSize TNetGradient::sizeHint() const
{
    return { 265, 25 };
}

void TNetGradient::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // Never more bands than pixel columns, so no band (the last one above all) vanishes.
    const int bands = std::max(1, std::min(m_numberOfColors, w));
    // Unscaled, on whole pixels and in opaque colours, the bands are one row of pixels repeated:
    // drawn as one picture, a tenth of the work of a rectangle per band (the window paints four
    // headers before its first frame). Otherwise every band is filled as a rectangle, so the
    // painter rounds the band edges and blends the colours as it always does.
    const QTransform device = painter.deviceTransform();
    const bool wholePixels = device.type() <= QTransform::TxTranslate
        && device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy());
    if (wholePixels && m_beginColor.alpha() == 255 && m_endColor.alpha() == 255 && w > 0 && h > 0) {
        QImage picture(w, h, QImage::Format_RGB32);
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(0));
        for (int i = 0; i < bands; ++i) {
            std::fill(row + bandEdge(i, bands, w), row + bandEdge(i + 1, bands, w),
                bandColor(m_beginColor, m_endColor, i, bands).rgb());
        }
        for (int y = 1; y < h; ++y)
            std::copy(row, row + w, reinterpret_cast<QRgb *>(picture.scanLine(y)));
        painter.drawImage(0, 0, picture);
    } else {
        for (int i = 0; i < bands; ++i) {
            const int left = bandEdge(i, bands, w);
            const int right = bandEdge(i + 1, bands, w);
            if (right > left)
                painter.fillRect(
                    left, 0, right - left, h, bandColor(m_beginColor, m_endColor, i, bands));
        }
    }
    if (m_caption.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(m_textColor);
    const QRect box(m_textLeft, m_textTop, std::max(0, w - m_textLeft), std::max(0, h - m_textTop));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_caption);
}
