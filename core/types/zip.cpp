/*
 * Each call here builds its own ZipUtils, runs one packing or unpacking job on it and hands back
 * the result, so no state passes from one call to the next. The forms taking an argument record
 * first connect the receiver, because the progress signal is emitted while the job runs. Replacing
 * a folder takes more steps: the archive's names are checked, the entries are unpacked into a
 * staging folder, the old folder is moved aside, the staging folder takes its name, and only then
 * is the old one deleted.
 */
#include "core/types/zip.h"

#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/zipstaging_p.h"
#include "core/types/ziputils.h"
#include "platform/win/pathsfolders.h"

#include <QDir>
#include <QFileInfo>

using namespace ulvo::zipdetail;

namespace {

void connectReceiver(ZipUtils& utils, QObject* receiver, const char* member, const char* func)
{
    // Without both a receiver and a member there is nothing to report to, and the job runs
    // silently. A connection that fails is only logged and does not stop the job either.
    if (!receiver || !member)
        return;
    if (!QObject::connect(&utils, SIGNAL(aboutToProcessFile(QString)), receiver, member, Qt::AutoConnection))
        ulvoCritical(func) << "Failed connect to ZipUtils";
}

// The private temporary folder of this user; empty, with a log line, when it cannot be made.
QString temporaryFolder(const char* func)
{
    const QString folder = QString::fromStdString(win::privateTempFolder());
    if (folder.isEmpty())
        ulvoCritical(func) << "Error zip utils: no private temporary folder";
    return folder;
}

QString compress(const QString& pathDirectory, QString pathZip, ZipUtils& utils)
{
    if (pathZip.isEmpty()) {
        const QString temp = temporaryFolder("compressDirectory");
        if (temp.isEmpty())
            return QString();
        // With no archive path given, "/home/u/docs" becomes "docs.zip" in the temporary folder.
        pathZip = temp + QLatin1Char('/') + QDir(pathDirectory).dirName() + QLatin1String(".zip");
    }
    return utils.compressDir(pathZip, pathDirectory, true) ? pathZip : QString();
}

QString strippedFolder(QString path)
{
    // QFileInfo takes the text after the last "/" as the file name, so "/a/b/" would give an empty
    // name and "/a/b" as its own parent, and the staging folder would land inside the destination.
    // "/a/b//" becomes "/a/b"; a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString compressDirectory(const CompressDirectoryArgs& args)
{
    ZipUtils utils;
    connectReceiver(utils, args.receiver, args.member, "compressDirectory");
    utils.setPackHidden(args.packHidden);
    return compress(args.pathDirectory, args.pathZip, utils);
}

QString compressDirectory(const QString& pathDirectory, const QString& pathZip)
{
    ZipUtils utils;
    return compress(pathDirectory, pathZip, utils);
}

QStringList extractDirectory(const ExtractDirectoryArgs& args)
{
    ZipUtils utils;
    connectReceiver(utils, args.receiver, args.member, "extractDirectory");
    return utils.extractDir(args.pathZip, args.pathDirectory);
}

QStringList extractDirectory(const QString& pathZip, const QString& pathDirectory)
{
    ZipUtils utils;
    return utils.extractDir(pathZip, pathDirectory);
}

bool extractSubDirectory(const ExtractSubDirectoryArgs& args)
{
    ULVO_ASSERT(!args.pathDirectory.isEmpty(), "extractSubDirectory");
    ZipUtils utils;
    connectReceiver(utils, args.receiver, args.member, "extractSubDirectory");

    // The entries go to a new folder beside the destination, which replaces it only when all of
    // them were written: a failure, or an archive with nothing below the prefix, leaves the
    // destination as it was.
    if (!checkPrefixEntries(args.pathZip, args.subDirectory, "extractSubDirectory"))
        return false;
    const QFileInfo destination(strippedFolder(args.pathDirectory));
    const QString parent = destination.absolutePath();
    if (!QDir().mkpath(parent)) {
        ulvoCritical("extractSubDirectory") << "Error zip utils: can't create directory" << parent;
        return false;
    }
    const QString staging = createUniqueFolder(parent, destination.fileName());
    if (staging.isEmpty()) {
        ulvoCritical("extractSubDirectory") << "Error zip utils: can't create directory in" << parent;
        return false;
    }
    // A prefix that names a single file fails here: the file would have to take the path of the
    // staging folder, which already exists.
    if (!utils.extractDir(args.pathZip, args.subDirectory, staging + QLatin1Char('/'))) {
        removeDirectory(staging);
        return false;
    }

    const QString target = destination.absoluteFilePath();
    QString previous;
    if (destination.exists() || destination.isSymLink()) {
        previous = createUniqueFolder(parent, destination.fileName());
        // The unique folder only reserves a free name. It is removed again before the rename
        // because the target may be a link or a file, and neither can be renamed over a folder.
        if (previous.isEmpty() || !QDir().rmdir(previous) || !renameOver(target, previous)) {
            ulvoCritical("extractSubDirectory") << "Error zip utils: can't replace" << target;
            removeDirectory(staging);
            return false;
        }
    }
    // The old folder is already out of the way here, so when this rename fails it is moved back
    // under its own name.
    if (!renameOver(staging, target)) {
        ulvoCritical("extractSubDirectory") << "Error zip utils: can't replace" << target;
        if (!previous.isEmpty())
            renameOver(previous, target);
        removeDirectory(staging);
        return false;
    }
    if (!previous.isEmpty()) {
        const QFileInfo old(previous);
        // The link test covers a destination that was a link to a folder: isDir follows links, but
        // only the link itself was moved aside and only it may be deleted.
        if (old.isSymLink() || !old.isDir())
            QFile::remove(previous);
        else
            removeDirectory(previous);
    }
    return true;
}

bool extractSubDirectory(const QString& pathZip, const QString& subDirectory, const QString& pathDirectory)
{
    ZipUtils utils;
    return utils.extractDir(pathZip, subDirectory, pathDirectory);
}

QString extractFile(const QString& pathZip, const QString& fileName)
{
    // Only the last component is used, so "a/b/c.txt" is written as "c.txt" directly in the
    // temporary folder. A folder entry such as "a/b/" has no last component and is refused.
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
        ulvoCritical("extractFile") << "Error zip utils: no file name in" << fileName;
        return QString();
    }
    const QString temp = temporaryFolder("extractFile");
    if (temp.isEmpty())
        return QString();
    ZipUtils utils;
    return utils.extractFile(pathZip, fileName, temp + QLatin1Char('/') + name);
}
