#include "lgst/storage/lgst_channel_storage.h"

#include <algorithm>
#include <set>
#include <vector>

namespace norvane::lgst::storage {

std::pair<std::uint32_t, std::uint32_t> record_buffer::append(const char* bytes, std::uint32_t size)
{
    if (m_fill == block_bytes)
        m_fill = 0;
    if (size == 0 && !m_bytes)
        return {0, block_bytes};
    const std::uint32_t copied = std::min(size, block_bytes - m_fill);
    if (m_fill + copied > m_capacity || !m_bytes) {
        // Grown in steps: a channel with a value a second stages a few records between flushes.
        std::uint32_t capacity = std::max(first_room, m_capacity * 2);
        capacity = std::min(std::max(capacity, m_fill + copied), block_bytes);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (m_fill)
            std::memcpy(bigger.get(), m_bytes.get(), m_fill);
        m_bytes = std::move(bigger);
        m_capacity = capacity;
    }
    if (copied)
        std::memcpy(m_bytes.get() + m_fill, bytes, copied);
    m_fill += copied;
    const std::uint32_t room = copied == size && m_fill < block_bytes ? block_bytes - m_fill : 0;
    return {copied, room};
}

void record_buffer::reset()
{
    m_bytes.reset();
    m_capacity = 0;
    m_fill = 0;
}

lgst_channel_storage::lgst_channel_storage(const channel_config* record, ulvo::ITracePage* channel_page)
    : m_gid(record ? record->gid : 0)
{
    if (channel_page)
        m_page = channel_page->createPage(500, QStringLiteral("storage"), nullptr);
    const QString id = gid_text(m_gid);
    try {
        m_file = std::make_unique<files::lgst_data_storage_file>(record, m_page, &m_lock);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("data storage for channel %1 don't create: %2").arg(id, QString::fromLocal8Bit(e.what()));
        error(text);
        if (m_page)
            m_page->release();
        throw storage_construction_error(0, text);
    }
    trace(m_page, QStringLiteral("data storage for channel %1 created").arg(id), color_info);
    try {
        m_cache = std::make_unique<data_block_cache>(channel_page, &m_lock);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("data block cache for channel %1 don't create: %2").arg(id, QString::fromLocal8Bit(e.what()));
        error(text);
        m_file.reset();
        if (m_page)
            m_page->release();
        throw storage_construction_error(1, text);
    }
    std::unique_ptr<lgst_data_block> last = m_file->read_last_block();
    if (last) {
        last->release_written();
        const bool sealed = last->is_sealed();
        m_cache->add_block(last);
        // The newest pair was completed: records go on in a fresh block seeded with its last
        // record, as they do right after a completion.
        if (sealed)
            m_cache->start_next_block();
    }
}

lgst_channel_storage::~lgst_channel_storage()
{
    {
        std::lock_guard guard(m_lock);
        refresh();
        m_cache.reset();
        m_file.reset();
    }
    if (m_page)
        m_page->release();
}

void lgst_channel_storage::set_write_operation(operation::lgst_operation_write_iif* op)
{
    std::lock_guard guard(m_lock);
    m_write_operation = op;
}

bool lgst_channel_storage::write_records(const char* bytes, std::uint32_t size)
{
    if (size == 0)
        return true;
    if (size >= 8 && record_time(bytes) < 0)
        return false;
    std::lock_guard guard(m_lock);
    if (!m_write_operation) {
        // Nothing would ever take them from the staging buffer: dropped, not overwritten later.
        if (!m_drop_traced) {
            error(QStringLiteral("channel %1 stores no records of its data type; records dropped").arg(gid_text(m_gid)));
            m_drop_traced = true;
        }
        return true;
    }
    // Whole records only: a torn tail of a train is not staged.
    size -= size % record_size;
    std::uint32_t done = 0;
    while (done < size) {
        const auto [copied, room] = m_staging->append(bytes + done, size - done);
        done += copied;
        if (room != 0)
            break;
        refresh();
    }
    return true;
}

std::uint32_t lgst_channel_storage::staged_size()
{
    std::lock_guard guard(m_lock);
    return m_staging->size();
}

record_buffer* lgst_channel_storage::take_staged()
{
    std::lock_guard guard(m_lock);
    std::swap(m_staging, m_processing);
    return m_processing;
}

const char* lgst_channel_storage::last_record()
{
    std::lock_guard guard(m_lock);
    return m_cache->last_record();
}

const char* lgst_channel_storage::set_last_record(const char* record)
{
    std::lock_guard guard(m_lock);
    return m_cache->replace_last_record(record);
}

int lgst_channel_storage::place_in_cache(const char* records, std::uint32_t size)
{
    std::lock_guard guard(m_lock);
    const std::list<lgst_data_block*> blocks = m_cache->add(records, size);
    if (blocks.empty()) {
        error(QStringLiteral("data weren't placed in a cache"));
        return 0;
    }
    return static_cast<int>(blocks.size());
}

void lgst_channel_storage::refresh()
{
    std::lock_guard guard(m_lock);
    if (m_write_operation)
        m_write_operation->process_staged();
    else if (m_staging->size() > 0)
        error(QStringLiteral("Ow is null for channel %1").arg(gid_text(m_gid)));
    const std::vector<lgst_data_block*> dirty = m_cache->take_dirty();
    if (dirty.empty())
        return;
    m_cache->lock();
    for (lgst_data_block* block : dirty) {
        if (block->unwritten_size() == 0 && !block->last_record_replaced())
            continue;
        const files::s_written w = m_file->write(block);
        if (w.completed) {
            // Later records go into a fresh block in the next pair.
            m_cache->start_next_block();
        }
        if (w.bytes <= 0)
            error(QStringLiteral("data don't written[lgst_channel_storage::refresh]"));
        // What is in the file is read from there: the block keeps its unwritten records and its
        // last one, so a channel's memory does not grow with its newest block.
        if (block->unwritten_size() == 0 && !block->last_record_replaced())
            block->release_written();
    }
    m_cache->unlock();
}

bool lgst_channel_storage::has_pending()
{
    std::lock_guard guard(m_lock);
    if (m_write_operation && m_staging->size() > 0)
        return true;
    for (lgst_data_block* block : m_cache->blocks()) {
        if (block->unwritten_size() > 0 || block->last_record_replaced())
            return true;
    }
    return false;
}

std::uint32_t lgst_channel_storage::record_buffer_bytes()
{
    std::lock_guard guard(m_lock);
    return m_staging->memory_bytes() + m_processing->memory_bytes();
}

bool lgst_channel_storage::flush()
{
    std::lock_guard guard(m_lock);
    refresh();
    const bool written = !has_pending();
    return m_file->sync() && written;
}

bool lgst_channel_storage::sync()
{
    std::lock_guard guard(m_lock);
    return m_file->sync();
}

bool lgst_channel_storage::walk(operation::lgst_operation_read_iif* visitor, std::int64_t from, std::int64_t to)
{
    std::lock_guard guard(m_lock);
    // A read answers only records the storage keeps: the staged ones go through the write
    // operation into the cache first, as at the start of a refresh (its filter may drop some of
    // them; answered while staged, they would be gone from the next read and from the files).
    // The files get them at the next refresh.
    if (m_write_operation && m_staging->size() > 0)
        m_write_operation->process_staged();
    bool visited = false;
    bool reached_end = false;
    std::int64_t last_end = INT64_MIN;
    const std::vector<lgst_data_block*> cached = m_cache->blocks();
    std::set<const lgst_data_block*> delivered;

    // A cached block stands in for its file copy: it is the same block, possibly grown.
    auto cached_copy_of = [&](const lgst_data_block& stored) -> lgst_data_block* {
        for (lgst_data_block* c : cached) {
            if (c->file_key == stored.file_key && c->file_data_offset == stored.file_data_offset)
                return c;
        }
        return nullptr;
    };
    auto deliver = [&](const lgst_data_block& block) {
        visitor->deliver_block(&block);
        visited = true;
        last_end = std::max(last_end, block.end());
        if (block.end() > to)
            reached_end = true;
    };
    auto deliver_cached = [&](lgst_data_block* c, const lgst_data_block* stored) {
        c->touch();
        delivered.insert(c);
        std::unique_ptr<lgst_data_block> copy;
        if (c->file_base > 0) {
            // Its first part lies in an earlier pair and was delivered from there (a block
            // holds every byte from file_base on).
            const std::uint32_t rest = c->size() - c->file_base;
            copy = std::make_unique<lgst_data_block>();
            copy->append(c->held() + (c->file_base - c->held_from()), rest);
        } else if (c->held_from() == 0) {
            copy = c->snapshot();
        } else if (stored && stored->held_from() == 0 && stored->size() >= c->held_from()) {
            // The released records as the file walk just read them.
            copy = c->snapshot(stored->records());
        } else {
            std::unique_ptr<char[]> released(new char[c->held_from()]);
            if (!m_file->read_released(*c, released.get())) {
                error(QStringLiteral("records of a cached block don't read back; its held records only"));
                copy = std::make_unique<lgst_data_block>();
                copy->append(c->held(), c->size() - c->held_from());
            } else {
                copy = c->snapshot(released.get());
            }
        }
        if (copy->size() > 0)
            deliver(*copy);
    };

    // The first block that reaches "from"; when it begins after "to" (an interval before every
    // stored record) it is still handed over: it holds the first record after the interval, the
    // one the reader keeps of it. A block that ends after "to" ends the walk.
    std::unique_ptr<lgst_data_block> block = m_file->read_block(from, INT64_MAX);
    while (block && !reached_end) {
        if (lgst_data_block* c = cached_copy_of(*block))
            deliver_cached(c, block.get());
        else
            deliver(*block);
        if (reached_end)
            break;
        block = m_file->read_next_block(*block);
    }
    // Blocks not (wholly) in the files yet.
    if (!reached_end) {
        for (lgst_data_block* c : cached) {
            if (delivered.count(c) || c->size() == 0 || (c->file_key >= 0 && c->unwritten_size() == 0))
                continue;
            // Those that reach "from"; the first one past "to" ends the walk.
            if (c->end() < from)
                continue;
            if (c->file_key >= 0) {
                // Partly written, but its written part lies outside what the file walk met.
                if (c->end() <= last_end)
                    continue;
            }
            deliver_cached(c, nullptr);
            if (reached_end)
                break;
        }
    }
    // An interval after every block: the newest stored record is the last one before it (the
    // value the interval starts with). Blocks follow each other without gaps (each begins with
    // the last record of the one before), so in any other case a delivered block holds it.
    const lgst_data_block* newest_block = cached.empty() ? nullptr : cached.back();
    const bool holds_one = newest_block && (newest_block->size() > 0 || newest_block->is_seeded());
    const char* newest = holds_one ? newest_block->last_record() : nullptr;
    if (!reached_end && newest && record_time(newest) < from)
        visitor->deliver_records(newest, record_size);
    // Staged records, in time order, newer than what the blocks hold: the reader keeps those of
    // the interval and its neighbours.
    if (!reached_end && m_staging->size() > 0) {
        const auto [bytes, fill] = m_staging->contents();
        const std::int64_t floor = newest ? record_time(newest) : INT64_MIN;
        std::vector<const char*> picked;
        for (std::uint32_t off = 0; off + record_size <= fill; off += record_size) {
            const std::int64_t t = record_time(bytes + off);
            if (t > floor)
                picked.push_back(bytes + off);
        }
        std::stable_sort(picked.begin(), picked.end(),
                         [](const char* a, const char* b) { return record_time(a) < record_time(b); });
        if (!picked.empty()) {
            std::vector<char> out(picked.size() * record_size);
            for (std::size_t i = 0; i < picked.size(); ++i)
                std::memcpy(out.data() + i * record_size, picked[i], record_size);
            visitor->deliver_records(out.data(), static_cast<std::uint32_t>(out.size()));
        }
    }
    visitor->deliver_block(nullptr);
    m_file->close_idle();
    return visited;
}

} // namespace norvane::lgst::storage
