// SPDX-License-Identifier: MIT
#include "about/aboutdlg.h"
#include "about/bxgradient.h"
#include "platform/tfshversionlabel.h"
#include "platform/turllabel.h"
#include "platform/versioninfo.h"
#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

// Checks the about box as a user meets it: its frame, places, fonts and colours, the ways to close
// it, and its two links. A fresh box is made for each run, and a recording opener takes the place
// of the desktop's link handler, so a link test compares the recorded addresses instead of
// starting a browser. Tests that need focus, activation or real pixels call showBox() first; those
// that only read properties leave the box hidden. Drawing is checked by grabbing a widget and
// comparing single pixels or whole images.
class tst_TAboutBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row as well as around each plain test,
    // so no row sees the box or the links of the row before.
    void init();
    void cleanup();
    void hasNoTitleBarAndFixedClientArea();
    void opensCentredWithFocusOnOk();
    void tabVisitsOkAndTheLinksOkIsTheDefault();
    void linksOpenFromTheKeyboard_data();
    void linksOpenFromTheKeyboard();
    void controlsHaveTheirPlaces_data();
    void controlsHaveTheirPlaces();
    void linkLabelsKeepTheirCentreAndShowWholeCaption_data();
    void linkLabelsKeepTheirCentreAndShowWholeCaption();
    void versionLabelsShowTheProgramsInformation();
    void labelsHaveTheirFontsAndColours_data();
    void labelsHaveTheirFontsAndColours();
    void gradientFillsPanelInsideSunkenFrame();
    void programIconIsShown();
    void closes_data();
    void closes();
    void execReturnsWhenClosed();
    void clicksThatDoNothing_data();
    void clicksThatDoNothing();
    void otherCharactersDoNothing();
    void webLinkOpensHttpAddressAndBoxStaysOpen();
    void mailLinkOpensMailtoAddress();
    void mailLinkMovesDownWhilePressed();
    void secondShowingShowsSameContent();
    void boxBuiltLaterShowsTheSameAsOneBuiltAtOnce();

private:
    void showBox();

    // Owned by the test: init() makes it and cleanup() deletes it, so it is null while the _data
    // functions run.
    TAboutBox *m_box = nullptr;
    // Addresses handed to the recording opener, in order; the size also shows whether a link was
    // opened twice.
    QList<QUrl> m_opened;
};

