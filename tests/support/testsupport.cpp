// SPDX-License-Identifier: MIT
#include "testsupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QSignalSpy>
#include <QWidget>

PaintCounter::PaintCounter(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    return false;
}

QImage grabOf(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb rgbAt(const QImage &image, QPoint at)
{
    const QRgb pixel = image.pixel(at);
    return qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

void rightClick(QWidget *widget)
{
    const QPoint pos = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

QStringList emittedTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}
