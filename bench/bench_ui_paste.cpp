// SPDX-License-Identifier: MIT
// Pasting a long text into "Time [s]": Ctrl+V over the selected field with 10,000, 100,000 and
// 1,000,000 digits on the clipboard, timed from the key press until the window has handled it
// and repainted (the edit's rules, its one change, the tempo written into BPMEdit). Prints the
// median and the slowest of the runs in milliseconds and the ratio to the first paste size.
// For comparison, the same digits typed one at a time through the typing rules, as a paste
// was typed before (model only, the shorter lengths: it grows with the square of the length).
//
// Usage: bench_ui_paste [runs [characters...]]   (default 9 runs of 10000 100000 1000000)
#include "core/numericentry.h"
#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"
#include "ui/main.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

QString digits(int count)
{
    QString text;
    text.reserve(count);
    for (int k = 0; k < count; ++k)
        text += QChar(u'1' + k % 9);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // Digits beyond the number range are refused by the tempo's reader with the conversion
    // error, as the user sees it; the box is counted instead of shown.
    int errors = 0;
    ErrorReporter::setSink([&errors](const QString &) { ++errors; });

    TForm1 form;
    form.setDecimalSeparatorSource([] { return QStringLiteral(","); });
    form.FormCreate();
    form.show();
    QApplication::setActiveWindow(&form);
    form.TimeEdit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (!form.TimeEdit->hasFocus()) {
        std::fprintf(stderr, "TimeEdit did not get the focus\n");
        return 1;
    }

    std::printf("paste into TimeEdit, %d runs each\n", runs);
    std::printf("| characters | median (ms) | slowest (ms) | ratio to the first |\n");
    std::printf("|---:|---:|---:|---:|\n");
    double first = 0;
    std::vector<int> counts;
    for (int k = 2; k < argc; ++k)
        counts.push_back(std::max(1, std::atoi(argv[k])));
    if (counts.empty())
        counts = { 10000, 100000, 1000000 };
    for (const int count : counts) {
        QGuiApplication::clipboard()->setText(digits(count));
        std::vector<double> times;
        for (int run = 0; run < runs + 1; ++run) {
            form.TimeEdit->setText(QStringLiteral("0,000"));
            form.TimeEdit->selectAll();
            QApplication::processEvents();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            const auto start = Clock::now();
            QApplication::sendEvent(form.TimeEdit, &press);
            QApplication::processEvents();
            const auto end = Clock::now();
            if (run > 0) // the first run warms the caches
                times.push_back(milliseconds(start, end));
        }
        const QString shown = form.TimeEdit->text();
        if (!shown.startsWith(QStringLiteral("123456789"))
            || shown.size() != std::min(count + 4, form.TimeEdit->maxLength())) {
            std::fprintf(stderr, "unexpected text after the paste\n");
            return 1;
        }
        const double middle = median(times);
        if (first == 0)
            first = middle;
        std::printf("| %d | %.3f | %.3f | %.2f |\n", count, middle,
            *std::max_element(times.begin(), times.end()), middle / first);
    }

    std::printf("(conversion errors reported: %d)\n", errors);
    std::printf("\nthe typing rules alone (model, typeText), same texts\n");
    std::printf("| characters | median (ms) | ratio to the first |\n|---:|---:|---:|\n");
    first = 0;
    for (const int count : counts) {
        const std::u16string text = digits(count).toStdU16String();
        const metrilo::NumericEntry entry(u",", 3);
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            metrilo::NumericEntry::State state;
            state.text = u"0,000";
            state.selectionStart = 0;
            state.selectionLength = 5;
            state.cursor = 5;
            const auto start = Clock::now();
            entry.typeText(state, text);
            times.push_back(milliseconds(start, Clock::now()));
        }
        const double middle = median(times);
        if (first == 0)
            first = middle;
        std::printf("| %d | %.3f | %.2f |\n", count, middle, middle / first);
    }

    std::printf("\ntyped one character at a time through the rules (model only)\n");
    std::printf("| characters | median (ms) | ratio to 10,000 |\n|---:|---:|---:|\n");
    first = 0;
    for (const int count : { 10000, 20000, 30000 }) {
        const std::u16string text = digits(count).toStdU16String();
        const metrilo::NumericEntry entry(u",", 3);
        std::vector<double> times;
        for (int run = 0; run < std::min(runs, 3); ++run) {
            metrilo::NumericEntry::State state;
            state.text = u"0,000";
            state.selectionStart = 0;
            state.selectionLength = 5;
            state.cursor = 5;
            const auto start = Clock::now();
            for (const char16_t c : text)
                entry.typeChar(state, c);
            times.push_back(milliseconds(start, Clock::now()));
        }
        const double middle = median(times);
        if (first == 0)
            first = middle;
        std::printf("| %d | %.3f | %.2f |\n", count, middle, middle / first);
    }
    return 0;
}
