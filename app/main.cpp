// SPDX-License-Identifier: MIT
#include "ui/main.h"
#include "about/aboutdlg.h"
#include "commandline.h"
#include "outputwriter.h"
#include "platform/errorreporter.h"
#include "platform/thelpsystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

std::vector<std::string> argumentsOf(int argc, char *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

// Prints a text asked for on the command line; a failed write is a failure, not a success.
int printText(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    return finishOutput();
}

std::string displayName()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
    return qEnvironmentVariable("DISPLAY").toStdString();
}

// A platform named on the command line or in QT_QPA_PLATFORM is trusted (offscreen, wayland,
// xcb with -display); otherwise X11 or Wayland has to name a display.
bool displayNamed(const CommandLine &commandLine)
{
    return commandLine.platformGiven || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        || !displayName().empty();
}

// While the application object connects to the display: a display that does not answer ends
// the program with one line and status 1, instead of the platform's abort and its advice to
// reinstall. The platform's own notes are held back until the connection is made.
struct HeldMessage
{
    QtMsgType type;
    QString category;
    QString text;
};
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_heldMessages;

void connectingMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const std::string name = displayName();
        reportFailure(name.empty() ? "cannot open display" : "cannot open display " + name);
        std::_Exit(EXIT_FAILURE);
    }
    if (context.category && std::string_view(context.category).starts_with("qt.qpa")) {
        g_heldMessages.push_back({ type, QString::fromLatin1(context.category), text });
        return;
    }
    g_previousHandler(type, context, text);
}

void releaseHeldMessages()
{
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage &message : g_heldMessages) {
        const QByteArray category = message.category.toLatin1();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        g_previousHandler(message.type, context, message.text);
    }
    g_heldMessages.clear();
}

int runWindow(int argc, char *argv[], const CommandLine &commandLine)
{
    if (!displayNamed(commandLine))
        return reportFailure("cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // With no session bus to join, the D-Bus library would start one of its own for the
    // accessibility bridge ("autolaunch"), which outlives the program: none is started.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    g_previousHandler = qInstallMessageHandler(connectingMessage);
    QApplication app(argc, argv);
    releaseHeldMessages();

    const QString title = QString::fromLatin1(kApplicationTitle);
    QApplication::setApplicationDisplayName(title);
    ErrorReporter::setTitle(title);
    THelpSystem::setHelpFile(QString::fromLatin1(kHelpFileName));

    // The main window "Form1", then the About box "AboutBox" that the window owns and shows:
    // made with its controls right after the first frame, or earlier if it is asked for first.
    auto form = std::make_unique<TForm1>();
    form->FormCreate();
    TForm1 *window = form.get();
    window->setAboutBoxMaker(
        [window] { return new TAboutBox(window, TAboutBox::Controls::Later); });

    FirstFrameWatcher firstFrame([window] {
        if (TAboutBox *aboutBox = window->aboutBox())
            aboutBox->ensureControls();
    });
    window->installEventFilter(&firstFrame);

    showCentred(window);
    if (!commandLine.operands.empty()) {
        // "metrilo FILE" and a file manager's "Open with": once the window is up.
        // By its bytes: a name that is not UTF-8 has no exact text.
        QByteArray file = QByteArray::fromStdString(commandLine.operands.front());
        if (!file.startsWith('/'))
            file.prepend(QFile::encodeName(QDir::currentPath()) + '/');
        QTimer::singleShot(0, window, [window, file] { window->insertTempoOfLoop(file); });
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a file that could take a closed stdout's place.
    OutputWriter::keepClosedOutputClosed();
    QCoreApplication::setApplicationName(QStringLiteral("metrilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(METRILO_FILE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("metrilo"));

    const CommandLine commandLine = parseCommandLine(argumentsOf(argc, argv));
    switch (commandLine.mode) {
    case Mode::Help:
        return printText(helpText());
    case Mode::Version:
        return printText("metrilo " METRILO_FILE_VERSION "\n");
    case Mode::UsageError:
        return reportUsageError(commandLine.error);
    case Mode::Command: {
        // Text only: works on a server without any display.
        QCoreApplication app(argc, argv);
        return commandLine.command->run(commandLine);
    }
    case Mode::Window:
        break;
    }
    return runWindow(argc, argv, commandLine);
}
