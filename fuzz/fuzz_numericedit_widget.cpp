// SPDX-License-Identifier: MIT
// The widget-level companion of fuzz_numericedit (which drives the typing rules themselves, far
// faster): checks what the widget adds around the rules, the key mapping, the clipboard, the
// caret and selection it hands over, and the change signal. Drives a TFnpNumericEdit with key
// sequences decoded from the input: digits, separators, "-", Backspace, Delete, caret keys
// with and without Shift, Ctrl+A/C/X/V with short clipboard texts, other editing shortcuts, and
// program writes (setValue, setText of exponent texts, setDecimals, setSelection). After every step
// the text must be of the edit's own form (or the foreign text the program wrote, its sign toggled
// at most), readable, and textChanged must have been raised exactly once when the text changed and
// never otherwise.
//
// Input: byte 0 picks the decimals (0..9), byte 1 the separator ("," or "."), every further
// byte one step (its low five bits the step, the next bit Shift for caret keys), some steps
// taking their arguments from the bytes after them.
#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"

#include "core/numbertext.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QString>
#include <QTest>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

namespace {

class Bytes
{
public:
    Bytes(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

QString g_log; // the steps of the current input, printed with a failure

[[noreturn]] void fail(const QString &what, const QString &before, const QString &after)
{
    std::fprintf(stderr, "fuzz_numericedit_widget: %s\n  before '%s' after '%s'\n  steps: %s\n",
        qPrintable(what), qPrintable(before), qPrintable(after), qPrintable(g_log));
    std::abort();
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "-"? one or more digits, then (with decimals) the separator and exactly `decimals` digits.
bool ownForm(const QString &text, const QString &separator, int decimals)
{
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype integerStart = i;
    while (i < text.size() && isAsciiDigit(text.at(i)))
        ++i;
    if (i == integerStart)
        return false;
    if (decimals == 0)
        return i == text.size();
    if (text.mid(i, separator.size()) != separator)
        return false;
    i += separator.size();
    if (text.size() - i != decimals)
        return false;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text.at(i)))
            return false;
    }
    return true;
}

QString toggledSign(const QString &text)
{
    return text.startsWith(QLatin1Char('-')) ? text.mid(1) : QLatin1Char('-') + text;
}

bool readable(const QString &text, const QString &separator)
{
    const QByteArray t = text.toUtf8();
    const QByteArray s = separator.toUtf8();
    try {
        const metrilo::Extended v
            = metrilo::ParseDecimal(std::string_view(t.constData(), std::size_t(t.size())),
                std::string_view(s.constData(), std::size_t(s.size())));
        return std::isfinite(v);
    } catch (const metrilo::ConversionError &) {
        return false;
    }
}

// True for a readable text whose value lies beyond the double range.
bool beyondDouble(const QString &text, const QString &separator)
{
    const QByteArray t = text.toUtf8();
    const QByteArray s = separator.toUtf8();
    try {
        const metrilo::Extended v
            = metrilo::ParseDecimal(std::string_view(t.constData(), std::size_t(t.size())),
                std::string_view(s.constData(), std::size_t(s.size())));
        return std::fabs(v) > metrilo::Extended(std::numeric_limits<double>::max());
    } catch (const metrilo::ConversionError &) {
        return false;
    }
}

QApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_numericedit_widget";
    static char *argv[] = { name, nullptr };
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *created = new QApplication(argc, argv);
        ErrorReporter::setSink([](const QString &message) {
            fail(QStringLiteral("error reported: ") + message, QString(), QString());
        });
        return created;
    }();
    return *app;
}

// A short text from a small alphabet of characters a user might paste.
QString shortText(Bytes &in)
{
    static const char kAlphabet[] = "0123456789,.-E e+a\xB7";
    const int length = in.next() % 9;
    QString text;
    for (int k = 0; k < length; ++k) {
        const char c = kAlphabet[in.next() % (sizeof kAlphabet - 1)];
        text += c == '\xB7' ? QChar(0x00B7) : QChar(QLatin1Char(c));
    }
    return text;
}

