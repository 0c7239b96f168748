// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// Tells screen readers a short message wherever the focus is: a change the user caused that
// no focused control voices (the metronome started from the keyboard, a session's peers, a
// pulse's new level, a confirmed tempo). The desktop's screen reader voices a change of a
// control only while it has the focus, and a new name not at all; a notification that appears
// is voiced from anywhere. So each message makes an invisible, unfocusable notification of the
// window appear under the name of the message. The notifications take turns, so that a reader
// that drops an event repeated by the same object before it got to it still voices each one.
class Announcer : public QObject
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *window);

    // Tells `text` (one short sentence, no markup) a moment later, once the burst of changes
    // it comes with has been sent; texts asked for meanwhile are told together, each once.
    // An empty text tells nothing.
    void say(const QString &text);
    // The last text told, and how many were told (tests read them).
    QString text() const { return m_text; }
    int count() const { return m_count; }

    // The announcer of the window that holds `widget`, made on first use.
    static Announcer *of(QWidget *widget);
    // Tells `text` through the announcer of the window that holds `widget`.
    static void sayIn(QWidget *widget, const QString &text);

    // The property that marks a notification (AccessibleWidgets gives it its role).
    static constexpr char kNotificationProperty[] = "metriloNotification";

private:
    void tell();

    QWidget *m_window;
    QList<QWidget *> m_notices;
    qsizetype m_next = 0;
    QStringList m_pending;
    QString m_text;
    int m_count = 0;
};
