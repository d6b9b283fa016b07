#pragma once
// ConverterValue: the value the data server writes to an output, as the VARIANT that the OPC
// server is given. The VARIANT type follows the data type of the input's controller address: S7
// types carry the value's bytes in big-endian order (the byte image an S7 controller keeps), C
// types plain numbers. Bit addresses do not come here (the driver writes VT_BOOL itself).
//
// A float is rounded to the nearest integer with halves upward (2.5 -> 3, -2.5 -> -2) or
// truncated toward zero, as each type's row says; a float beyond the 64-bit range (or NaN)
// saturates (NaN gives 0) before its low bits are taken. An unhandled type gives VT_EMPTY and one
// line of Qt's message log per call.
#include "core/types/inputexterndata.h"
#include "platform/opc/variant.h"

#include <cstdint>

class ConverterValue {
public:
    static _variant_t toComVariant(const unsigned value, const IoExternalData::TypeData type);
    static _variant_t toComVariant(const float value, const IoExternalData::TypeData type);

    // The helpers of the table (exposed for the tests).
    static std::int64_t nearest(float value);
    static std::int64_t truncated(float value);
};
