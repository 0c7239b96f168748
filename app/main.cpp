// SPDX-License-Identifier: MIT
#include "ui/main.h"
#include "about/aboutdlg.h"
#include "analyzecommand.h"
#include "platform/errorreporter.h"
#include "platform/thelpsystem.h"
#include "tempotoolscommand.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

namespace {

// Watches the window's first frame. What the frame does not need (the About box's controls)
// is made right after it. For measuring start-up from outside, METRILO_EXIT_AFTER_FIRST_PAINT
// ends the program there: "1" closes it the usual way (the options are written, everything is
// destroyed), "frame" ends the process at once when the first frame has been flushed.
class FirstFrameWatcher : public QObject
{
public:
    explicit FirstFrameWatcher(std::function<void()> afterFirstFrame)
        : m_afterFirstFrame(std::move(afterFirstFrame))
    {
        const QByteArray exit = qgetenv("METRILO_EXIT_AFTER_FIRST_PAINT");
        if (exit == "frame")
            m_exit = Exit::AtOnce;
        else if (qEnvironmentVariableIntValue("METRILO_EXIT_AFTER_FIRST_PAINT") == 1)
            m_exit = Exit::Close;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Queued: they run once the painted frame has been flushed to the screen.
            if (m_exit == Exit::AtOnce) {
                QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
            } else {
                QTimer::singleShot(0, qApp, m_afterFirstFrame);
                if (m_exit == Exit::Close)
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    enum class Exit { No, Close, AtOnce };

    std::function<void()> m_afterFirstFrame;
    Exit m_exit = Exit::No;
    bool m_done = false;
};

void showCentred(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
}

// The options the program understands: the usual --help and --version, --analyze (which runs
// apart, see analyzecommand.h) and an audio file whose loop tempo the window inserts.
void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Tempo calculator for samples, loops and songs, with a beat counter and "
                       "a metronome."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({ QStringLiteral("analyze"),
        QStringLiteral("Print the length, tempo and measures of the audio loops given, without "
                       "a window (see metrilo --analyze --help).") });
    parser.addOption({ QStringLiteral("delays"),
        QStringLiteral("Print the delay times of the note values at BPM, without a window "
                       "(see metrilo --delays --help)."),
        QStringLiteral("BPM") });
    parser.addOption({ QStringLiteral("varispeed"),
        QStringLiteral("Print the pitch shift from FROM to TO BPM by a change of speed, or with "
                       "--semitones the tempo of a shift, without a window (see metrilo "
                       "--varispeed --help)."),
        QStringLiteral("FROM") });
    parser.addPositionalArgument(QStringLiteral("file"),
        QStringLiteral("An audio loop whose length and tempo the window inserts."),
        QStringLiteral("[file]"));
}

// Checks our options before a display is needed, with the window options that the application
// object takes (-platform, -style, ...) known, so that a mistyped option is reported the same
// way with or without a display. Ends the process with Qt's message and status 1 on an error.
void rejectUnknownOptions(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : { "platform", "platformpluginpath", "platformtheme", "plugin",
             "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
             "display", "geometry", "style", "stylesheet", "title", "visual", "name" }) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : { "reverse", "widgetcount", "nograb", "dograb", "sync" }) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    if (parser.parse(arguments))
        return;
    const QByteArray message = (QCoreApplication::applicationName() + QStringLiteral(": ")
        + parser.errorText() + QLatin1Char('\n'))
                                   .toLocal8Bit();
    std::fputs(message.constData(), stderr);
    std::exit(EXIT_FAILURE);
}

// True when the command line asks for a text on the terminal only, which must work without a
// display: the GUI application object is then never made.
bool asksForTextOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-?"
            || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("metrilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(METRILO_FILE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("metrilo"));

    if (asksForAnalysis(argc, argv)) {
        // Works on a server without any display.
        QCoreApplication app(argc, argv);
        return runAnalyzeCommand(QCoreApplication::arguments());
    }
    if (asksForTempoTools(argc, argv)) {
        QCoreApplication app(argc, argv);
        return runTempoToolsCommand(QCoreApplication::arguments());
    }
    if (asksForTextOnly(argc, argv)) {
        // Prints the text and ends the process (or reports an unknown option and fails).
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
    }

    rejectUnknownOptions(argc, argv);

    QApplication app(argc, argv);
    QString loopFile;
    {
        // After QApplication has taken its own options (-platform, -style, ...) out.
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
        loopFile = parser.positionalArguments().value(0);
    }
    const QString title = QString::fromLatin1(kApplicationTitle);
    QApplication::setApplicationDisplayName(title);
    ErrorReporter::setTitle(title);
    THelpSystem::setHelpFile(QString::fromLatin1(kHelpFileName));

    // The main window "Form1", then the About box "AboutBox" that the window owns and shows.
    auto form = std::make_unique<TForm1>();
    form->FormCreate();
    auto *aboutBox = new TAboutBox(form.get(), TAboutBox::Controls::Later);
    form->setAboutBox(aboutBox);

    FirstFrameWatcher firstFrame([aboutBox] { aboutBox->ensureControls(); });
    form->installEventFilter(&firstFrame);

    showCentred(form.get());
    if (!loopFile.isEmpty()) {
        // "metrilo FILE" and a file manager's "Open with": once the window is up.
        TForm1 *window = form.get();
        QTimer::singleShot(0, window, [window, file = QFileInfo(loopFile).absoluteFilePath()] {
            window->insertTempoOfLoop(file);
        });
    }
    return QApplication::exec();
}
