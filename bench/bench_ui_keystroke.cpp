// SPDX-License-Identifier: MIT
// One keystroke's recalculation: a digit typed into BPMEdit runs the edit's typing rules, its
// change handler, the core's conversion and the write of TimeEdit with its own change handler.
// Prints the median and the 90th percentile of many keystrokes in microseconds.
#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"
#include "ui/main.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ErrorReporter::setSink(
        [](const QString &message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });

    TForm1 form;
    form.setDecimalSeparatorSource([] { return QStringLiteral(","); });
    form.FormCreate();
    form.show();
    QApplication::setActiveWindow(&form);
    form.BPMEdit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (!form.BPMEdit->hasFocus()) {
        std::fprintf(stderr, "BPMEdit did not get the focus\n");
        return 1;
    }

    constexpr int kWarmUp = 500;
    constexpr int kRuns = 20000;
    std::vector<double> micros;
    micros.reserve(kRuns);
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        // A selected text and a digit that changes it: each keystroke is one full chain.
        form.BPMEdit->selectAll();
        const QChar digit = QLatin1Char(i % 2 ? '1' : '2');
        const int key = i % 2 ? Qt::Key_1 : Qt::Key_2;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(form.BPMEdit, &press);
        const auto end = std::chrono::steady_clock::now();
        if (i >= kWarmUp)
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    const QString expected = QStringLiteral("120,000");
    form.BPMEdit->selectAll();
    for (const char *digits : { "1", "2", "0" }) {
        QKeyEvent press(
            QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(digits));
        QApplication::sendEvent(form.BPMEdit, &press);
    }
    if (form.BPMEdit->text() != expected || form.TimeEdit->text() != QStringLiteral("2,000")) {
        std::fprintf(stderr, "unexpected texts: %s %s\n", qPrintable(form.BPMEdit->text()),
            qPrintable(form.TimeEdit->text()));
        return 1;
    }

    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p90 = micros[micros.size() * 9 / 10];
    std::printf("keystroke recalculation (BPMEdit -> TimeEdit), %d keystrokes\n", kRuns);
    std::printf("  median %.2f us   p90 %.2f us   goal < 50 us\n", median, p90);
    return 0;
}