// A finite double: a small mantissa scaled by a power of ten, or eight raw bytes.
double someDouble(Bytes &in)
{
    const std::uint8_t kind = in.next();
    if (kind & 1) {
        std::uint8_t raw[8];
        for (std::uint8_t &b : raw)
            b = in.next();
        double value;
        std::memcpy(&value, raw, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }
    const auto mantissa = std::int16_t(in.next() | (in.next() << 8));
    return mantissa * std::pow(10.0, int(kind >> 1) % 24 - 10);
}

// An exponent text as the tool writes into an edit ("3,072E7", "-1E8"), with the edit's
// separator, the other one (unreadable), or the zero text of the comma.
QString exponentText(Bytes &in, const QString &separator)
{
    const std::uint8_t kind = in.next();
    if (kind % 8 == 7)
        return QStringLiteral("0,000");
    const QString other
        = separator == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
    const QString sep = kind % 8 == 6 ? other : separator;
    QString text;
    if (kind & 0x10)
        text += QLatin1Char('-');
    text += QChar(u'1' + in.next() % 9);
    const int decimals = in.next() % 7;
    if (decimals > 0) {
        text += sep;
        for (int k = 0; k < decimals; ++k)
            text += QChar(u'0' + in.next() % 10);
    }
    text += QLatin1Char('E');
    if (kind & 0x20)
        text += QLatin1Char('-');
    text += QString::number(in.next() % 40);
    return text;
}

struct Shortcut
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *name;
};

