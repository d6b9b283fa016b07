#include "applets/appletcalls.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

namespace applets {

unsigned int pickerScope(const QString& filter)
{
    if (filter.isEmpty())
        return 0x800F;
    unsigned int flags = 0;
    for (const QString& item : filter.split(QLatin1Char('|'), Qt::KeepEmptyParts)) {
        const QString word = item.trimmed().toUpper();
        if (word == QLatin1String("ANALOG"))
            flags |= 0x0001;
        else if (word == QLatin1String("DISCRETE"))
            flags |= 0x0002;
        else if (word == QLatin1String("OUTFLOW"))
            flags |= 0x0004;
        else if (word == QLatin1String("STRING"))
            flags |= 0x0008;
        else if (word == QLatin1String("MULTIPLE"))
            flags |= 0x8000;
    }
    return flags;
}

QString programOf(const QString& executeFile, const QString& appletFolder, const QString& applicationFolder)
{
    if (QDir::isAbsolutePath(executeFile))
        return QFileInfo::exists(executeFile) ? executeFile : QString();
    const QString inApplet = appletFolder + executeFile;
    if (!appletFolder.isEmpty() && QFileInfo::exists(inApplet))
        return inApplet;
    const QString inApplication = applicationFolder + QLatin1Char('/') + executeFile;
    if (!applicationFolder.isEmpty() && QFileInfo::exists(inApplication))
        return inApplication;
    return executeFile;
}

bool startProgram(const QString& program, const QString& arg, qint64* pid)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, QProcess::splitCommand(arg), QString(), pid);
}

QStringList distinctItems(const QString& list)
{
    QStringList items;
    QSet<QString> seen;
    for (const QString& item : list.split(QLatin1Char(','), Qt::KeepEmptyParts))
        if (!item.isEmpty() && !seen.contains(item)) {
            seen.insert(item);
            items << item;
        }
    return items;
}

} // namespace applets
