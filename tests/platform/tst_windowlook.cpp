// SPDX-License-Identifier: MIT
// The window look's shortcuts to the same look: the face asked for "Arial" by name, the default
// font set while a window's edits are made, and one Fusion object shared with the application.
#include "platform/windowlook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

// Checks each WindowLook shortcut against what Qt itself resolves or holds, using QFontInfo, the
// QApplication getters and live widgets. The tests share the one QApplication that QTEST_MAIN
// makes, so its fonts and style, and a face forced on WindowLook, outlast the test that set them.
// cleanup() puts the style back; tests that set a font or force a face undo that themselves.
class tst_WindowLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void arialFaceDrawsWhatArialDraws_data();
    void arialFaceDrawsWhatArialDraws();
    void dialogFontIsTheBitmapFaceExactlyWhenItIsUsed();
    void defaultFontScopeLeavesTheApplicationAsItWas();
    void editsMadeInTheScopeDrawTheirWindowsFont();
    void styleIsTheApplicationsFusion();
    void styleIsAFusionOfItsOwnUnderAnotherApplicationStyle();
};

// Qt Test calls this after each test function and each data row, even a failed one. setStyle()
// takes ownership and deletes the style it replaces, so no pointer to the application's style may
// be carried into the next test.
void tst_WindowLook::cleanup()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void tst_WindowLook::arialFaceDrawsWhatArialDraws_data()
{
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("pixels");
    // The title bar, the section headers and the copyright line.
    QTest::newRow("bold 11 px") << true << false << 11;
    QTest::newRow("bold 13 px") << true << false << 13;
    QTest::newRow("italic 13 px") << false << true << 13;
    QTest::newRow("regular 11 px") << false << false << 11;
}

void tst_WindowLook::arialFaceDrawsWhatArialDraws()
{
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(int, pixels);
    const auto font = [&](const QString &family) {
        QFont f(family);
        f.setPixelSize(pixels);
        f.setBold(bold);
        f.setItalic(italic);
        return f;
    };
    // QFontInfo tells the face that was matched, not the one requested, so the check also holds
    // where Arial is missing: if Arial resolves to a substitute, arialFace() must resolve to that
    // same substitute.
    const QFontInfo asked(font(QStringLiteral("Arial")));
    const QFontInfo named(font(WindowLook::arialFace()));
    QCOMPARE(named.family(), asked.family());
    QCOMPARE(named.bold(), asked.bold());
    QCOMPARE(named.italic(), asked.italic());
    QCOMPARE(named.pixelSize(), asked.pixelSize());
    // Named only when it is installed: an unknown name would send the database searching.
    if (WindowLook::arialFace() != QLatin1String("Arial"))
        QVERIFY(QFontDatabase::families().contains(WindowLook::arialFace()));
}

void tst_WindowLook::dialogFontIsTheBitmapFaceExactlyWhenItIsUsed()
{
    const bool bitmap = WindowLook::usesBitmapFace();
    const QString family = QFontInfo(WindowLook::dialogFont()).family();
    // Compares two booleans, so it fails both when the bitmap face resolves without being reported
    // and when it is reported but another face resolves.
    QCOMPARE(family == QLatin1String("MS Sans Serif"), bitmap);
    // Asked again, the answer stands (it is worked out once).
    QCOMPARE(WindowLook::usesBitmapFace(), bitmap);
    // The forced face must win even where the bitmap face is in use. The switch outlasts this
    // test, so it is turned off again, and the first answer must come back.
    WindowLook::setScalableFaceForced(true);
    QCOMPARE(QFontInfo(WindowLook::dialogFont()).family(), QStringLiteral("Liberation Sans"));
    WindowLook::setScalableFaceForced(false);
    QCOMPARE(WindowLook::usesBitmapFace(), bitmap);
}

