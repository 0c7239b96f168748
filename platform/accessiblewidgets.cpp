// SPDX-License-Identifier: MIT
#include "platform/accessiblewidgets.h"

#include "platform/accessibleevents.h"
#include "platform/announcer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tnetgradient.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <array>
#include <cmath>

namespace {

// Gives screen readers a role, name, value, state and actions for widgets that Qt would describe
// too poorly or not at all. install() registers interfaceFor() with Qt, which calls it with a
// class name and an object whenever it needs an interface and caches the result. Each interface
// holds little state and reads its widget afresh on every request. Parts that are not widgets,
// such as title bar buttons and menu items, are made by their parent's interface and kept by id.
// On/off buttons carry their state in a dynamic property: setPressed() writes it, then tells the
// readers, who ask the button's interface back.
constexpr char kPressedProperty[] = "metriloPressed";

// A text as shown, with the "&" that marks the underlined letter taken out ("&&" is one "&").
QString withoutMnemonic(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and takes the following character unexamined, so the second half of a
        // "&&" survives: "S&ave && go" becomes "Save & go". A lone "&" at the very end has nothing
        // to underline and stays in the text.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// The name a widget was given for screen readers, else `fallback`.
QString nameOr(const QWidget *widget, const QString &fallback)
{
    // An accessible name set on the widget wins, so a window can label a widget without touching
    // what it shows.
    const QString name = widget->accessibleName();
    return name.isEmpty() ? fallback : name;
}

// Presents the gradient header as a heading named by its caption. The cast in text() holds because
// interfaceFor() makes this interface only under the TNetGradient key.
class HeadingAccessible : public QAccessibleWidget
{
public:
    explicit HeadingAccessible(TNetGradient *header)
        : QAccessibleWidget(header, QAccessible::Heading)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return nameOr(widget(), static_cast<TNetGradient *>(widget())->caption());
        return QAccessibleWidget::text(t);
    }
};

// One of the two buttons the title bar draws itself: not a widget, so an interface of its own.
class CaptionButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CaptionButtonAccessible(TMarsCaption *bar, bool help)
        : m_bar(bar)
        , m_help(help)
    {
    }

    // The QPointer turns null when the title bar is destroyed. A reader may still hold this
    // interface then, which is why each method that needs the bar tests it first.
    bool isValid() const override { return m_bar; }
    // With no QObject behind it, Qt cannot tie this interface to an object's lifetime;
    // TitleBarAccessible has to delete it by its id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return m_help ? QObject::tr("Help") : QObject::tr("Close");
        case QAccessible::Description:
            return m_help ? QObject::tr("Shows the help of the control clicked next")
                          : QObject::tr("Closes the window");
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!m_bar)
            return QRect();
        const QRect local = m_help ? m_bar->helpButtonRect() : m_bar->closeButtonRect();
        // The bar gives its button rectangles in its own coordinates, while readers expect screen
        // coordinates: only the corner is mapped, the size stays.
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A bar that is gone counts as invisible too, so a late question still gets an answer.
        if (!m_bar || !m_bar->isVisible())
            state.invisible = true;
        return state;
    }

    // Qt reaches the action methods only through this cast. An interface that inherits the action
    // class but does not return it here appears to have no actions.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override
    {
        // Names other than the one from actionNames() are ignored, as is any press after the bar
        // has gone.
        if (!m_bar || name != pressAction())
            return;
        if (m_help)
            m_bar->clickHelpButton();
        else
            m_bar->clickCloseButton();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<TMarsCaption> m_bar;
    bool m_help;
};

// Presents the title bar with two children, the buttons it paints itself. The children live in
// Qt's interface registry; this class keeps only their ids, and an id of 0 means that the button
// has not been asked for yet.
class TitleBarAccessible : public QAccessibleWidget
{
public:
    explicit TitleBarAccessible(TMarsCaption *bar)
        : QAccessibleWidget(bar, QAccessible::TitleBar)
    {
    }

