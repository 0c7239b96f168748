// SPDX-License-Identifier: MIT
// The window on a scaled screen (device pixel ratio 2, or METRILO_TEST_SCALE): the dialog
// face is a scalable one, every text fits its control, and the letters are drawn at the
// screen's scale, close together, not as small bitmaps spread apart.
#include "helper_form.h"
#include "helper_textfit.h"

#include "about/aboutdlg.h"
#include "platform/tfnpnumericedit.h"
#include "platform/turllabel.h"
#include "platform/windowlook.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>

class tst_TForm1HiDpi : public QObject
{
    Q_OBJECT

private slots:
    void screenIsScaled();
    void windowAndAboutBoxUseTheScalableFace();
    void noTextIsWiderThanItsBox();
    void glyphsGrowWithTheScaleAndStayTogether_data();
    void glyphsGrowWithTheScaleAndStayTogether();
};

namespace {

qreal testScale()
{
    const QByteArray scale = qgetenv("METRILO_TEST_SCALE");
    return scale.isEmpty() ? 2.0 : scale.toDouble();
}

// The ink of white text on the navy: its height and the widest run of empty columns between
// its first and last inked column, in device pixels.
struct Ink
{
    int height = 0;
    int widestGap = 0;
};

Ink inkOf(const QImage &image)
{
    int top = image.height();
    int bottom = -1;
    int first = -1;
    int last = -1;
    std::vector<bool> inked(std::size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 128 && pixel.green() > 128) {
                inked[std::size_t(x)] = true;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (inked[std::size_t(x)]) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    Ink ink;
    if (bottom < 0)
        return ink;
    ink.height = bottom - top + 1;
    int run = 0;
    for (int x = first; x <= last; ++x) {
        run = inked[std::size_t(x)] ? 0 : run + 1;
        ink.widestGap = std::max(ink.widestGap, run);
    }
    return ink;
}

} // namespace

void tst_TForm1HiDpi::screenIsScaled()
{
    FormHarness harness;
    QCOMPARE(harness.form->devicePixelRatioF(), testScale());
    QVERIFY(!WindowLook::isUnscaled());
    QVERIFY(!WindowLook::usesBitmapFace());
}

void tst_TForm1HiDpi::windowAndAboutBoxUseTheScalableFace()
{
    FormHarness harness;
    const QString scalable = QStringLiteral("Liberation Sans");
    QCOMPARE(QFontInfo(harness.form->font()).family(), scalable);
    QCOMPARE(QFontInfo(harness.form->Label1->font()).family(), scalable);
    QCOMPARE(harness.form->font().pixelSize(), WindowLook::kScalablePixelSize);

    TAboutBox box;
    box.ensureControls();
    QCOMPARE(QFontInfo(box.OKBtn->font()).family(), scalable);
    QCOMPARE(QFontInfo(box.URLLabel1->font()).family(), scalable);
    QCOMPARE(QFontInfo(box.URLLabel2->font()).family(), scalable);
    QVERIFY(box.URLLabel1->font().underline());
}

void tst_TForm1HiDpi::noTextIsWiderThanItsBox()
{
    FormHarness harness;
    // The widest values the fields take in use, besides those at start.
    harness.tabInto(harness.form->SongBmp);
    QTest::keyClicks(harness.form->SongBmp, QStringLiteral("999"));
    harness.tabInto(harness.form->BPMEdit);
    QTest::keyClicks(harness.form->BPMEdit, QStringLiteral("240"));
    QCOMPARE(harness.form->SongBmp->text(), QStringLiteral("999,000"));
    QList<ClippedText> clipped = clippedTexts(harness.form);
    QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));

    TAboutBox box;
    box.ensureControls();
    clipped = clippedTexts(&box);
    QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
}

void tst_TForm1HiDpi::glyphsGrowWithTheScaleAndStayTogether_data()
{
    QTest::addColumn<QString>("label");
    // Single words: no blank belongs between their letters.
    for (const char *name : { "Label1", "Label2", "Label8", "Label13", "Label4" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_TForm1HiDpi::glyphsGrowWithTheScaleAndStayTogether()
{
    QFETCH(QString, label);
    FormHarness harness;
    auto *widget = harness.form->findChild<QLabel *>(label);
    QVERIFY(widget);
    // Drawn as on the screen, over the window's navy.
    const QRect place(widget->mapTo(harness.form, QPoint(0, 0)), widget->size());
    const QImage image = harness.form->grab(place).toImage();
    QCOMPARE(image.width(), qRound(widget->width() * testScale()));

    const Ink ink = inkOf(image);
    const QFontMetricsF metrics(widget->font());
    // Capitals as tall as the face's cap height at the screen's scale.
    QVERIFY2(ink.height >= 0.9 * metrics.capHeight() * testScale(),
        qPrintable(QStringLiteral("ink %1 px high").arg(ink.height)));
    // Neighbouring letters no further apart than a narrow letter's width at that scale.
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i')) * testScale();
    QVERIFY2(ink.widestGap <= narrow,
        qPrintable(QStringLiteral("a gap of %1 px, more than %2").arg(ink.widestGap).arg(narrow)));
}

int main(int argc, char *argv[])
{
    // The scale is a property of the screen, fixed before the application starts.
    const QByteArray scale = qgetenv("METRILO_TEST_SCALE");
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("2") : scale);
    QApplication app(argc, argv);
    tst_TForm1HiDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tform1_hidpi.moc"
