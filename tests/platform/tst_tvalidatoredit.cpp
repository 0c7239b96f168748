// SPDX-License-Identifier: MIT
#include "platform/tvalidatoredit.h"
#include "testsupport.h"

#include "platform/systembeep.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks that an edit keeps characters outside its allowed set away, on each route by which text
// can enter: typing, setText(), insert(), paste() and the context menu. The tests watch the
// textChanged signal as well as the final text, because listeners must not see an uncleaned text
// in between. Refused keys are expected to beep, while cleaned text is dropped silently; init()
// therefore installs a beep handler that counts, and cleanup() removes it after the edit is gone.
// Each test starts with an empty edit limited to three characters.
class tst_TValidatorEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void digitsAreTaken();
    void refusedKeysBeep_data();
    void refusedKeysBeep();
    void editingKeysWork_data();
    void editingKeysWork();
    void lengthLimitHoldsThreeCharacters();
    void foreignCharactersAreRemovedBeforeTheChange_data();
    void foreignCharactersAreRemovedBeforeTheChange();
    void pasteKeepsOnlyAllowedCharacters_data();
    void pasteKeepsOnlyAllowedCharacters();
    void contextMenuPasteIsCleaned();
    void otherKeysCanBeAllowed();

private:
    std::unique_ptr<TValidatorEdit> m_edit;
    int m_beeps = 0;
};

void tst_TValidatorEdit::init()
{
    m_beeps = 0;
    // Replaces the handler for the whole program, not just for this edit, which is why cleanup()
    // has to clear it.
    setSystemBeepHandler([this] { ++m_beeps; });
    m_edit = std::make_unique<TValidatorEdit>();
    // Many of the expected texts rest on this limit, such as 500 for the typed 5001.
    m_edit->setMaxLength(3);
}

void tst_TValidatorEdit::cleanup()
{
    m_edit.reset();
    setSystemBeepHandler({});
}

void tst_TValidatorEdit::digitsAreTaken()
{
    QCOMPARE(m_edit->keys(), QStringLiteral("0123456789"));
    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);
    QTest::keyClicks(m_edit.get(), QStringLiteral("12"));
    QCOMPARE(emittedTexts(changes), (QStringList { "1", "12" }));
    QCOMPARE(m_beeps, 0);
}

// Backspace and the clipboard shortcuts are refused like letters, although the edit does accept
// Delete, the arrow keys, Home and End.
void tst_TValidatorEdit::refusedKeysBeep_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier);
    QTest::newRow("minus") << int(Qt::Key_Minus) << int(Qt::NoModifier);
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier);
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier);
}

void tst_TValidatorEdit::refusedKeysBeep()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // The starting state makes each wrong reaction visible: with 12 selected and 9 on the
    // clipboard, copying would change the clipboard, cutting or Backspace would empty the edit,
    // and pasting would leave 9.
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    m_edit->setText(QStringLiteral("12"));
    m_edit->selectAll();
    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);

    QTest::keyClick(m_edit.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(m_beeps, 1);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_edit->text(), QStringLiteral("12"));
    // Neither copied nor cut nor pasted.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("9"));
}

// Each row starts from 123. From caret 3, two steps left lead to 1, and Delete takes the 2,
// leaving 13. In the last row the second Delete comes at the end of the text, where it has nothing
// to remove and must not beep either.
void tst_TValidatorEdit::editingKeysWork_data()
{
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("result");

    QTest::newRow("delete removes the character after the caret")
        << 0 << QList<int> { Qt::Key_Delete } << "23";
    QTest::newRow("arrows then delete")
        << 3 << QList<int> { Qt::Key_Left, Qt::Key_Left, Qt::Key_Delete } << "13";
    QTest::newRow("home and end") << 1
                                  << QList<int> { Qt::Key_Home, Qt::Key_Delete, Qt::Key_End,
                                         Qt::Key_Delete }
                                  << "23";
}

void tst_TValidatorEdit::editingKeysWork()
{
    QFETCH(int, cursor);
    QFETCH(QList<int>, keys);
    QFETCH(QString, result);

    m_edit->setText(QStringLiteral("123"));
    m_edit->setCursorPosition(cursor);
    for (const int key : keys)
        QTest::keyClick(m_edit.get(), Qt::Key(key));
    QCOMPARE(m_edit->text(), result);
    QCOMPARE(m_beeps, 0);
}

void tst_TValidatorEdit::lengthLimitHoldsThreeCharacters()
{
    QTest::keyClicks(m_edit.get(), QStringLiteral("5001"));
    QCOMPARE(m_edit->text(), QStringLiteral("500"));
}

// The emitted lists belong to setText() on an edit holding 100. A list with one empty string means
// a change to an empty text, while an empty list means no signal at all: 1x00 cleans to 100, which
// is there already.
void tst_TValidatorEdit::foreignCharactersAreRemovedBeforeTheChange_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("emitted");

    QTest::newRow("letters between digits") << "1a2" << QStringList { "12" };
    QTest::newRow("blanks and signs") << " -7 " << QStringList { "7" };
    QTest::newRow("nothing left") << "abc" << QStringList { "" };
    QTest::newRow("equal after cleaning") << "1x00" << QStringList {};
}

