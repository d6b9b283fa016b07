#include "tracing/logger.h"

#include "platform/win/envnames.h"
#include "platform/win/library.h"
#include "platform/win/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace traceulvo {
namespace {

const QString kNameMiddle = QStringLiteral("_TraceUlvo_");
const QString kNameEnd = QStringLiteral(".log");

// The program's file as the platform keeps it, read once per process: each start of the trace
// thread asks for it twice (the settings key, the log files' name), and resolving it anew each
// time was a good part of a start.
QString executablePath()
{
    char path[PATH_MAX];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? QFile::decodeName(QByteArray(path, static_cast<int>(n))) : QString();
}

// "<number> / 0x<hex>" with both zero-padded to at least four digits.
void appendId(QByteArray& line, DWORD id)
{
    char digits[24];
    int n = 0;
    for (DWORD v = id; v != 0 || n < 4; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0)
        line += digits[--n];
    line += " / 0x";
    static constexpr char kHex[] = "0123456789abcdef";
    for (DWORD v = id; v != 0 || n < 4; v >>= 4)
        digits[n++] = kHex[v & 0xF];
    while (n > 0)
        line += digits[--n];
}

void appendDigits(char*& p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    p += width;
}

// "yyyy.MM.dd hh:mm:ss.zzz"
void appendStamp(QByteArray& line, LocalTicks time)
{
    const LocalFields f = splitTicks(time);
    char stamp[24];
    char* p = stamp;
    appendDigits(p, f.year, 4);
    *p++ = '.';
    appendDigits(p, f.month, 2);
    *p++ = '.';
    appendDigits(p, f.day, 2);
    *p++ = ' ';
    appendDigits(p, f.hour, 2);
    *p++ = ':';
    appendDigits(p, f.minute, 2);
    *p++ = ':';
    appendDigits(p, f.second, 2);
    *p++ = '.';
    appendDigits(p, f.millisecond, 3);
    line.append(stamp, static_cast<int>(p - stamp));
}

// The text in UTF-8 without its line feeds and carriage returns (a lone surrogate becomes
// U+FFFD, as QString::toUtf8 writes it).
void appendClean(QByteArray& line, const QString& text)
{
    const int start = line.size();
    line.resize(start + text.size() * 3);
    char* out = line.data() + start;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    while (p != end) {
        char32_t c = *p++;
        if (c < 0x80) {
            if (c != u'\n' && c != u'\r')
                *out++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    line.resize(static_cast<int>(out - line.data()));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the writer's shared lock on the open file; false when the path no longer names the file
// that is open: a cleanup beside it (which locks a file exclusively before it deletes it) deleted
// it between the open and the lock. Where the file system takes no locks the file is written all
// the same.
bool lockInPlace(const QFile& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return true;
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return true;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0)
        return true;
    return ::stat(QFile::encodeName(file.fileName()).constData(), &named) == 0 && sameFile(held, named);
}

enum class Removal { Removed, Gone, Held, Failed };

// Deletes the file at `path` unless a live process holds it: the file is locked exclusively first,
// which fails while any writer holds its shared lock (a lock goes with its process, so a file of a
// process that died is free).
Removal removeUnheld(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? Removal::Gone : Removal::Failed; // another cleanup took it
    Removal result = Removal::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        result = Removal::Held;
    } else {
        // Locked (or on a file system without locks). A file deleted and made again since the
        // folder was listed is another, newer one: it stays.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0)
            result = Removal::Gone;
        else if (!sameFile(held, named))
            result = Removal::Held;
        else if (::unlink(name.constData()) == 0)
            result = Removal::Removed;
        else if (errno == ENOENT)
            result = Removal::Gone;
    }
    ::close(fd);
    return result;
}

QString minuteText(LocalTicks now)
{
    const LocalFields f = splitTicks(now);
    return QString::asprintf("%04d%02d%02d_%02d%02d", f.year, f.month, f.day, f.hour, f.minute);
}

} // namespace

Logger::Logger() : Logger(defaultRoot(), defaultProgram()) {}

Logger::Logger(const QString& root, const QString& program)
    : m_folder(QDir(root).filePath(QStringLiteral("logs"))), m_program(program),
      m_date(dateOf(localNow())), m_processId(GetCurrentProcessId())
{
}

Logger::~Logger() = default;

QString Logger::defaultRoot()
{
    const char* root = std::getenv(win::env::kLogDir);
    if (root && *root)
        return QFile::decodeName(root);
    return QFileInfo(executablePath()).absolutePath();
}

QString Logger::defaultProgram() { return QFileInfo(executablePath()).baseName(); }

QByteArray Logger::formatLine(LocalTicks time, DWORD processId, DWORD threadId,
                              const QString& source, const QString& text)
{
    QByteArray line;
    formatLine(line, time, processId, threadId, source, text);
    return line;
}

void Logger::formatLine(QByteArray& line, LocalTicks time, DWORD processId, DWORD threadId,
                        const QString& source, const QString& text)
{
    line.resize(0);
    line.reserve(80 + source.size() * 3 + text.size() * 3);
    appendStamp(line, time);
    line += "; pid=[";
    appendId(line, processId);
    line += "]; tid=[";
    appendId(line, threadId);
    line += "]; \"";
    appendClean(line, source);
    line += "\"; ";
    appendClean(line, text);
    line += ";\n";
}

void Logger::prepare() { prepareAt(localNow()); }

void Logger::prepareAt(LocalTicks now)
{
    const QDate today = dateOf(now);
    if (m_date != today || !m_file.isOpen()) {
        m_date = today;
        openFileAt(now);
        if (!m_file.isOpen())
            return;
    }
    if (m_size > kMaxFileSize) {
        // Roll over to the next file rather than drop lines, and keep the folder bounded.
        openFileAt(now);
        releaseOldestFiles();
    }
}

void Logger::openFileAt(LocalTicks now)
{
    m_file.close();
    QDir().mkpath(m_folder);
    // The minute's own file, or the first numbered one of the minute that is not full.
    const QString stem = m_program + kNameMiddle + minuteText(now);
    QString path = QDir(m_folder).filePath(stem + kNameEnd);
    for (int n = 1; n < 1000 && QFileInfo(path).size() > kMaxFileSize; ++n)
        path = QDir(m_folder).filePath(stem + QString::asprintf("_%03d", n) + kNameEnd);
    m_file.setFileName(path);
    openCurrent();
}

bool Logger::openCurrent()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            break;
        if (lockInPlace(m_file) || attempt == 2) {
            m_size = m_file.size();
            return true;
        }
        m_file.close(); // deleted under it: the same name opens a new file
    }
    m_size = 0;
    qCritical().noquote() << "PageSpace::prepareFileLog(), logfile" << m_file.fileName()
                          << "open error";
    return false;
}

