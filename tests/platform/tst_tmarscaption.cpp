// SPDX-License-Identifier: MIT
#include "platform/tmarscaption.h"
#include "platform/windowlook.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWhatsThis>
#include <QWidget>

namespace {

// A frameless window with the title bar across its top, as the main window builds it.
struct CaptionedWindow
{
    // Declared before the caption because the caption's constructor takes its address. As the
    // parent it also deletes the caption, so the raw pointer below needs no cleanup.
    QWidget window;
    TMarsCaption *caption;

    CaptionedWindow()
        : caption(new TMarsCaption(&window))
    {
        // The flags are set before any test shows the window, since changing them on a visible
        // window hides it.
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.resize(283, 466);
        caption->setGeometry(0, 0, 283, TMarsCaption::kHeight);
        caption->setCaption(QStringLiteral("Metrilo calculator"));
    }
};

// Count of pixels of `image` inside `area` that have exactly `color`.
int countPixels(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    // The right and bottom of a QRect are inclusive, hence <=: QRect(4, 0, 100, 20) covers columns
    // 4 to 103 and rows 0 to 19. The area has to lie inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                ++count;
    return count;
}

// Delivers one mouse event synchronously, so its effect can be checked on the next line. The
// position is local to the widget and is mapped to the screen at the time of the call, so it
// follows a window that has already moved. `button` is the one that changed, none for a move;
// `buttons` are those still held afterwards, so a release leaves its own button out.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Tests a self-drawn title bar: its look, its two buttons, dragging, and the window menu with its
// keyboard move. Each test builds a fresh CaptionedWindow, so no position or activation carries
// over. Those that need real window behaviour show it and wait for it first; those that only
// measure or draw leave it hidden.
class tst_TMarsCaption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isTheTitleBarLook();
    void gradientAndTextFollowTheActiveState_data();
    void gradientAndTextFollowTheActiveState();
    void followsTheWindowsActivation();
    void longCaptionIsCutWithAnEllipsisBeforeTheButtons();
    void helpButtonEntersWhatsThisMode();
    void closeButtonClosesTheWindow();
    void pressOnCloseReleasedElsewhereKeepsTheWindow();
    void draggingTheTitleMovesTheWindow();
    void doubleClickOnTheTitleChangesNothing();
    void rightClickOpensTheWindowMenu();
    void windowMenuCloseClosesTheWindow();
    void windowMenuMoveMovesByKeyboard();
};

void tst_TMarsCaption::isTheTitleBarLook()
{
    CaptionedWindow w;
    QCOMPARE(w.caption->height(), 20);
    QCOMPARE(w.caption->numColors(), 64);
    const QFont font = w.caption->captionFont();
    // "Arial", or by name the face the system draws for it where Arial is not installed.
    QCOMPARE(font.family(), WindowLook::arialFace());
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    arial.setBold(true);
    // QFontInfo reports the face really used, so the comparison also holds where Arial is replaced
    // by another font.
    QCOMPARE(QFontInfo(font).family(), QFontInfo(arial).family());
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY(font.bold());
    // The buttons sit at the right edge, help left of close, both inside the bar.
    const QRect help = w.caption->helpButtonRect();
    const QRect close = w.caption->closeButtonRect();
    QVERIFY(help.right() < close.left());
    // The bar's last column is 282, so the close button must end in one of the columns 279 to 282.
    QVERIFY(close.right() < 283 && close.right() >= 283 - 4);
    QVERIFY(w.caption->rect().contains(help) && w.caption->rect().contains(close));
    QVERIFY(w.caption->textRect().right() < help.left());
}

void tst_TMarsCaption::gradientAndTextFollowTheActiveState_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("last");
    QTest::addColumn<QColor>("text");
    QTest::newRow("active") << true << QColor(0, 0, 128) << QColor(0, 128, 128)
                            << QColor(255, 255, 255);
    // The inactive text colour equals the last gradient colour, so text can only be told from the
    // gradient in the left part of the bar.
    QTest::newRow("inactive") << false << QColor(128, 128, 128) << QColor(192, 192, 192)
                              << QColor(192, 192, 192);
}

