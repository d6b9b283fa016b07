#pragma once
// The storage server device's interfaces, as the history controller and the history assembler
// call them. The storage server is a device outside the delivered files, found among the running
// devices by the interface id 0x1000001; StorageServer.so (this folder) stands in for it.
//
// The looked-up interface (ISrvStorage) offers two connections after AddRef, QueryInterface and
// Release: the fourth operation connects a history assembler, the fifth a history controller;
// each fills the caller's pointer with a connection of its kind. The storage server calls its
// clients from its own thread: OnConnected and OnQueryReady may arrive at any time, OnDisconnected
// waits until the client has forgotten its connection.
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"

class CShortTrainVectorEvent;

namespace srvstorage {

constexpr DWORD kSrvStorageId = 0x1000001;

struct HistoryQuery;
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
