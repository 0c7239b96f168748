// SPDX-License-Identifier: MIT
#include "platform/tnetgradient.h"
#include "testsupport.h"

#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace {

// Checks a gradient bar in two ways: the static band arithmetic of bandEdge and bandColor is
// called directly, and the painted result is read back from images pixel by pixel. Painted bars
// come from makeHeader, or are built without a parent where the test renders them itself. Teal and
// olive are the begin and end colours a new bar is expected to have, so a painted test sets a
// begin colour just where its data rows vary it. The last test sends clicks through a real window,
// which has to be shown first.
const QColor kTeal(0, 128, 128);
const QColor kOlive(128, 128, 0);
const QColor kWhite(255, 255, 255);

// A window that counts the mouse presses it gets, standing in for the main window below a bar.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

// The parent owns the bar, so the tests do not delete it. The height of 25 is relied on by the
// tests that sample rows up to 24, and the font is sized in pixels so that the caption's extent
// does not follow the screen resolution.
TNetGradient *makeHeader(QWidget *parent, const QString &caption, int width = 265)
{
    auto *header = new TNetGradient(parent);
    header->resize(width, 25);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    font.setBold(true);
    header->setFont(font);
    header->setCaption(caption);
    return header;
}

} // namespace

// Qt Test runs each of the private slots as a test of its own. A slot ending in _data fills the
// rows for the slot it is named after, so the two names must change together.
class tst_TNetGradient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreTheHeaderLook();
    void bandEdgesCoverTheWidthWithoutGaps_data();
    void bandEdgesCoverTheWidthWithoutGaps();
    void firstAndLastColumnsCarryTheEndColours_data();
    void firstAndLastColumnsCarryTheEndColours();
    void bandColoursStepEvenlyFromBeginToEnd();
    void everyPixelIsItsBandsFilledRectangle_data();
    void everyPixelIsItsBandsFilledRectangle();
    void captionIsWhiteAndStartsAtItsTopLeftCorner();
    void captionHasNoBackground();
    void mouseButtonsReachTheWindowBelow();
};

void tst_TNetGradient::defaultsAreTheHeaderLook()
{
    TNetGradient header;
    QCOMPARE(header.beginColor(), kTeal);
    QCOMPARE(header.endColor(), kOlive);
    QCOMPARE(header.numberOfColors(), 255);
    QCOMPARE(header.textLeft(), 12);
    QCOMPARE(header.textTop(), 5);
    QCOMPARE(header.textColor(), kWhite);
    QVERIFY(header.font().bold());
    QVERIFY(header.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Values in a row follow the order of the addColumn calls, here count before width; the later
// tables put width first. The rows keep width at or above count, because the test demands that no
// band is empty.
void tst_TNetGradient::bandEdgesCoverTheWidthWithoutGaps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::newRow("header 255 over 265") << 255 << 265;
    QTest::newRow("title 64 over 283") << 64 << 283;
    QTest::newRow("equal") << 100 << 100;
    QTest::newRow("one band") << 1 << 50;
    QTest::newRow("odd split") << 3 << 10;
}

void tst_TNetGradient::bandEdgesCoverTheWidthWithoutGaps()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QCOMPARE(TNetGradient::bandEdge(0, count, width), 0);
    // The edge after the last band must be the full width. Together with edge 0 and the shared
    // edges below, this leaves no column uncovered.
    QCOMPARE(TNetGradient::bandEdge(count, count, width), width);
    for (int i = 0; i < count; ++i) {
        const int left = TNetGradient::bandEdge(i, count, width);
        const int right = TNetGradient::bandEdge(i + 1, count, width);
        // No band is empty while there are at least as many columns as bands, and none is
        // more than one column wider than the width shared out evenly.
        QVERIFY2(right > left, qPrintable(QStringLiteral("band %1 is empty").arg(i)));
        // The limit is width / count rounded up: 3 bands over 10 columns give (10 + 2) / 3 = 4,
        // and 255 bands over 265 columns give 519 / 255 = 2.
        QVERIFY(right - left <= (width + count - 1) / count);
    }
}

