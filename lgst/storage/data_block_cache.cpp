/*
 * Owns data blocks in a map ordered by begin time and hands out raw pointers to them. New records
 * go into the newest block; what it does not take goes into a further block, seeded with the last
 * record so that last_record has an answer while that block is empty. Ready-made blocks come in
 * through add_block, and take_dirty erases those no longer relevant, except the newest. One
 * recursive lock, own or shared with the creator, guards the map, because methods call each other
 * while holding it.
 */
#include "lgst/storage/data_block_cache.h"

#include "tracing/tracer.h"

#include <QStringList>

#include <cstring>

namespace norvane::lgst::storage {

namespace {
// The position in this list is the item index that count_blocks writes by number: 0 blocks, 1 add,
// 2 del. Both places have to change together.
const QStringList& counter_names()
{
    static const QStringList names{QStringLiteral("blocks"), QStringLiteral("add"), QStringLiteral("del")};
    return names;
}
QString block_number(const lgst_data_block* b) { return QString::number(b->begin()); }
} // namespace

// Members are initialised in declaration order, so m_own_lock has to be declared before m_lock,
// which may refer to it. A shared lock must outlive the cache, as the destructor still takes it.
data_block_cache::data_block_cache(ulvo::ITracePage* parent, std::recursive_mutex* shared_lock)
    : m_own_lock(shared_lock ? nullptr : std::make_unique<std::recursive_mutex>())
    , m_lock(shared_lock ? *shared_lock : *m_own_lock)
{
    if (parent)
        m_page = parent->createPage(500, QStringLiteral("cache"), nullptr);
    if (m_page) {
        const QStringList& names = counter_names();
        m_table = m_page->createTable(names.size());
        if (m_table) {
            for (int i = 0; i < names.size(); ++i)
                m_table->setItemName(i, names.at(i));
        }
    }
    count_blocks(0, 0, 0);
}

void data_block_cache::count_blocks(int blocks, int added, int dropped)
{
    std::lock_guard guard(m_lock);
    m_count_blocks += blocks;
    m_count_added += added;
    m_count_dropped += dropped;
    if (!m_table || !ulvo::Tracer::isLogging())
        return;
    m_table->setItemValue(0, m_count_blocks, 0);
    m_table->setItemValue(1, m_count_added, 0);
    m_table->setItemValue(2, m_count_dropped, 0);
}

void data_block_cache::show_blocks(int value)
{
    if (m_table && ulvo::Tracer::isLogging())
        m_table->setItemValue(0, value, 0);
}

data_block_cache::~data_block_cache()
{
    // An exception leaving a destructor would end the program, so it is caught and logged while
    // the trace page still exists.
    try {
        std::lock_guard guard(m_lock);
        m_blocks.clear();
    } catch (...) {
        log(QStringLiteral("error delete data from cache"), color_error);
    }
    if (m_table)
        m_table->release();
    m_table = nullptr;
    if (m_page)
        m_page->release();
}

void data_block_cache::log(const QString& text, ulvo::TraceColor color) { trace(m_page, text, color); }

std::map<data_block_cache::key, data_block_cache::entry>::iterator data_block_cache::insert(std::unique_ptr<lgst_data_block> block)
{
    // Both times are read before the move, which empties `block`. The serial keeps the keys apart
    // when two blocks begin at the same time.
    const std::int64_t begin = block->begin();
    const std::int64_t end = block->end();
    return m_blocks.emplace(key{begin, m_serial++}, entry{end, std::move(block)}).first;
}

std::unique_ptr<lgst_data_block> data_block_cache::create_block(const char* seed)
{
    if (seed && tracing_details())
        log(QStringLiteral("data_block_cache::create_block(%1)").arg(record_time(seed)));
    std::unique_ptr<lgst_data_block> block;
    try {
        block = std::make_unique<lgst_data_block>(seed);
    } catch (const std::exception& e) {
        log(QStringLiteral("data block don't create: %1").arg(QString::fromLocal8Bit(e.what())), color_error);
    }
    count_blocks(1, 1, 0);
    return block;
}

std::list<lgst_data_block*> data_block_cache::add(const char* bytes, std::uint32_t count)
{
    if (tracing_details())
        log(QStringLiteral("add buffer %1 bytes to cache").arg(count));
    std::list<lgst_data_block*> result;
    if (!bytes || count == 0)
        return result;
    std::lock_guard guard(m_lock);
    std::map<key, entry>::iterator current;
    std::unique_ptr<lgst_data_block> fresh;
    if (m_blocks.empty()) {
        fresh = create_block(nullptr);
        if (!fresh)
            return result;
    } else {
        current = std::prev(m_blocks.end());
        if (m_count_blocks == 0)
            count_blocks(1, 0, 0);
    }
    std::uint32_t remaining = count;
    for (;;) {
        lgst_data_block* block = fresh ? fresh.get() : current->second.block.get();
        // append answers how many bytes it did not take. If, say, 600 of 1000 bytes fit, it
        // answers 400 and the next round continues at offset 600 in a fresh block.
        const std::uint32_t rest = block->append(bytes + (count - remaining), remaining);
        if (tracing_details())
            log(QStringLiteral("insert data to block %1 from %2 to %3")
                    .arg(block_number(block), local_time_text(block->begin()), local_time_text(block->end())));
        result.push_back(block);
        // A fresh block enters the map only after its first append, so its key carries the begin
        // time it has then; a key in the map cannot be changed later.
        if (fresh)
            current = insert(std::move(fresh));
        else
            current->second.end = block->end();
        show_blocks(static_cast<int>(m_blocks.size()));
        // An empty block that takes nothing would be followed by another one like it without end,
        // so the loop stops. A full block that takes nothing is not empty and leads to a fresh
        // one.
        if (rest == 0 || (rest == remaining && block->size() == 0))
            break;
        fresh = create_block(std::prev(m_blocks.end())->second.block->last_record());
        if (!fresh)
            return result;
        remaining = rest;
    }
    if (tracing_details())
        log(QStringLiteral("in cache %1 blocks, %2 bytes").arg(m_blocks.size()).arg(total_bytes()));
    return result;
}

// `block` is moved from only when it is added. If a block with the same begin is already there,
// the caller keeps its own and gets an empty list.
std::list<lgst_data_block*> data_block_cache::add_block(std::unique_ptr<lgst_data_block>& block)
{
    std::list<lgst_data_block*> result;
    if (!block)
        return result;
    std::lock_guard guard(m_lock);
    const std::int64_t begin = block->begin();
    auto it = m_blocks.lower_bound(key{begin, 0});
    if (it == m_blocks.end() || it->first.first != begin) {
        lgst_data_block* raw = block.get();
        insert(std::move(block));
        result.push_back(raw);
        count_blocks(1, 1, 0);
        if (tracing_details()) {
            log(QStringLiteral("add block #%1 from %2 to %3")
                    .arg(block_number(raw), local_time_text(raw->begin()), local_time_text(raw->end())),
                color_info);
            log(QStringLiteral("in cache %1 block(s), %2 bytes").arg(m_blocks.size()).arg(total_bytes()));
        }
    } else if (tracing_details()) {
        log(QStringLiteral("block from %1 to %2 contains in cache").arg(local_time_text(begin), local_time_text(block->end())),
            color_info);
    }
    show_blocks(static_cast<int>(m_blocks.size()));
    return result;
}

// The end is exclusive: with blocks from 100 to 200 and from 200 to 300, time 200 belongs to the
// second. End 0 marks an open block, which takes any time from its begin on.
lgst_data_block* data_block_cache::find(std::int64_t t)
{
    std::lock_guard guard(m_lock);
    if (tracing_details())
        log(QStringLiteral("data_block_cache::find(%1)").arg(t));
    for (auto& [k, e] : m_blocks) {
        if (t == e.block->begin())
            return e.block.get();
        if (tracing_details())
            log(QStringLiteral("processing block %1 in cache contain data from %2 to %3").arg(k.first).arg(k.first).arg(e.end));
        if (k.first <= t && (t < e.end || e.end == 0)) {
            log(QStringLiteral("block found"));
            return e.block.get();
        }
    }
    return nullptr;
}

// Answers the earliest block that holds x or begins after it, passing over one that ends at y.
// With blocks from 100 to 200 and from 200 to 300, find(150, 0) gives the first and find(150, 200)
// the second, so passing the end of the block just handled leads on to the next.
lgst_data_block* data_block_cache::find(std::int64_t x, std::int64_t y)
{
    std::lock_guard guard(m_lock);
    if (tracing_details())
        log(QStringLiteral("data_block_cache::find(%1, %2)").arg(x).arg(y));
    for (auto& [k, e] : m_blocks) {
        if (tracing_details())
            log(QStringLiteral("processing block %1 in cache contain data from %2 to %3").arg(k.first).arg(k.first).arg(e.end));
        const bool holds_or_after = (k.first <= x && e.end > x) || k.first > x;
        if (holds_or_after && (e.end != y || e.end == 0)) {
            log(QStringLiteral("block found"));
            return e.block.get();
        }
    }
    return nullptr;
}

void data_block_cache::start_next_block()
{
    std::lock_guard guard(m_lock);
    if (m_blocks.empty())
        return;
    lgst_data_block* newest = std::prev(m_blocks.end())->second.block.get();
    if (newest->size() == 0)
        return; // an empty seeded block is already the next block
    // The seed repeats the newest record, so last_record goes on answering it from the new block.
    // The end is then set to 0, which find reads as open.
    if (auto block = create_block(newest->last_record())) {
        auto it = insert(std::move(block));
        it->second.end = 0;
    }
}

const char* data_block_cache::last_record()
{
    std::lock_guard guard(m_lock);
    if (m_blocks.empty())
        return nullptr;
    // The guard is gone when the caller reads through this pointer, so a caller with concurrent
    // writers has to hold the shared lock itself for as long as it uses it.
    return std::prev(m_blocks.end())->second.block->last_record();
}

const char* data_block_cache::replace_last_record(const char* record)
{
    std::lock_guard guard(m_lock);
    if (m_blocks.empty())
        return nullptr;
    auto newest = std::prev(m_blocks.end());
    lgst_data_block* block = newest->second.block.get();
    if (block->size() > 0) {
        const char* last = block->replace_last_record(record);
        newest->second.end = block->end();
        return last;
    }
    // Only a seed: the stored record it copies is the last record of the block before. That one
    // is rewritten where it lies when its data file is still being written; a seed block follows
    // a completion, though, and a completed file is never rewritten: the record is then stored
    // here, as the first record of the new file, and the completed file keeps its last record.
    if (newest != m_blocks.begin()) {
        auto before = std::prev(newest);
        lgst_data_block* previous = before->second.block.get();
        // The seed and the record it copies are changed together so that they stay equal. This
        // needs a previous block that really ends with a record of this time.
        if (!previous->is_sealed() && previous->size() > 0 &&
            record_time(previous->last_record()) == record_time(record)) {
            block->replace_seed(record);
            previous->replace_last_record(record);
            before->second.end = previous->end();
            return block->last_record();
        }
    }
    char copy[record_size];
    std::memcpy(copy, record, record_size); // it may be the seed itself
    if (block->append(copy, record_size) != 0)
        return nullptr;
    newest->second.end = block->end();
    return block->last_record();
}

std::vector<lgst_data_block*> data_block_cache::take_dirty()
{
    std::vector<lgst_data_block*> dirty;
    std::lock_guard guard(m_lock);
    // Erasing other elements leaves a map iterator valid, so this one serves the whole loop. An
    // empty map is handled apart because it has no element before its end.
    const auto newest = m_blocks.empty() ? m_blocks.end() : std::prev(m_blocks.end());
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        lgst_data_block* block = it->second.block.get();
        if (block->is_dirty())
            dirty.push_back(block);
        // The newest block stays: records continue in it, and it carries the last record.
        if (it == newest || block->is_relevant()) {
            ++it;
            continue;
        }
        if (tracing_details())
            log(QStringLiteral("delete unrelevance block # %1").arg(block_number(block)));
        it = m_blocks.erase(it);
        count_blocks(-1, 0, 1);
    }
    return dirty;
}

