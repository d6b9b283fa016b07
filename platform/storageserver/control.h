#pragma once
// The test controls of StorageServer.so (the exported C functions of storageserver.cpp), looked
// up once in the library: tests of the stand-in and of its clients share one description of them.
// A member is null when the library or that function is missing.
#include "platform/mfc/cstring.h"
#include "platform/storageserver/srvstorage.h"
#include "platform/win/library.h"
#include "runtime/events/valueevent.h"

#include <cstddef>
#include <cstdint>

namespace srvstorage {

struct Control {
    HMODULE module = LoadLibraryA("StorageServer");

    template <class F>
    F find(const char* name) const
    {
        return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
    }

    // The library's entry: makes the server device.
    int (*create)(const CString&, const ULVOIID&, IUlvoUnknown*, IUlvoUnknown**) =
        find<int (*)(const CString&, const ULVOIID&, IUlvoUnknown*, IUlvoUnknown**)>("CreateObject");
    // What the server keeps: up to `max` events of a parameter, the 64-byte description.
    std::size_t (*events)(std::uint32_t gid, CValueEvent* out, std::size_t max) =
        find<std::size_t (*)(std::uint32_t, CValueEvent*, std::size_t)>("storageserver_events");
    bool (*description)(std::uint32_t gid, void* out) = find<bool (*)(std::uint32_t, void*)>("storageserver_description");
    void (*refuse)(bool on) = find<void (*)(bool)>("storageserver_refuse");
    void (*disconnectAll)() = find<void (*)()>("storageserver_disconnect_all");
    int (*readSegments)(const char* folder) = find<int (*)(const char*)>("storageserver_read_segments");
    void (*reset)() = find<void (*)()>("storageserver_reset");
    // History queries.
    void (*partSize)(unsigned n) = find<void (*)(unsigned)>("storageserver_part_size");
    void (*refuseQueries)(bool on) = find<void (*)(bool)>("storageserver_refuse_queries");
    void (*hold)(bool on) = find<void (*)(bool)>("storageserver_hold");
    void (*dropQueries)(unsigned n) = find<void (*)(unsigned)>("storageserver_drop_queries");
    std::size_t (*pending)() = find<std::size_t (*)()>("storageserver_pending");
};

} // namespace srvstorage
