// SPDX-License-Identifier: MIT
// The yardstick for one keystroke's recalculation (bench_ui_keystroke): the same harness on two
// plain QLineEdits in a bare window. A digit typed over the selected text of the first raises
// its textChanged, whose handler writes the text into the second: the least a Qt window does
// for a keystroke that updates another field. Prints the median and the 90th percentile in
// microseconds, in the same form as bench_ui_keystroke.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QWidget window;
    window.resize(283, 466);
    auto *layout = new QVBoxLayout(&window);
    auto *source = new QLineEdit(QStringLiteral("120,000"), &window);
    auto *target = new QLineEdit(QStringLiteral("2,000"), &window);
    layout->addWidget(source);
    layout->addWidget(target);
    QObject::connect(source, &QLineEdit::textChanged, target, &QLineEdit::setText);
    window.show();
    QApplication::setActiveWindow(&window);
    source->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (!source->hasFocus()) {
        std::fprintf(stderr, "the first edit did not get the focus\n");
        return 1;
    }

    constexpr int kWarmUp = 500;
    constexpr int kRuns = 20000;
    std::vector<double> micros;
    micros.reserve(kRuns);
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        source->selectAll();
        const QChar digit = QLatin1Char(i % 2 ? '1' : '2');
        const int key = i % 2 ? Qt::Key_1 : Qt::Key_2;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(source, &press);
        const auto end = std::chrono::steady_clock::now();
        if (i >= kWarmUp)
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (target->text() != source->text() || source->text().size() != 1) {
        std::fprintf(stderr, "unexpected texts: %s %s\n", qPrintable(source->text()),
            qPrintable(target->text()));
        return 1;
    }

    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p90 = micros[micros.size() * 9 / 10];
    std::printf("keystroke into a plain QLineEdit writing a second one, %d keystrokes\n", kRuns);
    std::printf("  median %.2f us   p90 %.2f us\n", median, p90);
    return 0;
}
