// SPDX-License-Identifier: MIT
// "Sync with Link" as the user drives it: the menu item and its key, the peers shown and read,
// the display that follows the session's tempo and proposes its own, and a metronome that
// starts on the session's bar. A stand-in session takes the Link module's place; the module
// itself is tested against a real peer in tests/sync.
#include "helper_form.h"

#include "core/sessiongrid.h"
#include "platform/linksync.h"
#include "platform/tfnpnumericedit.h"
#include "platform/thirestimer.h"
#include "platform/tleddisplay.h"
#include "sync/linksession.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// What the stand-in session was asked, and what it reports; shared with the test, which keeps
// it after the window has dropped the session.
struct SessionScript
{
    int sessionsMade = 0;
    bool enabled = false;
    std::size_t peers = 0;
    double tempo = 120;
    std::vector<double> proposals;
    // Beat 0 of the session's timeline, on the steady clock.
    std::int64_t originMicros = 0;
    struct BarRequest
    {
        std::int64_t micros;
        double quantum;
    };
    std::vector<BarRequest> barRequests;
};

class ScriptedSession : public LinkSession
{
public:
    explicit ScriptedSession(std::shared_ptr<SessionScript> script)
        : m_script(std::move(script))
    {
    }
    void setEnabled(bool enabled) override { m_script->enabled = enabled; }
    bool isEnabled() const override { return m_script->enabled; }
    std::size_t peers() const override { return m_script->peers; }
    double tempo() const override { return m_script->tempo; }
    void proposeTempo(double bpm) override
    {
        m_script->proposals.push_back(bpm);
        m_script->tempo = bpm;
    }
    metrilo::SessionTimeline timeline(double) const override
    {
        const std::int64_t now = LinkSync::nowMicros();
        const std::int64_t microsPerBeat = metrilo::MicrosPerBeat(m_script->tempo);
        return { microsPerBeat, now, double(now - m_script->originMicros) / double(microsPerBeat) };
    }
    void requestBeatAt(double beat, std::int64_t micros, double quantum) override
    {
        m_script->barRequests.push_back({ micros, quantum });
        // Alone, the grid moves to the request, as Link's does.
        if (m_script->peers == 0)
            m_script->originMicros
                = micros - std::llround(beat * double(metrilo::MicrosPerBeat(m_script->tempo)));
    }

private:
    std::shared_ptr<SessionScript> m_script;
};

std::shared_ptr<SessionScript> scriptSessions()
{
    auto script = std::make_shared<SessionScript>();
    LinkSync::setSessionFactory([script](double bpm) {
        ++script->sessionsMade;
        script->tempo = bpm;
        return std::make_unique<ScriptedSession>(script);
    });
    return script;
}

