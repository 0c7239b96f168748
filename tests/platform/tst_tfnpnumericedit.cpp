// SPDX-License-Identifier: MIT
#include "platform/tfnpnumericedit.h"
#include "testsupport.h"

#include "platform/decimalseparator.h"
#include "platform/errorreporter.h"
#include "platform/handlerguard.h"

#include "core/numbertext.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Types `keys` into `widget` as a user does. "{BS}", "{DEL}", "{LEFT}", "{RIGHT}", "{HOME}",
// "{END}", "{ESC}", "{ENTER}", "{CTRL+C}", "{CTRL+X}", "{CTRL+V}" stand for those keys; every
// other character is typed as it is.
void typeKeys(QWidget *widget, const QString &keys)
{
    // Each token is closed by its brace, so none is the beginning of another and the order of the
    // table does not matter.
    static const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } specials[] = {
        { "{BS}", Qt::Key_Backspace, Qt::NoModifier },
        { "{DEL}", Qt::Key_Delete, Qt::NoModifier },
        { "{LEFT}", Qt::Key_Left, Qt::NoModifier },
        { "{RIGHT}", Qt::Key_Right, Qt::NoModifier },
        { "{HOME}", Qt::Key_Home, Qt::NoModifier },
        { "{END}", Qt::Key_End, Qt::NoModifier },
        { "{ESC}", Qt::Key_Escape, Qt::NoModifier },
        { "{ENTER}", Qt::Key_Return, Qt::NoModifier },
        { "{CTRL+C}", Qt::Key_C, Qt::ControlModifier },
        { "{CTRL+X}", Qt::Key_X, Qt::ControlModifier },
        { "{CTRL+V}", Qt::Key_V, Qt::ControlModifier },
    };
    int at = 0;
    while (at < keys.size()) {
        bool special = false;
        for (const auto &entry : specials) {
            const QString name = QString::fromLatin1(entry.name);
            // Near the end of the string mid returns fewer characters, which simply do not match.
            if (keys.mid(at, name.size()) == name) {
                QTest::keyClick(widget, entry.key, entry.modifiers);
                // Steps over the whole token: in "5{BS}" the index goes from 0 to 1 and then to 5,
                // which ends the loop.
                at += int(name.size());
                special = true;
                break;
            }
        }
        // A brace that starts no known token is typed as an ordinary character.
        if (!special) {
            QTest::keyClick(widget, keys.at(at).toLatin1());
            ++at;
        }
    }
}

// Selects [start, start + length) or, with length 0, puts the caret at `start`.
void placeCaret(QLineEdit *edit, int start, int length)
{
    // A selection leaves the caret at its end: start 2 and length 2 on "1,234" mark "23" and put
    // the caret at 4.
    if (length == 0)
        edit->setCursorPosition(start);
    else
        edit->setSelection(start, length);
}

} // namespace

// Drives the edit mainly through key events and checks the texts it emits as well as the one it
// ends with. Much depends on whether a text has the edit's own form: an optional minus, integer
// digits, then the separator and exactly the set number of decimals. Such a text is edited in
// place, while others, such as "3,072E7", are kept until a key replaces them.
class tst_TFnpNumericEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void typing_data();
    void typing();
    void startsAsZeroRightAligned();
    void equalTextRaisesNothing();
    void setValueWritesFixedDecimals_data();
    void setValueWritesFixedDecimals();
    void valueReadsExponentTextAndRefusesOthers();
    void changingDecimalsRewritesOwnForm();
    void keyPressHandlerSeesCharactersFirst();
    void keyPressHandlerCanSwallowOrReplace();
    void keyPressHandlerFailureIsReportedOnce();
    void pasteIsTypedThroughTheRules_data();
    void pasteIsTypedThroughTheRules();
    void pasteOfAMillionCharactersChangesOnce_data();
    void pasteOfAMillionCharactersChangesOnce();
    void cutLeavesTextOfOwnForm();
    void copyChangesNothing();
    void contextMenuCommandsFollowTheRules();
    void focusSelectsAllByKeyboardOrProgram_data();
    void focusSelectsAllByKeyboardOrProgram();
    void tabKeyIntoEditSelectsAll();
    void mouseClickPlacesCaretWithoutSelecting();
    void invalidEntryOnFocusOut_data();
    void invalidEntryOnFocusOut();

private:
    // Owns both edits as child widgets, so the two raw pointers below are valid only between init
    // and cleanup.
    std::unique_ptr<QWidget> m_window;
    // A plain line edit that takes the focus when a test needs it outside the numeric edit.
    QLineEdit *m_before = nullptr;
    TFnpNumericEdit *m_edit = nullptr;
    // Filled by the sink from init. Tests that expect no failure check that it is empty, since a
    // report does not fail a test by itself.
    QStringList m_reported;
};

