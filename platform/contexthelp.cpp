// SPDX-License-Identifier: MIT
#include "platform/contexthelp.h"

#include "platform/thelpsystem.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWhatsThis>

ContextHelpFilter::ContextHelpFilter(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

bool ContextHelpFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!handleF1(widget))
            return false;
        event->accept();
        return true;
    }
    case QEvent::QueryWhatsThis:
        // Every control of the window has help, so What's This mode shows its help cursor.
        if (!belongsToWindow(widget))
            return false;
        event->accept();
        return true;
    case QEvent::WhatsThis:
        if (!belongsToWindow(widget))
            return false;
        event->accept();
        // The mode ends with the click, also when the topic cannot be shown.
        QWhatsThis::leaveWhatsThisMode();
        THelpSystem::showPopup(widget, helpContextFor(widget));
        return true;
    default:
        return false;
    }
}

bool ContextHelpFilter::belongsToWindow(const QWidget *widget) const
{
    if (!m_window || !widget)
        return false;
    if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
        // A menu is a window of its own: it belongs to the window that it was opened for.
        const QWidget *owner = menu->parentWidget();
        if (!owner)
            return m_window->isActiveWindow();
        return belongsToWindow(owner);
    }
    const QWidget *window = widget->window();
    if (window != m_window && window->windowType() == Qt::Popup && window->parentWidget())
        return belongsToWindow(window->parentWidget()); // e.g. the open list of a drop-down list
    return window == m_window;
}

bool ContextHelpFilter::handleF1(QWidget *receiver)
{
    if (!belongsToWindow(receiver))
        return false;
    if (auto *menu = qobject_cast<QMenu *>(receiver)) {
        showMenuItemHelp(menu);
        return true;
    }
    QWidget *control = receiver;
    QWidget *popup = receiver->window();
    if (popup != m_window && popup->windowType() == Qt::Popup && popup->parentWidget()) {
        // The open list of a drop-down list: help on the list control itself.
        control = popup->parentWidget();
        popup->close();
    }
    THelpSystem::showPopup(control, helpContextFor(control));
    return true;
}

void ContextHelpFilter::showMenuItemHelp(QMenu *menu)
{
    QAction *item = menu->activeAction();
    const int number = helpContextFor(item);
    const QPoint place = item ? menu->mapToGlobal(menu->actionGeometry(item).topLeft())
                              : menu->mapToGlobal(QPoint(0, 0));
    // The menu closes first, as choosing help ends the menu; its submenus and parent menus
    // close with it.
    for (QMenu *open = menu; open; open = qobject_cast<QMenu *>(open->parentWidget()))
        open->close();
    THelpSystem::showPopupAt(place, number, m_window);
}
