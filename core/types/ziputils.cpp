/*
 * Packing walks a folder tree or a file list into a temporary archive, which replaces the real one
 * only after it has been closed without error. Unpacking runs the other way: names are checked,
 * entries are staged through an Extraction, and the commit follows the last entry. The order at
 * the end matters in both directions, because closing the archive can still report an error. Most
 * failures simply return, leaving the destructors of StagedArchive and Extraction to clear away
 * unfinished work. The only state shared between methods is the hidden-files switch and the list
 * of paths that the tree walk must not pack.
 */
#include "core/types/ziputils.h"

#include "core/types/corelog.h"
#include "core/types/zipstaging_p.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFileInfo>

using namespace ulvo::zipdetail;

namespace {

// An archive that is not open, or is open for reading, fails this test.
bool writableMode(const QuaZip* zip)
{
    const QuaZip::Mode mode = zip->getMode();
    return mode == QuaZip::mdCreate || mode == QuaZip::mdAppend || mode == QuaZip::mdAdd;
}

// A new archive is written to a temporary file beside it and renamed over it when complete.
class StagedArchive {
public:
    // The path is made absolute at once, so a later change of the working folder does not matter.
    // When the folder or the temporary file cannot be made, temp_ stays empty; callers test that
    // before going on.
    explicit StagedArchive(const QString& archive) : archive_(QFileInfo(archive).absoluteFilePath())
    {
        const QFileInfo info(archive_);
        if (QDir().mkpath(info.absolutePath()))
            temp_ = createUniqueFile(info.absolutePath(), info.fileName());
    }
    // Removes the temporary file unless publish has succeeded, which empties temp_.
    ~StagedArchive()
    {
        if (!temp_.isEmpty())
            QFile::remove(temp_);
    }
    // Two copies would both own the temporary file, and the first one destroyed would delete it
    // under the other.
    StagedArchive(const StagedArchive&) = delete;
    StagedArchive& operator=(const StagedArchive&) = delete;

    const QString& temp() const { return temp_; }
    // The archive's final path and its temporary file, never packed into it.
    QStringList paths() const { return {canonicalOrAbsolute(archive_), canonicalOrAbsolute(temp_)}; }

    bool publish()
    {
        // An archive being replaced passes its permissions on to the new one; otherwise those of
        // the temporary file remain. The archive must be closed before this call, or the renamed
        // file would be incomplete.
        if (QFileInfo::exists(archive_))
            QFile::setPermissions(temp_, QFile::permissions(archive_));
        if (!renameOver(temp_, archive_))
            return false;
        temp_.clear();
        return true;
    }

private:
    QString archive_;
    QString temp_;
};

} // namespace

ZipUtils::ZipUtils() : QObject(nullptr) {}

ZipUtils::~ZipUtils() = default;

bool ZipUtils::copyDeviceData(QIODevice& from, QIODevice& to)
{
    char buffer[4096];
    // Copies in blocks: 10000 bytes go as 4096, 4096 and 1808. An empty source is at its end at
    // once and counts as success. A read that yields nothing before the end, or a short write, is
    // a failure.
    while (!from.atEnd()) {
        const qint64 read = from.read(buffer, sizeof(buffer));
        if (read <= 0)
            return false;
        if (to.write(buffer, read) != read)
            return false;
    }
    return true;
}

bool ZipUtils::compressDir(QString archive, QString folder, bool recursive)
{
    StagedArchive staged(archive);
    if (staged.temp().isEmpty()) {
        ulvoCritical("ZipUtils::compressDir") << "Error zip utils: can't write" << archive;
        return false;
    }
    // Declared after the staged archive and so destroyed before it: on an early return the file is
    // closed first and then removed.
    QuaZip zip(staged.temp());
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdCreate)) {
        ulvoCritical("ZipUtils::compressDir") << "Error zip utils";
        return false;
    }
    // The archive may lie inside the folder being packed, where the walk would meet both the old
    // archive and the growing temporary file. The list is cleared right after the walk, so it does
    // not affect later direct calls of compressSubDir.
    notPacked_ = staged.paths();
    const bool packed = compressSubDir(&zip, folder, folder, recursive);
    notPacked_.clear();
    // Closing writes the archive's central directory, so the error code means something only
    // afterwards. The condition below is evaluated from left to right, which keeps publish from
    // running after any failure.
    zip.close();
    if (!packed || zip.getZipError() != ZIP_OK || !staged.publish()) {
        ulvoCritical("ZipUtils::compressDir") << "Error zip utils";
        return false;
    }
    return true;
}

