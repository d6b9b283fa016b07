/*
 * Keeps up to 14,000 bytes of one channel's records in memory together with the index entry that
 * describes them. Appending, loading or replacing the last record ends in summarize(), which
 * extends a running summary of every record but the last and then finishes the entry with the last
 * one. Two offsets share the byte numbering of the whole block: m_written ends what the files
 * hold, and m_base is the first byte still in memory, so each access to the buffer subtracts
 * m_base. A writer takes the unwritten bytes, then calls mark_written(), after which
 * release_written() can shrink the buffer.
 */
#include "lgst/storage/lgst_data_block.h"

#include "lgst/processing/channels/debug_counters.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"

#include <QStringList>

#include <array>
#include <mutex>

namespace norvane::lgst::storage {

namespace {
// A static inside a function is built at its first use, so a block made during static
// initialization elsewhere still finds the lock and the slot ready.
std::mutex& counters_lock()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<debug_counters>& counters_slot()
{
    static std::shared_ptr<debug_counters> p;
    return p;
}

// What an empty block shows as its records: one zeroed slot with state code 1.
const char* empty_slot()
{
    // Code 1 goes to byte 12 of the slot. The slot is shared by all blocks without memory and must
    // not be written through.
    static const auto slot = [] {
        std::array<char, record_size> r{};
        r[12] = 1;
        return r;
    }();
    return slot.data();
}

// The first room a block takes: 16 records; it doubles from there.
constexpr std::uint32_t first_capacity = 16 * record_size;

std::int64_t now_ticks() { return static_cast<std::int64_t>(_Now()); }
} // namespace

void set_block_counters(std::shared_ptr<debug_counters> counters)
{
    std::lock_guard guard(counters_lock());
    counters_slot() = std::move(counters);
}

// Answers a copy of the pointer, so the counters stay alive for the caller even when the slot is
// set to null right after the lock is released.
std::shared_ptr<debug_counters> block_counters()
{
    std::lock_guard guard(counters_lock());
    return counters_slot();
}

// ---- lgst_data_block

// The same fold as summarize_records, one record at a time.
void lgst_data_block::running_summary::fold(const char* record)
{
    const float v = record_value(record);
    const std::uint8_t s = record_state(record);
    if (count == 0) {
        std::memcpy(first, record, record_size);
        min = max = v;
        min_index = max_index = 0;
        state_changes.clear();
    } else {
        // The index stored is that of the record with the new state: states 1, 1, 2 give one
        // entry, 2. The first record adds none.
        if (s != state)
            state_changes.push_back(count);
        // Strict comparisons: among equal values the earliest index stays.
        if (v < min) {
            min = v;
            min_index = count;
        }
        if (v > max) {
            max = v;
            max_index = count;
        }
    }
    state = s;
    ++count;
}

lgst_data_block::lgst_data_block(const char* seed)
{
    m_last_access = now_ticks();
    m_info = std::make_unique<index_record>();
    if (seed) {
        // The seed is not a stored record: size() stays 0 and it is never handed out as an
        // unwritten byte.
        std::memcpy(m_info->entry().first_record, seed, record_size);
        m_info->entry().begin = record_time(seed);
        m_info->seeded = true;
    }
    count(1);
}

lgst_data_block::lgst_data_block(std::unique_ptr<char[]> records, const index_entry& entry, std::uint32_t capacity)
    : m_records(std::move(records))
    , m_capacity(m_records ? capacity : 0)
    , m_summary_built(false)
{
    m_last_access = now_ticks();
    m_info = std::make_unique<index_record>();
    m_info->entry() = entry;
    m_info->data_offset = entry.data_offset;
    m_info->data_size = std::min<std::uint32_t>(entry.data_size, block_bytes);
    // The entry has no seed mark, so it is inferred: a begin that differs from the first record's
    // time must come from a seed.
    m_info->seeded = entry.data_size > 0 && entry.begin != record_time(data());
    m_written = m_info->data_size;
    count(1);
}

lgst_data_block::~lgst_data_block() { count(-1); }

const char* lgst_data_block::data() const { return m_records ? m_records.get() : empty_slot(); }

void lgst_data_block::reserve(std::uint32_t n)
{
    const std::uint32_t need = n - m_base;
    if (need <= m_capacity)
        return;
    // Doubling gives 224, 448 and so on to 7,168 bytes; the next step, 14,336, is cut to 14,000.
    // After a release the limit is what the block can still take from m_base on.
    std::uint32_t capacity = std::max(first_capacity, m_capacity * 2);
    const std::uint32_t most = block_bytes - m_base;
    capacity = std::min(std::max(capacity, need), std::max(need, most));
    std::unique_ptr<char[]> bigger(new char[capacity]);
    // append() and load() set the new size only after this call, so size() still tells how many
    // old bytes to carry over.
    const std::uint32_t kept = size() > m_base ? std::min(size() - m_base, m_capacity) : 0;
    if (kept)
        std::memcpy(bigger.get(), m_records.get(), kept);
    m_records = std::move(bigger);
    m_capacity = capacity;
}

void lgst_data_block::summarize()
{
    if (!m_info)
        m_info = std::make_unique<index_record>();
    const std::uint32_t n = record_count();
    // A summary that covers more than n - 1 records belongs to earlier contents and is folded
    // anew.
    if (!m_summary_built || m_summary.count > (n ? n - 1 : 0)) {
        // Built from the held bytes: they are all there until something was released.
        m_summary = running_summary{};
        m_summary_built = true;
    }
    // Stops before the last record, as replace_last_record() may still change it and a fold cannot
    // be undone.
    while (m_summary.count + 1 < n)
        m_summary.fold(record_at(m_summary.count));
    index_entry& e = m_info->entry();
    e.data_size = n * record_size;
    e.record_count = n;
    e.state_changes.clear();
    e.min_index = 0;
    e.max_index = 0;
    e.flag = false;
    if (n == 0) {
        e.end = 0;
        return;
    }
    const char* last = record_at(n - 1);
    const float v = record_value(last);
    const running_summary& s = m_summary;
    if (s.count == 0) {
        // A seeded block keeps the begin and first record of its seed.
        if (!m_info->seeded) {
            std::memcpy(e.first_record, last, record_size);
            e.begin = record_time(last);
        }
    } else {
        if (!m_info->seeded) {
            std::memcpy(e.first_record, s.first, record_size);
            e.begin = record_time(s.first);
        }
        e.state_changes = s.state_changes;
        if (record_state(last) != s.state)
            e.state_changes.push_back(s.count);
        // Values 3, 1, 1, 0: the summary has its minimum 1 at index 1, the last value 0 is lower,
        // so min_index becomes 3.
        e.min_index = v < s.min ? s.count : s.min_index;
        e.max_index = v > s.max ? s.count : s.max_index;
    }
    e.end = record_time(last);
}

void lgst_data_block::count(int delta)
{
    // A block made while no counters were set was not added, so it must not be subtracted either.
    if (delta < 0 && !m_counted)
        return;
    if (auto counters = block_counters()) {
        if (delta > 0)
            counters->add(QStringList{QStringLiteral("datablocks"), QStringLiteral("add")}, QList<int>{1, 1});
        else
            counters->add(QStringList{QStringLiteral("datablocks"), QStringLiteral("del")}, QList<int>{-1, 1});
        m_counted = delta > 0;
    }
}

std::unique_ptr<lgst_data_block> lgst_data_block::snapshot(const char* released) const
{
    const std::uint32_t n = size();
    std::unique_ptr<char[]> copy(n ? new char[n] : nullptr);
    // Without the released bytes the front of the copy is zeros, but the entry still describes the
    // real records.
    if (m_base) {
        if (released)
            std::memcpy(copy.get(), released, m_base);
        else
            std::memset(copy.get(), 0, m_base);
    }
    if (n > m_base)
        std::memcpy(copy.get() + m_base, m_records.get(), n - m_base);
    index_entry entry = m_info ? m_info->entry() : index_entry{};
    entry.data_size = n;
    entry.record_count = n / record_size;
    auto block = std::unique_ptr<lgst_data_block>(new lgst_data_block(std::move(copy), entry, n));
    return block;
}

std::uint32_t lgst_data_block::append(const char* bytes, std::uint32_t count)
{
    std::uint32_t size = this->size();
    if (size > block_bytes) {
        size = 0;
        m_base = 0;
        m_summary_built = false;
    }
    const std::uint32_t free = block_bytes - size;
    // Only whole records go in. With 13,986 bytes stored and 42 offered, 14 are copied and 28
    // answered.
    const std::uint32_t copied = std::min(count, free) / record_size * record_size;
    if (copied) {
        reserve(size + copied);
        std::memcpy(m_records.get() + (size - m_base), bytes, copied);
    }
    size += copied;
    if (!m_info)
        m_info = std::make_unique<index_record>();
    m_info->data_size = size;
    summarize();
    m_dirty = true;
    return count - copied;
}

std::uint32_t lgst_data_block::load(const char* bytes, std::uint32_t count)
{
    if (count > block_bytes || count % record_size != 0) {
        if (m_records)
            std::memset(m_records.get(), 0, m_capacity);
        return 0;
    }
    // A buffer that starts at a later byte cannot take bytes from 0 on, so it is dropped first.
    if (m_base) {
        m_records.reset();
        m_capacity = 0;
        m_base = 0;
    }
    if (count) {
        reserve(count);
        std::memcpy(m_records.get(), bytes, count);
    }
    if (!m_info)
        m_info = std::make_unique<index_record>();
    m_info->data_size = count;
    m_summary_built = false;
    summarize();
    m_written = count;
    m_dirty = true;
    return count;
}

void lgst_data_block::set_entry(const index_entry& entry)
{
    // Read before the entry is taken over: size() goes on describing the block's own bytes, not
    // the entry's data_size.
    const std::uint32_t n = size();
    if (!m_info)
        m_info = std::make_unique<index_record>();
    m_info->entry() = entry;
    m_info->data_size = n;
    m_info->data_offset = entry.data_offset;
    // Whether the block begins before its first record (a seed): known from the first record
    // while it is held, else from the running summary.
    const char* first = m_base == 0 ? data() : m_summary.first;
    m_info->seeded = n > 0 && entry.begin != record_time(first);
}

const char* lgst_data_block::touch()
{
    m_last_access = now_ticks();
    return data();
}

const char* lgst_data_block::last_record() const
{
    const std::uint32_t n = record_count();
    // Also valid after a release, which keeps the last record in memory.
    if (n > 0)
        return record_at(n - 1);
    if (m_info && m_info->seeded)
        return m_info->entry().first_record;
    return data();
}

const char* lgst_data_block::replace_last_record(const char* record)
{
    const std::uint32_t n = record_count();
    if (n == 0)
        return nullptr;
    char* last = m_records.get() + ((n - 1) * record_size - m_base);
    std::memcpy(last, record, record_size);
    // Nothing is refolded, since the running summary leaves the last record out. m_written stays
    // too, so a record already written does not show in unwritten_size(); the flag below reports
    // it.
    summarize();
    m_dirty = true;
    m_last_record_replaced = true;
    return last;
}

void lgst_data_block::replace_seed(const char* record)
{
    if (m_info && m_info->seeded && size() == 0)
        std::memcpy(m_info->entry().first_record, record, record_size);
}

void lgst_data_block::mark_written()
{
    m_written = size();
    // A block of 9,800 bytes stays dirty after its write because it can grow, unless it is sealed.
    if (is_full() || m_sealed)
        m_dirty = false;
}

std::int64_t lgst_data_block::relevance_ticks()
{
    const double scale = win::timeScale();
    // 600,000,000 ticks are the 60 s; a scale of 2 halves them. Zero or a negative scale counts as
    // 1.
    return static_cast<std::int64_t>(600000000.0 / (scale > 0 ? scale : 1.0));
}

bool lgst_data_block::is_relevant() const
{
    if (m_dirty || (!is_full() && !m_sealed))
        return true;
    return now_ticks() - m_last_access.load() < relevance_ticks();
}

void lgst_data_block::clear()
{
    m_records.reset();
    m_capacity = 0;
    m_base = 0;
    m_summary = running_summary{};
    m_summary_built = true;
    m_dirty = false;
    // Without an entry size(), begin() and end() answer 0; the next append(), load() or
    // set_entry() makes a new one.
    m_info.reset();
}

bool lgst_data_block::release_written()
{
    const std::uint32_t n = size();
    // Released bytes must be readable from one pair, so an unplaced block or one split over two
    // pairs keeps everything.
    if (file_key < 0 || file_base != 0 || n == 0 || !m_records)
        return false;
    // The last record stays: records continue after it, it seeds the next block and may be
    // replaced.
    std::uint32_t from = std::min(m_written, n - record_size);
    from -= from % record_size;
    if (from <= m_base)
        return false;
    summarize(); // folds what is still held before it goes
    const std::uint32_t kept = n - from;
    std::unique_ptr<char[]> smaller(new char[kept]);
    std::memcpy(smaller.get(), m_records.get() + (from - m_base), kept);
    m_records = std::move(smaller);
    // The buffer is now exactly full, so the next append goes through reserve() and gets new room.
    m_capacity = kept;
    m_base = from;
    return true;
}

} // namespace norvane::lgst::storage
