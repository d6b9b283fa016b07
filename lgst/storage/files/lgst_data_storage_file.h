#pragma once
// lgst_data_storage_file: a channel's values in pairs of data and index files, all in one
// directory per channel: <root>/<low>.<high>/ with root = <storage folder>/<project>/lgst.
//
// A pair's stem is "<low>_<high>_<start>_<end>": start the time of the block that opened the
// pair (its seed's time for a seeded block), end "-" while the pair is written and the time of
// its last record once completed; both 14 digits "yyyyMMddhhmmss" of the record times without
// zone conversion. A data file is completed when its size reaches 10,485,760 bytes after a
// write; the next write opens a new pair.
//
// Opening a pair checks it whole: a data file that fails its check (open, magic, version) is
// moved aside and skipped; an index that is missing is rebuilt, one that fails its check (also a
// damaged chain: sizes, offsets, links, an entry half written) is moved aside and rebuilt; an
// index whose sound chain lags behind its data file (synced before its last entries were
// written) is kept, and the records past its last entry (a kill between the data and the index
// write, a power loss before the index was synced) are indexed when they are whole and in time
// order, the rest is cut off. At construction the newest "-" pair is continued; older "-" pairs
// (a completion whose rename failed) are completed first.
//
// Durability: the data files hold the points; an index is derived from its data file and is
// rebuilt or completed from it at the next open. So a sync makes the data files durable (what a
// flush acknowledges) and writes the index entries without waiting for them; an index is synced
// when its pair is completed (before the rename) or closed, at the first sync after its pair was
// created (its first entry may hold a seed that no data file holds), and otherwise once its
// oldest write not synced is index_sync_interval() old. Every 60 s keeps the work of an open after a power loss
// to re-indexing a minute of records a channel (a few blocks read from its data file) while a
// station that flushes once a second syncs one file a channel instead of two.
//
// Writes: a block's bytes go to the pair it started in while that pair is current (a block never
// spans two data files: when its pair was completed or could not be continued, its rest gets an
// entry of its own in the new pair). A failed or short write marks nothing written, moves no
// header time and adds no entry: it is traced and the next refresh writes the same bytes at the
// same place. A pair whose files did not open gets no write.
//
// Descriptors: each channel keeps its current pair open. When the process holds more storage
// files than its descriptor budget allows, a storage closes its files after each write, after it
// opened (its current pair checked and continued), after its last block or a walk was read and
// after a sync (they open again on the next use); a close syncs what the pair wrote first.
// The close after a write hands the pair's two descriptors to a queue of the process instead:
// they stay open (and counted) until the queue holds enough of them, a flush comes, or the pair
// is used again, and are then synced all together (data files, then the index files that are
// due) and closed; an index closed so unsynced is opened again for its sync when it is due or
// its pair is closed for good. A pair whose queued sync failed is not durable: the next sync of
// the storage answers false. close_files() closes them on request.
//
// Threads: every operation holds the storage's lock (a recursive mutex, the last in the lock
// order: manager, channel storage, cache, data storage; the channel storage's own when it gives
// it, as a station has one storage per channel); nothing under it calls out.
#include "lgst/storage/files/lgst_files.h"
#include "lgst/storage/lgst_data_storage.h"
#include "tracing/itracepage.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace norvane::lgst::storage {

// The storage root of the project: <storage folder>/<project name>/lgst. Tests and tools set it;
// by default it comes from the project environment.
void set_storage_root(const QString& root);
QString storage_root();

// The number of storage files open in the process, and the budget above which storages close
// their files after each write (the descriptor limit, raised to its hard maximum at the first
// call, less a reserve for everything else).
int open_storage_files();
int storage_file_budget();
// Sets the budget (tests; 0 returns to the one from the descriptor limit).
void set_storage_file_budget(int budget);

// How long an index written may wait for its sync (60 s, following the time scale), and a setting
// of it for tests (negative returns to the default; 0 syncs the indexes at every sync).
std::chrono::milliseconds index_sync_interval();
void set_index_sync_interval(std::chrono::milliseconds interval);

namespace files {

// Syncs and closes every pair's descriptors waiting in the close queue (data files, then the
// index files that were due when queued, many at once); returns when they are closed. A flush
// calls it before its own syncs.
void drain_pending_closes();

struct close_ticket;

class lgst_data_storage_file : public lgst_data_storage {
public:
    lgst_data_storage_file(const channel_config* record, ulvo::ITracePage* trace_page,
                           std::recursive_mutex* shared_lock = nullptr);
    ~lgst_data_storage_file() override;

    std::unique_ptr<lgst_data_block> read_block(std::int64_t from, std::int64_t to) override;
    std::unique_ptr<lgst_data_block> read_next_block(const lgst_data_block& block) override;
    s_written write(lgst_data_block* block) override;
    std::unique_ptr<lgst_data_block> read_last_block() override;

    // Reads the records a cached block released (its first held_from() bytes, from its place in
    // pair file_key) into `out`; false when they cannot be read.
    bool read_released(const lgst_data_block& block, char* out);

