#pragma once
// lgst_channel_storage: one channel's values on their way to the disk and back. Raw records of
// "write" tasks are staged in one of two record buffers; refresh() lets the channel's write
// operation take the staged records into the block cache (sorted, filtered) and then writes every
// block with unwritten bytes into the channel's data and index files. walk() serves a read: it
// first lets the write operation take the staged records into the cache (as a refresh does, without
// writing the files), so that a read never answers a record the filter drops afterwards; then the
// blocks of an interval in time order (the cache's fresher copy of a block in place of the
// file's), the newest stored record when the interval lies after every block, then the staged
// records newer than the blocks, then the end. The reader keeps what it answers. A read of a
// channel with an analog filter thus closes the filter's run: the last record staged before it is
// kept.
//
// refresh runs when the staging buffer fills, on the storage manager's sync thread, on flush()
// and at destruction. flush() answers true once nothing is staged, no block has bytes to write
// and the data files are synced: the bytes of every record handed in before it are on the disk,
// not only in the page cache (acknowledgements of the ring rest on it); the index, derived from
// them, is synced when due (lgst_data_storage_file). sync() makes durable what refreshes wrote
// before.
//
// A channel whose data type has no write operation (TEXT, BINARY, UNDEFINED) stages nothing:
// its records are dropped and the first drop is traced.
//
// Threads: one recursive lock held by every operation (lock order: storage manager, channel
// storage, cache, data storage); the cache and the data storage lock it too, as their own. walk
// holds it while it hands copies of blocks to the visitor.
#include "lgst/processing/channels/lgst_interfaces.h"
#include "lgst/storage/data_block_cache.h"
#include "lgst/storage/files/lgst_data_storage_file.h"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace norvane::lgst::storage {

// Holds memory only while it holds records: room for 16 records is taken on the first append,
// doubled as records arrive up to 14,000 bytes, and given back by reset(), so an idle channel
// keeps no staging memory and a busy one about what it stages between flushes.
class record_buffer {
public:
    // Copies what fits; answers (copied, room left); room 0 means full. A full buffer starts over.
    std::pair<std::uint32_t, std::uint32_t> append(const char* bytes, std::uint32_t size);
    // The staged bytes (null and 0 while empty).
    std::pair<char*, std::uint32_t> contents() { return {m_bytes.get(), m_fill}; }
    std::uint32_t size() const { return m_fill; }
    bool holds_memory() const { return m_bytes != nullptr; }
    std::uint32_t memory_bytes() const { return m_capacity; }
    void reset();

private:
    static constexpr std::uint32_t first_room = 16 * record_size;
    std::unique_ptr<char[]> m_bytes;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_fill = 0;
};

// A failed construction: value 0 the data storage, 1 the cache.
struct storage_construction_error : std::runtime_error {
    storage_construction_error(int v, const QString& text) : std::runtime_error(text.toStdString()), value(v) {}
    int value;
};

class lgst_channel_storage {
public:
    lgst_channel_storage(const channel_config* record, ulvo::ITracePage* channel_page);
    ~lgst_channel_storage();
    lgst_channel_storage(const lgst_channel_storage&) = delete;
    lgst_channel_storage& operator=(const lgst_channel_storage&) = delete;

    void set_write_operation(operation::lgst_operation_write_iif* op);
    // Stages raw records; false (nothing staged) when the first record's time is negative.
    bool write_records(const char* bytes, std::uint32_t size);
    std::uint32_t staged_size();
    record_buffer* take_staged();
    const char* last_record();
    const char* set_last_record(const char* record);
    int place_in_cache(const char* records, std::uint32_t size);
    void refresh();
    // refresh and sync, then true when everything handed in is durably in the files.
    bool flush();
    // Syncs what earlier refreshes wrote (data files, then index files, then the folder).
    bool sync();
    // Whether records are staged or blocks have bytes to write.
    bool has_pending();
    bool walk(operation::lgst_operation_read_iif* visitor, std::int64_t from, std::int64_t to);
    // Bytes held by the two record buffers (0 while nothing is staged).
    std::uint32_t record_buffer_bytes();

    std::uint32_t gid() const { return m_gid; }
    data_block_cache& cache() { return *m_cache; }
    files::lgst_data_storage_file& file() { return *m_file; }
    ulvo::ITracePage* page() const { return m_page; }
    std::recursive_mutex& mutex() { return m_lock; }

private:
    void error(const QString& text) { trace(m_page, text, color_error); }

    // First: the cache and the data storage lock it until they are gone.
    std::recursive_mutex m_lock;
    // The two buffers live in the storage; staging and processing swap between them.
    record_buffer m_buffers[2];
    record_buffer* m_processing = &m_buffers[0];
    record_buffer* m_staging = &m_buffers[1];
    std::unique_ptr<data_block_cache> m_cache;
    std::unique_ptr<files::lgst_data_storage_file> m_file;
    operation::lgst_operation_write_iif* m_write_operation = nullptr;
    std::uint32_t m_gid;
    ulvo::ITracePage* m_page = nullptr;
    bool m_drop_traced = false;
};

} // namespace norvane::lgst::storage
