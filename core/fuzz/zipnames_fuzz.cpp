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

void removeSandbox();

const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

const char kSandboxStem[] = "/ulvo-zipnames-";

// A folder of this process for the archives and what they unpack; the program works inside it
// (its "cwd"), so that a name that escapes to the working folder lands where it is seen. Never
// destroyed: it is removed at exit, after the static objects.
const QString& sandbox()
{
    static const QString* const path = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + kSandboxStem + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        auto* made = new QString(QString::fromLocal8Bit(pattern));
        if (!QDir().mkpath(*made + QStringLiteral("/cwd")) || !QDir::setCurrent(*made + QStringLiteral("/cwd")))
            std::abort();
        std::atexit(removeSandbox);
        return made;
    }();
    return *path;
}

// Removes the sandbox, and nothing else: only a folder of the temporary folder with its stem.
void removeSandbox()
{
    const QString& path = sandbox();
    if (path.startsWith(QDir::tempPath() + QLatin1String(kSandboxStem)) && path.size() > QDir::tempPath().size() + 16) {
        QDir::setCurrent(QDir::tempPath());
        QDir(path).removeRecursively();
    }
}

// Empties the sandbox but for its working folder.
void clearSandbox()
{
    const QString& path = sandbox();
    for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == QLatin1String("cwd"))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void checkName(const QString& name)
{
    const QString target = QStringLiteral("/sandbox/target");
    if (isSafeEntryName(name)) {
        const QString cleaned = QDir::cleanPath(joinPath(target, name));
        if (!cleaned.startsWith(target + QLatin1Char('/')) || cleaned == target)
            std::abort();
    }
    // Below a prefix: the rest of the name the same.
    const int half = name.size() / 2;
    const QString prefix = name.left(half);
    if (isSafePrefixedName(name, prefix) && name.size() > prefix.size()) {
        const QString cleaned = QDir::cleanPath(joinPath(target, name.mid(prefix.size())));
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
    clearSandbox();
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
        if (!(path == QLatin1String("in.zip") || path == QLatin1String("a") || path.startsWith(QLatin1String("a/")) ||
              path == QLatin1String("cwd")))
            std::abort();
    // The target is a folder or nothing, never a file.
    if (QFileInfo::exists(target) && !QFileInfo(target).isDir())
        std::abort();
    return 0;
}
