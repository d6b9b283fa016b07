#pragma once
// The multitudes of the station and their files: the table of multitudes with its lock, the
// multitude folder with its file names, and the reader and writer of the multitude files.
//
// File format (version 0), one line per key, every line ends with CR LF, keys are ASCII, text
// values Windows-1251, integers signed 32-bit decimal:
//
//   LINE              VALUE
//   "Version="        0 (a file may begin without this line)
//   "Multitude="      the file key: the multitude's name, or master host "::" the master's name
//   "CountSect="      number of sections that follow
//   "Section="        section name                         } once per section
//   "CountID="        number of id slots (0: no item)       }
//   "CountIDnoEmpty=" number of items (only when CountID>0) }
//   "ID="             id                                         } once per item, ids ascending
//   "DataSize="       length of the data field                   }
//   "Data="           exactly DataSize raw bytes, then CR LF     } (only when DataSize>0)
//
// A record kept in a block file of its own has the 16 bytes "?type=blockCat\r\n" in front of its
// data (the block file's name part), counted in DataSize.
//
// Files: "<n>__<key>.multitude" (the saved file; the key cut to 100 characters, characters that a
// file name cannot hold replaced by "_"), "<saved>##" (the local copy of a slave: the records of
// the multitude, read back by offset), "temp__<target>" (left by an interrupted write of an older
// writer: adopted at start only when whole and its key has no saved file), "<name>~" (a file found
// unreadable). Names on disk are UTF-8.
//
// Writing is crash-safe: a file is written whole through the platform's win::replaceFile (a
// temporary "." + target + "." + eight characters beside it, synced, renamed over the old one,
// which stays whole until the rename), so no name a reader takes for a multitude file ever shows a
// part of one; temporaries of a process that died are removed by the next folder scan. A
// multitude's `changed` is cleared when the bytes of its saved file are taken, under its lock; the
// disk is written without the lock, and a failed write sets `changed` again, so the next store pass
// retries it (as it writes a change made meanwhile).
//
// Threads and locks: the device thread (commands) and the store thread (storePass) share this
// object. tableLock() guards the table; each multitude's own lock guards the multitude; the table
// lock is always taken first. Multitudes are removed only by storePass (and by the destructor), so
// the store thread may hold a multitude pointer without the table lock between two steps.
#include "syncrelay/multitude.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QFile;

namespace syncrelay {

// Windows colour reference of a trace line: red in the low byte.
constexpr std::uint32_t rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

// Where the device's trace lines go: its trace page and its log file.
class RelayTrace : public ModuleObject {
public:
    virtual ~RelayTrace() = default;
    virtual void trace(const QString& text, std::uint32_t colour) = 0;
    virtual void log(const QString& text) = 0;
};

class RelayStore : public ModuleObject {
public:
    // `folder` is the multitude folder (it must exist); `trace` may be null.
    RelayStore(const QString& folder, RelayTrace* trace);
    ~RelayStore();
    RelayStore(const RelayStore&) = delete;
    RelayStore& operator=(const RelayStore&) = delete;

    // Moves "<project>/MULTITUDE" to "<project>/Multitude" when only the first exists, creates
    // "Multitude" when missing; answers its path.
    static QString prepareFolder(const QString& projectPath);

    QString folder() const { return m_folder; }
    RelayTrace* trace() const { return m_trace; }

    // The file key of a multitude bound to a master (masterIndex > 0, or 0 on a slave for the
    // station's own master is still its name): host "::" the master's name. Given by the command
    // handler, which knows the peers; without it every key is the multitude's name.
    void setMasterKeyResolver(std::function<QString(int masterIndex, const QString& name)> resolver);
    // A slave keeps local copies of every multitude not beginning with "#".
    void setSlave(bool slave) { m_slave = slave; }

    // --- The table ---------------------------------------------------------------------------
    std::recursive_mutex& tableLock() { return m_tableLock; }
    // The multitudes by name; only while tableLock() is held.
    std::map<QString, std::unique_ptr<Multitude>>& multitudes() { return m_multitudes; }
    // The multitude `name`, created when absent and `create` is set; returned with its lock held
    // (the caller unlocks it), or null. `isNew` tells whether it was made by this call.
    Multitude* findMultitude(const QString& name, bool create, bool* isNew = nullptr);
    // Removes a multitude that was cleared and holds no section and no subscriber, with its files.
    // Store thread only. True when it was removed.
    bool removeEmptyMultitude(Multitude* multitude);
    // Whether the multitude has a local copy: bound to a master, or on a slave not beginning with "#".
    bool keepsLocalCopy(const Multitude& multitude) const;

