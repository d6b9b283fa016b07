// The asynchronous side of the OPC client layer: transactions, the group's data callback and the
// asynchronous requests.
#include "iodrivers/opcclient/opclayer.h"

#include <QtDebug>

namespace {

using opclayer::fail;

// One record of a callback answer; a value that cannot be copied becomes the error form with the
// copy's failure (no error may leave a callback towards the server).
OpcItemValue* recordOf(const VARIANT* value, WORD quality, const FILETIME& time, HRESULT error)
{
    // With a failure code the value is not looked at, and the record carries the code alone.
    if (error < 0)
        return new OpcItemValue(error);
    try {
        return new OpcItemValue(*value, time, quality, error);
    } catch (const OPCException&) {
        // The record gets this one fixed code, whatever reason the exception carries.
        return new OpcItemValue(DISP_E_BADVARTYPE);
    }
}

} // namespace

// ---- transactions ----

OpcTransaction::OpcTransaction(const QList<OPCHANDLE>& clientHandles, IOpcTransactionSink* sink) : m_sink(sink)
{
    // Each requested handle starts with a null record, meaning no answer yet. The presence of the
    // key also matters: setError and setValue accept only handles found here.
    for (OPCHANDLE h : clientHandles)
        m_results.insert(h, nullptr);
}

// Deleting a transaction that is still waiting takes its id out of the group's table, so an answer
// that comes later finds nothing instead of a dangling pointer. The records belong to the
// transaction and go with it, so pointers obtained from find end here too.
OpcTransaction::~OpcTransaction()
{
    if (m_group)
        m_group->forgetTransaction(m_id);
    qDeleteAll(m_results);
    m_results.clear();
}

void OpcTransaction::complete()
{
    // Out of the group's table first: a late or repeated answer with this id is then ignored.
    if (m_group)
        m_group->forgetTransaction(m_id);
    // Set before the sink runs, so the sink sees a finished transaction. asyncRead and asyncWrite
    // test the flag to avoid completing a second time.
    m_completed = true;
    if (m_sink)
        m_sink->onTransactionComplete(this); // may delete this transaction
}

// Takes ownership of the record and deletes the one it replaces, so the last answer for a handle
// wins. Unlike setError and setValue it also accepts a handle that is not in the table, which is
// how a refresh, started with an empty list, collects its results.
void OpcTransaction::put(OPCHANDLE client, OpcItemValue* record)
{
    auto it = m_results.find(client);
    if (it != m_results.end()) {
        delete it.value();
        it.value() = record;
    } else {
        m_results.insert(client, record);
    }
}

// A handle that was not part of the request is ignored, and no record is allocated for it.
void OpcTransaction::setError(OPCHANDLE client, HRESULT error)
{
    if (m_results.contains(client))
        put(client, new OpcItemValue(error));
}

void OpcTransaction::setValue(OPCHANDLE client, const FILETIME& time, WORD quality, const VARIANT* value, HRESULT error)
{
    if (m_results.contains(client) && value)
        put(client, new OpcItemValue(*value, time, quality, error));
}

// Null means either that the handle is not part of the transaction or that no answer has come for
// it. The transaction keeps ownership of the record.
OpcItemValue* OpcTransaction::find(OPCHANDLE client) const { return m_results.value(client); }

// Gives the transaction its id and links it to the group in both directions, so that it can take
// itself out of the table later. Id 0 is skipped because OnDataChange reads 0 as an ordinary
// subscription update. Once the counter wraps, ids of transactions still waiting are stepped over
// as well.
DWORD COPCGroup::registerTransaction(OpcTransaction* transaction)
{
    while (m_nextTransaction == 0 || m_transactions.contains(m_nextTransaction))
        ++m_nextTransaction;
    const DWORD id = m_nextTransaction++;
    m_transactions.insert(id, transaction);
    transaction->m_group = this;
    transaction->m_id = id;
    return id;
}

// Only breaks the link; the transaction itself is not deleted. take gives null for an id that is
// not in the table, so a second call does nothing, and complete followed by the destructor is
// harmless.
void COPCGroup::forgetTransaction(DWORD id)
{
    if (OpcTransaction* t = m_transactions.take(id))
        t->m_group = nullptr;
}