// Editing shortcuts of a line edit that must not break the form (or must act through it).
constexpr Shortcut kShortcuts[] = {
    { Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z" },
    { Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y" },
    { Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Z" },
    { Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace" },
    { Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Delete" },
    { Qt::Key_Delete, Qt::ShiftModifier, "Shift+Delete" },
    { Qt::Key_Insert, Qt::ShiftModifier, "Shift+Insert" },
    { Qt::Key_Insert, Qt::ControlModifier, "Ctrl+Insert" },
    { Qt::Key_K, Qt::ControlModifier, "Ctrl+K" },
    { Qt::Key_U, Qt::ControlModifier, "Ctrl+U" },
    { Qt::Key_Backspace, Qt::ShiftModifier, "Shift+Backspace" },
    { Qt::Key_Up, Qt::NoModifier, "Up" },
    { Qt::Key_Down, Qt::NoModifier, "Down" },
    { Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Left" },
    { Qt::Key_Right, Qt::ControlModifier, "Ctrl+Right" },
    { Qt::Key_5, Qt::AltModifier, "Alt+5" },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    application();
    Bytes in(data, size);
    const int decimals = in.next() % 10;
    const QString separator = (in.next() & 1) ? QStringLiteral(".") : QStringLiteral(",");

    // Every input starts from the same clipboard and a fresh edit.
    QGuiApplication::clipboard()->setText(QString());
    auto edit = std::make_unique<TFnpNumericEdit>();
    edit->setDecimalSeparator(separator);
    edit->setDecimals(decimals);
    edit->setValue(0.0);
    int changes = 0;
    QObject::connect(edit.get(), &QLineEdit::textChanged, [&changes] { ++changes; });
    g_log = QStringLiteral("decimals %1 separator '%2';").arg(decimals).arg(separator);

    int currentDecimals = decimals;
    QString foreign; // the last text the program wrote that is not of the own form
    while (!in.atEnd()) {
        const std::uint8_t step = in.next();
        const bool shift = step & 0x20;
        const QString before = edit->text();
        const bool selectionBefore = edit->hasSelectedText();
        changes = 0;
        // What the step may do to a text of the own form without a selection.
        enum class Expect { Anything, Unchanged, SignToggled } expect = Expect::Anything;
        QString name;

        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(edit.get(), k, modifiers);
        };
        const auto typeChar = [&](char c) { QTest::keyClick(edit.get(), c); };

        switch (step & 0x1F) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            name = QString(QChar(u'0' + (step & 0x1F)));
            typeChar(char('0' + (step & 0x1F)));
            break;
        case 10:
            name = QStringLiteral("sep");
            typeChar(separator.at(0).toLatin1());
            expect = Expect::Unchanged;
            break;
        case 11:
            name = QStringLiteral("othersep");
            typeChar(separator == QLatin1String(",") ? '.' : ',');
            expect = Expect::Unchanged;
            break;
        case 12:
            name = QStringLiteral("minus");
            typeChar('-');
            expect = Expect::SignToggled;
            break;
        case 13:
            name = QStringLiteral("BS");
            key(Qt::Key_Backspace);
            break;
        case 14:
            name = QStringLiteral("Del");
            key(Qt::Key_Delete);
            break;
        case 15:
        case 16:
        case 17:
        case 18: {
            static constexpr Qt::Key kCaret[]
                = { Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End };
            static constexpr const char *kNames[] = { "Left", "Right", "Home", "End" };
            name = QString::fromLatin1(shift ? "Shift+" : "") + kNames[(step & 0x1F) - 15];
            key(kCaret[(step & 0x1F) - 15], shift ? Qt::ShiftModifier : Qt::NoModifier);
            expect = Expect::Unchanged;
            break;
        }
        case 19:
            name = QStringLiteral("Ctrl+A");
            key(Qt::Key_A, Qt::ControlModifier);
            expect = Expect::Unchanged;
            break;
        case 20:
            name = QStringLiteral("Ctrl+C");
            key(Qt::Key_C, Qt::ControlModifier);
            expect = Expect::Unchanged;
            break;
        case 21:
            name = QStringLiteral("Ctrl+X");
            key(Qt::Key_X, Qt::ControlModifier);
            break;
        case 22: {
            const QString clip = shortText(in);
            name = QStringLiteral("Ctrl+V '%1'").arg(clip);
            QGuiApplication::clipboard()->setText(clip);
            key(Qt::Key_V, Qt::ControlModifier);
            break;
        }
        case 23:
            name = QStringLiteral("Ctrl+V");
            key(Qt::Key_V, Qt::ControlModifier);
            break;
        case 24: {
            const double value = someDouble(in);
            name = QStringLiteral("setValue(%1)").arg(value, 0, 'g', 17);
            edit->setValue(value);
            break;
        }
        case 25: {
            const QString text = exponentText(in, separator);
            name = QStringLiteral("setText('%1')").arg(text);
            edit->setText(text);
            foreign = ownForm(text, separator, currentDecimals) ? QString() : text;
            break;
        }
        case 26: {
            const int wanted = in.next() % 10;
            name = QStringLiteral("setDecimals(%1)").arg(wanted);
            currentDecimals = wanted;
            edit->setDecimals(currentDecimals);
            break;
        }
        case 27: {
            const int start = in.next() % 24;
            const int length = in.next() % 24;
            name = QStringLiteral("setSelection(%1, %2)").arg(start).arg(length);
            edit->setSelection(start, length);
            expect = Expect::Unchanged;
            break;
        }
        case 28: {
            static constexpr char kOthers[] = { 'a', ' ', 'E', 'e', '+', '/', 'x', '#' };
            const char c = kOthers[in.next() % sizeof kOthers];
            name = QStringLiteral("char '%1'").arg(QLatin1Char(c));
            typeChar(c);
            expect = Expect::Unchanged;
            break;
        }
        case 29:
            name = shift ? QStringLiteral("Esc") : QStringLiteral("Enter");
            key(shift ? Qt::Key_Escape : Qt::Key_Return);
            expect = Expect::Unchanged;
            break;
        case 30: {
            const Shortcut &s = kShortcuts[in.next() % (sizeof kShortcuts / sizeof *kShortcuts)];
            name = QString::fromLatin1(s.name);
            key(s.key, s.modifiers);
            break;
        }
        default: {
            const QString clip = shortText(in);
            name = QStringLiteral("typeText('%1')").arg(clip);
            edit->typeText(clip);
            break;
        }
        }
        g_log
            += QLatin1Char(' ') + name + QStringLiteral(" -> '") + edit->text() + QLatin1Char('\'');

        const QString after = edit->text();
        if (after != before && changes != 1)
            fail(QStringLiteral("%1 textChanged for one change").arg(changes), before, after);
        if (after == before && changes != 0)
            fail(QStringLiteral("%1 textChanged without a change").arg(changes), before, after);

        if (ownForm(after, separator, currentDecimals)) {
            foreign.clear();
            // A value beyond the double range is refused with the conversion error; any other
            // text of the own form reads as a finite double.
            try {
                const double value = edit->value();
                if (!std::isfinite(value))
                    fail(QStringLiteral("value() is not finite"), before, after);
            } catch (const metrilo::ConversionError &e) {
                if (!beyondDouble(after, separator))
                    fail(QStringLiteral("value() of the own form throws: ")
                            + QString::fromUtf8(e.what()),
                        before, after);
            }
        } else if (foreign.isEmpty() || (after != foreign && after != toggledSign(foreign))) {
            fail(QStringLiteral("text not of the own form after ") + name, before, after);
        } else if (readable(foreign, separator) && !readable(after, separator)) {
            fail(QStringLiteral("a readable text became unreadable after ") + name, before, after);
        }

        const bool ownBefore = ownForm(before, separator, currentDecimals);
        if (ownBefore && !selectionBefore) {
            if (expect == Expect::Unchanged && after != before)
                fail(name + QStringLiteral(" changed the text"), before, after);
            if (expect == Expect::SignToggled && after != toggledSign(before))
                fail(name + QStringLiteral(" did not just toggle the sign"), before, after);
        } else if (expect == Expect::Unchanged && name != QLatin1String("sep") && after != before) {
            // Caret keys, copying and characters that are not taken never edit.
            fail(name + QStringLiteral(" changed the text"), before, after);
        }
    }
    // Nothing runs an event loop here: deliver what was posted, deferred deletions included.
    edit.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

// The font configuration library keeps a cache that it never frees; not ours to report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
