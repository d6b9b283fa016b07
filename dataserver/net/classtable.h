#pragma once
// The class table of the data server: its objects are created by class number through one
// function, CreateInterObj. The table has 72 entries (class numbers 0 to 71, EInterObj of
// runtime/records/enumnames.h); each part of the data server fills the entries of its classes
// with RegisterInterClass when the library loads (a static registrar in the part's source), so the
// table is complete before anyone creates an object:
//
//   0-9    sockets, threads and the channel (links between stations, main server thread)
//   17-28, 68         record files (the record store)
//   29                list-item proxy
//   30-53, 69         lists of records (the record store)
//   54, 56, 57, 71    state translators of parameters (55 and 58 stay without creator)
//   59-63, 67, 70     records as parameters (complexes, modules, inputs, devices, groups, folders)
//   64-66             parameter proxies
//   10-16             none
//
// A creator allocates its object on its heap (heaps.h), constructs it and asks it for the
// interface `id` (which takes the caller's reference); when the object does not answer `id` the
// creator destroys it again and answers 0, so no object is left behind. `arg` is used only by the
// translator creator (the class number again) and `record` only by the runtime-parameter creators
// (the parameter's record).
//
// Threads: CreateInterObj may be called from any thread; registration happens at library load.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/inter.h"

class CDescribe;

constexpr int kInterClassCount = 72;

// Answers 1 with the object's interface in *out (one reference for the caller), or 0 with null.
using InterCreator = int (*)(int id, int arg, CDescribe* record, void** out);

// Puts `creator` under `classNumber` (replacing an earlier one; null removes it). False for a
// class number outside 0-71.
DATANEXUS_API bool RegisterInterClass(int classNumber, InterCreator creator);
// The creator under `classNumber`, or null.
DATANEXUS_API InterCreator InterClassCreator(int classNumber);

// Writes null to *out; for a class number below 72 with a creator calls the creator with
// (id, arg, record, out) and answers its result (1 created, 0 not); otherwise answers 0.
DATANEXUS_API int CreateInterObj(int classNumber, int id, int arg, CDescribe* record, void** out);

// The same with the result typed as the interface the caller asks for, or null.
template <class I>
I* CreateInterObjAs(int classNumber, int id, int arg = 0, CDescribe* record = nullptr)
{
    void* out = nullptr;
    if (!CreateInterObj(classNumber, id, arg, record, &out))
        return nullptr;
    return static_cast<I*>(out);
}

// The usual creator: a T on `heap` (the object heap unless told), asked for `id`.
template <class T>
int CreateOnHeap(int id, void** out, CInterHeap& heap = ObjectHeap())
{
    if (!out)
        return 0;
    *out = nullptr;
    T* object = new (heap) T();
    if (!object)
        return 0;
    object->AddRef(); // held while asking, so that a refusal destroys it below
    const int answered = object->QueryObject(id, out);
    object->ReleaseObject();
    return answered;
}

// Registers a creator when the library loads: `static const InterClassRegistrar r(17, &create);`
struct InterClassRegistrar {
    InterClassRegistrar(int classNumber, InterCreator creator) { RegisterInterClass(classNumber, creator); }
};
