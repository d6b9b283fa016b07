#pragma once
// HistoryAssembler: answers the data server's history requests for single parameters from the
// storage server (interface id 0x1000001). The data server finds it by the interface id 0x1000002,
// connects its client (IHistoryAssemblerClient) and hands requests to the server interface it is
// given; the answers go to the owner each request names, as numbered event vectors and one end
// mark, on the assembler's device thread.
#include "dataserver/net/historyclient.h"
#include "dataserver/net/historyrequest.h"
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"
#include "runtime/events/vector.h"

#include <cstdint>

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

} // namespace historyassembler
