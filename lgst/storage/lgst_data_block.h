#pragma once
// lgst_data_block: up to 1000 records (14,000 bytes) of one channel in memory, with the index
// entry that describes them kept current as records arrive (index_record). The cache makes blocks
// and appends to the newest one; the data storage writes a block's new bytes into the current
// data file and its entry into the index, and reads blocks back from the files.
//
// The begin of a block is the time of its seed record when it was started from one (the last
// record of the block before it), else the time of its first record; its end the time of its
// last record (0 while it holds none). An empty seeded block's last record is its seed.
//
// Placement (kept by the data storage): the pair the block's bytes went to (file_key, -1 for
// none yet), its data offset there and file_base, the first byte of the block that belongs to
// that pair (0 unless the block's rest had to move to a new pair).
//
// Dirty: the block has bytes to write or may still grow. A full block becomes clean after its
// last write, a sealed one (its data file was completed) too. Relevance: a block that is not
// full or is dirty is relevant; otherwise only within 60 s (divided by the time scale) of its
// creation or its last touch.
//
// Memory: a block holds room for the records it stores, grown in steps up to 14,000 bytes as
// records arrive, so the newest block of a channel that stores few records stays small. Once its
// bytes are in a data file (placed in a pair, from its first byte), release_written() lets go of
// the written records but the last one: the block then holds its bytes from held_from() on (the
// unwritten ones and the last record), and whoever needs the whole block reads the rest from the
// file. Its summary (the index entry) is kept current without the released records: a running
// summary of every record but the last, finished with the last one whenever it changes.
// Pointers into the records (held(), last_record(), unwritten()) hold until the next append,
// load or release.
//
// Threads: a block has no lock. The cache's owner changes it under the channel storage's lock;
// touch() is atomic; readers get copies (snapshot()).
#include "lgst/common/lgst_common.h"
#include "lgst/storage/files/lgst_file_formats.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace norvane { class debug_counters; }

namespace norvane::lgst::storage {

using files::index_entry;

// The process-wide block counters ("datablocks", "add", "del"), set by the storage manager's
// thread while it runs; blocks count into them while they are set.
void set_block_counters(std::shared_ptr<debug_counters> counters);
std::shared_ptr<debug_counters> block_counters();

class index_record {
public:
    std::int64_t begin() const { return m_entry.begin; }
    std::int64_t end() const { return m_entry.end; }
    index_entry& entry() { return m_entry; }
    const index_entry& entry() const { return m_entry; }
    std::uint32_t data_offset = files::header_size;
    std::uint32_t data_size = 0;
    bool seeded = false;

private:
    index_entry m_entry;
};

class lgst_data_block {
public:
    // A new empty block, seeded with a copy of `seed` when given.
    explicit lgst_data_block(const char* seed = nullptr);
    // A block over records read from a file: takes the buffer (`capacity` bytes, at least the
    // entry's data size up to 14,000) and the entry; clean.
    lgst_data_block(std::unique_ptr<char[]> records, const index_entry& entry, std::uint32_t capacity = block_bytes);
    ~lgst_data_block();
    lgst_data_block(const lgst_data_block&) = delete;
    lgst_data_block& operator=(const lgst_data_block&) = delete;

    // A copy of the stored records and the summary, for a reader (not placed in any file). A
    // block that released records takes them from `released` (the first held_from() bytes, read
    // back from the file).
    std::unique_ptr<lgst_data_block> snapshot(const char* released = nullptr) const;

    // Appends whole records; answers the bytes that did not fit.
    std::uint32_t append(const char* bytes, std::uint32_t count);
    // Copies bytes read from a file into an empty block (at most 14,000; more: the records are
    // zeroed and nothing is copied, answer 0); they count as written.
    std::uint32_t load(const char* bytes, std::uint32_t count);
    void set_entry(const index_entry& entry);

    // The records, for a block that holds all of them (held_from() 0: every block but a cached
    // one whose written records were released).
    const char* records() const { return data(); }
    // The first byte held in memory and the held bytes from there to size().
    std::uint32_t held_from() const { return m_base; }
    const char* held() const { return data(); }
    const char* touch();
    std::uint32_t size() const { return m_info ? m_info->data_size : 0; }
    std::uint32_t record_count() const { return size() / record_size; }
    // Record i; it must be held (i * record_size >= held_from()).
    const char* record_at(std::uint32_t i) const { return data() + (i * record_size - m_base); }
    // The last stored record; the seed of an empty seeded block; the first slot otherwise.
    const char* last_record() const;
    // Copies `record` over the last stored record (dirty, last_record_replaced); null for an
    // empty block.
    const char* replace_last_record(const char* record);
    // Replaces the seed of an empty seeded block (no stored record changes).
    void replace_seed(const char* record);
    std::int64_t begin() const { return m_info ? m_info->begin() : 0; }
    std::int64_t end() const { return m_info ? m_info->end() : 0; }
    index_record* info() { return m_info.get(); }
    const index_record* info() const { return m_info.get(); }
    bool is_seeded() const { return m_info && m_info->seeded; }

    const char* unwritten() const { return data() + (m_written - m_base); }
    std::uint32_t unwritten_size() const { return size() > m_written ? size() - m_written : 0; }
    std::uint32_t written() const { return m_written; }
    void mark_written();
    bool last_record_replaced() const { return m_last_record_replaced; }
    void clear_last_record_replaced() { m_last_record_replaced = false; }
    bool is_full() const { return size() == block_bytes; }
    bool is_dirty() const { return m_dirty; }
    bool is_relevant() const;
    // No more records will come (the data file was completed): clean once written.
    void seal() { m_sealed = true; }
    bool is_sealed() const { return m_sealed; }
    void clear();
    // Lets go of the written records but the last one when the block's bytes lie in one pair from
    // its first byte (file_key set, file_base 0); answers whether anything was released.
    bool release_written();
    // Bytes held for records (0 until the first record arrives).
    std::uint32_t memory_bytes() const { return m_capacity; }

    // Placement in the files (the data storage's).
    std::int64_t file_key = -1;
    std::uint32_t file_data_offset = 0;
    std::uint32_t file_base = 0;

    // The relevance window in ticks (60 s divided by the time scale).
    static std::int64_t relevance_ticks();

private:
    // What the index entry says of every record but the last, folded in record order.
    struct running_summary {
        std::uint32_t count = 0;
        char first[record_size] = {};
        float min = 0;
        float max = 0;
        std::uint32_t min_index = 0;
        std::uint32_t max_index = 0;
        std::uint8_t state = 0;
        std::vector<std::uint32_t> state_changes;
        void fold(const char* record);
    };
    void count(int delta);
    // The held records, or one empty slot while the block holds no memory.
    const char* data() const;
    // Room for the held records up to byte `n` of the block, the held ones kept.
    void reserve(std::uint32_t n);
    // Brings the running summary up to every record but the last (from the held bytes when it
    // was never built) and writes the entry's summary fields.
    void summarize();

    std::unique_ptr<char[]> m_records;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_base = 0;
    running_summary m_summary;
    bool m_summary_built = true;
    std::unique_ptr<index_record> m_info;
    std::uint32_t m_written = 0;
    std::atomic<std::int64_t> m_last_access{0};
    bool m_dirty = false;
    bool m_last_record_replaced = false;
    bool m_sealed = false;
    bool m_counted = false;
};

} // namespace norvane::lgst::storage