void tst_TAboutBox::init()
{
    m_opened.clear();
    // The opener is one static shared by the link labels and captures this test object, so
    // cleanup() has to take it out again.
    TURLLabel::setUrlOpener([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    m_box = new TAboutBox;
}

void tst_TAboutBox::cleanup()
{
    delete m_box;
    m_box = nullptr;
    // An empty opener makes openLink() fall back to QDesktopServices.
    TURLLabel::setUrlOpener({});
}

void tst_TAboutBox::showBox()
{
    // A failed check in this helper returns from the helper alone; the calling test goes on,
    // though Qt Test has already marked it as failed.
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
    // Keyboard focus is given only inside the active window, and activation arrives some time
    // after the window is exposed, hence the retrying check.
    QTRY_VERIFY(m_box->isActiveWindow());
}

void tst_TAboutBox::hasNoTitleBarAndFixedClientArea()
{
    // The size has to be settled before the first showing, so it is read while the box is still
    // hidden.
    QVERIFY(!m_box->isVisible());
    QVERIFY(m_box->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(m_box->windowFlags().testFlag(Qt::Dialog));
    QCOMPARE(m_box->size(), QSize(305, 206));
    QCOMPARE(m_box->minimumSize(), QSize(305, 206));
    QCOMPARE(m_box->maximumSize(), QSize(305, 206));
    showBox();
    QCOMPARE(m_box->frameGeometry().size(), QSize(305, 206));
    // frameGeometry() includes what a window manager adds; equal rectangles mean that nothing was
    // added.
    QCOMPARE(m_box->frameGeometry(), m_box->geometry());

    // In place of the title bar and frame, the box draws a raised 2-px dialog border.
    const QImage shown = m_box->grab().toImage();
    const QPalette colours = m_box->palette();
    // The border is two lines deep. On the left, column 0 is Midlight and column 1 is Light; on
    // the right of the 305 columns, 304 is Shadow and 303 is Dark. Column 4 is past the border but
    // left of the panel, which starts at 8, so it shows the plain face.
    QCOMPARE(rgbAt(shown, QPoint(0, 100)), colours.color(QPalette::Midlight).rgb());
    QCOMPARE(rgbAt(shown, QPoint(150, 0)), colours.color(QPalette::Midlight).rgb());
    QCOMPARE(rgbAt(shown, QPoint(1, 100)), colours.color(QPalette::Light).rgb());
    QCOMPARE(rgbAt(shown, QPoint(304, 100)), colours.color(QPalette::Shadow).rgb());
    QCOMPARE(rgbAt(shown, QPoint(150, 205)), colours.color(QPalette::Shadow).rgb());
    QCOMPARE(rgbAt(shown, QPoint(303, 100)), colours.color(QPalette::Dark).rgb());
    QCOMPARE(rgbAt(shown, QPoint(4, 100)), colours.color(QPalette::Button).rgb());
}

void tst_TAboutBox::opensCentredWithFocusOnOk()
{
    showBox();
    const QRect screen = m_box->screen()->geometry();
    const QPoint offset = m_box->frameGeometry().center() - screen.center();
    // QRect::center() rounds to whole pixels, so a centred box may differ from the screen's centre
    // by one on either axis.
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
        qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    // Focus may come later than activation, so this is retried too.
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
}

void tst_TAboutBox::tabVisitsOkAndTheLinksOkIsTheDefault()
{
    showBox();
    QVERIFY(m_box->OKBtn->isDefault());
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
    // From OK down the links, the mail address above the web address, and back to OK.
    const QList<QWidget *> order { m_box->URLLabel2, m_box->URLLabel1, m_box->OKBtn };
    for (QWidget *next : order) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended and three steps make the full circle.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    const QList<QWidget *> back { m_box->URLLabel1, m_box->URLLabel2, m_box->OKBtn };
    for (QWidget *previous : back) {
        // Backtab is the key Qt reports for Shift+Tab; the circle must run the opposite way and
        // also end on OK.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), previous);
    }
    QCOMPARE(m_box->Panel1->focusPolicy(), Qt::NoFocus);
    // A click on a link opens it without taking the focus from OK.
    TURLLabel *web = m_box->URLLabel1;
    // The labels are 13 px high, so y 6 is the middle row. The focus stays on OK because the
    // label's policy is TabFocus, which leaves out clicks.
    QTest::mouseClick(web, Qt::LeftButton, {}, QPoint(web->width() / 2, 6));
    QCOMPARE(QApplication::focusWidget(), m_box->OKBtn);
}

void tst_TAboutBox::linksOpenFromTheKeyboard_data()
{
    // Number of Tab presses from OK: 1 reaches the mail link, 2 the web link.
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("mail, Enter") << 1 << int(Qt::Key_Return) << "mailto:";
    QTest::newRow("mail, Space") << 1 << int(Qt::Key_Space) << "mailto:";
    QTest::newRow("web, Enter") << 2 << int(Qt::Key_Return) << "http://";
    QTest::newRow("web, keypad Enter") << 2 << int(Qt::Key_Enter) << "http://";
    QTest::newRow("web, Space") << 2 << int(Qt::Key_Space) << "http://";
}

void tst_TAboutBox::linksOpenFromTheKeyboard()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, scheme);
    showBox();
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The cast gives null when the focus is on anything but a link, which the next check turns
    // into a failure before the pointer is used.
    auto *link = qobject_cast<TURLLabel *>(QApplication::focusWidget());
    QVERIFY(link);
    // The focused link shows a focus frame, drawn over the label's own look.
    const QImage focused = link->grab().toImage();
    // Both pictures are of the same label in the same place, so the focus frame from paintEvent()
    // is what can make them differ. The focus is then put back for the key press.
    link->clearFocus();
    QVERIFY(link->grab().toImage() != focused);
    link->setFocus(Qt::TabFocusReason);
    const QPoint place = link->pos();

    QTest::keyClick(link, Qt::Key(key));
    // Comparing the whole list also proves that the key opened the link once and not twice.
    QCOMPARE(m_opened, QList<QUrl> { QUrl(scheme + link->link()) });
    // The box stays open, as after a click on the link, and nothing moved.
    QVERIFY(m_box->isVisible());
    // The mail link moves down under the mouse; the keyboard goes straight to openLink() and must
    // not move it.
    QCOMPARE(link->pos(), place);
    QCOMPARE(QApplication::focusWidget(), link);
    // Esc still closes the box from a link.
    QTest::keyClick(link, Qt::Key_Escape);
    // TURLLabel handles Enter and Space itself and passes Esc to its base class, from where it
    // must still reach the box.
    QVERIFY(!m_box->isVisible());
    // Still the one address from before: Esc did not open the link again.
    QCOMPARE(m_opened.size(), 1);
}

void tst_TAboutBox::controlsHaveTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    // Places are relative to the parent named in the row, not to the box. The panel leaves 8 px on
    // both sides (305 - 8 - 289 = 8), and the gradient fills the panel inside a 2 px bevel: 289 -
    // 4 = 285 and 161 - 4 = 157.
    QTest::addColumn<QRect>("place");
    QTest::newRow("Panel1") << "Panel1"
                            << "AboutBox" << QRect(8, 8, 289, 161);
    QTest::newRow("BXGradient1") << "BXGradient1"
                                 << "Panel1" << QRect(2, 2, 285, 157);
    QTest::newRow("ProgramIcon") << "ProgramIcon"
                                 << "Panel1" << QRect(136, 56, 32, 32);
    QTest::newRow("fshVersionLabel1") << "fshVersionLabel1"
                                      << "Panel1" << QRect(0, 8, 289, 25);
    QTest::newRow("VersionLabel") << "VersionLabel"
                                  << "Panel1" << QRect(0, 32, 289, 14);
    QTest::newRow("fshVersionLabel4") << "fshVersionLabel4"
                                      << "Panel1" << QRect(0, 104, 289, 13);
    QTest::newRow("OKBtn") << "OKBtn"
                           << "AboutBox" << QRect(115, 176, 75, 25);
}

