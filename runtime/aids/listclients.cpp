#include "runtime/aids/listclients.h"

#include "dataserver/store/listitems.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "runtime/report.h"

#include <functional>
#include <new>

namespace {

using Prepare = std::function<void(IUlvoListOfItems*)>;
using WordOf = std::function<UINT_PTR(IUlvoListOfItems*)>;

// Makes the component into `slot` and opens it on the list; answers the creation code.
long openList(IUlvoListOfItems*& slot, unsigned options, const CGID_List& list, HWND window, unsigned message,
              const WordOf& wordOf, const Prepare& prepare)
{
    IUlvoListOfItems* component = nullptr;
    const long code = UlvoCreateList(&component);
    if (code != 0 || !component)
        return code != 0 ? code : 1;
    slot = component;
    component->Create();
    component->SetMode(options);
    component->SetList(list);
    if (window)
        component->SetReaction(window, message, wordOf(component));
    if (prepare)
        prepare(component);
    component->Open();
    return 0;
}

Prepare valueFilter(const CFilterUINT& filter)
{
    return [filter](IUlvoListOfItems* component) {
        if (filter.mask != 0)
            component->SetFilter(new (std::nothrow) CFilterUINT(filter));
    };
}

Prepare userFilter(IFilterUser* filter)
{
    return [filter](IUlvoListOfItems* component) {
        if (filter && filter->IsPassAll() == 0)
            component->SetFilterUser(filter);
    };
}

BOOL setValueFilter(IUlvoListOfItems* component, const CFilterUINT& filter)
{
    if (!component)
        return FALSE;
    component->SetFilter(filter.mask == 0 ? nullptr : new (std::nothrow) CFilterUINT(filter));
    return TRUE;
}

BOOL setUserFilter(IUlvoListOfItems* component, IFilterUser* filter)
{
    if (!component)
        return FALSE;
    component->SetFilterUser(filter);
    return TRUE;
}

void releaseComponent(IUlvoListOfItems*& component)
{
    if (component)
        component->Release();
    component = nullptr;
}

// Calls `handle` with the cursor on every found item of the list, from index 0 to the end.
template <class Handle>
void visitItems(IUlvoListOfItems* list, CListRecordCursor& cursor, Handle handle)
{
    cursor.m_pList = list;
    cursor.ReadItem(0);
    const std::uint32_t count = cursor.m_Count;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cursor.ReadItem(i))
            handle(cursor);
    }
}

} // namespace

// ---- cursor

BOOL CListRecordCursor::ReadItem(std::uint32_t index)
{
    m_Index = index;
    CListItemCursor item;
    item.index = index;
    item.found = FALSE;
    if (m_pList)
        m_pList->GetItem(&item);
    m_Index = item.index;
    m_Count = item.count;
    m_Found = m_pList ? item.found : FALSE;
    m_Key = item.key;
    m_Data = item.data;
    m_Aux = item.aux;
    m_pDescribe = m_Found ? item.record : nullptr;
    return m_Found;
}

BOOL CListRecordCursor::WriteItem()
{
    if (!m_pList)
        return FALSE;
    CListItemCursor item;
    item.index = m_Index;
    item.count = m_Count;
    item.found = m_Found;
    item.key = m_Key;
    item.data = m_Data;
    item.aux = m_Aux;
    item.record = m_pDescribe;
    m_pList->WriteItem(&item);
    return TRUE;
}

BOOL CListRecordCursor::Update()
{
    if (!m_pList || !m_Found)
        return FALSE;
    CDescribe* record = nullptr;
    if (m_pList->MoveTo(static_cast<int>(m_Index), &record) != 0 || !record)
        return FALSE;
    m_pList->Uodate();
    return TRUE;
}

// ---- CListItems

CListItems::~CListItems() { Release(); }

int CListItems::Create(const CGID_List& list, HWND window, unsigned message)
{
    Release();
    const long code = openList(m_pList, m_Options, list, window, message,
                               [](IUlvoListOfItems* c) { return reinterpret_cast<UINT_PTR>(c); }, {});
    if (!m_pList)
        ReportApiError(static_cast<DWORD>(code), "CListItems::Create1", nullptr, 3);
    return static_cast<int>(code);
}

int CListItems::Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter)
{
    Release();
    const long code = openList(m_pList, m_Options, list, window, message,
                               [](IUlvoListOfItems* c) { return reinterpret_cast<UINT_PTR>(c); },
                               valueFilter(filter));
    if (!m_pList)
        ReportApiError(static_cast<DWORD>(code), "CListItems::Create2", nullptr, 3);
    return static_cast<int>(code);
}

int CListItems::Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter)
{
    Release();
    const long code = openList(m_pList, m_Options, list, window, message,
                               [](IUlvoListOfItems* c) { return reinterpret_cast<UINT_PTR>(c); },
                               userFilter(filter));
    if (!m_pList)
        ReportApiError(static_cast<DWORD>(code), "CListItems::Create3", nullptr, 3);
    return static_cast<int>(code);
}

BOOL CListItems::SetFilter(const CFilterUINT& filter) { return setValueFilter(m_pList, filter); }