// Qt Test calls this before each test function and before each data row, so no row sees text or
// settings from the one before.
void tst_TFnpNumericEdit::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    // Created before the numeric edit, which puts it first in the tab order; the Tab key test
    // relies on that.
    m_before = new QLineEdit(m_window.get());
    m_edit = new TFnpNumericEdit(m_window.get());
    layout->addWidget(m_before);
    layout->addWidget(m_edit);
    // A fixed separator makes the expected texts independent of the system's locale. With three
    // decimals and the value 0 the edit now shows "0,000".
    m_edit->setDecimalSeparator(QStringLiteral(","));
    m_edit->setDecimals(3);
    m_edit->setValue(0);
    m_reported.clear();
    ErrorReporter::setSink([this](const QString &message) { m_reported << message; });
}

void tst_TFnpNumericEdit::cleanup()
{
    // Drops the lambda that refers to this object; init installs a new one for the next test.
    ErrorReporter::setSink({});
    m_window.reset();
}

// Each row sets a text and a caret or selection, types keys and lists the text of each textChanged
// in order. An empty list means that the keys raised nothing, and the text is then expected
// unchanged.
void tst_TFnpNumericEdit::typing_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start"); // caret, or start of the selection
    QTest::addColumn<int>("length"); // selected characters; -1 selects all
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("cursor"); // caret afterwards

    const QString comma = QStringLiteral(",");
    const QString point = QStringLiteral(".");

    QTest::newRow("digits into selected zero build the integer part")
        << comma << 3 << "0,000" << 0 << -1 << "120" << QStringList { "1,000", "12,000", "120,000" }
        << 3;
    // The separator key raises nothing: it moves the caret from 2 to 3, behind the comma. The 5
    // then overwrites the first decimal and the caret ends at 4.
    QTest::newRow("separator key jumps to the decimals")
        << comma << 3 << "0,000" << 0 << -1 << "12,5" << QStringList { "1,000", "12,000", "12,500" }
        << 4;
    // The separator over the selected "0,000" gives the same text again, so nothing is emitted for
    // it. The digits 1, 2 and 3 fill the decimals, and 4 and 5 find no place left.
    QTest::newRow("decimals overwrite and stop at the last one")
        << comma << 3 << "0,000" << 0 << -1 << ",12345" << QStringList { "0,100", "0,120", "0,123" }
        << 5;
    QTest::newRow("other characters are dropped silently")
        << comma << 3 << "0,000" << 0 << -1 << "a1+b 2" << QStringList { "1,000", "12,000" } << 2;
    QTest::newRow("the other decimal symbol is dropped")
        << comma << 3 << "0,000" << 0 << -1 << "1.5" << QStringList { "1,000", "15,000" } << 2;
    // The caret moves with the sign: from 2 to 3 when the minus appears and back to 2 when it
    // goes.
    QTest::newRow("minus toggles the sign")
        << comma << 3 << "0,000" << 0 << -1 << "12--"
        << QStringList { "1,000", "12,000", "-12,000", "12,000" } << 2;
    // The minus over the selection leaves a signed zero, which the 7 then replaces: "-0,000"
    // becomes "-7,000", not "-70,000".
    QTest::newRow("minus first gives a negative entry")
        << comma << 3 << "0,000" << 0 << -1 << "-7,5"
        << QStringList { "-0,000", "-7,000", "-7,500" } << 4;
    QTest::newRow("zero over a lone zero changes nothing")
        << comma << 3 << "0,000" << 1 << 0 << "00" << QStringList {} << 1;
    // The caret stands before the zero, yet the result is "4,000" and not "40,000".
    QTest::newRow("digit replaces a lone zero wherever the caret is")
        << comma << 3 << "0,000" << 0 << 0 << "4" << QStringList { "4,000" } << 1;
    QTest::newRow("no leading zero in front of digits")
        << comma << 3 << "12,000" << 0 << 0 << "0" << QStringList {} << 0;
    QTest::newRow("digit inserted inside the integer part")
        << comma << 3 << "12,000" << 1 << 0 << "5" << QStringList { "152,000" } << 2;
    QTest::newRow("typing at the end of full decimals takes nothing")
        << comma << 3 << "1,234" << 5 << 0 << "9" << QStringList {} << 5;
    QTest::newRow("backspace in the decimals appends a zero")
        << comma << 3 << "1,234" << 5 << 0 << "{BS}{BS}" << QStringList { "1,230", "1,200" } << 3;
    // Removing the 2 moves 3 and 4 one place to the left, and a zero fills the end, so there are
    // still three decimals.
    QTest::newRow("backspace inside the decimals shifts the rest left")
        << comma << 3 << "1,234" << 3 << 0 << "{BS}" << QStringList { "1,340" } << 2;
    // The separator itself cannot be deleted. The first Backspace takes the 2 in front of it, the
    // second turns the 1 into a zero, and the third finds only that zero and raises nothing. The
    // caret stays behind the comma, at 2.
    QTest::newRow("backspace behind the separator removes the last integer digit")
        << comma << 3 << "12,500" << 3 << 0 << "{BS}{BS}{BS}" << QStringList { "1,500", "0,500" }
        << 2;
    QTest::newRow("backspace of the only integer digit leaves zero")
        << comma << 3 << "5,000" << 1 << 0 << "{BS}" << QStringList { "0,000" } << 1;
    // Without the 1 the integer part would read "05", so the zero goes as well.
    QTest::newRow("backspace of a leading digit drops the zeros behind it")
        << comma << 3 << "105,000" << 1 << 0 << "{BS}" << QStringList { "5,000" } << 0;
    QTest::newRow("backspace behind the sign removes it")
        << comma << 3 << "-5,000" << 1 << 0 << "{BS}" << QStringList { "5,000" } << 0;
    QTest::newRow("backspace at the start does nothing")
        << comma << 3 << "5,000" << 0 << 0 << "{BS}" << QStringList {} << 0;
    QTest::newRow("delete inside the decimals appends a zero")
        << comma << 3 << "1,234" << 2 << 0 << "{DEL}{DEL}" << QStringList { "1,340", "1,400" } << 2;
    // Delete steps over the separator just as Backspace does: the 2 goes and the rest moves up,
    // while the caret stays at 1.
    QTest::newRow("delete before the separator takes the first decimal")
        << comma << 3 << "1,234" << 1 << 0 << "{DEL}" << QStringList { "1,340" } << 1;
    QTest::newRow("delete of the only integer digit leaves zero")
        << comma << 3 << "7,500" << 0 << 0 << "{DEL}" << QStringList { "0,500" } << 0;
    QTest::newRow("delete at the end does nothing")
        << comma << 3 << "1,234" << 5 << 0 << "{DEL}" << QStringList {} << 5;
    // The selected "23" turns into zeros, which would give "1,004", and the 9 overwrites the first
    // of them. Only the final "1,904" is emitted, not the step between.
    QTest::newRow("selected decimals become zeros before the digit")
        << comma << 3 << "1,234" << 2 << 2 << "9" << QStringList { "1,904" } << 3;
    QTest::newRow("selected integer digits are replaced")
        << comma << 3 << "123,000" << 0 << 2 << "4" << QStringList { "43,000" } << 1;
    // The selection is "3,4". The integer digit is removed, the separator stays and the decimal 4
    // becomes a zero, which leaves "12,056".
    QTest::newRow("selection across the separator")
        << comma << 3 << "123,456" << 2 << 3 << "{BS}" << QStringList { "12,056" } << 2;
    QTest::newRow("separator over a full selection starts the decimals of zero")
        << comma << 3 << "5,250" << 0 << -1 << ",7" << QStringList { "0,000", "0,700" } << 3;
    QTest::newRow("selected zero and a typed zero raise nothing")
        << comma << 3 << "0,000" << 0 << -1 << "0" << QStringList {} << 1;
    // End and two steps left put the caret at 4, so the 9 overwrites the 4. Home and one step
    // right put it at 1, where the 7 is inserted because integer digits do not overwrite.
    QTest::newRow("navigation keys move the caret")
        << comma << 3 << "12,345" << 0 << 0 << "{END}{LEFT}{LEFT}9{HOME}{RIGHT}7"
        << QStringList { "12,395", "172,395" } << 2;
    // Without decimals the separator key has nowhere to jump and is dropped, so "1,2" types 12.
    QTest::newRow("no decimals: a whole number without separator")
        << comma << 0 << "0" << 0 << -1 << "1,2-" << QStringList { "1", "12", "-12" } << 3;
    // The last 5 is dropped because the only decimal is already filled; nothing is rounded up.
    QTest::newRow("one decimal as the tempo editor") << comma << 1 << "118,3" << 0 << -1 << "99,95"
                                                     << QStringList { "9,0", "99,0", "99,9" } << 4;

    QTest::newRow("point: digits into selected zero")
        << point << 3 << "0.000" << 0 << -1 << "120" << QStringList { "1.000", "12.000", "120.000" }
        << 3;
    QTest::newRow("point: separator key jumps to the decimals")
        << point << 3 << "0.000" << 0 << -1 << "2.25" << QStringList { "2.000", "2.200", "2.250" }
        << 4;
    QTest::newRow("point: a comma is dropped")
        << point << 3 << "0.000" << 0 << -1 << "1,5" << QStringList { "1.000", "15.000" } << 2;
    QTest::newRow("point: backspace keeps three decimals")
        << point << 3 << "3.142" << 5 << 0 << "{BS}" << QStringList { "3.140" } << 4;

    // Text with an exponent cannot be edited digit by digit, so the first digit replaces it
    // wherever the caret is.
    QTest::newRow("exponent text: a digit starts a fresh number")
        << comma << 3 << "3,072E7" << 7 << 0 << "5" << QStringList { "5,000" } << 1;
    // The sign is the exception: it is toggled without turning the text into the edit's own form.
    QTest::newRow("exponent text: minus toggles its sign")
        << comma << 3 << "3,072E7" << 7 << 0 << "--" << QStringList { "-3,072E7", "3,072E7" } << 7;
    QTest::newRow("exponent text: backspace clears to zero")
        << comma << 3 << "1E7" << 3 << 0 << "{BS}" << QStringList { "0,000" } << 1;
    QTest::newRow("exponent text: selected and retyped")
        << comma << 3 << "3,072E7" << 0 << -1 << "12" << QStringList { "1,000", "12,000" } << 2;
    // The comma makes this a foreign text while the separator is a point, so the 7 starts a new
    // number in spite of the caret at the end.
    QTest::newRow("comma zero text under a point separator is retyped")
        << point << 3 << "0,000" << 5 << 0 << "7.5" << QStringList { "7.000", "7.500" } << 3;
    // An empty text is taken as zero: the separator first writes "0,000" and puts the caret behind
    // the comma.
    QTest::newRow("empty text: the separator starts the decimals of zero")
        << comma << 3 << "" << 0 << 0 << ",5" << QStringList { "0,000", "0,500" } << 3;
}

