// SPDX-License-Identifier: MIT
#include "platform/tupdown.h"

#include "platform/tvalidatoredit.h"

#include <QAbstractButton>
#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Drives an up-down control through its two arrow buttons, its step methods and the arrow keys of
// an attached edit, and checks position, edit text and signals after each run. Clicks are caught
// by a QSignalSpy, whose recorded arguments are turned into a list of buttons here so that order
// as well as number can be compared. Each test gets a fresh window with an edit and a control
// beside it, not yet attached to each other. Tests that need the attachment make it first, then
// set the limits, and write the starting text last.
QList<TUDBtnType> clickedButtons(const QSignalSpy &spy)
{
    QList<TUDBtnType> buttons;
    for (const QList<QVariant> &arguments : spy)
        buttons << arguments.at(0).value<TUDBtnType>();
    return buttons;
}

// Clicks the real child button instead of calling stepUp() or stepDown(), so the button's own
// press handling is covered too. A value other than btNext goes to the down arrow.
void clickArrow(TUpDown *upDown, TUDBtnType button)
{
    QAbstractButton *arrow
        = button == TUDBtnType::btNext ? upDown->upButton() : upDown->downButton();
    QTest::mouseClick(arrow, Qt::LeftButton);
}

} // namespace

class tst_TUpDown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void defaults();
    void ownPositionRaisesClickOnlyWhenItMoves();
    void hundredAndOneUpPressesRaiseHundredClicks();
    void wrapJumpsToTheOtherEnd();
    void buddyStep_data();
    void buddyStep();
    void arrowKeysInBuddyStep();
    void buddyWriteRaisesOneChange();
    void thousandsSeparatorFromThousandOn();
    void holdingAnArrowRepeats();
    void arrowsAreDrawnInTwoHalves();

private:
    // Owns the window and, through Qt's parent relation, both widgets below. Those two pointers
    // are valid from init() to cleanup().
    std::unique_ptr<QWidget> m_window;
    TUpDown *m_upDown = nullptr;
    TValidatorEdit *m_buddy = nullptr;
};

// Runs before each test and before each data row. The window stays hidden; tests that need it on
// screen show it themselves. The control starts at x = 8 + 33 = 41, directly at the edit's right
// border.
void tst_TUpDown::init()
{
    m_window = std::make_unique<QWidget>();
    m_buddy = new TValidatorEdit(m_window.get());
    m_buddy->setGeometry(8, 72, 33, 21);
    // Three characters are enough for the limits of 128 and 999 used with this edit; a grouped
    // 1000 would not fit, so the separator test brings its own.
    m_buddy->setMaxLength(3);
    m_upDown = new TUpDown(m_window.get());
    m_upDown->setGeometry(41, 72, 15, 21);
}

void tst_TUpDown::cleanup()
{
    m_window.reset();
}

void tst_TUpDown::defaults()
{
    TUpDown upDown;
    QCOMPARE(upDown.min(), 0);
    QCOMPARE(upDown.max(), 100);
    QCOMPARE(upDown.position(), 0);
    QCOMPARE(upDown.increment(), 1);
    QVERIFY(!upDown.wrap());
    QCOMPARE(upDown.associate(), nullptr);
    QCOMPARE(upDown.focusPolicy(), Qt::NoFocus);
    QCOMPARE(upDown.upButton()->focusPolicy(), Qt::NoFocus);
}

// Four clicks with two effects: down at 0 is refused, up goes to 1, down returns to 0, and the
// last down is refused again.
void tst_TUpDown::ownPositionRaisesClickOnlyWhenItMoves()
{
    QSignalSpy clicks(m_upDown, &TUpDown::clicked);
    clickArrow(m_upDown, TUDBtnType::btPrev); // at 0: nothing
    clickArrow(m_upDown, TUDBtnType::btNext);
    clickArrow(m_upDown, TUDBtnType::btPrev);
    clickArrow(m_upDown, TUDBtnType::btPrev);
    // The extra parentheses keep the commas inside the braces from being taken for separators of
    // macro arguments.
    QCOMPARE(
        clickedButtons(clicks), (QList<TUDBtnType> { TUDBtnType::btNext, TUDBtnType::btPrev }));
    QCOMPARE(m_upDown->position(), 0);
}

