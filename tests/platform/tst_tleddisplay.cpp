// SPDX-License-Identifier: MIT
#include "platform/tleddisplay.h"
#include "testsupport.h"

#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <string>

namespace {

// Checks a four-digit seven-segment display from the number it is given to the pixels it draws.
// One group of tests compares the digits and point position derived from a value; another renders
// the widget and samples the centre of each segment and point. Expected segments come from a
// letter table kept here, independent of the widget's own, which is itself compared with that
// table. The remaining tests cover repainting, geometry and the mouse signal.
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);

// Segments a..g of each digit as a seven-segment display lights them.
const char *const kLitSegments[]
    = { "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg" };

// Turns the segment number into its letter and looks for it in the digit's string: '2' with
// segment 6 gives 'g', found in "abdeg", so it is lit. The digit must be '0' to '9', since it
// indexes the table directly, and the segments must be numbered from 0 in the order a to g.
bool expectLit(char digit, TLEDDisplay::Segment segment)
{
    return std::string(kLitSegments[digit - '0']).find(char('a' + segment)) != std::string::npos;
}

// A pixel well inside the shape (its centre), whose colour no edge smoothing touches.
QPoint insideOf(const QPolygonF &polygon)
{
    const QPointF c = polygon.boundingRect().center();
    // Truncation picks the pixel that holds the centre: 10.7 lies in pixel 10, where rounding
    // would give its neighbour.
    return { int(c.x()), int(c.y()) };
}

QPoint insideOf(const QRectF &rect)
{
    return { int(rect.center().x()), int(rect.center().y()) };
}

// The parent owns the display and deletes it, so tests keep the window alive as long as they use
// the pointer and never delete it themselves.
TLEDDisplay *makeDisplay(QWidget *parent)
{
    auto *display = new TLEDDisplay(parent);
    display->setGeometry(60, 392 - 380, 105, 25);
    return display;
}

} // namespace

class tst_TLEDDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreTheBeatCounterSettings();
    void showsFourDigitsAndThePoint_data();
    void showsFourDigitsAndThePoint();
    void keepsTheValueAtFullPrecision();
    void equalValueRepaintsNothing();
    void segmentTableMatchesSevenSegmentDigits();
    void unlitColourGrowsWithContrast_data();
    void unlitColourGrowsWithContrast();
    void drawsLitAndUnlitSegmentsAndThePoint_data();
    void drawsLitAndUnlitSegmentsAndThePoint();
    void contrastZeroHidesUnlitSegments();
    void digitsFitInsideTheFrame();
    void mouseReleaseReportsButtonAndModifiers_data();
    void mouseReleaseReportsButtonAndModifiers();
};

void tst_TLEDDisplay::defaultsAreTheBeatCounterSettings()
{
    TLEDDisplay display;
    QCOMPARE(display.numDigits(), 4);
    QCOMPARE(display.fractionDigits(), 1);
    QCOMPARE(display.ledContrast(), 6);
    QCOMPARE(display.colorLed(), kRed);
    QCOMPARE(display.colorBackground(), kMaroon);
    QCOMPARE(display.digitWidth(), 14);
    QCOMPARE(display.digitHeight(), 21);
    QCOMPARE(display.digitLineWidth(), 2);
    QCOMPARE(display.frameShadow(), QFrame::Sunken);
    QVERIFY(display.value() == 0);
    QCOMPARE(QString::fromStdString(display.shownDigits().digits), QStringLiteral("0000"));
    // The index counts digits from 0, so 2 puts the point behind the third digit and the display
    // reads 000.0.
    QCOMPARE(display.shownDigits().pointAfter, 2);
}

void tst_TLEDDisplay::showsFourDigitsAndThePoint_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("pointAfter");
    QTest::newRow("zero") << 0.0 << "0000" << 2;
    // Leading zeros are kept: 60 is shown as 060.0.
    QTest::newRow("60") << 60.0 << "0600" << 2;
    QTest::newRow("118.333") << 118.333 << "1183" << 2;
    QTest::newRow("109.0909 rounds up") << 109.0909 << "1091" << 2;
    QTest::newRow("999.9") << 999.9 << "9999" << 2;
    // Four whole digits leave no room for a fraction, so the point moves behind the last digit,
    // index 3.
    QTest::newRow("1200 point after the fourth") << 1200.0 << "1200" << 3;
    // With five whole digits the first four are shown, and -1 stands for no point at all.
    QTest::newRow("12345 no point") << 12345.0 << "1234" << -1;
}

