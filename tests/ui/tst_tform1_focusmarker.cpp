// SPDX-License-Identifier: MIT
// The focus mark as the user sees it: on every kind of control the focus reaches, a band of
// exactly 2 px that differs from what the control shows unfocused by at least 3:1, and one
// that follows the focus as the keys move it.
#include "helper_form.h"
#include "platform/focusmarker.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tvalidatoredit.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// The window's pixels over `control`, as drawn now.
QImage shotOf(TForm1 *form, QWidget *control)
{
    QApplication::processEvents();
    const QRect area(control->mapTo(form, QPoint(0, 0)), control->size());
    return form->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// How far (x, y) lies inside the rectangle's edge: 0 on the outermost ring.
int depth(int x, int y, int width, int height)
{
    return std::min({ x, y, width - 1 - x, height - 1 - y });
}

} // namespace

class tst_TForm1FocusMarker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void markStandsOutTwoPixelsWide_data();
    void markStandsOutTwoPixelsWide();
    void markFollowsTheFocusAndLeavesWithIt();
};

void tst_TForm1FocusMarker::markStandsOutTwoPixelsWide_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("first field, focused at start") << QStringLiteral("Measures");
    QTest::newRow("numeric edit") << QStringLiteral("TimeEdit");
    QTest::newRow("drop-down list") << QStringLiteral("Groove");
    QTest::newRow("check box") << QStringLiteral("CBReverse");
    QTest::newRow("result field") << QStringLiteral("Length");
    QTest::newRow("Click button") << QStringLiteral("ClickBtn");
    QTest::newRow("LED display, focused by the counter's keys") << QStringLiteral("BeatCount");
}

void tst_TForm1FocusMarker::markStandsOutTwoPixelsWide()
{
    QFETCH(QString, control);
    FormHarness harness;
    harness.showAndActivate();
    TForm1 *form = harness.form;
    auto *target = form->findChild<QWidget *>(control);
    QVERIFY(target);
    QWidget *elsewhere = target == form->Freqedit ? static_cast<QWidget *>(form->TimeEdit)
                                                  : static_cast<QWidget *>(form->Freqedit);

    harness.tabInto(elsewhere);
    const QImage unfocused = shotOf(form, target);
    target->setFocus(Qt::ShortcutFocusReason);
    QVERIFY(target->hasFocus());
    const QImage focused = shotOf(form, target);
    const auto *marker = form->findChild<FocusMarker *>();
    QVERIFY(marker);
    QCOMPARE(marker->target(), target);

    // Every pixel of the 2 px band stands out from what was there; the mark goes no deeper.
    QStringList weak;
    int deeperChanged = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const int d = depth(x, y, focused.width(), focused.height());
            const QColor now = focused.pixelColor(x, y);
            if (d < FocusMarker::kWidth) {
                const double ratio = FocusMarker::contrast(now, unfocused.pixelColor(x, y));
                if (ratio < 3.0 && weak.size() < 5)
                    weak << QStringLiteral("(%1,%2) %3 over %4: %5:1")
                                .arg(x)
                                .arg(y)
                                .arg(now.name(), unfocused.pixelColor(x, y).name())
                                .arg(ratio, 0, 'f', 2);
            } else if (d == FocusMarker::kWidth
                && FocusMarker::contrast(now, unfocused.pixelColor(x, y)) >= 3.0) {
                ++deeperChanged;
            }
        }
    }
    QVERIFY2(weak.isEmpty(), qPrintable(weak.join(QStringLiteral(", "))));
    // The style's own mark may change a few pixels further in; a third ring would change most.
    QVERIFY2(deeperChanged < focused.width(), qPrintable(QString::number(deeperChanged)));
}

void tst_TForm1FocusMarker::markFollowsTheFocusAndLeavesWithIt()
{
    FormHarness harness;
    harness.showAndActivate();
    TForm1 *form = harness.form;
    auto *marker = form->findChild<FocusMarker *>();
    QVERIFY(marker);
    QCOMPARE(marker->target(), form->Measures);
    QVERIFY(marker->isVisible());

    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    QCOMPARE(marker->target(), form->Groove);
    QCOMPARE(marker->geometry(), form->Groove->geometry());
    QCOMPARE(marker->parentWidget(), form->Groove->parentWidget());

    // The counter's key puts the focus, and the mark, on the display; Ctrl+M on the button.
    QTest::keyClick(form->focusWidget(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(marker->target(), form->BeatCount);
    QCOMPARE(marker->geometry(), form->BeatCount->geometry());
    QTest::keyClick(form->focusWidget(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(marker->target(), form->ClickBtn);

    // The list's own pop-up has the focus while open: no mark in the window then.
    form->Groove->setFocus(Qt::TabFocusReason);
    form->Groove->showPopup();
    QTRY_VERIFY(!marker->isVisible());
    form->Groove->hidePopup();
    QTRY_COMPARE(marker->target(), form->Groove);
    QVERIFY(marker->isVisible());
}

QTEST_MAIN(tst_TForm1FocusMarker)
#include "tst_tform1_focusmarker.moc"
