#pragma once
// The property rows and child lists of records: how a record shows itself to a viewer as numbered
// name/value rows with an image index, and as the lists a tree shows below it. The record-type
// operations GetChildListCount, GetChildList, GetPropertyRowFlags and GetPropertyRow
// (recordtypes.h) answer from here; the list kinds and the list component reach them.
//
// Groups: -1 the record's own rows (row 0 its display name; row 255, where a type has it, its
// identifier text, not counted), k the two or three rows of child list k (its identifier and its
// filter in text). Texts are Windows-1251 and cut to their fields (name 29, value 255, caption 59).
#include "dataserver/datanexus_api.h"

#include <cstdint>
#include <string>

class CDescribe;
class CDescribeOfParameter;

namespace recordtype {

// "NULL" for a mask of 0, else "([+%8X] AND (+%8X))==(+%8X)" with offset, mask and value.
DATANEXUS_API std::string FormatMaskCondition(std::uint32_t value, std::uint32_t mask, std::uint32_t offset);
// The real with `precision` decimals and "." as the decimal point (a negative precision counts
// as 0).
DATANEXUS_API std::string FormatRealWithPrecision(double value, int precision);
// The state fragment of a parameter for the JSON command interface: "logic":[...] of a discrete
// parameter, "analog":{...} of an analog one, empty for other classes.
DATANEXUS_API std::string FormatParameterStateJson(const CDescribeOfParameter* parameter);

} // namespace recordtype
