// SPDX-License-Identifier: MIT
#include "tempotoolscommand.h"

#include "core/delaytable.h"
#include "core/varispeed.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr double kDefaultRate = 44100;
// Far beyond any tempo or rate in use, but small enough that every value stays a plain number.
constexpr double kMaxBpm = 100000;
constexpr double kMinRate = 1000;
constexpr double kMaxRate = 10000000;
constexpr std::string_view kPoint = ".";

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

int usageError(const QString &message)
{
    printLine(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + message);
    return 2;
}

// A decimal number with a point, as scripts write it; nothing for anything else.
std::optional<double> readNumber(const QString &text)
{
    try {
        const double value = metrilo::ParseDouble(text.toStdString(), kPoint);
        if (std::isfinite(value))
            return value;
    } catch (const metrilo::ConversionError &) {
    }
    return std::nullopt;
}

std::optional<double> readTempo(const QString &text)
{
    const std::optional<double> bpm = readNumber(text);
    if (!bpm || *bpm <= 0 || *bpm > kMaxBpm)
        return std::nullopt;
    return bpm;
}

QString number(metrilo::Extended value, int maxDecimals, int minDecimals)
{
    return QString::fromStdString(metrilo::FormatTrimmed(value, maxDecimals, minDecimals, kPoint));
}

QString fixed3(metrilo::Extended value)
{
    return QString::fromStdString(metrilo::FormatFixed(value, 18, 3, kPoint));
}

QString tempoText(metrilo::Extended bpm)
{
    return QString::fromStdString(metrilo::FormatFixed(bpm, 7, 3, kPoint));
}

QString jsonLine(const metrilo::NoteDelay &delay)
{
    return QStringLiteral("{\"note\":\"%1\",\"kind\":\"%2\",\"ms\":%3,\"samples\":%4,\"hz\":%5}")
        .arg(QString::fromStdString(metrilo::DelayNoteText(delay.denominator)),
            QString::fromUtf8(metrilo::NoteKindName(delay.kind)), number(delay.ms, 3, 1),
            number(delay.exactSamples, 3, 1), number(delay.hz, 3, 1));
}

int printDelays(const QCommandLineParser &parser, const QCommandLineOption &delaysOption,
    const QCommandLineOption &rateOption, const QCommandLineOption &jsonOption)
{
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("--delays wants one tempo in BPM, such as --delays 120"));
    const QString bpmText = parser.value(delaysOption);
    const std::optional<double> bpm = readTempo(bpmText);
    if (!bpm)
        return usageError(QStringLiteral("--delays wants a tempo in BPM above 0 and up to %1, "
                                         "such as 120, not '%2'")
                              .arg(kMaxBpm)
                              .arg(bpmText));
    double rate = kDefaultRate;
    if (parser.isSet(rateOption)) {
        const std::optional<double> value = readNumber(parser.value(rateOption));
        if (!value || *value < kMinRate || *value > kMaxRate)
            return usageError(QStringLiteral("--rate wants a sample rate in Hz from %1 to %2, "
                                             "such as 44100 or 48000, not '%3'")
                                  .arg(kMinRate)
                                  .arg(kMaxRate)
                                  .arg(parser.value(rateOption)));
        rate = *value;
    }
    const std::vector<metrilo::NoteDelay> rows = metrilo::DelayTable(*bpm, rate);
    if (parser.isSet(jsonOption)) {
        for (const metrilo::NoteDelay &delay : rows)
            printLine(stdout, jsonLine(delay));
        return 0;
    }
    printLine(stdout,
        QStringLiteral("Delays at %1 BPM, samples at %2 Hz")
            .arg(tempoText(*bpm), number(rate, 3, 0)));
    printLine(stdout,
        QStringLiteral("%1  %2  %3  %4  %5  %6")
            .arg(QStringLiteral("note").leftJustified(4), QStringLiteral("kind").leftJustified(13),
                QStringLiteral("ms").rightJustified(10),
                QStringLiteral("samples").rightJustified(9),
                QStringLiteral("exact").rightJustified(14),
                QStringLiteral("Hz").rightJustified(8)));
    for (const metrilo::NoteDelay &delay : rows) {
        printLine(stdout,
            QStringLiteral("%1  %2  %3  %4  %5  %6")
                .arg(QString::fromStdString(metrilo::DelayNoteText(delay.denominator))
                         .leftJustified(4),
                    QString::fromUtf8(metrilo::NoteKindName(delay.kind)).leftJustified(13),
                    fixed3(delay.ms).rightJustified(10),
                    QString::number(delay.samples).rightJustified(9),
                    fixed3(delay.exactSamples).rightJustified(14),
                    fixed3(delay.hz).rightJustified(8)));
    }
    return 0;
}

