// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application-wide error box: a critical message box titled with the application's
// title, one OK button, the message plus a full stop when it ends in a letter or a digit.
// Tests install a sink to capture the messages instead of opening modal boxes.
class ErrorReporter
{
public:
    using Sink = std::function<void(const QString &message)>;

    // The message as the box shows it: a full stop added after a final letter or digit.
    static QString boxText(const QString &message);

    // Shows (or hands to the sink) one error. `message` is as thrown, without the full stop.
    static void report(const QString &message);

    // Replaces the box by `sink`; an empty sink restores the box. Returns the previous sink.
    static Sink setSink(Sink sink);

    // The title of the box; QApplication::applicationDisplayName() when empty.
    static void setTitle(const QString &title);
};
