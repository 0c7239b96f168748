// SPDX-License-Identifier: MIT
#include "ui/settingsstore.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <memory>

namespace {

constexpr std::array kOptions { StoredOption::StayOnTop, StoredOption::Reverse,
    StoredOption::BeatCountAssign, StoredOption::ClickOnFlash, StoredOption::AccentFirstBeat };

constexpr qint64 kMinValue = -2147483648LL; // the smallest signed 32-bit number
constexpr qint64 kMaxValue = 4294967295LL; // the largest unsigned 32-bit number

#ifdef Q_OS_WIN
constexpr QSettings::Format kFormat = QSettings::NativeFormat;
#else
constexpr QSettings::Format kFormat = QSettings::IniFormat;
#endif

std::unique_ptr<QSettings> openSettings(const QString &iniFile)
{
    std::unique_ptr<QSettings> settings = iniFile.isEmpty()
        ? std::make_unique<QSettings>(
            kFormat, QSettings::UserScope, QStringLiteral("Brellix"), QStringLiteral("Metrilo"))
        : std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
    // Never fall back to rewriting the file in place: a crash during such a write would
    // leave a cut file behind.
    settings->setAtomicSyncRequired(true);
    return settings;
}

SettingsError failure(const char *pattern, StoredOption option)
{
    return SettingsError(
        QString::fromUtf8(pattern).arg(SettingsStore::valueName(option)).toStdString());
}

SettingsStore::ReadValue numberValue(qint64 number)
{
    if (number < kMinValue || number > kMaxValue)
        return { SettingsStore::ValueKind::TooLarge, false };
    return { SettingsStore::ValueKind::Number, number != 0 };
}

} // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(const QString &iniFile)
    : m_iniFile(iniFile)
{
}

QString SettingsStore::valueName(StoredOption option)
{
    switch (option) {
    case StoredOption::StayOnTop:
        return QStringLiteral("StayOnTop");
    case StoredOption::Reverse:
        return QStringLiteral("Reverse");
    case StoredOption::BeatCountAssign:
        return QStringLiteral("BeatCountAssign");
    case StoredOption::ClickOnFlash:
        return QStringLiteral("ClickOnFlash");
    case StoredOption::AccentFirstBeat:
        return QStringLiteral("AccentFirstBeat");
    }
    return {};
}

SettingsStore::ReadValue SettingsStore::interpret(const QVariant &stored, bool textIsNumber)
{
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return numberValue(stored.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong number = stored.toULongLong();
        if (number > static_cast<qulonglong>(kMaxValue))
            return { ValueKind::TooLarge, false };
        return numberValue(static_cast<qint64>(number));
    }
    case QMetaType::QString: {
        if (!textIsNumber)
            return { ValueKind::WrongType, false };
        static const QRegularExpression wholeNumber(QStringLiteral(R"(^\s*([+-]?)(\d+)\s*$)"));
        const QRegularExpressionMatch match = wholeNumber.match(stored.toString());
        if (!match.hasMatch())
            return { ValueKind::WrongType, false };
        // Leading zeros say nothing about the size; more than ten digits never fit.
        QString digits = match.captured(2);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        if (digits.size() > 10)
            return { ValueKind::TooLarge, false };
        qint64 number = digits.toLongLong();
        if (match.captured(1) == QLatin1String("-"))
            number = -number;
        return numberValue(number);
    }
    default:
        return { ValueKind::WrongType, false };
    }
}

void SettingsStore::readOptions(
    const std::function<void(StoredOption option, bool value)> &apply) const
{
    const std::unique_ptr<QSettings> settings = openSettings(m_iniFile);
    const bool textIsNumber = settings->format() == QSettings::IniFormat;
    for (const StoredOption option : kOptions) {
        const QString name = valueName(option);
        if (!settings->contains(name))
            continue;
        const ReadValue read = interpret(settings->value(name), textIsNumber);
        switch (read.kind) {
        case ValueKind::Number:
            apply(option, read.value);
            break;
        case ValueKind::TooLarge:
            throw failure("Konnte Daten für '%1' nicht holen", option);
        case ValueKind::WrongType:
            throw failure("Ungültiger Datentyp für '%1'", option);
        }
    }
}

void SettingsStore::writeOptions(
    bool stayOnTop, bool reverse, bool beatCountAssign, bool clickOnFlash, bool accentFirstBeat)
{
    std::unique_ptr<QSettings> settings = openSettings(m_iniFile);
    const std::array values { stayOnTop, reverse, beatCountAssign, clickOnFlash, accentFirstBeat };
    for (size_t i = 0; i < kOptions.size(); ++i)
        settings->setValue(valueName(kOptions[i]), values[i] ? 1 : 0);
    settings->sync();
    const QSettings::Status status = settings->status();
    if (status == QSettings::FormatError && settings->format() == QSettings::IniFormat) {
        // QSettings does not write over a file that it cannot parse (a line without "="
        // is enough), so one bad edit would block every later write. The file holds
        // nothing but these values: replace it whole.
        const QString path = settings->fileName();
        settings.reset();
        QByteArray content("[General]\n");
        for (size_t i = 0; i < kOptions.size(); ++i)
            content += valueName(kOptions[i]).toLatin1() + (values[i] ? "=1\n" : "=0\n");
        QSaveFile file(path);
        file.setDirectWriteFallback(false);
        if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
            && file.commit())
            return;
    }
    if (status != QSettings::NoError)
        throw failure("Konnte Daten für '%1' nicht setzen", kOptions.front());
}

QString SettingsStore::location() const
{
    return openSettings(m_iniFile)->fileName();
}