void tst_TMarsCaption::gradientAndTextFollowTheActiveState()
{
    QFETCH(bool, active);
    QFETCH(QColor, first);
    QFETCH(QColor, last);
    QFETCH(QColor, text);
    CaptionedWindow w;
    // The state is set directly, which lets the colours be checked without showing or activating a
    // window.
    w.caption->setActive(active);
    const QImage image = grabOf(*w.caption);
    QCOMPARE(image.size(), QSize(283, 20));
    // Row 0 lies above the buttons and the text.
    QCOMPARE(image.pixelColor(0, 0), first);
    // Top and bottom of a column must match at both ends, as the gradient runs from left to right
    // only.
    QCOMPARE(image.pixelColor(0, 19), first);
    QCOMPARE(image.pixelColor(282, 0), last);
    QCOMPARE(image.pixelColor(282, 19), last);
    // The caption's ink is found in the left part, where no band has the text colour.
    QVERIFY(countPixels(image, QRect(4, 0, 100, 20), text) > 20);
    // 64 bands: the colour changes at most 63 times along the top row.
    int changes = 0;
    for (int x = 1; x < image.width(); ++x)
        if (image.pixelColor(x, 0) != image.pixelColor(x - 1, 0))
            ++changes;
    // Each band is about 4.4 pixels wide (283 / 64). The lower limit leaves room for neighbouring
    // bands of equal colour, yet still fails a flat or coarsely stepped bar.
    QVERIFY(changes >= 40 && changes <= 63);
}

void tst_TMarsCaption::followsTheWindowsActivation()
{
    CaptionedWindow w;
    w.window.show();
    QApplication::setActiveWindow(&w.window);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // The caption learns of the change through events, so its state may follow slightly later and
    // is polled.
    QTRY_VERIFY(w.caption->isActive());

    QWidget other;
    other.resize(50, 50);
    other.move(400, 400);
    other.show();
    // Activating a second window takes the activation from the first, which must turn its bar grey
    // without any call to setActive.
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!w.caption->isActive());
    QCOMPARE(grabOf(*w.caption).pixelColor(0, 0), QColor(128, 128, 128));

    QApplication::setActiveWindow(&w.window);
    QTRY_VERIFY(w.caption->isActive());
    QCOMPARE(grabOf(*w.caption).pixelColor(0, 0), QColor(0, 0, 128));
}

void tst_TMarsCaption::longCaptionIsCutWithAnEllipsisBeforeTheButtons()
{
    CaptionedWindow w;
    QCOMPARE(w.caption->shownCaption(), QStringLiteral("Metrilo calculator"));

    // Six copies of 19 characters make 114, far more than a bar 283 pixels wide can hold.
    const QString longText = QStringLiteral("Metrilo calculator ").repeated(6);
    w.caption->setCaption(longText);
    const QString shown = w.caption->shownCaption();
    QVERIFY(shown.size() < longText.size());
    // Either the single ellipsis character or three dots is accepted.
    QVERIFY(shown.endsWith(QChar(0x2026)) || shown.endsWith(QStringLiteral("...")));
    const QFontMetrics metrics(w.caption->captionFont());
    QVERIFY(metrics.horizontalAdvance(shown) <= w.caption->textRect().width());

    // No text ink between the end of the text room and the buttons.
    w.caption->setActive(true);
    const QImage image = grabOf(*w.caption);
    const QRect help = w.caption->helpButtonRect();
    // Looks at the one column just left of the help button. In the active state the text is pure
    // white and the gradient never is, so any match would be text running past its room.
    QCOMPARE(countPixels(image, QRect(help.left() - 1, 0, 1, 20), QColor(255, 255, 255)), 0);
}

void tst_TMarsCaption::helpButtonEntersWhatsThisMode()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy help(w.caption, &TMarsCaption::helpRequested);
    QTest::mouseClick(w.caption, Qt::LeftButton, {}, w.caption->helpButtonRect().center());
    QCOMPARE(help.count(), 1);
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // What's This mode applies to the whole application, so leaving it on would swallow clicks in
    // the tests that follow.
    QWhatsThis::leaveWhatsThisMode();
    QVERIFY(w.window.isVisible());
}

void tst_TMarsCaption::closeButtonClosesTheWindow()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy help(w.caption, &TMarsCaption::helpRequested);
    QTest::mouseClick(w.caption, Qt::LeftButton, {}, w.caption->closeButtonRect().center());
    QVERIFY(!w.window.isVisible());
    QCOMPARE(help.count(), 0);
}

void tst_TMarsCaption::pressOnCloseReleasedElsewhereKeepsTheWindow()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint start = w.window.pos();
    const QPoint onClose = w.caption->closeButtonRect().center();
    const QPoint away(60, 10);
    sendMouse(w.caption, QEvent::MouseButtonPress, onClose, Qt::LeftButton, Qt::LeftButton);
    // The button is still held while the mouse leaves the close button, so the release lands
    // outside it and must not count as a click.
    sendMouse(w.caption, QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
    sendMouse(w.caption, QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.window.pos(), start); // a press on a button starts no move
}