BOOL CListItems::SetFilterUser(IFilterUser* filter) { return setUserFilter(m_pList, filter); }

int CListItems::Release()
{
    releaseComponent(m_pList);
    return 1;
}

// ---- CListItemsExBase

namespace {
constexpr const char* kExBaseCreate = "CListItemsExBase::Create";
constexpr const char* kEx_BaseCreate = "CListItemsEx_Base::Create";

WordOf wordOfObject(const void* object)
{
    return [object](IUlvoListOfItems*) { return reinterpret_cast<UINT_PTR>(object); };
}

int reported(long code, const char* what)
{
    if (code != 0)
        ReportApiError(static_cast<DWORD>(code), what, nullptr, 3);
    return static_cast<int>(code);
}
} // namespace

CListItemsExBase::~CListItemsExBase() { CListItemsExBase::Release(); }

int CListItemsExBase::Create(const CGID_List& list, HWND window, unsigned message)
{
    Release();
    return reported(openList(m_pList, m_Options, list, window, message, wordOfObject(this), {}), kExBaseCreate);
}

int CListItemsExBase::Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter)
{
    Release();
    return reported(openList(m_pList, m_Options, list, window, message, wordOfObject(this), valueFilter(filter)),
                    kExBaseCreate);
}

int CListItemsExBase::Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter)
{
    Release();
    return reported(openList(m_pList, m_Options, list, window, message, wordOfObject(this), userFilter(filter)),
                    kExBaseCreate);
}

BOOL CListItemsExBase::SetFilter(const CFilterUINT& filter) { return setValueFilter(m_pList, filter); }

BOOL CListItemsExBase::SetFilterUser(IFilterUser* filter) { return setUserFilter(m_pList, filter); }

int CListItemsExBase::MarkWorking(bool working)
{
    if (!m_pList)
        return 1;
    CRecordBase cursor(m_pList);
    visitItems(m_pList, cursor, [working](CListRecordCursor& item) {
        CDescribe* record = item.m_pDescribe;
        if (!record || ((record->status & CDescribe::StatusWork) != 0) == working)
            return;
        record->SetStatusBit(CDescribe::StatusWork, working);
        item.Update();
    });
    return 1;
}

int CListItemsExBase::SetIsWorkingItems() { return MarkWorking(true); }

int CListItemsExBase::ResetIsWorkingItems() { return MarkWorking(false); }

int CListItemsExBase::ReleaseItems() { return 1; }

int CListItemsExBase::Release()
{
    if (m_pList) {
        ReleaseItems();
        releaseComponent(m_pList);
    }
    return 1;
}

// ---- CListItemsEx_Base

int CListItemsEx_Base::CRecordBase::Create(void*) { return 1; }
int CListItemsEx_Base::CRecordBase::Release(void*) { return 1; }
void CListItemsEx_Base::CRecordBase::OnAdded(void*) {}
void CListItemsEx_Base::CRecordBase::OnDeleted(void*) {}
void CListItemsEx_Base::CRecordBase::OnChanged(void*) {}
CListItemsEx_Base::CRecordBase::~CRecordBase() = default;

CListItemsEx_Base::~CListItemsEx_Base() { Release(); }

namespace {
int openEx_Base(IUlvoListOfItems*& slot, unsigned options, const CGID_List& list, HWND window, unsigned message,
                const void* object, const Prepare& prepare)
{
    const long code = openList(slot, options, list, window, message, wordOfObject(object), prepare);
    if (slot)
        slot->SetTag(0);
    return reported(code, kEx_BaseCreate);
}
} // namespace

int CListItemsEx_Base::Create(const CGID_List& list, HWND window, unsigned message)
{
    Release();
    return openEx_Base(m_pList, m_Options, list, window, message, this, {});
}

int CListItemsEx_Base::Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter)
{
    Release();
    return openEx_Base(m_pList, m_Options, list, window, message, this, valueFilter(filter));
}

int CListItemsEx_Base::Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter)
{
    Release();
    return openEx_Base(m_pList, m_Options, list, window, message, this, userFilter(filter));
}

BOOL CListItemsEx_Base::SetFilter(const CFilterUINT& filter) { return setValueFilter(m_pList, filter); }

BOOL CListItemsEx_Base::SetFilterUser(IFilterUser* filter) { return setUserFilter(m_pList, filter); }

CListItemsEx_Base::CRecordBase* CListItemsEx_Base::GetRecord() const
{
    UINT_PTR word = 0;
    if (m_pList)
        m_pList->GetTag(&word);
    return reinterpret_cast<CRecordBase*>(word);
}

void CListItemsEx_Base::SetRecord(CRecordBase* record)
{
    if (!m_pList || !record)
        return;
    record->m_pList = m_pList;
    m_pList->SetTag(reinterpret_cast<UINT_PTR>(record));
}

int CListItemsEx_Base::Release()
{
    if (!m_pList)
        return 1;
    if (CRecordBase* record = GetRecord()) {
        visitItems(m_pList, *record, [record](CListRecordCursor&) { record->Release(nullptr); });
        delete record;
        m_pList->SetTag(0);
    }
    releaseComponent(m_pList);
    return 1;
}
