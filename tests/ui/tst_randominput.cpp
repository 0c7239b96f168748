// SPDX-License-Identifier: MIT
// Thousands of random user actions on the window from fixed seeds: key presses into whatever
// has the focus, pastes, list picks, arrow presses, Reverse clicks, taps, the tempo editor and
// mouse clicks into the fields. After every action nothing has crashed, every value edit holds
// a text of its own form (or a result text the window itself writes), the digit edits hold at
// most three digits, the result fields hold readable texts, and no action reports more than
// one error.
//
// A failing row prints its seed, the step and the last actions. To replay a seed of your own:
// METRILO_RANDOM_SEED=<seed> [METRILO_RANDOM_ACTIONS=<n>] [METRILO_RANDOM_SEPARATOR=.]
// [METRILO_RANDOM_TRACE=1] tst_randominput
#include "helper_form.h"

#include "core/numbertext.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tupdown.h"
#include "platform/tvalidatoredit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// A data row builds one window in a FormHarness and drives it with one Session, which draws its
// choices from a single Random seeded by the row. The loop checks the untouched window first, then
// alternates act() and check() until the row's action count is reached or check() returns a text.
// Longer gestures are split into steps in a queue, so check() runs between two presses or two keys
// of the same gesture. The message handler is swapped before the first row and put back after the
// last.
class tst_RandomInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void randomInputKeepsEveryFieldInForm_data();
    void randomInputKeepsEveryFieldInForm();
};

namespace {

// Must be set before quietPlatformNotes gets a message, because that function calls it without a
// null test.
QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform says for every pop-up that it cannot raise it or grab the keyboard;
// thousands of those lines would hide the test's own output.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings are dropped, and only by the start of their text, so the rest of the sentence
    // may differ. The same words at another severity still pass through.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    g_previousHandler(type, context, message);
}

// splitmix64: the same seed gives the same actions on every platform and library.
class Random
{
public:
    explicit Random(quint64 seed)
        : m_state(seed)
    {
    }

    // The state only moves by a fixed odd step, so it visits all 2^64 values before it repeats and
    // a seed of 0 works like any other. The mixing below shapes the returned number and is not fed
    // back. The unsigned arithmetic is meant to wrap.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of zero or less it returns 0 without drawing a number, so such a
    // call does not shift the sequence that follows.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3. If high is less than
    // low the result is low, which randomPointIn relies on for very small widgets.
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T &pick(const std::vector<T> &items)
    {
        // An empty list makes at() throw, since below(0) is 0. The result refers into the list, so
        // a caller that passes a temporary must copy the item within the same expression, as
        // randomField does.
        return items.at(std::size_t(below(int(items.size()))));
    }

private:
    quint64 m_state;
};

// One key press with the text its event carries. A null name marks a typed character, for which
// keyName shows the quoted text instead. Names point at string literals, so the copies queued in
// m_pending need not own them.
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    const char *name;
};

// Accepts null because its argument is often QApplication::focusWidget(), which is null when
// nothing has the focus.
QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