void tst_TFnpNumericEdit::typing()
{
    QFETCH(QString, separator);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, keys);
    QFETCH(QStringList, emitted);
    QFETCH(int, cursor);

    m_edit->setDecimalSeparator(separator);
    m_edit->setDecimals(decimals);
    m_edit->setText(text);
    // The program may write any text, and the edit must not bring it into its own form. The rows
    // with exponent, foreign or empty text depend on that.
    QCOMPARE(m_edit->text(), text);
    if (length < 0)
        m_edit->selectAll();
    else
        placeCaret(m_edit, start, length);

    // Started after the setup, so only changes caused by the keys are counted.
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, keys);

    QCOMPARE(emittedTexts(changes), emitted);
    QCOMPARE(m_edit->text(), emitted.isEmpty() ? text : emitted.last());
    QCOMPARE(m_edit->cursorPosition(), cursor);
    QVERIFY(m_reported.isEmpty());
}

void tst_TFnpNumericEdit::startsAsZeroRightAligned()
{
    // A new edit, because init has already changed the separator, decimals and value of m_edit.
    TFnpNumericEdit edit;
    QCOMPARE(edit.decimals(), 2);
    QCOMPARE(edit.decimalSeparator(), systemDecimalSeparator());
    QCOMPARE(edit.text(), QStringLiteral("0") + systemDecimalSeparator() + QStringLiteral("00"));
    QVERIFY(edit.alignment() & Qt::AlignRight);
    // Both bounds start equal, and equal bounds switch the range check off, so a new edit accepts
    // any number.
    QCOMPARE(edit.minValue(), 0.0);
    QCOMPARE(edit.maxValue(), 0.0);
}

