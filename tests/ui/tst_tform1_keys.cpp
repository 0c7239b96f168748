// SPDX-License-Identifier: MIT
// The keyboard ways to the mouse gestures: the window-wide shortcuts of the beat counter and
// the metronome whatever control has the focus, the menu from the keyboard on every control,
// and the Click button after an error box opened by its press.
#include "helper_form.h"

#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tupdown.h"
#include "platform/tvalidatoredit.h"
#include "ui/windowkeys.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <set>

class tst_TForm1Keys : public QObject
{
    Q_OBJECT

private slots:
    void ctrlTTapsLikeCount_data();
    void ctrlTTapsLikeCount();
    void ctrlShiftTResetsLikeCtrlClick_data();
    void ctrlShiftTResetsLikeCtrlClick();
    void f2OpensTheTempoEditor_data();
    void f2OpensTheTempoEditor();
    void ctrlMStartsAndStopsTheMetronome_data();
    void ctrlMStartsAndStopsTheMetronome();
    void ctrlArrowsNudgeLikeTheSmallArrows_data();
    void ctrlArrowsNudgeLikeTheSmallArrows();
    void menuKeysOpenTheWindowsMenu_data();
    void menuKeysOpenTheWindowsMenu();
    void rightClickOnDigitEditKeepsItsEditMenu();
    void clickButtonIsNotLeftDownAfterTheErrorBox();
    void everyShortcutIsInTheKeyTable();
};

namespace {

// What the control holds: its text, entry or check mark.
QString contentOf(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *list = qobject_cast<const QComboBox *>(control))
        return QString::number(list->currentIndex());
    if (const auto *box = qobject_cast<const QCheckBox *>(control))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return {};
}

// The content with the caret and the selection of an edit: a key the control took for
// itself would change it.
QString stateOf(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text() + QLatin1Char('|') + QString::number(edit->cursorPosition())
            + QLatin1Char('|') + edit->selectedText();
    return contentOf(control);
}

// A numeric field, a digit field, a list, a button, a check box and a result field.
void addFocusRows()
{
    QTest::addColumn<QString>("focus");
    for (const char *name : { "TimeEdit", "Measures", "Groove", "ClickBtn", "CBReverse", "Length" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The window with the control `name` focused as Tab focuses it; the keys then go where the
// user's keys go.
struct FocusedForm
{
    explicit FocusedForm(const QString &name)
        : control(harness.form->findChild<QWidget *>(name))
    {
        if (control)
            harness.tabInto(control);
        before = snapshot();
        content = control ? contentOf(control) : QString();
    }

    // Which control has the focus and what it holds.
    QString snapshot() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() + QLatin1Char(':') + stateOf(focus) : QString();
    }
    bool focused() const { return control && QApplication::focusWidget() == control; }

    FormHarness harness;
    TForm1 *form = harness.form;
    QWidget *control;
    QString before;
    QString content; // what the control held when it had the focus
};

void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

} // namespace

void tst_TForm1Keys::ctrlTTapsLikeCount_data()
{
    addFocusRows();
}

void tst_TForm1Keys::ctrlTTapsLikeCount()
{
    QFETCH(QString, focus);
    FocusedForm w(focus);
    QVERIFY(w.focused());

    // The first tap starts the series, the next ones read.
    w.harness.advance(100);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.form->tapCounter().tapCount(), 1);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.0"));
    w.harness.advance(500);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("120.0"));
    w.harness.advance(500);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.form->BeatCount->value(), metrilo::Extended(120));
    QCOMPARE(w.form->tapCounter().tapCount(), 3);
    // After a pause of more than two seconds the tap starts anew with 0 on the display.
    w.harness.advance(2001);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.0"));
    QCOMPARE(w.form->tapCounter().tapCount(), 1);

    // The control the user was in keeps what it held; the focus is on the reading the keys
    // changed, where a screen reader speaks it.
    QCOMPARE(contentOf(w.control), w.content);
    QCOMPARE(QApplication::focusWidget(), w.form->BeatCount);
}

void tst_TForm1Keys::ctrlShiftTResetsLikeCtrlClick_data()
{
    addFocusRows();
}

void tst_TForm1Keys::ctrlShiftTResetsLikeCtrlClick()
{
    QFETCH(QString, focus);
    FocusedForm w(focus);
    QVERIFY(w.focused());

    w.harness.advance(100);
    w.harness.tap();
    w.harness.advance(600);
    w.harness.tap();
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("100.0"));
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.0"));
    QCOMPARE(w.form->tapCounter().tapCount(), 0);
    // A new series starts at the next tap: the one after it already reads.
    w.harness.advance(500);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.0"));
    w.harness.advance(500);
    key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("120.0"));

    // The control the user was in keeps what it held; the focus is on the reading the keys
    // changed, where a screen reader speaks it.
    QCOMPARE(contentOf(w.control), w.content);
    QCOMPARE(QApplication::focusWidget(), w.form->BeatCount);
}

void tst_TForm1Keys::f2OpensTheTempoEditor_data()
{
    addFocusRows();
}