void tst_TAboutBox::controlsHaveTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, place);
    // The search goes by object name through all levels, so the parent is checked separately
    // below.
    auto *control = m_box->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), place);
}

void tst_TAboutBox::linkLabelsKeepTheirCentreAndShowWholeCaption_data()
{
    QTest::addColumn<QString>("name");
    // The link labels are left out of the exact places above because their width may grow with the
    // font; the width here is a minimum.
    QTest::addColumn<QRect>("place");
    QTest::newRow("URLLabel1") << "URLLabel1" << QRect(99, 139, 107, 13);
    QTest::newRow("URLLabel2") << "URLLabel2" << QRect(116, 123, 72, 13);
}

void tst_TAboutBox::linkLabelsKeepTheirCentreAndShowWholeCaption()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    auto *link = m_box->findChild<TURLLabel *>(name);
    QVERIFY(link);
    QCOMPARE(link->parentWidget(), m_box->Panel1);
    const QRect shown = link->geometry();
    QCOMPARE(shown.top(), place.top());
    QCOMPARE(shown.height(), place.height());
    // Whole pixels allow a shift of one. The mail link's place, 116 to 187, has its centre at 151;
    // a label 75 px wide starting at 115 ends at 189 and has its centre at 152.
    QVERIFY(qAbs(shown.center().x() - place.center().x()) <= 1);
    QVERIFY(shown.width() >= place.width());
    // A caption wider than its label would be cut off, so the label must be at least as wide as
    // its text in its own font.
    QVERIFY(shown.width() >= link->fontMetrics().horizontalAdvance(link->text()));
}

void tst_TAboutBox::versionLabelsShowTheProgramsInformation()
{
    QCOMPARE(m_box->fshVersionLabel1->text(), QStringLiteral("Metrilo"));
    QCOMPARE(m_box->VersionLabel->text(), QStringLiteral("v 1.5.0.7"));
    const QString copyright = VersionInfo::value(QStringLiteral("LegalCopyright")).value();
    QVERIFY(!copyright.isEmpty());
    QCOMPARE(m_box->fshVersionLabel4->text(), QStringLiteral("© ") + copyright);
    QCOMPARE(m_box->windowTitle(), QStringLiteral("Info"));
}