void tst_TFnpNumericEdit::equalTextRaisesNothing()
{
    m_edit->setValue(2.5);
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    m_edit->setValue(2.5);
    m_edit->setText(QStringLiteral("2,500"));
    QCOMPARE(changes.count(), 0);
    // The same number but a different text. The comparison is made on the text, so this counts as
    // a change.
    m_edit->setText(QStringLiteral("2,5"));
    QCOMPARE(changes.count(), 1);
}

void tst_TFnpNumericEdit::setValueWritesFixedDecimals_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("rounded to three decimals") << 3 << 1234.5678 << "1234,568";
    // Rounds to zero at three decimals, and the sign has to go with the lost digits, or "-0,000"
    // would appear.
    QTest::newRow("tiny negative has no sign") << 3 << -0.0004 << "0,000";
    QTest::newRow("negative") << 3 << -2.5 << "-2,500";
    // Fixed notation at any size. An exponent is read when the text has one, but setValue does not
    // write it.
    QTest::newRow("no exponent for large values") << 3 << 30720000.0 << "30720000,000";
    QTest::newRow("one decimal") << 1 << 118.3333 << "118,3";
    QTest::newRow("no decimals") << 0 << 41.6 << "42";
}

void tst_TFnpNumericEdit::setValueWritesFixedDecimals()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);

    m_edit->setDecimals(decimals);
    m_edit->setValue(value);
    QCOMPARE(m_edit->text(), text);
}

