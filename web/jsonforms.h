#pragma once
// JSON forms of parameters, folders and value events, shared by the REST API, the real-time
// channel and the scheme tree so that every reply uses the same keys and encodings:
//   times        milliseconds since 1970-01-01 UTC, an integer
//   states       the low five bits of the state code, 0 to 31
//   parameters   the text of their GID_Par ("12.345"); folders their 32-bit number
// Free functions without side effects; any thread.
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

class CValueEvent;
class CVectorEvent;
class DescribeFolder;
class DescribeParameter;
class ValueEvent;

// "gid" (null for an empty identifier), "name", "shortName", "units", "folder", "enable",
// "type", "source", and one of "analog" {precision, max, min, borders [HH, H, L, LL]}, "logic"
// [[caption, state]...], "outflow" {} or "string" {} by the parameter's kind.
HTTPGATE_API QJsonObject describeParameterToJson(const DescribeParameter& parameter);
// "id", "name", "parent".
HTTPGATE_API QJsonObject folderToJson(const DescribeFolder& folder);
// "time", "state", "value".
HTTPGATE_API QJsonObject valueEventToJson(const ValueEvent& event);
// [time, value, state].
HTTPGATE_API QJsonArray valueEventToJsonArray(const ValueEvent& event);
// The compact JSON text of valueEventToJsonArray's array, appended to `out` without building it.
HTTPGATE_API void appendValueEventArray(QByteArray& out, const ValueEvent& event);
// The number, text or identifier text the event holds; null for an empty value.
HTTPGATE_API QJsonValue valueToJson(const ValueEvent& event);

namespace webrecords {
// The binary value record of the web interfaces, appended to `out`: 13 bytes, little-endian:
// time (double, ms since 1970 UTC), the event's raw 32-bit value word, the low five bits of the
// state code.
HTTPGATE_API void appendRecord(QByteArray& out, const CValueEvent& event);
// Every event of the vector in order (nothing for a null vector).
HTTPGATE_API void appendRecords(QByteArray& out, const CVectorEvent* vector);
// Milliseconds since 1970 UTC of a runtime time.
HTTPGATE_API double msecsOf(const CValueEvent& event);
} // namespace webrecords
