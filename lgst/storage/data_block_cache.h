#pragma once
// data_block_cache: a channel's blocks in memory, in the order of their begin times. Records are
// appended to the newest block; a full newest block is followed by a new one seeded with its last
// record. The refresh takes the blocks with bytes to write (take_dirty), which also drops the
// blocks that are no longer relevant (full, written, untouched for 60 s).
//
// Keys are (begin, serial): two blocks with one begin (every record of a full block at the time
// its successor is seeded with) both stay, so a block with bytes to write is never replaced.
//
// The cache owns its blocks; a block leaves only through take_dirty or the destructor, both under
// the channel storage's lock, which every caller holds (lock order: channel storage, cache, data
// storage). The cache's lock is recursive: the channel storage's own when it gives it (a station
// has one cache per channel), else one of the cache's.
#include "lgst/storage/lgst_data_block.h"

#include "tracing/itracepage.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace norvane::lgst::storage {

class data_block_cache {
public:
    // Creates the child page "cache" (id 500) under `parent` and the counters on it. Lines about
    // single additions, blocks and drops are detailed lines (tracing_details); failures always show.
    explicit data_block_cache(ulvo::ITracePage* parent, std::recursive_mutex* shared_lock = nullptr);
    ~data_block_cache();
    data_block_cache(const data_block_cache&) = delete;
    data_block_cache& operator=(const data_block_cache&) = delete;

    // Appends whole records to the newest block (making blocks as needed); answers the blocks
    // that received bytes, in order (a full newest block comes first with none).
    std::list<lgst_data_block*> add(const char* bytes, std::uint32_t count);
    // Inserts a block read from a file unless its begin is cached already (then the caller keeps
    // it): answers the list holding it when taken.
    std::list<lgst_data_block*> add_block(std::unique_ptr<lgst_data_block>& block);
    // The first block (ascending) that begins at t, or holds t (begin <= t < end, or an open end).
    lgst_data_block* find(std::int64_t t);
    // The first block that holds x or lies after it and whose end is not y (or is open).
    lgst_data_block* find(std::int64_t x, std::int64_t y);
    std::unique_ptr<lgst_data_block> create_block(const char* seed);
    // A new newest block seeded with the newest block's last record (a data file was completed).
    void start_next_block();
    // The newest block's last record (its seed when it is an empty seeded block); null when empty.
    const char* last_record();
    // Copies `record` over the newest stored record: into the newest block, or, when that holds
    // only its seed, into the block before it (whose last record the seed is) and the seed. When
    // that block lies in a completed data file (sealed, or no longer cached), the record is
    // stored as the seeded block's first record instead: a completed file is never rewritten.
    const char* replace_last_record(const char* record);
    std::vector<lgst_data_block*> take_dirty();
    // Every block, ascending (for the walk; the caller holds the channel storage's lock).
    std::vector<lgst_data_block*> blocks();
    std::uint64_t total_bytes();
    // Bytes the blocks hold for records.
    std::uint64_t memory_bytes();
    std::size_t block_count();
    bool is_empty();
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    ulvo::ITracePage* page() const { return m_page; }

private:
    using key = std::pair<std::int64_t, std::uint64_t>;
    struct entry {
        std::int64_t end;
        std::unique_ptr<lgst_data_block> block;
    };
    void log(const QString& text, ulvo::TraceColor color = color_log);
    // Moves the counters of the page's table ("blocks", "add", "del") and shows them while the
    // tracer records; show_blocks writes the "blocks" row without storing it.
    void count_blocks(int blocks, int added, int dropped);
    void show_blocks(int value);
    std::map<key, entry>::iterator insert(std::unique_ptr<lgst_data_block> block);

    std::map<key, entry> m_blocks;
    ulvo::ITracePage* m_page = nullptr;
    // The table's counters: kept in the cache (one per channel), under its lock.
    ulvo::ITraceTable* m_table = nullptr;
    int m_count_blocks = 0;
    int m_count_added = 0;
    int m_count_dropped = 0;
    std::unique_ptr<std::recursive_mutex> m_own_lock;
    std::recursive_mutex& m_lock;
    std::uint64_t m_serial = 0;
};

} // namespace norvane::lgst::storage
