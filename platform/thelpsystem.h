// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QWidget;

// One topic of the help file.
struct HelpTopic
{
    int number = 0;
    QString title;
    QString text; // plain text; paragraphs separated by an empty line
};

// The program's help: a plain text file of topics, each opened by a header line
//     [topic 16] Sample length
// and running to the next header. Lines starting with '#' are comments; blank lines at the
// ends of a topic are dropped. The file is UTF-8. It is read on the first request and kept
// once it was read whole; a missing file is looked for again on the next request.
//
// Context help shows a topic as a small pop-up (QWhatsThis) at a control's top-left corner;
// the Help command opens a help window with a contents list of all topics. A missing file or topic
// shows a plain message and nothing else.
class THelpSystem
{
public:
    // The window's own topic, where every request without a number of its own ends.
    static constexpr int kWindowTopic = 10;

    // Sets the help file: an absolute path, or a bare name looked for beside the program
    // and then in the installed data folders (see locateHelpFile). Drops the kept topics.
    static void setHelpFile(const QString &file);
    // The help file as set ("" when none was set).
    static QString helpFile();
    // The path the help file is read from: `file` itself when absolute, else the first
    // existing of <program folder>/file, the application data folders, <program
    // folder>/../share/metrilo/file; when none exists, <program folder>/file.
    static QString locateHelpFile(const QString &file);

    // The topic `number`, or nothing when the file cannot be read or holds no such topic.
    static std::optional<HelpTopic> topic(int number);
    // The text of topic `number` (without its title).
    static std::optional<QString> topicText(int number);

    // Shows topic `number` as a pop-up at the top-left corner of `control`.
    static void showPopup(QWidget *control, int number);
    // Shows topic `number` as a pop-up at `globalPos`; `near` picks the screen (may be null).
    static void showPopupAt(const QPoint &globalPos, int number, QWidget *near);
    // Opens the help window owned by `owner` (one per owner, reused) on topic `number`.
    static void showWindow(QWidget *owner, int number);

    // The message shown for a missing file or topic: `parent`, title and text of the box.
    using MessageSink
        = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    // Replaces the message box by `sink` (tests); an empty sink restores the box.
    static MessageSink setMessageSink(MessageSink sink);

    // A pop-up request as it would be shown: place, topic and the rich text of the pop-up.
    struct Popup
    {
        QPoint globalPos;
        int number = 0;
        QString html;
        QWidget *near = nullptr;
    };
    using PopupSink = std::function<void(const Popup &popup)>;
    // Replaces the pop-up window by `sink` (tests); an empty sink restores it.
    static PopupSink setPopupSink(PopupSink sink);

    // The title of help windows and help messages: "Help — <application display name>", as
    // the window's title bar shows it (the desktop adds the name only where it is missing).
    static QString title();
};

// The help topic of a control: the int property "helpContext" of `widget` or, when it has
// none of its own (missing, 0 or negative), of the nearest parent up to its window that has one;
// THelpSystem::kWindowTopic when none does.
int helpContextFor(const QWidget *widget);
// The help topic of a menu item: its int property "helpContext", kWindowTopic when none.
int helpContextFor(const QAction *action);
