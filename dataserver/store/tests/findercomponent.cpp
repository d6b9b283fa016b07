/*
 * Builds a reference-counted object whose one working method, FindObject, forwards to the static
 * lookup of CRecordStore. The rest of the interface gives fixed answers, so a caller can go
 * through the whole parameter interface without touching a record. The creator hands out the
 * object with one reference, QueryInterface adds one for each interface it gives, and the Release
 * that brings the count to zero destroys it. The count is the object's only state, so two finders
 * answer alike.
 */
#include "dataserver/store/tests/findercomponent.h"

#include "dataserver/store/recordstore.h"

#include <atomic>

namespace storetest {

namespace {

// Lives on the heap only, because Release ends it with delete.
class Finder final : public IUlvoParameter {
public:
    int AddRef() override { return ++m_refs; }
    int Release() override
    {
        // The count after the decrement is kept in a local, as the member is gone once the object
        // is deleted. The atomic decrement lets just one caller see zero.
        const int left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        // Here 1 means the interface was given and 0 that it was refused, the reverse of the
        // creator below, where 0 is success.
        if (!out)
            return 0;
        if (iid.number == IID_IUlvoUnknownNumber || iid.number == IID_IUlvoObjectNumber ||
            iid.number == IID_IUlvoParameterNumber) {
            *out = this;
            AddRef();
            return 1;
        }
        *out = nullptr;
        return 0;
    }
    HRESULT FindObject(DWORD id, int kind, CDescribe** out) override
    {
        // The answer is 0 whether or not a record was found, so the caller has to look at the
        // pointer it gets back.
        if (out)
            *out = CRecordStore::FindObject(id, kind);
        return 0;
    }
    HRESULT SetTag(UINT_PTR) override { return 0; }
    HRESULT GetTag(UINT_PTR*) override { return 0; }
    HRESULT Reserved6() override { return 0; }
    HRESULT Reserved7() override { return 0; }
    HRESULT Reserved8() override { return 0; }
    HRESULT Reserved9() override { return 0; }
    HRESULT Create() override { return 0; }
    HRESULT Open() override { return 0; }
    HRESULT Close() override { return 0; }
    HRESULT Destroy() override { return 0; }
    HRESULT Reserved14() override { return 0; }
    HRESULT Reserved15() override { return 0; }
    HRESULT SetParameter(DWORD) override { return 0; }
    HRESULT SetInput(DWORD) override { return 0; }
    HRESULT SetStation(DWORD) override { return 0; }
    HRESULT SetIUDevice(DWORD) override { return 0; }
    HRESULT SetGroupUser(DWORD) override { return 0; }
    HRESULT SetFolder(DWORD) override { return 0; }
    // The comma expression stores the value and then yields 0; a null pointer skips the store and
    // also answers 0. The one-line getters below work the same way.
    HRESULT GetItemType(int* out) override { return out ? (*out = 100, 0) : 0; }
    HRESULT GetDescribe(CDescribe** out) override { return out ? (*out = nullptr, 0) : 0; }
    HRESULT Refresh() override { return 0; }
    HRESULT SetReaction(HWND, UINT, UINT_PTR) override { return 0; }
    HRESULT SetMode(DWORD) override { return 0; }
    HRESULT SetData(DWORD) override { return 0; }
    HRESULT GetData(DWORD* out) override { return out ? (*out = 0, 0) : 0; }
    HRESULT SetDataAux(DWORD) override { return 0; }
    HRESULT GetDataAux(DWORD* out) override { return out ? (*out = 0, 0) : 0; }
    HRESULT QueryHistory(const CTimeUlvoRange*, UINT, LONGLONG, int* accepted) override { return accepted ? (*accepted = 0, 0) : 0; }
    HRESULT Fire(const CValueEvent*) override { return 0; }
    HRESULT FireDirect(const CValueEvent*) override { return 0; }
    // Leaves the caller's event as it was.
    HRESULT GetLastEvent(CValueEvent*) override { return 0; }
    HRESULT Reserved35() override { return 0; }
    HRESULT GetLinkedDescribe(CDescribe** out) override { return out ? (*out = nullptr, 0) : 0; }
    HRESULT FireBlink(int) override { return 0; }
    HRESULT FireEvent(CVectorEvent*) override { return 0; }
    HRESULT FireEventDirect(CVectorEvent*) override { return 0; }
    HRESULT Reserved40() override { return 0; }
    HRESULT QueryHistorySegment(const CTimeUlvoRange*, UINT, LONGLONG, int* accepted) override
    {
        return accepted ? (*accepted = 0, 0) : 0;
    }
    HRESULT GetMode(DWORD* out) override { return out ? (*out = 0, 0) : 0; }
    // Answers 1, unlike the 0 of its neighbours.
    HRESULT LockStream(DWORD) override { return 1; }
    HRESULT QueryLastEvent(int* out, UINT) override { return out ? (*out = 0, 0) : 0; }
    HRESULT GetPendingHistory(int* out) override { return out ? (*out = 0, 0) : 0; }
    HRESULT QueryIoInfo(int* out, UINT) override { return out ? (*out = 0, 0) : 0; }
    HRESULT QueryHistoryOutflow(const CTimeUlvoRange*, UINT, LONGLONG, int* accepted) override
    {
        return accepted ? (*accepted = 0, 0) : 0;
    }
    HRESULT SetServer(IUlvoObject*) override { return 0; }
    IUlvoServerData* GetServerData() override { return nullptr; }
    HRESULT Reserved51() override { return 0; }
    CString GetName() override { return CString(); }
    IUlvoObject* GetServerObject() override { return nullptr; }

private:
    // Starts at the creator's own reference, so createFinderComponent calls no AddRef.
    std::atomic<int> m_refs{1};
};

} // namespace

long createFinderComponent(IUlvoUnknown** out)
{
    // Checked before the allocation, so a refused call leaves no object behind.
    if (!out)
        return 1;
    *out = new Finder;
    return 0;
}

} // namespace storetest
