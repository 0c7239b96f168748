// SPDX-License-Identifier: MIT
// A bare window of Metrilo's size, started as Metrilo starts and ended after its first paint:
// the yardstick for Metrilo's start-up time and memory (scripts/bench_startup.sh). Ends as
// Metrilo does under METRILO_EXIT_AFTER_FIRST_PAINT: "frame" ends the process at once when the
// first frame has been flushed, anything else closes the window the usual way.
// With --text the window shows one line of text: the same yardstick plus the price any window
// with text pays once (the font configuration read, the font list built, one font loaded).
// With --controls it shows the kinds and numbers of control Metrilo's window shows, in its four
// faces, and nothing behind them: no settings, no number texts, no accessibility, no sound. What
// this costs over --text is what any program with that window pays, however little it does.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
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

// A band with a caption in its own face, as the window's title bar and section headers are.
class Band : public QWidget
{
public:
    Band(const QString &caption, const QFont &font, QWidget *parent)
        : QWidget(parent)
        , m_caption(caption)
    {
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(0, 128, 128));
        gradient.setColorAt(1, QColor(128, 128, 0));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter, m_caption);
    }

private:
    QString m_caption;
};

QFont faceOf(const QString &family, int pixelSize, bool bold, bool italic)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Metrilo's controls by kind and number: 1 title bar and 4 section headers, 16 labels, 7 edits
// and 4 read-only result fields, 3 lists, a check box, 3 pairs of arrow buttons, a tool button
// and a push button, the copyright line, and two hidden menus of 20 and 3 items.
void addControls(QWidget *window)
{
    for (const char *path : { "/usr/share/wine/fonts/ms_sans_serif.ttf",
             "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf" }) {
        if (QFile::exists(QString::fromLatin1(path))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            break;
        }
    }
    const QString scalable = QStringLiteral("Liberation Sans");
    window->setFont(faceOf(QStringLiteral("MS Sans Serif"), 11, false, false));
    auto *title
        = new Band(QStringLiteral("Tempo calculator"), faceOf(scalable, 11, true, false), window);
    title->setGeometry(0, 0, 283, 17);
    int top = 20;
    for (const char *caption :
        { "Time / BPM conversion", "Time stretch", "Song length", "Beat counter" }) {
        auto *header
            = new Band(QString::fromLatin1(caption), faceOf(scalable, 13, true, false), window);
        header->setGeometry(8, top, 265, 25);
        top += 100;
    }
    for (int i = 0; i < 16; ++i) {
        auto *label = new QLabel(QStringLiteral("Label %1").arg(i), window);
        label->move(8 + (i % 4) * 64, 48 + (i / 4) * 100);
        label->adjustSize();
    }
    for (int i = 0; i < 11; ++i) {
        auto *edit = new QLineEdit(QStringLiteral("%1,000").arg(120 + i), window);
        edit->setReadOnly(i >= 7);
        edit->setGeometry(8 + (i % 4) * 64, 64 + (i / 4) * 100, 57, 21);
    }
    for (int i = 0; i < 3; ++i) {
        auto *list = new QComboBox(window);
        list->addItems({ QStringLiteral("1/4"), QStringLiteral("1/8"), QStringLiteral("1/16"),
            QStringLiteral("1/32") });
        list->setGeometry(72, 88 + i * 100, 65, 21);
    }
    (new QCheckBox(QStringLiteral("Reverse"), window))->move(160, 190);
    for (int i = 0; i < 6; ++i) {
        auto *arrow = new QToolButton(window);
        arrow->setArrowType(i % 2 ? Qt::DownArrow : Qt::UpArrow);
        arrow->setGeometry(56, 64 + (i / 2) * 100 + (i % 2) * 10, 15, 10);
    }
    (new QToolButton(window))->setGeometry(8, 398, 23, 22);
    (new QPushButton(QStringLiteral("Click"), window))->setGeometry(200, 398, 50, 22);
    auto *footer = new QLabel(QStringLiteral("\u00a9 2026"), window);
    footer->setFont(faceOf(scalable, 13, false, true));
    footer->setGeometry(89, 426, 105, 16);
    auto *menu = new QMenu(window);
    for (int i = 0; i < 20; ++i)
        window->addAction(menu->addAction(QStringLiteral("Item %1").arg(i)));
    auto *systemMenu = new QMenu(window);
    for (int i = 0; i < 3; ++i)
        systemMenu->addAction(QStringLiteral("Item %1").arg(i));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(283, 466);
    if (QCoreApplication::arguments().contains(QStringLiteral("--text")))
        (new QLabel(QStringLiteral("Tempo calculator"), &window))->move(8, 8);
    else if (QCoreApplication::arguments().contains(QStringLiteral("--controls")))
        addControls(&window);
    ExitAfterFirstPaint exitAfterFirstPaint;
    window.installEventFilter(&exitAfterFirstPaint);
    window.show();
    return QApplication::exec();
}