void tst_TAboutBox::labelsHaveTheirFontsAndColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("fshVersionLabel1") << "fshVersionLabel1"
                                      << "Tahoma" << 15 << true << false << QColor(255, 255, 0);
    QTest::newRow("VersionLabel") << "VersionLabel"
                                  << "Tahoma" << 11 << false << false << QColor(255, 255, 255);
    QTest::newRow("fshVersionLabel4") << "fshVersionLabel4"
                                      << "Tahoma" << 11 << false << false << QColor(192, 192, 192);
    // WindowLook::dialogFont() gives this face and size only when the bitmap face is in use;
    // otherwise it returns Liberation Sans at 10 px, which these two rows would not match.
    QTest::newRow("URLLabel1") << "URLLabel1"
                               << "MS Sans Serif" << 11 << false << true << QColor(0, 128, 128);
    QTest::newRow("URLLabel2") << "URLLabel2"
                               << "MS Sans Serif" << 11 << false << true << QColor(0, 128, 128);
}

void tst_TAboutBox::labelsHaveTheirFontsAndColours()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, colour);
    auto *label = m_box->findChild<QLabel *>(name);
    QVERIFY(label);
    // QFont::family() is the family asked for, so this holds even where another face is drawn in
    // its place.
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pixelSize(), pixelSize);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().underline(), underline);
    QCOMPARE(label->palette().color(label->foregroundRole()), colour);
    // A label that filled its own background would cover the gradient behind it.
    QVERIFY(!label->autoFillBackground());
    QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));

    // The letters are drawn in that colour.
    showBox();
    const QImage shown = label->grab().toImage();
    // One pixel of the exact colour is enough, since smoothed letter edges are blends with the
    // background. Both loops stop at the first match.
    bool found = false;
    for (int y = 0; y < shown.height() && !found; ++y)
        for (int x = 0; x < shown.width() && !found; ++x)
            found = rgbAt(shown, QPoint(x, y)) == colour.rgb();
    QVERIFY2(found, qPrintable(label->text()));
}

void tst_TAboutBox::gradientFillsPanelInsideSunkenFrame()
{
    const TBXGradient *gradient = m_box->BXGradient1;
    // Red is in the lowest byte: 1392874 = 21 * 65536 + 64 * 256 + 234, which the first gradient
    // row below shows as qRgb(234, 64, 21).
    QCOMPARE(gradient->beginColor(), 1392874);
    QCOMPARE(gradient->endColor(), TColors::clNavy);
    QCOMPARE(gradient->fillDirection(), TBXGradient::TFillDirection::fdTopToBottom);
    QCOMPARE(gradient->steps(), 255);

    showBox();
    const QImage panel = m_box->Panel1->grab().toImage();
    const QPalette colours = m_box->Panel1->palette();
    const QRgb shadow = colours.color(QPalette::Dark).rgb();
    const QRgb highlight = colours.color(QPalette::Light).rgb();
    // Two lowered bevels: shadow on the top and left edges, highlight on the bottom and right.
    for (const int edge : { 0, 1 }) {
        // The panel is 289 by 161, so its last column is 288 and its last row 160. The second pass
        // looks one pixel further in, at 1, 159 and 287, and must find the same colours.
        QCOMPARE(rgbAt(panel, QPoint(100, edge)), shadow);
        QCOMPARE(rgbAt(panel, QPoint(edge, 80)), shadow);
        QCOMPARE(rgbAt(panel, QPoint(100, 160 - edge)), highlight);
        QCOMPARE(rgbAt(panel, QPoint(288 - edge, 80)), highlight);
    }
    // The gradient's first and last rows, away from the labels' letters.
    QCOMPARE(rgbAt(panel, QPoint(3, 2)), qRgb(234, 64, 21));
    // The gradient starts at row 2 of the panel and is 157 rows high, so its last row is 2 + 157 -
    // 1 = 158.
    QCOMPARE(rgbAt(panel, QPoint(3, 158)), qRgb(0, 0, 128));
    // Row 80 is the middle of rows 2 to 158: 117 and 32 are half of 234 and 64, and 75 lies midway
    // between 21 and 128.
    QCOMPARE(rgbAt(panel, QPoint(3, 80)), qRgb(117, 32, 75));
}

void tst_TAboutBox::programIconIsShown()
{
    const QPixmap picture = m_box->ProgramIcon->pixmap();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(32, 32));
    QVERIFY(m_box->ProgramIcon->hasScaledContents());
    // The icon is not a single flat colour.
    const QImage image = picture.toImage();
    // Compares the middle with a point near the corner.
    QVERIFY(image.pixel(16, 16) != image.pixel(1, 1));
}