void press(TForm1 *form)
{
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class tst_LinkSync : public QObject
{
    Q_OBJECT

private slots:
    void startUpLoadsNoLinkModule();
    void menuItemIsACheckItemOnCtrlL();
    void ctrlLJoinsAndLeaves();
    void peersAreShownAndRead_data();
    void peersAreShownAndRead();
    void displayFollowsTheSessionTempo();
    void tempoSetHereIsProposed();
    void metronomeStartsOnTheSessionsBar_data();
    void metronomeStartsOnTheSessionsBar();
    void aloneTheBarStartsWithThePress();
    void newSessionTempoChangesTheRunWithoutARestart();
    void optionIsKeptAndRejoinsAfterTheStart();
    void missingModuleIsReportedAndLeavesItOff();
    void cleanup();
};

void tst_LinkSync::cleanup()
{
    LinkSync::setSessionFactory({});
    LinkSync::setModuleCandidates({});
}

void tst_LinkSync::startUpLoadsNoLinkModule()
{
    FormHarness harness;
    QCOMPARE(harness.form->linkSync(), nullptr);
    QVERIFY(LinkSync::loadedModule().isEmpty());
    QVERIFY(!harness.form->LinkStatus->isVisible());
}

void tst_LinkSync::menuItemIsACheckItemOnCtrlL()
{
    FormHarness harness;
    QAction *item = harness.form->SyncWithLink1;
    QVERIFY(harness.form->PopupMenu2->actions().contains(item));
    QCOMPARE(item->text(), QStringLiteral("Sync with &Link"));
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // No other command of the window answers the same key.
    for (const QAction *other : harness.form->findChildren<QAction *>()) {
        if (other != item && !other->shortcut().isEmpty())
            QVERIFY2(other->shortcut() != item->shortcut(), qPrintable(other->objectName()));
    }
    // Its access letter is the menu's only L.
    int accessL = 0;
    for (const QAction *action : harness.form->PopupMenu2->actions())
        accessL += action->text().contains(QLatin1String("&L"), Qt::CaseInsensitive) ? 1 : 0;
    QCOMPARE(accessL, 2); // "Sync with &Link" and "&Latest news..."
}

void tst_LinkSync::ctrlLJoinsAndLeaves()
{
    const auto script = scriptSessions();
    FormHarness harness;
    harness.showAndActivate();
    // From whichever field has the focus.
    harness.tabInto(harness.form->BPMEdit);
    QTest::keyClick(harness.form->BPMEdit, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(harness.form->SyncWithLink1->isChecked());
    QVERIFY(harness.form->isLinkSynced());
    QVERIFY(script->enabled);
    QVERIFY(harness.form->LinkStatus->isVisible());
    QCOMPARE(harness.form->LinkStatus->text(), QStringLiteral("Link: no peers"));
    // The field keeps its text: the key went to the command.
    QVERIFY(!harness.form->BPMEdit->text().contains(QLatin1Char('l')));

    QTest::keyClick(harness.form->BPMEdit, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!harness.form->SyncWithLink1->isChecked());
    QVERIFY(!harness.form->isLinkSynced());
    QVERIFY(!script->enabled);
    QVERIFY(!harness.form->LinkStatus->isVisible());
    QVERIFY(harness.errors.isEmpty());
}

void tst_LinkSync::peersAreShownAndRead_data()
{
    QTest::addColumn<int>("peers");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no peers") << 0 << "Link: no peers";
    QTest::newRow("one peer") << 1 << "Link: 1 peer";
    QTest::newRow("three peers") << 3 << "Link: 3 peers";
}

void tst_LinkSync::peersAreShownAndRead()
{
    QFETCH(int, peers);
    QFETCH(QString, shown);
    const auto script = scriptSessions();
    FormHarness harness;
    harness.form->SyncWithLink1->trigger();
    script->peers = 2;
    QTRY_COMPARE(harness.form->LinkStatus->text(), QStringLiteral("Link: 2 peers"));
    script->peers = std::size_t(peers);
    QTRY_COMPARE(harness.form->LinkStatus->text(), shown);
    QCOMPARE(accessibleName(harness.form->LinkStatus), shown);
}

void tst_LinkSync::displayFollowsTheSessionTempo()
{
    const auto script = scriptSessions();
    FormHarness harness;
    harness.form->SyncWithLink1->trigger();
    script->tempo = metrilo::SessionTempo(metrilo::MicrosPerBeat(140));
    QTRY_COMPARE(harness.shownTempo(), QStringLiteral("140.0"));
    // Taken from the session, not proposed back to it.
    for (double proposal : script->proposals)
        QVERIFY2(std::fabs(proposal - script->tempo) > 1e-9, "the session's tempo was echoed");
    // The Tempo tools follow the beat counter with the session's tempo.
    QCOMPARE(harness.form->sessionTempo().value_or(0), script->tempo);
}

void tst_LinkSync::tempoSetHereIsProposed()
{
    const auto script = scriptSessions();
    FormHarness harness;
    harness.showAndActivate();
    harness.form->SyncWithLink1->trigger();
    script->tempo = 120;
    QTRY_COMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    script->proposals.clear();
    // Nudged up from the keyboard, as the arrows do.
    QTest::keyClick(harness.form, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.1"));
    QVERIFY(!script->proposals.empty());
    QCOMPARE(script->proposals.back(), 120.1);
    // Tapped: the counted tempo goes to the session too.
    harness.tap();
    harness.advance(500);
    harness.tap();
    harness.advance(500);
    harness.tap();
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    QCOMPARE(script->proposals.back(), 120.0);
    QVERIFY(harness.errors.isEmpty());
}

void tst_LinkSync::metronomeStartsOnTheSessionsBar_data()
{
    QTest::addColumn<int>("songBeats"); // index of the song's time signature
    QTest::addColumn<double>("quantum");
    QTest::addColumn<int>("beats");
    QTest::newRow("4/4 bars of 4 beats") << 0 << 4.0 << 4;
    QTest::newRow("3/4 bars of 3 beats") << 1 << 3.0 << 3;
}

void tst_LinkSync::metronomeStartsOnTheSessionsBar()
{
    QFETCH(int, songBeats);
    QFETCH(double, quantum);
    QFETCH(int, beats);
    const auto script = scriptSessions();
    FormHarness harness;
    harness.form->SongBeats->setCurrentIndex(songBeats);
    harness.form->SyncWithLink1->trigger();
    // Others are in the session: its bars stay where they are, 0.3 beats past beat 1 now.
    script->peers = 1;
    script->tempo = 120;
    script->originMicros = LinkSync::nowMicros() - 650'000;
    QTRY_COMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    const std::int64_t pressed = LinkSync::nowMicros();
    press(harness.form);
    QVERIFY(harness.form->metronomeOn());
    QCOMPARE(harness.sound->prepares, 1);
    const ClickRun run = harness.sound->lastRun;
    QCOMPARE(run.bpm, 120.0);
    QCOMPARE(run.pattern.beats, beats);
    QCOMPARE(run.pattern.levels.size(), std::size_t(beats));
    QCOMPARE(script->barRequests.size(), std::size_t(1));
    QCOMPARE(script->barRequests.front().quantum, quantum);
    // The first click is the session's next bar line at least the lead time away.
    const std::int64_t barMicros = std::int64_t(quantum * 500'000);
    QVERIFY(run.firstClickMicros >= pressed + TForm1::kLinkLeadMicros);
    QCOMPARE((run.firstClickMicros - script->originMicros) % barMicros, std::int64_t(0));
    QVERIFY(run.firstClickMicros - barMicros < pressed + TForm1::kLinkLeadMicros + 1'000);
    // No beat at the press: the lamp's first beat waits for the bar line.
    QCOMPARE(harness.form->Timer1->tickNumber(), quint64(0));
    QVERIFY(harness.form->Timer1->startDelay().count() > 0);
    press(harness.form);
    QVERIFY(!harness.form->metronomeOn());
    QVERIFY(harness.errors.isEmpty());
}

void tst_LinkSync::newSessionTempoChangesTheRunWithoutARestart()
{
    const auto script = scriptSessions();
    FormHarness harness;
    harness.showAndActivate();
    harness.form->SyncWithLink1->trigger();
    script->peers = 1;
    script->tempo = 120;
    QTRY_COMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    press(harness.form);
    QVERIFY(harness.form->metronomeOn());
    // A peer's new tempo, then one typed here: each reaches the sound as a new timeline of the
    // run that plays, and the stream is never stopped and opened again.
    script->tempo = 135;
    QTRY_VERIFY(!harness.sound->changes.empty());
    QCOMPARE(harness.sound->changes.back().timeline.microsPerBeat, metrilo::MicrosPerBeat(135));
    QVERIFY(harness.sound->changes.back().session);
    QTest::keyClick(harness.form, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(script->proposals.back(), 135.1);
    QTRY_COMPARE(
        harness.sound->changes.back().timeline.microsPerBeat, metrilo::MicrosPerBeat(135.1));
    QCOMPARE(harness.sound->prepares, 1);
    QCOMPARE(harness.sound->releases, 0);
    QVERIFY(harness.form->metronomeOn());
    QVERIFY(harness.form->Timer1->enabled());
    // The display shows what the session plays: no "playing" label.
    QVERIFY(!harness.form->PlayingTempo->isVisible());
    press(harness.form);
    QVERIFY(harness.errors.isEmpty());
}

void tst_LinkSync::aloneTheBarStartsWithThePress()
{
    const auto script = scriptSessions();
    FormHarness harness;
    harness.form->SyncWithLink1->trigger();
    script->tempo = 96;
    QTRY_COMPARE(harness.shownTempo(), QStringLiteral("096.0"));
    const std::int64_t pressed = LinkSync::nowMicros();
    press(harness.form);
    const ClickRun run = harness.sound->lastRun;
    QCOMPARE(script->barRequests.size(), std::size_t(1));
    // The session's bar moved to the press (and the lead); the first click is there.
    QCOMPARE(run.firstClickMicros, script->barRequests.front().micros);
    QVERIFY(run.firstClickMicros >= pressed + TForm1::kLinkLeadMicros);
    QVERIFY(run.firstClickMicros < pressed + TForm1::kLinkLeadMicros + 50'000);
    QCOMPARE(run.bpm, metrilo::SessionTempo(metrilo::MicrosPerBeat(96)));
    press(harness.form);
}

void tst_LinkSync::optionIsKeptAndRejoinsAfterTheStart()
{
    ConfigFolder config;
    {
        const auto script = scriptSessions();
        FormHarness first(QStringLiteral(","), true, &config);
        first.form->SyncWithLink1->trigger();
        first.form->close();
        QCOMPARE(script->sessionsMade, 1);
    }
    const auto script = scriptSessions();
    FormHarness second(QStringLiteral(","), true, &config);
    QVERIFY(second.form->SyncWithLink1->isChecked());
    // Joined once the window is up, not while it is built.
    QTRY_VERIFY(second.form->isLinkSynced());
    QCOMPARE(script->sessionsMade, 1);
    QVERIFY(second.form->LinkStatus->isVisible());
    second.form->SyncWithLink1->trigger();
    second.form->close();
    FormHarness third(QStringLiteral(","), true, &config);
    QVERIFY(!third.form->SyncWithLink1->isChecked());
    QVERIFY(third.errors.isEmpty());
}

void tst_LinkSync::missingModuleIsReportedAndLeavesItOff()
{
    LinkSync::setModuleCandidates({ QStringLiteral("/nonexistent/libmetrilo_sync.so") });
    FormHarness harness;
    harness.form->SyncWithLink1->trigger();
    QVERIFY(!harness.form->SyncWithLink1->isChecked());
    QVERIFY(!harness.form->isLinkSynced());
    QVERIFY(!harness.form->LinkStatus->isVisible());
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.front().startsWith(QLatin1String("Sync with Link is not available: ")),
        qPrintable(harness.errors.front()));
}

QTEST_MAIN(tst_LinkSync)
#include "tst_linksync.moc"
