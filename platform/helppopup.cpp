// SPDX-License-Identifier: MIT
#include "platform/helppopup.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QString>
#include <QTextDocumentFragment>
#include <QWhatsThis>
#include <QWidget>

#include <algorithm>

HelpPopup::HelpPopup(const QPoint &topLeft, const QString &text)
    : m_topLeft(topLeft)
    , m_text(text)
{
}

void HelpPopup::showAt(const QPoint &topLeft, const QString &html)
{
    // The pop-up is made and shown within showText; the placer watches for it until then.
    HelpPopup placer(topLeft, QTextDocumentFragment::fromHtml(html).toPlainText().trimmed());
    qApp->installEventFilter(&placer);
    QWhatsThis::showText(topLeft, html);
}

bool HelpPopup::eventFilter(QObject *watched, QEvent *event)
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