void tst_TFnpNumericEdit::valueReadsExponentTextAndRefusesOthers()
{
    // 3,072 times ten to the seventh is 30720000.
    m_edit->setText(QStringLiteral("3,072E7"));
    QCOMPARE(m_edit->value(), 30720000.0);
    m_edit->setText(QStringLiteral("-12,500"));
    QCOMPARE(m_edit->value(), -12.5);

    // The separator now differs from the comma in the text below, so value has to refuse that text
    // and not read it as 0.
    m_edit->setDecimalSeparator(QStringLiteral("."));
    m_edit->setText(QStringLiteral("0,000"));
    try {
        m_edit->value();
        QFAIL("a comma text read with a point separator must fail");
    } catch (const metrilo::ConversionError &error) {
        // what() returns UTF-8 bytes, so they are decoded before being compared with the message.
        QCOMPARE(QString::fromUtf8(error.what()),
            QStringLiteral("'0,000' ist kein gültiger Gleitkommawert"));
    }
}

void tst_TFnpNumericEdit::changingDecimalsRewritesOwnForm()
{
    m_edit->setValue(12.5);
    // setValue wrote "12,500" at three decimals; with one decimal the text is cut down to "12,5".
    m_edit->setDecimals(1);
    QCOMPARE(m_edit->text(), QStringLiteral("12,5"));
    // Values above 9 are limited to 9, which decimals() returns and the nine decimals in the text
    // confirm.
    m_edit->setDecimals(12);
    QCOMPARE(m_edit->decimals(), 9);
    QCOMPARE(m_edit->text(), QStringLiteral("12,500000000"));

    // A text of another form is left as the program wrote it.
    m_edit->setText(QStringLiteral("1E7"));
    m_edit->setDecimals(3);
    QCOMPARE(m_edit->text(), QStringLiteral("1E7"));
}

void tst_TFnpNumericEdit::keyPressHandlerSeesCharactersFirst()
{
    QList<QChar> seen;
    QString textWhenSeen;
    // The handler gets the key by reference before the edit acts on it, so the text read here does
    // not yet contain the key's effect.
    m_edit->setKeyPressHandler([&](QChar &key) {
        seen << key;
        textWhenSeen = m_edit->text();
    });
    m_edit->selectAll();
    // Left and Delete do not reach the handler, while Backspace, Escape and Enter arrive as the
    // characters 8, 27 and 13. Backspace is seen although it deletes nothing, as the Left before
    // it has put the caret at 0.
    typeKeys(m_edit, QStringLiteral("5{LEFT}{BS}{DEL}{ESC}{ENTER}x"));

    const QList<QChar> expected { QLatin1Char('5'), QChar(8), QChar(27), QChar(13),
        QLatin1Char('x') };
    QCOMPARE(seen, expected);
    QCOMPARE(textWhenSeen, QStringLiteral("0,000")); // Delete cleared the 5
}

void tst_TFnpNumericEdit::keyPressHandlerCanSwallowOrReplace()
{
    m_edit->setKeyPressHandler([](QChar &key) {
        // A null character tells the edit to drop the key; any other value is handled as if it had
        // been typed.
        if (key == QLatin1Char('5'))
            key = QChar();
        else if (key == QLatin1Char('x'))
            key = QLatin1Char('7');
    });
    m_edit->selectAll();
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    // The 1 is typed, the 5 is swallowed, the x arrives as 7 and makes "17,000", Backspace takes
    // the 7 away, and the last 5 is swallowed again.
    typeKeys(m_edit, QStringLiteral("15x{BS}5"));
    QCOMPARE(emittedTexts(changes), (QStringList { "1,000", "17,000", "1,000" }));

    // A swallowed Backspace deletes nothing.
    m_edit->setKeyPressHandler([](QChar &key) {
        if (key == QChar(8))
            key = QChar();
    });
    typeKeys(m_edit, QStringLiteral("{BS}"));
    QCOMPARE(m_edit->text(), QStringLiteral("1,000"));
}