void tst_TForm1Keys::f2OpensTheTempoEditor()
{
    QFETCH(QString, focus);
    FocusedForm w(focus);
    QVERIFY(w.focused());
    TForm1 *form = w.form;
    const QString content = contentOf(w.control);

    form->BeatCount->setValue(118.3333L);
    key(Qt::Key_F2);
    QVERIFY(form->BCInput->isVisible());
    QCOMPARE(QApplication::focusWidget(), form->BCInput);
    QCOMPARE(form->BCInput->text(), QStringLiteral("118,3"));
    QCOMPARE(form->BCInput->selectedText(), QStringLiteral("118,3"));
    QCOMPARE(contentOf(w.control), content);
    // Enter takes the figure of the editor, as after a Ctrl+release on the display.
    key(Qt::Key_Return);
    QVERIFY(!form->BCInput->isVisible());
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(118.3));

    // A tap from the keyboard hides the editor as a tap on Count does; F2 in the editor opens
    // it afresh with the display's value.
    key(Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), form->BCInput);
    QTest::keyClicks(form->BCInput, QStringLiteral("7"));
    key(Qt::Key_F2);
    QCOMPARE(form->BCInput->text(), QStringLiteral("118,3"));
    key(Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!form->BCInput->isVisible());
}

void tst_TForm1Keys::ctrlMStartsAndStopsTheMetronome_data()
{
    addFocusRows();
}

void tst_TForm1Keys::ctrlMStartsAndStopsTheMetronome()
{
    QFETCH(QString, focus);
    FocusedForm w(focus);
    QVERIFY(w.focused());
    TForm1 *form = w.form;

    // With 0 on the display nothing starts, as with a press on Click.
    key(Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!form->metronomeOn());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));

    form->BeatCount->setValue(192);
    key(Qt::Key_M, Qt::ControlModifier);
    QVERIFY(form->metronomeOn());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Stop"));
    QVERIFY(form->Timer1->enabled());
    QCOMPARE(form->Timer1->interval(), 312u);
    QVERIFY(form->LED1->lit()); // the first beat comes with the key
    key(Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!form->metronomeOn());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->Timer1->enabled());

    // The control the user was in keeps what it held; the focus is on the button, whose
    // caption a screen reader speaks.
    QCOMPARE(contentOf(w.control), w.content);
    QCOMPARE(QApplication::focusWidget(), form->ClickBtn);
}

void tst_TForm1Keys::ctrlArrowsNudgeLikeTheSmallArrows_data()
{
    addFocusRows();
}

void tst_TForm1Keys::ctrlArrowsNudgeLikeTheSmallArrows()
{
    QFETCH(QString, focus);
    FocusedForm w(focus);
    QVERIFY(w.focused());
    // The lists move their entry on Up and Down: start from one with entries on both sides.
    if (auto *list = qobject_cast<QComboBox *>(w.control)) {
        list->setCurrentIndex(2);
        w.before = w.snapshot();
        w.content = contentOf(list);
    }

    // Right after the start the down arrow does nothing until the up arrow was used.
    key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.0"));
    QCOMPARE(w.form->UpDown3->position(), 0);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.3"));
    QCOMPARE(w.form->UpDown3->position(), 3);
    key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.2"));
    // The keypad's arrows are the same keys.
    key(Qt::Key_Up, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("000.3"));
    // The top of the tempo holds, as with the arrows.
    w.form->BeatCount->setValue(999.9);
    key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.harness.shownTempo(), QStringLiteral("999.9"));

    // The control the user was in keeps what it held; the focus is on the reading the keys
    // changed, where a screen reader speaks it.
    QCOMPARE(contentOf(w.control), w.content);
    QCOMPARE(QApplication::focusWidget(), w.form->BeatCount);
}

void tst_TForm1Keys::menuKeysOpenTheWindowsMenu_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("menuKey"); // the Menu key, else Shift+F10
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("insert");
    struct Row
    {
        const char *focus;
        const char *component;
        bool copy;
        bool insert;
    };
    const Row rows[] = {
        { "Measures", "Form1", false, false },
        { "Groove", "Form1", false, false },
        { "TimeEdit", "TimeEdit", true, true },
        { "BPMEdit", "BPMEdit", true, false },
        { "NewTimeEdit", "NewTimeEdit", true, false },
        { "NewBPMEdit", "NewBPMEdit", true, false },
        { "PercentEdit", "PercentEdit", true, false },
        { "CBReverse", "Form1", false, false },
        { "SongBeats", "Form1", false, false },
        { "SongMeasures", "Form1", false, false },
        { "SongBmp", "SongBmp", true, false },
        { "Length", "Length", true, false },
        { "CBNote", "Form1", false, false },
        { "NoteLength", "NoteLength", true, false },
        { "BCInput", "Form1", false, false },
        { "ClickBtn", "Form1", false, false },
        { "Freqedit", "Freqedit", true, false },
    };
    for (const Row &row : rows) {
        for (const bool menuKey : { false, true }) {
            QTest::addRow("%s, %s", row.focus, menuKey ? "Menu" : "Shift+F10")
                << QString::fromLatin1(row.focus) << menuKey << QString::fromLatin1(row.component)
                << row.copy << row.insert;
        }
    }
}