bool ZipUtils::compressSubDir(QuaZip* zip, QString folder, QString rootFolder, bool recursive)
{
    // A fresh chain for each walk. The folder gets an entry of its own only when it differs from
    // the root.
    QStringList chain;
    return compressTree(zip, folder, rootFolder, recursive, chain);
}

bool ZipUtils::compressTree(QuaZip* zip, const QString& folder, const QString& rootFolder, bool recursive,
                            QStringList& chain)
{
    if (!zip || !writableMode(zip) || !QDir(folder).exists())
        return false;
    // A folder reached again through a symbolic link would be packed without end.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The chain holds the canonical paths from the starting folder down to the current one, not
    // every folder visited. A link "/a/b/up" to "/a" is found in the chain "/a", "/a/b" and
    // skipped, while two links side by side to one outside folder are both packed. Skipping is not
    // an error.
    if (chain.contains(canonical)) {
        ulvoCritical("ZipUtils::compressSubDir") << "Folder loop through a link, not packed:" << folder;
        return true;
    }
    chain.append(canonical);

    // The root has no entry, as names are relative to it: with root "/data/docs", the folder
    // "/data/docs/img" becomes "img/". The final "/" is what marks a folder when unpacking, and
    // the entry preserves folders that are empty.
    if (folder != rootFolder) {
        const QString name = QDir(rootFolder).relativeFilePath(folder) + QLatin1Char('/');
        // A character outside the code page would be replaced on writing and the entry stored
        // under another name, so packing stops instead.
        if (!encodable(name)) {
            ulvoCritical("ZipUtils::compressSubDir") << "Error zip utils: the name cannot be written in code page 866:"
                                                      << name;
            return false;
        }
        QuaZipFile entry(zip);
        // Method 0 stores without compression, since a folder entry has no data; files are written
        // with method 8, deflate. Opening and closing the entry is enough to create it.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name, folder), nullptr, 0, 0, -1, false, -15, 8, 0)) {
            ulvoCritical("ZipUtils::compressSubDir") << "Error zip utils";
            return false;
        }
        entry.close();
        if (entry.getZipError() != ZIP_OK) {
            ulvoCritical("ZipUtils::compressSubDir") << "Error zip utils";
            return false;
        }
    }

    const QDir dir(folder);
    // Without the hidden flag QDir leaves such items out of both listings, so a hidden folder is
    // missing along with everything in it.
    const QDir::Filters hidden = packHidden_ ? QDir::Hidden : QDir::Filters();
    if (recursive) {
        for (const QFileInfo& sub : dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot | hidden, QDir::Unsorted)) {
            // Emitted for folders as well as files, before the work on them, and even for a folder
            // that the loop check then skips.
            emit aboutToProcessFile(sub.fileName());
            if (!compressTree(zip, sub.absoluteFilePath(), rootFolder, recursive, chain)) {
                ulvoCritical("ZipUtils::compressSubDir") << "Error zip utils";
                return false;
            }
        }
    }

    // The archive's own name is added for callers who pass in a QuaZip they opened themselves,
    // when notPacked_ is empty. Canonical paths are compared, so a link to the archive is skipped
    // too.
    QStringList skipped = notPacked_;
    skipped.append(canonicalOrAbsolute(zip->getZipName()));
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | hidden, QDir::Unsorted)) {
        if (!file.isFile() || skipped.contains(canonicalOrAbsolute(file.absoluteFilePath())))
            continue;
        emit aboutToProcessFile(file.fileName());
        if (!compressFile(zip, file.absoluteFilePath(), QDir(rootFolder).relativeFilePath(file.absoluteFilePath()))) {
            ulvoCritical("ZipUtils::compressSubDir") << "Error zip utils";
            return false;
        }
    }
    // Only the path to the current folder may stay in the chain, or a sibling reaching the same
    // folder would be taken for a loop. The error returns above skip this step because they end
    // the whole walk.
    chain.removeLast();
    return true;
}

// Adds one entry to an archive that the caller has opened for writing and must close. The entry
// name is stored as given.
bool ZipUtils::compressFile(QuaZip* zip, QString sourcePath, QString entryName)
{
    if (!zip)
        return false;
    if (!writableMode(zip)) {
        ulvoCritical("ZipUtils::compressFile") << "Invalid mode zip";
        return false;
    }
    if (!encodable(entryName)) {
        ulvoCritical("ZipUtils::compressFile") << "The entry name cannot be written in code page 866:" << entryName;
        return false;
    }
    // The source is opened before the entry is begun, so an unreadable file does not leave an
    // empty entry behind.
    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly)) {
        ulvoCritical("ZipUtils::compressFile") << "Can't open in file" << sourcePath << "for read";
        return false;
    }
    QuaZipFile out(zip);
    if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, sourcePath), nullptr, 0, 8, -1, false, -15, 8, 0)) {
        ulvoCritical("ZipUtils::compressFile") << "Can't open out zip file" << sourcePath << "for write";
        return false;
    }
    if (!copyDeviceData(in, out) || out.getZipError() != ZIP_OK) {
        ulvoCritical("ZipUtils::compressFile") << "Can't copy in file" << sourcePath << "to zip";
        return false;
    }
    // Closing flushes the rest of the compressed data and completes the entry, so its error has to
    // be checked afterwards. It also frees the archive for the next entry, as only one can be open
    // at a time.
    out.close();
    if (out.getZipError() != ZIP_OK)
        return false;
    in.close();
    return true;
}

