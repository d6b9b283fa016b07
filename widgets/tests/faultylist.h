#pragma once
// A list component that misbehaves on request: it wraps a list component of the shared in-memory
// data server and forwards every call, except where a test asks for a fault:
//   - the record at one index reads as null (MoveTo, GetAt), as for an item whose record has gone;
//   - an item without record reads as holding one (MoveTo), as for an item that a deletion notice
//     names while it holds a record again;
//   - RemoveAt (RemoveEmptyItem) answers a failure.
// Install() makes the object model's list creator hand out these wrappers (for every list made
// while it is installed); Uninstall() puts the previous creators back.
#include "core/model/dataserverlink.h"
#include "dataserver/store/ulvolistofitems.h"
#include "tests/support/dataserverdouble.h"

#include <atomic>

namespace widgettest {

struct ListFaults {
    std::atomic<int> nullIndex{-1};         // MoveTo and GetAt of this index read null
    std::atomic<CDescribe*> liveRecord{nullptr}; // MoveTo of an empty item reads this record
    std::atomic<int> removeAtAnswer{0};     // nonzero: RemoveEmptyItem answers it without forwarding
    std::atomic<int> removeAtCalls{0};
    void clear()
    {
        nullIndex = -1;
        liveRecord = nullptr;
        removeAtAnswer = 0;
        removeAtCalls = 0;
    }
};

ListFaults& listFaults();

class FaultyList final : public IUlvoListOfItems {
public:
    explicit FaultyList(IUlvoListOfItems* inner) : m_inner(inner) {}

    static void install();
    static void uninstall();

