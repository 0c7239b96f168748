// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

class QPalette;

// A 32-bit colour value: for a plain colour the lowest byte is red, the next green, the next
// blue. A negative value names a system colour by its index in the lowest byte; it is turned
// into the current palette's colour each time it is drawn.
using TColor = std::int32_t;

namespace TColors {

constexpr TColor fromRgb(int red, int green, int blue)
{
    return static_cast<TColor>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

constexpr TColor systemColor(int index)
{
    return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index & 0xFF));
}

constexpr TColor clBlack = fromRgb(0, 0, 0);
constexpr TColor clWhite = fromRgb(255, 255, 255);
constexpr TColor clRed = fromRgb(255, 0, 0);
constexpr TColor clBlue = fromRgb(0, 0, 255);
constexpr TColor clNavy = fromRgb(0, 0, 128);

// The system colours that have a palette role (the rest resolve to black):
constexpr TColor clScrollBar = systemColor(0); // QPalette::Button
constexpr TColor clBackground = systemColor(1); // QPalette::Window
constexpr TColor clActiveCaption = systemColor(2); // QPalette::Highlight
constexpr TColor clInactiveCaption = systemColor(3); // inactive QPalette::Highlight
constexpr TColor clMenu = systemColor(4); // QPalette::Window
constexpr TColor clWindow = systemColor(5); // QPalette::Base
constexpr TColor clWindowFrame = systemColor(6); // QPalette::Shadow
constexpr TColor clMenuText = systemColor(7); // QPalette::WindowText
constexpr TColor clWindowText = systemColor(8); // QPalette::WindowText
constexpr TColor clCaptionText = systemColor(9); // QPalette::HighlightedText
constexpr TColor clAppWorkSpace = systemColor(12); // QPalette::Dark
constexpr TColor clHighlight = systemColor(13); // QPalette::Highlight
constexpr TColor clHighlightText = systemColor(14); // QPalette::HighlightedText
constexpr TColor clBtnFace = systemColor(15); // QPalette::Button
constexpr TColor clBtnShadow = systemColor(16); // QPalette::Dark
constexpr TColor clGrayText = systemColor(17); // disabled QPalette::Text
constexpr TColor clBtnText = systemColor(18); // QPalette::ButtonText
constexpr TColor clBtnHighlight = systemColor(20); // QPalette::Light
constexpr TColor cl3DDkShadow = systemColor(21); // QPalette::Shadow
constexpr TColor cl3DLight = systemColor(22); // QPalette::Midlight
constexpr TColor clInfoText = systemColor(23); // QPalette::ToolTipText
constexpr TColor clInfoBk = systemColor(24); // QPalette::ToolTipBase

// The red, green and blue of `color`; system colours are read from `palette` now.
QRgb toRgb(TColor color, const QPalette &palette);

} // namespace TColors

// A two-colour gradient of solid bands, drawn in one of four directions. It offers no mouse
// events: a click on it does nothing and does not reach the widget beneath.
class TBXGradient : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int BeginColor READ beginColor WRITE setBeginColor)
    Q_PROPERTY(int EndColor READ endColor WRITE setEndColor)
    Q_PROPERTY(TFillDirection FillDirection READ fillDirection WRITE setFillDirection)
    Q_PROPERTY(int Steps READ steps WRITE setSteps)

public:
    // Stored in one byte, with these values.
    enum class TFillDirection : std::uint8_t {
        fdLeftToRight = 0,
        fdRightToLeft = 1,
        fdTopToBottom = 2,
        fdBottomToTop = 3
    };
    Q_ENUM(TFillDirection)

    // The number of bands, 1 to 255.
    using TSteps = std::uint8_t;
    static constexpr int kMinSteps = 1;
    static constexpr int kMaxSteps = 255;

    // A 50 x 50 control from blue to navy, top to bottom, in 255 bands.
    explicit TBXGradient(QWidget *parent = nullptr);

    TColor beginColor() const { return m_beginColor; }
    // Stores the colour and draws at once, even when it does not change.
    void setBeginColor(TColor color);

    TColor endColor() const { return m_endColor; }
    // Stores the colour and draws at once, even when it does not change.
    void setEndColor(TColor color);

    TFillDirection fillDirection() const { return m_fillDirection; }
    // An equal direction does nothing; another one is stored and drawn at once.
    void setFillDirection(TFillDirection direction);

    int steps() const { return m_steps; }
    // Stores the number of bands, clamped into 1..255, and marks the control for repainting.
    void setSteps(int steps);

    // The gradient at the control's current size, composed off-screen as each drawing does;
    // a null image when the width or the height is 0.
    QImage renderGradient() const;

    // round(a * b / c) from a 64-bit product, exact halves away from zero; -1 for a zero
    // divisor or a result outside the int range.
    static int MulDiv(int a, int b, int c);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void DrawGradient();
    void drawNow();

    TColor m_beginColor = TColors::clBlue;
    TColor m_endColor = TColors::clNavy;
    TFillDirection m_fillDirection = TFillDirection::fdTopToBottom;
    TSteps m_steps = kMaxSteps;
};
