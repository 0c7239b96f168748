// SPDX-License-Identifier: MIT
#include "platform/tfshversionlabel.h"
#include "platform/versioninfo.h"

#include <QMouseEvent>
#include <QTest>

using Resource = TfshVersionLabel::VersionResource;

namespace {

// Checks the text a version label builds from a version resource, an optional prefix and the
// version table, and that a click on the label stays there. The tests set up a fresh label and
// compare its text or its infoString. The table can be replaced through the static
// VersionInfo::setOverrideForTests, so cleanup lifts the override again after each test function
// and data row. The parent widget counts the presses that reach it, which shows whether the label
// let one through.
class RecordingParent : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class tst_TfshVersionLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void showsItemWithOrWithoutPrefix_data();
    void showsItemWithOrWithoutPrefix();
    void missingInformationShowsNoData_data();
    void missingInformationShowsNoData();
    void missingItemShowsNoDataWhileOthersShow();
    void infoStringIsTheValueWithoutPrefix();
    void clickDoesNotReachParent();
};

void tst_TfshVersionLabel::cleanup()
{
    // nullopt means no override at all, which differs from an empty table. It runs even when a
    // failed check left the test early, so no row inherits replaced data.
    VersionInfo::setOverrideForTests(std::nullopt);
}

void tst_TfshVersionLabel::showsItemWithOrWithoutPrefix_data()
{
    QTest::addColumn<Resource>("resource");
    QTest::addColumn<bool>("showPrefix");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("description") << Resource::vrFileDescription << false << QString()
                                 << QStringLiteral("Metrilo");
    QTest::newRow("version with prefix")
        << Resource::vrFileVersion << true << QStringLiteral("v") << QStringLiteral("v 1.5.0.7");
    QTest::newRow("version, prefix set but not shown")
        << Resource::vrFileVersion << false << QStringLiteral("v") << QStringLiteral("1.5.0.7");
}

void tst_TfshVersionLabel::showsItemWithOrWithoutPrefix()
{
    QFETCH(Resource, resource);
    QFETCH(bool, showPrefix);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    TfshVersionLabel label;
    label.setVersionResource(resource);
    label.setPrefix(prefix);
    label.setShowResource(showPrefix);
    QCOMPARE(label.text(), expected);
}

void tst_TfshVersionLabel::missingInformationShowsNoData_data()
{
    QTest::addColumn<Resource>("resource");
    QTest::addColumn<bool>("showPrefix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("description") << Resource::vrFileDescription << false
                                 << QStringLiteral("< No Data Available >");
    QTest::newRow("version with prefix")
        << Resource::vrFileVersion << true << QStringLiteral("v < No Data Available >");
    QTest::newRow("copyright") << Resource::vrLegalCopyright << false
                               << QStringLiteral("< No Data Available >");
}

void tst_TfshVersionLabel::missingInformationShowsNoData()
{
    QFETCH(Resource, resource);
    QFETCH(bool, showPrefix);
    QFETCH(QString, expected);
    // An empty table is still an override, so each lookup misses instead of falling back to the
    // compiled-in values.
    VersionInfo::setOverrideForTests(VersionInfo::Table {});
    TfshVersionLabel label;
    label.setVersionResource(resource);
    label.setPrefix(QStringLiteral("v"));
    label.setShowResource(showPrefix);
    QCOMPARE(label.text(), expected);
    // The prefix is left out here even in the row whose text is "v < No Data Available >".
    QCOMPARE(label.infoString(), QStringLiteral("< No Data Available >"));
}

void tst_TfshVersionLabel::missingItemShowsNoDataWhileOthersShow()
{
    VersionInfo::setOverrideForTests(
        VersionInfo::Table { { QStringLiteral("FileVersion"), QStringLiteral("9.8.7.6") } });
    TfshVersionLabel version;
    version.setVersionResource(Resource::vrFileVersion);
    TfshVersionLabel copyright;
    copyright.setVersionResource(Resource::vrLegalCopyright);
    QCOMPARE(version.text(), QStringLiteral("9.8.7.6"));
    QCOMPARE(copyright.text(), QStringLiteral("< No Data Available >"));

    // Back to the compiled-in information.
    VersionInfo::setOverrideForTests(std::nullopt);
    // The label has not been touched since the override was lifted, so infoString has to look the
    // value up again rather than return 9.8.7.6.
    QCOMPARE(version.infoString(), QStringLiteral("1.5.0.7"));
    QVERIFY(!copyright.infoString().isEmpty());
    QVERIFY(copyright.infoString() != QStringLiteral("< No Data Available >"));
}

void tst_TfshVersionLabel::infoStringIsTheValueWithoutPrefix()
{
    TfshVersionLabel label;
    label.setVersionResource(Resource::vrLegalCopyright);
    label.setPrefix(QStringLiteral("©"));
    label.setShowResource(true);
    QCOMPARE(label.text(), QStringLiteral("© ") + label.infoString());
    QCOMPARE(label.infoString(), VersionInfo::value(QStringLiteral("LegalCopyright")).value());
}

void tst_TfshVersionLabel::clickDoesNotReachParent()
{
    RecordingParent parent;
    parent.resize(200, 60);
    auto *label = new TfshVersionLabel(&parent);
    // The label covers the top 20 of the parent's 60 pixels, so y 10 hits the label and y 40 hits
    // the bare parent.
    label->setGeometry(0, 0, 200, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(parent.presses, 0);
    // This counter-check shows that the parent does count presses, so the 0 above is not just a
    // lost click.
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(10, 40));
    QCOMPARE(parent.presses, 1);
}

QTEST_MAIN(tst_TfshVersionLabel)
#include "tst_tfshversionlabel.moc"
