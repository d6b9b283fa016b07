/*
 * Turns the records staged in a channel's storage into the records its cache keeps. One run of
 * process takes the staged buffer, has preprocess sort and merge it against the stored last
 * record, hands the rest to the filter override of the data type and places the result in the
 * cache. A filter answers either the input pointer itself or a new array, and process compares the
 * pointers to know what to free. compress_manager holds the door for a single analog filter call,
 * while the reference record in m_last_tag lives as long as the operation.
 */
#include "lgst/processing/operations/lgst_operation_write.h"

#include "lgst/storage/lgst_channel_storage.h"
#include "platform/win/heap.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace norvane::lgst::operation {

// One switch for the whole process, on (1) until 0 is stored in it. The analog filter reads it
// anew at each call, so a change takes effect with the next batch.
std::atomic<std::uint8_t>& global_data_filter()
{
    static std::atomic<std::uint8_t> on{1};
    return on;
}

lgst_operation_write::lgst_operation_write(channel::lgst_channel_iif* owner) : lgst_operation(owner, 1)
{
    if (owner) {
        m_page = owner->write_page();
        if (channel_config* record = owner->channel_record())
            m_eps = record->eps;
        m_storage = owner->storage();
        // The owner gets the raw pointer while only the base part is built. register_operation may
        // keep it but must not run the operation yet: the filter override of the derived class is
        // not in place.
        owner->register_operation(this);
    }
}

lgst_operation_write::~lgst_operation_write()
{
    // The memory goes back to where set_last_tag got it, as HeapFree and delete[] cannot stand in
    // for each other. sm_CountBlock went up with the successful HeapAlloc, so it goes down only
    // when HeapFree succeeds.
    if (m_last_tag) {
        if (m_from_heap) {
            if (CValueEvent::sm_Heap && HeapFree(CValueEvent::sm_Heap, 0, m_last_tag))
                CValueEvent::sm_CountBlock.fetch_sub(1);
        } else {
            delete[] m_last_tag;
        }
    }
}

void lgst_operation_write::set_last_tag(const char* record)
{
    if (!m_last_tag) {
        if (CValueEvent::sm_Heap) {
            m_last_tag = static_cast<char*>(HeapAlloc(CValueEvent::sm_Heap, 0, record_size));
            if (m_last_tag) {
                m_from_heap = true;
                CValueEvent::sm_CountBlock.fetch_add(1);
            }
        }
        if (!m_last_tag)
            m_last_tag = new char[record_size];
    }
    std::memcpy(m_last_tag, record, record_size);
}

// The caller owns the result, although the constructor has already given the channel a pointer to
// it. A code without a variant, such as 4, answers null.
std::unique_ptr<lgst_operation_write> lgst_operation_write::create(channel::lgst_channel_iif* owner, std::uint8_t data_type)
{
    switch (data_type) {
    case 1: return std::make_unique<lgst_operation_write_a>(owner);
    case 2: return std::make_unique<lgst_operation_write_d>(owner);
    case 3: return std::make_unique<lgst_operation_write_l>(owner);
    case 6: return std::make_unique<lgst_operation_write_s>(owner);
    default: return nullptr;
    }
}

void lgst_operation_write::process_staged() { process(nullptr); }

