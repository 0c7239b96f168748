// SPDX-License-Identifier: MIT
// Inputs the numeric edit's fuzz target found, replayed as the user and the program drive the
// edit. Each case names the steps of the minimised fuzz input.
#include "core/numbertext.h"
#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

class tst_FuzzRegress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void decimalsKeepTextBeyondDoubleRangeReadable_data();
    void decimalsKeepTextBeyondDoubleRangeReadable();

private:
    std::unique_ptr<TFnpNumericEdit> m_edit;
    QStringList m_reported;
};

void tst_FuzzRegress::init()
{
    m_edit = std::make_unique<TFnpNumericEdit>();
    m_reported.clear();
    ErrorReporter::setSink([this](const QString &message) { m_reported << message; });
}

void tst_FuzzRegress::cleanup()
{
    ErrorReporter::setSink({});
    m_edit.reset();
}

void tst_FuzzRegress::decimalsKeepTextBeyondDoubleRangeReadable_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("decimalsBefore");
    QTest::addColumn<int>("decimalsAfter");

    // Fuzz input: decimals 3, separator "."; setDecimals(0), setValue(-2.8532131192175429e305),
    // digits typed at the end until the text passes 1e308, setDecimals(6) -> "-INF".
    QTest::newRow("negative, point, 0 -> 6") << "." << -2.8532131192175429e305 << 0 << 6;
    QTest::newRow("positive, comma, 0 -> 3") << "," << 1e308 << 0 << 3;
    QTest::newRow("positive, comma, 2 -> 0") << "," << 1e308 << 2 << 0;
}

void tst_FuzzRegress::decimalsKeepTextBeyondDoubleRangeReadable()
{
    QFETCH(QString, separator);
    QFETCH(double, start);
    QFETCH(int, decimalsBefore);
    QFETCH(int, decimalsAfter);

    m_edit->setDecimalSeparator(separator);
    m_edit->setDecimals(decimalsBefore);
    m_edit->setValue(start);
    // The user types three more integer digits: the number passes the double range but the
    // text is still of the edit's own form.
    m_edit->setCursorPosition(int(m_edit->text().indexOf(separator)) < 0
            ? int(m_edit->text().size())
            : int(m_edit->text().indexOf(separator)));
    QTest::keyClicks(m_edit.get(), QStringLiteral("870"));
    const QString typed = m_edit->text();
    QVERIFY(typed.endsWith(decimalsBefore == 0
            ? QStringLiteral("870")
            : QStringLiteral("870") + separator + QString(decimalsBefore, u'0')));
    QVERIFY(m_edit->isOwnForm(typed));

    QSignalSpy changes(m_edit.get(), &QLineEdit::textChanged);
    m_edit->setDecimals(decimalsAfter);

    const QString rewritten = m_edit->text();
    QVERIFY2(m_edit->isOwnForm(rewritten), qPrintable(rewritten.left(40)));
    QVERIFY(rewritten.startsWith(start < 0 ? QStringLiteral("-") : QString()));
    // Beyond the double range the value is refused with the usual message, never infinite.
    try {
        QVERIFY(std::isfinite(m_edit->value()));
    } catch (const metrilo::ConversionError &e) {
        QCOMPARE(QString::fromUtf8(e.what()),
            QString::fromUtf8("'%1' ist kein gültiger Gleitkommawert").arg(rewritten));
    }
    QCOMPARE(changes.count(), rewritten == typed ? 0 : 1);
    QVERIFY(m_reported.isEmpty());
}

QTEST_MAIN(tst_FuzzRegress)
#include "tst_fuzzregress.moc"