// The row with 100 columns for 255 bands matters most: the olive end must still land on the last
// column although there is no room to draw each of the bands.
void tst_TNetGradient::firstAndLastColumnsCarryTheEndColours_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::newRow("section header") << 265 << 255;
    QTest::newRow("fewer columns than bands") << 100 << 255;
    QTest::newRow("few bands") << 265 << 2;
}

void tst_TNetGradient::firstAndLastColumnsCarryTheEndColours()
{
    QFETCH(int, width);
    QFETCH(int, count);
    QWidget window;
    TNetGradient *header = makeHeader(&window, QString(), width);
    header->setNumberOfColors(count);
    const QImage image = grabOf(*header);
    QCOMPARE(image.width(), width);
    // Top, middle and bottom row of the 25 pixel high bar. The caption is empty, so no glyph can
    // cover the sampled pixels.
    for (int y : { 0, 12, 24 }) {
        QCOMPARE(image.pixelColor(0, y), kTeal);
        QCOMPARE(image.pixelColor(width - 1, y), kOlive);
    }
}

void tst_TNetGradient::bandColoursStepEvenlyFromBeginToEnd()
{
    QCOMPARE(TNetGradient::bandColor(kTeal, kOlive, 0, 255), kTeal);
    QCOMPARE(TNetGradient::bandColor(kTeal, kOlive, 254, 255), kOlive);
    // Band 127 of 255 is 127 / 254, exactly half way: red goes from 0 to 64, blue from 128 to 64,
    // and green stays at 128.
    QCOMPARE(TNetGradient::bandColor(kTeal, kOlive, 127, 255), QColor(64, 128, 64));
    // With a single band there is no distance between first and last to divide by (count - 1 is
    // 0); the begin colour is expected.
    QCOMPARE(TNetGradient::bandColor(kTeal, kOlive, 0, 1), kTeal);

    // Across the painted bar red only rises and blue only falls, column by column.
    QWidget window;
    TNetGradient *header = makeHeader(&window, QString());
    const QImage image = grabOf(*header);
    for (int x = 1; x < image.width(); ++x) {
        const QColor left = image.pixelColor(x - 1, 20);
        const QColor right = image.pixelColor(x, 20);
        QVERIFY(right.red() >= left.red());
        QVERIFY(right.blue() <= left.blue());
        QCOMPARE(right.green(), 128);
    }
}

// The scale values are written as 1.0 and not 1, since a row's value must have exactly the type of
// its column, here qreal. The half-transparent begin colour lets the grey show through, so a
// column painted twice would come out different from one painted once.
void tst_TNetGradient::everyPixelIsItsBandsFilledRectangle_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QColor>("begin");
    QTest::newRow("section header") << 265 << 255 << 1.0 << kTeal;
    QTest::newRow("fewer columns than bands") << 100 << 255 << 1.0 << kTeal;
    QTest::newRow("odd split") << 10 << 3 << 1.0 << kTeal;
    QTest::newRow("one band") << 50 << 1 << 1.0 << kTeal;
    QTest::newRow("twice the size") << 265 << 255 << 2.0 << kTeal;
    QTest::newRow("one and a half") << 265 << 255 << 1.5 << kTeal;
    QTest::newRow("see-through begin") << 265 << 255 << 1.0 << QColor(0, 128, 128, 100);
}

// The bar as painted, pixel for pixel, is what filling each band as a rectangle of its own
// gives, on a plain and on a scaled device, over a grey background.
void tst_TNetGradient::everyPixelIsItsBandsFilledRectangle()
{
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(qreal, scale);
    QFETCH(QColor, begin);
    const QColor grey(160, 160, 160);
    TNetGradient header;
    header.resize(width, 25);
    header.setNumberOfColors(count);
    header.setBeginColor(begin);
    // toSize() rounds, so at scale 1.5 the 265 by 25 bar gets an image of 398 by 38 device pixels.
    const QSize pixels = (QSizeF(width, 25) * scale).toSize();
    QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(scale);
    painted.fill(grey);
    // Empty render flags leave out the window background that render() draws by default; it would
    // otherwise cover the grey.
    header.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());

    QImage expected(pixels, QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(scale);
    expected.fill(grey);
    {
        // The inner block ends the painter before the image is compared.
        QPainter painter(&expected);
        // The bar is expected to use no more bands than it has columns: 100 columns with 255
        // colours are drawn as 100 bands, and both the edges and the colours are worked out from
        // that smaller number.
        const int bands = std::min(count, width);
        for (int i = 0; i < bands; ++i) {
            const int left = TNetGradient::bandEdge(i, bands, width);
            const int right = TNetGradient::bandEdge(i + 1, bands, width);
            painter.fillRect(
                left, 0, right - left, 25, TNetGradient::bandColor(begin, kOlive, i, bands));
        }
    }
    QCOMPARE(painted, expected);
}

