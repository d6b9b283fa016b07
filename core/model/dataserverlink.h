#pragma once
// Where the object model obtains the data server's components (server data, list of records,
// parameter). In a station process they come from the device runtime's creators, which the data
// server library registers when it loads; a test installs the in-memory data server's creators
// instead (tests/support/inmemory.h):
//
//     model::setDataServerCreators({inmemory::createServerComponent, inmemory::createListComponent,
//                                   inmemory::createParameterComponent});
//
// By default the device runtime's creators are used: until a data server library has registered
// with the runtime, lookups find nothing and records cannot be written back.
#include "core/ulvocore_api.h"

struct IUlvoUnknown;

namespace model {

// The creator form of the device runtime: a new component in *out with one reference for the
// caller and 0, or a nonzero code and nothing written.
using ComponentCreator = long (*)(IUlvoUnknown** out);

struct DataServerCreators {
    ComponentCreator server = nullptr;
    ComponentCreator list = nullptr;
    ComponentCreator parameter = nullptr;
};

// Installs the creators for the whole process; answers the ones installed before.
ULVOCORE_API DataServerCreators setDataServerCreators(const DataServerCreators& creators);

// Writing a record back (Describe::update) keeps, per thread, one open list component for each
// owner list it wrote to, so that each write-back finds its record by key instead of opening the
// list again. They are released when the thread ends; a thread that is done with the data server
// before that (or a test that resets it) releases them with this call.
ULVOCORE_API void releaseWriteBackLists();

} // namespace model