void tst_TValidatorEdit::foreignCharactersAreRemovedBeforeTheChange()
{
    QFETCH(QString, written);
    QFETCH(QStringList, emitted);

    m_edit->setText(QStringLiteral("100"));
    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);
    m_edit->setText(written);
    QCOMPARE(emittedTexts(changes), emitted);
    QCOMPARE(m_edit->text(), emitted.isEmpty() ? QStringLiteral("100") : emitted.last());

    // Written through a QLineEdit pointer the text is cleaned before the change all the same
    // (QLineEdit cuts it to the length limit first).
    m_edit->setText(QStringLiteral("7"));
    changes.clear();
    // setText() is not virtual in QLineEdit, so the cast runs the base class version. The cut
    // comes first here: 1x00 becomes 1x0 and then 10, not 100. One signal is expected for each
    // row, even where the cleaned text is the 7 already shown.
    static_cast<QLineEdit *>(m_edit.get())->setText(written);
    QCOMPARE(emittedTexts(changes).size(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), m_edit->cleaned(written.left(m_edit->maxLength())));

    // insert() at the caret is cleaned the same way.
    m_edit->setText(QString());
    changes.clear();
    m_edit->insert(written);
    const QString cleaned = m_edit->cleaned(written);
    // Here cleaning comes before the limit: 1x00 gives 100, as the dropped letter takes up no
    // room. When nothing is left after cleaning, insert() must not raise a signal.
    QCOMPARE(emittedTexts(changes),
        cleaned.isEmpty() ? QStringList {} : QStringList { cleaned.left(3) });
    QCOMPARE(m_beeps, 0);
}

// In the last row one digit is present and the limit is three, so two more fit: x2345 is cleaned
// to 2345 and gives 123, with the caret at 3. Letters alone still delete a selection, but without
// one they leave text and caret as they were.
void tst_TValidatorEdit::pasteKeepsOnlyAllowedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("cursor");

    QTest::newRow("digits and a letter over a selection")
        << "100" << true << "1a2" << QStringList { "12" } << 2;
    QTest::newRow("letters only over a selection empty the field")
        << "100" << true << "abc" << QStringList { "" } << 0;
    QTest::newRow("letters only at the caret change nothing")
        << "10" << false << "abc" << QStringList {} << 2;
    QTest::newRow("at the caret up to the length limit")
        << "1" << false << "x2345" << QStringList { "123" } << 3;
}

void tst_TValidatorEdit::pasteKeepsOnlyAllowedCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, emitted);
    QFETCH(int, cursor);

    m_edit->setText(text);
    if (selectAll)
        m_edit->selectAll();
    QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);
    m_edit->paste(); // what the context menu's Paste does
    // The full list is compared, so replacing a selection must be one change, without an empty
    // text reported first.
    QCOMPARE(emittedTexts(changes), emitted);
    QCOMPARE(m_edit->cursorPosition(), cursor);
    QCOMPARE(m_beeps, 0);
}

void tst_TValidatorEdit::contextMenuPasteIsCleaned()
{
    m_edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_edit.get()));
    const auto pasteFromMenu = [this] {
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), m_edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_edit.get(), &event);
        QMenu *menu = nullptr;
        // The edit opens its own menu and hands out no pointer to it, so it is looked up among the
        // program's top-level windows. The visibility check passes over menus that are closed but
        // still exist.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QMenu *>(widget);
                candidate && candidate->isVisible())
                menu = candidate;
        }
        // A failure here leaves just the lambda; the test is marked as failed, but its remaining
        // lines still run.
        QVERIFY(menu);
        QAction *paste = nullptr;
        for (QAction *action : menu->actions()) {
            // The start of the text is compared because Qt may append the shortcut after it. The
            // match relies on the menu being in English.
            if (action->text().startsWith(QStringLiteral("&Paste")))
                paste = action;
        }
        QVERIFY(paste);
        paste->trigger();
        // Closed before the next call, which would otherwise find two visible menus.
        menu->close();
    };

    m_edit->setText(QStringLiteral("10"));
    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    pasteFromMenu(); // nothing left to paste: no change at all
    QGuiApplication::clipboard()->setText(QStringLiteral("x7y"));
    // The caret is at the end after setText(), so the cleaned 7 is appended to 10 and gives 107.
    pasteFromMenu();
    m_edit->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    pasteFromMenu(); // the selection is replaced by nothing
    QCOMPARE(emittedTexts(changes), (QStringList { "107", "" }));
    QCOMPARE(m_beeps, 0);
}

void tst_TValidatorEdit::otherKeysCanBeAllowed()
{
    m_edit->setText(QStringLiteral("1-2"));
    QCOMPARE(m_edit->text(), QStringLiteral("12"));
    m_edit->setKeys(QStringLiteral("12-"));
    // The minus is allowed now and is appended to 12; the 3 is no longer in the set and is
    // refused.
    QTest::keyClicks(m_edit.get(), QStringLiteral("-3"));
    QCOMPARE(m_edit->text(), QStringLiteral("12-"));
    QCOMPARE(m_beeps, 1); // for the 3
    // Narrowing the set cleans the text already in the edit: the 1 goes, and 12- becomes 2-.
    m_edit->setKeys(QStringLiteral("2-"));
    QCOMPARE(m_edit->text(), QStringLiteral("2-"));
}

QTEST_MAIN(tst_TValidatorEdit)
#include "tst_tvalidatoredit.moc"