bool ZipUtils::compressFile(QString archive, QString sourcePath)
{
    // The archive is written anew with this one file; entries of an existing archive are not kept.
    return compressFiles(archive, {sourcePath});
}

bool ZipUtils::compressFiles(QString archive, QStringList sourcePaths)
{
    StagedArchive staged(archive);
    if (staged.temp().isEmpty()) {
        ulvoCritical("ZipUtils::compressFiles") << "Error zip utils: can't write" << archive;
        return false;
    }
    QuaZip zip(staged.temp());
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdCreate)) {
        ulvoCritical("ZipUtils::compressFiles") << "Error zip utils";
        return false;
    }
    // Worked out before the loop, while the temporary file exists and can be resolved to its
    // canonical path.
    const QStringList notPacked = staged.paths();
    for (const QString& path : sourcePaths) {
        const QFileInfo info(path);
        // The caller named this file explicitly, so it is an error here, where the tree walk skips
        // it quietly.
        if (notPacked.contains(canonicalOrAbsolute(path))) {
            ulvoCritical("ZipUtils::compressFiles") << "Error zip utils: an archive cannot pack itself" << path;
            zip.close();
            return false;
        }
        // Only the last path component is stored: "/a/b/x.txt" becomes "x.txt". A folder in the
        // list fails, since it cannot be opened as a file.
        if (!info.exists() || !compressFile(&zip, path, info.fileName())) {
            ulvoCritical("ZipUtils::compressFiles") << "Error zip utils";
            zip.close();
            return false;
        }
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK || !staged.publish()) {
        ulvoCritical("ZipUtils::compressFiles") << "Error zip utils";
        return false;
    }
    return true;
}

QStringList ZipUtils::extractDir(QString archive, QString folder)
{
    QuaZip zip(archive);
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip))
        return {};
    // Every name is checked before anything is written, and again as its entry is unpacked: the
    // list and the walk are two reads of the archive's directory.
    QStringList names;
    if (!readEntryNames(zip, names, "ZipUtils::extractDir"))
        return {};
    for (const QString& name : names) {
        if (!isSafeEntryName(name)) {
            ulvoCritical("ZipUtils::extractDir") << "Error zip utils: the entry leads outside the folder:" << name;
            return {};
        }
    }
    if (!zip.goToFirstFile())
        return {};

    // Every return before the commit destroys this object, which removes the temporary files and
    // new folders made so far.
    Extraction extraction;
    QStringList written;
    const QDir target(folder);
    for (bool more = true; more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        if (!isSafeEntryName(name)) {
            ulvoCritical("ZipUtils::extractDir") << "Error zip utils: the entry leads outside the folder:" << name;
            return {};
        }
        emit aboutToProcessFile(QFileInfo(name).fileName());
        // With the working folder "/w" and folder "out", the entry "a/b.txt" goes to
        // "/w/out/a/b.txt". A final "/" in the name survives the join and tells stageCurrent to
        // make a folder.
        const QString path = joinPath(target.absolutePath(), name);
        if (!extraction.stageCurrent(&zip, path, "ZipUtils::extractDir")) {
            ulvoCritical("ZipUtils::extractDir") << "Can't extract file" << path;
            return {};
        }
        // Folder entries are listed too, with their final "/".
        written.append(path);
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK) {
        ulvoCritical("ZipUtils::extractDir") << "Error zip utils";
        return {};
    }
    // Targets are touched only now, when every entry has been staged and the archive closed
    // without error.
    if (!extraction.commit("ZipUtils::extractDir"))
        return {};
    return written;
}