void tst_TLEDDisplay::showsFourDigitsAndThePoint()
{
    QFETCH(double, value);
    QFETCH(QString, digits);
    QFETCH(int, pointAfter);
    TLEDDisplay display;
    display.setValue(value);
    QCOMPARE(QString::fromStdString(display.shownDigits().digits), digits);
    QCOMPARE(display.shownDigits().pointAfter, pointAfter);
}

void tst_TLEDDisplay::keepsTheValueAtFullPrecision()
{
    TLEDDisplay display;
    // Both operands are converted before dividing, as integer division would give 118 and lose the
    // fraction. The quotient is about 118.343, so the digits read 118.3 while the stored value
    // must stay exactly equal to the reading.
    const metrilo::Extended reading = metrilo::Extended(3 * 60000) / metrilo::Extended(1521);
    display.setValue(reading);
    QVERIFY(display.value() == reading);
    QCOMPARE(QString::fromStdString(display.shownDigits().digits), QStringLiteral("1183"));
    // No clamping either: a tap reading above the display's range is kept as it is.
    display.setValue(12000.5L);
    QVERIFY(display.value() == 12000.5L);
}

void tst_TLEDDisplay::equalValueRepaintsNothing()
{
    QWidget window;
    window.resize(283, 60);
    TLEDDisplay *display = makeDisplay(&window);
    display->setValue(120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Showing the window causes paints of its own. They are let through before the count is reset,
    // so that later counts come from setValue alone.
    PaintCounter counter(display);
    QCoreApplication::processEvents();
    counter.paints = 0;

    display->setValue(120);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(counter.paints, 0);

    display->setValue(120.04L); // shows the same digits, but it is another value
    // Equality is judged on the stored value and not on the digits: 120 and 120.04 both read
    // 120.0, yet the change still repaints. The paint arrives through the event loop, hence the
    // retrying check.
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(display->value() == 120.04L);
}

void tst_TLEDDisplay::segmentTableMatchesSevenSegmentDigits()
{
    for (char digit = '0'; digit <= '9'; ++digit) {
        for (int s = TLEDDisplay::SegA; s < TLEDDisplay::SegmentCount; ++s) {
            const auto segment = TLEDDisplay::Segment(s);
            QVERIFY2(TLEDDisplay::segmentLit(digit, segment) == expectLit(digit, segment),
                qPrintable(
                    QStringLiteral("digit %1 segment %2").arg(QChar(digit)).arg(QChar('a' + s))));
        }
    }
    // A blank lights nothing. It is checked apart from the loop because expectLit would index its
    // table with a negative number.
    QVERIFY(!TLEDDisplay::segmentLit(' ', TLEDDisplay::SegA));
}

void tst_TLEDDisplay::unlitColourGrowsWithContrast_data()
{
    QTest::addColumn<int>("contrast");
    QTest::addColumn<QColor>("unlit");
    // At contrast 0 the unlit colour is the background itself. Red then rises from 128 by 6, 25
    // and 57 at contrasts 3, 6 and 9, so the growth is not linear; green and blue stay 0 because
    // both input colours have none.
    QTest::newRow("0 invisible") << 0 << kMaroon;
    QTest::newRow("3") << 3 << QColor(134, 0, 0);
    QTest::newRow("6 the display's setting") << 6 << QColor(153, 0, 0);
    QTest::newRow("9 half way") << 9 << QColor(185, 0, 0);
    QTest::newRow("above the scale counts as 9") << 12 << QColor(185, 0, 0);
}

void tst_TLEDDisplay::unlitColourGrowsWithContrast()
{
    QFETCH(int, contrast);
    QFETCH(QColor, unlit);
    QCOMPARE(TLEDDisplay::unlitColor(kRed, kMaroon, contrast), unlit);
}

void tst_TLEDDisplay::drawsLitAndUnlitSegmentsAndThePoint_data()
{
    QTest::addColumn<double>("value");
    // This reads 008.0, so the third digit has all its segments lit while the zeros around it each
    // leave the middle bar unlit.
    QTest::newRow("8 lights every segment of its digit") << 8.0;
    QTest::newRow("118.3") << 118.3333;
    QTest::newRow("1200.") << 1200.0;
    QTest::newRow("no point") << 45678.0;
}

void tst_TLEDDisplay::drawsLitAndUnlitSegmentsAndThePoint()
{
    QFETCH(double, value);
    QWidget window;
    TLEDDisplay *display = makeDisplay(&window);
    display->setValue(value);
    const QImage image = grabOf(*display);
    // The unlit colour at contrast 6, the default that this display keeps.
    const QColor unlit(153, 0, 0);
    // The expected picture is built from the display's own digits, so this test checks the drawing
    // only; whether the digits suit the value is checked in showsFourDigitsAndThePoint.
    const metrilo::LedDigits shown = display->shownDigits();

    for (int i = 0; i < 4; ++i) {
        const char digit = shown.digits[std::size_t(i)];
        for (int s = TLEDDisplay::SegA; s < TLEDDisplay::SegmentCount; ++s) {
            const auto segment = TLEDDisplay::Segment(s);
            const QPoint at = insideOf(display->segmentPolygon(i, segment));
            QCOMPARE(image.pixelColor(at), expectLit(digit, segment) ? kRed : unlit);
        }
        const QPoint point = insideOf(display->pointRect(i));
        // Each digit has a point of its own and at most one is lit. When pointAfter is -1 it
        // equals no index, so all four must show the unlit colour.
        QCOMPARE(image.pixelColor(point), shown.pointAfter == i ? kRed : unlit);
    }
    // Maroon between the frame and the first digit, and in the middle of a digit.
    const QRect first = display->digitRect(0);
    QCOMPARE(image.pixelColor(display->contentsRect().left() + 1, first.center().y()), kMaroon);
    // Five rows down a digit 21 high lies between the top bar and the middle bar, where no segment
    // passes.
    QCOMPARE(image.pixelColor(first.center().x(), first.top() + 5), kMaroon);
}

void tst_TLEDDisplay::contrastZeroHidesUnlitSegments()
{
    QWidget window;
    TLEDDisplay *display = makeDisplay(&window);
    display->setLedContrast(0);
    const QImage image = grabOf(*display);
    // 000.0: the middle bar of each zero is unlit and cannot be told from the background.
    QCOMPARE(image.pixelColor(insideOf(display->segmentPolygon(0, TLEDDisplay::SegG))), kMaroon);
    // A lit segment keeps its full colour, which shows that contrast affects the unlit ones only
    // and that the digit was drawn at all.
    QCOMPARE(image.pixelColor(insideOf(display->segmentPolygon(0, TLEDDisplay::SegA))), kRed);
}

void tst_TLEDDisplay::digitsFitInsideTheFrame()
{
    QWidget window;
    TLEDDisplay *display = makeDisplay(&window);
    const QRect inside = display->contentsRect();
    // Without a frame the contents rectangle would be the whole widget, and the containment checks
    // below would say nothing about the bevel.
    QVERIFY(display->frameWidth() > 0);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(inside.contains(display->digitRect(i)));
        QVERIFY(QRectF(inside).contains(display->pointRect(i)));
        // Digits and points must not overlap: each digit starts to the right of the point before
        // it. The first digit has no such neighbour.
        if (i > 0)
            QVERIFY(display->digitRect(i).left() > display->pointRect(i - 1).right());
    }
    // The bevel is not the background colour.
    QVERIFY(grabOf(*display).pixelColor(0, 0) != kMaroon);
}

void tst_TLEDDisplay::mouseReleaseReportsButtonAndModifiers_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The flags are wrapped explicitly because the streamed type must match the column type, and a
    // bare Qt::ControlModifier is a different type.
    QTest::newRow("left with Ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("right plain") << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("middle with Ctrl and Shift")
        << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
}

void tst_TLEDDisplay::mouseReleaseReportsButtonAndModifiers()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QWidget window;
    window.resize(283, 60);
    TLEDDisplay *display = makeDisplay(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy released(display, &TLEDDisplay::mouseReleased);

    QTest::mousePress(display, button, modifiers, QPoint(50, 12));
    // The signal belongs to the release; a press alone must not send it.
    QCOMPARE(released.count(), 0);
    QTest::mouseRelease(display, button, modifiers, QPoint(50, 12));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).value<Qt::MouseButton>(), button);
    QCOMPARE(released.at(0).at(1).value<Qt::KeyboardModifiers>(), modifiers);
}

QTEST_MAIN(tst_TLEDDisplay)
#include "tst_tleddisplay.moc"
