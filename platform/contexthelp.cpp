// SPDX-License-Identifier: MIT
#include "platform/contexthelp.h"

#include "platform/thelpsystem.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QWhatsThis>

#include <algorithm>

namespace {

// Moves the help pop-up to its place as it is shown: before its first frame, and before it
// takes the picture of the screen behind it that its shadow is drawn on.
class PopupPlacer : public QObject
{
public:
    PopupPlacer(const QPoint &topLeft, const QString &text)
        : m_topLeft(topLeft)
        , m_text(text)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QWhatsThat")) {
            auto *popup = static_cast<QWidget *>(watched);
            // Screen readers read the pop-up by this name, told as it shows.
            popup->setAccessibleName(m_text);
            QScreen *screen = QGuiApplication::screenAt(m_topLeft);
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            QPoint place = m_topLeft;
            if (screen) {
                const QRect area = screen->geometry();
                const int right = area.left() + area.width() - popup->width();
                const int bottom = area.top() + area.height() - popup->height();
                place.setX(std::max(area.left(), std::min(place.x(), right)));
                place.setY(std::max(area.top(), std::min(place.y(), bottom)));
            }
            popup->move(place);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint m_topLeft;
    QString m_text;
};

} // namespace

void showHelpPopupAt(const QPoint &topLeft, const QString &html)
{
    PopupPlacer placer(topLeft, QTextDocumentFragment::fromHtml(html).toPlainText().trimmed());
    qApp->installEventFilter(&placer);
    QWhatsThis::showText(topLeft, html);
}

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