// ---- the callback object ----

STDMETHODIMP CAsynchDataCallback::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == com::uuidof<IOPCDataCallback>()) {
        *object = static_cast<IOPCDataCallback*>(this);
        // COM requires that an interface pointer handed out carries its own reference, which the
        // receiver releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAsynchDataCallback::Release()
{
    // Keeps a surplus call from taking the unsigned count below zero, where it would wrap to a
    // huge number.
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0) {
        delete this;
        // The object is gone after the delete, so a constant is returned and m_refs is not read
        // again.
        return 0;
    }
    return m_refs;
}

namespace {
// A client handle the group never gave out: ignored and traced.
bool unknownItem(const COPCGroup* group, OPCHANDLE client)
{
    if (group->itemOf(client))
        return false;
    qWarning("OPC group %s: callback answer for unknown client handle %u ignored", qPrintable(group->name()), unsigned(client));
    return true;
}

// Builds the handle-to-record map for a subscription update. The four value arrays run parallel to
// the client handles, so index i describes one item throughout. The records are allocated here and
// the caller must delete them.
void fill(const COPCGroup* group, QHash<OPCHANDLE, OpcItemValue*>& map, DWORD count, const OPCHANDLE* clients,
          const VARIANT* values, const WORD* qualities, const FILETIME* times, const HRESULT* errors)
{
    for (DWORD i = 0; i < count; ++i) {
        if (unknownItem(group, clients[i]))
            continue;
        OpcItemValue* record = recordOf(&values[i], qualities[i], times[i], errors[i]);
        auto it = map.find(clients[i]);
        if (it != map.end()) {
            // A handle may occur twice in one answer; the later entry wins and the earlier record
            // must be freed.
            delete it.value();
            it.value() = record;
        } else {
            map.insert(clients[i], record);
        }
    }
}

// Checks handles against the group, not against the request, because a refresh transaction has no
// list of its own.
void fillTransaction(const COPCGroup* group, OpcTransaction* t, DWORD count, const OPCHANDLE* clients,
                     const VARIANT* values, const WORD* qualities, const FILETIME* times, const HRESULT* errors)
{
    for (DWORD i = 0; i < count; ++i)
        if (!unknownItem(group, clients[i]))
            t->put(clients[i], recordOf(&values[i], qualities[i], times[i], errors[i]));
}

bool arraysPresent(DWORD count, const void* a, const void* b, const void* c, const void* d, const void* e)
{
    // An answer without items needs no arrays; it must pass so that its transaction is still
    // completed.
    return count == 0 || (a && b && c && d && e);
}
} // namespace

// Serves two kinds of answer. A nonzero id is the reply to a refresh and fills and completes that
// transaction; id 0 is a change reported by the subscription and goes to the group's data sink.
// S_OK is returned on each path, also for answers that are dropped.
STDMETHODIMP CAsynchDataCallback::OnDataChange(DWORD transactionId, OPCHANDLE, HRESULT, HRESULT, DWORD count,
                                               OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                                               FILETIME* timeStamps, HRESULT* errors)
{
    try {
        if (!m_group || !arraysPresent(count, clientItems, values, qualities, timeStamps, errors))
            return S_OK;
        if (transactionId != 0) {
            OpcTransaction* t = m_group->transactionOf(transactionId);
            if (!t) {
                qWarning("OPC data change for unknown transaction %u ignored", unsigned(transactionId));
                return S_OK;
            }
            fillTransaction(m_group, t, count, clientItems, values, qualities, timeStamps, errors);
            // Nothing may use the transaction after this call, since its sink can delete it.
            t->complete();
            return S_OK;
        }
        IOpcDataSink* sink = m_group->dataSink();
        if (!sink)
            return S_OK;
        QHash<OPCHANDLE, OpcItemValue*> map;
        fill(m_group, map, count, clientItems, values, qualities, timeStamps, errors);
        sink->onGroupDataChange(m_group, map);
        // Records still in the map live only for the duration of the sink's call, so a sink has to
        // copy what it wants to keep.
        qDeleteAll(map);
    } catch (...) {
        qWarning("OPC data change: an error in the sink was dropped");
    }
    return S_OK;
}