void tst_TAboutBox::closes_data()
{
    // Each row carries its action as a function taking the box, because the rows are made before
    // init() has created one.
    QTest::addColumn<std::function<void(TAboutBox *)>>("close");
    QTest::newRow("Enter") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::keyClick(box->OKBtn, Qt::Key_Return); });
    QTest::newRow("keypad Enter") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::keyClick(box->OKBtn, Qt::Key_Enter); });
    QTest::newRow("Esc") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::keyClick(box->OKBtn, Qt::Key_Escape); });
    QTest::newRow("OK clicked") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::mouseClick(box->OKBtn, Qt::LeftButton); });
    // At x 4 the click falls left of the panel, which starts at 8. The next row's point lies below
    // the panel, whose last row is 168, and left of OK, which starts at 115.
    QTest::newRow("margin clicked") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 100)); });
    QTest::newRow("margin below panel clicked") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(40, 190)); });
    // Column 1 belongs to the panel's own bevel, since the gradient covers it from 2 on; row 160
    // in the next case is likewise below the gradient's last row, 158. Clicks on the gradient
    // itself must not close the box, as clicksThatDoNothing() checks.
    QTest::newRow("panel bevel clicked") << std::function<void(TAboutBox *)>(
        [](TAboutBox *box) { QTest::mouseClick(box->Panel1, Qt::LeftButton, {}, QPoint(1, 80)); });
    QTest::newRow("panel bottom bevel clicked")
        << std::function<void(TAboutBox *)>([](TAboutBox *box) {
               QTest::mouseClick(box->Panel1, Qt::LeftButton, {}, QPoint(150, 160));
           });
}

void tst_TAboutBox::closes()
{
    QFETCH(std::function<void(TAboutBox *)>, close);
    showBox();
    close(m_box);
    QVERIFY(!m_box->isVisible());
    // The result is 0 for OK and Enter as well as for Esc, so a caller cannot tell the ways of
    // closing apart.
    QCOMPARE(m_box->result(), 0);
    QVERIFY(m_opened.isEmpty());
}

void tst_TAboutBox::execReturnsWhenClosed()
{
    bool wasModal = false;
    // exec() blocks in its own event loop, so the checks and the closing key are queued beforehand
    // and run inside that loop. The captured locals are still alive then, because this function
    // waits in exec().
    QTimer::singleShot(0, m_box, [&] {
        QTRY_VERIFY(m_box->isVisible());
        // Read while the box is open: exec() makes the dialog modal only for as long as it runs.
        wasModal = m_box->isModal();
        QTest::keyClick(m_box->OKBtn, Qt::Key_Escape);
    });
    QCOMPARE(m_box->exec(), 0);
    QVERIFY(wasModal);
    QVERIFY(!m_box->isVisible());
}

void tst_TAboutBox::clicksThatDoNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("gradient") << "BXGradient1" << QPoint(20, 70);
    QTest::newRow("icon") << "ProgramIcon" << QPoint(16, 16);
    QTest::newRow("fshVersionLabel1") << "fshVersionLabel1" << QPoint(144, 10);
    QTest::newRow("VersionLabel") << "VersionLabel" << QPoint(144, 7);
    QTest::newRow("fshVersionLabel4") << "fshVersionLabel4" << QPoint(144, 6);
    // The label is as wide as the panel and its text is centred, so x 2 hits the label but none of
    // its letters.
    QTest::newRow("version label's empty side") << "VersionLabel" << QPoint(2, 7);
}

void tst_TAboutBox::clicksThatDoNothing()
{
    QFETCH(QString, name);
    QFETCH(QPoint, at);
    showBox();
    auto *control = m_box->findChild<QWidget *>(name);
    QVERIFY(control);
    // A mouse event that a control ignores goes on to its parent, and clicks on the panel's bevel
    // or the box's margin close the box. Each control must therefore stop left, double and right
    // clicks itself.
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
    QTest::mouseDClick(control, Qt::LeftButton, {}, at);
    QTest::mouseClick(control, Qt::RightButton, {}, at);
    QVERIFY(m_box->isVisible());
    QVERIFY(m_opened.isEmpty());
}

void tst_TAboutBox::otherCharactersDoNothing()
{
    showBox();
    // The keys go to OK, the default button, where a stray character must not act like Enter.
    QTest::keyClicks(m_box->OKBtn, QStringLiteral("ab1"));
    QVERIFY(m_box->isVisible());
}

