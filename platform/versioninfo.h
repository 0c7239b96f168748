// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The program's own version information, compiled in from the build settings. Its items are
// looked up by their key: "FileDescription", "FileVersion" and "LegalCopyright".
class VersionInfo
{
public:
    using Table = QHash<QString, QString>;

    // The value of the item `key`, or nothing when the information holds no such item.
    static std::optional<QString> value(const QString &key);

    // Replaces the compiled-in items by `table` (tests simulate missing or other information);
    // std::nullopt restores the compiled-in items.
    static void setOverrideForTests(std::optional<Table> table);
};