// Id 0 has no special meaning here: registerTransaction does not give it out, so it ends up as an
// unknown transaction. The overall result codes are not used; the outcome is taken from each
// item's own error.
STDMETHODIMP CAsynchDataCallback::OnReadComplete(DWORD transactionId, OPCHANDLE, HRESULT, HRESULT, DWORD count,
                                                 OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                                                 FILETIME* timeStamps, HRESULT* errors)
{
    try {
        if (!m_group || !arraysPresent(count, clientItems, values, qualities, timeStamps, errors))
            return S_OK;
        OpcTransaction* t = m_group->transactionOf(transactionId);
        if (!t) {
            qWarning("OPC read completion for unknown transaction %u ignored", unsigned(transactionId));
            return S_OK;
        }
        fillTransaction(m_group, t, count, clientItems, values, qualities, timeStamps, errors);
        t->complete();
    } catch (...) {
        qWarning("OPC read completion: an error in the sink was dropped");
    }
    return S_OK;
}

STDMETHODIMP CAsynchDataCallback::OnWriteComplete(DWORD transactionId, OPCHANDLE, HRESULT, DWORD count,
                                                  OPCHANDLE* clientItems, HRESULT* errors)
{
    try {
        if (!m_group || (count && (!clientItems || !errors)))
            return S_OK;
        OpcTransaction* t = m_group->transactionOf(transactionId);
        if (!t) {
            qWarning("OPC write completion for unknown transaction %u ignored", unsigned(transactionId));
            return S_OK;
        }
        // A write returns no values, so setError stores the result code of each item even when it
        // is a success. An item with a record has therefore been answered, not necessarily failed.
        for (DWORD i = 0; i < count; ++i)
            if (!unknownItem(m_group, clientItems[i]))
                t->setError(clientItems[i], errors[i]);
        t->complete();
    } catch (...) {
        qWarning("OPC write completion: an error in the sink was dropped");
    }
    return S_OK;
}

// Only logs. The transaction stays registered and uncompleted until its owner deletes it.
STDMETHODIMP CAsynchDataCallback::OnCancelComplete(DWORD transactionId, OPCHANDLE group)
{
    qInfo("OnCancelComplete: Transid=%ld GrpHandle=%ld", long(transactionId), long(group));
    return S_OK;
}

// ---- the group's asynchronous requests ----

void COPCGroup::enableAsync(IOpcDataSink* sink)
{
    // A second Advise would overwrite the callback and the cookie, and the first connection could
    // no longer be undone.
    if (m_callback)
        fail(QStringLiteral("Asynch already enabled"));
    CComPtr<IConnectionPointContainer> container;
    if (FAILED(m_stateMgt->QueryInterface(&container.p)) || !container)
        fail(QStringLiteral("Could not get IID_IConnectionPointContainer"));
    if (FAILED(container->FindConnectionPoint(com::uuidof<IOPCDataCallback>(), &m_connectionPoint)) || !m_connectionPoint)
        fail(QStringLiteral("Could not get IID_IOPCDataCallback"));
    m_callback = new CAsynchDataCallback(this);
    // The group's own reference is taken before Advise, so the object survives if the server takes
    // and releases its reference during that call.
    m_callback->AddRef();
    if (FAILED(m_connectionPoint->Advise(m_callback, &m_cookie))) {
        m_connectionPoint.Release();
        m_callback->detach();
        m_callback->Release();
        m_callback = nullptr;
        fail(QStringLiteral("Failed to set DataCallbackConnectionPoint"));
    }
    // Set only once the connection stands. A change that arrives earlier finds no sink and is
    // dropped by OnDataChange.
    m_sink = sink;
}

// Does nothing without a callback, so it can be called in any state. The order matters: the
// connection point is needed for Unadvise and is released afterwards, and the callback is detached
// before the group drops its reference, because the server may still hold one.
void COPCGroup::unadviseQuietly()
{
    if (!m_callback)
        return;
    m_connectionPoint->Unadvise(m_cookie);
    m_connectionPoint.Release();
    m_callback->detach();
    m_callback->Release();
    m_callback = nullptr;
    m_sink = nullptr;
    m_cookie = 0;
}

