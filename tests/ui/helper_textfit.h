// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QWidget;

// A text that does not fit: the control, its text, the text's width and the room for it.
struct ClippedText
{
    QString control;
    QString text;
    int textWidth = 0;
    int room = 0;
};

// The visible texts inside `window` (labels, check boxes, buttons, edits, lists, headers) that
// are wider than the room their control gives them under its own style and font: the room
// inside frames, arrows and margins, and for a label also the room left to the window's edge.
QList<ClippedText> clippedTexts(QWidget *window);

// The room for text of every visible control with a text inside `window`, by object name.
QMap<QString, int> textRooms(QWidget *window);

// One line per clipped text, for a failure message.
QString describe(const QList<ClippedText> &clipped);