void tst_TMarsCaption::draggingTheTitleMovesTheWindow()
{
    CaptionedWindow w;
    w.window.move(100, 100);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Read back after showing, because the window system may place the window elsewhere than
    // asked.
    const QPoint start = w.window.pos();
    sendMouse(w.caption, QEvent::MouseButtonPress, QPoint(50, 10), Qt::LeftButton, Qt::LeftButton);
    // Moves the window by (10, 4), the distance from the press at (50, 10).
    sendMouse(w.caption, QEvent::MouseMove, QPoint(60, 14), Qt::NoButton, Qt::LeftButton);
    // The window has moved under the mouse: the next position is relative to its new place.
    sendMouse(w.caption, QEvent::MouseMove, QPoint(50 + 30 - 10, 10 + 15 - 4), Qt::NoButton,
        Qt::LeftButton);
    // The window has followed the mouse, so the pointer is over the grabbed spot again and the
    // release adds no movement. The next position worked out as (70, 21): (20, 11) from the grip,
    // which with the first (10, 4) makes (30, 15).
    sendMouse(w.caption, QEvent::MouseButtonRelease, QPoint(50, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(w.window.pos(), start + QPoint(30, 15));

    // Without the button held a mouse move drags nothing.
    sendMouse(w.caption, QEvent::MouseMove, QPoint(90, 12), Qt::NoButton, Qt::NoButton);
    QCOMPARE(w.window.pos(), start + QPoint(30, 15));
}

void tst_TMarsCaption::doubleClickOnTheTitleChangesNothing()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QRect before = w.window.geometry();
    QTest::mouseDClick(w.caption, Qt::LeftButton, {}, QPoint(60, 10));
    QVERIFY(w.window.isVisible());
    // Comparing the whole geometry catches a change of size as well as of position.
    QCOMPARE(w.window.geometry(), before);
    QVERIFY(!(w.window.windowState() & Qt::WindowMaximized));
}

void tst_TMarsCaption::rightClickOpensTheWindowMenu()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QMenu *menu = w.caption->windowMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // The order matters beyond this test: the two menu tests below take Move as the first action
    // and Close as the last.
    QCOMPARE(texts, (QStringList { QStringLiteral("&Move"), QStringLiteral("&Close") }));

    QContextMenuEvent event(
        QContextMenuEvent::Mouse, QPoint(60, 10), w.caption->mapToGlobal(QPoint(60, 10)));
    // The handler must open the menu without running a loop of its own, or this call would not
    // return until the menu was closed.
    QApplication::sendEvent(w.caption, &event);
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    QVERIFY(w.window.isVisible());
}

void tst_TMarsCaption::windowMenuCloseClosesTheWindow()
{
    CaptionedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QList<QAction *> actions = w.caption->windowMenu()->actions();
    actions.last()->trigger();
    QVERIFY(!w.window.isVisible());
}

void tst_TMarsCaption::windowMenuMoveMovesByKeyboard()
{
    CaptionedWindow w;
    w.window.move(100, 100);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint start = w.window.pos();
    w.caption->windowMenu()->actions().first()->trigger();
    QVERIFY(w.caption->isKeyboardMoving());

    QTest::keyClick(w.caption, Qt::Key_Right);
    QTest::keyClick(w.caption, Qt::Key_Down);
    QTest::keyClick(w.caption, Qt::Key_Left, Qt::ControlModifier);
    // An arrow key moves the window by 8 pixels, and by 1 with Ctrl: right 8 and left 1 leave 7
    // across, with 8 down.
    QCOMPARE(w.window.pos(), start + QPoint(8 - 1, 8));
    QTest::keyClick(w.caption, Qt::Key_Escape);
    QVERIFY(!w.caption->isKeyboardMoving());
    // Escape cancels the move and puts the window back where it began, undoing all three steps.
    QCOMPARE(w.window.pos(), start);

    w.caption->startKeyboardMove();
    QTest::keyClick(w.caption, Qt::Key_Up);
    // Return ends the move too, but keeps the position reached.
    QTest::keyClick(w.caption, Qt::Key_Return);
    QVERIFY(!w.caption->isKeyboardMoving());
    QCOMPARE(w.window.pos(), start + QPoint(0, -8));
    // Keys after the move has ended leave the window where it is.
    QTest::keyClick(w.caption, Qt::Key_Up);
    QCOMPARE(w.window.pos(), start + QPoint(0, -8));
}

QTEST_MAIN(tst_TMarsCaption)
#include "tst_tmarscaption.moc"
