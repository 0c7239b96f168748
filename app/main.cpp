// SPDX-License-Identifier: MIT
#include "ui/main.h"
#include "about/aboutdlg.h"
#include "platform/errorreporter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// With METRILO_EXIT_AFTER_FIRST_PAINT=1 the program ends once its window has painted for the
// first time, so start-up can be measured from outside.
class ExitAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

void showCentred(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString title = QString::fromLatin1(kApplicationTitle);
    QApplication::setApplicationDisplayName(title);
    ErrorReporter::setTitle(title);
    app.setProperty("helpFile", QString::fromLatin1(kHelpFileName));

    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    Form1->FormCreate();
    AboutBox = new TAboutBox(Form1);

    ExitAfterFirstPaint exitAfterFirstPaint;
    if (qEnvironmentVariableIntValue("METRILO_EXIT_AFTER_FIRST_PAINT") == 1)
        Form1->installEventFilter(&exitAfterFirstPaint);

    showCentred(Form1);
    const int result = QApplication::exec();
    AboutBox = nullptr;
    Form1 = nullptr;
    return result;
}
