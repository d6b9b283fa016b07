/*
 * Turns a number and a controller data type into the VARIANT an OPC server expects. Both
 * toComVariant overloads work as one table: the type picks the VARIANT tag, the narrowing and the
 * byte order. The float overload first brings the value to 64-bit integer range through nearest or
 * truncated, which both end in saturate, and then takes the low bits. The code keeps no state, so
 * each call stands alone.
 */
#include "iodrivers/opcclient/convertervalue.h"

#include "core/types/corelog.h"

#include <cmath>
#include <cstring>

namespace {

// The shift works on a promoted int, so the cast is needed to drop what spills above 16 bits:
// 0x1234 gives 0x123412, then 0x3412.
std::uint16_t swapped(std::uint16_t v) { return std::uint16_t(v << 8 | v >> 8); }
std::uint32_t reversed(std::uint32_t v) { return __builtin_bswap32(v); }

// Reverses the float's bit pattern, not its number: 1.0 is 0x3F800000 and becomes 0x0000803F.
// memcpy moves the bits because reading a float through an integer pointer is undefined in C++.
// The result only serves as a carrier of bytes and must not be used in arithmetic.
float reversedFloat(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits = reversed(bits);
    std::memcpy(&f, &bits, 4);
    return f;
}

std::int64_t saturate(double v)
{
    // NaN fails both range comparisons below, so it has to be caught before the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    // The limit is 2^63, one more than INT64_MAX, hence >= and not >: 2^63 itself no longer fits
    // the cast.
    if (v >= 9.2233720368547758e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return std::int64_t(v);
}

// The warnings and errors of types that are not written.
bool unhandled(IoExternalData::TypeData type)
{
    if (type == IoExternalData::S7S5Time) {
        qWarning("toBuffer(float value, IoExternalData::ETypeData type), typeS5_TIME toDO");
        return true;
    }
    if (type == IoExternalData::S7Time) {
        qWarning("toBuffer(float value, IoExternalData::ETypeData type), typeS7_TIME toDO");
        return true;
    }
    ulvoCritical("ConverterValue::toComVariant") << "Unknown data type:" << IoExternalData::typeString(type);
    return true;
}

} // namespace

// Widening to double comes before the addition. In float arithmetic 0.49999997 + 0.5 would round
// up to 1.0 and give 1; in double it stays below 1 and gives 0.
std::int64_t ConverterValue::nearest(float value) { return saturate(std::floor(double(value) + 0.5)); }

std::int64_t ConverterValue::truncated(float value) { return saturate(std::trunc(double(value))); }

// The value is narrowed to the target width before its bytes are swapped, so the low part
// survives: 300 as S7Word is 0x012C and is sent as 0x2C01.
_variant_t ConverterValue::toComVariant(const unsigned value, const IoExternalData::TypeData type)
{
    _variant_t v;
    switch (type) {
    case IoExternalData::S7Byte:
    case IoExternalData::UChar: v.vt = VT_UI1; v.bVal = BYTE(value); break;
    case IoExternalData::S7Word: v.vt = VT_UI2; v.uiVal = swapped(std::uint16_t(value)); break;
    case IoExternalData::S7Int: v.vt = VT_I2; v.iVal = SHORT(swapped(std::uint16_t(value))); break;
    case IoExternalData::S7DWord: v.vt = VT_UI4; v.ulVal = reversed(value); break;
    case IoExternalData::S7DInt: v.vt = VT_I4; v.lVal = LONG(reversed(value)); break;
    case IoExternalData::S7Real: v.vt = VT_R4; v.fltVal = reversedFloat(float(value)); break;
    case IoExternalData::S7Char:
    // The low byte is read as signed and then widened: 200 becomes -56.
    case IoExternalData::Char: v.vt = VT_I4; v.lVal = std::int8_t(value & 0xFF); break;
    case IoExternalData::Bool: v.vt = VT_BOOL; v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    case IoExternalData::Short: v.vt = VT_I2; v.iVal = SHORT(value & 0xFFFF); break;
    case IoExternalData::UShort: v.vt = VT_UI2; v.uiVal = USHORT(value & 0xFFFF); break;
    case IoExternalData::Int: v.vt = VT_I4; v.lVal = LONG(value); break;
    case IoExternalData::UInt: v.vt = VT_UI4; v.ulVal = value; break;
    case IoExternalData::Float: v.vt = VT_R4; v.fltVal = float(value); break;
    case IoExternalData::Double: v.vt = VT_R8; v.dblVal = double(value); break;
    default: unhandled(type); break;
    }
    return v;
}

// Integers are narrowed modulo their width after the 64-bit step, not clamped to the target type:
// 70000.0 as UShort gives 4464, and -1.0 as UInt gives 4294967295.
_variant_t ConverterValue::toComVariant(const float value, const IoExternalData::TypeData type)
{
    _variant_t v;
    switch (type) {
    case IoExternalData::S7Byte:
    case IoExternalData::UChar: v.vt = VT_UI1; v.bVal = BYTE(truncated(value)); break;
    case IoExternalData::S7Word: v.vt = VT_UI2; v.uiVal = swapped(std::uint16_t(truncated(value))); break;
    case IoExternalData::S7Int: v.vt = VT_I2; v.iVal = SHORT(swapped(std::uint16_t(nearest(value)))); break;
    case IoExternalData::S7DWord: v.vt = VT_UI4; v.ulVal = reversed(std::uint32_t(truncated(value))); break;
    case IoExternalData::S7DInt: v.vt = VT_I4; v.lVal = LONG(reversed(std::uint32_t(nearest(value)))); break;
    case IoExternalData::S7Real: v.vt = VT_R4; v.fltVal = reversedFloat(value); break;
    case IoExternalData::S7Char: v.vt = VT_I4; v.lVal = std::int8_t(nearest(value) & 0xFF); break;
    // Rounding decides the truth value: 0.4 and -0.5 round to 0 and are false, 0.5 rounds to 1 and
    // is true.
    case IoExternalData::Bool: v.vt = VT_BOOL; v.boolVal = nearest(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case IoExternalData::Char: v.vt = VT_I1; v.cVal = CHAR(std::int8_t(nearest(value) & 0xFF)); break;
    case IoExternalData::Short: v.vt = VT_I2; v.iVal = SHORT(std::uint16_t(nearest(value))); break;
    case IoExternalData::UShort: v.vt = VT_UI2; v.uiVal = USHORT(std::uint16_t(truncated(value))); break;
    case IoExternalData::Int: v.vt = VT_I4; v.lVal = LONG(std::uint32_t(nearest(value))); break;
    case IoExternalData::UInt: v.vt = VT_UI4; v.ulVal = std::uint32_t(truncated(value)); break;
    case IoExternalData::Float: v.vt = VT_R4; v.fltVal = value; break;
    case IoExternalData::Double: v.vt = VT_R8; v.dblVal = double(value); break;
    default: unhandled(type); break;
    }
    return v;
}
