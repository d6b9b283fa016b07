#pragma once
// The OPC DA 2.0 client layer of the OPC client driver: hosts (this machine or a remote one),
// server discovery by component category, connection by ProgID or class id, the connected server
// (status, flat browse, groups), groups and items (synchronous reads and writes, state, item
// properties) and the asynchronous side (data-change subscription, asynchronous reads, refreshes
// and writes answered through the group's callback).
//
// Errors: every failing call throws OPCException (result E_FAIL and a message); nothing in the
// layer catches it. Objects keep no connection state and never retry: when the server goes away
// every later call throws and the caller deletes items, groups, server and host (in that order)
// and builds them again.
//
// Ownership and order: the caller owns every object it is handed; objects are built in the order
// host, server, groups, items and destroyed in reverse. A group that is deleted before its items
// leaves them orphaned (their later destruction no longer reaches the server) instead of
// touching a deleted group.
//
// Identities: an item's client handle and a request's transaction id come from per-group tables
// (0 is never given: it means "the group" and "no transaction"), never from addresses. Handles
// and ids that the server sends back are looked up in those tables; unknown ones are ignored and
// traced.
//
// Threads: the thread that called initializeCom (the driver's device thread), for every object.
// Callbacks arrive on that thread only, one at a time, also re-entrantly while one of its own
// calls waits; a transaction may therefore complete before the request that made it returns.
#include "platform/opc/opcda.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class COPCServer;
class COPCGroup;
class COPCItem;
class OpcTransaction;
class CAsynchDataCallback;

class OPCException {
public:
    explicit OPCException(const QString& message) : m_result(E_FAIL), m_message(message) {}
    HRESULT reasonCode() const { return m_result; }
    const QString& reasonString() const { return m_message; }

private:
    HRESULT m_result;
    QString m_message;
};

namespace opclayer {
// "result: %1"'s code: eight lower-case hexadecimal digits.
QString resultText(HRESULT hr);
// The platform's message for a code, as addItem reports it.
QString errorMessage(HRESULT hr);
// Throws OPCException with `message`, or with "<message> result: <code>".
[[noreturn]] void fail(const QString& message);
[[noreturn]] void fail(const char* message, HRESULT hr);
} // namespace opclayer

// CoInitialize on the calling thread; a failure throws "CoInitialize failed".
void initializeCom();
// "", "localhost" (any case): this machine; any other name: a remote host. Owned by the caller.
class COPCHost;
COPCHost* createOpcHost(const QByteArray& hostName);
// Frees a block a server handed out (throws "CoGetMalloc failed" when the allocator is missing).
void freeTaskMemory(void* block);
// Clears `count` VARIANTs, then frees the array as freeTaskMemory does.
void freeVariantArray(VARIANT* values, DWORD count);

struct OpcServerStatus {
    FILETIME startTime{};
    FILETIME currentTime{};
    FILETIME lastUpdateTime{};
    DWORD serverState = 0;
    DWORD groupCount = 0;
    DWORD bandWidth = 0;
    WORD majorVersion = 0;
    WORD minorVersion = 0;
    WORD buildNumber = 0;
    QByteArray vendorInfo; // Windows-1251
};

class COPCHost {
public:
    virtual ~COPCHost() = default;
    // Appends ProgID i and class id i of every server class of the category, in the host's
    // order; the arrays are not cleared first.
    virtual void listServers(const CATID& category, QList<QByteArray>& progIds, QList<CLSID>& classIds) = 0;
    virtual COPCServer* connectByProgId(const QByteArray& progId) = 0;
    virtual COPCServer* connectByClassId(const CLSID& classId) = 0;
};

class CLocalHost : public COPCHost {
public:
    void listServers(const CATID& category, QList<QByteArray>& progIds, QList<CLSID>& classIds) override;
    COPCServer* connectByProgId(const QByteArray& progId) override;
    COPCServer* connectByClassId(const CLSID& classId) override;
};

class CRemoteHost : public COPCHost {
public:
    explicit CRemoteHost(const QByteArray& hostName) : m_hostName(hostName) {}
    void listServers(const CATID& category, QList<QByteArray>& progIds, QList<CLSID>& classIds) override;
    COPCServer* connectByProgId(const QByteArray& progId) override;
    COPCServer* connectByClassId(const CLSID& classId) override;
    const QByteArray& hostName() const { return m_hostName; }

private:
    // An interface of a new object of the class on the host (CoCreateInstanceEx).
    IUnknown* createRemoteInstance(const CLSID& classId, const IID& iid);

    QByteArray m_hostName;
};

class COPCServer {
public:
    // Keeps its own reference; throws when the browse or item-property interface is missing.
    explicit COPCServer(IOPCServer* server);
    virtual ~COPCServer();

    void getStatus(OpcServerStatus& status);
    QStringList browseItemIds();
    COPCGroup* addGroup(const QString& name, bool active, DWORD requestedRate, DWORD* revisedRate, float deadband);