// Uses the default range of 0 to 100: the first 100 presses each move the position by one, and
// press 101 finds it at the maximum and must stay silent.
void tst_TUpDown::hundredAndOneUpPressesRaiseHundredClicks()
{
    QSignalSpy clicks(m_upDown, &TUpDown::clicked);
    for (int press = 0; press < 101; ++press)
        clickArrow(m_upDown, TUDBtnType::btNext);
    QCOMPARE(clicks.count(), 100);
    QVERIFY(clickedButtons(clicks) == QList<TUDBtnType>(100, TUDBtnType::btNext));
    QCOMPARE(m_upDown->position(), 100);
}

void tst_TUpDown::wrapJumpsToTheOtherEnd()
{
    m_upDown->setWrap(true);
    m_upDown->setPosition(100);
    // Created after setPosition(), so the count of 2 below covers just the two steps.
    QSignalSpy clicks(m_upDown, &TUpDown::clicked);
    m_upDown->stepUp();
    QCOMPARE(m_upDown->position(), 0);
    m_upDown->stepDown();
    QCOMPARE(m_upDown->position(), 100);
    QCOMPARE(clicks.count(), 2);
}

// The rows start from position 1, so a text such as 64 that leads to 63 proves that the step reads
// the edit and not the position. A refused step leaves the position alone: with 128 in the edit
// and up pressed it stays 1. With 500 typed, down gives 128 and not 127, as 499 is beyond the
// maximum. With 0 typed, up gives 1 and counts as a click, although the position was 1 already.
void tst_TUpDown::buddyStep_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("clicks");

    // The buttons travel through the table as plain ints and are cast back when the arrow is
    // clicked.
    const int up = int(TUDBtnType::btNext);
    const int down = int(TUDBtnType::btPrev);
    QTest::newRow("up") << 1 << 128 << "1" << up << "2" << 2 << 1;
    QTest::newRow("down") << 1 << 128 << "64" << down << "63" << 63 << 1;
    QTest::newRow("down stops at the minimum") << 1 << 128 << "1" << down << "1" << 1 << 0;
    QTest::newRow("up stops at the maximum") << 1 << 128 << "128" << up << "128" << 1 << 0;
    QTest::newRow("typed beyond the range comes back down")
        << 1 << 128 << "500" << down << "128" << 128 << 1;
    QTest::newRow("typed beyond the range, up") << 1 << 128 << "500" << up << "128" << 128 << 1;
    QTest::newRow("typed zero steps up into the range") << 1 << 128 << "0" << up << "1" << 1 << 1;
    QTest::newRow("empty text steps from the position") << 1 << 128 << "" << up << "2" << 2 << 1;
    QTest::newRow("song measures up to 999") << 1 << 999 << "998" << up << "999" << 999 << 1;
    QTest::newRow("song measures stop at 999") << 1 << 999 << "999" << up << "999" << 1 << 0;
}

void tst_TUpDown::buddyStep()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(QString, result);
    QFETCH(int, position);
    QFETCH(int, clicks);

    m_upDown->setAssociate(m_buddy);
    m_upDown->setMin(minimum);
    m_upDown->setMax(maximum);
    m_upDown->setPosition(1);
    m_upDown->setThousands(false);
    // Written last, so the step starts from this text whatever the setters above have put into the
    // edit.
    m_buddy->setText(text);

    // Both spies start after the setup. They share one expected number, because a step that raises
    // a click must change the text exactly once, and a refused one must do neither.
    QSignalSpy changes(m_buddy, &QLineEdit::textChanged);
    QSignalSpy clicked(m_upDown, &TUpDown::clicked);
    clickArrow(m_upDown, TUDBtnType(button));

    QCOMPARE(m_buddy->text(), result);
    QCOMPARE(m_upDown->position(), position);
    QCOMPARE(changes.count(), clicks);
    QCOMPARE(clicked.count(), clicks);
}