void tst_TAboutBox::webLinkOpensHttpAddressAndBoxStaysOpen()
{
    showBox();
    TURLLabel *link = m_box->URLLabel1;
    QVERIFY(link->link().endsWith(QLatin1Char('/')));
    QVERIFY(link->text().startsWith(QStringLiteral("http://")));
    // The caption has to be the beginning of the address that opens, but may be shorter, for
    // example by the final slash.
    QVERIFY((QStringLiteral("http://") + link->link()).startsWith(link->text()));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(link->width() / 2, 6));
    QCOMPARE(m_opened, QList<QUrl> { QUrl(QStringLiteral("http://") + link->link()) });
    QVERIFY(m_box->isVisible());
}

void tst_TAboutBox::mailLinkOpensMailtoAddress()
{
    showBox();
    TURLLabel *link = m_box->URLLabel2;
    // The mail link shows the bare address; the scheme is added only when it is opened.
    QCOMPARE(link->link(), link->text());
    QVERIFY(link->text().contains(QLatin1Char('@')));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(link->width() / 2, 6));
    QCOMPARE(m_opened, QList<QUrl> { QUrl(QStringLiteral("mailto:") + link->text()) });
    QVERIFY(m_box->isVisible());
}

void tst_TAboutBox::mailLinkMovesDownWhilePressed()
{
    showBox();
    TURLLabel *link = m_box->URLLabel2;
    const QPoint place = link->pos();
    QCOMPARE(place.y(), 123);
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(link->width() / 2, 6));
    QCOMPARE(link->pos(), place + QPoint(0, 1));
    // The label is now one pixel lower, so y 5 is the same spot on the screen as y 6 at the press:
    // 124 + 5 = 123 + 6.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() / 2, 5));
    QCOMPARE(link->pos(), place);

    // The web link stays in place.
    TURLLabel *web = m_box->URLLabel1;
    const QPoint webPlace = web->pos();
    QTest::mousePress(web, Qt::LeftButton, {}, QPoint(web->width() / 2, 6));
    // A label moves only with allowDown on, which is off by default.
    QCOMPARE(web->pos(), webPlace);
    // Completes the click, which also opens the link; the address goes to the recording opener.
    QTest::mouseRelease(web, Qt::LeftButton, {}, QPoint(web->width() / 2, 6));
}

void tst_TAboutBox::secondShowingShowsSameContent()
{
    showBox();
    // The focus changes how OK is drawn, so both pictures are taken only once it has arrived.
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
    const QImage first = m_box->grab().toImage();
    const QRect firstPlace = m_box->geometry();
    QTest::keyClick(m_box->OKBtn, Qt::Key_Escape);
    QVERIFY(!m_box->isVisible());

    showBox();
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
    // The second showing must not move the box from where the first one put it.
    QCOMPARE(m_box->geometry(), firstPlace);
    QCOMPARE(m_box->grab().toImage(), first);
    QCOMPARE(m_box->VersionLabel->text(), QStringLiteral("v 1.5.0.7"));
}

void tst_TAboutBox::boxBuiltLaterShowsTheSameAsOneBuiltAtOnce()
{
    showBox();
    QTRY_VERIFY(m_box->OKBtn->hasFocus());
    const QImage atOnce = m_box->grab().toImage();
    // Closing only hides the box, so its size can still be read for the comparison further down.
    QTest::keyClick(m_box->OKBtn, Qt::Key_Escape);

    // The program's start makes the box without its controls; showing it builds them.
    TAboutBox later(nullptr, TAboutBox::Controls::Later);
    // Searched by name among the children, which shows that the button does not exist yet, not
    // merely that it is hidden.
    QVERIFY(!later.findChild<QWidget *>(QStringLiteral("OKBtn")));
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    // Checked before the pointer is used in the next line; the controls must exist once the box
    // has been shown.
    QVERIFY(later.OKBtn);
    QTRY_VERIFY(later.OKBtn->hasFocus());
    QCOMPARE(later.size(), m_box->size());
    // Compares every pixel, so the later box must match in layout, fonts, colours and focus alike.
    QCOMPARE(later.grab().toImage(), atOnce);
}

// Supplies a main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_TAboutBox)
#include "tst_taboutbox.moc"
