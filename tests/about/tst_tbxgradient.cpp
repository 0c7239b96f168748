// SPDX-License-Identifier: MIT
#include "about/bxgradient.h"
#include "testsupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>

using Direction = TBXGradient::TFillDirection;

namespace {

// A parent that records every mouse press reaching it.
class RecordingParent : public QWidget
{
public:
    // Both counters start at zero with each new object and only ever grow, so a test reads them as
    // totals since the parent was constructed.
    int presses = 0;
    int releases = 0;

protected:
    // The overrides never call ignore(), so an event that gets here is accepted and stops.
    // QWidget's default double-click handler calls mousePressEvent(), so a double click passed up
    // from a child would be counted as a press too.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// Tells the callers which axis the bands run along. Each direction other than the two named here
// counts as vertical.
bool isHorizontal(Direction direction)
{
    return direction == Direction::fdLeftToRight || direction == Direction::fdRightToLeft;
}

// Formats a pixel for failure messages as decimal red, green and blue, leaving out alpha.
QString rgbText(QRgb rgb)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb));
}

} // namespace

// Qt Test runs the private slots as test functions in declaration order. A slot ending in _data is
// not a test itself: it fills the table for the slot of the same name without the suffix, which
// then runs once per row. Each test builds its own control, so the application palette is the only
// state shared between them, and the test that changes it puts it back at its end.
class tst_TBXGradient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mulDivRoundsToNearestWithHalvesAwayFromZero_data();
    void mulDivRoundsToNearestWithHalvesAwayFromZero();
    void newControlIsBlueToNavyTopToBottom();
    void bandsHaveTheirColours_data();
    void bandsHaveTheirColours();
    void aboutBoxInstanceRows();
    void bandsTileWithoutGapsAtOddSizes();
    void zeroSizeDrawsNothing_data();
    void zeroSizeDrawsNothing();
    void stepsAreClampedIntoRange_data();
    void stepsAreClampedIntoRange();
    void screenShowsTheComposedGradient();
    void colourSetterDrawsAtOnceEvenForEqualValue_data();
    void colourSetterDrawsAtOnceEvenForEqualValue();
    void equalFillDirectionDrawsNothing();
    void otherFillDirectionDrawsAtOnce();
    void stepsOnlyMarkForRepainting();
    void setterBeforeShownDrawsAtFirstPaint();
    void systemColourFollowsPaletteAtNextDrawing();
    void clickDoesNothingAndDoesNotReachParent();
};

void tst_TBXGradient::mulDivRoundsToNearestWithHalvesAwayFromZero_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << 6 << 4 << 3 << 8;
    QTest::newRow("half up") << 5 << 1 << 2 << 3;
    // -5 * 1 / 2 is -2.5, which must give -3. Adding half the divisor and truncating would give
    // -2, so the sign has to be handled separately from the rounding.
    QTest::newRow("negative half away from zero") << -5 << 1 << 2 << -3;
    QTest::newRow("negative divisor half") << 5 << 1 << -2 << -3;
    QTest::newRow("both negative") << -5 << 1 << -2 << 3;
    QTest::newRow("below half") << 7 << 1 << 3 << 2;
    QTest::newRow("above half") << 8 << 1 << 3 << 3;
    QTest::newRow("negative below half") << -7 << 1 << 3 << -2;
    // The product is 6000000000, too large for a 32-bit int, although the quotient 1500000000
    // fits. The multiplication therefore needs a wider type.
    QTest::newRow("product beyond 32 bits") << 2000000000 << 3 << 4 << 1500000000;
    // A zero divisor and a quotient that does not fit an int both give -1. A caller cannot tell
    // this from a true result of -1.
    QTest::newRow("zero divisor") << 1 << 1 << 0 << -1;
    QTest::newRow("result beyond int") << 2000000000 << 4 << 1 << -1;
}

void tst_TBXGradient::mulDivRoundsToNearestWithHalvesAwayFromZero()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, expected);
    QCOMPARE(TBXGradient::MulDiv(a, b, c), expected);
}

