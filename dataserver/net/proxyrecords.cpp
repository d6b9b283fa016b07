// The record store through list-item proxies: runtime records and mirrored lists.
#include "dataserver/net/proxyrecords.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/proxylistitem.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storelock.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

void ForEachListRecord(CInterListItem* list, const std::function<void(CDescribe*)>& each)
{
    std::vector<CDescribe*> records;
    list->Lock();
    const std::uint32_t count = list->GetCount();
    CDescribe* rec = count ? list->GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        records.push_back(rec);
        const std::int32_t next = rec->idNext;
        list->ReleaseRecord(rec, 0);
        rec = i + 1 < count ? list->GetRecord(next) : nullptr;
    }
    if (rec)
        list->ReleaseRecord(rec, 0);
    // Records are read and written under the store lock: the walk's reader too.
    for (CDescribe* r : records)
        each(r);
    list->Unlock();
}

// ======================================================================= runtime records

// The thread on which the observer hears of the lists' changes: one proxy per list, queueing to
// this window (base kBase, word = the proxy's slot). The changes are queued rather than posted: a
// thread's posted messages are bounded (10,000), and a change refused there would be lost to the
// observer. Flush and stop are requests beside the queue, never posts, so that neither can be
// refused however many changes wait; both are answered once everything queued before them has
// been told.
class CProxyRuntimeRecords::Mailbox final : public CNetWindow {
public:
    static constexpr UINT kBase = 0x0400 + 600;

    Mailbox()
    {
        m_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_thread = std::thread([this] {
            CreateHidden("RuntimeRecords");
            Bind();
            SetEvent(m_ready);
            Run();
        });
        WaitForSingleObject(m_ready, INFINITE);
    }
    ~Mailbox() override
    {
        Request(nullptr, true);
        m_thread.join();
        CloseHandle(m_wake);
        CloseHandle(m_ready);
    }
    // Returns once every change queued before the call has been told.
    void Flush()
    {
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Request(done, false);
        WaitForSingleObject(done, INFINITE);
        CloseHandle(done);
    }
    std::atomic<IRuntimeRecordsObserver*> observer{nullptr};

    // The item word of the record in the table of the proxy that follows its list (any thread;
    // the caller holds the store lock, under which the tables change).
    bool ItemWord(const CDescribe* record, DWORD* word, bool write)
    {
        if (!record)
            return false;
        CProxyListItem* proxy = nullptr;
        {
            std::lock_guard hold(m_slotsLock);
            for (std::size_t n = 0; n < m_bound.size() && !proxy; ++n)
                if (m_bound[n] == record->gidListOwner)
                    proxy = m_proxies[n];
        }
        int index = -1;
        if (!proxy || !proxy->FindByKey(record->idRecord, &index) || index < 0)
            return false;
        CListItemCursor cursor;
        cursor.index = static_cast<std::uint32_t>(index);
        if (!proxy->GetEntry(&cursor))
            return false;
        if (!write) {
            *word = cursor.data;
            return true;
        }
        cursor.data = *word;
        return proxy->SetEntryData(&cursor);
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kBase + NotifyBatch) {
            auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
            if (!queue || !queue->Detach())
                return 0;
            // After the stop the slots are gone: what still waited is given back untold.
            for (const deque_univerevent::Item& item : *queue)
                if (item.word < m_proxies.size() && item.kind >= ListQueuedKindBase)
                    Dispatch(m_proxies[item.word], item.kind - ListQueuedKindBase, static_cast<int>(item.payload));
            deque_univerevent::Release(queue);
            return 0;
        }
        // Sent notifications (none in this mode today) come as the messages themselves.
        if (message >= kBase && message <= kBase + ListFilterEnd) {
            if (wParam < m_proxies.size())
                Dispatch(m_proxies[wParam], message - kBase, static_cast<int>(lParam));
            return 0;
        }
        return Default(message, wParam, lParam);
    }