QString quoted(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// One run of random actions against a harnessed window.
class Session
{
public:
    // Keeps a reference to the harness and plain pointers to the widgets of its form, so the
    // harness must outlive the session.
    Session(FormHarness &harness, quint64 seed, bool separatorChanges)
        : m_harness(harness)
        , m_form(harness.form)
        , m_random(seed)
        , m_seed(seed)
        , m_separatorChanges(separatorChanges)
        , m_trace(qEnvironmentVariableIntValue("METRILO_RANDOM_TRACE") == 1)
    {
        // These lists decide which rule check() applies to a field. The pair edits are a subset of
        // the value edits and are allowed result texts as well; SongBmp and BCInput are not.
        m_valueEdits = { m_form->TimeEdit, m_form->BPMEdit, m_form->NewTimeEdit, m_form->NewBPMEdit,
            m_form->SongBmp, m_form->BCInput };
        m_pairEdits
            = { m_form->TimeEdit, m_form->BPMEdit, m_form->NewTimeEdit, m_form->NewBPMEdit };
        m_digitEdits = { m_form->Measures, m_form->SongMeasures };
        m_lists = { m_form->Groove, m_form->SongBeats, m_form->CBNote };
        m_upDowns = { m_form->UpDown1, m_form->UpDown2, m_form->UpDown3 };
    }

    // One random action, as a user would do it.
    void act()
    {
        // Taken before every action, so check() can tell a field that this action emptied from one
        // that was already empty.
        m_songMeasuresBefore = m_form->SongMeasures->text();
        // Steps that an earlier action started (presses held on an arrow, keys for the tempo
        // editor) come first, one per action.
        if (!m_pending.empty()) {
            runPending();
            return;
        }
        // Typing comes in runs of keys, as a user types a number.
        if (m_keysToType > 0) {
            --m_keysToType;
            typeKey();
            return;
        }
        // The limits are cumulative, in thousandths: 45% typing, 8% pastes, 8% lists, 10% arrows,
        // 3% Reverse, 6% taps, 4% tempo editor, 12% clicks, 1% metronome, 2% waiting. The last 1%
        // changes the separator, or types a key where the row keeps it fixed. Moving a limit or
        // adding a draw changes what every fixed seed does.
        const int roll = m_random.below(1000);
        if (roll < 450) {
            // Up to five more keys follow in later calls, so a run is one to six keys long.
            m_keysToType = m_random.below(6);
            typeKey();
        } else if (roll < 530)
            pasteText();
        else if (roll < 610)
            changeList();
        else if (roll < 710)
            pressUpDown();
        else if (roll < 740)
            clickReverse();
        else if (roll < 800)
            tapCount();
        else if (roll < 840)
            openTempoEditor();
        else if (roll < 960)
            clickIntoField();
        else if (roll < 970)
            toggleMetronome();
        else if (roll < 990)
            letTimePass();
        else if (m_separatorChanges)
            changeSeparator();
        else
            typeKey();
    }

    // What is wrong after an action, or an empty text. `errorsBefore` is the count of error
    // reports before the action.
    QString check(qsizetype errorsBefore) const
    {
        // Read anew on each call because changeSeparator may have switched it. The patterns below
        // are built from it, and the first rule that fails is the one reported.
        const QString separator = m_harness.separator;
        // Without escaping, a point would match any character and "12x500" would pass as a
        // fixed-point value.
        const QString sep = QRegularExpression::escape(separator);
        // A value as the window writes it through FormatFixed: fixed point with three decimals,
        // or the exponent form once the integer digits exceed the precision.
        const QRegularExpression fixed(QStringLiteral("^-?[0-9]+%1[0-9]{3}$").arg(sep));
        // With a comma as separator this takes "3,072E7" and "1E7", but not "0,5E7" or "1E+7": the
        // leading digit is not zero and a plus sign is not written.
        const QRegularExpression exponent(QStringLiteral("^-?[1-9](%1[0-9]+)?E-?[0-9]+$").arg(sep));
        // The point is literal here, whatever the separator in use. "3:07.250" passes and
        // "3:60.000" does not, while the part before the colon may have any number of digits.
        const QRegularExpression duration(QStringLiteral("^-?[0-9]+:[0-5][0-9]\\.[0-9]{3}$"));
        const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
        const QString zero = QString::fromStdString(metrilo::ZeroText(separator.toStdString()));

        for (const TFnpNumericEdit *edit : m_valueEdits) {
            const QString text = edit->text();
            // Every value edit must follow a change of the separator at once, including the tempo
            // editor while it is hidden.
            if (edit->decimalSeparator() != separator)
                return QStringLiteral("%1 types the separator %2, the window uses %3")
                    .arg(describe(edit), quoted(edit->decimalSeparator()), quoted(separator));
            const int decimals = edit == m_form->BCInput ? 1 : 3;
            if (edit->decimals() != decimals)
                return QStringLiteral("%1 has %2 decimals")
                    .arg(describe(edit))
                    .arg(edit->decimals());
            // An edit's own form is enough for all six fields. Only the pair edits get a second
            // chance below, so an exponent text in SongBmp or BCInput is a failure.
            if (edit->isOwnForm(text))
                continue;
            // The four fields of the tempo and stretch pairs also show the results the window
            // writes into them.
            const bool pair
                = std::find(m_pairEdits.begin(), m_pairEdits.end(), edit) != m_pairEdits.end();
            if (pair && (text == zero || exponent.match(text).hasMatch()))
                continue;
            return QStringLiteral("%1 holds %2, not a text of its form")
                .arg(describe(edit), quoted(text));
        }
        for (const TValidatorEdit *edit : m_digitEdits) {
            if (!digits.match(edit->text()).hasMatch())
                return QStringLiteral("%1 holds %2").arg(describe(edit), quoted(edit->text()));
        }
        for (const QLineEdit *edit :
            { m_form->PercentEdit, m_form->NoteLength, m_form->Freqedit }) {
            const QString text = edit->text();
            const bool readable
                = text == zero || fixed.match(text).hasMatch() || exponent.match(text).hasMatch();
            if (!readable)
                return QStringLiteral("%1 holds %2, not a result text")
                    .arg(describe(edit), quoted(text));
        }
        if (!duration.match(m_form->Length->text()).hasMatch())
            return QStringLiteral("Length holds %1").arg(quoted(m_form->Length->text()));
        static const QStringList captions = { QStringLiteral("% (No change)"),
            QStringLiteral("% (slower)"), QStringLiteral("% (faster)") };
        if (!captions.contains(m_form->ChangeLabel->text()))
            return QStringLiteral("ChangeLabel reads %1").arg(quoted(m_form->ChangeLabel->text()));
        const long double tempo = m_form->BeatCount->value();
        // The finite test is needed besides the sign test, because a NaN compares false with 0 and
        // would slip through "tempo < 0".
        if (!std::isfinite(tempo) || tempo < 0)
            return QStringLiteral("BeatCount holds %1").arg(double(tempo));
        for (const QComboBox *list : m_lists) {
            if (list->currentIndex() < 0)
                return QStringLiteral("%1 lost its selection").arg(describe(list));
        }
        // An open pop-up would take the keys of the following actions, so sendKey and changeList
        // both finish with closePopup.
        if (QWidget *popup = QApplication::activePopupWidget())
            return QStringLiteral("a pop-up was left open: %1").arg(describe(popup));
        if (!m_form->isVisible())
            return QStringLiteral("the window was closed");

        const QStringList &errors = m_harness.errors;
        // The harness list runs over the whole row, so only the growth belongs to this action: 4
        // before and 6 after means two reports, which is a failure.
        const qsizetype reports = errors.size() - errorsBefore;
        if (reports > 1)
            return QStringLiteral("%1 error reports for one action: %2")
                .arg(reports)
                .arg(errors.mid(errorsBefore).join(QStringLiteral(" | ")));
        // Emptying the song's measure count is the one action that must report: the song
        // length cannot read an empty count.
        const QString songMeasures = m_form->SongMeasures->text();
        // More than one report has already returned above, so this catches an emptied field that
        // gave none. A field that was empty before the action asks for nothing. At the first check
        // the stored text is empty too, so the rule cannot fire there.
        if (songMeasures.isEmpty() && songMeasures != m_songMeasuresBefore && reports != 1)
            return QStringLiteral("emptying SongMeasures gave %1 error reports").arg(reports);
        if (reports == 1) {
            // The dot has to match line breaks as well, since the quoted part of a message may
            // hold pasted text. The anchors make the whole report match one of the known texts.
            static const QRegularExpression known(
                QStringLiteral("^'.*' ist kein gültiger (Gleitkommawert|Integerwert)$"
                               "|^Ungültige Gleitkommaoperation$|^Unable to create a timer$"),
                QRegularExpression::DotMatchesEverythingOption);
            // With exactly one new report, the last entry is the one from this action.
            if (!known.match(errors.last()).hasMatch())
                return QStringLiteral("unexpected error report %1").arg(quoted(errors.last()));
        }
        return {};
    }

    QString failureReport(int step, const QString &failure) const
    {
        // The failure text goes in last because it may quote a caption with a percent sign. An
        // earlier arg() could have its inserted text read as a place marker by the next one.
        QString report = QStringLiteral("seed %1 (separator %2), action %3: %4\nlast actions:\n")
                             .arg(m_seed)
                             .arg(quoted(m_harness.separator))
                             .arg(step)
                             .arg(failure);
        // Oldest first, so the last line is the action after which the check failed. At step 0
        // there are no lines.
        for (const QString &line : m_log)
            report += QStringLiteral("  ") + line + QLatin1Char('\n');
        report += QStringLiteral("fields:");
        // The element type is written out so that fields of different edit classes can stand in
        // one list; deduction would need the same pointer type for all of them.
        for (const QLineEdit *edit : std::initializer_list<const QLineEdit *> { m_form->Measures,
                 m_form->TimeEdit, m_form->BPMEdit, m_form->NewTimeEdit, m_form->NewBPMEdit,
                 m_form->PercentEdit, m_form->SongMeasures, m_form->SongBmp, m_form->Length,
                 m_form->NoteLength, m_form->Freqedit, m_form->BCInput })
            report += QStringLiteral(" %1=%2").arg(describe(edit), quoted(edit->text()));
        return report;
    }

    // Leaves the window quiet: no pop-up, no metronome.
    void finish()
    {
        // The pop-up goes first, since it would take the click meant for the button. The button is
        // clicked only while the metronome runs, because a click on a stopped one would start it.
        closePopup();
        if (m_form->metronomeOn())
            QTest::mouseClick(m_form->ClickBtn, Qt::LeftButton);
    }

    int actionCount() const { return m_actions; }
    int reactivations() const { return m_reactivations; }
    int keysWithoutFocus() const { return m_keysWithoutFocus; }

private:
    // Called exactly once for each act(), after the action is done, so m_actions equals the step
    // number in the test loop. With the trace on, an action that crashes is therefore the one
    // after the last printed line.
    void log(const QString &line)
    {
        ++m_actions;
        if (m_trace)
            qInfo("%d: %s", m_actions, qPrintable(line));
        m_log.push_back(line);
        // Keeps the newest 30 lines for the failure report, however long the run is.
        if (m_log.size() > 30)
            m_log.pop_front();
    }

    // A widget has a window handle only once its native window exists, so the form must have been
    // shown before a key is sent.
    QWindow *window() const { return m_form->windowHandle(); }

    // Sends a key through the window as the desktop does: to the open pop-up, else to the
    // focus widget, shortcuts first.
    void sendKey(const Key &key)
    {
        QTest::sendKeyEvent(QTest::Click, window(), key.key, key.text, key.modifiers);
        // The key itself may have opened a list. Closing it here gives the next action, and the
        // check before it, the plain window again.
        closePopup();
    }

    // A list opened by a key (Space in a list) is closed again as a user would, with Esc.
    void closePopup()
    {
        // Three tries at most, so a pop-up that ignores Esc cannot keep the loop going. Whatever
        // is still open after them is closed directly.
        for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i)
            QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_Escape, QString(), Qt::NoModifier);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // The offscreen platform hands the activation to a pop-up and does not give it back
        // when the pop-up closes; a desktop does, so the window is activated again.
        if (QApplication::activeWindow() != m_form) {
            QApplication::setActiveWindow(m_form);
            m_form->activateWindow();
            // On a timeout the macro records the failure and returns from closePopup alone; its
            // callers carry on. It needs a function that returns void.
            QVERIFY(QTest::qWaitForWindowActive(m_form));
            ++m_reactivations;
        }
    }

    // Qt's key codes for ASCII letters and digits are their upper-case character codes, so 'a' is
    // sent as Key_A while the text stays "a". No Shift is set for capitals; the case is carried by
    // the text.
    static Key character(QChar c)
    {
        const QChar upper = c.toUpper();
        Qt::Key key = Qt::Key(upper.unicode());
        if (c == QLatin1Char('-'))
            key = Qt::Key_Minus;
        return { key, Qt::NoModifier, QString(c), nullptr };
    }

    Key randomKey()
    {
        // The three tables are static and so built once. An entry listed twice would come up twice
        // as often, since pick() gives every entry the same chance.
        static const std::vector<Key> editing = {
            { Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), "Backspace" },
            { Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"), "Delete" },
            { Qt::Key_Left, Qt::NoModifier, {}, "Left" },
            { Qt::Key_Right, Qt::NoModifier, {}, "Right" },
            { Qt::Key_Home, Qt::NoModifier, {}, "Home" },
            { Qt::Key_End, Qt::NoModifier, {}, "End" },
            { Qt::Key_Left, Qt::ShiftModifier, {}, "Shift+Left" },
            { Qt::Key_Right, Qt::ShiftModifier, {}, "Shift+Right" },
            { Qt::Key_Home, Qt::ShiftModifier, {}, "Shift+Home" },
            { Qt::Key_End, Qt::ShiftModifier, {}, "Shift+End" },
            { Qt::Key_Up, Qt::NoModifier, {}, "Up" },
            { Qt::Key_Down, Qt::NoModifier, {}, "Down" },
            { Qt::Key_PageUp, Qt::NoModifier, {}, "PageUp" },
            { Qt::Key_PageDown, Qt::NoModifier, {}, "PageDown" },
        };
        // Copy, cut and paste share the clipboard that pasteText fills, so a Ctrl+V from here
        // inserts whatever the last of them left there.
        static const std::vector<Key> control = {
            { Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), "Ctrl+A" },
            { Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "Ctrl+C" },
            { Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"), "Ctrl+X" },
            { Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), "Ctrl+V" },
        };
        // Return and the keypad's Enter have different key codes, so both are tried.
        static const std::vector<Key> moving = {
            { Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "Enter" },
            { Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "keypad Enter" },
            { Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "Esc" },
            { Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "Tab" },
            { Qt::Key_Backtab, Qt::ShiftModifier, {}, "Backtab" },
        };
        static const QString letters = QStringLiteral("aeEbxzZ+ /");
        // Holds a full-width one and an Arabic-Indic three, which Unicode counts as digits
        // although they lie outside 0 to 9. An edit that tests with QChar::isDigit would take them
        // and then fail the patterns in check().
        static const QString unicode = QStringLiteral("\u00e4\u20ac\uff11\u0663\u00b7\u066b");

        // In percent: 30 digits, 10 comma or point, 5 minus, 5 letters, 3 from the Unicode set, 27
        // editing, 8 clipboard and select-all, 12 from the last table. Comma and point are equally
        // likely whatever the separator, so about half of them are the wrong one.
        const int roll = m_random.below(100);
        if (roll < 30)
            return character(QChar(u'0' + m_random.below(10)));
        if (roll < 40)
            return character(m_random.chance(50) ? QLatin1Char(',') : QLatin1Char('.'));
        if (roll < 45)
            return character(QLatin1Char('-'));
        if (roll < 50)
            return character(letters.at(m_random.below(int(letters.size()))));
        if (roll < 53)
            return character(unicode.at(m_random.below(int(unicode.size()))));
        if (roll < 80)
            return m_random.pick(editing);
        if (roll < 88)
            return m_random.pick(control);
        return m_random.pick(moving);
    }

    static QString keyName(const Key &key)
    {
        return key.name ? QString::fromLatin1(key.name) : quoted(key.text);
    }

    void typeKey() { typeKey(randomKey()); }

    void typeKey(const Key &key)
    {
        // Such a key is still sent and logged. The count goes into the summary line of the row, so
        // a run that mostly types into nothing can be noticed.
        if (!QApplication::focusWidget())
            ++m_keysWithoutFocus;
        // Noted before the key is sent, because a key such as Tab moves the focus and the log must
        // name the field that received it.
        const QString target = describe(QApplication::focusWidget());
        sendKey(key);
        log(QStringLiteral("key %1 -> %2").arg(keyName(key), target));
    }

    QString randomText()
    {
        const QString sep = m_harness.separator;
        const QString other = sep == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
        // Built on each call because several pieces depend on the current separator. Among them
        // are texts that a general number parser would take but a field must not keep, such as
        // "0x1F", "INF" and "1e400", which is too large for a double.
        const std::vector<QString> pieces = { QStringLiteral("0"), QStringLiteral("1"),
            QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("120"), QStringLiteral("999"),
            QStringLiteral("0000"), sep, other, QStringLiteral("-"), QStringLiteral("+"),
            QStringLiteral("E7"), QStringLiteral("e-3"), QStringLiteral("E"),
            QStringLiteral("3") + sep + QStringLiteral("072E7"), QStringLiteral("1E7"),
            QStringLiteral("1") + other + QStringLiteral("5"), QStringLiteral(" "),
            QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("\n"),
            QStringLiteral("\u00e4"), QStringLiteral("\u20ac"), QStringLiteral("\uff11\uff12"),
            QStringLiteral("\u0663"), QStringLiteral("x"), QStringLiteral("abc"),
            QStringLiteral("0x1F"), QStringLiteral("INF"), QStringLiteral("NAN"),
            QStringLiteral("1e400"), QString() };
        QString text;
        // None to four pieces are joined, so "12", the separator and "7" can give "12,7", and an
        // empty paste is possible too.
        const int count = m_random.below(5);
        for (int i = 0; i < count; ++i)
            text += m_random.pick(pieces);
        // Now and then a long run of digits: tempos and times far beyond any sample.
        if (m_random.chance(4)) {
            // One text in a hundred (25% of 4%) gets 300 to 420 digits, around and beyond the
            // roughly 308 digits a double can reach.
            const int length
                = m_random.chance(25) ? m_random.between(300, 420) : m_random.between(8, 30);
            for (int i = 0; i < length; ++i)
                text += QChar(u'0' + m_random.below(10));
        }
        return text;
    }

    // A field to click into: mostly one that takes typing, now and then a result field.
    QLineEdit *randomField()
    {
        if (m_random.chance(20)) {
            return m_random.pick(std::vector<QLineEdit *> {
                m_form->PercentEdit, m_form->Length, m_form->NoteLength, m_form->Freqedit });
        }
        std::vector<QLineEdit *> fields = { m_form->Measures, m_form->TimeEdit, m_form->BPMEdit,
            m_form->NewTimeEdit, m_form->NewBPMEdit, m_form->SongMeasures, m_form->SongBmp };
        // The tempo editor is a choice only while it is open, as a user cannot click a hidden
        // field.
        if (m_form->BCInput->isVisible())
            fields.push_back(m_form->BCInput);
        return m_random.pick(fields);
    }

    // Stays clear of the outermost pixels: a field of 50 by 20 gives x from 1 to 48 and y from 2
    // to 17.
    QPoint randomPointIn(const QWidget *widget)
    {
        return { m_random.between(1, widget->width() - 2),
            m_random.between(2, widget->height() - 3) };
    }

    void pasteText()
    {
        const QString text = randomText();
        // Set before the two ways part, since both paste from the clipboard. The text stays there
        // for later Ctrl+V keys.
        QGuiApplication::clipboard()->setText(text);
        // Half of the pastes go to whatever has the focus, which may be a list or a button as well
        // as a field.
        if (m_random.chance(50)) {
            const QString target = describe(QApplication::focusWidget());
            sendKey({ Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), "Ctrl+V" });
            log(QStringLiteral("paste %1 by Ctrl+V -> %2").arg(quoted(text), target));
            return;
        }
        QLineEdit *field = randomField();
        // The click gives the field the focus and puts the cursor at a random place, so the paste
        // can land in the middle of the old text.
        QTest::mouseClick(field, Qt::LeftButton, {}, randomPointIn(field));
        const bool all = m_random.chance(40);
        if (all)
            sendKey({ Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), "Ctrl+A" });
        if (auto *digits = qobject_cast<TValidatorEdit *>(field)) {
            // The digit edits refuse Ctrl+V; their edit menu's Paste is the way in.
            digits->paste();
        } else {
            sendKey({ Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), "Ctrl+V" });
        }
        log(QStringLiteral("paste %1 into %2%3")
                .arg(quoted(text), describe(field), all ? QStringLiteral(" over all") : QString()));
    }

    void changeList()
    {
        QComboBox *list = m_lists.at(std::size_t(m_random.below(int(m_lists.size()))));
        // The focus is set directly because a mouse click on the list would drop it down, and the
        // keys below are meant for a closed list.
        list->setFocus(Qt::TabFocusReason);
        if (m_random.chance(50)) {
            // Keys on the closed list.
            static const std::vector<Key> keys = {
                { Qt::Key_Up, Qt::NoModifier, {}, "Up" },
                { Qt::Key_Down, Qt::NoModifier, {}, "Down" },
                { Qt::Key_Home, Qt::NoModifier, {}, "Home" },
                { Qt::Key_End, Qt::NoModifier, {}, "End" },
                { Qt::Key_PageUp, Qt::NoModifier, {}, "PageUp" },
                { Qt::Key_PageDown, Qt::NoModifier, {}, "PageDown" },
                { Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), "1" },
                { Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), "3" },
                { Qt::Key_4, Qt::NoModifier, QStringLiteral("4"), "4" },
                { Qt::Key_7, Qt::NoModifier, QStringLiteral("7"), "7" },
            };
            const Key key = m_random.pick(keys);
            sendKey(key);
            log(QStringLiteral("list %1 key %2 -> %3")
                    .arg(describe(list), keyName(key))
                    .arg(list->currentIndex()));
            return;
        }
        // A pick from the dropped-down list: arrows through it, then Enter, or Esc to leave it.
        list->showPopup();
        const int moves = m_random.below(12);
        for (int i = 0; i < moves && QApplication::activePopupWidget(); ++i) {
            // Sent without sendKey, which would close the list after the first arrow.
            QTest::sendKeyEvent(QTest::Click, window(),
                m_random.chance(70) ? Qt::Key_Down : Qt::Key_Up, QString(), Qt::NoModifier);
        }
        const bool pick = m_random.chance(80);
        // If the list has already gone, Enter or Esc would reach the window instead, so it is not
        // sent.
        if (QApplication::activePopupWidget())
            QTest::sendKeyEvent(QTest::Click, window(), pick ? Qt::Key_Return : Qt::Key_Escape,
                pick ? QStringLiteral("\r") : QStringLiteral("\x1b"), Qt::NoModifier);
        closePopup();
        log(QStringLiteral("list %1 dropped down, %2 moves, %3 -> %4")
                .arg(describe(list))
                .arg(moves)
                .arg(pick ? QStringLiteral("picked") : QStringLiteral("left"))
                .arg(list->currentIndex()));
    }

    // A run of presses on one arrow; each press is an action of its own.
    void pressUpDown()
    {
        TUpDown *upDown = m_upDowns.at(std::size_t(m_random.below(int(m_upDowns.size()))));
        const bool up = m_random.chance(50);
        // One run in ten is long, 20 to 140 presses, so that a value is carried far from where it
        // started.
        const int presses
            = m_random.chance(10) ? m_random.between(20, 140) : m_random.between(1, 3);
        QAbstractButton *arrow = up ? upDown->upButton() : upDown->downButton();
        const QString name
            = describe(upDown) + (up ? QStringLiteral(" up") : QStringLiteral(" down"));
        for (int i = 1; i <= presses; ++i) {
            // Captures copies, because the step runs in a later act() when the locals here are
            // gone. For three presses, the first runs now and the other two take the next two
            // actions.
            m_pending.push_back([this, arrow, name, i, presses] {
                QTest::mouseClick(arrow, Qt::LeftButton);
                log(QStringLiteral("%1, press %2 of %3").arg(name).arg(i).arg(presses));
            });
        }
        runPending();
    }

    void clickReverse()
    {
        QTest::mouseClick(m_form->CBReverse, Qt::LeftButton);
        log(QStringLiteral("click CBReverse -> %1").arg(m_form->CBReverse->isChecked()));
    }

    void tapCount()
    {
        const int roll = m_random.below(100);
        // Milliseconds since the last tap: 5% none, 5% up to 20, 75% from 150 to 1500, 12% from
        // 1500 to 6000, 3% close to the full 32-bit range. As beat intervals, 150 and 1500 ms are
        // 400 and 40 beats per minute.
        std::uint32_t elapsed;
        if (roll < 5)
            elapsed = 0;
        else if (roll < 10)
            elapsed = std::uint32_t(m_random.between(1, 20));
        else if (roll < 85)
            elapsed = std::uint32_t(m_random.between(150, 1500));
        else if (roll < 97)
            elapsed = std::uint32_t(m_random.between(1500, 6000));
        else
            elapsed = 0xFFF00000u + std::uint32_t(m_random.below(0x100000)); // across a wrap
        // The harness clock moves first, so the tap below already sees the new time.
        m_harness.advance(elapsed);
        const bool reset = m_random.chance(8);
        m_harness.tap(reset ? Qt::ControlModifier : Qt::NoModifier);
        log(QStringLiteral("tap%1 after %2 ms -> %3")
                .arg(reset ? QStringLiteral(" with Ctrl") : QString())
                .arg(elapsed)
                .arg(double(m_form->BeatCount->value())));
    }

    // Ctrl and a button released over the display; then, as actions of their own, a few keys
    // (mostly digits) and Enter or Esc.
    void openTempoEditor()
    {
        const bool ctrl = m_random.chance(85);
        QTest::mouseClick(m_form->BeatCount, m_random.chance(80) ? Qt::LeftButton : Qt::RightButton,
            ctrl ? Qt::ControlModifier : Qt::NoModifier, randomPointIn(m_form->BeatCount));
        log(QStringLiteral("%1release on BeatCount -> BCInput %2")
                .arg(ctrl ? QStringLiteral("Ctrl+") : QString(),
                    m_form->BCInput->isVisible() ? QStringLiteral("open")
                                                 : QStringLiteral("closed")));
        // In the other 30% nothing is queued, so an editor that was opened stays open for the
        // random actions that follow.
        if (!m_random.chance(70))
            return;
        const int count = m_random.below(7);
        for (int i = 0; i < count; ++i) {
            // The keys are drawn now and typed later. They go to whatever has the focus by then,
            // so if the editor did not open they land elsewhere in the window.
            const Key key
                = m_random.chance(75) ? character(QChar(u'0' + m_random.below(10))) : randomKey();
            m_pending.push_back([this, key] { typeKey(key); });
        }
        const Key end = m_random.chance(70)
            ? Key { Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "Enter" }
            : Key { Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "Esc" };
        m_pending.push_back([this, end] { typeKey(end); });
    }

    void runPending()
    {
        // Moved out and removed before it runs, so the queue is already consistent if a step adds
        // to it. The queue must not be empty: act() tests for that, and pressUpDown has queued at
        // least one press.
        const std::function<void()> step = std::move(m_pending.front());
        m_pending.pop_front();
        step();
    }

    void clickIntoField()
    {
        QLineEdit *field = randomField();
        const QPoint from = randomPointIn(field);
        const int roll = m_random.below(100);
        QString how;
        if (roll < 70) {
            QTest::mouseClick(field, Qt::LeftButton, {}, from);
            how = QStringLiteral("click");
        } else if (roll < 80) {
            QTest::mouseClick(field, Qt::LeftButton, {}, from);
            QTest::mouseDClick(field, Qt::LeftButton, {}, from);
            how = QStringLiteral("double-click");
        } else if (roll < 90) {
            QTest::mouseClick(field, Qt::LeftButton, Qt::ShiftModifier, from);
            how = QStringLiteral("Shift+click");
        } else {
            // The second point is drawn only for a drag, so the other kinds of click use fewer
            // random numbers.
            const QPoint to = randomPointIn(field);
            QTest::mousePress(field, Qt::LeftButton, {}, from);
            QTest::mouseMove(field, to);
            QTest::mouseRelease(field, Qt::LeftButton, {}, to);
            how = QStringLiteral("drag to %1").arg(to.x());
        }
        log(QStringLiteral("%1 into %2 at %3 -> selected %4")
                .arg(how, describe(field))
                .arg(from.x())
                .arg(quoted(field->selectedText())));
    }

    void toggleMetronome()
    {
        QTest::mouseClick(m_form->ClickBtn, Qt::LeftButton);
        log(QStringLiteral("ClickBtn -> %1").arg(m_form->ClickBtn->text()));
    }

    void letTimePass()
    {
        // A short real wait lets timers fire; otherwise only events that are already due are
        // handled. The seed fixes the choice, but what happens during the wait depends on real
        // time.
        if (m_random.chance(20))
            QTest::qWait(m_random.between(1, 30));
        else
            QCoreApplication::processEvents();
        log(QStringLiteral("time passes"));
    }

    void changeSeparator()
    {
        // Switched before the event goes out, because sendEvent runs the window's handlers before
        // it returns. Anything but a comma becomes a comma.
        m_harness.separator
            = m_harness.separator == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
        // The event can live on the stack because sendEvent, unlike postEvent, does not take
        // ownership.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(m_form, &change);
        log(QStringLiteral("regional settings: separator %1").arg(quoted(m_harness.separator)));
    }

    FormHarness &m_harness;
    TForm1 *m_form;
    Random m_random;
    quint64 m_seed;
    bool m_separatorChanges;
    bool m_trace;
    int m_actions = 0;
    int m_reactivations = 0;
    int m_keysWithoutFocus = 0;
    int m_keysToType = 0;
    // The queued steps capture this session's address, so the session must not be copied or moved
    // while any are waiting.
    std::deque<std::function<void()>> m_pending;
    QString m_songMeasuresBefore;
    std::deque<QString> m_log;
    std::vector<TFnpNumericEdit *> m_valueEdits;
    std::vector<TFnpNumericEdit *> m_pairEdits;
    std::vector<TValidatorEdit *> m_digitEdits;
    std::vector<QComboBox *> m_lists;
    std::vector<TUpDown *> m_upDowns;
};

} // namespace

