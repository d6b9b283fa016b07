#pragma once
// Small pieces every folder of the long-term storage shares: the 14-byte value record as the
// files and the ring hold it, the text forms of a parameter identifier and of a time, and the
// four trace levels.
//
// Records are the runtime's value events (CValueEvent: time, 32-bit value, state byte, extra
// byte), read and written as raw little-endian bytes inside buffers, so nothing here cares about
// their alignment.
#include "runtime/events/valueevent.h"
#include "tracing/itracepage.h"

#include <QLoggingCategory>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>

namespace norvane::lgst {

static_assert(std::endian::native == std::endian::little, "records and headers are read as raw little-endian memory");

using lgst_record = CValueEvent;
static_assert(sizeof(lgst_record) == 14, "a stored value record is 14 bytes");
inline constexpr std::uint32_t record_size = 14;
inline constexpr std::uint32_t records_per_block = 1000;
inline constexpr std::uint32_t block_bytes = records_per_block * record_size; // 14000

inline std::int64_t record_time(const void* record)
{
    std::int64_t t;
    std::memcpy(&t, record, 8);
    return t;
}
inline void set_record_time(void* record, std::int64_t t) { std::memcpy(record, &t, 8); }
inline std::uint32_t record_value_bits(const void* record)
{
    std::uint32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + 8, 4);
    return v;
}
inline void set_record_value_bits(void* record, std::uint32_t v) { std::memcpy(static_cast<char*>(record) + 8, &v, 4); }
inline float record_value(const void* record) { return std::bit_cast<float>(record_value_bits(record)); }
// The first byte of the value field: what a discrete channel stores.
inline std::uint8_t record_value_byte(const void* record) { return static_cast<const std::uint8_t*>(record)[8]; }
// The state code: the low five bits of the state word's first byte.
inline std::uint8_t record_state(const void* record) { return static_cast<const std::uint8_t*>(record)[12] & 0x1F; }

// "5.2" for gid 131077: the low 16 bits (station part), `separator`, the high 16 bits.
QString gid_text(std::uint32_t gid, QChar separator = QLatin1Char('.'));

// A time as local time "yyyy-MM-dd hh:mm:ss.zzz" (trace lines and messages).
QString local_time_text(std::int64_t ticks);
// A time as 14 digits "yyyyMMddhhmmss" of its calendar fields, without zone conversion (file
// names); an empty text for a negative time or one past year 9999.
QString file_time_text(std::int64_t ticks);
// The reverse of file_time_text; false for a text that is not 14 digits of a valid date.
bool parse_file_time(const QString& text, std::int64_t& ticks);

// The colours of the four trace levels.
inline constexpr ulvo::TraceColor color_log{0xC0C0C0};
inline constexpr ulvo::TraceColor color_info{0x80FF80};
inline constexpr ulvo::TraceColor color_warning{0x80FFFF};
inline constexpr ulvo::TraceColor color_error{0x8080FF};

// One line into a page; nothing when there is no page.
inline void trace(ulvo::ITracePage* page, const QString& text, ulvo::TraceColor color)
{
    if (page)
        page->trace(text, color);
}
// The lines written for every write, block and packet. At a station's rate (thousands of
// channels written every second) they would fill the trace log in minutes, so the default
// settings leave them out even while the tracer records; "lgst.details.debug=true" in
// QT_LOGGING_RULES asks for them.
Q_DECLARE_LOGGING_CATEGORY(lcDetails)
// Whether detailed lines are wanted: the tracer records and the details were asked for.
bool tracing_details();

} // namespace norvane::lgst
