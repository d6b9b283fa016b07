/*
 * Extraction works in two phases: each entry is first written to a uniquely named temporary file
 * beside its target, and commit later renames them all into place. The lists of staged files and
 * created folders are what rollback works from, so each item is recorded as soon as it exists on
 * disk. The name checks work on text alone and come before staging, which trusts the target path
 * it is given. The unique names and renameOver also serve the writing of archives and the
 * replacing of whole folders.
 */
#include "core/types/zipstaging_p.h"

#include "core/types/corelog.h"
#include "core/types/ziputils.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvo::zipdetail {
namespace {

// The leading dot hides the item in ordinary listings. The random part is a 64-bit number in base
// 36, at most 13 characters.
QString uniqueName(const QString& dir, const QString& base)
{
    return dir + QLatin1String("/.") + base + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

QTextCodec* ibm866()
{
    // The codec is looked up once, on the first call; a null result is kept as well.
    static QTextCodec* const codec = QTextCodec::codecForName("IBM866");
    return codec;
}

bool setNameCodecs(QuaZip& zip)
{
    QTextCodec* codec = ibm866();
    if (!codec) {
        ulvoCritical("ZipUtils") << "Qt has no codec IBM866 for the entry names";
        return false;
    }
    zip.setFileNameCodec(codec);
    zip.setCommentCodec(codec);
    return true;
}

bool encodable(const QString& name)
{
    QTextCodec* codec = ibm866();
    return codec && codec->canEncode(name);
}

QString createUniqueFile(const QString& dir, const QString& base)
{
    // O_EXCL makes the test for an existing name and the creation one step, so a file that is
    // already there is never opened. Only a taken name is worth another try with a new random
    // part; other errors, such as a missing folder, end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = uniqueName(dir, base);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return QString();
}

QString createUniqueFolder(const QString& dir, const QString& base)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = uniqueName(dir, base);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            break;
    }
    return QString();
}

