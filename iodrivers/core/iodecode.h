#pragma once
// Raw controller bytes to values and back, by the data type of a controller address
// (IoExternalData): the three readings of an input (analog, discrete, text) and the encoding of a
// value written to an output. S7 types are big-endian, the others little-endian.
//
// Every reader takes the address's own bytes, `p` pointing at its offset; the caller has checked
// that the type's size (a string: the address's size) lies inside the data block. Nothing reads
// past that size.
#include "core/types/inputexterndata.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace iodecode {

// The bytes an input of this address takes from the block: the type's size, a string's own size.
int fieldSize(const IoExternalData& address);

// `known` (when given) becomes false for a type without a reading (the value is then 0 or "").
double toAnalog(const unsigned char* p, const IoExternalData& address, bool* known = nullptr);
std::uint32_t toDiscrete(const unsigned char* p, const IoExternalData& address, bool* known = nullptr);
QString toText(const unsigned char* p, const IoExternalData& address, bool* known = nullptr);

// To the nearest 32-bit integer, halves upwards; clamped to the int range (NaN gives 0).
std::int32_t nearest(double x);
// Seconds of an S5TIME word (three BCD digits of count, two bits of time base).
double s5time(std::uint16_t word);

// A value written to an output, encoded for the device; empty (with the critical line
// "Unsupported type") for a type the value cannot be written as.
QByteArray toBuffer(std::uint32_t value, IoExternalData::TypeData type);
QByteArray toBuffer(float value, IoExternalData::TypeData type);

} // namespace iodecode
