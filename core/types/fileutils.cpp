#include "core/types/fileutils.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/errortext.h"
#include "platform/win/heap.h"
#include "platform/win/replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

// The absolute, clean form of a path that may not exist yet, with the symbolic links of its
// existing part resolved.
QString resolvedPath(const QString& path)
{
    QString rest;
    QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    while (!info.exists()) {
        const QString name = info.fileName();
        if (name.isEmpty())
            break;
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        info = QFileInfo(info.absolutePath());
    }
    QString base = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return QDir::cleanPath(rest.isEmpty() ? base : base + QLatin1Char('/') + rest);
}

bool isSameOrInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Copies one file to a temporary file beside the target and renames it over the target; the copy
// keeps the source's permissions.
bool copyFileReplacing(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        ulvoCritical("copyDirectory") << "can't copy" << source << "to" << target;
        return false;
    }
    struct stat st {};
    win::ReplaceOptions options;
    if (::fstat(in.handle(), &st) == 0)
        options.mode = st.st_mode & 0777;
    win::ReplaceStep failed = win::ReplaceStep::None;
    const bool ok = win::replaceFile(QFile::encodeName(target).toStdString(), [&](int fd) {
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            if (chunk.isEmpty() || !win::writeAll(fd, chunk.constData(), static_cast<std::size_t>(chunk.size())))
                return false;
        }
        return true;
    }, options, &failed);
    if (ok)
        return true;
    if (failed == win::ReplaceStep::Rename)
        ulvoCritical("copyDirectory") << "can't remove file" << target;
    else
        ulvoCritical("copyDirectory") << "can't copy" << source << "to" << target;
    return false;
}

bool copyTree(const QString& from, const QString& to, QStringList& chain, QDir::Filters hidden)
{
    const QDir source(from);
    if (!source.exists())
        return false;
    // A folder reached again through a symbolic link would be copied without end.
    const QString canonical = QFileInfo(from).canonicalFilePath();
    if (chain.contains(canonical)) {
        ulvoCritical("copyDirectory") << "folder loop through a link, not copied:" << from;
        return false;
    }
    if (!QDir(to).exists() && !QDir().mkpath(to)) {
        ulvoCritical("copyDirectory") << "can't create directory" << to;
        return false;
    }
    chain.append(canonical);

    bool ok = true;
    const QString sep = QDir::separator();
    for (const QString& name : source.entryList(QDir::Files | hidden, QDir::Unsorted))
        ok = copyFileReplacing(from + sep + name, to + sep + name) && ok;
    for (const QString& name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot | hidden, QDir::Unsorted))
        ok = copyTree(from + sep + name, to + sep + name, chain, hidden) && ok;

    chain.removeLast();
    return ok;
}

const QRegExp& forbiddenChars()
{
    static const QRegExp rx(QStringLiteral("(\\\\|/|\\:|\\*|\\?|\\\"|<|>|;)"), Qt::CaseSensitive, QRegExp::RegExp);
    return rx;
}

} // namespace

namespace {
bool copyDirectoryFiltered(const QString& from, const QString& to, QDir::Filters hidden)
{
    if (!QDir(from).exists())
        return false;
    if (isSameOrInside(resolvedPath(to), resolvedPath(from))) {
        ulvoCritical("copyDirectory") << "can't copy a directory into itself:" << from << "to" << to;
        return false;
    }
    QStringList chain;
    return copyTree(from, to, chain, hidden);
}
} // namespace

bool copyDirectory(const QString& from, const QString& to) { return copyDirectoryFiltered(from, to, QDir::Filters()); }

bool copyDirectoryWithHidden(const QString& from, const QString& to)
{
    return copyDirectoryFiltered(from, to, QDir::Hidden);
}

bool removeDirectory(const QString& path)
{
    return QDir(path).removeRecursively();
}

QString getSafeNameFile(const QString& name, const QChar& rep)
{
    const QRegExp rxForbiddenChars = forbiddenChars(); // a copy: a QRegExp keeps the state of its matches
    ULVO_ASSERT(!rxForbiddenChars.pattern().contains(rep), "getSafeNameFile");
    QString safe = name;
    safe.replace(rxForbiddenChars, QString(rep));
    safe.replace(QLatin1Char('\n'), rep);
    return safe;
}

void removeBOM(const QString& fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        ulvoCritical("removeBOM") << "Can,t open config file" << fileName << "for read";
        return;
    }
    const QByteArray data = in.readAll();
    in.close();
    if (data.size() < 3 || !data.startsWith("\xEF\xBB\xBF"))
        return;

    if (!win::replaceFile(QFile::encodeName(fileName).toStdString(),
                          std::string_view(data.constData() + 3, static_cast<std::size_t>(data.size() - 3))))
        ulvoCritical("removeBOM") << "Can,t write config file" << fileName << std::strerror(errno);
}

QString systemErrorToString(DWORD code)
{
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0,
                       nullptr);
    QByteArray text;
    if (length > 0 && buffer) {
        text = QByteArray(buffer, static_cast<int>(length));
        LocalFree(buffer);
        if (text.size() > 1) {
            if (text.endsWith('\n'))
                text.chop(1);
            if (text.endsWith('\r'))
                text.chop(1);
        }
    } else {
        const auto signedCode = static_cast<std::int32_t>(code);
        const int dispatchNumber = static_cast<int>((code & 0xFFFFu)) - 0x200;
        if (signedCode >= static_cast<std::int32_t>(0x80040200u) && signedCode <= static_cast<std::int32_t>(0x8004FFFFu) &&
            dispatchNumber != 0) {
            text = QByteArray("IDispatch error #") + QByteArray::number(static_cast<int>(code - 0x80040200u));
        } else {
            text = QByteArray("Unknown error 0x") + QByteArray::number(code, 16).toUpper();
        }
    }
    return TextCodecWindows1251::instance()->toUnicode(text);
}

QString lastErrorToString()
{
    return systemErrorToString(GetLastError());
}

void criticalMessage(const QString& text)
{
    const QCoreApplication* app = QCoreApplication::instance();
    const bool guiThread = app && app->thread() == QThread::currentThread();
    win::messageBox(nullptr, text, QCoreApplication::applicationName(), guiThread ? MB_OK | MB_ICONERROR : MB_OK);
}
