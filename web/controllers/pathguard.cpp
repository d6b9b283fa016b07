/*
 * Judges path text from outside in two stages and copies files by replacement. The text checks
 * split a path at either kind of slash and never touch the file system. `confine` runs the ".."
 * check, resolves the nearest existing part of the path, and then compares the result with the
 * roots through `isInside`. That comparison is of text alone, so both sides must be canonical
 * already; `canonicalFolder` makes the roots so. Both public copy functions end in the
 * three-argument `saveCopy`, which hands a filling callback to `win::replaceFile`.
 */
#include "web/controllers/pathguard.h"

#include "platform/win/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <sys/stat.h>

namespace webpaths {

QString slashed(const QString& path)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

namespace {
template <typename Test>
bool anySegment(const QString& path, Test test)
{
    // The segments refer into the text: it lives as long as they do.
    const QString text = slashed(path);
    for (const QStringRef& segment : text.splitRef(QLatin1Char('/')))
        if (test(segment))
            return true;
    return false;
}
} // namespace

bool hasParentSegment(const QString& path)
{
    // The segment must equal "..": "a\..\b" is caught and "a..b" is not. A NUL is looked for
    // apart, since system calls read a path only up to it.
    return path.contains(QChar(0)) || anySegment(path, [](const QStringRef& s) { return s == QLatin1String(".."); });
}

bool hasHiddenSegment(const QString& path)
{
    return anySegment(path, [](const QStringRef& s) { return s.startsWith(QLatin1Char('.')) && s != QLatin1String("."); });
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && name != QLatin1String(".") && name != QLatin1String("..");
}

QString canonicalFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return QString();
    return info.canonicalFilePath();
}

bool isInside(const QString& path, const QString& root)
{
    // An empty root, as `canonicalFolder` gives on failure, would make the prefix "/" below and
    // match every absolute path.
    if (root.isEmpty() || path.isEmpty())
        return false;
    if (path == root)
        return true;
    // The closing slash keeps "/srv/www2" from counting as inside "/srv/www".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString confine(const QString& path, const QStringList& roots)
{
    // This comes before `cleanPath`, which would fold "a/../b" into "b" and hide the segment.
    if (path.isEmpty() || hasParentSegment(path))
        return QString();
    const QString cleaned = QDir::cleanPath(slashed(path));
    if (!QDir::isAbsolutePath(cleaned))
        return QString();
    // The nearest part that exists, resolved; the rest (which does not exist, so it holds no
    // link) appended as it is.
    QString existing = cleaned;
    QString rest;
    // With only "/srv/www" present, "/srv/www/new/a.txt" loses "/a.txt" and then "/new", and
    // `rest` becomes "/new/a.txt".
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        return QString();
    resolved += rest;
    for (const QString& root : roots)
        if (isInside(resolved, root))
            return resolved;
    return QString();
}

namespace {
bool saveCopy(QIODevice& source, const QString& target, const win::ReplaceOptions& options)
{
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly))
        return false;
    // The source may stand at its end after having been written, so it is rewound where it can be.
    if (!source.isSequential() && !source.seek(0))
        return false;
    const auto fill = [&source](int fd) {
        char buffer[65536];
        for (;;) {
            const qint64 got = source.read(buffer, sizeof buffer);
            if (got < 0) {
                // A failed `read` of a QIODevice need not set errno, which the caller is promised.
                errno = EIO;
                return false;
            }
            if (got == 0)
                return true;
            if (!win::writeAll(fd, buffer, std::size_t(got)))
                return false;
        }
    };
    return win::replaceFile(QFile::encodeName(target).toStdString(), fill, options);
}
} // namespace

bool saveCopy(QIODevice& source, const QString& target) { return saveCopy(source, target, {}); }

bool copyFile(const QString& from, const QString& target)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A copy is readable by whom the original is, and no one else.
    struct stat original {};
    // The mode is asked of the open handle, so it belongs to the very file being read even if the
    // path is replaced meanwhile.
    if (::fstat(file.handle(), &original) != 0)
        return false;
    win::ReplaceOptions options;
    options.mode = original.st_mode & 07777;
    return saveCopy(file, target, options);
}

} // namespace webpaths
