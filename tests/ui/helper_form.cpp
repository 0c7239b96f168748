// SPDX-License-Identifier: MIT
#include "helper_form.h"

#include "platform/errorreporter.h"
#include "platform/systembeep.h"
#include "platform/tleddisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

ConfigFolder::ConfigFolder()
{
    // The test mode and the path below are process-wide. The path reaches only QSettings objects
    // created later, so the folder must exist before the code that opens its settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
}

QString ConfigFolder::iniFile() const
{
    return m_dir.filePath(QStringLiteral("Brellix/Metrilo.ini"));
}

void ConfigFolder::writeIni(const QByteArray &content) const
{
    // Opening a file for writing does not create missing folders, so the parent folder is made
    // first.
    QDir().mkpath(QFileInfo(iniFile()).path());
    QFile file(iniFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

QByteArray ConfigFolder::readIni() const
{
    QFile file(iniFile());
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the first line that begins with the name and an equals sign, whatever INI section it is
// in. The sign keeps "Tempo" from matching "Tempo2=90"; trimming drops a trailing carriage return.
QString ConfigFolder::storedValue(const QString &name) const
{
    const QStringList lines = QString::fromUtf8(readIni()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(name + QLatin1Char('=')))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

FormHarness::FormHarness(const QString &sep, bool show, ConfigFolder *config)
    : separator(sep)
{
    if (!config) {
        m_ownConfig = std::make_unique<ConfigFolder>();
        config = m_ownConfig.get();
    }
    // Each window reads and writes the options of its own folder only.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
    // Both handlers capture this harness and are installed before the window is built, so they are
    // already in place while it is constructed and created.
    ErrorReporter::setSink([this](const QString &message) { errors << message; });
    setSystemBeepHandler([this] { ++beeps; });

    m_form = std::make_unique<TForm1>();
    form = m_form.get();
    // Read through `this` at each call, so a test can change `separator` or `now` while the window
    // is open.
    form->setDecimalSeparatorSource([this] { return separator; });
    form->setTickSource([this] { return now; });
    auto sound = std::make_unique<CountingClickSound>();
    // The raw pointer is taken before the move empties the unique_ptr; from then on the harness
    // only observes the sound.
    this->sound = sound.get();
    form->setClickSound(std::move(sound));
    form->FormCreate();
    if (show)
        showAndActivate();
}

FormHarness::~FormHarness()
{
    // The window goes first, while the handlers, the counters and the settings folder still exist;
    // the handlers are then cleared because they point into this object.
    m_form.reset();
    setSystemBeepHandler({});
    ErrorReporter::setSink({});
}

void FormHarness::showAndActivate()
{
    form->show();
    QApplication::setActiveWindow(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
}

void FormHarness::tap(Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(form->SpeedButton1, Qt::LeftButton, modifiers);
    QTest::mouseRelease(form->SpeedButton1, Qt::LeftButton, modifiers);
}

void FormHarness::tabInto(QWidget *widget)
{
    widget->setFocus(Qt::TabFocusReason);
}

QString FormHarness::shownTempo() const
{
    const metrilo::LedDigits digits = form->BeatCount->shownDigits();
    QString text = QString::fromStdString(digits.digits);
    // `pointAfter` is the index of the digit that the point follows: "1200" with 2 reads "120.0",
    // with 3 "1200."; a negative index means no point.
    if (digits.pointAfter >= 0)
        text.insert(digits.pointAfter + 1, QLatin1Char('.'));
    return text;
}