    // --- Files ---------------------------------------------------------------------------------
    QString fileKey(const Multitude& multitude) const;
    // The name of the saved file of a key with the number `number`.
    static QString fileNameFor(int number, const QString& key);
    // The multitude's saved file name (looked up by key, else a new number). Multitude locked.
    QString multitudeFileName(Multitude& multitude);
    // File key to saved file name, as scanned and written.
    std::map<QString, QString> files() const;
    int fileCounter() const;

    // Lists the folder's saved files, gives files without a usable number a new one, drops files
    // left over by interrupted writes whose key has a saved file, and fills files().
    void scanFolder();
    // Loads every scanned file at start (a master's multitudes, "host::name", wait for useMult):
    // with the local copy on a slave for names not beginning with "#". Answers how many loaded.
    int loadAll();
    // Reads one file into `*multitude` (created from the file key when null; handed back). A file
    // that is not recognised is traced, moved to "<name>~", and marks the multitude changed.
    bool loadFile(const QString& fileName, Multitude** multitude, bool lockIt, bool asLocalCopy);
    // Loads the saved file, then the local copy when there is one, then writes the local copy anew.
    bool loadWithLocalCopy(const QString& fileName, Multitude* multitude);
    // Writes the saved file (only when `changed`) or the local copy. False when the file could not
    // be written; the old file is then untouched and `changed` is set. The saved file goes to disk
    // without the multitude's lock (unless the caller holds it); the local copy under it.
    bool writeFile(Multitude& multitude, bool asLocalCopy);
    // The bytes of a record whose data lives in the local copy (marker bytes included); empty when
    // the copy cannot be read. Multitude locked.
    QByteArray readLocalRecord(Multitude& multitude, const MultitudeItem& item);
    // Takes the bytes of the multitude's saved file now, when it has changed (clearing `changed`),
    // for the next store pass to write (or storeAndClear): a thread that goes on with the
    // multitude under its lock (answering with its records) then neither holds the store thread up
    // until it is done nor waits for the disk itself. A failed write sets `changed` again; a newer
    // preparation of the same multitude replaces one not yet written.
    void prepareFile(Multitude& multitude);
    // One pass of the store thread: writes the prepared files, removes emptied multitudes and
    // writes the changed ones.
    void storePass();
    // Writes every multitude's saved file and frees all multitudes (the handler's end).
    void storeAndClear();

    // --- Records and block files ----------------------------------------------------------------
    // Path of the block file of a record: "[temp__]<multitude>_<section>_<id>__<name>" in the
    // folder; empty when a name part is not safe as part of a file name.
    QString blockFilePath(const MultitudeSection& section, int id, const QByteArray& name, bool temporary) const;
    void removeBlockFile(MultitudeSection& section, int id, bool temporary, const QByteArray* name, bool onlyIfExists);
    // Clears the record at `id` (the slot must hold an item); with `remove` the item goes too,
    // unless its record sat in the local copy. Multitude locked.
    void clearItem(MultitudeSection& section, int id, bool remove);

    bool openWithTrace(QFile& file, int mode, bool alsoToLog) const;

private:
    // A saved file or local copy as its bytes were taken under its multitude's lock.
    struct PreparedFile {
        QString multitude; // the multitude's name in the table
        QString savedName;
        QString targetPath;
        QString key;
        QByteArray bytes;
        QElapsedTimer elapsed; // from the taking of the bytes, for the trace line
    };
    // Where a record's data went in a local copy.
    struct Placed {
        MultitudeItem* item;
        std::int64_t offset;
        std::uint32_t size;
    };
    // Multitude locked.
    void buildFile(Multitude& multitude, bool asLocalCopy, PreparedFile& file, std::vector<Placed>& placed);
    // Puts the file in place; false (traced) when it could not be written.
    bool replaceWith(const PreparedFile& file);
    void noteWritten(const PreparedFile& file, bool asLocalCopy);
    void writePrepared();

    void traceLine(const QString& text, std::uint32_t colour, bool alsoToLog) const;
    int nextFileNumber();
    bool readVersion0(const QByteArray& bytes, std::size_t& pos, Multitude*& multitude, bool& lockedHere,
                      bool asLocalCopy);
    void unrecognised(const QString& path, Multitude* multitude);

    QString m_folder;
    RelayTrace* m_trace;
    bool m_slave = false;
    std::function<QString(int, const QString&)> m_masterKey;

    std::recursive_mutex m_tableLock;
    std::map<QString, std::unique_ptr<Multitude>> m_multitudes;

    std::mutex m_preparedLock; // guards m_prepared; taken after a multitude's lock, never before
    std::vector<PreparedFile> m_prepared;
    mutable std::mutex m_filesLock; // guards m_files and m_fileCounter
    std::map<QString, QString> m_files;
    int m_fileCounter = -1;
};

// Longest key or section count a file may state: a bound so that a damaged or hostile file cannot
// make the reader allocate without limit.
inline constexpr int kMaxSlotsPerSection = 1 << 24;

} // namespace syncrelay