void tst_TBXGradient::newControlIsBlueToNavyTopToBottom()
{
    TBXGradient gradient;
    QCOMPARE(gradient.size(), QSize(50, 50));
    // A TColor holds blue in the high byte and red in the low one: 16711680 is 0xFF0000, pure
    // blue, and 8388608 is 0x800000, navy.
    QCOMPARE(gradient.beginColor(), 16711680);
    QCOMPARE(gradient.endColor(), 8388608);
    QCOMPARE(gradient.fillDirection(), Direction::fdTopToBottom);
    QCOMPARE(gradient.steps(), 255);
    // 255 bands over 50 rows: many bands are empty, so row 0 shows band 2 and row 49 band 252.
    const QImage image = gradient.renderGradient();
    // The numbers fit band i starting at MulDiv(i, 50, 255) and ending where band i + 1 starts.
    // Band 2 runs from 0 to 1 and so owns row 0. Its blue is 255 + MulDiv(2, -127, 254) = 254.
    // Band 252 runs from 49 to 50 and has blue 255 - 126 = 129.
    QCOMPARE(rgbAt(image, QPoint(10, 0)), qRgb(0, 0, 254));
    QCOMPARE(rgbAt(image, QPoint(10, 49)), qRgb(0, 0, 129));
}

void tst_TBXGradient::bandsHaveTheirColours_data()
{
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("steps");
    QTest::addColumn<TColor>("begin");
    QTest::addColumn<TColor>("end");
    QTest::addColumn<QList<QRgb>>("expected"); // colour of each column (row), from left (top)

    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb darkRed = qRgb(128, 0, 0);
    const QRgb middleRed = qRgb(127, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    const TColor tBlack = TColors::clBlack;
    const TColor tWhite = TColors::clWhite;
    const TColor tRed = TColors::clRed;
    const TColor tBlue = TColors::clBlue;

    // With two steps the bands meet at MulDiv(1, 4, 2) = 2, and the colour divisor is steps - 1 =
    // 1, so the bands show exactly the two end colours. The next rows repeat this for the other
    // directions.
    QTest::newRow("4 px, 2 steps, left to right")
        << Direction::fdLeftToRight << 4 << 2 << tBlack << tWhite
        << QList<QRgb> { black, black, white, white };
    QTest::newRow("4 px, 2 steps, right to left")
        << Direction::fdRightToLeft << 4 << 2 << tBlack << tWhite
        << QList<QRgb> { white, white, black, black };
    QTest::newRow("4 px, 2 steps, top to bottom")
        << Direction::fdTopToBottom << 4 << 2 << tBlack << tWhite
        << QList<QRgb> { black, black, white, white };
    QTest::newRow("4 px, 2 steps, bottom to top")
        << Direction::fdBottomToTop << 4 << 2 << tBlack << tWhite
        << QList<QRgb> { white, white, black, black };
    // The inner edges are MulDiv(1, 10, 3) = 3 and MulDiv(2, 10, 3) = 7, giving bands of 3, 4 and
    // 3 pixels. The middle red is 0 + MulDiv(1, 255, 2), where 127.5 rounds to 128.
    QTest::newRow("10 px, 3 steps, black to red: middle rounds up")
        << Direction::fdLeftToRight << 10 << 3 << tBlack << tRed
        << QList<QRgb> { black, black, black, darkRed, darkRed, darkRed, darkRed, red, red, red };
    // The difference is now negative: 255 + MulDiv(1, -255, 2) = 255 - 128 = 127. Swapping the two
    // colours therefore does not give an exact mirror image.
    QTest::newRow("10 px, 3 steps, red to black: middle rounds away from zero")
        << Direction::fdLeftToRight << 10 << 3 << tRed << tBlack
        << QList<QRgb> { red, red, red, middleRed, middleRed, middleRed, middleRed, black, black,
               black };
    // The middle is 127, not 128, because the reversed directions exchange begin and end colour
    // and then fill from the top or left as usual. Drawing the forward picture mirrored would give
    // 128 and fail here.
    QTest::newRow("10 px, 3 steps, black to red, bottom to top")
        << Direction::fdBottomToTop << 10 << 3 << tBlack << tRed
        << QList<QRgb> { red, red, red, middleRed, middleRed, middleRed, middleRed, black, black,
               black };
    // Band 127 is the one that covers the pixel: MulDiv(127, 1, 255) is 0 and MulDiv(128, 1, 255)
    // is 1, while the other bands are empty. Its grey is MulDiv(127, 255, 254) = 128.
    QTest::newRow("1 px, 255 steps: band 127") << Direction::fdLeftToRight << 1 << 255 << tBlack
                                               << tWhite << QList<QRgb> { qRgb(128, 128, 128) };
    // A single step must avoid the divisor steps - 1, which would be zero. The whole area takes
    // the first colour, and since the reversed directions exchange the colours first, they show
    // the end colour in the rows below.
    QTest::newRow("1 step, left to right: begin colour")
        << Direction::fdLeftToRight << 5 << 1 << tRed << tBlue
        << QList<QRgb> { red, red, red, red, red };
    QTest::newRow("1 step, top to bottom: begin colour")
        << Direction::fdTopToBottom << 5 << 1 << tRed << tBlue
        << QList<QRgb> { red, red, red, red, red };
    QTest::newRow("1 step, right to left: end colour")
        << Direction::fdRightToLeft << 5 << 1 << tRed << tBlue
        << QList<QRgb> { blue, blue, blue, blue, blue };
    QTest::newRow("1 step, bottom to top: end colour")
        << Direction::fdBottomToTop << 5 << 1 << tRed << tBlue
        << QList<QRgb> { blue, blue, blue, blue, blue };
}

void tst_TBXGradient::bandsHaveTheirColours()
{
    QFETCH(Direction, direction);
    QFETCH(int, length);
    QFETCH(int, steps);
    QFETCH(TColor, begin);
    QFETCH(TColor, end);
    QFETCH(QList<QRgb>, expected);

    // The extent across the bands is small but more than one pixel, so the loop below also proves
    // that the colour is constant in that direction.
    constexpr int kAcross = 3;
    TBXGradient gradient;
    const bool horizontal = isHorizontal(direction);
    gradient.resize(horizontal ? QSize(length, kAcross) : QSize(kAcross, length));
    gradient.setBeginColor(begin);
    gradient.setEndColor(end);
    gradient.setFillDirection(direction);
    gradient.setSteps(steps);

    const QImage image = gradient.renderGradient();
    // Checked before the loops, because they take their bounds from the table and would otherwise
    // read outside a smaller image.
    QCOMPARE(image.size(), gradient.size());
    for (int along = 0; along < length; ++along) {
        for (int across = 0; across < kAcross; ++across) {
            const QPoint at = horizontal ? QPoint(along, across) : QPoint(across, along);
            const QRgb pixel = rgbAt(image, at);
            // Compared by hand so that the failure names the position as well as both colours. The
            // expected list needs one entry for each pixel of length.
            if (pixel != expected.at(along))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                     .arg(at.x())
                                     .arg(at.y())
                                     .arg(rgbText(pixel), rgbText(expected.at(along)))));
        }
    }
}