void tst_TFnpNumericEdit::keyPressHandlerFailureIsReportedOnce()
{
    m_edit->setKeyPressHandler([this](QChar &key) {
        // "abc" is no number, so value throws out of the handler while the edit is handling the
        // Enter key.
        if (key == QChar(13))
            m_edit->value();
    });
    m_edit->setText(QStringLiteral("abc"));
    QSignalSpy returns(m_edit, &QLineEdit::returnPressed);
    typeKeys(m_edit, QStringLiteral("{ENTER}"));
    QCOMPARE(m_reported, QStringList { QStringLiteral("'abc' ist kein gültiger Gleitkommawert") });
    QCOMPARE(returns.count(), 0); // the failure ended the handling of the key
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));

    // A failure inside a change handler raised by typing is reported once, too.
    m_reported.clear();
    // An empty handler removes the one above, so the next failure can come only from the change
    // handler.
    m_edit->setKeyPressHandler({});
    m_edit->setText(QStringLiteral("0,000"));
    // Connected after setText, so only the typed 8 triggers the failing handler. The connection
    // ends when cleanup destroys the edit.
    connect(m_edit, &QLineEdit::textChanged, m_edit,
        [this] { HandlerGuard::run([] { throw metrilo::ConversionError("nested"); }); });
    m_edit->selectAll();
    typeKeys(m_edit, QStringLiteral("8"));
    QCOMPARE(m_reported, QStringList { QStringLiteral("nested") });
    // The text written before the failure stays; only the handling that follows is ended.
    QCOMPARE(m_edit->text(), QStringLiteral("8,000"));
}

void tst_TFnpNumericEdit::pasteIsTypedThroughTheRules_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length"); // -1 selects all
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("result");

    // The letters are dropped, the comma jumps to the decimals, and 5 and 9 overwrite the first
    // two of them: "12,590".
    QTest::newRow("over a selected value") << ","
                                           << "55,000" << 0 << -1 << "1a2,5x9"
                                           << "12,590";
    QTest::newRow("point separator") << "."
                                     << "0.000" << 0 << -1 << "1 234.5"
                                     << "1234.500";
    // The comma is not the separator here and is dropped like a letter, so the digits join to 15.
    QTest::newRow("comma text under a point separator") << "."
                                                        << "0.000" << 0 << -1 << "1,5"
                                                        << "15.000";
    QTest::newRow("at the caret into the integer part") << ","
                                                        << "12,000" << 1 << 0 << "34"
                                                        << "1342,000";
    QTest::newRow("a negative number") << ","
                                       << "0,000" << 0 << -1 << "-0,25"
                                       << "-0,250";
    // The 3, the comma and 072 fill the number. The E is dropped, and the 7 after it finds no free
    // decimal.
    QTest::newRow("an exponent text keeps its digits only") << ","
                                                            << "0,000" << 0 << -1 << "3,072E7"
                                                            << "3,072";
}

void tst_TFnpNumericEdit::pasteIsTypedThroughTheRules()
{
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, clipboard);
    QFETCH(QString, result);

    m_edit->setDecimalSeparator(separator);
    m_edit->setText(text);
    if (length < 0)
        m_edit->selectAll();
    else
        placeCaret(m_edit, start, length);
    QGuiApplication::clipboard()->setText(clipboard);

    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, QStringLiteral("{CTRL+V}"));
    // One change for the whole paste, although the same characters typed as keys would raise
    // several.
    QCOMPARE(emittedTexts(changes), QStringList { result });
}

void tst_TFnpNumericEdit::pasteOfAMillionCharactersChangesOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern"); // repeated to a million characters
    // Only the beginning is compared, because the full number runs up to the edit's length limit.
    QTest::addColumn<QString>("integer"); // the first integer digits expected
    QTest::addColumn<bool>("negative");

    QTest::newRow("digits over a selected zero") << "0,000"
                                                 << "1234567890"
                                                 << "123456789" << false;
    QTest::newRow("digits and letters") << "0,000"
                                        << "9a8b"
                                        << "98989" << false;
    // The pattern fits 333333 times, which makes 666666 minus signs. Each one toggles the sign,
    // and an even number leaves the result positive.
    QTest::newRow("an even run of minus signs") << "5,000"
                                                << "7--"
                                                << "77777" << false;
    QTest::newRow("over an exponent text") << "3,072E7"
                                           << "4"
                                           << "44444" << false;
}

