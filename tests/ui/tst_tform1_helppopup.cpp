// SPDX-License-Identifier: MIT
// The help pop-up that F1 opens sits with its top-left corner on the control's top-left
// corner, not centred under the control, and stays whole on the screen.
#include "helper_form.h"

#include "platform/tfnpnumericedit.h"
#include "platform/thelpsystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWhatsThis>

class tst_TForm1HelpPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void popupOpensAtTheControlsTopLeftCorner_data();
    void popupOpensAtTheControlsTopLeftCorner();
    void popupStaysOnTheScreenAtItsRightEdge();
};

namespace {

// The help pop-up on show, or null.
QWidget *shownPopup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QWhatsThat"))
            return widget;
    }
    return nullptr;
}

QWidget *pressF1In(FormHarness &harness, const QString &name)
{
    auto *control = harness.form->findChild<QWidget *>(name);
    if (!control)
        return nullptr;
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_F1);
    return control;
}

} // namespace

void tst_TForm1HelpPopup::initTestCase()
{
    const QString helpFile = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../app/metrilo.hlp"));
    QVERIFY2(QFile::exists(helpFile), qPrintable(helpFile));
    THelpSystem::setHelpFile(helpFile);
}

void tst_TForm1HelpPopup::cleanup()
{
    QWhatsThis::hideText();
    QTest::qWait(1);
}

void tst_TForm1HelpPopup::popupOpensAtTheControlsTopLeftCorner_data()
{
    QTest::addColumn<QString>("control");
    // Narrow and wide controls: Qt would centre the pop-up under each of them.
    for (const char *name :
        { "Measures", "Groove", "TimeEdit", "CBReverse", "Length", "PercentEdit" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_TForm1HelpPopup::popupOpensAtTheControlsTopLeftCorner()
{
    QFETCH(QString, control);
    FormHarness harness;
    harness.form->move(40, 30);
    QWidget *target = pressF1In(harness, control);
    QVERIFY(target);
    QWidget *popup = shownPopup();
    QVERIFY(popup);
    QVERIFY(popup->width() > target->width());
    QCOMPARE(popup->pos(), target->mapToGlobal(QPoint(0, 0)));
}

void tst_TForm1HelpPopup::popupStaysOnTheScreenAtItsRightEdge()
{
    FormHarness harness;
    const QRect screen = harness.form->screen()->geometry();
    // The window at the screen's right edge: the pop-up of its rightmost field moves left.
    harness.form->move(screen.right() + 1 - harness.form->width(), 30);
    QWidget *target = pressF1In(harness, QStringLiteral("BPMEdit"));
    QWidget *popup = shownPopup();
    QVERIFY(popup);
    QCOMPARE(popup->geometry().right(), screen.right());
    QCOMPARE(popup->y(), target->mapToGlobal(QPoint(0, 0)).y());
}

QTEST_MAIN(tst_TForm1HelpPopup)
#include "tst_tform1_helppopup.moc"
