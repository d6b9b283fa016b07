#pragma once
// The storage server device's interfaces, as the history controller and the history assembler
// call them. The storage server is a device outside the delivered files, found among the running
// devices by the interface id 0x1000001; StorageServer.so (this folder) stands in for it.
//
// The looked-up interface (ISrvStorage) offers two connections after AddRef, QueryInterface and
// Release: the fourth operation connects a history assembler, the fifth a history controller;
// each fills the caller's pointer with a connection of its kind. The storage server calls its
// clients from its own thread: OnConnected and OnQueryReady may arrive at any time, OnDisconnected
// waits until the client has forgotten its connection. Once a client's Disconnect has returned, or
// the server has called its OnDisconnected, the server holds none of its query records any more
// and gives none back: the client frees them.
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"
#include "runtime/events/train.h"

#include <cstdint>

namespace srvstorage {

constexpr DWORD kSrvStorageId = 0x1000001;

// A history query record: made by the assembler, worked on by the storage server between
// ISrvStorageHistory::QueryHistory and IHistoryAssemblerAsSrvStorageClient::OnQueryReady. It never
// leaves the process, so its pointer words have pointer size (the fields keep the order of the
// 104-byte record of the Windows design).
struct HistoryQuery {
    std::uint32_t gid = 0;             // parameter identifier
    std::int64_t requestFrom = 0;      // the start asked of the storage server
    std::uint32_t continuationIn = 0;  // the server's word of the last part, on a continuation
    std::uint32_t server16 = 0;
    std::int64_t next = 0;             // server: the time from which it has more; 0 = nothing more
    std::uint32_t continuationOut = 0; // server: its word for the next part
    std::uint32_t server32 = 0;
    std::uint8_t continuation = 0;     // 1 on every continuation
    std::uint8_t server37[3] = {};
    std::int64_t end = 0;              // server: continuations only while next is before end
    std::uint32_t storageWord = 0;     // cleared before every send
    std::uint32_t server52 = 0;
    void* owner = nullptr;             // the requester; null once its end mark was given
    std::uint32_t sendNumber = 0;
    std::uint32_t reserved64 = 0;
    CShortTrainVectorEvent answer;     // server: the events of this part (the assembler takes them)
    std::int32_t reserved72 = -1;
    std::uint32_t mode = 0;
    std::uint32_t queryNumber = 0;
    std::uint32_t answerCount = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

class IHistoryAssemblerAsSrvStorageClient;

class ISrvStorageClient {
public:
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    // The history client of an assembler; null for a history controller.
    virtual IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() = 0;

protected:
    ~ISrvStorageClient() = default;
};

class IHistoryAssemblerAsSrvStorageClient : public ISrvStorageClient {
public:
    // The storage server is done with the query record (its answer data, next and end are set).
    virtual int OnQueryReady(HistoryQuery* query) = 0;

protected:
    ~IHistoryAssemblerAsSrvStorageClient() = default;
};

// The history controller's connection.
class ISrvStorageFeed {
public:
    virtual int Disconnect(ISrvStorageClient* client) = 0;
    // A 64-byte vault description.
    virtual int DescVault(const void* description) = 0;
    // Takes the train over (the handle is left empty).
    virtual int InsertTrain(DWORD gid, CShortTrainVectorEvent* train) = 0;

protected:
    ~ISrvStorageFeed() = default;
};

// The history assembler's connection.
class ISrvStorageHistory {
public:
    virtual int Disconnect(IHistoryAssemblerAsSrvStorageClient* client) = 0;
    // Takes the record until OnQueryReady; nonzero when taken.
    virtual int QueryHistory(DWORD gid, HistoryQuery* query) = 0;

protected:
    ~ISrvStorageHistory() = default;
};

class ISrvStorage : public IUlvoUnknown {
public:
    virtual int ConnectHistory(IHistoryAssemblerAsSrvStorageClient* client, ISrvStorageHistory** out) = 0;
    virtual int Connect(ISrvStorageClient* client, ISrvStorageFeed** out) = 0;

protected:
    ~ISrvStorage() = default;
};

} // namespace srvstorage