// The strict form: switching off what is not on is reported as an error.
void COPCGroup::disableAsync()
{
    if (!m_callback)
        fail(QStringLiteral("Asynch is not enabled"));
    unadviseQuietly();
}

// Starts a read of several items and returns the transaction that will collect the answers. Errors
// found at once are stored here, the rest arrive through OnReadComplete.
OpcTransaction* COPCGroup::asyncRead(const QList<COPCItem*>& items, IOpcTransactionSink* sink)
{
    QList<OPCHANDLE> clients;
    for (COPCItem* item : items)
        clients << (item ? item->clientHandle() : 0);
    auto* t = new OpcTransaction(clients, sink);
    std::vector<OPCHANDLE> handles;
    try {
        handles = serverHandles(items);
    } catch (...) {
        // The transaction is not registered yet, so deleting it is all the cleanup needed.
        delete t;
        throw;
    }
    // Registration comes before the request, because the answer may arrive while Read is still
    // running and is looked up by this id.
    const DWORD id = registerTransaction(t);
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    // An empty list is turned into E_INVALIDARG without asking the server.
    const HRESULT hr = handles.empty() ? E_INVALIDARG : m_asyncIO->Read(DWORD(handles.size()), handles.data(), id, &cancel, &errors);
    // A success without an error array counts as a failure too, since the fate of the single items
    // would be unknown. Deleting the transaction also takes its id out of the table.
    if (FAILED(hr) || !errors) {
        delete t;
        if (errors)
            freeTaskMemory(errors);
        fail("Asynch Read failed.", FAILED(hr) ? hr : E_POINTER);
    }
    t->m_cancelId = cancel;
    int failed = 0;
    for (int i = 0; i < items.size(); ++i) {
        // The array follows the order of the request, so errors[i] belongs to items[i]. With three
        // items of which one is refused, failed is 1 and the callback completes the transaction;
        // with all three refused it is completed below.
        if (errors[i] < 0) {
            t->setError(items[i]->clientHandle(), errors[i]);
            ++failed;
        }
    }
    freeTaskMemory(errors);
    // No callback comes for a request every item of which failed.
    if (failed == items.size() && !t->isCompleted())
        t->complete();
    return t;
}

// Asks the server to send the group's values again. The answer comes through OnDataChange with
// this id, not through OnReadComplete, and the empty handle list is filled as the records arrive.
OpcTransaction* COPCGroup::refresh(OPCDATASOURCE source, IOpcTransactionSink* sink)
{
    auto* t = new OpcTransaction({}, sink);
    const DWORD id = registerTransaction(t);
    DWORD cancel = 0;
    const HRESULT hr = m_asyncIO->Refresh2(source, id, &cancel);
    if (FAILED(hr)) {
        delete t;
        fail("refresh failed.", hr);
    }
    return t;
}

OpcTransaction* COPCItem::asyncRead(IOpcTransactionSink* sink)
{
    if (!m_group)
        fail(QStringLiteral("Asynch Read failed"));
    return m_group->asyncRead(QList<COPCItem*>{this}, sink);
}

// Writes one item, following the same order as the group's read: register, send, then look at the
// immediate result. The value is passed on as it is, without conversion.
OpcTransaction* COPCItem::asyncWrite(VARIANT* value, IOpcTransactionSink* sink)
{
    if (!m_group)
        fail(QStringLiteral("Asynch Write failed"));
    auto* t = new OpcTransaction(QList<OPCHANDLE>{m_clientHandle}, sink);
    const DWORD id = m_group->registerTransaction(t);
    OPCHANDLE handle = m_serverHandle;
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    const HRESULT hr = m_group->m_asyncIO->Write(1, &handle, value, id, &cancel, &errors);
    if (FAILED(hr) || !errors) {
        delete t;
        if (errors)
            freeTaskMemory(errors);
        fail(QStringLiteral("Asynch Write failed"));
    }
    t->m_cancelId = cancel;
    // Copied out because the array is freed before the result is used.
    const HRESULT itemResult = errors[0];
    freeTaskMemory(errors);
    // Only a negative code ends the transaction here; after a success code, zero or positive,
    // OnWriteComplete is still to come.
    if (itemResult < 0 && !t->isCompleted()) {
        t->setError(m_clientHandle, itemResult);
        t->complete();
    }
    return t;
}
