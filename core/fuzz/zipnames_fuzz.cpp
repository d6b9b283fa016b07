// Entry names of zip archives from outside. The name check: a name it lets through is unpacked
// below the target folder and never is the folder itself. Unpacking: an archive whose entries bear
// names made of the input writes nothing outside the folder it is unpacked into, whatever the
// names (empty, ".", "..", absolute, backslashes, unreadable in code page 866).
#include "core/types/zip.h"
#include "core/types/zipstaging_p.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextCodec>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace ulvo::zipdetail;

namespace {

const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

// A folder of this process for the archives and what they unpack.
const QString& sandbox()
{
    static const QString path = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/ulvo-zipnames-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { QDir(sandbox()).removeRecursively(); });
        return QString::fromLocal8Bit(pattern);
    }();
    return path;
}

void checkName(const QString& name)
{
    const QString target = QStringLiteral("/sandbox/target");
    if (isSafeEntryName(name)) {
        const QString cleaned = QDir::cleanPath(target + QLatin1Char('/') + name);
        if (!cleaned.startsWith(target + QLatin1Char('/')) || cleaned == target)
            std::abort();
    }
    // Below a prefix: the rest of the name the same.
    const int half = name.size() / 2;
    const QString prefix = name.left(half);
    if (isSafePrefixedName(name, prefix) && name.size() > prefix.size()) {
        const QString cleaned = QDir::cleanPath(target + QLatin1Char('/') + name.mid(prefix.size()));
        if (!cleaned.startsWith(target + QLatin1Char('/')) || cleaned == target)
            std::abort();
    }
}

// Every path below `folder`, relative.
QStringList everything(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Up to eight names, one a line; bytes in code page 866 as the archives hold them.
    QTextCodec* cp866 = ibm866();
    if (!cp866)
        std::abort();
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).split('\n');
    QStringList names;
    for (const QByteArray& line : lines.mid(0, 8))
        names << cp866->toUnicode(line);
    for (const QString& name : names)
        checkName(name);

    // An archive of these names, unpacked into sandbox/a/target.
    QDir(sandbox()).removeRecursively();
    const QString base = sandbox() + QStringLiteral("/a");
    const QString target = base + QStringLiteral("/target");
    if (!QDir().mkpath(base))
        std::abort();
    const QString archive = sandbox() + QStringLiteral("/in.zip");
    {
        QuaZip zip(archive);
        setNameCodecs(zip);
        if (!zip.open(QuaZip::mdCreate))
            std::abort();
        for (const QString& name : names) {
            QuaZipFile entry(&zip);
            if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
                continue;
            entry.write("x");
            entry.close();
        }
        zip.close();
    }
    const QStringList written = extractDirectory(archive, target);
    for (const QString& path : written)
        if (!QDir::cleanPath(path).startsWith(target + QLatin1Char('/')))
            std::abort();
    // Nothing beside the target folder, nothing beside the archive.
    for (const QString& path : everything(base))
        if (!(path == QLatin1String("target") || path.startsWith(QLatin1String("target/"))))
            std::abort();
    for (const QString& path : everything(sandbox()))
        if (!(path == QLatin1String("in.zip") || path == QLatin1String("a") || path.startsWith(QLatin1String("a/"))))
            std::abort();
    // The target is a folder or nothing, never a file.
    if (QFileInfo::exists(target) && !QFileInfo(target).isDir())
        std::abort();
    return 0;
}
