// SPDX-License-Identifier: MIT
#include "platform/tled.h"
#include "testsupport.h"

#include <QEvent>
#include <QImage>
#include <QTest>

// Checks a lamp widget by its colours and its repaints. The drawing test renders the lamp to an
// image and probes single pixels against a table of lit and enabled states. The repaint test shows
// the lamp in a real window and counts paints, which needs the start-up paints handled before the
// counter is zeroed.
class tst_TLED : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isAFixedSmallDarkLamp();
    void drawsItsLook_data();
    void drawsItsLook();
    void switchingRedrawsAndEqualStateDoesNot();
};

void tst_TLED::isAFixedSmallDarkLamp()
{
    TLED led;
    QVERIFY(!led.lit());
    QCOMPARE(led.size(), QSize(12, 13));
    QCOMPARE(led.minimumSize(), QSize(12, 13));
    QCOMPARE(led.maximumSize(), QSize(12, 13));
    // Minimum and maximum size are equal, so Qt bounds this request back to 12 by 13.
    led.resize(40, 40);
    QCOMPARE(led.size(), QSize(12, 13));
}

void tst_TLED::drawsItsLook_data()
{
    QTest::addColumn<bool>("lit");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("body");
    QTest::newRow("lit") << true << true << QColor(255, 0, 0);
    QTest::newRow("unlit") << false << true << QColor(128, 0, 0);
    // Both disabled rows expect the same grey: being disabled hides whether the lamp is lit.
    QTest::newRow("disabled lit") << true << false << QColor(128, 128, 128);
    QTest::newRow("disabled unlit") << false << false << QColor(128, 128, 128);
}

void tst_TLED::drawsItsLook()
{
    QFETCH(bool, lit);
    QFETCH(bool, enabled);
    QFETCH(QColor, body);
    QWidget window;
    // No body colour in the table has this navy, so a corner showing the backdrop cannot pass for
    // the disc.
    window.setStyleSheet(QStringLiteral("background: rgb(0, 0, 128)"));
    auto *led = new TLED(&window);
    led->setLit(lit);
    led->setEnabled(enabled);
    const QImage image = grabOf(*led);
    QCOMPARE(image.size(), QSize(12, 13));
    // Right of and below the centre lies plain body colour; the highlight is up and left.
    QCOMPARE(image.pixelColor(6, 7), body);
    QCOMPARE(image.pixelColor(7, 9), body);
    const QColor highlight = image.pixelColor(4, 4);
    QVERIFY(highlight != body);
    QVERIFY(highlight.lightness() > body.lightness());
    // The disc is round: the corners are not the body colour.
    QVERIFY(image.pixelColor(0, 0) != body);
    QVERIFY(image.pixelColor(11, 12) != body);
}

void tst_TLED::switchingRedrawsAndEqualStateDoesNot()
{
    QWidget window;
    window.resize(40, 40);
    auto *led = new TLED(&window);
    led->move(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter counter(led);
    QCoreApplication::processEvents();
    counter.paints = 0;

    // A new lamp is unlit, so this is the equal-value case; the wait below gives a wrongly queued
    // repaint time to arrive.
    led->setLit(false);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(counter.paints, 0);

    led->setLit(true);
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(led->lit());
    QCOMPARE(grabOf(*led).pixelColor(6, 7), QColor(255, 0, 0));

    counter.paints = 0;
    led->setLit(true);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(counter.paints, 0);
}

QTEST_MAIN(tst_TLED)
#include "tst_tled.moc"