// A snapshot of raw pointers: a later take_dirty may delete blocks listed here, so the pointers
// are good only while the caller keeps that from running.
std::vector<lgst_data_block*> data_block_cache::blocks()
{
    std::vector<lgst_data_block*> all;
    std::lock_guard guard(m_lock);
    all.reserve(m_blocks.size());
    for (auto& [k, e] : m_blocks)
        all.push_back(e.block.get());
    return all;
}

// Summed anew over all blocks at each call. add and add_block call it for their detailed log lines
// with the lock already held, which works because the lock is recursive.
std::uint64_t data_block_cache::total_bytes()
{
    std::lock_guard guard(m_lock);
    std::uint64_t total = 0;
    for (auto& [k, e] : m_blocks)
        total += e.block->size();
    return total;
}

std::uint64_t data_block_cache::memory_bytes()
{
    std::lock_guard guard(m_lock);
    std::uint64_t total = 0;
    for (auto& [k, e] : m_blocks)
        total += e.block->memory_bytes();
    return total;
}

std::size_t data_block_cache::block_count()
{
    std::lock_guard guard(m_lock);
    return m_blocks.size();
}

bool data_block_cache::is_empty()
{
    std::lock_guard guard(m_lock);
    return m_blocks.empty();
}

} // namespace norvane::lgst::storage
