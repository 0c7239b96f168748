// SPDX-License-Identifier: MIT
#include "platform/tleddisplay.h"

#include "platform/accessibleevents.h"
#include "platform/announcer.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Bit n set: segment n (a..g) lights for the digit.
constexpr std::array<unsigned, 10> kDigitSegments = {
    0b0111111, // 0: a b c d e f
    0b0000110, // 1: b c
    0b1011011, // 2: a b d e g
    0b1001111, // 3: a b c d g
    0b1100110, // 4: b c f g
    0b1101101, // 5: a c d f g
    0b1111101, // 6: a c d e f g
    0b0000111, // 7: a b c
    0b1111111, // 8: all
    0b1101111, // 9: a b c d f g
};

// Free room between the ends of neighbouring segments, so each reads as its own bar.
constexpr qreal kSegmentGap = 0.5;

} // namespace

TLEDDisplay::TLEDDisplay(QWidget *parent)
    : QFrame(parent)
{
    // A lowered bevel with a single dark line inside it, like a sunken client edge.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    refreshShown();
}

void TLEDDisplay::setValue(metrilo::Extended value)
{
    if (value == m_value)
        return;
    const metrilo::LedDigits shown = metrilo::LedDigitsFor(value, m_numDigits, m_fractionDigits);
    const bool readingChanged
        = shown.digits != m_shown.digits || shown.pointAfter != m_shown.pointAfter;
    const QString oldReading = readingChanged ? readingText() : QString();
    m_value = value;
    m_shown = shown;
    update();
    if (readingChanged) {
        // Screen readers learn of a new reading, as a new value and as new text (what a reader
        // speaks of the control it is on); a change hidden by the rounding says nothing.
        QAccessibleValueChangeEvent valueEvent(this, double(m_value));
        AccessibleEvents::notify(&valueEvent);
        QAccessibleTextUpdateEvent textEvent(this, 0, oldReading, readingText());
        AccessibleEvents::notify(&textEvent);
        // A reader voices neither for the display (a label), so the reading is also told,
        // while the user is on it.
        if (hasFocus())
            announceReading();
    }
    Q_EMIT valueChanged();
}

void TLEDDisplay::announceReading()
{
    Announcer::sayIn(this, readingText());
}

QString TLEDDisplay::readingText() const
{
    QString text;
    const std::string &digits = m_shown.digits;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Leading zeros are dropped up to the digit before the point (or the last digit).
        const bool lastBeforePoint
            = m_shown.pointAfter >= 0 ? int(i) >= m_shown.pointAfter : i + 1 == digits.size();
        if (text.isEmpty() && digits[i] == '0' && !lastBeforePoint)
            continue;
        text += QLatin1Char(digits[i]);
        if (int(i) == m_shown.pointAfter)
            text += QLatin1Char('.');
    }
    if (!m_unit.isEmpty())
        text += QLatin1Char(' ') + m_unit;
    return text;
}

void TLEDDisplay::setNumDigits(int count)
{
    count = std::clamp(count, 1, 16);
    if (count == m_numDigits)
        return;
    m_numDigits = count;
    refreshShown();
    updateGeometry();
    update();
}

void TLEDDisplay::setFractionDigits(int count)
{
    count = std::clamp(count, 0, 15);
    if (count == m_fractionDigits)
        return;
    m_fractionDigits = count;
    refreshShown();
    update();
}

void TLEDDisplay::setLedContrast(int contrast)
{
    contrast = std::clamp(contrast, 0, 9);
    if (contrast == m_ledContrast)
        return;
    m_ledContrast = contrast;
    update();
}

void TLEDDisplay::setColorLed(const QColor &color)
{
    if (color == m_colorLed)
        return;
    m_colorLed = color;
    update();
}

void TLEDDisplay::setColorBackground(const QColor &color)
{
    if (color == m_colorBackground)
        return;
    m_colorBackground = color;
    update();
}

void TLEDDisplay::refreshShown()
{
    m_shown = metrilo::LedDigitsFor(m_value, m_numDigits, m_fractionDigits);
}

QColor TLEDDisplay::unlitColor(const QColor &led, const QColor &background, int contrast)
{
    // The square keeps the middle of the scale readable: 6 is 20 % of the way to lit, so the
    // digits stand out clearly from the unlit segments.
    const int c = std::clamp(contrast, 0, 9);
    const auto mix = [c](int from, int to) {
        return static_cast<int>(std::lround(from + double(to - from) * c * c / 180.0));
    };
    return QColor(mix(background.red(), led.red()), mix(background.green(), led.green()),
        mix(background.blue(), led.blue()));
}