// Works on a sorted copy and writes the survivors back to the front of `records`. A dropped record
// is zeroed and time 0 marks it as removed, so an incoming record with time 0 disappears too.
// Example: the stored last record has time 100, state 1, value 5, and (90, 1, 4), (100, 1, 6),
// (110, 1, 7) arrive. The first is early, the second turns the stored value into 6, and only the
// third is answered.
std::uint32_t lgst_operation_write::preprocess(char* records, std::uint32_t size, const char* stored_last)
{
    const std::uint32_t n = size / record_size;
    if (n == 0)
        return 0;
    // Sort by time; records of one time keep their arrival order.
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = i;
    // The merge below depends on the stable order: of two records with one time and state, the one
    // that arrived later must come second, because the second gives its value.
    std::stable_sort(order.begin(), order.end(), [records](std::uint32_t a, std::uint32_t b) {
        return record_time(records + a * record_size) < record_time(records + b * record_size);
    });
    std::vector<char> sorted(static_cast<std::size_t>(n) * record_size);
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(sorted.data() + i * record_size, records + order[i] * record_size, record_size);
    char* r = sorted.data();
    auto removed = [](const char* rec) { return record_time(rec) == 0; };

    char last[record_size];
    bool have_last = stored_last != nullptr;
    bool last_changed = false;
    if (have_last) {
        std::memcpy(last, stored_last, record_size);
        const std::int64_t t = record_time(last);
        for (std::uint32_t i = 0; i < n; ++i) {
            char* q = r + i * record_size;
            // Strictly earlier: a record at the very time of the stored one stays, since it may
            // still correct its value or replace it.
            if (!removed(q) && record_time(q) < t) {
                std::memset(q, 0, record_size);
                if (tracing_details())
                    log(QStringLiteral("early time"));
            }
        }
    }
    // Duplicates: a record with the time and state of the one before it gives it its value.
    char* p = nullptr;
    std::uint32_t start = 0;
    if (have_last) {
        p = last;
    } else {
        while (start < n && removed(r + start * record_size))
            ++start;
        if (start < n)
            p = r + start * record_size;
        ++start;
    }
    for (std::uint32_t i = start; p && i < n; ++i) {
        char* q = r + i * record_size;
        if (removed(q))
            continue;
        // Only neighbours are merged. Three new records of one time with states 1, 2, 1 all stay,
        // because the third is compared with the second.
        if (record_time(q) == record_time(p) && record_state(q) == record_state(p)) {
            if (tracing_details())
                log(QStringLiteral("time duplication"));
            if (record_value_bits(p) != record_value_bits(q)) {
                set_record_value_bits(p, record_value_bits(q));
                if (p == last)
                    last_changed = true;
            }
            std::memset(q, 0, record_size);
        } else {
            p = q;
        }
    }
    // Compaction.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* q = r + i * record_size;
        if (!removed(q))
            std::memmove(records + (kept++) * record_size, q, record_size);
    }
    std::uint32_t first = 0;
    // The first kept record differs in state here, as an equal state was merged above. It
    // overwrites the whole stored record, so a value merged into `last` no longer counts. Example:
    // stored (100, state 1), then states 2 and 3 at time 100: the storage gets state 2, and state
    // 3 goes on to the filter.
    if (have_last && kept > 0 && record_time(records) == record_time(last)) {
        // The stored last record is replaced by the first kept one, which is then not stored
        // a second time.
        m_storage->set_last_record(records);
        if (tracing_details())
            log(QStringLiteral("update last tag"));
        first = 1;
        last_changed = false;
    }
    if (last_changed)
        m_storage->set_last_record(last);
    if (first)
        std::memmove(records, records + record_size, (kept - first) * record_size);
    return (kept - first) * record_size;
}

void lgst_operation_write::process(std::unique_ptr<communication::lgst_task>)
{
    if (!m_storage)
        return;
    if (m_storage->staged_size() / record_size == 0)
        return;
    storage::record_buffer* buffer = m_storage->take_staged();
    auto [records, size] = buffer->contents();
    const char* last = m_storage->last_record();
    if (tracing_details())
        log(QStringLiteral("buffer size before preprocessing: %1").arg(size), color_info);
    size = preprocess(records, size, last);
    if (tracing_details())
        log(QStringLiteral("buffer size after preprocessing: %1").arg(size), color_info);
    char* out = nullptr;
    std::uint32_t out_size = 0;
    if (size != 0) {
        // A filter that throws costs the compression, not the data: `out` stays null and the
        // branch below places the preprocessed records unfiltered.
        try {
            out = filter(records, size, out_size);
        } catch (const std::exception& e) {
            qDebug() << "filter bug" << __FILE__ << __LINE__ << Q_FUNC_INFO << e.what();
            out = nullptr;
        }
    }
    int placed = 0;
    if (out) {
        if (out_size)
            placed = m_storage->place_in_cache(out, out_size);
        // A pass-through filter answers `records`, which belongs to the staged buffer; only an
        // array made by the filter is deleted here.
        if (out != records)
            delete[] out;
    } else if (size != 0) {
        placed = m_storage->place_in_cache(records, size);
        out_size = size;
    }
    buffer->reset();
    if (!tracing_details())
        return;
    if (size != out_size)
        log(QStringLiteral("data compressed from %1 to %2 bytes and written").arg(size).arg(out_size));
    else
        log(QStringLiteral("data written %1 bytes").arg(placed ? out_size : 0));
}

// ---- Filters

char* lgst_operation_write_l::filter(const char* records, const std::uint32_t size, std::uint32_t& out_size)
{
    if (tracing_details()) {
        log(QStringLiteral("filter logical data"));
        log(QStringLiteral("data will be compress"));
    }
    out_size = size;
    return const_cast<char*>(records);
}

char* lgst_operation_write_s::filter(const char* records, const std::uint32_t size, std::uint32_t& out_size)
{
    if (tracing_details()) {
        log(QStringLiteral("filter binary data"));
        log(QStringLiteral("data will be compress"));
    }
    out_size = size;
    return const_cast<char*>(records);
}