void tst_RandomInput::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(quietPlatformNotes);
}

void tst_RandomInput::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void tst_RandomInput::randomInputKeepsEveryFieldInForm_data()
{
    // The values streamed into a row must follow this order of columns and have exactly these
    // types, hence the quint64 casts in the rows below.
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("separatorChanges");

    const QString comma = QStringLiteral(",");
    const QString point = QStringLiteral(".");
    bool own = false;
    // True only if the whole variable reads as a decimal number, so an unset or misspelt value
    // falls back to the built-in rows. A seed of 0 counts as given.
    const quint64 seed = qEnvironmentVariable("METRILO_RANDOM_SEED").toULongLong(&own);
    if (own) {
        // A value that is not a number reads as 0, and the row then only checks the fresh window.
        const int actions = qEnvironmentVariableIsSet("METRILO_RANDOM_ACTIONS")
            ? qEnvironmentVariableIntValue("METRILO_RANDOM_ACTIONS")
            : 3000;
        const QString separator = qEnvironmentVariableIsSet("METRILO_RANDOM_SEPARATOR")
            ? qEnvironmentVariable("METRILO_RANDOM_SEPARATOR")
            : comma;
        // A seed of one's own runs with separator changes. Seeds 1 and 77 given this way therefore
        // part from their built-in rows at the first roll of 990 or more.
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed)))
            << seed << separator << actions << true;
        return;
    }
    QTest::newRow("seed 1 comma") << quint64(1) << comma << 4000 << false;
    QTest::newRow("seed 77 point") << quint64(77) << point << 4000 << false;
    QTest::newRow("seed 2005 point, separator changes") << quint64(2005) << point << 4000 << true;
    QTest::newRow("seed 2023 comma, separator changes") << quint64(2023) << comma << 4000 << true;
    QTest::newRow("seed 4242 comma, separator changes") << quint64(4242) << comma << 4000 << true;
}

