#pragma once
// The two file classes of a channel's file pair (formats in lgst_file_formats.h). The data
// storage owns every object and calls them only under its lock; the classes do no locking.
//
// Writes are positional and checked: a failed or short write answers a negative byte count (or
// the short count), moves no header field and adds no index entry; the caller retries at the
// same position, so a short write never shifts later records.
#include "lgst/storage/files/lgst_file_formats.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace norvane::lgst::storage::files {

// Moves `path` aside: renamed to dir/stem_<local yyyyMMddHHmmssffffff><extension>, a name that no
// pattern of the storage matches. False when the rename failed.
bool move_file_aside(const QString& path);

// Tests: called with each descriptor (file or folder) right after it was synced; null for none.
void set_sync_observer(void (*observer)(int fd));
// Tests: asked before each descriptor is synced; when it answers true the sync is not made and
// fails (EIO), as on a disk that reported an error. Null for none.
void set_sync_failure(bool (*fails)(int fd));
// Syncs a descriptor (fdatasync for a file, fsync for a folder) and tells the observer.
bool sync_descriptor(int fd, bool folder);
// Syncs the folder at `path` (its entries: names made, renamed or removed in it); false when it
// could not be opened or synced.
bool sync_directory(const QString& path);
// Starts the write-back of a file's dirty pages without waiting for it (sync_file_range, WRITE
// only): a sync made afterwards finds its pages on their way and waits for less. Durable is only
// what a later sync_descriptor() answered for; errors are left for that sync to report.
void start_writeback(int fd);
// Runs fn(0) ... fn(count - 1) on the calling thread and up to max_threads - 1 helpers (fewer when
// the system gives no more threads), for work that waits on the disk rather than a processor;
// returns when every call has returned. The helpers are threads kept for the process (started
// when first needed), so a call costs no thread start; calls may be made from several threads
// at once and from within fn.
void on_threads(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t)>& fn);
// Syncs many descriptors together: write-back of all of them is started first, then each is
// synced (fdatasync) on up to max_threads threads, so that the file system commits them in few
// journal transactions rather than one each. Answers whether each sync succeeded, in order.
std::vector<bool> sync_descriptors(const std::vector<int>& fds, std::size_t max_threads);

// Where a storage file lies, in parts a station with thousands of channels need not copy: the
// folder (the storage root, shared by every channel), the channel's own part of it ("/<gid>/",
// shared by the channel's files), the stem (shared with the storage's key of the pair) and the
// extension (a literal). The whole path is made when asked.
struct file_location {
    QString dir;
    QString sub;
    QString stem;
    const char* extension = "";

    QString path() const { return dir + sub + stem + QLatin1String(extension); }
    // The parts of a whole path: the folder up to its last '/' (no sub), the standard extensions
    // apart (any other name is kept whole as the stem). `same_dir` is shared when the folder is it.
    static file_location of(const QString& path, const QString& same_dir = QString());
};

// A descriptor: what the storage files need of a file, without the buffers and private objects of
// a QFile, of which a station with thousands of channels would hold two per pair. The path is
// given to each call that needs it (the owner keeps it in parts).
class plain_file {
public:
    plain_file() = default;
    ~plain_file() { close(); }
    plain_file(const plain_file&) = delete;
    plain_file& operator=(const plain_file&) = delete;

    static bool exists(const QString& path);
    // ReadWrite creates a missing file; NewOnly fails on an existing one.
    bool open(const QString& path, QIODevice::OpenMode mode);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    // Closes and removes the file.
    bool remove(const QString& path);
    // Makes the file's written bytes durable (fdatasync); true for a closed file.
    bool sync();
    // Starts the write-back of the file's dirty pages (see start_writeback); nothing when closed.
    void start_writeback() const;
    // Gives up the descriptor to the caller, who closes it; the file is closed from here on (-1
    // when it was).
    int release();
    QString errorString() const;

private:
    int m_fd = -1;
    int m_errno = 0;
};

class lgst_file_nrvdat {
public:
    // Opens an existing file (read and write) and reads its header.
    explicit lgst_file_nrvdat(const QString& path);
    explicit lgst_file_nrvdat(file_location where);
    // Creates the file when it does not exist and writes `header` with magic, reserved words and
    // version set; an existing file is opened as it is.
    lgst_file_nrvdat(const QString& path, const file_header& header);
    lgst_file_nrvdat(file_location where, const file_header& header);
    ~lgst_file_nrvdat();

    // 1 usable; -1 cannot be opened; -2 not a data file; -3 another version.
    int check();
    bool is_open() const { return m_file.isOpen(); }

    // Writes `count` bytes at `offset` (0: at the logical end) and then the header (begin, end,
    // data_end). Answers the position written at and the bytes written (negative on failure).
    s_written write_block(const char* bytes, std::uint32_t count, std::uint32_t offset);
    std::int64_t read_at(char* buffer, std::int64_t offset, std::uint32_t count);
    bool write_header();
    void set_times(std::int64_t begin, std::int64_t end);
    void set_end(std::int64_t end);
    // Takes back the logical end after a write whose index entry could not be written, so the
    // retry writes at the same place.
    void rewind(std::int64_t end);
    // Cuts the file to `size` bytes (a torn or unindexed tail) and makes it the logical end.
    bool truncate(std::int64_t size);
    // Renames the file (closing it first); false and a debug line when the rename failed.
    bool complete_file(const file_location& to);
    // Closes the descriptor; reopen() opens the same path again.
    void close();
    bool reopen();
    // Makes what was written durable (see plain_file::sync).
    bool sync() { return m_file.sync(); }
    void start_writeback() const { m_file.start_writeback(); }
    // Hands the open descriptor over (closed from here on; reopen() opens the path again).
    int release_descriptor() { return m_file.release(); }