    // Makes every record written since the last call durable: for each pair written, its data
    // file; the index files too when index_sync_due(), each after its data file (an index entry
    // never points at data a crash could lose); then the channel's folder when files were
    // created or renamed, and the storage root when the channel's folder may be new to it. A pair
    // closed in between was made durable, index too, when it closed (one whose sync then failed
    // is opened again to be synced). False when a file could not be synced (the caller does not
    // take the writes as stored; they are synced again at the next call).
    bool sync();
    // The same in three steps, for a caller that syncs many storages together and runs each step
    // on all of them before the next one (the file system then commits the syncs of one step
    // together): the data file of each pair written; the index file of each pair written (all of
    // them, due or not), after its data file again when the pair was written since; the folder.
    // Each answers false when a sync failed; what failed stays to be synced at the next call.
    bool sync_data_files();
    bool sync_index_files();
    // Whether an index written waits for its sync since index_sync_interval() or longer.
    bool index_sync_due();
    bool sync_folder();
    // The folder step in two parts, for a caller that syncs a root shared by many channels once
    // for all of them: the channel's folder alone (its new and renamed files), then, when
    // root_needs_sync(), the storage root that holds the channel folder's name, after which that
    // caller tells root_synced().
    bool sync_channel_folder();
    // Whether the channel's folder holds names (new or renamed files) not synced yet.
    bool folder_needs_sync();
    bool root_needs_sync();
    void root_synced();
    // The storage root, ending without '/' (shared by every channel of the process).
    const QString& root() const { return m_root; }
    // Whether records written, names made (also the channel folder's own) or an index that is
    // due wait for a sync.
    bool needs_sync();
    // Start the write-back of the files the next sync_data_files() or sync_index_files() syncs,
    // for a caller that starts it on every storage before it syncs any.
    void start_data_writeback();
    void start_index_writeback();

    // Closes the files of every pair (they open again when used).
    void close_files();
    // Closes the files of every pair that is not being written (and of that one too while the
    // process is over its budget).
    void close_idle();

    // The channel's folder, ending in '/'.
    QString channel_dir() const { return m_root + m_sub; }
    // The stem of the pair being written; empty when none.
    QString current_stem() const;
    bool need_new_file() const { return m_need_new_file; }
    // Whether the pair being written is open and takes the next write (which then opens no file
    // beyond what the completion of a full pair closes first).
    bool current_pair_open();

private:
    struct pair_key {
        std::int64_t from;
        QString stem;
        bool operator<(const pair_key& o) const { return from != o.from ? from < o.from : stem < o.stem; }
    };
    struct file_pair {
        std::int64_t to = 0; // 0: being written
        std::unique_ptr<lgst_file_nrvdat> data;
        std::unique_ptr<lgst_file_nrvdix> index;
        bool failed = false; // did not open: skipped by reads
        bool counted = false; // its two files count as open
        std::int64_t id = 0;  // the blocks' file_key
        bool data_durable = false; // its data file was synced after its last write
        // Its descriptors wait in the close queue (the files are closed here); settled before
        // the pair is used or synced again.
        std::shared_ptr<close_ticket> closing;
        bool sync_failed = false; // a queued sync failed where no caller could be told
    };
    using pair_map = std::map<pair_key, file_pair>;

    void scan_directory();
    void open_current();
    bool open_pair(pair_map::iterator it);
    bool ensure_open(file_pair& pair);
    // Syncs what the pair wrote, then closes its files.
    void close_pair(file_pair& pair);
    // The same through the close queue: the descriptors are synced and closed with others later.
    void close_pair_later(file_pair& pair);
    // Waits for the queued close of the pair's descriptors (draining the queue when it still
    // holds them); true when they were synced (the data file durable; the index too unless it was
    // closed unsynced, and then it still waits for its sync).
    bool settle_closing(file_pair& pair);
    bool sync_pair(file_pair& pair);
    // Syncs the pair's data file unless it is durable since its last write; false, traced, when it
    // could not be.
    bool sync_data_of(file_pair& pair);
    // Runs `step` on every pair written since its last sync (forgetting pairs that are gone);
    // true when every step answered true.
    template <class Step>
    bool each_unsynced_pair(Step step);
    // Notes pair `id` written (its index from then on waits for a sync too).
    void mark_unsynced(std::int64_t id);
    // Whether a pair written may have a data file not durable yet (kept as a flag: a flush asks
    // every storage of the station, and most have their data durable and their index waiting).
    bool data_needs_sync();
    void close_over_budget();
    std::unique_ptr<lgst_data_block> last_block_of_current();
    void index_tail(const pair_key& key, file_pair& pair);
    pair_map::iterator create_pair(std::int64_t start, const char* first, const char* last);
    void complete_pair(pair_map::iterator it, std::int64_t end_time);
    std::unique_ptr<lgst_data_block> make_block(pair_map::iterator it, const index_entry& entry);
    pair_map::iterator find_by_id(std::int64_t id);
    void trace_error(const QString& text);

    ulvo::ITracePage* m_trace_page;
    // The channel's folder in two parts, shared by the locations of its files: the storage root
    // (one copy for every channel) and "/<gid>/".
    QString m_root;
    QString m_sub;
    pair_map m_files;
    pair_map::iterator m_current;
    bool m_need_new_file = false;
    // Pairs (ids) written since their index was last synced (their data files may be durable:
    // see file_pair::data_durable), since when, and whether files were created or renamed.
    std::set<std::int64_t> m_unsynced;
    std::chrono::steady_clock::time_point m_index_since;
    bool m_index_new = false; // a pair created since: its index is due at once
    bool m_data_unsynced = false; // written (or a queued sync failed) since the data files were synced
    bool m_folder_unsynced = false;
    // The channel's folder may be new since the root was last synced (made by this storage, or
    // by a run that ended before it synced the root).
    bool m_root_unsynced = true;
    std::int64_t m_next_id = 1;
    std::unique_ptr<std::recursive_mutex> m_own_lock;
    std::recursive_mutex& m_lock;
};

} // namespace files
} // namespace norvane::lgst::storage
