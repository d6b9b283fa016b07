/*
 * Converts index entries to and from their little-endian bytes, judges whether an entry read back
 * can be trusted, and derives an entry's summary fields from raw records. Reading takes two steps:
 * deserialize_entry checks only that the bytes hold a complete entry, and entry_is_sound then
 * checks its values against its place in the index and the size of the data file. The functions
 * share no state and work only on what the caller passes in.
 */
#include "lgst/storage/files/lgst_file_formats.h"

#include <QDataStream>

#include <cmath>

namespace norvane::lgst::storage::files {

// The match is exact and case-sensitive; "S" and "R" share code 6, so the letter cannot be
// recovered from it, and anything else, an empty string included, gives 0.
std::uint8_t type_code(const QString& letter)
{
    if (letter == QLatin1String("A"))
        return 1;
    if (letter == QLatin1String("D"))
        return 2;
    if (letter == QLatin1String("L"))
        return 3;
    if (letter == QLatin1String("T"))
        return 4;
    if (letter == QLatin1String("B"))
        return 5;
    if (letter == QLatin1String("S") || letter == QLatin1String("R"))
        return 6;
    return 0;
}

// The field order and widths are the on-disk layout, so a change here must be mirrored in
// deserialize_entry.
QByteArray serialize_entry(const index_entry& e)
{
    QByteArray bytes;
    bytes.reserve(static_cast<int>(e.stored_size()));
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(e.nav.prev) << quint32(e.nav.self) << quint32(e.nav.next);
    // Raw, since operator<< would put a length before the bytes.
    out.writeRawData(e.first_record, 14);
    out << qint64(e.begin) << qint64(e.end) << quint32(e.data_offset) << quint32(e.data_size)
        << quint32(e.record_count) << e.flag << quint32(e.min_index) << quint32(e.max_index);
    out << quint32(e.state_changes.size());
    for (std::uint32_t s : e.state_changes)
        out << quint32(s);
    return bytes;
}

// Bytes after the entry are ignored. On false, `e` may already be partly overwritten.
bool deserialize_entry(const char* bytes, std::size_t size, index_entry& e)
{
    if (size < entry_fixed_size)
        return false;
    // Wraps the caller's bytes without copying them.
    const QByteArray view = QByteArray::fromRawData(bytes, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)));
    QDataStream in(view);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 prev, self, next, offset, dsize, count, minI, maxI, n;
    qint64 begin, end;
    bool flag;
    in >> prev >> self >> next;
    in.readRawData(e.first_record, 14);
    in >> begin >> end >> offset >> dsize >> count >> flag >> minI >> maxI >> n;
    if (in.status() != QDataStream::Ok)
        return false;
    e.nav = {prev, self, next};
    e.begin = begin;
    e.end = end;
    e.data_offset = offset;
    e.data_size = dsize;
    e.record_count = count;
    e.flag = flag;
    e.min_index = minI;
    e.max_index = maxI;
    // With 10 bytes past the fixed part, at most 2 state changes fit, so a count of 3 is refused.
    e.state_changes.clear();
    // A count the bytes cannot hold is not read (no allocation from a damaged number).
    if (n > (size - entry_fixed_size) / 4)
        return false;
    e.state_changes.resize(n);
    for (quint32 i = 0; i < n; ++i) {
        quint32 s;
        in >> s;
        e.state_changes[i] = s;
    }
    return in.status() == QDataStream::Ok;
}

// `why`, when given, is set only on failure, to the first check that failed.
bool entry_is_sound(const index_entry& e, std::uint32_t offset, std::int64_t data_file_size, const char** why)
{
    const char* dummy = nullptr;
    const char*& reason = why ? *why : dummy;
    if (e.nav.self != offset)
        return reason = "self offset", false;
    if (e.data_size > block_bytes || e.data_size % record_size != 0 || e.data_size == 0)
        return reason = "data size", false;
    if (e.record_count != e.data_size / record_size)
        return reason = "record count", false;
    if (e.data_offset < header_size
        || static_cast<std::int64_t>(e.data_offset) + e.data_size > data_file_size)
        return reason = "data offset", false;
    // 0 means no next entry; otherwise the next one may not overlap this one.
    if (e.nav.next != 0 && e.nav.next < offset + e.stored_size())
        return reason = "next link", false;
    // The entry right after the header is exempt from this check.
    if (e.nav.prev >= offset && offset != header_size)
        return reason = "previous link", false;
    if (e.begin > e.end)
        return reason = "times", false;
    if (e.min_index >= e.record_count || e.max_index >= e.record_count)
        return reason = "min/max index", false;
    // Starting at 0 makes the indexes strictly ascending from 1: {2, 4} passes, {0} and {3, 3}
    // fail.
    std::uint32_t last = 0;
    for (std::uint32_t s : e.state_changes) {
        if (s <= last || s >= e.record_count)
            return reason = "state changes", false;
        last = s;
    }
    return true;
}

// Leaves the links, data offset and flag alone. A trailing partial record is not counted. With
// keep_begin, the first record and begin time already in `e` stay.
void summarize_records(const char* records, std::uint32_t size, index_entry& e, bool keep_begin)
{
    const std::uint32_t count = size / record_size;
    e.data_size = count * record_size;
    e.record_count = count;
    e.state_changes.clear();
    e.min_index = 0;
    e.max_index = 0;
    if (count == 0) {
        e.end = 0;
        return;
    }
    if (!keep_begin) {
        std::memcpy(e.first_record, records, record_size);
        e.begin = record_time(records);
    }
    e.end = record_time(records + (count - 1) * record_size);
    float minV = record_value(records);
    float maxV = minV;
    std::uint8_t prevState = record_state(records);
    for (std::uint32_t i = 1; i < count; ++i) {
        const char* r = records + i * record_size;
        const std::uint8_t state = record_state(r);
        // States 1, 1, 2, 2, 1 give {2, 4}: the index of each record that differs from the one
        // before.
        if (state != prevState)
            e.state_changes.push_back(i);
        prevState = state;
        const float v = record_value(r);
        // Strict comparisons keep the earliest record on ties: values 5, 3, 3, 9 give min_index 1
        // and max_index 3.
        if (v < minV) {
            minV = v;
            e.min_index = i;
        }
        if (v > maxV) {
            maxV = v;
            e.max_index = i;
        }
    }
}

} // namespace norvane::lgst::storage::files