// A pasted text of any length is typed through the rules in one pass: the edit takes digits
// up to its length limit, ignores the rest and raises one change.
void tst_TFnpNumericEdit::pasteOfAMillionCharactersChangesOnce()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, integer);
    QFETCH(bool, negative);

    m_edit->setText(text);
    m_edit->selectAll();
    QGuiApplication::clipboard()->setText(pattern.repeated(1000000 / pattern.size()));
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, QStringLiteral("{CTRL+V}"));
    QCOMPARE(changes.size(), 1);
    const QString result = m_edit->text();
    // Each pattern holds far more digits than fit, so the text must be filled to the last place,
    // with the separator and three decimals counted in.
    QCOMPARE(result.size(), m_edit->maxLength());
    QVERIFY(m_edit->isOwnForm(result));
    QCOMPARE(result.startsWith(QLatin1Char('-')), negative);
    QVERIFY(result.mid(negative ? 1 : 0).startsWith(integer));
    // The patterns contain no separator, so the digits all go to the integer part and the decimals
    // stay zero.
    QVERIFY(result.endsWith(QStringLiteral(",000")));
    QVERIFY(m_reported.isEmpty());
}

void tst_TFnpNumericEdit::cutLeavesTextOfOwnForm()
{
    m_edit->setText(QStringLiteral("123,450"));
    // Selects "23": the clipboard gets exactly that, and the integer part closes up to "1,450".
    m_edit->setSelection(1, 2);
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, QStringLiteral("{CTRL+X}"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("23"));
    QCOMPARE(emittedTexts(changes), QStringList { QStringLiteral("1,450") });

    m_edit->selectAll();
    typeKeys(m_edit, QStringLiteral("{CTRL+X}"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1,450"));
    // Cutting everything leaves zero in the edit's own form, not an empty text.
    QCOMPARE(m_edit->text(), QStringLiteral("0,000"));
    QCOMPARE(changes.count(), 2);
}

void tst_TFnpNumericEdit::copyChangesNothing()
{
    m_edit->setText(QStringLiteral("98,765"));
    m_edit->selectAll();
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, QStringLiteral("{CTRL+C}"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("98,765"));
    QCOMPARE(changes.count(), 0);
    // Copying must not drop the selection either.
    QCOMPARE(m_edit->selectedText(), QStringLiteral("98,765"));
}

void tst_TFnpNumericEdit::contextMenuCommandsFollowTheRules()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_edit->setText(QStringLiteral("123,450"));
    m_edit->setSelection(1, 2);
    // The letter shows that the menu's Paste filters its text just as the keyboard paste does.
    QGuiApplication::clipboard()->setText(QStringLiteral("x7"));
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);

    const auto runMenuCommand = [this](const QString &name) {
        // The event is sent straight to the edit, which opens its menu and returns. The menu can
        // then be searched for and used without a mouse.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), m_edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_edit, &event);
        QMenu *menu = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Only a visible menu counts, since one closed by an earlier call may still be among
            // the top level widgets.
            if (auto *candidate = qobject_cast<QMenu *>(widget);
                candidate && candidate->isVisible())
                menu = candidate;
        }
        // A failing QVERIFY leaves only this lambda. The command is then not run, and the text
        // checks after the call fail too.
        QVERIFY(menu);
        QAction *action = nullptr;
        for (QAction *candidate : menu->actions()) {
            // Compares the beginning only, because Qt can append the shortcut to the action's text
            // after a tab. The "&" of the mnemonic belongs to the name.
            if (candidate->text().startsWith(name))
                action = candidate;
        }
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        // Closed so that the next call finds its own menu and not this one.
        menu->close();
    };

    runMenuCommand(QStringLiteral("&Paste")); // "23" selected: removed, then 7 typed
    QCOMPARE(emittedTexts(changes), QStringList { QStringLiteral("17,450") });
    m_edit->setSelection(2, 2); // ",4": the separator stays, the decimal becomes a zero
    runMenuCommand(QStringLiteral("Cu&t"));
    QCOMPARE(m_edit->text(), QStringLiteral("17,050"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(",4"));
    m_edit->selectAll();
    runMenuCommand(QStringLiteral("Delete"));
    QCOMPARE(m_edit->text(), QStringLiteral("0,000"));
    // One change for each of the three commands, so none of them shows a half-finished text on the
    // way.
    QCOMPARE(changes.count(), 3);
}

void tst_TFnpNumericEdit::focusSelectsAllByKeyboardOrProgram_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<bool>("selectsAll");

    QTest::newRow("tab") << Qt::TabFocusReason << true;
    QTest::newRow("backtab") << Qt::BacktabFocusReason << true;
    QTest::newRow("shortcut") << Qt::ShortcutFocusReason << true;
    QTest::newRow("program") << Qt::OtherFocusReason << true;
    // A click sets the caret itself, and selecting everything would undo the place the user chose.
    QTest::newRow("mouse") << Qt::MouseFocusReason << false;
    // Coming back to the window must leave caret and selection as they were.
    QTest::newRow("window switch") << Qt::ActiveWindowFocusReason << false;
}

