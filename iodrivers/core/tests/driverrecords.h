#pragma once
// The driver tests' hold on the records they seed on the in-memory data server (kindsfixture.h):
// a complex's, module's or input's record by its identifier, and a change of one made as the data
// server makes it (the driver objects bound to the record hear of it).
#include "tests/support/dataserverdouble.h"

#include <gtest/gtest.h>

#include <functional>

namespace drivertest {

inline CDescribe* find(const CGID_Input& id) { return inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue()); }

inline void edit(const CGID_Input& id, const std::function<void(CDescribe&)>& f)
{
    CDescribe* r = find(id);
    ASSERT_NE(r, nullptr);
    inmemory::store().change(r->gidListOwner, r->idRecord, f);
}

} // namespace drivertest