void tst_RandomInput::randomInputKeepsEveryFieldInForm()
{
    QFETCH(quint64, seed);
    QFETCH(QString, separator);
    QFETCH(int, actions);
    QFETCH(bool, separatorChanges);

    // Declared before the session so that it is destroyed after it.
    FormHarness harness(separator);
    Session session(harness, seed, separatorChanges);
    // With 0 as the earlier count, reports made while the window was built are judged too: one
    // known report passes, two fail.
    const QString initial = session.check(0);
    QVERIFY2(initial.isEmpty(), qPrintable(session.failureReport(0, initial)));

    for (int step = 1; step <= actions; ++step) {
        const qsizetype errorsBefore = harness.errors.size();
        session.act();
        const QString failure = session.check(errorsBefore);
        if (!failure.isEmpty()) {
            // Must come before QFAIL, which returns from this function and would leave the
            // metronome running or a pop-up open.
            session.finish();
            QFAIL(qPrintable(session.failureReport(step, failure)));
        }
    }
    session.finish();
    // Printed only for a row that ran to its end. Beeps, keys without focus and re-activations are
    // not judged; they show whether the run really exercised the window.
    qInfo("seed %llu: %d actions, %lld error reports, %d beeps, %d keys without focus, "
          "%d re-activations",
        seed, session.actionCount(), static_cast<long long>(harness.errors.size()), harness.beeps,
        session.keysWithoutFocus(), session.reactivations());
}

QTEST_MAIN(tst_RandomInput)
#include "tst_randominput.moc"
