// SPDX-License-Identifier: MIT
#include "platform/announcer.h"

#include <QTimer>
#include <QWidget>

namespace {

// Notifications taking turns: more than a reader could leave waiting while it speaks.
constexpr int kNoticeCount = 4;
// A change of many controls at once (a preset) sends a burst of events, and a reader flooded
// with them drops what waits: the message follows the burst. A loaded machine takes its time
// to pass the burst on, and a reader that is still busy with it drops the message too.
constexpr int kAfterBurstMilliseconds = 400;

} // namespace

Announcer::Announcer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("Announcer"));
}

void Announcer::say(const QString &text)
{
    if (text.isEmpty() || m_pending.contains(text))
        return;
    if (m_pending.isEmpty())
        QTimer::singleShot(kAfterBurstMilliseconds, this, &Announcer::tell);
    m_pending.append(text);
}

void Announcer::tell()
{
    if (m_pending.isEmpty())
        return;
    m_text = m_pending.join(QStringLiteral(". "));
    m_pending.clear();
    ++m_count;
    if (m_notices.size() < kNoticeCount) {
        auto *notice = new QWidget(m_window);
        notice->setObjectName(QStringLiteral("Notification%1").arg(m_notices.size() + 1));
        notice->setProperty(kNotificationProperty, true);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Nothing to see: one pixel in the corner, painting nothing.
        notice->setGeometry(0, 0, 1, 1);
        notice->hide();
        m_notices.append(notice);
    }
    QWidget *notice = m_notices.at(m_next);
    m_next = (m_next + 1) % kNoticeCount;
    // The notification's name is the message; its appearing is what the reader voices.
    notice->setAccessibleName(m_text);
    notice->hide();
    notice->show();
    notice->lower();
}

Announcer *Announcer::of(QWidget *widget)
{
    QWidget *window = widget->window();
    auto *announcer = window->findChild<Announcer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new Announcer(window);
    return announcer;
}

void Announcer::sayIn(QWidget *widget, const QString &text)
{
    of(widget)->say(text);
}
