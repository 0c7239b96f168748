// SPDX-License-Identifier: MIT
// Helpers that the widget and window tests share.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QStringList>

#include <functional>

class QEvent;
class QSignalSpy;
class QWidget;

// Counts the paint events a widget receives from the counter's construction on.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget);

    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The widget drawn offscreen, as 32-bit RGB so that pixels compare with QColor and qRgb().
QImage grabOf(QWidget &widget);

// The colour of a pixel without its alpha, comparable with qRgb().
QRgb rgbAt(const QImage &image, QPoint at);

// A right click at the middle of the widget as it reaches a widget: a context-menu event from
// the mouse.
void rightClick(QWidget *widget);

// The first argument of each signal a spy recorded, as text (the texts of textChanged).
QStringList emittedTexts(const QSignalSpy &spy);

// A message box that opened while an action ran, as the user saw it.
struct OpenedBox
{
    bool opened = false;
    QString text; // the box's text
    bool plainText = false; // its label shows the text as it stands, never as markup
};

// Runs `action`, which opens a modal message box, and closes the box as the user's Enter
// would, so that `action` returns. Waits at most 10 s for the box.
OpenedBox boxOpenedBy(const std::function<void()> &action);
