#pragma once
// What the handles of stations, connections, user groups, devices, complexes, modules, inputs,
// folders, archives and algorithms share: reading and writing the fixed-size 8-bit text fields of
// a record, and finding records in the data server.
#include "platform/win/wintypes.h"
#include "runtime/records/enumnames.h"

#include <QString>

#include <cstddef>
#include <vector>

class CDescribe;
class CGID_List;
struct CFilterUINT;

namespace model::fields {

// The text of a field of `capacity` bytes, up to its terminator or the end of the field (a record
// read from a file may lack the terminator), converted from Windows-1251.
QString readText(const char* field, std::size_t capacity);

// Converts `text` to Windows-1251 and copies at most capacity - 1 bytes of it into the field,
// always followed by a terminator: a longer text is cut, never refused.
void writeText(char* field, std::size_t capacity, const QString& text);

template <std::size_t N>
QString readText(const char (&field)[N])
{
    return readText(field, N);
}

template <std::size_t N>
void writeText(char (&field)[N], const QString& text)
{
    writeText(field, N, text);
}

// The record of a runtime object (kind as IUlvoServerData::FindObject) when it is of the record
// kind `expected`; null when there is none, it is of another kind, or the process has no data
// server.
CDescribe* findRecord(DWORD id, int objectKind, EInterface expected);

// The records of the data server's list that pass `filter` (null: all), in list order, through a
// list component made for the call and released before the answer. Empty when the process has no
// data server or no such list. The records stay the data server's.
std::vector<CDescribe*> listRecords(const CGID_List& list, const CFilterUINT* filter = nullptr);

} // namespace model::fields