void tst_TBXGradient::aboutBoxInstanceRows()
{
    TBXGradient gradient;
    gradient.resize(285, 157);
    gradient.setBeginColor(TColors::fromRgb(234, 64, 21));
    // 1392874 is 0x1540EA: blue 21, green 64 and red 234, from high byte to low.
    QCOMPARE(gradient.beginColor(), 1392874);
    gradient.setEndColor(TColors::clNavy);
    gradient.setFillDirection(Direction::fdTopToBottom);
    gradient.setSteps(255);

    const QImage image = gradient.renderGradient();
    // Row 1 belongs to band 2, as band 1 is empty: both MulDiv(1, 157, 255) and MulDiv(2, 157,
    // 255) are 1. Its red is 234 + MulDiv(2, -234, 254) = 232. Row 78 shows band 127, halfway
    // between the ends, where blue is 21 + MulDiv(127, 107, 254) = 75.
    const QList<std::pair<int, QRgb>> rows = {
        { 0, qRgb(234, 64, 21) },
        { 1, qRgb(232, 63, 22) },
        { 78, qRgb(117, 32, 75) },
        { 155, qRgb(2, 1, 127) },
        { 156, qRgb(0, 0, 128) },
    };
    for (const auto &[row, colour] : rows) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = rgbAt(image, QPoint(x, row));
            if (pixel != colour)
                QFAIL(qPrintable(QStringLiteral("row %1, column %2 is %3, expected %4")
                                     .arg(row)
                                     .arg(x)
                                     .arg(rgbText(pixel), rgbText(colour))));
        }
    }
}

void tst_TBXGradient::bandsTileWithoutGapsAtOddSizes()
{
    // With a width that the bands do not divide, every column still takes a colour between the
    // two ends, never running backwards, the outer columns exactly the ends.
    TBXGradient gradient;
    gradient.resize(97, 2);
    gradient.setBeginColor(TColors::clBlack);
    gradient.setEndColor(TColors::fromRgb(200, 0, 0));
    gradient.setFillDirection(Direction::fdLeftToRight);
    gradient.setSteps(13);
    const QImage image = gradient.renderGradient();
    // Starts below any channel value so that the first column, whose red is 0, passes the
    // comparison.
    int previous = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, 0);
        QCOMPARE(qGreen(pixel), 0);
        QCOMPARE(qBlue(pixel), 0);
        QVERIFY2(qRed(pixel) >= previous, qPrintable(QString::number(x)));
        previous = qRed(pixel);
    }
    QCOMPARE(qRed(image.pixel(0, 0)), 0);
    QCOMPARE(qRed(image.pixel(96, 0)), 200);
}