bool renameOver(const QString& from, const QString& to)
{
    // The C function is used because it replaces an existing file in one step, where QFile::rename
    // refuses to. A folder can replace only an empty folder this way.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString canonicalOrAbsolute(const QString& path)
{
    // canonicalFilePath is empty for a file that does not exist, hence the fallback. Two paths to
    // one existing file, one of them through a link, give the same text and can be compared.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // Only a letter followed by a colon at the very start counts as a drive: "C:x" is refused,
    // "ab:c" passes.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    // Whole parts are compared, so "a/../b" is refused while "a..b/c" passes.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

bool readEntryNames(QuaZip& zip, QStringList& names, const char* func)
{
    names = zip.getFileNameList();
    if (names.size() != zip.getEntriesCount()) {
        ulvoCritical(func) << "Error zip utils: not every entry name can be read:" << names.size() << "of"
                           << zip.getEntriesCount();
        return false;
    }
    return true;
}

bool checkPrefixEntries(const QString& archive, const QString& prefix, const char* func)
{
    QuaZip zip(archive);
    if (!setNameCodecs(zip) || !zip.open(QuaZip::mdUnzip))
        return false;
    QStringList names;
    if (!readEntryNames(zip, names, func))
        return false;
    bool matched = false;
    // The loop goes on after the first match, since one bad name further on must refuse the
    // archive. An empty prefix matches every entry, and then the full names are checked.
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        matched = true;
        if (!isSafePrefixedName(name, prefix)) {
            ulvoCritical(func) << "Error zip utils: the entry leads outside the folder:" << name;
            return false;
        }
    }
    if (!matched)
        ulvoCritical(func) << "Error zip utils: no entry begins with" << prefix;
    return matched;
}

bool isSafePrefixedName(const QString& name, const QString& prefix)
{
    // With prefix "docs/", "docs/a/b.txt" leaves "a/b.txt". With prefix "docs" the same entry
    // leaves "/a/b.txt", which is refused as absolute; the final "/" therefore belongs in a folder
    // prefix.
    const QString rest = name.mid(prefix.size());
    // Nothing left: the prefix names the folder itself or one file, which a caller chose.
    if (rest.isEmpty())
        return !name.isEmpty();
    return isSafeEntryName(rest);
}

QString joinPath(const QString& folder, const QString& name)
{
    // Joined as text: Qt would take a name beginning with ":" for one of its resources and leave
    // it as it is, which the file system then finds in the working folder.
    if (folder.isEmpty())
        return QStringLiteral("./") + name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

Extraction::~Extraction()
{
    if (!done_)
        rollback();
}

bool Extraction::makeFolder(const QString& path)
{
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    // Climbs to the nearest existing ancestor. When only "/a" exists, "/a/b/c" gives the list
    // "/a/b", "/a/b/c": prepending puts parents first, the order in which they must be made.
    while (!QFileInfo::exists(folder)) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (QFileInfo::exists(folder) && !QFileInfo(folder).isDir())
        return false;
    for (const QString& m : missing) {
        // Folders are made one at a time, not with mkpath, so that rollback knows exactly which
        // are new even if a later one fails.
        if (!QDir().mkdir(m))
            return false;
        createdFolders_.append(m);
    }
    return true;
}

bool Extraction::stageCurrent(QuaZip* zip, const QString& target, const char* func)
{
    // Reads whichever entry the archive is positioned on, so the caller must have moved there
    // first.
    QuaZipFile in(zip);
    if (!in.open(QIODevice::ReadOnly) || in.getZipError() != UNZ_OK)
        return false;
    const bool isFolder = target.endsWith(QLatin1Char('/'));
    if (!makeFolder(isFolder ? target : QFileInfo(target).absolutePath()))
        return false;
    QuaZipFileInfo64 info;
    if (!zip->getCurrentFileInfo(&info))
        return false;
    const QFile::Permissions permissions = info.getPermissions();
    // Folder permissions wait for commit, because a folder without write permission would block
    // the files still to be put into it.
    if (isFolder) {
        if (permissions)
            folderPermissions_.append({target, permissions});
        return true;
    }
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir())
        return false;

    const QString temp = createUniqueFile(targetInfo.absolutePath(), targetInfo.fileName());
    if (temp.isEmpty())
        return false;
    // Recorded before any data is written, so a failure in the steps below still gets the
    // temporary file removed.
    staged_.append({temp, targetInfo.absoluteFilePath(), permissions});
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!ZipUtils::copyDeviceData(in, out) || in.getZipError() != UNZ_OK) {
        ulvoCritical(func) << "Error zip utils";
        return false;
    }
    // Both ends are closed before the last check: buffered data may fail to reach the disk only
    // now, and the entry's checksum is verified on closing.
    out.close();
    in.close();
    if (out.error() != QFileDevice::NoError || in.getZipError() != UNZ_OK) {
        ulvoCritical(func) << "Error zip utils";
        return false;
    }
    return true;
}

bool Extraction::commit(const char* func)
{
    for (Staged& s : staged_) {
        // Set before the rename, so the target appears with its final permissions. When two
        // entries have the same target, the later one replaces the earlier.
        if (s.permissions)
            QFile::setPermissions(s.temp, s.permissions);
        if (!renameOver(s.temp, s.target)) {
            ulvoCritical(func) << "Error zip utils: can't write" << s.target;
            rollback();
            return false;
        }
        s.renamed = true;
    }
    staged_.clear();
    for (const auto& folder : folderPermissions_)
        QFile::setPermissions(folder.first, folder.second);
    done_ = true;
    return true;
}

void Extraction::rollback()
{
    for (const Staged& s : staged_)
        QFile::remove(s.renamed ? s.target : s.temp);
    // Newest first, so that subfolders go before their parents. rmdir removes only empty folders,
    // so one that holds anything else stays.
    for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
        QDir().rmdir(*it);
    staged_.clear();
    createdFolders_.clear();
    done_ = true;
}

} // namespace ulvo::zipdetail
