// SPDX-License-Identifier: MIT
#include "testsupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Drives widgets through Qt's own event delivery and reads back what they painted, emitted or
// showed.
PaintCounter::PaintCounter(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    // False lets the event go on to the widget, so counting does not stop the painting.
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

OpenedBox boxOpenedBy(const std::function<void()> &action)
{
    OpenedBox seen;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    // A modal box blocks action() in its own event loop, and this timer still fires there. It must
    // therefore be started before action() is called; the captured locals stay valid because both
    // run inside this function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (waited.elapsed() > 10000)
                poll.stop();
            return;
        }
        poll.stop();
        seen.opened = true;
        seen.text = box->text();
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        seen.plainText
            = label && label->textFormat() == Qt::PlainText && label->text() == box->text();
        QTest::keyClick(box, Qt::Key_Return);
        // Return may leave the box open, for instance when no button takes it; done(0) then ends
        // the modal loop, without which action() would never return.
        if (box->isVisible())
            box->done(0);
    });
    poll.start(10);
    action();
    return seen;
}