char* lgst_operation_write_a::filter(const char* records, const std::uint32_t size, std::uint32_t& out_size)
{
    if (tracing_details())
        log(QStringLiteral("filter analog data"));
    if (!global_data_filter().load()) {
        out_size = size;
        return const_cast<char*>(records);
    }
    if (size == 0)
        return nullptr;
    if (tracing_details())
        log(QStringLiteral("data must be compressed"));
    // Read again for each batch, because preprocess may just have changed or replaced the stored
    // last record, and the door has to start at the record the history ends with.
    if (const char* stored = m_storage ? m_storage->last_record() : nullptr)
        set_last_tag(stored);
    if (last_tag() && tracing_details()) {
        log(QStringLiteral("last tag begin %1").arg(static_cast<double>(record_value(last_tag())), 0, 'g'));
        log(QStringLiteral("first receive tag %1").arg(static_cast<double>(record_value(records)), 0, 'g'));
    }
    std::unique_ptr<compress_manager> compressor;
    try {
        compressor = std::make_unique<compress_manager>(last_tag(), m_eps);
    } catch (const std::exception& e) {
        log(QStringLiteral("compress_manager don't create: %1").arg(QString::fromLocal8Bit(e.what())), color_error);
        out_size = size;
        return const_cast<char*>(records);
    }
    char* out = nullptr;
    try {
        // Room for all the compressor may emit: twice the input.
        out = new char[2 * static_cast<std::size_t>(size)];
    } catch (const std::exception& e) {
        log(QStringLiteral("out buffer don't create: %1").arg(QString::fromLocal8Bit(e.what())), color_error);
        out_size = size;
        return const_cast<char*>(records);
    }
    out_size = compressor->compress(records, size / record_size, out) * record_size;
    return out;
}

char* lgst_operation_write_d::filter(const char* records, const std::uint32_t size, std::uint32_t& out_size)
{
    if (tracing_details()) {
        log(QStringLiteral("filter discrete data"));
        log(QStringLiteral("data will be compress"));
    }
    if (!last_tag() && m_storage) {
        if (const char* stored = m_storage->last_record())
            set_last_tag(stored);
    }
    if (last_tag() && tracing_details()) {
        log(QStringLiteral("last tag begin %1").arg(record_value_byte(last_tag())));
        log(QStringLiteral("first receive tag %1").arg(record_value_byte(records)));
    }
    const std::uint32_t n = size / record_size;
    char* out = new char[static_cast<std::size_t>(n) * record_size];
    // A channel with nothing stored has no record before its first one: that first record is a
    // change from nothing and is kept, then becomes the reference of the ones after it.
    std::uint32_t count = 0;
    std::uint32_t next = 0;
    if (!last_tag()) {
        std::memcpy(out, records, record_size);
        count = next = 1;
        set_last_tag(records);
    }
    if (tracing_details())
        log(QStringLiteral("size buffer %1, m_last_tag = %2").arg(n).arg(record_value_byte(last_tag())));
    if (count && tracing_details())
        log(QStringLiteral("save buffer[%1]=%2").arg(0).arg(record_value_byte(records)));
    // Each kept record becomes the reference of the next one. With reference 0 and the values 0,
    // 1, 1, 0 in one state, the second and the fourth are kept.
    for (std::uint32_t i = next; i < n; ++i) {
        const char* r = records + i * record_size;
        if (record_value_byte(r) == record_value_byte(last_tag()) && record_state(r) == record_state(last_tag()))
            continue;
        std::memcpy(out + count * record_size, r, record_size);
        ++count;
        set_last_tag(r);
        if (tracing_details())
            log(QStringLiteral("save buffer[%1]=%2").arg(i).arg(record_value_byte(r)));
    }
    // A batch without a change still leaves its last record. With reference 1 and the values 1, 1,
    // 1 the third is stored, so the history shows that the value held up to that time.
    if (count == 0 && n > 0) {
        const char* r = records + (n - 1) * record_size;
        std::memcpy(out, r, record_size);
        set_last_tag(r);
        count = 1;
    }
    if (tracing_details())
        log(QStringLiteral("data to save %1[%2]").arg(reinterpret_cast<quintptr>(out)).arg(count));
    out_size = count * record_size;
    return out;
}

// ---- compress_manager

