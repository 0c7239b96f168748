// SPDX-License-Identifier: MIT
#include "platform/separatorowner.h"
#include "platform/tfnpnumericedit.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks how one owner reads the decimal separator from a source function, passes it to the
// attached numeric edits and announces a change. The source is asked again on refresh, so a test
// changes the variable behind it and then calls refresh. By the time the changed signal is
// emitted, the edits must already hold the new separator. Each test builds its own owner.
class tst_SeparatorOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeReachesEditsBeforeItIsAnnounced();
    void sameSeparatorAnnouncesNothing();
    void emptySourceGivesPoint();
    void destroyedEditIsLeftOut();
};

void tst_SeparatorOwner::changeReachesEditsBeforeItIsAnnounced()
{
    QString current = QStringLiteral(".");
    SeparatorOwner owner;
    owner.setSource([&] { return current; });
    TFnpNumericEdit first;
    TFnpNumericEdit second;
    owner.attach(&first);
    owner.attach(&second);
    QCOMPARE(first.decimalSeparator(), QStringLiteral("."));

    QStringList seenByEdits;
    connect(
        &owner, &SeparatorOwner::changed, this, [&](const QString &previous, const QString &now) {
            QCOMPARE(previous, QStringLiteral("."));
            QCOMPARE(now, QStringLiteral(","));
            // Read inside the slot, because after refresh the order of update and announcement
            // could no longer be told.
            seenByEdits << first.decimalSeparator() << second.decimalSeparator();
        });
    current = QStringLiteral(",");
    owner.refresh();
    QCOMPARE(seenByEdits, (QStringList { QStringLiteral(","), QStringLiteral(",") }));
    QCOMPARE(owner.text(), QStringLiteral(","));
    QCOMPARE(owner.utf8(), std::string(","));
}

void tst_SeparatorOwner::sameSeparatorAnnouncesNothing()
{
    SeparatorOwner owner;
    owner.setSource([] { return QStringLiteral(","); });
    // The spy starts after the first setSource, so only a repeated comma could be counted.
    QSignalSpy changes(&owner, &SeparatorOwner::changed);
    owner.refresh();
    owner.setSource([] { return QStringLiteral(","); });
    QCOMPARE(changes.size(), 0);
}

void tst_SeparatorOwner::emptySourceGivesPoint()
{
    SeparatorOwner owner;
    // A comma comes first, so the point below cannot be just a value left from the start.
    owner.setSource([] { return QStringLiteral(","); });
    owner.setSource([] { return QString(); });
    QCOMPARE(owner.text(), QStringLiteral("."));
}

void tst_SeparatorOwner::destroyedEditIsLeftOut()
{
    QString current = QStringLiteral(".");
    SeparatorOwner owner;
    owner.setSource([&] { return current; });
    auto gone = std::make_unique<TFnpNumericEdit>();
    TFnpNumericEdit kept;
    owner.attach(gone.get());
    owner.attach(&kept);
    // Destroyed while still attached: refresh has to pass over it and still reach the second edit.
    gone.reset();
    current = QStringLiteral("\u066B");
    owner.refresh();
    QCOMPARE(kept.decimalSeparator(), QStringLiteral("\u066B"));
    // U+066B takes two bytes in UTF-8, D9 AB, so the separator cannot be handled as a single char.
    QCOMPARE(owner.utf8(), std::string("\xD9\xAB"));
}

QTEST_MAIN(tst_SeparatorOwner)
#include "tst_separatorowner.moc"