void tst_TFnpNumericEdit::focusSelectsAllByKeyboardOrProgram()
{
    QFETCH(Qt::FocusReason, reason);
    QFETCH(bool, selectsAll);

    m_edit->setText(QStringLiteral("118,300"));
    // A caret inside the text and no selection, so a selection found later can only come from the
    // focus change.
    m_edit->setCursorPosition(2);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The numeric edit must not have the focus yet, or setFocus below would change nothing and its
    // reason would not reach the edit.
    m_before->setFocus();
    QTRY_VERIFY(m_before->hasFocus());

    m_edit->setFocus(reason);
    QTRY_VERIFY(m_edit->hasFocus());
    QCOMPARE(m_edit->selectedText(), selectsAll ? m_edit->text() : QString());
}

void tst_TFnpNumericEdit::tabKeyIntoEditSelectsAll()
{
    m_edit->setText(QStringLiteral("120,000"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_before->setFocus();
    QTRY_VERIFY(m_before->hasFocus());

    // A real Tab press, so the tab order and the reason Qt passes on are tested along with the
    // edit.
    QTest::keyClick(m_before, Qt::Key_Tab);
    QTRY_VERIFY(m_edit->hasFocus());
    QCOMPARE(m_edit->selectedText(), QStringLiteral("120,000"));

    // The whole selected value is replaced by what is typed next.
    QSignalSpy changes(m_edit, &QLineEdit::textChanged);
    typeKeys(m_edit, QStringLiteral("9"));
    QCOMPARE(emittedTexts(changes), QStringList { QStringLiteral("9,000") });
}

void tst_TFnpNumericEdit::mouseClickPlacesCaretWithoutSelecting()
{
    m_edit->setText(QStringLiteral("120,000"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_before->setFocus();
    QTRY_VERIFY(m_before->hasFocus());

    // Four pixels from the right edge. The text is aligned to the right, so the click lands behind
    // the last character and the caret goes to 7, the length of "120,000".
    QTest::mouseClick(
        m_edit, Qt::LeftButton, {}, QPoint(m_edit->width() - 4, m_edit->height() / 2));
    QTRY_VERIFY(m_edit->hasFocus());
    QVERIFY(!m_edit->hasSelectedText());
    QCOMPARE(m_edit->cursorPosition(), m_edit->text().size());
}

void tst_TFnpNumericEdit::invalidEntryOnFocusOut_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raised");

    QTest::newRow("inside the range") << 0.0 << 999.9 << "120,0" << 0;
    // The bounds belong to the range, so 999,9 raises nothing.
    QTest::newRow("upper bound included") << 0.0 << 999.9 << "999,9" << 0;
    QTest::newRow("above the range") << 0.0 << 999.9 << "1500,0" << 1;
    QTest::newRow("below the range") << 0.0 << 999.9 << "-0,1" << 1;
    // The exponent has no digits, so the text gives no number. It raises the same signal as a
    // number outside the range.
    QTest::newRow("unreadable text") << 0.0 << 999.9 << "1E" << 1;
    // With both bounds 0 the check is off; otherwise 1500 would be refused in an edit whose range
    // was not set.
    QTest::newRow("equal bounds check nothing") << 0.0 << 0.0 << "1500,0" << 0;
}

void tst_TFnpNumericEdit::invalidEntryOnFocusOut()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, text);
    QFETCH(int, raised);

    // Set before the text, so that it does not rewrite what the row wants to test.
    m_edit->setDecimals(1);
    m_edit->setMinValue(minimum);
    m_edit->setMaxValue(maximum);
    m_edit->setText(text);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The check is made when the edit loses the focus, so it must have it first.
    m_edit->setFocus();
    QTRY_VERIFY(m_edit->hasFocus());

    // Created while the edit has the focus, so the count covers just the step out of it.
    QSignalSpy invalid(m_edit, &TFnpNumericEdit::invalidEntry);
    QCOMPARE(invalid.count(), 0);
    m_before->setFocus();
    QTRY_VERIFY(m_before->hasFocus());
    QCOMPARE(invalid.count(), raised);
    QCOMPARE(m_edit->text(), text); // nothing else happens
}

// Widgets need a QApplication, which this macro creates when the test is built with Qt Widgets.
QTEST_MAIN(tst_TFnpNumericEdit)
#include "tst_tfnpnumericedit.moc"
