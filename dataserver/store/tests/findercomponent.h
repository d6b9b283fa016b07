#pragma once
// A stand-in for the parameter component that serves only FindObject, from the record store's
// lookups: what the core's record handles use to find a record by identifier (DescribeStation::find
// and the like) until the components are built on the store.
#include "dataserver/store/ulvoparameter.h"

namespace storetest {

// The device runtime's creator form: a new finder with one reference.
long createFinderComponent(IUlvoUnknown** out);

} // namespace storetest
