// Groups, items, value records and the synchronous side of the OPC client layer.
#include "iodrivers/opcclient/opclayer.h"

#include "platform/mfc/qcodepage.h"

#include <QtDebug>

#include <algorithm>

namespace {

using opclayer::fail;

std::u16string wide(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())); }

// Frees an error array a server handed out (null is fine).
void freeErrors(HRESULT* errors)
{
    if (errors)
        freeTaskMemory(errors);
}

} // namespace

// ---- value records ----

OpcItemValue::OpcItemValue() { VariantInit(&value); }

OpcItemValue::OpcItemValue(HRESULT failure) : error(failure) { VariantInit(&value); }

OpcItemValue::OpcItemValue(const VARIANT& source, const FILETIME& time, WORD itemQuality, HRESULT result)
    : timeStamp(time), quality(itemQuality), error(result)
{
    VariantInit(&value);
    const HRESULT hr = VariantCopy(&value, &source);
    if (FAILED(hr))
        fail("VarCopy failed.", hr);
}

OpcItemValue::~OpcItemValue() { VariantClear(&value); }

void releaseReadResults(OpcReadResults& results)
{
    for (auto& [handle, record] : results)
        delete record;
    results.clear();
}

OpcItemPropertyValue::OpcItemPropertyValue(const OpcItemProperty* p, const VARIANT& v) : property(p)
{
    VariantInit(&value);
    if (FAILED(VariantCopy(&value, &v)))
        fail(QStringLiteral("VarCopy failed"));
}

OpcItemPropertyValue::~OpcItemPropertyValue() { VariantClear(&value); }

// ---- groups ----

COPCGroup::COPCGroup(const QString& name, bool active, DWORD requestedRate, DWORD* revisedRate, float deadband,
                     COPCServer* server)
    : m_server(server), m_name(name)
{
    DWORD revised = 0;
    const std::u16string text = wide(name);
    HRESULT hr = m_server->server()->AddGroup(text.c_str(), active, requestedRate, 0, nullptr, &deadband, 0,
                                              &m_serverHandle, revisedRate ? revisedRate : &revised,
                                              com::uuidof<IOPCGroupStateMgt>(), reinterpret_cast<IUnknown**>(&m_stateMgt));
    if (FAILED(hr) || !m_stateMgt)
        fail("Failed to Add group.", FAILED(hr) ? hr : E_NOINTERFACE);
    // A throw below releases what was obtained (the members); the group is not removed.
    if (FAILED(hr = m_stateMgt->QueryInterface(&m_syncIO.p)))
        fail("Failed to get IID_IOPCSyncIO.", hr);
    if (FAILED(hr = m_stateMgt->QueryInterface(&m_asyncIO.p)))
        fail("Failed to get IID_IOPCAsyncIO2.", hr);
    if (FAILED(hr = m_stateMgt->QueryInterface(&m_itemMgt.p)))
        fail("Failed to get IID_IOPCItemMgt.", hr);
}

COPCGroup::~COPCGroup()
{
    unadviseQuietly();
    m_server->server()->RemoveGroup(m_serverHandle, FALSE);
    // Items and transactions that outlive their group no longer reach it.
    for (COPCItem* item : std::as_const(m_items))
        item->m_group = nullptr;
    m_items.clear();
    for (OpcTransaction* t : std::as_const(m_transactions))
        t->m_group = nullptr;
    m_transactions.clear();
    m_connectionPoint.Release();
    m_itemMgt.Release();
    m_asyncIO.Release();
    m_syncIO.Release();
    m_stateMgt.Release();
}

OPCHANDLE COPCGroup::registerItem(COPCItem* item)
{
    while (m_nextItem == 0 || m_items.contains(m_nextItem))
        ++m_nextItem;
    const OPCHANDLE handle = m_nextItem++;
    m_items.insert(handle, item);
    return handle;
}

