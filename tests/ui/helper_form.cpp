// SPDX-License-Identifier: MIT
#include "helper_form.h"

#include "platform/errorreporter.h"
#include "platform/systembeep.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

FormHarness::FormHarness(const QString &sep, bool show)
    : separator(sep)
{
    QStandardPaths::setTestModeEnabled(true);
    ErrorReporter::setSink([this](const QString &message) { errors << message; });
    setSystemBeepHandler([this] { ++beeps; });

    m_form = std::make_unique<TForm1>();
    form = m_form.get();
    form->setDecimalSeparatorSource([this] { return separator; });
    form->setTickSource([this] { return now; });
    auto sound = std::make_unique<CountingClickSound>();
    this->sound = sound.get();
    form->setClickSound(std::move(sound));
    form->FormCreate();
    if (show)
        showAndActivate();
}

FormHarness::~FormHarness()
{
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
