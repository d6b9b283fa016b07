#pragma once
// The trace log files of a host program.
//
// Files live in the folder "logs" below the log root (the environment variable ULVO_LOG_DIR, else
// the program's own folder) and are named "<program>_TraceUlvo_<yyyyMMdd_hhmm>.log" after the
// program's base name and the local time at which the file was opened. A day's first line opens
// a new file. A file that has grown past 100 MiB is not written any more: the next line goes to
// the next file of the current minute ("..._hhmm_001.log", "..._hhmm_002.log", ... when the
// minute's own file is full) and the seven newest files of the program are kept. Files are opened
// for appending, so processes of one program started in the same minute share a file.
//
// A writer holds a shared lock (flock) on the file it has open, for as long as it has it open:
// the cleanup of old files passes over a file that some live process holds (the running station's
// log while a short run of the same program cleans up beside it) and deletes only files nobody
// writes. A lock goes with its process, so a file of a process that died is cleaned up as usual.
// What the cleanup did is written into the logger's own file with its next line, never to the
// process's standard streams.
//
// One line per write, UTF-8; write() flushes at once, append() leaves it to flush() (the trace
// thread appends a whole batch and flushes it once):
//   yyyy.MM.dd hh:mm:ss.zzz; pid=[0042 / 0x002a]; tid=[0000 / 0x0000]; "source"; text;
// Line feeds and carriage returns in the source or the text are removed, so no traced text can
// start a line of its own. Nothing else is escaped.
//
// Only the trace thread uses a logger: it takes no lock.
#include "platform/win/wintypes.h"
#include "tracing/localclock.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

namespace traceulvo {

class Logger {
public:
    static constexpr qint64 kMaxFileSize = 104857600; // 100 MiB
    static constexpr int kKeptFiles = 7;

    // Files of this process's program below the default log root.
    Logger();
    // Files of `program` in `root`/logs.
    Logger(const QString& root, const QString& program);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // ULVO_LOG_DIR when set and not empty, else the folder of the program's executable.
    static QString defaultRoot();
    // The executable's file name up to its first dot.
    static QString defaultProgram();
    // One line as it is written to the file.
    static QByteArray formatLine(LocalTicks time, DWORD processId, DWORD threadId,
                                 const QString& source, const QString& text);
    // The same into `line`, whose room is kept from line to line.
    static void formatLine(QByteArray& line, LocalTicks time, DWORD processId, DWORD threadId,
                           const QString& source, const QString& text);

    // Makes sure a file is open for the current day and is not past the size limit.
    void prepare();
    // Writes one line; a line that cannot be written (no file could be opened) is dropped, and
    // the next write tries again.
    void write(DWORD threadId, const QString& source, const QString& text);
    // The same without flushing.
    void append(DWORD threadId, const QString& source, const QString& text);
    void flush();
    // Closes the open file and opens it again with the same name.
    void reopen();
    // Deletes the program's oldest files until seven are left, passing over the open one and any
    // that another live writer holds; its lines ("Delete oldest log file <path>") go into this
    // logger's file before the next line written.
    void releaseOldestFiles();

    QString folder() const { return m_folder; }
    // The path of the open file, or empty.
    QString currentFile() const;
    // The program's log files in the folder, oldest first.
    QStringList files() const;

private:
    void prepareAt(LocalTicks now);
    void openFileAt(LocalTicks now);
    bool openCurrent();
    void writePending(LocalTicks now);

    QString m_folder;
    QString m_program;
    QDate m_date;
    QFile m_file;
    qint64 m_size = 0; // bytes in the open file, so a write needs no look at the file system
    DWORD m_processId;
    QByteArray m_line;
    QStringList m_pending; // the cleanup's lines, written with the next line
};

} // namespace traceulvo