void tst_TNetGradient::captionIsWhiteAndStartsAtItsTopLeftCorner()
{
    QWidget window;
    TNetGradient *header = makeHeader(&window, QStringLiteral("Time / BPM conversion"));
    const QImage image = grabOf(*header);

    // Starts as a null rectangle, which a union ignores, so the first white pixel sets the box and
    // later ones stretch it.
    QRect white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == kWhite)
                white |= QRect(x, y, 1, 1);
    QVERIFY2(!white.isEmpty(), "no pixel of the caption is white");
    // The glyph box starts at (12, 5); the ink lies just inside it.
    QVERIFY(white.left() >= 12 && white.left() <= 15);
    QVERIFY(white.top() >= 5 && white.top() <= 9);
    QVERIFY(white.bottom() < 25);

    header->setTextLeft(40);
    header->setTextTop(8);
    const QImage moved = grabOf(*header);
    QRect movedWhite;
    for (int y = 0; y < moved.height(); ++y)
        for (int x = 0; x < moved.width(); ++x)
            if (moved.pixelColor(x, y) == kWhite)
                movedWhite |= QRect(x, y, 1, 1);
    // The ink must move by exactly the change in the properties: 40 - 12 = 28 columns and 8 - 5 =
    // 3 rows. Comparing two grabs avoids depending on where the font puts its ink within the glyph
    // box.
    QCOMPARE(movedWhite.left(), white.left() + 28);
    QCOMPARE(movedWhite.top(), white.top() + 3);
}

// Two bars that differ just in their caption are compared pixel by pixel, the empty one supplying
// the band colours. White has the highest value in each channel, so blending towards it can raise
// a channel but not lower it.
void tst_TNetGradient::captionHasNoBackground()
{
    QWidget window;
    TNetGradient *plain = makeHeader(&window, QString());
    TNetGradient *titled = makeHeader(&window, QStringLiteral("Beat counter / Metronome"));
    const QImage bands = grabOf(*plain);
    const QImage text = grabOf(*titled);
    int inked = 0;
    // Every pixel is its column's band colour or that colour blended towards the white text:
    // nothing else is painted behind the caption.
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            const QColor band = bands.pixelColor(x, y);
            const QColor seen = text.pixelColor(x, y);
            if (seen == band)
                continue;
            ++inked;
            QVERIFY(seen.red() >= band.red() && seen.green() >= band.green()
                && seen.blue() >= band.blue());
        }
    }
    // Without this the loop would also pass if no caption were drawn at all.
    QVERIFY(inked > 50);
}

void tst_TNetGradient::mouseButtonsReachTheWindowBelow()
{
    PressCounter window;
    window.resize(283, 60);
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    TNetGradient *header = makeHeader(&window, QStringLiteral("Time stretch"));
    header->move(8, 8);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy menuRequests(&window, &QWidget::customContextMenuRequested);
    // In window coordinates. The bar covers x 8 to 272 and y 8 to 32, so the point lies well
    // inside it.
    const QPoint onHeader(60, 20);
    // The click goes to the window's handle, not to a widget, so that Qt itself picks the
    // receiving widget and the bar's mouse transparency takes effect. The handle is there because
    // the window was shown above.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onHeader);
    QCOMPARE(window.presses, 1);
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, onHeader);
    QCOMPARE(window.presses, 2);
    QCOMPARE(menuRequests.count(), 1);
    // The position arrives in the coordinates of the window, unchanged, which shows that the
    // request was not raised for the bar.
    QCOMPARE(menuRequests.at(0).at(0).toPoint(), onHeader);
}

QTEST_MAIN(tst_TNetGradient)
#include "tst_tnetgradient.moc"