void tst_TForm1Keys::menuKeysOpenTheWindowsMenu()
{
    QFETCH(QString, focus);
    QFETCH(bool, menuKey);
    QFETCH(QString, component);
    QFETCH(bool, copy);
    QFETCH(bool, insert);
    FormHarness harness;
    TForm1 *form = harness.form;
    if (focus == QLatin1String("BCInput"))
        form->BeatCountMouseUp(Qt::LeftButton, Qt::ControlModifier);
    auto *control = form->findChild<QWidget *>(focus);
    QVERIFY(control);
    harness.tabInto(control);
    QCOMPARE(QApplication::focusWidget(), control);

    if (menuKey) {
        // The desktop delivers the Menu key and then asks the window for its menu from the
        // keyboard; the window passes that on to the control with the focus.
        QTest::keyPress(control, Qt::Key_Menu);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(form->windowHandle(), &request);
    } else {
        key(Qt::Key_F10, Qt::ShiftModifier);
    }

    QTRY_VERIFY(form->PopupMenu2->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), form->PopupMenu2);
    QVERIFY(form->popupComponent());
    QCOMPARE(form->popupComponent()->objectName(), component);
    QCOMPARE(form->Copy1->isEnabled(), copy);
    QCOMPARE(form->gettimefromfile1->isEnabled(), insert);
    const QList<QAction *> items = form->PopupMenu2->actions();
    QVERIFY(items.contains(form->gettimefromfile1));
    QVERIFY(items.contains(form->Help1));
    QVERIFY(items.contains(form->About1));
    QVERIFY(items.contains(form->Exit1));
    // It opens at the control, where the user is.
    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
    QVERIFY2(
        form->PopupMenu2->geometry().contains(at.center()) || at.contains(form->PopupMenu2->pos()),
        qPrintable(focus));
    form->PopupMenu2->hide();
}

void tst_TForm1Keys::rightClickOnDigitEditKeepsItsEditMenu()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    for (QLineEdit *edit : { static_cast<QLineEdit *>(form->Measures),
             static_cast<QLineEdit *>(form->SongMeasures) }) {
        const QPoint pos = edit->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, pos, edit->mapToGlobal(pos));
        QApplication::sendEvent(edit, &click);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(menu != form->PopupMenu2);
        QVERIFY(!form->PopupMenu2->isVisible());
        menu->close();
    }
}

void tst_TForm1Keys::clickButtonIsNotLeftDownAfterTheErrorBox()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The real box this time, closed by the user's OK.
    const ErrorReporter::Sink captured = ErrorReporter::setSink({});
    QString boxText;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&boxText] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    user.start();

    form->BeatCount->setValue(1e-16L);
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    user.stop();
    ErrorReporter::setSink(captured);

    QCOMPARE(boxText, QString::fromUtf8("Ungültige Gleitkommaoperation."));
    QVERIFY(!form->ClickBtn->isDown());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
    // The button went up over the box: a late release changes nothing, and the next press
    // acts as usual.
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
    QVERIFY(!form->ClickBtn->isDown());
    form->BeatCount->setValue(120);
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    QVERIFY(form->metronomeOn());
    QVERIFY(form->ClickBtn->isDown());
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
    QVERIFY(!form->ClickBtn->isDown());
}

// The help (and the manual made from it) lists the key table, so every shortcut the window
// really has must be in that table, under its action, and every key of the table must work.
void tst_TForm1Keys::everyShortcutIsInTheKeyTable()
{
    FormHarness harness;
    std::set<QString> found;
    for (const QAction *action : harness.form->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty())
            continue;
        const QString name = action->objectName();
        const QString shortcut = action->shortcut().toString(QKeySequence::PortableText);
        const auto listed
            = std::find_if(kWindowKeys.cbegin(), kWindowKeys.cend(), [&](const WindowKey &key) {
                  return QLatin1String(key.action.data(), qsizetype(key.action.size())) == name;
              });
        QVERIFY2(listed != kWindowKeys.cend(),
            qPrintable(QStringLiteral("%1 (%2) is not in kWindowKeys").arg(name, shortcut)));
        QCOMPARE(shortcut,
            QString::fromLatin1(listed->shortcut.data(), qsizetype(listed->shortcut.size())));
        QVERIFY2(found.insert(name).second, qPrintable(name + QStringLiteral(" twice")));
    }
    for (const WindowKey &key : kWindowKeys) {
        const QString name = QString::fromLatin1(key.action.data(), qsizetype(key.action.size()));
        QVERIFY2(name.isEmpty() || found.count(name) == 1,
            qPrintable(name + QStringLiteral(" is listed but the window has no such shortcut")));
    }
}

QTEST_MAIN(tst_TForm1Keys)
#include "tst_tform1_keys.moc"
