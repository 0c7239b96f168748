// SPDX-License-Identifier: MIT
// Cases found by the random input test, kept as plain user stories: numbers typed or pasted
// beyond the range of a double.
#include "helper_form.h"

#include "core/numbertext.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <cmath>

class tst_RandomRegress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void songTempoBeyondDoubleRangeWritesNoInfiniteFrequency_data();
    void songTempoBeyondDoubleRangeWritesNoInfiniteFrequency();
    void manualTempoBeyondDoubleRangeLeavesTheDisplayFinite();
};

namespace {

// A whole number of `count` digits: 400 digits lie far beyond a double (about 1.8E308) and
// well inside the extended range the text reader accepts.
QString hugeNumber(int count = 400)
{
    return QStringLiteral("7") + QString(count - 1, QLatin1Char('3'));
}

// Pastes `text` over the whole text of `edit` with the keyboard, as a user does.
void pasteOver(QLineEdit *edit, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// True when the window could read `text` back as a finite number.
bool readsAsFiniteNumber(const QString &text, const QString &separator)
{
    try {
        const metrilo::Extended value
            = metrilo::ParseDecimal(text.toStdString(), separator.toStdString());
        return std::isfinite(value);
    } catch (const metrilo::ConversionError &) {
        return false;
    }
}

} // namespace

void tst_RandomRegress::songTempoBeyondDoubleRangeWritesNoInfiniteFrequency_data()
{
    QTest::addColumn<bool>("negative");
    QTest::newRow("positive") << false;
    QTest::newRow("negative") << true;
}

void tst_RandomRegress::songTempoBeyondDoubleRangeWritesNoInfiniteFrequency()
{
    QFETCH(bool, negative);
    FormHarness harness;
    TForm1 *form = harness.form;
    const QString frequency = form->Freqedit->text();

    pasteOver(form->SongBmp, hugeNumber());
    QCOMPARE(harness.errors.size(), 1);
    if (negative) {
        QTest::keyClick(form->SongBmp, Qt::Key_Minus);
        QCOMPARE(harness.errors.size(), 2); // the toggled text is refused again, once
    }
    QCOMPARE(form->SongBmp->text().startsWith(QLatin1Char('-')), negative);
    QVERIFY(harness.errors.last().endsWith(QString::fromUtf8("ist kein gültiger Gleitkommawert")));

    // The tempo is refused: the old results stay, never an infinite frequency.
    QVERIFY2(readsAsFiniteNumber(form->NoteLength->text(), harness.separator),
        qPrintable(form->NoteLength->text()));
    QCOMPARE(form->Freqedit->text(), frequency);
}

void tst_RandomRegress::manualTempoBeyondDoubleRangeLeavesTheDisplayFinite()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QTest::mouseClick(form->BeatCount, Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(form->BCInput->isVisible());
    QVERIFY(form->BCInput->hasFocus());

    QGuiApplication::clipboard()->setText(hugeNumber());
    QTest::keyClick(form->BCInput, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form->BCInput->text().size(), 402); // 400 digits, the separator, one decimal
    QTest::keyClick(form->BCInput, Qt::Key_Return);

    // Enter is refused once: the editor stays open and the display keeps its finite 0.
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY(form->BCInput->isVisible());
    QVERIFY(std::isfinite(form->BeatCount->value()));
    QCOMPARE(double(form->BeatCount->value()), 0.0);
}

QTEST_MAIN(tst_RandomRegress)
#include "tst_randomregress.moc"