int COPCGroup::addItems(const QStringList& itemIds, QList<COPCItem*>& items, QList<HRESULT>& errors, bool active)
{
    const int first = items.size();
    std::vector<std::u16string> texts;
    std::vector<OPCITEMDEF> defs(size_t(itemIds.size()));
    texts.reserve(size_t(itemIds.size()));
    for (int i = 0; i < itemIds.size(); ++i) {
        COPCItem* item = new COPCItem(itemIds[i], this);
        items.append(item);
        texts.push_back(wide(itemIds[i]));
        OPCITEMDEF& d = defs[size_t(i)];
        d.szAccessPath = nullptr;
        d.szItemID = texts.back().data();
        d.bActive = active;
        d.hClient = item->clientHandle();
        d.dwBlobSize = 0;
        d.pBlob = nullptr;
        d.vtRequestedDataType = VT_EMPTY;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* codes = nullptr;
    const HRESULT hr = m_itemMgt->AddItems(DWORD(defs.size()), defs.data(), &results, &codes);
    if (FAILED(hr) || !results || !codes) {
        if (results)
            freeTaskMemory(results);
        freeErrors(codes);
        fail("Failed to add items.", FAILED(hr) ? hr : E_POINTER);
    }
    int refused = 0;
    for (int i = 0; i < itemIds.size(); ++i) {
        if (results[i].pBlob)
            freeTaskMemory(results[i].pBlob);
        if (codes[i] < 0) {
            delete items[first + i];
            items[first + i] = nullptr;
            errors.append(codes[i]);
            ++refused;
        } else {
            items[first + i]->setServerInfo(results[i].hServer, results[i].vtCanonicalDataType, results[i].dwAccessRights);
            errors.append(0);
        }
    }
    freeTaskMemory(results);
    freeTaskMemory(codes);
    return refused;
}

COPCItem* COPCGroup::addItem(const QString& itemId, bool active)
{
    QList<COPCItem*> items;
    QList<HRESULT> errors;
    addItems(QStringList{itemId}, items, errors, active);
    if (!items.value(0))
        fail(QStringLiteral("Failed to add item <%1>. result: %2").arg(itemId, opclayer::errorMessage(errors.value(0))));
    return items[0];
}

std::vector<OPCHANDLE> COPCGroup::serverHandles(const QList<COPCItem*>& items) const
{
    std::vector<OPCHANDLE> handles;
    handles.reserve(size_t(items.size()));
    for (COPCItem* item : items) {
        if (!item)
            fail(QStringLiteral("Item is nullptr"));
        handles.push_back(item->serverHandle());
    }
    return handles;
}

void COPCGroup::syncRead(const QList<COPCItem*>& items, OPCDATASOURCE source,
                         const std::function<void(DWORD count, OPCITEMSTATE* states, HRESULT* errors)>& use)
{
    if (items.isEmpty())
        return;
    std::vector<OPCHANDLE> handles = serverHandles(items);
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = m_syncIO->Read(source, DWORD(handles.size()), handles.data(), &states, &errors);
    if (FAILED(hr) || !states || !errors) {
        if (states)
            freeTaskMemory(states);
        freeErrors(errors);
        fail("Read failed.", FAILED(hr) ? hr : E_POINTER);
    }
    const DWORD count = DWORD(handles.size());
    // The states' values are cleared and both arrays freed however the reading of them ends.
    struct Arrays {
        OPCITEMSTATE* states;
        HRESULT* errors;
        DWORD count;
        ~Arrays()
        {
            for (DWORD i = 0; i < count; ++i)
                VariantClear(&states[i].vDataValue);
            freeTaskMemory(states);
            freeTaskMemory(errors);
        }
    } arrays{states, errors, count};
    use(count, states, errors);
}

void COPCGroup::read(const QList<COPCItem*>& items, OPCDATASOURCE source, OpcReadResults& results)
{
    syncRead(items, source, [&](DWORD count, OPCITEMSTATE* states, HRESULT* errors) {
        for (DWORD i = 0; i < count; ++i) {
            if (errors[i] < 0)
                continue;
            const OPCHANDLE key = states[i].hClient;
            if (!m_items.contains(key)) {
                qWarning("OPC group %s: read answer for unknown client handle %u ignored", qPrintable(m_name), unsigned(key));
                continue;
            }
            if (results.count(key))
                continue; // the first answer wins
            results.emplace(key, new OpcItemValue(states[i].vDataValue, states[i].ftTimeStamp, states[i].wQuality, errors[i]));
        }
    });
}

void COPCGroup::readEach(const QList<COPCItem*>& items, OPCDATASOURCE source,
                         const std::function<void(COPCItem* item, const OpcItemValue& value)>& take)
{
    syncRead(items, source, [&](DWORD count, OPCITEMSTATE* states, HRESULT* errors) {
        // The answers kept, as (client handle, place in the arrays, item).
        struct Kept {
            OPCHANDLE key;
            DWORD at;
            COPCItem* item;
        };
        std::vector<Kept> kept;
        kept.reserve(count);
        bool ascending = true;
        for (DWORD i = 0; i < count; ++i) {
            if (errors[i] < 0)
                continue;
            const OPCHANDLE key = states[i].hClient;
            COPCItem* item = m_items.value(key);
            if (!item) {
                qWarning("OPC group %s: read answer for unknown client handle %u ignored", qPrintable(m_name), unsigned(key));
                continue;
            }
            if (!kept.empty() && kept.back().key >= key)
                ascending = false;
            kept.push_back({key, i, item});
        }
        // A server answers in the order asked, which is the order of the handles as a rule: only
        // another order needs sorting, stable so that the first answer of a handle stays first.
        if (!ascending) {
            std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
            kept.erase(std::unique(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key == b.key; }), kept.end());
        }
        // A value that `read` could not copy fails the read before any value is handed on, as there.
        for (const Kept& k : kept)
            if (!isSupportedVarType(states[k.at].vDataValue.vt))
                fail("VarCopy failed.", DISP_E_BADVARTYPE);
        for (const Kept& k : kept) {
            // The record takes the server's value over (the arrays' clearing then finds it empty).
            OpcItemValue record;
            OPCITEMSTATE& state = states[k.at];
            record.value = state.vDataValue;
            VariantInit(&state.vDataValue);
            record.timeStamp = state.ftTimeStamp;
            record.quality = state.wQuality;
            record.error = errors[k.at];
            take(k.item, record);
        }
    });
}