    IOPCServer* server() const { return m_server; }
    IOPCItemProperties* itemProperties() const { return m_properties; }

private:
    CComPtr<IOPCServer> m_server;
    CComPtr<IOPCBrowseServerAddressSpace> m_browse;
    CComPtr<IOPCItemProperties> m_properties;
};

// The value record of one item: value form (a copy of the server's value, time stamp, quality
// and result), error form (empty value, time 0, quality 0, the failure) or empty form (error 1:
// no answer yet).
class OpcItemValue {
public:
    OpcItemValue();
    explicit OpcItemValue(HRESULT failure);
    // Throws "VarCopy failed. result: %1" when the value cannot be copied.
    OpcItemValue(const VARIANT& source, const FILETIME& time, WORD itemQuality, HRESULT result);
    ~OpcItemValue();
    OpcItemValue(const OpcItemValue&) = delete;
    OpcItemValue& operator=(const OpcItemValue&) = delete;

    VARIANT value;
    FILETIME timeStamp{};
    WORD quality = 0;
    HRESULT error = S_FALSE;
};

using OpcReadResults = std::map<OPCHANDLE, OpcItemValue*>;
void releaseReadResults(OpcReadResults& results);

struct OpcItemProperty {
    DWORD id = 0;
    QByteArray description;
    VARTYPE dataType = VT_EMPTY;
};

struct OpcItemPropertyValue {
    OpcItemPropertyValue(const OpcItemProperty* p, const VARIANT& v);
    ~OpcItemPropertyValue();
    const OpcItemProperty* property;
    VARIANT value;
};

class IOpcTransactionSink {
public:
    virtual ~IOpcTransactionSink() = default;
    // Once per transaction; the sink may delete the transaction here.
    virtual void onTransactionComplete(OpcTransaction* transaction) = 0;
};

class IOpcDataSink {
public:
    virtual ~IOpcDataSink() = default;
    // A subscription update; the records live only for the call.
    virtual void onGroupDataChange(COPCGroup* group, const QHash<OPCHANDLE, OpcItemValue*>& results) = 0;
};

// The answer of one asynchronous request. Owned by the requester, who keeps it until it is
// completed (or until the group is gone) and then deletes it.
class OpcTransaction {
public:
    OpcTransaction(const QList<OPCHANDLE>& clientHandles, IOpcTransactionSink* sink);
    ~OpcTransaction();
    OpcTransaction(const OpcTransaction&) = delete;
    OpcTransaction& operator=(const OpcTransaction&) = delete;

    void complete();
    // Replace the record of a handle the transaction has; other handles are ignored.
    void setError(OPCHANDLE client, HRESULT error);
    void setValue(OPCHANDLE client, const FILETIME& time, WORD quality, const VARIANT* value, HRESULT error);
    // Adds or replaces the record of any handle (answers through the callback).
    void put(OPCHANDLE client, OpcItemValue* record);
    OpcItemValue* find(OPCHANDLE client) const;

    bool isCompleted() const { return m_completed; }
    DWORD cancelId() const { return m_cancelId; }
    DWORD id() const { return m_id; }
    const QHash<OPCHANDLE, OpcItemValue*>& results() const { return m_results; }

private:
    friend class COPCGroup;
    friend class COPCItem;

    IOpcTransactionSink* m_sink;
    bool m_completed = false;
    DWORD m_cancelId = 0xFFFFFFFF;
    QHash<OPCHANDLE, OpcItemValue*> m_results;
    COPCGroup* m_group = nullptr; // while registered in the group's table
    DWORD m_id = 0;
};

class COPCGroup {
public:
    // Creates the group on the server (reached through COPCServer::addGroup).
    COPCGroup(const QString& name, bool active, DWORD requestedRate, DWORD* revisedRate, float deadband,
              COPCServer* server);
    virtual ~COPCGroup();
    COPCGroup(const COPCGroup&) = delete;
    COPCGroup& operator=(const COPCGroup&) = delete;

    COPCItem* addItem(const QString& itemId, bool active);
    // Appends one entry per id to `items` (null when refused) and `errors`; answers the refusals.
    int addItems(const QStringList& itemIds, QList<COPCItem*>& items, QList<HRESULT>& errors, bool active);
    void read(const QList<COPCItem*>& items, OPCDATASOURCE source, OpcReadResults& results);
    // The same read, each answer handed to `take` (the item, its value record, valid only for
    // the call) instead of a map of records the caller frees: the answers `read` would put in
    // its results, in the map's order (client handles ascending, the first answer of a handle
    // winning). A module reading all its items every period makes no record per item so.
    // Throws as `read` does, and passes on what `take` throws.
    void readEach(const QList<COPCItem*>& items, OPCDATASOURCE source,
                  const std::function<void(COPCItem* item, const OpcItemValue& value)>& take);
    void setState(DWORD requestedRate, DWORD* revisedRate, float deadband, BOOL active);
    // Throws "Item is nullptr" for a null entry.
    std::vector<OPCHANDLE> serverHandles(const QList<COPCItem*>& items) const;

