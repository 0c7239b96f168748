// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QMenu;

// Context help for one window, installed on the application object:
// - F1 shows the topic of the control that gets the key (the focus widget) as a pop-up at
//   its top-left corner; a control without a topic of its own uses its parent's, then 10.
// - F1 in the open list of a drop-down list shows the drop-down list's topic; the list closes.
// - F1 while a menu of the window is open shows the topic of the highlighted item
//   (10 for an item without one, or when no item is highlighted); the menu closes.
// - In What's This mode (QWhatsThis::enterWhatsThisMode, e.g. after the title bar's help
//   button) a click on a control of the window shows that control's topic the same way.
// Events of other windows pass untouched.
class ContextHelpFilter : public QObject
{
    Q_OBJECT

public:
    explicit ContextHelpFilter(QWidget *window, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToWindow(const QWidget *widget) const;
    bool handleF1(QWidget *receiver);
    void showMenuItemHelp(QMenu *menu);

    QPointer<QWidget> m_window;
};
