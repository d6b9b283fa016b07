#pragma once
// A record added to the in-memory data server, filled by the caller: the drivers' benchmarks build
// their complexes, modules and inputs with it.
#include "tests/support/dataserverdouble.h"

#include <functional>

namespace benchrecords {

// Adds a record of `kind` to `list`, filled by `fill`; answers the stored record.
template <class Record>
Record* add(const CGID_List& list, EInterface kind, const std::function<void(Record&)>& fill)
{
    CDescribe* image = CDescribe::CreateDescribe(kind);
    fill(*static_cast<Record*>(image));
    const DWORD id = inmemory::store().add(list, *image);
    CDescribe::ReleaseDescribe(image);
    return static_cast<Record*>(inmemory::store().record(list, id));
}

} // namespace benchrecords
