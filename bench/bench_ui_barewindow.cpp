// SPDX-License-Identifier: MIT
// A bare window of Metrilo's size, started as Metrilo starts and ended after its first paint:
// the yardstick for Metrilo's start-up time and memory (scripts/bench_startup.sh). Ends as
// Metrilo does under METRILO_EXIT_AFTER_FIRST_PAINT: "frame" ends the process at once when the
// first frame has been flushed, anything else closes the window the usual way.
// With --text the window shows one line of text: the same yardstick plus the price any window
// with text pays once (the font configuration read, the font list built, one font loaded).
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

class ExitAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Queued: it runs once the painted frame has been flushed to the screen.
            if (qgetenv("METRILO_EXIT_AFTER_FIRST_PAINT") == "frame")
                QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
            else
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(283, 466);
    if (QCoreApplication::arguments().contains(QStringLiteral("--text")))
        (new QLabel(QStringLiteral("Tempo calculator"), &window))->move(8, 8);
    ExitAfterFirstPaint exitAfterFirstPaint;
    window.installEventFilter(&exitAfterFirstPaint);
    window.show();
    return QApplication::exec();
}