    void enableAsync(IOpcDataSink* sink);
    void disableAsync();
    OpcTransaction* asyncRead(const QList<COPCItem*>& items, IOpcTransactionSink* sink);
    OpcTransaction* refresh(OPCDATASOURCE source, IOpcTransactionSink* sink);

    const QString& name() const { return m_name; }
    OPCHANDLE serverHandle() const { return m_serverHandle; }
    COPCServer* opcServer() const { return m_server; }
    bool isAsyncEnabled() const { return m_callback != nullptr; }
    // The item of a client handle, or null.
    COPCItem* itemOf(OPCHANDLE client) const { return m_items.value(client); }
    int itemCount() const { return m_items.size(); }
    int pendingTransactions() const { return m_transactions.size(); }

private:
    friend class COPCItem;
    friend class OpcTransaction;
    friend class CAsynchDataCallback;

    OPCHANDLE registerItem(COPCItem* item);
    // IOPCSyncIO::Read of `items`; `use` sees the server's arrays (count entries), which are
    // freed afterwards however `use` ends. Nothing is called for an empty list.
    void syncRead(const QList<COPCItem*>& items, OPCDATASOURCE source,
                  const std::function<void(DWORD count, OPCITEMSTATE* states, HRESULT* errors)>& use);
    DWORD registerTransaction(OpcTransaction* transaction);
    void forgetTransaction(DWORD id);
    OpcTransaction* transactionOf(DWORD id) const { return m_transactions.value(id); }
    IOpcDataSink* dataSink() const { return m_sink; }
    void unadviseQuietly();

    CComPtr<IOPCGroupStateMgt> m_stateMgt;
    CComPtr<IOPCSyncIO> m_syncIO;
    CComPtr<IOPCAsyncIO2> m_asyncIO;
    CComPtr<IOPCItemMgt> m_itemMgt;
    CComPtr<IConnectionPoint> m_connectionPoint;
    OPCHANDLE m_serverHandle = 0;
    COPCServer* m_server;
    CAsynchDataCallback* m_callback = nullptr;
    QString m_name;
    DWORD m_cookie = 0;
    IOpcDataSink* m_sink = nullptr;

    QHash<OPCHANDLE, COPCItem*> m_items;
    OPCHANDLE m_nextItem = 1;
    QHash<DWORD, OpcTransaction*> m_transactions;
    DWORD m_nextTransaction = 1;
};

class COPCItem {
public:
    COPCItem(const QString& itemId, COPCGroup* group);
    virtual ~COPCItem();
    COPCItem(const COPCItem&) = delete;
    COPCItem& operator=(const COPCItem&) = delete;

    void setServerInfo(OPCHANDLE serverHandle, VARTYPE canonicalType, DWORD accessRights);
    void write(VARIANT* value);
    void read(OpcItemValue& record, OPCDATASOURCE source);
    void queryProperties(QList<OpcItemProperty>& properties);
    void readPropertyValues(const QList<OpcItemProperty>& properties, QList<OpcItemPropertyValue*>& values);
    OpcTransaction* asyncRead(IOpcTransactionSink* sink);
    OpcTransaction* asyncWrite(VARIANT* value, IOpcTransactionSink* sink);

    OPCHANDLE serverHandle() const { return m_serverHandle; }
    OPCHANDLE clientHandle() const { return m_clientHandle; }
    VARTYPE canonicalType() const { return m_dataType; }
    DWORD accessRights() const { return m_accessRights; }
    COPCGroup* group() const { return m_group; }
    const QString& itemId() const { return m_itemId; }
    void* userData() const { return m_userData; }
    void setUserData(void* data) { m_userData = data; }

private:
    friend class COPCGroup;

    OPCHANDLE m_serverHandle = 0;
    VARTYPE m_dataType = VT_EMPTY;
    DWORD m_accessRights = 0;
    COPCGroup* m_group;
    QString m_itemId;
    void* m_userData = nullptr;
    OPCHANDLE m_clientHandle = 0;
    bool m_accepted = false; // the server gave it a handle
};

// The group's IOPCDataCallback: answers go to the group's transactions and data sink.
class CAsynchDataCallback : public IOPCDataCallback {
public:
    explicit CAsynchDataCallback(COPCGroup* group) : m_group(group) {}
    virtual ~CAsynchDataCallback() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnDataChange(DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                              DWORD count, OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                              FILETIME* timeStamps, HRESULT* errors) override;
    STDMETHODIMP OnReadComplete(DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                                DWORD count, OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                                FILETIME* timeStamps, HRESULT* errors) override;
    STDMETHODIMP OnWriteComplete(DWORD transactionId, OPCHANDLE group, HRESULT masterError, DWORD count,
                                 OPCHANDLE* clientItems, HRESULT* errors) override;
    STDMETHODIMP OnCancelComplete(DWORD transactionId, OPCHANDLE group) override;

    // The group is going: later callbacks find nothing.
    void detach() { m_group = nullptr; }
    ULONG refCount() const { return m_refs; }

private:
    ULONG m_refs = 0;
    COPCGroup* m_group;
};
