// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QMenu;

// The title bar of a frameless window, drawn by the program: a gradient of colour bands (navy
// to teal while the window is active, gray to silver while not), the caption in bold Arial cut
// with an ellipsis, and a help and a close button at the right. Dragging it with the left
// button moves the window; a right-click opens the window menu (Move, Close).
//
// The window sets Qt::FramelessWindowHint itself and places the bar at its top, full width.
class TMarsCaption : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(int numColors READ numColors WRITE setNumColors)

public:
    static constexpr int kHeight = 20;
    static constexpr int kNumColors = 64;
    // Caption buttons: size, gap between them and margin to the right edge, in pixels.
    static constexpr int kButtonWidth = 16;
    static constexpr int kButtonHeight = 14;
    static constexpr int kButtonGap = 2;
    static constexpr int kButtonMargin = 2;
    static constexpr int kTextLeft = 4;

    // Paints the title bar of `window` (its parent); follows the window's activation.
    explicit TMarsCaption(QWidget *window);
    ~TMarsCaption() override;

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // Whether the active colours are shown. Follows the window's activation; tests set it.
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // Number of colour bands across the bar, at least 1 (64).
    int numColors() const { return m_numColors; }
    void setNumColors(int count);

    static QColor activeBeginColor() { return { 0, 0, 128 }; }
    static QColor activeEndColor() { return { 0, 128, 128 }; }
    static QColor inactiveBeginColor() { return { 128, 128, 128 }; }
    static QColor inactiveEndColor() { return { 192, 192, 192 }; }
    static QColor activeTextColor() { return { 255, 255, 255 }; }
    static QColor inactiveTextColor() { return { 192, 192, 192 }; }

    // "Arial", 11 px, bold.
    QFont captionFont() const;
    // The caption as drawn: cut with "..." to the room left of the buttons.
    QString shownCaption() const;
    // The area left of the buttons in which the caption is drawn.
    QRect textRect() const;

    QRect helpButtonRect() const;
    QRect closeButtonRect() const;

    // The window menu opened by a right-click (actions "&Move" and "&Close").
    QMenu *windowMenu() const { return m_windowMenu; }

    // True while the window is moved by the keyboard after "Move" was chosen (arrow keys move
    // it, Enter keeps the place, Esc puts it back).
    bool isKeyboardMoving() const { return m_keyboardMoving; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The help button was clicked; the bar has entered What's This mode.
    void helpRequested();

public Q_SLOTS:
    // Starts moving the window with the keyboard, as "Move" of the window menu does.
    void startKeyboardMove();
    // What a click on the help ("?") or the close ("x") button does; screen readers press
    // the buttons this way.
    void clickHelpButton();
    void clickCloseButton();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Button { None, Help, Close };

    Button buttonAt(const QPoint &pos) const;
    void drawButton(QPainter &painter, Button button) const;
    void finishKeyboardMove(bool keep);

    QString m_caption;
    bool m_active = false;
    int m_numColors = kNumColors;
    QMenu *m_windowMenu = nullptr;

    Button m_pressedButton = Button::None; // the button held down, drawn sunken while inside
    bool m_pressedInside = false;
    bool m_dragging = false; // moving the window by mouse deltas
    QPoint m_dragOffset; // cursor's global position minus the window's
    bool m_keyboardMoving = false;
    QPoint m_moveStart; // window position when the keyboard move began
};