private:
    void Request(HANDLE flushed, bool stop)
    {
        {
            std::lock_guard hold(m_requestsLock);
            if (flushed)
                m_flushes.push_back(flushed);
            m_stop = m_stop || stop;
        }
        SetEvent(m_wake);
    }
    // Everything waiting for the thread: sent messages and the posted batches.
    static void Pump()
    {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT)
                DispatchMessageA(&msg);
    }
    void Run()
    {
        for (;;) {
            MsgWaitForMultipleObjects(1, &m_wake, FALSE, INFINITE, QS_ALLINPUT);
            // The requests first: whatever was queued before them is in the queue now.
            std::vector<HANDLE> flushes;
            bool stop = false;
            {
                std::lock_guard hold(m_requestsLock);
                flushes.swap(m_flushes);
                stop = m_stop;
            }
            Pump();
            for (HANDLE done : flushes)
                SetEvent(done);
            if (stop)
                break;
        }
        Unbind();
        // The batch queued since the last pass goes back to its container with the window.
        Pump();
        Destroy();
    }
    void Bind()
    {
        CStoreLockGuard hold; // the child lists are found from records read under it
        for (const CGID_List& id : {CGID_List::GetGID_ListOfStation(), CGID_List::GetGID_ListOfParameter(),
                                    CGID_List::GetGID_ListOfIUDevice(), CGID_List::GetGID_ListOfGroupUser(),
                                    CGID_List::GetGID_ListOfFolder(), CGID_List::GetGID_ListOfComplex(),
                                    CGID_List::GetGID_ListOfRegistrator()})
            BindList(id);
    }
    // Follows one list; the module list of each complex and the input list of each module in it
    // are followed too (inputs, modules and complexes are told as the records of kind RecordInput).
    void BindList(const CGID_List& id)
    {
        if (id.IsNull() || std::find(m_bound.begin(), m_bound.end(), id) != m_bound.end())
            return;
        CInterListItem* list = FindOpenList(id);
        if (!list)
            return;
        auto* proxy = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
        std::vector<CGID_List> children;
        if (proxy) {
            proxy->SetMode(ListModeQueued);
            proxy->SetReaction(CNetWindow::Handle(), kBase, m_proxies.size());
            proxy->Bind(list);
            for (int i = 0; i < proxy->GetCount(); ++i)
                if (CDescribe* rec = proxy->GetAt(i)) {
                    m_known[rec->idRecord + (std::uint64_t(m_proxies.size()) << 32)] = rec;
                    children.push_back(ChildList(rec));
                }
            std::lock_guard slots(m_slotsLock);
            m_proxies.push_back(proxy);
            m_bound.push_back(id);
        }
        list->ReleaseObject();
        for (const CGID_List& child : children)
            BindList(child);
    }
    static CGID_List ChildList(const CDescribe* rec)
    {
        if (rec->typeDescribe == IDI_EDescribeOfComplex)
            return static_cast<const CDescribeOfComplex*>(rec)->gidListModule;
        if (rec->typeDescribe == IDI_EDescribeOfModul)
            return static_cast<const CDescribeOfModul*>(rec)->gidListInput;
        return CGID_List();
    }
    void Unbind()
    {
        std::vector<CProxyListItem*> proxies;
        {
            std::lock_guard slots(m_slotsLock);
            proxies.swap(m_proxies);
            m_bound.clear();
        }
        for (CProxyListItem* proxy : proxies) {
            proxy->Unbind();
            proxy->ReleaseObject();
        }
    }
    void Dispatch(CProxyListItem* proxy, UINT offset, int index)
    {
        // The observer runs as the store's own notifications would: under the store lock, which
        // comes before the tree lock. The runtime objects it opens mark their records (served,
        // working) under it, so no commit of the store reads a record while they write it.
        CStoreLockGuard hold;
        std::size_t n = 0;
        while (n < m_proxies.size() && m_proxies[n] != proxy)
            ++n;
        const std::uint64_t base = std::uint64_t(n) << 32;
        IRuntimeRecordsObserver* o = observer.load();
        CDescribe* rec = nullptr;
        int kind = 0;
        DWORD id = 0;
        switch (offset) {
        case ListReattach:
        case ListAttach:
            rec = proxy->GetAt(index);
            if (!rec)
                return;
            m_known[rec->idRecord + base] = rec;
            BindList(ChildList(rec));
            if (o && RuntimeKeyOf(rec, &kind, &id))
                o->OnRecordAdded(kind, id, rec);
            return;
        case ListChange:
            rec = proxy->GetAt(index);
            if (rec && o && RuntimeKeyOf(rec, &kind, &id))
                o->OnRecordChanged(kind, id, rec);
            return;
        case ListDelete:
        case ListDetach: {
            const DWORD key = proxy->EntryKey(index);
            auto it = m_known.find(key + base);
            proxy->ReleaseItem(index);
            if (it == m_known.end())
                return;
            rec = it->second;
            m_known.erase(it);
            if (o && RuntimeKeyOf(rec, &kind, &id))
                o->OnRecordRemoved(kind, id, rec);
            return;
        }
        default:
            return;
        }
    }

    HANDLE m_ready = nullptr;
    HANDLE m_wake = nullptr; // a request waits
    std::mutex m_requestsLock;
    std::vector<HANDLE> m_flushes; // to be set once what was queued before them is told
    bool m_stop = false;
    std::thread m_thread;
    std::vector<CProxyListItem*> m_proxies;
    std::vector<CGID_List> m_bound; // the lists of m_proxies, in the same order
    std::mutex m_slotsLock;         // m_proxies and m_bound as other threads read them
    // The records the observer knows, by proxy slot and key: a deleted record is told with the
    // record it was (its address stays valid while the store is open).
    std::map<std::uint64_t, CDescribe*> m_known;
};