void Logger::write(DWORD threadId, const QString& source, const QString& text)
{
    if (m_file.isOpen())
        m_size = m_file.size();
    append(threadId, source, text);
    flush();
}

void Logger::append(DWORD threadId, const QString& source, const QString& text)
{
    const LocalTicks now = localNow();
    prepareAt(now);
    if (!m_file.isOpen())
        return;
    if (!m_pending.isEmpty())
        writePending(now);
    formatLine(m_line, now, m_processId, threadId, source, text);
    const qint64 written = m_file.write(m_line);
    if (written > 0)
        m_size += written;
}

void Logger::writePending(LocalTicks now)
{
    const QStringList pending = std::exchange(m_pending, QStringList());
    for (const QString& text : pending) {
        formatLine(m_line, now, m_processId, 0, QStringLiteral("SYSTEM"), text);
        const qint64 written = m_file.write(m_line);
        if (written > 0)
            m_size += written;
    }
}

void Logger::flush()
{
    if (!m_file.isOpen())
        return;
    m_file.flush();
    // Other processes of the program may share the file: learn its real size once a batch.
    m_size = m_file.size();
}

void Logger::reopen()
{
    if (!m_file.isOpen())
        return;
    // The lock is kept while the file is closed and opened again (a copy of the descriptor holds
    // it), so that a cleanup beside it never finds the file free.
    const int kept = ::fcntl(m_file.handle(), F_DUPFD_CLOEXEC, 0);
    m_file.close();
    openCurrent();
    if (kept >= 0)
        ::close(kept);
}

QString Logger::currentFile() const { return m_file.isOpen() ? m_file.fileName() : QString(); }

QStringList Logger::files() const
{
    const QString prefix = m_program + kNameMiddle;
    QStringList names;
    const QStringList all =
        QDir(m_folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
    for (const QString& name : all) {
        if (name.size() >= prefix.size() + kNameEnd.size() && name.startsWith(prefix) &&
            name.endsWith(kNameEnd))
            names.append(name);
    }
    // The local time in the names makes this the order in which the files were made.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

void Logger::releaseOldestFiles()
{
    const QStringList names = files();
    const QString open = m_file.isOpen() ? QFileInfo(m_file.fileName()).fileName() : QString();
    qsizetype excess = names.size() - kKeptFiles;
    for (const QString& name : names) {
        if (excess <= 0)
            break;
        if (name == open)
            continue;
        const QString path = QDir(m_folder).filePath(name);
        const Removal removal = removeUnheld(path);
        if (removal == Removal::Held)
            continue; // another live process writes it
        --excess;
        if (removal == Removal::Gone)
            continue;
        // Into this program's own log, not onto the process's streams: a short run of the
        // program (a command that answers in one line) prints nothing of its cleanup.
        m_pending << (removal == Removal::Removed ? QStringLiteral("Delete oldest log file ")
                                                  : QStringLiteral("Can not delete oldest log file ")) +
                         path;
    }
}

} // namespace traceulvo