void COPCGroup::setState(DWORD requestedRate, DWORD* revisedRate, float deadband, BOOL active)
{
    DWORD revised = 0;
    const HRESULT hr = m_stateMgt->SetState(&requestedRate, revisedRate ? revisedRate : &revised, &active, nullptr,
                                            &deadband, nullptr, nullptr);
    if (FAILED(hr))
        fail("Failed to set group state.", hr);
}

// ---- items ----

COPCItem::COPCItem(const QString& itemId, COPCGroup* group) : m_group(group), m_itemId(itemId)
{
    m_clientHandle = m_group->registerItem(this);
}

COPCItem::~COPCItem()
{
    if (!m_group)
        return;
    m_group->m_items.remove(m_clientHandle);
    if (!m_accepted)
        return;
    HRESULT* errors = nullptr;
    OPCHANDLE handle = m_serverHandle;
    m_group->m_itemMgt->RemoveItems(1, &handle, &errors);
    if (errors)
        freeTaskMemory(errors);
}

void COPCItem::setServerInfo(OPCHANDLE serverHandle, VARTYPE canonicalType, DWORD accessRights)
{
    m_serverHandle = serverHandle;
    m_dataType = canonicalType;
    m_accessRights = accessRights;
    m_accepted = true;
}

void COPCItem::write(VARIANT* value)
{
    if (!m_group)
        fail(QStringLiteral("Item has no group"));
    HRESULT* errors = nullptr;
    OPCHANDLE handle = m_serverHandle;
    const HRESULT hr = m_group->m_syncIO->Write(1, &handle, value, &errors);
    if (FAILED(hr) || !errors) {
        freeErrors(errors);
        fail("write failed.", FAILED(hr) ? hr : E_POINTER);
    }
    const HRESULT itemResult = errors[0];
    freeTaskMemory(errors);
    if (itemResult < 0)
        fail("write failed.", itemResult);
}

void COPCItem::read(OpcItemValue& record, OPCDATASOURCE source)
{
    if (!m_group)
        fail(QStringLiteral("Read failed"));
    OpcReadResults results;
    m_group->read(QList<COPCItem*>{this}, source, results);
    const auto found = results.find(m_clientHandle);
    if (found == results.end() || found->second->error < 0) {
        releaseReadResults(results);
        fail(QStringLiteral("Read failed"));
    }
    const HRESULT hr = VariantCopy(&record.value, &found->second->value);
    if (FAILED(hr)) {
        releaseReadResults(results);
        fail("VarCopy failed.", hr);
    }
    record.timeStamp = found->second->timeStamp;
    record.quality = found->second->quality;
    releaseReadResults(results);
}

void COPCItem::queryProperties(QList<OpcItemProperty>& properties)
{
    if (!m_group)
        fail(QStringLiteral("Failed to retrieve properties"));
    std::u16string id = wide(m_itemId);
    DWORD count = 0;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    const HRESULT hr = m_group->opcServer()->itemProperties()->QueryAvailableProperties(id.data(), &count, &ids, &descriptions, &types);
    if (FAILED(hr))
        fail(QStringLiteral("Failed to retrieve properties"));
    for (DWORD i = 0; i < count; ++i) {
        OpcItemProperty p;
        p.id = ids[i];
        bool lost = false;
        p.description = cp1251::bytesFromQString(descriptions[i] ? QString::fromUtf16(descriptions[i]) : QString(), lost);
        p.dataType = types[i];
        properties.append(p);
        if (descriptions[i])
            freeTaskMemory(descriptions[i]);
    }
    freeTaskMemory(ids);
    freeTaskMemory(descriptions);
    freeTaskMemory(types);
}

void COPCItem::readPropertyValues(const QList<OpcItemProperty>& properties, QList<OpcItemPropertyValue*>& values)
{
    qDeleteAll(values);
    values.clear();
    for (int i = 0; i < properties.size(); ++i)
        values.append(nullptr);
    if (!m_group)
        fail(QStringLiteral("Failed to retrieve property values"));
    std::u16string id = wide(m_itemId);
    std::vector<DWORD> ids;
    for (const OpcItemProperty& p : properties)
        ids.push_back(p.id);
    VARIANT* data = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = m_group->opcServer()->itemProperties()->GetItemProperties(id.data(), DWORD(ids.size()), ids.data(), &data, &errors);
    if (FAILED(hr) || !data || !errors) {
        if (data)
            freeVariantArray(data, 0);
        freeErrors(errors);
        fail(QStringLiteral("Failed to retrieve property values"));
    }
    try {
        for (int i = 0; i < properties.size(); ++i)
            if (errors[i] >= 0)
                values[i] = new OpcItemPropertyValue(&properties[i], data[i]);
    } catch (...) {
        freeTaskMemory(errors);
        freeVariantArray(data, DWORD(ids.size()));
        throw;
    }
    freeTaskMemory(errors);
    freeVariantArray(data, DWORD(ids.size()));
}