int printVarispeed(const QCommandLineParser &parser, const QCommandLineOption &varispeedOption,
    const QCommandLineOption &semitonesOption)
{
    const QStringList values
        = QStringList { parser.value(varispeedOption) } + parser.positionalArguments();
    if (parser.isSet(semitonesOption)) {
        if (values.size() != 1)
            return usageError(QStringLiteral("--varispeed with --semitones wants one tempo, "
                                             "such as --varispeed 96 --semitones 2"));
        const std::optional<double> bpm = readTempo(values[0]);
        if (!bpm)
            return usageError(
                QStringLiteral("--varispeed wants a tempo in BPM above 0, such as 96, not '%1'")
                    .arg(values[0]));
        const std::optional<double> shift = readNumber(parser.value(semitonesOption));
        if (!shift)
            return usageError(
                QStringLiteral("--semitones wants a shift such as 2 or -0.5, not '%1'")
                    .arg(parser.value(semitonesOption)));
        const auto tempo = metrilo::TempoAfterShift(*bpm, *shift);
        if (!tempo || *tempo > kMaxBpm)
            return usageError(QStringLiteral("--semitones %1 takes %2 BPM beyond %3 BPM")
                                  .arg(parser.value(semitonesOption), values[0])
                                  .arg(kMaxBpm));
        printLine(stdout, tempoText(*tempo) + QStringLiteral(" BPM"));
        return 0;
    }
    if (values.size() != 2)
        return usageError(QStringLiteral("--varispeed wants two tempos, such as --varispeed 100 "
                                         "120, or one with --semitones"));
    for (const QString &value : values) {
        if (!readTempo(value))
            return usageError(QStringLiteral("--varispeed wants tempos in BPM above 0 and up to "
                                             "%1, such as 100, not '%2'")
                                  .arg(kMaxBpm)
                                  .arg(value));
    }
    const auto semitones
        = metrilo::VarispeedSemitones(*readTempo(values[0]), *readTempo(values[1]));
    printLine(stdout, QString::fromStdString(metrilo::VarispeedText(*semitones, kPoint)));
    return 0;
}

} // namespace

bool asksForTempoTools(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false;
        for (std::string_view name : { "delays", "varispeed" }) {
            for (std::string_view dashes : { "-", "--" }) {
                if (argument.starts_with(dashes) && argument.substr(dashes.size()) == name)
                    return true;
                if (argument.starts_with(dashes) && argument.substr(dashes.size()).starts_with(name)
                    && argument.substr(dashes.size() + name.size()).starts_with('='))
                    return true;
            }
        }
    }
    return false;
}

int runTempoToolsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tempo tools: delay times of note values, and the pitch shift of a change of speed."));
    parser.addHelpOption();
    const QCommandLineOption delays(QStringLiteral("delays"),
        QStringLiteral("Print the delay time of every note value from 1/1 to 1/64 at BPM."),
        QStringLiteral("BPM"));
    const QCommandLineOption rate(QStringLiteral("rate"),
        QStringLiteral("Sample rate in Hz for the samples column (default 44100)."),
        QStringLiteral("N"));
    const QCommandLineOption json(
        QStringLiteral("json"), QStringLiteral("Print JSON Lines, one object per note value."));
    const QCommandLineOption varispeed(QStringLiteral("varispeed"),
        QStringLiteral("Print the pitch shift of playing FROM at TO BPM by changing the speed."),
        QStringLiteral("FROM"));
    const QCommandLineOption semitones(QStringLiteral("semitones"),
        QStringLiteral("With --varispeed BPM: print the tempo that a shift of S semitones gives."),
        QStringLiteral("S"));
    parser.addOptions({ delays, rate, json, varispeed, semitones });
    parser.addPositionalArgument(QStringLiteral("to"),
        QStringLiteral("With --varispeed FROM: the new tempo in BPM."), QStringLiteral("[TO]"));
    // "--delays --help" asks for help, although --delays takes the next word as its tempo.
    const bool help = arguments.contains(QStringLiteral("--help"))
        || arguments.contains(QStringLiteral("-h")) || arguments.contains(QStringLiteral("-?"));
    if (!parser.parse(arguments) && !help)
        return usageError(parser.errorText());
    if (help) {
        printLine(stdout, parser.helpText().trimmed());
        return 0;
    }
    if (parser.isSet(delays) && parser.isSet(varispeed))
        return usageError(QStringLiteral("--delays and --varispeed are separate commands"));
    if (parser.isSet(delays)) {
        if (parser.isSet(semitones))
            return usageError(QStringLiteral("--semitones belongs to --varispeed"));
        return printDelays(parser, delays, rate, json);
    }
    if (parser.isSet(rate) || parser.isSet(json))
        return usageError(QStringLiteral("--rate and --json belong to --delays"));
    return printVarispeed(parser, varispeed, semitones);
}