compress_manager::compress_manager(const char* reference, double eps) : m_eps(eps)
{
    // m_a is the newest point, m_b the one before it and m_c the hinge of the door. The reference
    // is already stored, so it serves as newest point and hinge at once; without it, step makes
    // the first record the hinge.
    if (reference) {
        // The ticks are kept beside the double, which holds every whole number exactly only up to
        // 2^53; a larger time could come back rounded.
        m_a.ticks = record_time(reference);
        m_a.time = static_cast<double>(m_a.ticks);
        m_a.value = record_value(reference);
        m_a.state = record_state(reference);
        m_c = m_a;
        m_first = false;
    }
}

// Sets the two limiting slopes from the hinge m_c to m_a, eps below and eps above it. With eps
// 0.5, hinge (0, 10) and newest point (10, 12) they are 1.5 / 10 = 0.15 and 2.5 / 10 = 0.25.
void compress_manager::reset_door()
{
    const double dt = m_a.time - m_c.time;
    if (dt <= 0) {
        // Two points of one time give no slope: the door stands wide open.
        m_lower = -std::numeric_limits<double>::infinity();
        m_upper = std::numeric_limits<double>::infinity();
        return;
    }
    m_lower = ((m_a.value - m_c.value) - m_eps) / dt;
    m_upper = ((m_a.value - m_c.value) + m_eps) / dt;
}

// Takes one record into the door and answers whether `q` is to be stored. When the door closes,
// `q` is overwritten with the time and value of the previous point, so the caller has to pass a
// copy.
bool compress_manager::step(char* q)
{
    const std::int64_t qt = record_time(q);
    const float qv = record_value(q);
    if (qt == m_a.ticks && qv == static_cast<float>(m_a.value) && !m_first)
        return false;
    m_b = m_a;
    m_a = {static_cast<double>(qt), static_cast<double>(qv), record_state(q), qt};
    if (m_first) {
        m_first = false;
        m_c = m_a;
        return true;
    }
    bool store = false;
    if (m_b.ticks == m_c.ticks) {
        reset_door();
    } else {
        // Example with eps 0.5 and hinge (0, 0): (10, 0) opens the door from -0.05 to 0.05 and
        // (20, 0) narrows it to -0.025 to 0.025. Then (30, 6) has slope 0.2 give or take 0.017,
        // which lifts m_lower to about 0.183, above m_upper. The door closes, (20, 0) is stored
        // and becomes the hinge, and the new door towards (30, 6) runs from 0.55 to 0.65.
        const double dt = m_a.time - m_c.time;
        const double s = (m_a.value - m_c.value) / dt;
        const double w = m_eps / dt;
        m_lower = std::max(m_lower, s - w);
        m_upper = std::min(m_upper, s + w);
        if (m_lower >= m_upper) {
            // The door closed: the previous point is stored, with its exact 64-bit time.
            set_record_time(q, m_b.ticks);
            set_record_value_bits(q, std::bit_cast<std::uint32_t>(static_cast<float>(m_b.value)));
            m_c = m_b;
            m_held = true;
            store = true;
            reset_door();
        }
    }
    // A change of state is stored whatever the door says. If the door did not close, `q` is still
    // the record itself.
    if (m_b.state != m_a.state) {
        m_changed = true;
        store = true;
    }
    return store;
}

std::uint32_t compress_manager::compress(const char* records, std::uint32_t n, char* out)
{
    std::uint32_t count = 0;
    // Records leave in time order, so a second record of one time can only meet the last one
    // stored. A closing door's point (the previous record's time and value) that is already
    // stored keeps the record stored for it; any other record of that time takes its place.
    auto store = [&](const char* r, bool keep_stored) {
        char* last = count > 0 ? out + (count - 1) * record_size : nullptr;
        if (last && record_time(last) == record_time(r)) {
            if (!keep_stored)
                std::memcpy(last, r, record_size);
            return;
        }
        std::memcpy(out + (count++) * record_size, r, record_size);
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* record = records + i * record_size;
        char q[record_size];
        std::memcpy(q, record, record_size);
        if (step(q)) {
            store(q, record_time(q) != record_time(record));
            // When the door closes and the state changes at one record, `q` carries the previous
            // point's time and the record itself has yet to be stored. One input then gives two
            // outputs, hence the room for 2 n records.
            if (m_changed && m_held) {
                store(record, false);
                m_changed = m_held = false;
            }
        }
        // The run's last record is always stored, also when the door closed at it (what was
        // stored then is the record before it): the next run's door starts at the stored last
        // record, so a last record left out here would never be stored, and the line from the
        // point before it to the next run's points would pass it by more than eps (a peak lost).
        if (i + 1 == n)
            store(record, false);
    }
    return count;
}

} // namespace norvane::lgst::operation
