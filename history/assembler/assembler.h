#pragma once
// HistoryAssembler: answers the data server's history requests for single parameters from the
// storage server (interface id 0x1000001). The data server finds it by the interface id 0x1000002,
// connects its client (IHistoryAssemblerClient) and hands requests to the server interface it is
// given; the answers go to the owner each request names, as numbered event vectors and one end
// mark, on the assembler's device thread.
#include "dataserver/net/historyclient.h"
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"
#include "runtime/events/vector.h"

#include <cstdint>

namespace StorageRoot {

// The requester's side: the answers of one request.
class CQueryOwner {
public:
    // The request's end: no further call for that query number.
    virtual void HistoryEof(UINT queryNumber) = 0;
    // One answer vector (its index and query number set); the receiver takes it over.
    virtual void History(CVectorEvent* vector) = 0;

protected:
    ~CQueryOwner() = default;
};

} // namespace StorageRoot

namespace historyassembler {

constexpr DWORD kHistoryAssemblerId = 0x1000002;

// The assembler as the device lookup gives it for 0x1000002: after AddRef, QueryInterface and
// Release, ConnectClient (the data server's client; it is handed the server interface through
// IHistoryAssemblerClient::SetServer). 0 before the device is initialised or while it closes.
class IHistoryAssemblerDevice : public IUlvoUnknown {
public:
    virtual int ConnectClient(IHistoryAssemblerClient* client) = 0;

protected:
    ~IHistoryAssemblerDevice() = default;
};

// The request record handed to GetHistory (in-process: the owner word has pointer size).
struct HistoryRequest {
    StorageRoot::CQueryOwner* owner = nullptr;
    std::uint32_t gid = 0;   // station in the low 16 bits (bit 15 a flag), parameter in the high 16
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::uint32_t mode = 0;  // 1: cut the answers to the range; 0 and 2: whole
    std::uint32_t queryNumber = 0;
};

} // namespace historyassembler