void tst_TBXGradient::zeroSizeDrawsNothing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("width 0") << QSize(0, 20);
    QTest::newRow("height 0") << QSize(20, 0);
}

void tst_TBXGradient::zeroSizeDrawsNothing()
{
    QFETCH(QSize, size);
    TBXGradient gradient;
    gradient.resize(size);
    // An empty control yields a null image, so callers of renderGradient() have to expect one.
    QVERIFY(gradient.renderGradient().isNull());
}

void tst_TBXGradient::stepsAreClampedIntoRange_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    // Requests below 1 are stored as 1 and those above 255 as 255. The rows 1 and 255 show that
    // the limits themselves are kept.
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("negative") << -7 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("255") << 255 << 255;
    QTest::newRow("256") << 256 << 255;
    QTest::newRow("large") << 100000 << 255;
}

void tst_TBXGradient::stepsAreClampedIntoRange()
{
    QFETCH(int, requested);
    QFETCH(int, stored);
    TBXGradient gradient;
    gradient.setSteps(requested);
    QCOMPARE(gradient.steps(), stored);
}

void tst_TBXGradient::screenShowsTheComposedGradient()
{
    QWidget window;
    window.resize(120, 80);
    auto *gradient = new TBXGradient(&window);
    gradient->setGeometry(10, 10, 90, 40);
    gradient->setFillDirection(Direction::fdLeftToRight);
    gradient->setBeginColor(TColors::fromRgb(10, 200, 30));
    gradient->setEndColor(TColors::fromRgb(250, 5, 90));
    gradient->setSteps(7);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage composed = gradient->renderGradient();
    // Grabbing the window renders its children too, and the control's geometry is relative to that
    // window, so it cuts out just the control. QImage's equality also compares formats, hence the
    // conversion.
    const QImage shown
        = window.grab().toImage().copy(gradient->geometry()).convertToFormat(composed.format());
    QCOMPARE(shown, composed);
}

void tst_TBXGradient::colourSetterDrawsAtOnceEvenForEqualValue_data()
{
    QTest::addColumn<bool>("endColour");
    QTest::newRow("BeginColor") << false;
    QTest::newRow("EndColor") << true;
}

void tst_TBXGradient::colourSetterDrawsAtOnceEvenForEqualValue()
{
    QFETCH(bool, endColour);
    TBXGradient gradient;
    gradient.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gradient));
    // Handles paint events still pending from showing the window, so that the counter installed
    // next starts after them.
    QCoreApplication::processEvents();
    PaintCounter counter(&gradient);

    // Drawn before the setter returns, without the event loop running.
    if (endColour)
        gradient.setEndColor(gradient.endColor());
    else
        gradient.setBeginColor(gradient.beginColor());
    // No event loop has run since the setter, so a paint merely scheduled with update() would
    // leave the count at 0. The second check below expects 2 because the counter is cumulative.
    QCOMPARE(counter.paints, 1);

    if (endColour)
        gradient.setEndColor(TColors::clRed);
    else
        gradient.setBeginColor(TColors::clRed);
    QCOMPARE(counter.paints, 2);
}

void tst_TBXGradient::equalFillDirectionDrawsNothing()
{
    TBXGradient gradient;
    gradient.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gradient));
    QCoreApplication::processEvents();
    PaintCounter counter(&gradient);

    gradient.setFillDirection(gradient.fillDirection());
    // Gives the event loop time to deliver a paint that was only scheduled. Without the wait, the
    // test would notice immediate drawing alone.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);
}

void tst_TBXGradient::otherFillDirectionDrawsAtOnce()
{
    TBXGradient gradient;
    gradient.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gradient));
    QCoreApplication::processEvents();
    PaintCounter counter(&gradient);

    gradient.setFillDirection(Direction::fdBottomToTop);
    // Checked straight after the setter, with no events processed between, so only a synchronous
    // paint can satisfy it.
    QCOMPARE(counter.paints, 1);
    QCOMPARE(gradient.fillDirection(), Direction::fdBottomToTop);
}