    // root
    int AddRef() override { return ++m_refs; }
    int Release() override
    {
        const int left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 1;
        if (iid.number == IID_IUlvoListOfItemsNumber || iid.number == IID_IUlvoObjectNumber || iid.number == 0) {
            AddRef();
            *out = this;
            return 0;
        }
        *out = nullptr;
        return 1;
    }

#define FORWARD(name, params, args)                                                                                    \
    HRESULT name params override { return m_inner->name args; }
    FORWARD(SetTag, (UINT_PTR w), (w))
    FORWARD(GetTag, (UINT_PTR * o), (o))
    FORWARD(Reserved6, (), ())
    FORWARD(Reserved7, (), ())
    FORWARD(Reserved8, (), ())
    FORWARD(Reserved9, (), ())
    FORWARD(Create, (), ())
    FORWARD(Open, (), ())
    FORWARD(Close, (), ())
    FORWARD(Destroy, (), ())
    FORWARD(Reserved14, (), ())
    FORWARD(Reserved15, (), ())
    FORWARD(SetList, (const CGID_List& l), (l))
    FORWARD(SetList, (DWORD d, DWORD n), (d, n))
    FORWARD(SetListOfDevice, (), ())
    FORWARD(SetListOfList, (), ())
    FORWARD(SetListOfStation, (), ())
    FORWARD(SetListOfRegistrator, (), ())
    FORWARD(SetFilter, (CFilterUINT * f), (f))
    FORWARD(SetFilterUser, (IFilterUser * f), (f))
    FORWARD(ApplyFilter, (), ())
    FORWARD(GetCount, (int* o), (o))
    FORWARD(GetItemType, (int* o), (o))
    FORWARD(First, (CDescribe * *o), (o))
    FORWARD(Next, (CDescribe * *o), (o))
    FORWARD(Prev, (CDescribe * *o), (o))
    FORWARD(Last, (CDescribe * *o), (o))
    FORWARD(SelectByKey, (DWORD k, CDescribe** o), (k, o))
    FORWARD(SelectByData, (DWORD k, CDescribe** o), (k, o))
    FORWARD(SelectByDataAux, (DWORD k, CDescribe** o), (k, o))
    FORWARD(FindByKey, (DWORD k, CDescribe** o), (k, o))
    FORWARD(FindByData, (DWORD k, CDescribe** o), (k, o))
    FORWARD(FindByDataAux, (DWORD k, CDescribe** o), (k, o))
    FORWARD(NewItem, (CDescribe * *o), (o))
    FORWARD(AddNewObject, (CDescribe * r), (r))
    FORWARD(Uodate, (), ())
    FORWARD(Delete, (), ())
    FORWARD(IsCurrentRemoved, (), ())
    FORWARD(SetReaction, (HWND w, UINT m, UINT_PTR word), (w, m, word))
    FORWARD(SetMode, (UINT f), (f))
    FORWARD(SetDataOffset, (int o), (o))
    FORWARD(SetAuxOffset, (int o), (o))
    FORWARD(SetData, (DWORD w), (w))
    FORWARD(GetData, (DWORD * o), (o))
    FORWARD(SetDataAux, (DWORD w), (w))
    FORWARD(GetDataAux, (DWORD * o), (o))
    FORWARD(SetItemData, (DWORD w), (w))
    FORWARD(GetItemData, (DWORD * o), (o))
    FORWARD(SetItemDataAux, (DWORD w), (w))
    FORWARD(GetItemDataAux, (DWORD * o), (o))
    FORWARD(SetItemDataAt, (int i, DWORD w), (i, w))
    FORWARD(GetItemDataAt, (int i, DWORD* o), (i, o))
    FORWARD(SetItemDataAuxAt, (int i, DWORD w), (i, w))
    FORWARD(GetItemDataAuxAt, (int i, DWORD* o), (i, o))
    FORWARD(GetCurrentIndex, (int* o), (o))
    FORWARD(IndexOfKey, (DWORD k, int* o), (k, o))
    FORWARD(IndexOfData, (DWORD k, int* o), (k, o))
    FORWARD(IndexOfDataAux, (DWORD k, int* o), (k, o))
    FORWARD(GetChildListCount, (int* o), (o))
    FORWARD(GetChildList, (ChildListInfo * r), (r))
    FORWARD(GetPropertyRowFlags, (int r, int* o), (r, o))
    FORWARD(GetPropertyRow, (PropertyRowRequest * r), (r))
    FORWARD(MarkCurrent, (), ())
    FORWARD(UnmarkCurrent, (), ())
    FORWARD(GetItem, (CListItemCursor * c), (c))
    FORWARD(SetItem, (CListItemCursor * c), (c))
    FORWARD(FindObject, (DWORD id, int kind, CDescribe** o), (id, kind, o))
    FORWARD(SetServer, (IUlvoObject * s), (s))
    FORWARD(Reserved76, (), ())
    FORWARD(CopyCurrent, (CDescribe * r), (r))
    FORWARD(UpdateFrom, (const CDescribe* r), (r))
#undef FORWARD
    IUlvoServerData* GetServerData() override { return m_inner->GetServerData(); }
    CString GetLastError() override { return m_inner->GetLastError(); }
    IUlvoObject* GetServerObject() override { return m_inner->GetServerObject(); }

    HRESULT MoveTo(int index, CDescribe** out) override
    {
        const HRESULT answer = m_inner->MoveTo(index, out);
        if (out && index == listFaults().nullIndex)
            *out = nullptr;
        else if (out && !*out && answer == 0 && listFaults().liveRecord)
            *out = listFaults().liveRecord;
        return answer;
    }
    HRESULT GetAt(int index, CDescribe** out) override
    {
        const HRESULT answer = m_inner->GetAt(index, out);
        if (out && index == listFaults().nullIndex)
            *out = nullptr;
        return answer;
    }
    HRESULT RemoveEmptyItem(int index) override
    {
        ++listFaults().removeAtCalls;
        if (const int answer = listFaults().removeAtAnswer)
            return answer;
        return m_inner->RemoveEmptyItem(index);
    }

private:
    ~FaultyList()
    {
        m_inner->Release();
    }

    IUlvoListOfItems* m_inner;
    std::atomic<int> m_refs{1};
};

} // namespace widgettest
