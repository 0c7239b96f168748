// SPDX-License-Identifier: MIT
#include "platform/errorreporter.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Passes an error either to an installed sink or to a modal box; the sink and the caption sit in
// function-local statics, built on first use and shared by the whole program.
ErrorReporter::Sink &sink()
{
    static ErrorReporter::Sink s;
    return s;
}

QString &title()
{
    static QString t;
    return t;
}

} // namespace

// "Cannot open a.wav" gains a full stop, while "Really?" and an empty text come back unchanged;
// the empty test comes first because back() needs a character.
QString ErrorReporter::boxText(const QString &message)
{
    if (!message.isEmpty() && message.back().isLetterOrNumber())
        return message + QLatin1Char('.');
    return message;
}

void ErrorReporter::report(const QString &message)
{
    // The sink gets the message as passed in, without the full stop that boxText() adds.
    if (sink()) {
        sink()(message);
        return;
    }
    const QString caption = title().isEmpty() ? QApplication::applicationDisplayName() : title();
    QMessageBox box(QMessageBox::Critical, caption, boxText(message), QMessageBox::Ok,
        QApplication::activeWindow());
    // Messages carry file names and other outside text: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

ErrorReporter::Sink ErrorReporter::setSink(Sink newSink)
{
    Sink previous = std::move(sink());
    sink() = std::move(newSink);
    return previous;
}

void ErrorReporter::setTitle(const QString &newTitle)
{
    title() = newTitle;
}