    std::int64_t size() const;
    // The end of the data written so far (header's data_end, or the size for an older header).
    std::int64_t logical_end() const { return m_logical_end; }
    const file_header& header() const { return m_header; }
    // Made from the path when asked (a station holds thousands of these files).
    QString dir() const;
    QString stem() const;
    QString path() const { return m_where.path(); }
    const file_location& location() const { return m_where; }
    const QString& error_text() const { return m_error_text; }

private:
    bool read_header();
    void open_existing();
    void create();

    file_header m_header;
    file_location m_where;
    plain_file m_file;
    QString m_error_text;
    std::int64_t m_logical_end = header_size;
    bool m_checked = false;
};

class lgst_file_nrvdix {
public:
    // Opens an existing index (read and write) and reads its header; `present` tells whether it
    // existed.
    explicit lgst_file_nrvdix(const QString& path);
    explicit lgst_file_nrvdix(file_location where);
    // Creates the file when it does not exist; an empty file gets `header` (magic, words, version).
    lgst_file_nrvdix(const QString& path, const file_header& header);
    lgst_file_nrvdix(file_location where, const file_header& header);
    ~lgst_file_nrvdix();

    // 1 usable; 0 the file does not exist; -1, -2, -3 as the data file; -4 the chain of entries
    // is damaged (error_text says where). Walks and checks every entry against the data file of
    // `data_file_size` bytes, and keeps a sparse table of the chain for lookups. A sound chain
    // that ends at the header's last entry and at the file's end is usable however far it lags
    // behind its data file (an index synced less often than its data file): the records past its
    // last entry are the caller's to index again.
    int check(std::int64_t data_file_size);
    bool is_open() const { return m_file.isOpen(); }
    bool present() const { return m_present; }

    // Appends the entry of a new block (its begin differs from the last entry's) or rewrites the
    // last entry in place (same block); links, header and flush. False when a write failed (the
    // file is as before as far as the chain goes).
    bool add_entry(index_entry& entry, std::uint32_t data_offset);
    bool set_next(std::uint32_t entry_offset, std::uint32_t next_offset);
    // The entry at `offset`, checked; none for 0, outside or unsound entries.
    std::optional<index_entry> read_entry(std::uint32_t offset) const;
    // The first entry of the chain whose [begin, end] holds `time`.
    std::optional<index_entry> find_entry(std::int64_t time) const;
    // The first entry that ends at or after `from` and begins at or before `to`.
    std::optional<index_entry> find_first_entry(std::int64_t from, std::int64_t to) const;
    // The last entry of the chain, read back from the file (none when the chain is empty or the
    // read fails); its links are kept in memory, for every write.
    std::optional<index_entry> last_entry() const;
    std::optional<index_entry::links> last_links() const;
    std::uint32_t entry_count() const { return m_entry_count; }

    bool write_header();
    void set_times(std::int64_t begin, std::int64_t end);
    void set_end(std::int64_t end);
    void move_aside();
    bool rename(const file_location& to);
    void close();
    bool reopen();
    // Makes what was written durable (see plain_file::sync).
    bool sync() { return m_file.sync(); }
    void start_writeback() const { m_file.start_writeback(); }
    // Hands the open descriptor over (closed from here on; reopen() opens the path again).
    int release_descriptor() { return m_file.release(); }

    const file_header& header() const { return m_header; }
    QString path() const { return m_where.path(); }
    const file_location& location() const { return m_where; }
    const QString& error_text() const { return m_error_text; }
    std::int64_t size() const;
    // The data file's size used to check entries (kept current by the storage).
    void set_data_file_size(std::int64_t size) { m_data_file_size = size; }

private:
    bool read_header();
    void open_existing();
    void create();
    void remember(const index_entry& entry);
    std::optional<index_entry> walk_from(std::int64_t from, std::int64_t to, bool containing) const;

    file_header m_header;
    file_location m_where;
    mutable plain_file m_file;
    QString m_error_text;
    // What a write needs of the last entry: its links, and its place and size in the file. A
    // station keeps thousands of indexes open; the whole entry (state changes too) stays on disk.
    struct last_place {
        index_entry::links nav;
        std::uint32_t data_offset = 0;
        std::uint32_t stored_size = 0;
    };
    std::optional<last_place> m_last;
    bool m_present = false;
    bool m_checked = false;
    std::int64_t m_data_file_size = 0;
    std::uint32_t m_entry_count = 0;
    // Every 8th entry's begin and offset, ascending: where a lookup starts its walk.
    std::vector<std::pair<std::int64_t, std::uint32_t>> m_sparse;
};

// Rebuilds the index of an open data file from its records (one entry per 14,000 bytes). Only
// the leading run of records with times above 0 in non-decreasing order is indexed; a data file
// whose later bytes break that order is cut after the run. Answers the rebuilt index, opened.
std::unique_ptr<lgst_file_nrvdix> rebuild_index(lgst_file_nrvdat& data, std::uint32_t gid, const QString& type_letter);

} // namespace norvane::lgst::storage::files
