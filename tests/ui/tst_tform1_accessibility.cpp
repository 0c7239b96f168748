// SPDX-License-Identifier: MIT
// What a screen reader learns of the window, read through Qt's accessibility interfaces:
// names, roles, values, states, and the events of a new tempo reading and of the lamp.
#include "helper_form.h"

#include "platform/accessibleevents.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tnetgradient.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWhatsThis>

#include <algorithm>
#include <vector>

// Checks what assistive technology reads from the form: tests build a FormHarness, ask its widgets
// for their QAccessible interfaces and compare role, name, value, state and actions. Events take a
// second path. init() installs two listeners that both end in record(), which appends to the
// shared static list s_seen. A test clears that list just before the action it is interested in,
// then counts the entries by type and object. cleanup() takes the listeners away again, so a list
// is filled only while a test runs.
class tst_TForm1Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowIsAFrameNamedByItsTitle();
    void titleBarShowsItsTwoButtons();
    void sectionHeadersAreHeadings_data();
    void sectionHeadersAreHeadings();
    void arrowButtonsAreNamed();
    void listsAreNamedByTheirLabelAndTellTheirEntry_data();
    void listsAreNamedByTheirLabelAndTellTheirEntry();
    void displayReadsTheTappedTempo();
    void lampIsAnIndicatorThatIsCheckedWhileLit();
    void frequencyHasADescriptionOfItsOwn();
    void resultFieldsAreReadOnlyNotEditable_data();
    void resultFieldsAreReadOnlyNotEditable();

private:
    // Holds copies of an event's data, because the event itself may be gone once the handler
    // returns. Value stays an invalid QVariant unless the event is a ValueChanged, and changed
    // stays all clear unless it is a StateChanged. The object pointer is not owned and serves only
    // for comparing identity.
    struct Seen
    {
        QAccessible::Event type;
        QObject *object;
        QVariant value;
        QAccessible::State changed;
    };
    // Static, because Qt's update handler is a plain function pointer that carries no test object
    // to store into.
    static std::vector<Seen> s_seen;
    static void record(QAccessibleEvent *event);
    static void recordFromQt(QAccessibleEvent *event);
};

std::vector<tst_TForm1Accessibility::Seen> tst_TForm1Accessibility::s_seen;

namespace {

QAccessibleInterface *interfaceOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

// Flattens an event into one Seen entry. The type decides which subclass the event has, so each
// static_cast is valid only behind its own type test; other kinds are stored with type and object
// alone.
void tst_TForm1Accessibility::record(QAccessibleEvent *event)
{
    Seen seen { event->type(), event->object(), QVariant(), QAccessible::State() };
    if (event->type() == QAccessible::ValueChanged)
        seen.value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    if (event->type() == QAccessible::StateChanged)
        seen.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
    s_seen.push_back(seen);
}

// Filters what comes by Qt's own route. Without it, a display or lamp event would be listed twice
// while a screen reader listens, and the exact counts of one and two expected below would fail on
// such a desktop.
void tst_TForm1Accessibility::recordFromQt(QAccessibleEvent *event)
{
    // The window's own widgets are seen through the spy already.
    if (!qobject_cast<TLED *>(event->object()) && !qobject_cast<TLEDDisplay *>(event->object()))
        record(event);
}

void tst_TForm1Accessibility::init()
{
    // The list is static and outlives a test, so entries of the one before must go first.
    s_seen.clear();
    // Qt hands events to an update handler only while a screen reader listens, which needs
    // a desktop session; the window's own events are seen through its spy as well.
    QAccessible::installUpdateHandler(&tst_TForm1Accessibility::recordFromQt);
    AccessibleEvents::setSpy(&tst_TForm1Accessibility::record);
}

// Qt Test runs this after a failed test too. That matters because a failing QVERIFY or QCOMPARE
// returns from the test at once and would skip any tidying at its end.
void tst_TForm1Accessibility::cleanup()
{
    QAccessible::installUpdateHandler(nullptr);
    AccessibleEvents::setSpy({});
}

void tst_TForm1Accessibility::windowIsAFrameNamedByItsTitle()
{
    FormHarness harness;
    QAccessibleInterface *window = interfaceOf(harness.form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Metrilo calculator"));
    // indexOfChild() gives -1 for an interface that is not a direct child, so zero or more proves
    // that the caption bar can be reached by walking down from the window.
    QVERIFY(window->indexOfChild(interfaceOf(harness.form->MarsCaption1)) >= 0);
}

// The bar describes its buttons as rectangles, and its interface has to present each of them as a
// full child: role, name, place, parent, hit test and action. The presses come last because they
// change the state of the application.
void tst_TForm1Accessibility::titleBarShowsItsTwoButtons()
{
    FormHarness harness;
    TMarsCaption *bar = harness.form->MarsCaption1;
    QAccessibleInterface *title = interfaceOf(bar);
    QCOMPARE(title->role(), QAccessible::TitleBar);
    QCOMPARE(title->text(QAccessible::Name), QStringLiteral("Metrilo calculator"));
    QCOMPARE(title->childCount(), 2);

    // The order is the child order the bar must keep: index 0 is Help, index 1 is Close.
    const struct
    {
        const char *name;
        QRect rect;
    } buttons[] = { { "Help", bar->helpButtonRect() }, { "Close", bar->closeButtonRect() } };
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *button = title->child(i);
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::PushButton);
        QCOMPARE(button->text(QAccessible::Name), QString::fromLatin1(buttons[i].name));
        // The bar gives its rectangles in its own coordinates, while accessibility uses screen
        // coordinates. Only the corner needs mapping; the size stays the same.
        QCOMPARE(button->rect(),
            QRect(bar->mapToGlobal(buttons[i].rect.topLeft()), buttons[i].rect.size()));
        QCOMPARE(button->parent(), title);
        QCOMPARE(title->indexOfChild(button), i);
        // Asking again must give the same interface pointer, not a new object for every call.
        QCOMPARE(title->child(i), button);
        const QPoint centre = button->rect().center();
        // The centre comes from the accessible rectangle and so is already in screen coordinates,
        // as childAt() expects.
        QCOMPARE(title->childAt(centre.x(), centre.y()), button);
        QVERIFY(button->actionInterface());
    }

