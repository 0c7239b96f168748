// SPDX-License-Identifier: MIT
#pragma once

#include "core/leddigits.h"

#include <QColor>
#include <QFrame>
#include <QPolygonF>

// A number display in seven-segment digits: lit segments in the LED colour, unlit ones faintly
// on the background, a decimal point after the digit that stood before the separator.
// The value is kept at full precision; only the drawing rounds it.
class TLEDDisplay : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int numDigits READ numDigits WRITE setNumDigits)
    Q_PROPERTY(int fractionDigits READ fractionDigits WRITE setFractionDigits)
    Q_PROPERTY(int ledContrast READ ledContrast WRITE setLedContrast)
    Q_PROPERTY(QColor colorLed READ colorLed WRITE setColorLed)
    Q_PROPERTY(QColor colorBackground READ colorBackground WRITE setColorBackground)
    Q_PROPERTY(QString unit READ unit WRITE setUnit)

public:
    // Segments in the usual order: a top, b top right, c bottom right, d bottom,
    // e bottom left, f top left, g middle.
    enum Segment { SegA, SegB, SegC, SegD, SegE, SegF, SegG, SegmentCount };

    explicit TLEDDisplay(QWidget *parent = nullptr);

    // The stored number, exactly as written.
    metrilo::Extended value() const { return m_value; }
    // Stores `value` unchanged (no rounding, no clamping). An equal value does nothing.
    void setValue(metrilo::Extended value);

    int numDigits() const { return m_numDigits; } // 1..16, default 4
    void setNumDigits(int count);
    int fractionDigits() const { return m_fractionDigits; } // 0..15, default 1
    void setFractionDigits(int count);

    // How visible the unlit segments are, 0 (not at all) to 9 (almost lit); default 6.
    int ledContrast() const { return m_ledContrast; }
    void setLedContrast(int contrast);

    QColor colorLed() const { return m_colorLed; } // (255, 0, 0)
    void setColorLed(const QColor &color);
    QColor colorBackground() const { return m_colorBackground; } // maroon (128, 0, 0)
    void setColorBackground(const QColor &color);

    // The unit a screen reader says after the reading ("BPM"); none by default.
    QString unit() const { return m_unit; }
    void setUnit(const QString &unit) { m_unit = unit; }
    // The reading as a screen reader gives it: the shown digits without leading zeros, the
    // point, and the unit after a blank ("120.0 BPM", "0.0 BPM").
    QString readingText() const;
    // Tells screen readers the reading (Announcer), wherever the focus is. A new reading is
    // told by itself while the display has the focus.
    void announceReading();

    int digitWidth() const { return kDigitWidth; }
    int digitHeight() const { return kDigitHeight; }
    int digitLineWidth() const { return kDigitLineWidth; }

    // The colour of an unlit segment: the background moved towards the LED colour by
    // contrast² / 180 of the way (0 -> the background, 6 -> 20 %, 9 -> 45 %), rounded.
    static QColor unlitColor(const QColor &led, const QColor &background, int contrast);

    // The digits and point on show for the current value.
    metrilo::LedDigits shownDigits() const { return m_shown; }

    // Where digit `index` (0 = leftmost) is drawn, in widget coordinates.
    QRect digitRect(int index) const;
    // The outline of `segment` of digit `index`, in widget coordinates.
    QPolygonF segmentPolygon(int index, Segment segment) const;
    // The decimal point after digit `index`, in widget coordinates.
    QRectF pointRect(int index) const;
    // Which segments show `digit` ('0'..'9').
    static bool segmentLit(char digit, Segment segment);

    QSize sizeHint() const override;

Q_SIGNALS:
    // The value changed (raised after the display took it, once per change).
    void valueChanged();
    // A mouse button came up over the display, with the keyboard modifiers at that moment.
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static constexpr int kDigitWidth = 14;
    static constexpr int kDigitHeight = 21;
    static constexpr int kDigitLineWidth = 2;
    // Room between two digits; the decimal point sits in it.
    static constexpr int kDigitSpacing = 4;

    void refreshShown();

    metrilo::Extended m_value = 0;
    int m_numDigits = 4;
    int m_fractionDigits = 1;
    int m_ledContrast = 6;
    QColor m_colorLed { 255, 0, 0 };
    QColor m_colorBackground { 128, 0, 0 };
    metrilo::LedDigits m_shown;
    QString m_unit;
};
