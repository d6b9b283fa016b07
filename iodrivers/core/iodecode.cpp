/*
 * Turns raw controller bytes into numbers or text, and numbers back into bytes, by the data type
 * of the address. The three readers share read(), which returns the number tagged as unsigned,
 * signed or floating; each reader then converts it to its own result and deals with strings
 * itself. The toBuffer overloads go the other way through put(), which reverses the bytes for S7
 * types. Nothing is kept between calls.
 */
#include "iodrivers/core/iodecode.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"

#include <QDate>
#include <QDateTime>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace iodecode {

namespace {

using T = IoExternalData;

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char* p)
{
    // Each shifted byte is widened to 32 bits first: p[0] << 24 would be computed in int, where a
    // byte of 0x80 or more runs into the sign bit.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// Tens in the high four bits, units in the low four: 0x59 gives 59.
int bcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

// S7:DATE: local midnight of the day `days` after 1990-01-01, in seconds since 1970.
double s7date(std::uint16_t days)
{
    // Day 0 gives 631152000 on a host set to UTC; elsewhere the result moves by the host's own
    // zone offset.
    const QDateTime t(QDate(1990, 1, 1).addDays(days), QTime(0, 0), Qt::LocalTime);
    return static_cast<double>(t.toSecsSinceEpoch());
}

// S7:DATE_AND_TIME: eight BCD bytes (year, month, day, hour, minute, second, ...), local time;
// years 90-99 are 1990-1999, 00-89 2000-2089. An impossible date gives 0.
double s7dateAndTime(const unsigned char* p)
{
    const int yy = bcd(p[0]);
    const QDate date(yy >= 90 ? 1900 + yy : 2000 + yy, bcd(p[1]), bcd(p[2]));
    const QTime time(bcd(p[3]), bcd(p[4]), bcd(p[5]));
    // Eight zero bytes end here, for example, because month 0 and day 0 are no date.
    if (!date.isValid() || !time.isValid())
        return 0.0;
    return static_cast<double>(QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch());
}

// A text of at most `size` bytes, up to the first zero.
QByteArray zeroText(const unsigned char* p, int size)
{
    // A text that fills its field has no terminator, so the search is bounded by `size` and the
    // whole field is then taken.
    const void* zero = std::memchr(p, 0, static_cast<std::size_t>(size));
    const int n = zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - p) : size;
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

QString fromCp1251(const QByteArray& bytes) { return TextCodecWindows1251::instance()->toUnicode(bytes); }

QString floatText(double v) { return QString::number(v, 'g', 6); }

// Says which member of Reading holds the number. Unknown means none does, and the readers then
// report `known` as false.
enum class Kind { Unsigned, Signed, Float, Unknown };

// Separate members keep integers exact until the reader converts them, instead of passing
// everything through double.
struct Reading {
    Kind kind = Kind::Unknown;
    std::uint64_t u = 0;
    std::int64_t s = 0;
    double f = 0;
};

// The number an address's bytes hold (strings aside).
Reading read(const unsigned char* p, const IoExternalData& a)
{
    Reading r;
    const auto type = a.type();
    switch (type) {
    case T::Bit0: case T::Bit1: case T::Bit2: case T::Bit3:
    case T::Bit4: case T::Bit5: case T::Bit6: case T::Bit7:
        r.kind = Kind::Unsigned;
        // The enumerator itself is the shift count, so Bit0 to Bit7 have to keep the values 0 to
        // 7. Bit3 of the byte 0x08 gives 1.
        r.u = (p[0] >> static_cast<int>(type)) & 1u;
        break;
    case T::S7Word: r.kind = Kind::Unsigned; r.u = be16(p); break;
    // The cast to the narrow signed type restores the sign before widening: the bytes FF FE give
    // -2, not 65534.
    case T::S7Int: r.kind = Kind::Signed; r.s = static_cast<std::int16_t>(be16(p)); break;
    case T::S7Real: r.kind = Kind::Float; r.f = std::bit_cast<float>(be32(p)); break;
    case T::S7DWord: r.kind = Kind::Unsigned; r.u = be32(p); break;
    case T::S7Byte: r.kind = Kind::Unsigned; r.u = p[0]; break;
    case T::S7DInt: r.kind = Kind::Signed; r.s = static_cast<std::int32_t>(be32(p)); break;
    case T::S7S5Time: r.kind = Kind::Float; r.f = s5time(be16(p)); break;
    // Milliseconds become whole seconds, cut towards zero: 2999 gives 2 and -2999 gives -2.
    case T::S7Time: r.kind = Kind::Signed; r.s = static_cast<std::int32_t>(be32(p)) / 1000; break;
    case T::S7Char: r.kind = Kind::Signed; r.s = static_cast<std::int8_t>(p[0]); break;
    case T::S7Date: r.kind = Kind::Signed; r.s = static_cast<std::int64_t>(s7date(be16(p))); break;
    case T::S7TimeOfDay: r.kind = Kind::Unsigned; r.u = be32(p) / 1000; break;
    case T::S7DateAndTime: r.kind = Kind::Signed; r.s = static_cast<std::int64_t>(s7dateAndTime(p)); break;
    // The raw byte is kept, so a Bool holding 5 reads as 5 in toAnalog. toDiscrete handles Bool
    // before it comes here and gives 1.
    case T::Bool: r.kind = Kind::Unsigned; r.u = p[0]; break;
    case T::UChar: r.kind = Kind::Unsigned; r.u = p[0]; break;
    case T::UShort: r.kind = Kind::Unsigned; r.u = le16(p); break;
    case T::UInt: r.kind = Kind::Unsigned; r.u = le32(p); break;
    case T::Char: r.kind = Kind::Signed; r.s = static_cast<std::int8_t>(p[0]); break;
    case T::Short: r.kind = Kind::Signed; r.s = static_cast<std::int16_t>(le16(p)); break;
    case T::Int: r.kind = Kind::Signed; r.s = static_cast<std::int32_t>(le32(p)); break;
    case T::Float: r.kind = Kind::Float; r.f = std::bit_cast<float>(le32(p)); break;
    case T::Double: r.kind = Kind::Float; r.f = std::bit_cast<double>(le64(p)); break;
    default: break;
    }
    return r;
}

} // namespace

