#pragma once
// The registry's values as the sqlite3 shell reads them from the registry's database (the file
// the platform's registry keeps, win::registryPath()), so that a test sees what was stored
// without the code that stored it.
#include "platform/winreg/winreg.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace testsupport {

// "type|hex of the data" of each value `name` (a line per value found) whose key's path, from
// the root ("HKEY_CURRENT_USER\\..."), ends in `keySuffix` (letter case ignored; empty: any key).
inline QString storedRegistryValue(const std::string& keySuffix, const char* name)
{
    const QString query =
        QStringLiteral("WITH RECURSIVE paths(id, path) AS ("
                       " SELECT id, CAST(name AS TEXT) FROM keys WHERE parent IS NULL OR parent NOT IN (SELECT id FROM keys)"
                       " UNION ALL SELECT k.id, paths.path || '\\' || CAST(k.name AS TEXT) FROM keys k JOIN paths ON k.parent = paths.id)"
                       " SELECT v.type || '|' || hex(v.data) FROM vals v JOIN paths ON v.key = paths.id"
                       " WHERE v.name = CAST('%1' AS BLOB) AND lower(paths.path) LIKE lower('%' || '%2');")
            .arg(QLatin1String(name), QString::fromStdString(keySuffix));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QString::fromStdString(win::registryPath()), query});
    if (!sqlite.waitForFinished(120000))
        return QStringLiteral("sqlite3 did not finish");
    const QString error = QString::fromUtf8(sqlite.readAllStandardError()).trimmed();
    const QString out = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    return error.isEmpty() ? out : out + QStringLiteral(" (sqlite3: ") + error + QLatin1Char(')');
}

} // namespace testsupport
