// SPDX-License-Identifier: MIT
#include "platform/versioninfo.h"

namespace {

// Version items come from one of two tables: the compiled-in one, built on the first lookup, or
// the override held here, which wins completely while it is set. An item missing from the override
// is not looked up in the other table.
std::optional<VersionInfo::Table> &overrideTable()
{
    static std::optional<VersionInfo::Table> table;
    return table;
}

// An item whose build setting is missing is absent, as in version information that lacks it.
VersionInfo::Table compiledIn()
{
    VersionInfo::Table table;
#ifdef METRILO_FILE_DESCRIPTION
    table.insert(QStringLiteral("FileDescription"), QStringLiteral(METRILO_FILE_DESCRIPTION));
#endif
#ifdef METRILO_FILE_VERSION
    table.insert(QStringLiteral("FileVersion"), QStringLiteral(METRILO_FILE_VERSION));
#endif
#ifdef METRILO_LEGAL_COPYRIGHT
    table.insert(QStringLiteral("LegalCopyright"), QStringLiteral(METRILO_LEGAL_COPYRIGHT));
#endif
    return table;
}

} // namespace

std::optional<QString> VersionInfo::value(const QString &key)
{
    static const Table builtIn = compiledIn();
    // An override holding an empty table still counts as set, so each key is then absent; only
    // std::nullopt gives way to builtIn.
    const Table &table = overrideTable() ? *overrideTable() : builtIn;
    const auto found = table.constFind(key);
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

void VersionInfo::setOverrideForTests(std::optional<Table> table)
{
    overrideTable() = std::move(table);
}
