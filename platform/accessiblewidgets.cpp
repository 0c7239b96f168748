// SPDX-License-Identifier: MIT
#include "platform/accessiblewidgets.h"

#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tnetgradient.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <array>
#include <cmath>

namespace {

// The name a widget was given for screen readers, else `fallback`.
QString nameOr(const QWidget *widget, const QString &fallback)
{
    const QString name = widget->accessibleName();
    return name.isEmpty() ? fallback : name;
}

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

    bool isValid() const override { return m_bar; }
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
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_bar || !m_bar->isVisible())
            state.invisible = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override
    {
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

class TitleBarAccessible : public QAccessibleWidget
{
public:
    explicit TitleBarAccessible(TMarsCaption *bar)
        : QAccessibleWidget(bar, QAccessible::TitleBar)
    {
    }

    ~TitleBarAccessible() override
    {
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
        QAccessible::Id &id = m_buttonIds[std::size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new CaptionButtonAccessible(bar(), index == 0));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            const QAccessible::Id id = m_buttonIds[std::size_t(i)];
            if (id && QAccessible::accessibleInterface(id) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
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
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool open = list()->view()->isVisible();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { showMenuAction(), pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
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
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = false;
        state.selectableText = true;
        return state;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // The text sits left in the field's contents, 2 px in, as QLineEdit draws it.
        const QString text = edit()->text();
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
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }
};

class ReadingAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ReadingAccessible(TLEDDisplay *display)
        : QAccessibleWidget(display, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return display()->readingText();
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
        const int whole = display()->numDigits() - display()->fractionDigits();
        return std::pow(10.0, whole) - minimumStepSize().toDouble();
    }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override
    {
        return std::pow(10.0, -display()->fractionDigits());
    }

private:
    TLEDDisplay *display() const { return static_cast<TLEDDisplay *>(widget()); }
};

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

QAccessibleInterface *interfaceFor(const QString &key, QObject *object)
{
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
    if (key == QLatin1String("QLineEdit") && static_cast<QLineEdit *>(widget)->isReadOnly())
        return new ReadOnlyTextAccessible(static_cast<QLineEdit *>(widget));
    // A plain widget that is a window of its own (not a dialog, menu or pop-up) is a frame.
    if (key == QLatin1String("QWidget") && widget->windowType() == Qt::Window
        && !qobject_cast<QDialog *>(widget))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

namespace {

AccessibleWidgets::EventSpy &eventSpy()
{
    static AccessibleWidgets::EventSpy spy;
    return spy;
}

} // namespace

void AccessibleWidgets::notify(QAccessibleEvent *event)
{
    if (eventSpy())
        eventSpy()(event);
    QAccessible::updateAccessibility(event);
}

AccessibleWidgets::EventSpy AccessibleWidgets::setEventSpy(EventSpy spy)
{
    EventSpy previous = std::move(eventSpy());
    eventSpy() = std::move(spy);
    return previous;
}

void AccessibleWidgets::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(interfaceFor);
}