void tst_WindowLook::defaultFontScopeLeavesTheApplicationAsItWas()
{
    QFont menuFont(QStringLiteral("Liberation Serif"));
    menuFont.setPixelSize(17);
    // QApplication::setFont() without a class name drops the fonts set for classes, so a scope
    // that only swapped the default font would lose this one.
    QApplication::setFont(menuFont, "QMenu");
    const QFont before = QApplication::font();
    QLabel existing(QStringLiteral("made before"));
    const QFont existingBefore = existing.font();

    QFont dialog = WindowLook::dialogFont();
    {
        const WindowLook::DefaultFontScope scope(dialog);
        QCOMPARE(QApplication::font().family(), dialog.family());
        QCOMPARE(QApplication::font().pixelSize(), dialog.pixelSize());
        // The desktop's fonts for widget classes stay.
        QCOMPARE(QApplication::font("QMenu"), menuFont);
    }
    QCOMPARE(QApplication::font(), before);
    QCOMPARE(QApplication::font("QMenu"), menuFont);
    QCOMPARE(existing.font(), existingBefore);
    QApplication::setFont(before, "QMenu");
}

void tst_WindowLook::editsMadeInTheScopeDrawTheirWindowsFont()
{
    QWidget window;
    QFont dialog = WindowLook::dialogFont();
    window.setFont(dialog);
    QLineEdit *edit = nullptr;
    {
        // The edit is made as a child while the default font equals the window's; once the scope
        // ends it must keep that font and not fall back to the restored one.
        const WindowLook::DefaultFontScope scope(window.font());
        edit = new QLineEdit(QStringLiteral("0,000"), &window);
    }
    QCOMPARE(QFontInfo(edit->font()).family(), QFontInfo(dialog).family());
    QCOMPARE(edit->font().pixelSize(), dialog.pixelSize());
    // The text is laid out in the edit's own font: it is as wide as that font sets it.
    edit->resize(120, 21);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qreal advance = QFontMetricsF(dialog).horizontalAdvance(QStringLiteral("0,000"));
    // The distance between the cursor at the end and at the start is the laid-out width, with
    // frame and margins cancelled out. One pixel is allowed for rounding: an advance of 27.4
    // against a measured 27 differs by 0.4 and passes, 29 differs by 1.6 and fails.
    edit->end(false);
    const QRectF cursorEnd = edit->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    edit->home(false);
    const QRectF cursorStart = edit->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    QVERIFY2(qAbs(cursorEnd.left() - cursorStart.left() - advance) <= 1.0,
        qPrintable(QStringLiteral("text %1 px wide, the dialog font sets it in %2 px")
                       .arg(cursorEnd.left() - cursorStart.left())
                       .arg(advance)));
    // A window made later, without a font of its own, takes the application's again.
    QLineEdit later;
    QCOMPARE(later.font(), QApplication::font());
}

void tst_WindowLook::styleIsTheApplicationsFusion()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyle *style = WindowLook::style();
    QCOMPARE(style, QApplication::style());

    QWidget window;
    auto *label = new QLabel(QStringLiteral("Measures"), &window);
    WindowLook::pinStyle(&window);
    // Made after pinStyle(), while the label was made before it, so both existing children and
    // those added later are covered.
    auto *later = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QWidget *widget :
        { &window, static_cast<QWidget *>(label), static_cast<QWidget *>(later) })
        QCOMPARE(widget->style()->name().toLower(), QStringLiteral("fusion"));
}

void tst_WindowLook::styleIsAFusionOfItsOwnUnderAnotherApplicationStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The application owns this object and deletes it at the next setStyle(), so WindowLook must
    // not hand it out again; the QPointer turns null then instead of dangling.
    QPointer<QStyle> shared = WindowLook::style();
    QCOMPARE(shared.data(), QApplication::style());

    // The application's style replaced: the next window still gets Fusion, a separate one.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QStyle *own = WindowLook::style();
    QVERIFY(own != QApplication::style());
    QCOMPARE(own->name().toLower(), QStringLiteral("fusion"));
    QCOMPARE(WindowLook::style(), own);

    QWidget window;
    auto *label = new QLabel(QStringLiteral("Measures"), &window);
    WindowLook::pinStyle(&window);
    auto *later = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QWidget *widget :
        { &window, static_cast<QWidget *>(label), static_cast<QWidget *>(later) })
        QCOMPARE(widget->style(), own);
}

QTEST_MAIN(tst_WindowLook)
#include "tst_windowlook.moc"
