// SPDX-License-Identifier: MIT
// The window keeps its own look whatever the desktop sets: under another widget style and
// palette, and without the bitmap dialog face, every text still fits its control.
#include "helper_form.h"
#include "helper_textfit.h"

#include "about/aboutdlg.h"
#include "platform/windowlook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

class tst_TForm1Look : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void textsFitUnderAForeignStyleAndPalette_data();
    void textsFitUnderAForeignStyleAndPalette();
    void scalableFaceStandsInForAMissingBitmapFace();
    void windowLeavesTheDefaultFontAsItWas();
};

namespace {

QPalette darkPalette()
{
    QPalette palette(QColor(53, 53, 53), QColor(42, 42, 42));
    palette.setColor(QPalette::WindowText, QColor(238, 238, 236));
    palette.setColor(QPalette::Text, QColor(238, 238, 236));
    palette.setColor(QPalette::ButtonText, QColor(238, 238, 236));
    return palette;
}

// Every widget of `window` draws with the pinned style.
QStringList widgetsWithOtherStyles(QWidget *window)
{
    QStringList names;
    if (window->style() != WindowLook::style())
        names << window->objectName();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->style() != WindowLook::style())
            names << widget->objectName() + QLatin1Char('/') + widget->metaObject()->className();
    }
    return names;
}

} // namespace

void tst_TForm1Look::cleanup()
{
    WindowLook::setScalableFaceForced(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void tst_TForm1Look::textsFitUnderAForeignStyleAndPalette_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dark");
    QTest::newRow("Windows, dark palette") << QStringLiteral("Windows") << true;
    QTest::newRow("Windows, light palette") << QStringLiteral("Windows") << false;
    // The desktop style that cut the fields' values, where it is installed.
    if (QStyleFactory::keys().contains(QStringLiteral("Adwaita-Dark")))
        QTest::newRow("Adwaita-Dark") << QStringLiteral("Adwaita-Dark") << true;
}

void tst_TForm1Look::textsFitUnderAForeignStyleAndPalette()
{
    QFETCH(QString, style);
    QFETCH(bool, dark);

    // The rooms under the style the layout was measured with.
    QMap<QString, int> reference;
    {
        FormHarness harness;
        QVERIFY(clippedTexts(harness.form).isEmpty());
        reference = textRooms(harness.form);
    }
    QVERIFY(reference.size() > 30);

    QApplication::setStyle(QStyleFactory::create(style));
    QCOMPARE(QApplication::style()->name().toLower(), style.toLower());
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

    FormHarness harness;
    TForm1 *form = harness.form;
    const QList<ClippedText> clipped = clippedTexts(form);
    QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
    QCOMPARE(textRooms(form), reference);
    QVERIFY2(widgetsWithOtherStyles(form).isEmpty(),
        qPrintable(widgetsWithOtherStyles(form).join(QLatin1Char(' '))));
    // The labels stay white on the navy whatever the palette's text colour.
    QCOMPARE(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::white));

    // A list's pop-up, made when it first opens, takes the window's style as well.
    form->CBNote->showPopup();
    QVERIFY2(widgetsWithOtherStyles(form).isEmpty(),
        qPrintable(widgetsWithOtherStyles(form).join(QLatin1Char(' '))));
    form->CBNote->hidePopup();

    TAboutBox box;
    box.ensureControls();
    QVERIFY2(widgetsWithOtherStyles(&box).isEmpty(),
        qPrintable(widgetsWithOtherStyles(&box).join(QLatin1Char(' '))));
    const QList<ClippedText> aboutClipped = clippedTexts(&box);
    QVERIFY2(aboutClipped.isEmpty(), qPrintable(describe(aboutClipped)));
}

void tst_TForm1Look::scalableFaceStandsInForAMissingBitmapFace()
{
    // As on a system without Wine's fonts: the stand-in must fit where the bitmap face did,
    // "Reverse" beside its box and "Length [min]" before the window's edge included.
    WindowLook::setScalableFaceForced(true);
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(QFontInfo(form->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(QFontInfo(form->CBReverse->font()).family(), QStringLiteral("Liberation Sans"));
    const QList<ClippedText> clipped = clippedTexts(form);
    QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
    QVERIFY(form->Label11->geometry().right() < form->ClientArea->width());

    TAboutBox box;
    box.ensureControls();
    QCOMPARE(QFontInfo(box.OKBtn->font()).family(), QStringLiteral("Liberation Sans"));
    const QList<ClippedText> aboutClipped = clippedTexts(&box);
    QVERIFY2(aboutClipped.isEmpty(), qPrintable(describe(aboutClipped)));
}

void tst_TForm1Look::windowLeavesTheDefaultFontAsItWas()
{
    // The edits are made while the dialog face is the default font; afterwards the default is
    // the desktop's again, for message boxes, menus and the help window.
    const QFont before = QApplication::font();
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(QApplication::font(), before);
    const QString face = QFontInfo(form->font()).family();
    const QList<QLineEdit *> edits = form->findChildren<QLineEdit *>();
    QVERIFY(edits.size() >= 10);
    for (QLineEdit *edit : edits) {
        QCOMPARE(QFontInfo(edit->font()).family(), face);
        QCOMPARE(edit->font().pixelSize(), form->font().pixelSize());
    }
}

QTEST_MAIN(tst_TForm1Look)
#include "tst_tform1_look.moc"
