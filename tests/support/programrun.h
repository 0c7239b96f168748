// SPDX-License-Identifier: MIT
// Runs the built program as a script would and keeps what it wrote and how it ended.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#ifndef METRILO_PROGRAM
#error "The build passes the program's path in METRILO_PROGRAM"
#endif

struct ProgramRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// A run that has not finished within `timeoutMs` (a minute unless told) is killed and says so
// in err. A crash keeps the exit status CrashExit, so a test tells it from an exit code.
inline ProgramRun runProgram(
    const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// How the run ended and what it said on stderr, for a failing check's message: "crashed" (a
// signal, or killed after the time-out) or "exit code N".
inline QString outcome(const ProgramRun &run)
{
    const QString end = run.exitStatus == QProcess::NormalExit
        ? QStringLiteral("exit code %1").arg(run.exitCode)
        : QStringLiteral("crashed");
    return end + QStringLiteral(": ") + run.err;
}