CProxyRuntimeRecords::CProxyRuntimeRecords() : m_mailbox(std::make_unique<Mailbox>()) {}
CProxyRuntimeRecords::~CProxyRuntimeRecords() { m_mailbox.reset(); }

void CProxyRuntimeRecords::Flush() { m_mailbox->Flush(); }

CDescribe* CProxyRuntimeRecords::FindRecord(int kind, DWORD id)
{
    static const std::map<int, int> storeKind = {{RecordParameter, 0}, {RecordInput, 1}, {RecordStation, 2},
                                                 {RecordIUDevice, 3}, {RecordGroupUser, 4}, {RecordFolder, 5}};
    auto it = storeKind.find(kind);
    return it == storeKind.end() ? nullptr : CRecordStore::FindObject(id, it->second);
}

namespace {

// Walks one list of the store (when open) with `each`.
void walkList(const CGID_List& id, const std::function<void(CDescribe*)>& each)
{
    CInterListItem* list = FindOpenList(id);
    if (!list)
        return;
    ForEachListRecord(list, each);
    list->ReleaseObject();
}

// The lists that hold the records of a kind; inputs are the complexes, the module list of every
// complex and the input list of every module.
void walkKind(int kind, const std::function<void(CDescribe*)>& each)
{
    switch (kind) {
    case RecordParameter: walkList(CGID_List::GetGID_ListOfParameter(), each); return;
    case RecordStation: walkList(CGID_List::GetGID_ListOfStation(), each); return;
    case RecordIUDevice: walkList(CGID_List::GetGID_ListOfIUDevice(), each); return;
    case RecordGroupUser: walkList(CGID_List::GetGID_ListOfGroupUser(), each); return;
    case RecordFolder: walkList(CGID_List::GetGID_ListOfFolder(), each); return;
    case RecordInput: {
        std::vector<CGID_List> modules;
        walkList(CGID_List::GetGID_ListOfComplex(), [&](CDescribe* rec) {
            each(rec);
            if (rec->typeDescribe == IDI_EDescribeOfComplex)
                modules.push_back(static_cast<CDescribeOfComplex*>(rec)->gidListModule);
        });
        std::vector<CGID_List> inputs;
        for (const CGID_List& id : modules)
            walkList(id, [&](CDescribe* rec) {
                each(rec);
                if (rec->typeDescribe == IDI_EDescribeOfModul)
                    inputs.push_back(static_cast<CDescribeOfModul*>(rec)->gidListInput);
            });
        for (const CGID_List& id : inputs)
            walkList(id, each);
        return;
    }
    default: return;
    }
}

} // namespace

void CProxyRuntimeRecords::ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each)
{
    walkKind(kind, [&](CDescribe* rec) {
        int k = 0;
        DWORD key = 0;
        if (RuntimeKeyOf(rec, &k, &key) && k == kind)
            each(key, rec);
    });
}

void CProxyRuntimeRecords::AddRefRecord(CDescribe* record) { AddRefDescribeRecord(record); }
void CProxyRuntimeRecords::ReleaseRecord(CDescribe* record) { ReleaseDescribeRecordRef(record); }

int CProxyRuntimeRecords::WriteRecord(CDescribe* record)
{
    CInterListItem* list = record ? FindOpenList(record->gidListOwner) : nullptr;
    if (!list)
        return 0;
    list->CommitRecord(record, 1);
    list->ReleaseObject();
    return 1;
}

void CProxyRuntimeRecords::SetObserver(IRuntimeRecordsObserver* observer) { m_mailbox->observer = observer; }

void CProxyRuntimeRecords::CommitItemData(CDescribe* record, DWORD word) { m_mailbox->ItemWord(record, &word, true); }

DWORD CProxyRuntimeRecords::ItemData(const CDescribe* record)
{
    DWORD word = 0xFFFFFFFFu;
    CStoreLockGuard hold;
    m_mailbox->ItemWord(record, &word, false);
    return word;
}

// ======================================================================= mirrored lists