void tst_TBXGradient::stepsOnlyMarkForRepainting()
{
    TBXGradient gradient;
    gradient.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gradient));
    QCoreApplication::processEvents();
    PaintCounter counter(&gradient);

    gradient.setSteps(3);
    // The count must still be 0 here, as the setter leaves drawing to the event loop. QTRY_VERIFY
    // then runs that loop until the paint arrives, and accepts more than one because the window
    // system may ask for further paints.
    QCOMPARE(counter.paints, 0);
    QTRY_VERIFY(counter.paints >= 1);
}

void tst_TBXGradient::setterBeforeShownDrawsAtFirstPaint()
{
    QWidget window;
    window.resize(60, 60);
    auto *gradient = new TBXGradient(&window);
    PaintCounter counter(gradient);
    gradient->setSteps(1);
    gradient->setBeginColor(TColors::clRed);
    // A hidden widget is not painted, even by a setter that draws at once when visible. The values
    // are only stored and appear with the first paint.
    QCOMPARE(counter.paints, 0);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(counter.paints >= 1);
    // The control sits at the window's origin with its default size of 50 by 50, so this point
    // lies inside it. One step with the default direction fills it with the begin colour.
    QCOMPARE(rgbAt(window.grab().toImage(), QPoint(25, 25)), qRgb(255, 0, 0));
}

void tst_TBXGradient::systemColourFollowsPaletteAtNextDrawing()
{
    const QPalette original = QApplication::palette();
    QWidget window;
    auto *gradient = new TBXGradient(&window);
    // With one step the whole area shows the begin colour, so any single pixel reveals how that
    // colour was resolved.
    gradient->setSteps(1);
    gradient->setBeginColor(TColors::clBtnFace);
    // The setter keeps the system colour's code instead of turning it into a fixed RGB value. This
    // is what lets later drawings follow the palette.
    QCOMPARE(gradient->beginColor(), TColor(0x8000000F));

    QPalette desktop = original;
    desktop.setColor(QPalette::Button, QColor(12, 34, 56));
    QApplication::setPalette(desktop);
    QCOMPARE(rgbAt(gradient->renderGradient(), QPoint(5, 5)), qRgb(12, 34, 56));

    desktop.setColor(QPalette::Button, QColor(200, 100, 50));
    QApplication::setPalette(desktop);
    // No setter was called since the last check, so the new colour can only come from looking up
    // the palette again on drawing.
    QCOMPARE(rgbAt(gradient->renderGradient(), QPoint(5, 5)), qRgb(200, 100, 50));

    // clWindow is taken from the Base role and clWindowText from WindowText. Distinct values in
    // each role would expose a mix-up.
    desktop.setColor(QPalette::Base, QColor(1, 2, 3));
    desktop.setColor(QPalette::WindowText, QColor(4, 5, 6));
    QApplication::setPalette(desktop);
    gradient->setBeginColor(TColors::clWindow);
    QCOMPARE(rgbAt(gradient->renderGradient(), QPoint(5, 5)), qRgb(1, 2, 3));
    gradient->setBeginColor(TColors::clWindowText);
    QCOMPARE(rgbAt(gradient->renderGradient(), QPoint(5, 5)), qRgb(4, 5, 6));

    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setPalette(original);
}

void tst_TBXGradient::clickDoesNothingAndDoesNotReachParent()
{
    RecordingParent parent;
    parent.resize(100, 100);
    auto *gradient = new TBXGradient(&parent);
    gradient->move(10, 10);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // Qt passes a mouse event that a widget ignores on to its parent, so counts of zero mean the
    // control accepted both buttons and the double click. The position is relative to the control
    // and is its centre.
    QTest::mouseClick(gradient, Qt::LeftButton, {}, QPoint(25, 25));
    QTest::mouseClick(gradient, Qt::RightButton, {}, QPoint(25, 25));
    QTest::mouseDClick(gradient, Qt::LeftButton, {}, QPoint(25, 25));
    QCOMPARE(parent.presses, 0);
    QCOMPARE(parent.releases, 0);

    // The parent itself does get clicks outside the control, so the count above can fail.
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(80, 80));
    // The control covers 10 to 59 on both axes, so (80, 80) hits the parent alone.
    QCOMPARE(parent.presses, 1);
}

// Supplies main() with the application object that widgets need. The moc output is included
// afterwards because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(tst_TBXGradient)
#include "tst_tbxgradient.moc"