bool ZipUtils::extractDir(QString archive, const QString& prefix, const QString& folder)
{
    // Opens the archive separately and looks at all names first, so an archive without a match
    // fails before any folder is made.
    if (!checkPrefixEntries(archive, prefix, "ZipUtils::extractDir"))
        return false;
    QuaZip zip(archive);
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile())
        return false;

    Extraction extraction;
    for (bool more = true; more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        // With prefix "docs/" and folder "/out", "docs/" makes "/out/" itself, "docs/a.txt" goes
        // to "/out/a.txt" and "pic.png" is passed over.
        if (!name.startsWith(prefix))
            continue;
        if (!isSafePrefixedName(name, prefix)) {
            ulvoCritical("ZipUtils::extractDir") << "Error zip utils: the entry leads outside the folder:" << name;
            return false;
        }
        emit aboutToProcessFile(QFileInfo(name).fileName());
        const QString rest = name.mid(prefix.size());
        QString path = joinPath(folder, rest);
        if (rest.isEmpty() && !name.endsWith(QLatin1Char('/'))) {
            // The prefix names a file: it becomes the file `folder`.
            path = folder;
            // A final "/" would make stageCurrent create a folder: with prefix "docs/a.txt" and
            // folder "/out/b/", the file is written as "/out/b".
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
        }
        if (!extraction.stageCurrent(&zip, path, "ZipUtils::extractDir")) {
            ulvoCritical("ZipUtils::extractDir") << "Error zip utils";
            return false;
        }
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK) {
        ulvoCritical("ZipUtils::extractDir") << "Error zip utils";
        return false;
    }
    return extraction.commit("ZipUtils::extractDir");
}

bool ZipUtils::extractFile(QuaZip* zip, QString entryName, QString targetPath)
{
    if (!zip || zip->getMode() != QuaZip::mdUnzip)
        return false;
    // An empty name means the entry the archive is already positioned on. The archive stays open
    // and belongs to the caller.
    if (!entryName.isEmpty() && !zip->setCurrentFile(entryName))
        return false;
    Extraction extraction;
    return extraction.stageCurrent(zip, targetPath, "ZipUtils::extractFile") &&
           extraction.commit("ZipUtils::extractFile");
}

QString ZipUtils::extractFile(QString archive, QString entryName, QString targetPath)
{
    QuaZip zip(archive);
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip))
        return QString();
    // Without a target the entry name itself becomes a path below the working folder, so it must
    // pass the name check. A target chosen by the caller is used as it is.
    if (targetPath.isEmpty()) {
        if (!isSafeEntryName(entryName)) {
            ulvoCritical("ZipUtils::extractFile") << "Error zip utils: the entry leads outside the folder:" << entryName;
            return QString();
        }
        targetPath = entryName;
    }
    if (!extractFile(&zip, entryName, targetPath)) {
        ulvoCritical("ZipUtils::extractFile") << "Error zip utils";
        return QString();
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK) {
        // The inner call has already committed the file, so no rollback covers it and it is
        // removed by hand.
        QFile::remove(targetPath);
        ulvoCritical("ZipUtils::extractFile") << "Error zip utils";
        return QString();
    }
    return QFileInfo(targetPath).absoluteFilePath();
}

QStringList ZipUtils::extractFiles(QString archive, QStringList names, QString folder)
{
    QuaZip zip(archive);
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip)) {
        ulvoCritical("ZipUtils::extractFiles") << "Error zip utils";
        return {};
    }
    Extraction extraction;
    QStringList written;
    const QDir target(folder);
    // Names are checked one by one as their turn comes; a bad or missing name fails the whole
    // call, and what was staged before it is rolled back. No progress signal is emitted here. An
    // empty list of names returns an empty list, the same as a failure.
    for (const QString& name : names) {
        if (!isSafeEntryName(name)) {
            ulvoCritical("ZipUtils::extractFiles") << "Error zip utils: the entry leads outside the folder:" << name;
            return {};
        }
        const QString path = joinPath(target.absolutePath(), name);
        if (!zip.setCurrentFile(name) || !extraction.stageCurrent(&zip, path, "ZipUtils::extractFiles")) {
            ulvoCritical("ZipUtils::extractFiles") << "Error zip utils";
            return {};
        }
        written.append(path);
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK || !extraction.commit("ZipUtils::extractFiles")) {
        ulvoCritical("ZipUtils::extractFiles") << "Error zip utils";
        return {};
    }
    return written;
}

QStringList ZipUtils::entryNames(QString archive)
{
    QuaZip zip(QFileInfo(archive).absoluteFilePath());
    QStringList names;
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip) || !readEntryNames(zip, names, "ZipUtils::entryNames"))
        return {};
    return names;
}

bool ZipUtils::removeFileList(QStringList paths)
{
    // Works in the given order and stops at the first failure, with earlier paths already gone.
    // rmdir needs an empty folder, so a folder must come after its contents. A link to a folder is
    // removed as a file, leaving the folder it points to.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const bool removed = info.isDir() && !info.isSymLink() ? QDir().rmdir(path) : QFile::remove(path);
        if (!removed)
            return false;
    }
    return true;
}