    ~TitleBarAccessible() override
    {
        // The buttons have no object whose end would remove them from the registry, so they go
        // with their parent here. Ids still 0 were never registered and are skipped.
        for (QAccessible::Id id : m_buttonIds) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return nameOr(widget(), bar()->caption());
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(m_buttonIds.size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A reference, so that the id registered below is stored in the array. Later requests then
        // return the same interface, which indexOfChild() relies on as it compares pointers.
        QAccessible::Id &id = m_buttonIds[std::size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new CaptionButtonAccessible(bar(), index == 0));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Looks only among the buttons already made and makes none: a button not yet requested
        // cannot be the interface that is passed in.
        for (int i = 0; i < childCount(); ++i) {
            const QAccessible::Id id = m_buttonIds[std::size_t(i)];
            if (id && QAccessible::accessibleInterface(id) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Readers ask with screen coordinates. The point is brought into the bar's own, in which
        // the button rectangles are given; a point on the rest of the bar hits no child.
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        if (bar()->helpButtonRect().contains(local))
            return child(0);
        if (bar()->closeButtonRect().contains(local))
            return child(1);
        return nullptr;
    }

private:
    TMarsCaption *bar() const { return static_cast<TMarsCaption *>(widget()); }

    // The help button first, then the close button, made on first request.
    mutable std::array<QAccessible::Id, 2> m_buttonIds {};
};

// Qt names a list by its current entry on this desktop, so two lists showing "4/4" cannot be
// told apart. Here the name is the label and the entry is the value.
class ListAccessible : public QAccessibleWidget
{
public:
    explicit ListAccessible(QComboBox *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
        // The list selects its entry only when it opens; a screen reader reads the selected
        // item, so it is selected from the start and whenever the entry changes. Qt asks for
        // this interface at every change of the entry, with no reader listening too: the
        // drop-down part is left unmade until a reader looks inside (child()) or the list
        // opens, both of which select the entry then.
        selectCurrentEntry(list, ViewIfMade);
        // The mark sits on the list and not on this interface, so an interface that is deleted and
        // made again does not connect a second time. The connection captures only the list and has
        // it as its context, so it outlasts this interface and ends with the list.
        if (!list->property("metriloEntrySelected").toBool()) {
            list->setProperty("metriloEntrySelected", true);
            QObject::connect(list, &QComboBox::currentIndexChanged, list,
                [list](int) { selectCurrentEntry(list, ViewIfMade); });
        }
    }

    // QComboBox::view() creates the drop-down part when there is none, whereas findChild() only
    // looks for it. MakeView is for a reader that needs the part now, ViewIfMade for a routine
    // update that must not create it.
    enum ViewWanted { ViewIfMade, MakeView };

    static void selectCurrentEntry(QComboBox *list, ViewWanted wanted)
    {
        // The drop-down part is the list's only item view, a child of its pop-up frame.
        QAbstractItemView *view
            = wanted == MakeView ? list->view() : list->findChild<QAbstractItemView *>();
        // Under ViewIfMade a missing view is the normal case before the first opening; there is
        // nothing to select in yet.
        if (!view || !view->selectionModel())
            return;
        QItemSelectionModel *selection = view->selectionModel();
        // Takes the column and root the list itself shows, since its model may have several
        // columns or a tree. With no current entry the row is -1, the index is invalid and the
        // selection is cleared further down.
        const QModelIndex entry = list->model()->index(
            list->currentIndex(), list->modelColumn(), list->rootModelIndex());
        // Nothing to do when exactly this entry is both selected and current. The count matters: a
        // second selected item would otherwise go unnoticed and stay selected.
        if (entry.isValid() && selection->isSelected(entry) && selection->currentIndex() == entry
            && selection->selectedIndexes().size() == 1)
            return;
        // Quietly: the view would tell the entry's item focused, and a screen reader would
        // take the closed list's item for the control the user is on.
        const QSignalBlocker quiet(selection);
        if (entry.isValid())
            selection->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
        // With the selection model's signals blocked the view does not learn of the change, so its
        // repaint has to be asked for here.
        view->viewport()->update();
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return nameOr(list(), list()->currentText());
        case QAccessible::Value:
            return list()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0)
            return nullptr;
        // The entry may have been chosen with the list's signals blocked (the window does so
        // at start): the selection is brought up to date whenever a reader looks inside.
        selectCurrentEntry(list(), MakeView);
        return QAccessible::queryAccessibleInterface(list()->view());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares the objects behind the interfaces, not the interface pointers. Null gives -1,
        // like any interface that does not stand for the drop-down part.
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Whether the list is open is read from the drop-down part's visibility, the same test
        // that doAction() uses, so the state reported and the effect of the action agree.
        const bool open = list()->view()->isVisible();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    QStringList actionNames() const override
    {
        // Both names lead to the same toggle in doAction(), so a reader that knows only one of
        // them can still open the list. The inherited names follow and are passed on to the base
        // class.
        return QStringList { showMenuAction(), pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Toggles: either action closes an open list and opens a closed one.
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

// A result field: its text can be read, selected and copied, not changed.
class ReadOnlyTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadOnlyTextAccessible(QLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this the reader would see a role and a value but could not move through the text
        // or select in it.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // The content is the value and not the name, so that the field's label and its result are
        // read as two things.
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Read from the field each time. interfaceFor() chooses this class by the field's state at
        // creation, and a cached interface does not change its class if the field later becomes
        // editable.
        state.readOnly = edit()->isReadOnly();
        state.editable = false;
        state.selectableText = true;
        return state;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Both offsets are already zero here, so a request for a selection that does not exist
        // gets an empty range. A line edit has one selection at most, hence index 0 is the only
        // valid one.
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // There is no second selection to add: the new range replaces the present one.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // Readers give a start and an end, QLineEdit wants a start and a length: offsets 2 and 5
        // become setSelection(2, 3), the characters 2, 3 and 4.
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive here as well: 0 and 3 give the first three characters. mid()
        // cuts a range that runs past the end of the text.
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // The text sits left in the field's contents, 2 px in, as QLineEdit draws it.
        const QString text = edit()->text();
        // The position after the last character is a valid place for the cursor but has no
        // character, so it gets an empty rectangle. An empty field gives one for every offset.
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics metrics = edit()->fontMetrics();
        const QRect contents = edit()->contentsRect();
        const int left = contents.left() + 2 + metrics.horizontalAdvance(text.left(offset));
        const QRect local(
            left, contents.top(), metrics.horizontalAdvance(text.at(offset)), contents.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override { }
    // No formatting is reported: an empty string over an empty range that starts and ends at the
    // offset asked for.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }
};

// Presents the display as static text that also has a numeric value. The string forms, name, value
// and text, come from readingText(), the number from shownDigits(). Both the value and the text
// interface are read-only, so their setters do nothing.
class ReadingAccessible : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface
{
public:
    explicit ReadingAccessible(TLEDDisplay *display)
        : QAccessibleWidget(display, QAccessible::StaticText)
    {
    }

    // A reader may want the number with its range or the characters; each of the two is found only
    // if it is returned here.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The reading as text, which cannot be selected or changed.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return display()->readingText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(display()->readingText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    // Character positions are not offered, in keeping with the empty characterRect() above: -1
    // says that no character lies at the point.
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return display()->readingText();
        // A label given by the window comes first. Without one the reading itself serves as the
        // name, so the display is not left nameless.
        if (t == QAccessible::Name)
            return nameOr(display(), display()->readingText());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }

    // The number as shown: the digits with the point, so it says what the user sees.
    QVariant currentValue() const override
    {
        const metrilo::LedDigits shown = display()->shownDigits();
        QString number = QString::fromStdString(shown.digits);
        if (shown.pointAfter >= 0)
            number.insert(shown.pointAfter + 1, QLatin1Char('.'));
        return number.toDouble();
    }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override
    {
        // The largest number that fits the digits: with 5 digits, 2 of them after the point, 3 are
        // whole, and 1000 - 0.01 gives 999.99.
        const int whole = display()->numDigits() - display()->fractionDigits();
        return std::pow(10.0, whole) - minimumStepSize().toDouble();
    }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override
    {
        // One unit of the last digit: 2 fraction digits give 0.01, none give 1. maximumValue() is
        // derived from this step, so a change here moves the upper limit too.
        return std::pow(10.0, -display()->fractionDigits());
    }

private:
    TLEDDisplay *display() const { return static_cast<TLEDDisplay *>(widget()); }
};

// Presents the lamp as an indicator and tells its light in two ways, as a value in words and as a
// checked state, for readers that report only one of them. Both come from lit() at the moment of
// asking.
class LampAccessible : public QAccessibleWidget
{
public:
    explicit LampAccessible(TLED *lamp)
        : QAccessibleWidget(lamp, QAccessible::Indicator)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return lamp()->lit() ? QObject::tr("lit") : QObject::tr("unlit");
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = lamp()->lit();
        return state;
    }

private:
    TLED *lamp() const { return static_cast<TLED *>(widget()); }
};

// A push button that is on or off (the metronome's): named by the text it shows, checked and
// pressed while on.
class TwoStateButtonAccessible : public QAccessibleWidget
{
public:
    explicit TwoStateButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::PushButton)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The shown text is used even when the button has an accessible name, unlike with the
        // other interfaces, which go through nameOr().
        if (t == QAccessible::Name)
            return withoutMnemonic(button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Goes through the property that setPressed() writes, not the button's own isChecked(): to
        // Qt this can be an ordinary push button.
        state.checked = AccessibleWidgets::isPressed(button());
        // A button that is on counts as pressed all the time; one that is off does so only while
        // it is held down.
        state.pressed = state.checked || button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        // animateClick() shows the button pressed and releases it a moment later. The click
        // arrives after this method has returned, so the caller must not expect the new state at
        // once.
        if (name == pressAction())
            button()->animateClick();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// One item of a menu. Qt's own item gives an unticked option no sign that it can be ticked on
// this desktop's bridge, so an option is a check box (or radio button) here.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuItemAccessible(QMenu *menu, QAction *action)
        : m_menu(menu)
        , m_action(action)
    {
    }

    // The menu and the action can be destroyed independently of each other, so both are watched
    // and both must still exist.
    bool isValid() const override { return m_menu && m_action; }
    // Returning the action lets MenuAccessible::indexOfChild() find the item's place, and lets Qt
    // drop this interface when the action is destroyed.
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_menu ? QAccessible::queryAccessibleInterface(m_menu) : nullptr;
    }
    // An item that opens a sub-menu has that menu as its only child; other items have none.
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0 || childCount() == 0)
            return nullptr;
        return QAccessible::queryAccessibleInterface(m_action->menu());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && childCount() && child->object() == m_action->menu() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return QString();
        switch (t) {
        case QAccessible::Name:
            return withoutMnemonic(m_action->text());
        case QAccessible::Accelerator:
            return m_action->shortcut().toString(QKeySequence::NativeText);
        case QAccessible::Help:
            return m_action->whatsThis();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // actionGeometry() answers in the menu's coordinates, so the corner is mapped to the
        // screen.
        const QRect local = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        if (!m_action)
            return QAccessible::MenuItem;
        if (m_action->isSeparator())
            return QAccessible::Separator;
        // The order of the tests matters: separators are sorted out before this, and an item with
        // a sub-menu stays a menu item even when it is checkable. Of the rest, an option in an
        // exclusive group is a radio button, one without such a group a check box.
        if (m_action->isCheckable() && !m_action->menu()) {
            const QActionGroup *group = m_action->actionGroup();
            return group && group->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        }
        return QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (!m_menu->isVisible() || !m_action->isVisible())
            state.invisible = true;
        if (m_action->isSeparator() || !m_action->isEnabled())
            state.disabled = true;
        // A separator cannot be chosen, so it never reports focus. For other items focus means the
        // menu's highlighted entry, as the keyboard focus does not lie on single items.
        if (!m_action->isSeparator()) {
            state.focusable = true;
            state.focused = m_menu->activeAction() == m_action;
        }
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        state.hasPopup = m_action->menu() != nullptr;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || m_action->isSeparator() || !m_action->isEnabled())
            return {};
        // One action at most, named by what it does: an item with a sub-menu shows it, any other
        // is pressed.
        return { m_action->menu() ? showMenuAction() : pressAction() };
    }
    void doAction(const QString &name) override
    {
        // This one test also covers a destroyed menu or action, a separator and a disabled item,
        // because actionNames() is empty for them. The code below can use both pointers without
        // testing them again.
        if (!actionNames().contains(name))
            return;
        if (m_action->menu()) {
            // An item with a sub-menu is made the active one and not triggered, and its menu stays
            // open.
            m_menu->setActiveAction(m_action);
            return;
        }
        // As Enter does: the menu closes, then the item acts.
        QPointer<QAction> action = m_action;
        // Hiding can run other code, which may delete the action or the menu and with it this
        // interface. The guarded pointer is therefore a local copy, and after this line no member
        // is touched.
        m_menu->hide();
        if (action)
            action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override
    {
        if (!m_action || m_action->shortcut().isEmpty())
            return {};
        return { m_action->shortcut().toString(QKeySequence::NativeText) };
    }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

// A menu whose items are MenuItemAccessible, one for each of its actions, in its order (the
// menu tells of the highlighted item by that index).
class MenuAccessible : public QAccessibleWidget
{
public:
    explicit MenuAccessible(QMenu *menu)
        : QAccessibleWidget(menu, QAccessible::PopupMenu)
    {
    }

    ~MenuAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_itemIds)) {
            // An item's interface disappears from Qt's registry together with its action, so an id
            // kept here may be stale. It is looked up before it is deleted.
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return int(menu()->actions().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAction *> actions = menu()->actions();
        if (index < 0 || index >= actions.size())
            return nullptr;
        QAction *action = actions.at(index);
        // Looking up an unknown action adds an entry with id 0, which the next line takes as "not
        // made yet". Since the key is the action and not its index, an item keeps its interface
        // when others are inserted before it.
        QAccessible::Id &id = m_itemIds[action];
        // The id is checked against the registry as well: a new action may get the address of a
        // destroyed one and would otherwise inherit its dead id.
        if (!id || !QAccessible::accessibleInterface(id))
            id = QAccessible::registerAccessibleInterface(new MenuItemAccessible(menu(), action));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // An interface with no action behind it casts to null, which is not in the list, and so
        // gives -1 like an action of another menu.
        return int(menu()->actions().indexOf(qobject_cast<QAction *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Places between or beside the items have no action and yield null.
        QAction *action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return action ? child(int(menu()->actions().indexOf(action))) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return nameOr(widget(), withoutMnemonic(menu()->title()));
        return QAccessibleWidget::text(t);
    }

private:
    QMenu *menu() const { return static_cast<QMenu *>(widget()); }

    // Mutable because child() is const yet makes the items on demand. Entries of removed actions
    // stay until the menu's interface goes.
    mutable QHash<QAction *, QAccessible::Id> m_itemIds;
};

// The help pop-up: a tool tip named by its text (the pop-up is told that text as it shows).
class HelpPopupAccessible : public QAccessibleWidget
{
public:
    explicit HelpPopupAccessible(QWidget *popup)
        : QAccessibleWidget(popup, QAccessible::ToolTip)
    {
    }
};

// A notification of the announcer, named by its message.
class NotificationAccessible : public QAccessibleWidget
{
public:
    explicit NotificationAccessible(QWidget *announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }
};

// Chooses the interface for one class name. Qt asks with the object's own class first and then
// with its base classes, so a class derived from QComboBox still arrives here as "QComboBox". Null
// means "not mine": Qt goes on to its other factories and the next base class.
QAccessibleInterface *interfaceFor(const QString &key, QObject *object)
{
    // The static casts below rest on this test and on the key. Qt may ask for objects that are not
    // widgets, and those are left to others.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (key == QLatin1String("TMarsCaption"))
        return new TitleBarAccessible(static_cast<TMarsCaption *>(widget));
    if (key == QLatin1String("TNetGradient"))
        return new HeadingAccessible(static_cast<TNetGradient *>(widget));
    if (key == QLatin1String("TLEDDisplay"))
        return new ReadingAccessible(static_cast<TLEDDisplay *>(widget));
    if (key == QLatin1String("TLED"))
        return new LampAccessible(static_cast<TLED *>(widget));
    if (key == QLatin1String("QComboBox"))
        return new ListAccessible(static_cast<QComboBox *>(widget));
    if (key == QLatin1String("QMenu"))
        return new MenuAccessible(static_cast<QMenu *>(widget));
    // Tested by property alone, whatever the key, so a marked widget is caught at the first class
    // name Qt asks for, before a base class could match one of the tests below.
    if (widget->property(Announcer::kNotificationProperty).toBool())
        return new NotificationAccessible(widget);
    if (key == QLatin1String("QWhatsThat"))
        return new HelpPopupAccessible(widget);
    // What counts is that the property exists, not its value: a button that setPressed() has set
    // to false is still a two-state button. One that never went through it keeps Qt's own
    // interface.
    if (key == QLatin1String("QPushButton") && widget->property(kPressedProperty).isValid())
        return new TwoStateButtonAccessible(static_cast<QAbstractButton *>(widget));
    // An editable field falls through to Qt's own interface, which knows how to handle typing.
    if (key == QLatin1String("QLineEdit") && static_cast<QLineEdit *>(widget)->isReadOnly())
        return new ReadOnlyTextAccessible(static_cast<QLineEdit *>(widget));
    // A plain widget that is a window of its own (not a dialog, menu or pop-up) is a frame.
    if (key == QLatin1String("QWidget") && widget->windowType() == Qt::Window
        && !qobject_cast<QDialog *>(widget))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void AccessibleWidgets::install()
{
    // Only the first call registers the factory; later calls return at once. Qt keeps interfaces
    // it has already made, so a widget asked about before the first call goes on with its earlier
    // one.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(interfaceFor);
}

void AccessibleWidgets::setPressed(QAbstractButton *button, bool pressed)
{
    // Read before the write below, because it tells two things: whether this is the button's first
    // call (invalid) and whether the state really changes.
    const QVariant before = button->property(kPressedProperty);
    // Must come before the interface is queried below: interfaceFor() recognises a two-state
    // button by this property, and its state() reads the new value from it.
    button->setProperty(kPressedProperty, pressed);
    if (!before.isValid()) {
        // An interface made while the button was a plain one (a screen reader that listens
        // from the start sees the button being made) gives way to the two-state one.
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
        // Once the old interface is deleted, the next query goes through interfaceFor() again and
        // gets the two-state one. If none existed, the query above has already made the right kind
        // and the cast finds it.
        if (made && !dynamic_cast<TwoStateButtonAccessible *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // Repeating the present state stays silent. A first call always tells the readers, even with
    // false, since being a two-state button is itself news.
    if (before.isValid() && before.toBool() == pressed)
        return;
    // These flags name the states that changed, not their new values: both are set when the button
    // goes off as well. The reader fetches the values from state().
    QAccessible::State changed;
    changed.checked = true;
    changed.pressed = true;
    QAccessibleStateChangeEvent event(button, changed);
    AccessibleEvents::notify(&event);
}

bool AccessibleWidgets::isPressed(const QAbstractButton *button)
{
    // A button that never went through setPressed() has no such property; the invalid value
    // converts to false, so it counts as off.
    return button->property(kPressedProperty).toBool();
}