// The text runs from 127 to 128, stays there on the second Up, and goes through 127 to 126 on the
// two Downs. The keys are sent to the edit, so the control has to pick them up from there.
void tst_TUpDown::arrowKeysInBuddyStep()
{
    m_upDown->setAssociate(m_buddy);
    m_upDown->setMin(1);
    m_upDown->setMax(128);
    m_upDown->setPosition(1);
    m_buddy->setText(QStringLiteral("127"));

    QTest::keyClick(m_buddy, Qt::Key_Up);
    QCOMPARE(m_buddy->text(), QStringLiteral("128"));
    QTest::keyClick(m_buddy, Qt::Key_Up);
    QCOMPARE(m_buddy->text(), QStringLiteral("128"));
    QTest::keyClick(m_buddy, Qt::Key_Down);
    QTest::keyClick(m_buddy, Qt::Key_Down);
    QCOMPARE(m_buddy->text(), QStringLiteral("126"));

    // A detached edit is no longer stepped by its keys.
    m_upDown->setAssociate(nullptr);
    QTest::keyClick(m_buddy, Qt::Key_Up);
    QCOMPARE(m_buddy->text(), QStringLiteral("126"));
}

void tst_TUpDown::buddyWriteRaisesOneChange()
{
    m_upDown->setAssociate(m_buddy);
    m_upDown->setMin(1);
    m_upDown->setMax(128);
    m_buddy->setText(QStringLiteral("1"));
    QStringList seen;
    // Connected after the starting text is written, so that 1 is not in the list. Recording the
    // texts, not just counting, would reveal a passing state such as an empty text between two
    // numbers.
    connect(m_buddy, &QLineEdit::textChanged, this, [&](const QString &text) { seen << text; });
    for (int press = 0; press < 3; ++press)
        clickArrow(m_upDown, TUDBtnType::btNext);
    QCOMPARE(seen, (QStringList { "2", "3", "4" }));
}

void tst_TUpDown::thousandsSeparatorFromThousandOn()
{
    // A plain QLineEdit without length limit or character filter, since the grouped number takes
    // more than three characters and holds one that is not a digit.
    auto *wide = new QLineEdit(m_window.get());
    m_upDown->setAssociate(wide);
    m_upDown->setMin(0);
    m_upDown->setMax(5000);
    wide->setText(QStringLiteral("999"));

    m_upDown->stepUp();
    // Taken from the system locale, so the expected text follows the machine the test runs on;
    // with a comma it is 1,000.
    const QString group = QLocale::system().groupSeparator();
    QCOMPARE(wide->text(), QStringLiteral("1") + group + QStringLiteral("000"));
    m_upDown->stepUp(); // reads its own grouped text back
    QCOMPARE(wide->text(), QStringLiteral("1") + group + QStringLiteral("001"));

    // From here on the number is written without the separator: 1001 + 1 gives 1002.
    m_upDown->setThousands(false);
    m_upDown->stepUp();
    QCOMPARE(wide->text(), QStringLiteral("1002"));
}

// No edit is attached, so the position counts from 0 and must equal the number of clicks at the
// end.
void tst_TUpDown::holdingAnArrowRepeats()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QSignalSpy clicks(m_upDown, &TUpDown::clicked);
    QTest::mousePress(m_upDown->upButton(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 1); // the press itself steps
    // Polls until two repeats have followed the first step, so no exact repeat interval is
    // assumed.
    QTRY_VERIFY(clicks.count() >= 3);
    QTest::mouseRelease(m_upDown->upButton(), Qt::LeftButton);
    const int afterRelease = clicks.count();
    // Gives a repeat that was still running time to show itself before the count is compared.
    QTest::qWait(300);
    QCOMPARE(clicks.count(), afterRelease);
    QCOMPARE(m_upDown->position(), afterRelease);
}

void tst_TUpDown::arrowsAreDrawnInTwoHalves()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The height of 21 is odd: the upper half gets 10 pixels and the lower one 11, starting at y =
    // 10, without gap or overlap.
    QCOMPARE(m_upDown->upButton()->geometry(), QRect(0, 0, 15, 10));
    QCOMPARE(m_upDown->downButton()->geometry(), QRect(0, 10, 15, 11));

    // Each half draws something besides a flat fill: its face and its arrow.
    for (QAbstractButton *arrow : { m_upDown->upButton(), m_upDown->downButton() }) {
        const QImage image = arrow->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        }
        // A single colour would mean that nothing but a flat fill was drawn; the object name in
        // the message tells which half failed.
        QVERIFY2(colours.size() >= 2, qPrintable(arrow->objectName()));
    }
}

QTEST_MAIN(tst_TUpDown)
#include "tst_tupdown.moc"