bool TLEDDisplay::segmentLit(char digit, Segment segment)
{
    if (digit < '0' || digit > '9' || segment < SegA || segment >= SegmentCount)
        return false;
    return (kDigitSegments[std::size_t(digit - '0')] >> segment) & 1U;
}

QRect TLEDDisplay::digitRect(int index) const
{
    const QRect area = contentsRect();
    const int pitch = kDigitWidth + kDigitSpacing;
    const int total = m_numDigits * pitch;
    const int left = area.left() + std::max(0, (area.width() - total) / 2);
    const int top = area.top() + std::max(0, (area.height() - kDigitHeight) / 2);
    return { left + index * pitch, top, kDigitWidth, kDigitHeight };
}

QRectF TLEDDisplay::pointRect(int index) const
{
    const QRect digit = digitRect(index);
    const qreal left = digit.left() + kDigitWidth + (kDigitSpacing - kDigitLineWidth) / 2.0;
    return { left, qreal(digit.top() + kDigitHeight - kDigitLineWidth), qreal(kDigitLineWidth),
        qreal(kDigitLineWidth) };
}

QPolygonF TLEDDisplay::segmentPolygon(int index, Segment segment) const
{
    const QRect box = digitRect(index);
    const qreal x = box.left();
    const qreal y = box.top();
    const qreal w = kDigitWidth;
    const qreal h = kDigitHeight;
    const qreal lw = kDigitLineWidth;
    const qreal g = kSegmentGap;
    const qreal m = h / 2;

    // The left-hand segments; the right-hand ones are their mirror images.
    const QPolygonF upperLeft({ { 0, g }, { lw, lw + g }, { lw, m - lw / 2 - g }, { lw / 2, m - g },
        { 0, m - lw / 2 - g } });
    const QPolygonF lowerLeft({ { 0, m + lw / 2 + g }, { lw / 2, m + g }, { lw, m + lw / 2 + g },
        { lw, h - lw - g }, { 0, h - g } });
    const auto mirrored = [w](const QPolygonF &polygon) {
        QPolygonF result;
        for (const QPointF &p : polygon)
            result << QPointF(w - p.x(), p.y());
        return result;
    };

    QPolygonF shape;
    switch (segment) {
    case SegA:
        shape = QPolygonF({ { g, 0 }, { w - g, 0 }, { w - lw - g, lw }, { lw + g, lw } });
        break;
    case SegB:
        shape = mirrored(upperLeft);
        break;
    case SegC:
        shape = mirrored(lowerLeft);
        break;
    case SegD:
        shape = QPolygonF({ { lw + g, h - lw }, { w - lw - g, h - lw }, { w - g, h }, { g, h } });
        break;
    case SegE:
        shape = lowerLeft;
        break;
    case SegF:
        shape = upperLeft;
        break;
    case SegG:
        shape = QPolygonF({ { lw / 2 + g, m }, { lw + g, m - lw / 2 }, { w - lw - g, m - lw / 2 },
            { w - lw / 2 - g, m }, { w - lw - g, m + lw / 2 }, { lw + g, m + lw / 2 } });
        break;
    case SegmentCount:
        break;
    }
    shape.translate(x, y);
    return shape;
}

QSize TLEDDisplay::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return { frame + m_numDigits * (kDigitWidth + kDigitSpacing) + 8, frame + kDigitHeight + 4 };
}

void TLEDDisplay::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), m_colorBackground);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor unlit = unlitColor(m_colorLed, m_colorBackground, m_ledContrast);
        for (int i = 0; i < m_numDigits; ++i) {
            const char digit
                = i < int(m_shown.digits.size()) ? m_shown.digits[std::size_t(i)] : ' ';
            for (int s = SegA; s < SegmentCount; ++s) {
                const auto segment = Segment(s);
                painter.setBrush(segmentLit(digit, segment) ? m_colorLed : unlit);
                painter.drawPolygon(segmentPolygon(i, segment));
            }
            painter.setBrush(m_shown.pointAfter == i ? m_colorLed : unlit);
            painter.drawRect(pointRect(i));
        }
    }
    QFrame::paintEvent(event); // the bevel over the edge of the background
}

void TLEDDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseReleased(event->button(), event->modifiers());
    event->accept();
}