    // Pressing "Help" through the screen reader starts context help, as a click does.
    QSignalSpy help(bar, &TMarsCaption::helpRequested);
    title->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(help.size(), 1);
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // This mode belongs to the whole application, so it is ended before going on; otherwise it
    // would still be active for later steps and tests.
    QWhatsThis::leaveWhatsThisMode();

    // Close comes last, since it hides the form the other checks work on.
    title->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!harness.form->isVisible());
}

void tst_TForm1Accessibility::sectionHeadersAreHeadings_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << "NetGradient1"
                       << "Time / BPM conversion";
    QTest::newRow("2") << "NetGradient2"
                       << "Time stretch";
    QTest::newRow("3") << "NetGradient3"
                       << "Song / note length";
    QTest::newRow("4") << "NetGradient4"
                       << "Beat counter / Metronome";
}

void tst_TForm1Accessibility::sectionHeadersAreHeadings()
{
    QFETCH(QString, header);
    QFETCH(QString, name);
    FormHarness harness;
    // The row gives an object name. If no such header exists, findChild() gives null, the query
    // gives null as well, and the next line stops the test before the pointer is used.
    QAccessibleInterface *iface = interfaceOf(harness.form->findChild<TNetGradient *>(header));
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Heading);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void tst_TForm1Accessibility::arrowButtonsAreNamed()
{
    FormHarness harness;
    for (TUpDown *upDown :
        { harness.form->UpDown1, harness.form->UpDown2, harness.form->UpDown3 }) {
        QAccessibleInterface *up = interfaceOf(upDown->upButton());
        QAccessibleInterface *down = interfaceOf(upDown->downButton());
        QCOMPARE(up->role(), QAccessible::Button);
        QCOMPARE(up->text(QAccessible::Name), QStringLiteral("Up"));
        QCOMPARE(down->text(QAccessible::Name), QStringLiteral("Down"));
        // "Up" and "Down" are the same words on all three controls. The parent's name is what
        // tells a listener which field an arrow belongs to, so it must match the control's own
        // accessible name.
        QCOMPARE(up->parent()->text(QAccessible::Name), upDown->accessibleName());
    }
}

void tst_TForm1Accessibility::listsAreNamedByTheirLabelAndTellTheirEntry_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("next");
    QTest::newRow("Groove") << "Groove"
                            << "Beats"
                            << "4/4"
                            << "3/4";
    QTest::newRow("SongBeats") << "SongBeats"
                               << "Song beats"
                               << "4/4"
                               << "3/4";
    QTest::newRow("CBNote") << "CBNote"
                            << "Note"
                            << "1/16"
                            << "1/8";
}

// Each row names a combo box, its label, the entry shown at start and the entry one step down. One
// interface is kept throughout, so the last comparison also shows that it reads the current entry
// rather than one stored when it was made.
void tst_TForm1Accessibility::listsAreNamedByTheirLabelAndTellTheirEntry()
{
    QFETCH(QString, list);
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QString, next);
    FormHarness harness;
    auto *box = harness.form->findChild<QComboBox *>(list);
    QAccessibleInterface *iface = interfaceOf(box);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Value), entry);
    QVERIFY(iface->state().collapsed);
    // The open list is its child, with the entries.
    QCOMPARE(iface->childCount(), 1);
    QCOMPARE(iface->child(0)->object(), static_cast<QObject *>(box->view()));

    box->setFocus(Qt::TabFocusReason);
    // With the list closed, Down moves straight to the next entry, for example from 4/4 to 3/4.
    // The name must stay the label and only the value may follow.
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Value), next);
}

