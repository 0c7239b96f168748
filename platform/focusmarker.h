// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFocusFrame>
#include <QImage>
#include <QPointer>

// A ring of kWidth px over the edge of the control that has the focus in one window, so the
// focus is seen at a glance: the style's own mark is a 1 px line of a mid blue (2.35:1 against
// the grey it replaces). Each pixel of the ring is black where that stands out by 3:1 from
// the control as the window draws it, else white: black over the frames, white over the
// window's dark blue in the corners. (The style's focused frame is a little darker than the
// unfocused one, so black stands out from both.)
// It draws inside the control's own rectangle, so it never covers a neighbour. Being a focus
// frame, it is no control of its own for screen readers.
class FocusMarker : public QFocusFrame
{
    Q_OBJECT

public:
    // Follows the focus among the controls of `window` from now on.
    explicit FocusMarker(QWidget *window);

    static constexpr int kWidth = 2;

    // The control the ring is on, or null while none of the window's has the focus.
    QWidget *target() const { return m_target; }

    // The ring for `face` (a control as the window draws it): the face's size, transparent
    // but for the band of kWidth px along its edge, each pixel black or white as said above.
    static QImage ringFor(const QImage &face);
    // WCAG's contrast ratio of two colours, 1 to 21.
    static double contrast(const QColor &a, const QColor &b);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *focused);
    void place();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
    QImage m_ring;
};