int fieldSize(const IoExternalData& address)
{
    // The type table's own sizes; a type outside the table (unknown, or a damaged record's byte)
    // still takes one byte, without the critical line the table writes for it on every change.
    // The table's types are the codes 0-19 and 39-47 besides strings (the record format fixes
    // them): a range test, where a look-up in the table would cost a search at every reading.
    struct TypeSize : IoExternalData {
        using IoExternalData::sizeofType;
    };
    const T::TypeData type = address.type();
    if (type == T::String)
        return address.size();
    const int code = static_cast<int>(type);
    const bool inTable = (code >= T::Bit0 && code <= T::S7DateAndTime) || (code >= T::Bool && code <= T::Double);
    // TypeSize is never instantiated; its using-declaration only makes sizeofType callable from
    // this function.
    return inTable ? TypeSize::sizeofType(type) : 1;
}

std::int32_t nearest(double x)
{
    // NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(x))
        return 0;
    // 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) = -2, whereas std::lround would give -3
    // for the latter.
    const double r = std::floor(x + 0.5);
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined. Infinities are caught here too.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

double s5time(std::uint16_t word)
{
    static constexpr double kBase[4] = {0.01, 0.1, 1.0, 10.0};
    // The word 0x1250 has the count 250 and the time base 1, so it gives 250 * 0.1 = 25 seconds.
    // The top two bits are ignored.
    const int count = ((word >> 8) & 0x0F) * 100 + ((word >> 4) & 0x0F) * 10 + (word & 0x0F);
    return count * kBase[(word >> 12) & 0x03];
}

double toAnalog(const unsigned char* p, const IoExternalData& address, bool* known)
{
    if (known)
        *known = true;
    if (address.type() == T::String) {
        bool ok = false;
        const double v = QString::fromLatin1(zeroText(p, address.size())).trimmed().toDouble(&ok);
        return ok ? v : 0.0;
    }
    const Reading r = read(p, address);
    switch (r.kind) {
    case Kind::Unsigned: return static_cast<double>(r.u);
    case Kind::Signed: return static_cast<double>(r.s);
    case Kind::Float: return r.f;
    case Kind::Unknown: break;
    }
    if (known)
        *known = false;
    return 0.0;
}

std::uint32_t toDiscrete(const unsigned char* p, const IoExternalData& address, bool* known)
{
    if (known)
        *known = true;
    if (address.type() == T::String) {
        bool ok = false;
        const std::uint32_t v = QString::fromLatin1(zeroText(p, address.size())).trimmed().toUInt(&ok);
        return ok ? v : 0u;
    }
    if (address.type() == T::Bool)
        return p[0] != 0 ? 1u : 0u;
    const Reading r = read(p, address);
    switch (r.kind) {
    case Kind::Unsigned: return static_cast<std::uint32_t>(r.u);
    // A negative number keeps its two's complement bits, -1 becoming 4294967295.
    // IoInputBase::onDataChange casts back to a signed number before it checks the limits.
    case Kind::Signed: return static_cast<std::uint32_t>(r.s);
    case Kind::Float: return static_cast<std::uint32_t>(nearest(r.f));
    case Kind::Unknown: break;
    }
    if (known)
        *known = false;
    return 0u;
}

QString toText(const unsigned char* p, const IoExternalData& address, bool* known)
{
    if (known)
        *known = true;
    const auto type = address.type();
    if (type == T::String) {
        const int size = address.size();
        // There is no room for the two length bytes, so nothing may be read from `p`.
        if (size < 2)
            return QString();
        const int maximum = p[0];
        const int current = p[1];
        // The second test keeps the copy inside the field. With size 10 at most 8 characters fit:
        // the length bytes 8 and 3 give three characters, while 8 and 9 fail the first test and 20
        // and 9 the second.
        if (maximum < current || current > size - 2)
            return QStringLiteral("BadS7String");
        return fromCp1251(QByteArray(reinterpret_cast<const char*>(p + 2), current));
    }
    // Tested before read(), which would turn these types into the digits of a number.
    if (IoExternalData::isTypeBit(type) || type == T::Bool)
        return toDiscrete(p, address) ? QStringLiteral("True") : QStringLiteral("False");
    const Reading r = read(p, address);
    switch (r.kind) {
    case Kind::Unsigned: return QString::number(r.u);
    case Kind::Signed: return QString::number(r.s);
    case Kind::Float: return floatText(r.f);
    case Kind::Unknown: break;
    }
    if (known)
        *known = false;
    return QString();
}

namespace {

// Appends the value's bytes in memory order, or mirrored for big-endian output, which presumes a
// little-endian host. The 16-bit value 0x1234 lies there as 34 12 and is swapped to 12 34; for a
// single byte the loop does not run.
template <class V>
void put(QByteArray& out, V v, bool bigEndian)
{
    unsigned char bytes[sizeof(V)];
    std::memcpy(bytes, &v, sizeof(V));
    if (bigEndian)
        for (std::size_t i = 0; i < sizeof(V) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(V) - 1 - i]);
    out.append(reinterpret_cast<const char*>(bytes), sizeof(V));
}

// An empty array is an unambiguous sign of failure, because each type the encoders accept yields
// at least one byte.
QByteArray unsupported()
{
    ulvoCritical("toBuffer") << "Unsupported type";
    return QByteArray();
}

} // namespace