void tst_TForm1Accessibility::displayReadsTheTappedTempo()
{
    FormHarness harness;
    TLEDDisplay *display = harness.form->BeatCount;
    QAccessibleInterface *iface = interfaceOf(display);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Beat counter"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("0.0 BPM"));
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->state().editable);
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toDouble(), 0.0);
    QCOMPARE(value->maximumValue().toDouble(), 999.9);

    // Drops whatever was recorded while the form was built, so that only the taps count.
    s_seen.clear();
    // Two taps 500 ms apart make 60000 / 500 = 120 BPM. The first tap has no interval to measure,
    // which is why exactly one value event is expected for the pair.
    harness.advance(100);
    harness.tap();
    harness.advance(500);
    harness.tap();
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("120.0 BPM"));
    QCOMPARE(value->currentValue().toDouble(), 120.0);
    std::vector<Seen> changes;
    for (const Seen &seen : s_seen) {
        if (seen.type == QAccessible::ValueChanged && seen.object == display)
            changes.push_back(seen);
    }
    QCOMPARE(changes.size(), std::size_t(1));
    QCOMPARE(changes.front().value.toDouble(), 120.0);

    // A value that shows the same reading says nothing; a new reading does.
    s_seen.clear();
    // The display shows one decimal, so 120.01 still reads 120.0 and must stay silent. 96.5
    // changes the reading, which makes one event for the two calls.
    display->setValue(metrilo::Extended(120.01));
    display->setValue(metrilo::Extended(96.5));
    int told = 0;
    for (const Seen &seen : s_seen)
        told += seen.type == QAccessible::ValueChanged && seen.object == display;
    QCOMPARE(told, 1);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("96.5 BPM"));
}

void tst_TForm1Accessibility::lampIsAnIndicatorThatIsCheckedWhileLit()
{
    FormHarness harness;
    TLED *lamp = harness.form->LED1;
    QAccessibleInterface *iface = interfaceOf(lamp);
    QCOMPARE(iface->role(), QAccessible::Indicator);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Beat indicator"));
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);

    s_seen.clear();
    // Three calls but two changes: off to on is told, on to on is not, on to off is told again.
    // The recorded flags say that the checked state changed, not what it became, so both
    // directions are counted by the same test.
    lamp->setLit(true);
    QVERIFY(iface->state().checked);
    lamp->setLit(true);
    lamp->setLit(false);
    QVERIFY(!iface->state().checked);
    int told = 0;
    for (const Seen &seen : s_seen)
        told += seen.type == QAccessible::StateChanged && seen.object == lamp
            && seen.changed.checked;
    QCOMPARE(told, 2);
}

void tst_TForm1Accessibility::frequencyHasADescriptionOfItsOwn()
{
    FormHarness harness;
    const QString frequency = interfaceOf(harness.form->Freqedit)->text(QAccessible::Description);
    // The note length's description is the yardstick: the frequency field must carry its own text
    // and not share this one.
    const QString length = interfaceOf(harness.form->NoteLength)->text(QAccessible::Description);
    QCOMPARE(length, QStringLiteral("Length of note"));
    QVERIFY(!frequency.isEmpty());
    QVERIFY(frequency != length);
    QVERIFY(frequency.contains(QStringLiteral("hertz")));
}

void tst_TForm1Accessibility::resultFieldsAreReadOnlyNotEditable_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("PercentEdit") << "PercentEdit" << true;
    QTest::newRow("Length") << "Length" << true;
    QTest::newRow("NoteLength") << "NoteLength" << true;
    QTest::newRow("Freqedit") << "Freqedit" << true;
    QTest::newRow("TimeEdit") << "TimeEdit" << false;
    QTest::newRow("Measures") << "Measures" << false;
}

// The role is the same for results and inputs; only the two state flags tell them apart, and they
// must be exact opposites. Text access is then checked for both kinds of row.
void tst_TForm1Accessibility::resultFieldsAreReadOnlyNotEditable()
{
    QFETCH(QString, field);
    QFETCH(bool, readOnly);
    FormHarness harness;
    auto *edit = harness.form->findChild<QLineEdit *>(field);
    QAccessibleInterface *iface = interfaceOf(edit);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    // The state members are bit-fields, which QCOMPARE cannot bind to, so they are turned into
    // plain bools first.
    QCOMPARE(bool(iface->state().readOnly), readOnly);
    QCOMPARE(bool(iface->state().editable), !readOnly);
    QCOMPARE(iface->text(QAccessible::Value), edit->text());
    // The text stays readable and selectable either way.
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(edit->text().size()));
    QCOMPARE(text->text(0, text->characterCount()), edit->text());
    text->setSelection(0, 0, 2);
    QCOMPARE(edit->selectedText(), edit->text().left(2));
    // Starting at -1 makes an output that was left unwritten show up as a failure.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    // A text shorter than the requested two characters limits the selection: one character ends at
    // 1, and an empty field ends at 0.
    QCOMPARE(end, std::min(2, int(edit->text().size())));
}

QTEST_MAIN(tst_TForm1Accessibility)
#include "tst_tform1_accessibility.moc"
