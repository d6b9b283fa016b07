#pragma once
// What the data server and the history assembler exchange for one history request: the record
// the assembler's server takes (GetHistory) and the owner that gets the answers. The first word of
// the record points to the owner; the assembler gives each answer and the request's end to it on
// its device thread. The data server's parameter proxies own their requests through a member of
// the owner kind (CProxyParameter::HistoryOwner), and its history client fills the record from
// the proxy's own request (CHistoryQuery), whose fields come in another order.
#include "platform/win/wintypes.h"

#include <cstdint>

class CVectorEvent;

namespace StorageRoot {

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
