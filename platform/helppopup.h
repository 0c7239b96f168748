// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

// The help pop-up: rich text in a QWhatsThis pop-up whose top-left corner is at a given point,
// moved only as far as it takes to keep it whole on the screen. QWhatsThis::showText by itself
// centres the pop-up on the point, and under the widget when it is given one.
class HelpPopup : public QObject
{
public:
    // Shows `html` with the pop-up's top-left corner at `topLeft` (global coordinates).
    static void showAt(const QPoint &topLeft, const QString &html);

protected:
    // Moves the pop-up to its place as it is shown: before its first frame, and before it
    // takes the picture of the screen behind it that its shadow is drawn on.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HelpPopup(const QPoint &topLeft, const QString &text);

    QPoint m_topLeft;
    QString m_text; // the pop-up's plain text, its accessible name
};