QByteArray toBuffer(std::uint32_t value, IoExternalData::TypeData type)
{
    // Integer types narrower than the value keep its low bits: 0x1FF written as S7Byte gives FF.
    // For a bit type the low byte goes out as it is, without being shifted to the bit's position.
    const bool be = IoExternalData::isTypeS7(type);
    QByteArray out;
    switch (type) {
    case T::Bit0: case T::Bit1: case T::Bit2: case T::Bit3:
    case T::Bit4: case T::Bit5: case T::Bit6: case T::Bit7:
    case T::S7Byte: case T::UChar:
        put(out, static_cast<std::uint8_t>(value), be); break;
    case T::S7Word: case T::UShort: put(out, static_cast<std::uint16_t>(value), be); break;
    case T::S7Int: case T::Short: put(out, static_cast<std::int16_t>(value), be); break;
    // Converted as a number, not as a bit pattern: 1 as S7Real gives the bytes 3F 80 00 00.
    case T::S7Real: case T::Float: put(out, static_cast<float>(value), be); break;
    case T::Double: put(out, static_cast<double>(value), be); break;
    case T::S7DWord: case T::UInt: put(out, value, be); break;
    case T::S7DInt: case T::Int: put(out, static_cast<std::int32_t>(value), be); break;
    case T::S7Char: case T::Char: put(out, static_cast<std::int8_t>(value), be); break;
    // Compared with zero before narrowing; a plain cast to one byte would turn 256 into 0.
    case T::Bool: put(out, static_cast<std::uint8_t>(value != 0), be); break;
    case T::S7S5Time: out = QByteArray(2, '\0'); break;
    case T::S7Time: case T::S7Date: case T::S7TimeOfDay: case T::String: out = QByteArray(4, '\0'); break;
    default: return unsupported();
    }
    return out;
}

QByteArray toBuffer(float value, IoExternalData::TypeData type)
{
    const bool be = IoExternalData::isTypeS7(type);
    // The integer types are written from this rounded and clamped number, then cut to their width:
    // 2.6 goes out as 3, and 70000 as S7Word as 70000 - 65536 = 4464. The floating types take
    // `value` itself.
    const std::int32_t n = nearest(value);
    QByteArray out;
    switch (type) {
    case T::S7Byte: case T::UChar: put(out, static_cast<std::uint8_t>(n), be); break;
    case T::S7Word: case T::UShort: put(out, static_cast<std::uint16_t>(n), be); break;
    case T::S7Int: case T::Short: put(out, static_cast<std::int16_t>(n), be); break;
    case T::S7Real: case T::Float: put(out, value, be); break;
    case T::Double: put(out, static_cast<double>(value), be); break;
    case T::S7DWord: case T::UInt: put(out, static_cast<std::uint32_t>(n), be); break;
    case T::S7DInt: case T::Int: put(out, n, be); break;
    case T::S7Char: case T::Char: put(out, static_cast<std::int8_t>(n), be); break;
    // Decided on the rounded number, so 0.4 writes 0 and 0.5 writes 1.
    case T::Bool: put(out, static_cast<std::uint8_t>(n != 0), be); break;
    case T::S7S5Time: out = QByteArray(2, '\0'); break;
    case T::S7Time: out = QByteArray(4, '\0'); break;
    // Bit types end here, unlike in the integer overload.
    default: return unsupported();
    }
    return out;
}

} // namespace iodecode