namespace {

class ProxyListView final : public IExternList {
public:
    explicit ProxyListView(CInterListItem* list)
        : m_proxy(CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem))
    {
        if (!m_proxy)
            return;
        // Queued notifications carrying record handles; no attaches while filling (the entry
        // walks the list itself).
        m_proxy->SetOwnMode(CProxyListItem::kModeKeyParam);
        m_proxy->SetMode(ListModeQueued);
        m_proxy->Bind(list);
    }
    ~ProxyListView() override
    {
        if (m_proxy) {
            m_proxy->Unbind();
            m_proxy->ReleaseObject();
        }
    }
    bool Valid() const { return m_proxy && m_proxy->IsBound(); }

    void SetReaction(HWND window, UINT base, UINT_PTR word) override { m_proxy->SetReaction(window, base, word); }
    void SetFilter(const CFilterUINT& filter) override
    {
        m_filter = filter;
        m_proxy->SetFilter(new CFilterUINT(filter));
    }
    unsigned RecordSize() override { return static_cast<unsigned>(m_proxy->GetRecordSize()); }
    int ItemType() override { return m_proxy->GetItemType(); }
    std::string Name() override
    {
        CGID_List id;
        if (CInterListItem* list = m_proxy->List())
            list->GetListId(&id);
        return CString(id).GetString();
    }
    void Lock() override { m_proxy->Lock(CProxyListItem::kLockQuiet); }
    void Unlock() override { m_proxy->Unlock(); }
    CDescribe* FindByHandle(DWORD handle) override
    {
        CInterListItem* list = m_proxy->List();
        CDescribe* rec = list ? list->GetRecord(static_cast<int>(handle)) : nullptr;
        if (!rec)
            return nullptr;
        CGID_List id;
        list->GetListId(&id);
        const bool mine = rec->gidListOwner == id && !(rec->status & 1u) && Check(rec);
        list->ReleaseRecord(rec, 0);
        return mine ? rec : nullptr;
    }
    CDescribe* FindByKey(DWORD key, unsigned keyPosition) override
    {
        CInterListItem* list = m_proxy->List();
        if (!list)
            return nullptr;
        const unsigned size = RecordSize();
        CDescribe* rec = list->FindByKey(key);
        if (rec && keyPosition + 4 <= size) {
            DWORD k = 0;
            std::memcpy(&k, reinterpret_cast<char*>(rec) + keyPosition, 4);
            if (k == key && Check(rec))
                return rec;
        }
        CDescribe* found = nullptr;
        if (keyPosition + 4 > size)
            return nullptr;
        ForEach([&](CDescribe* r) {
            DWORD k = 0;
            std::memcpy(&k, reinterpret_cast<char*>(r) + keyPosition, 4);
            if (!found && k == key)
                found = r;
        });
        return found;
    }
    DWORD HandleOf(const CDescribe* record) override { return record->idRecord; }
    void ForEach(const std::function<void(CDescribe*)>& each) override
    {
        if (CInterListItem* list = m_proxy->List())
            ForEachListRecord(list, [&](CDescribe* r) {
                if (Check(r))
                    each(r);
            });
    }
    CDescribe* Add(CDescribe* image) override
    {
        m_proxy->Lock(CProxyListItem::kLockQuiet);
        CDescribe* rec = m_proxy->AddNewObject(image, nullptr);
        // A change the store could not save answers as failed (it goes with the next commit).
        return m_proxy->Unlock() ? rec : nullptr;
    }
    int Commit(CDescribe* record) override
    {
        m_proxy->Lock(CProxyListItem::kLockQuiet);
        CInterListItem* list = m_proxy->List();
        const int done = list ? list->CommitRecord(record, 1) : 0;
        return m_proxy->Unlock() ? done : 0;
    }
    int Delete(CDescribe* record) override
    {
        m_proxy->Lock(CProxyListItem::kLockQuiet);
        CInterListItem* list = m_proxy->List();
        int next = -1;
        const int done = list ? list->DeleteRecord(static_cast<int>(record->idRecord), &next) : 0;
        return m_proxy->Unlock() ? done : 0;
    }
    bool Check(const CDescribe* record) override { return m_proxy->Passes(record); }
    DWORD FarHandle(DWORD record) override
    {
        auto it = m_far.find(record);
        return it == m_far.end() ? kNoFarHandle : it->second;
    }
    void SetFarHandle(DWORD record, DWORD far) override
    {
        if (far == kNoFarHandle)
            m_far.erase(record);
        else
            m_far[record] = far;
    }

private:
    CProxyListItem* m_proxy;
    CFilterUINT m_filter;
    std::map<DWORD, DWORD> m_far;
};

} // namespace

std::unique_ptr<IExternList> CProxyListSource::OpenList(const CGID_List& list)
{
    CInterListItem* found = FindOpenList(list);
    if (!found)
        return nullptr;
    auto view = std::make_unique<ProxyListView>(found);
    found->ReleaseObject();
    if (!view->Valid())
        return nullptr;
    return view;
}
