// The record store behind the runtime records and the mirrored lists.
#include "dataserver/net/tests/storeadapters.h"

#include "dataserver/net/netthread.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "runtime/records/describe.h"

#include <cstring>
#include <map>
#include <thread>

namespace nettest {

void ForEachStoreRecord(CInterListItem* list, const std::function<void(CDescribe*)>& each)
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
    list->Unlock();
    for (CDescribe* r : records)
        each(r);
}

// ======================================================================= runtime records

// The thread on which the observer hears of the lists' changes.
class StoreRuntimeRecords::Mailbox final : public CNetWindow {
public:
    static constexpr UINT kChange = 0x0400 + 300;
    static constexpr UINT kFlush = 0x0400 + 301;
    struct Change {
        int what;
        CDescribe* record;
    };
    explicit Mailbox(StoreRuntimeRecords& owner) : m_owner(owner)
    {
        m_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this] {
            CreateHidden("RuntimeRecords");
            SetEvent(m_ready);
            RunMessageLoop();
        });
        WaitForSingleObject(m_ready, INFINITE);
    }
    ~Mailbox() override
    {
        Post(NetStop);
        m_thread.join();
        CloseHandle(m_ready);
    }
    void Tell(int what, CDescribe* record)
    {
        auto* change = new Change{what, record};
        if (!Post(kChange, 0, reinterpret_cast<LPARAM>(change)))
            delete change;
    }
    void Flush()
    {
        if (HWND w = Handle())
            SendMessageA(w, kFlush, 0, 0);
    }

protected:
    static constexpr UINT NetStop = 1027;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kChange) {
            std::unique_ptr<Change> change(reinterpret_cast<Change*>(lParam));
            IRuntimeRecordsObserver* o = m_owner.m_observer.load();
            int kind = 0;
            DWORD id = 0;
            if (!o || !RuntimeKeyOf(change->record, &kind, &id))
                return 0;
            if (change->what == 0)
                o->OnRecordAdded(kind, id, change->record);
            else if (change->what == 1)
                o->OnRecordChanged(kind, id, change->record);
            else
                o->OnRecordRemoved(kind, id, change->record);
            return 0;
        }
        if (message == kFlush)
            return 0;
        if (message == NetStop) {
            Destroy();
            return 0;
        }
        return Default(message, wParam, lParam);
    }

private:
    StoreRuntimeRecords& m_owner;
    HANDLE m_ready = nullptr;
    std::thread m_thread;
};

class StoreRuntimeRecords::Client final : public CInterCounted<CInterListClient> {
public:
    explicit Client(StoreRuntimeRecords& owner) : m_owner(owner) {}
    int QueryObject(int id, void** out) override
    {
        return id == kInterSelf || id == kIdListClient ? Answer(this, out) : Refuse(out);
    }
    void OnAppend(CDescribe*) override {}
    void OnReattach(CDescribe* rec) override { m_owner.m_mailbox->Tell(0, rec); }
    void OnChange(CDescribe* rec) override { m_owner.m_mailbox->Tell(1, rec); }
    void OnDelete(CDescribe* rec) override { m_owner.m_mailbox->Tell(2, rec); }
    void DetachList(CInterListItem* list) override { list->RemoveClient(this); }

private:
    StoreRuntimeRecords& m_owner;
};

StoreRuntimeRecords::StoreRuntimeRecords() : m_mailbox(std::make_unique<Mailbox>(*this))
{
    for (const CGID_List& id : {CGID_List::GetGID_ListOfStation(), CGID_List::GetGID_ListOfParameter()}) {
        CInterListItem* list = FindOpenList(id);
        if (!list)
            continue;
        auto* client = new (ObjectHeap()) Client(*this);
        client->AddRef();
        list->AddClient(client);
        m_clients.emplace_back(list, client);
    }
}

StoreRuntimeRecords::~StoreRuntimeRecords()
{
    for (auto& [list, client] : m_clients) {
        list->RemoveClient(client);
        list->ReleaseObject();
        client->ReleaseObject();
    }
    m_mailbox.reset();
}

void StoreRuntimeRecords::Flush() { m_mailbox->Flush(); }

CDescribe* StoreRuntimeRecords::FindRecord(int kind, DWORD id)
{
    static const std::map<int, int> storeKind = {{RecordParameter, 0}, {RecordInput, 1}, {RecordStation, 2},
                                                 {RecordIUDevice, 3}, {RecordGroupUser, 4}, {RecordFolder, 5}};
    auto it = storeKind.find(kind);
    return it == storeKind.end() ? nullptr : CRecordStore::FindObject(id, it->second);
}

void StoreRuntimeRecords::ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each)
{
    const CGID_List* id = kind == RecordParameter ? &CGID_List::GetGID_ListOfParameter()
                          : kind == RecordStation ? &CGID_List::GetGID_ListOfStation()
                                                  : nullptr;
    if (!id)
        return;
    CInterListItem* list = FindOpenList(*id);
    if (!list)
        return;
    ForEachStoreRecord(list, [&](CDescribe* rec) {
        int k = 0;
        DWORD key = 0;
        if (RuntimeKeyOf(rec, &k, &key) && k == kind)
            each(key, rec);
    });
    list->ReleaseObject();
}

void StoreRuntimeRecords::AddRefRecord(CDescribe* record) { AddRefDescribeRecord(record); }
void StoreRuntimeRecords::ReleaseRecord(CDescribe* record) { ReleaseDescribeRecordRef(record); }

int StoreRuntimeRecords::WriteRecord(CDescribe* record)
{
    CInterListItem* list = record ? FindOpenList(record->gidListOwner) : nullptr;
    if (!list)
        return 0;
    list->CommitRecord(record, 1);
    list->ReleaseObject();
    return 1;
}

void StoreRuntimeRecords::SetObserver(IRuntimeRecordsObserver* observer) { m_observer = observer; }

// ======================================================================= mirrored lists

namespace {

// The view a registry's changes are made through on this thread (their own changes are not told).
thread_local const IExternList* tApplying = nullptr;

class StoreListView final : public IExternList {
public:
    explicit StoreListView(CInterListItem* list) : m_list(list)
    {
        m_client = new (ObjectHeap()) Client(*this);
        m_client->AddRef();
        m_list->AddClient(m_client);
    }
    ~StoreListView() override
    {
        if (m_list) {
            m_list->RemoveClient(m_client);
            m_list->ReleaseObject();
        }
        m_client->ReleaseObject();
    }

    void SetReaction(HWND window, UINT base, UINT_PTR word) override
    {
        std::lock_guard hold(m_mutex);
        m_window = window;
        m_base = base;
        m_word = word;
    }
    void SetFilter(const CFilterUINT& filter) override { m_filter = filter; }
    unsigned RecordSize() override { return static_cast<unsigned>(m_list->GetRecordSize()); }
    int ItemType() override { return m_list->GetItemType(); }
    std::string Name() override
    {
        CGID_List id;
        m_list->GetListId(&id);
        return CString(id).GetString();
    }
    void Lock() override
    {
        m_list->Lock();
        if (m_depth++ == 0) {
            m_outer = tApplying;
            tApplying = this;
        }
    }
    void Unlock() override
    {
        if (--m_depth == 0)
            tApplying = m_outer;
        m_list->Unlock();
    }
    CDescribe* FindByHandle(DWORD handle) override
    {
        CDescribe* rec = m_list->GetRecord(static_cast<int>(handle));
        if (!rec)
            return nullptr;
        CGID_List id;
        m_list->GetListId(&id);
        const bool mine = rec->gidListOwner == id && !(rec->status & 1u) && Check(rec);
        m_list->ReleaseRecord(rec, 0);
        return mine ? rec : nullptr;
    }
    CDescribe* FindByKey(DWORD key, unsigned keyPosition) override
    {
        CDescribe* rec = m_list->FindByKey(key);
        if (rec && keyPosition + 4 <= RecordSize()) {
            DWORD k = 0;
            std::memcpy(&k, reinterpret_cast<char*>(rec) + keyPosition, 4);
            if (k == key && Check(rec))
                return rec;
        }
        CDescribe* found = nullptr;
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
        ForEachStoreRecord(m_list, [&](CDescribe* r) {
            if (Check(r))
                each(r);
        });
    }
    CDescribe* Add(CDescribe* image) override
    {
        CDescribe* rec = m_list->AddNewObject(image);
        if (rec)
            m_list->ReleaseRecord(rec, 0);
        return rec;
    }
    int Commit(CDescribe* record) override { return m_list->CommitRecord(record, 1); }
    int Delete(CDescribe* record) override
    {
        int next = -1;
        return m_list->DeleteRecord(static_cast<int>(record->idRecord), &next);
    }
    bool Check(const CDescribe* record) override
    {
        if (!record)
            return false;
        if (m_filter.mask == 0)
            return true;
        if (m_filter.offset + 4 > RecordSize())
            return false;
        DWORD w = 0;
        std::memcpy(&w, reinterpret_cast<const char*>(record) + m_filter.offset, 4);
        return (w & m_filter.mask) == m_filter.value;
    }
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
    class Client final : public CInterCounted<CInterListClient> {
    public:
        explicit Client(StoreListView& view) : m_view(view) {}
        int QueryObject(int id, void** out) override
    {
        return id == kInterSelf || id == kIdListClient ? Answer(this, out) : Refuse(out);
    }
        void OnAppend(CDescribe*) override {}
        void OnReattach(CDescribe* rec) override { m_view.Tell(rec, 13); }
        void OnChange(CDescribe* rec) override { m_view.Tell(rec, 14); }
        void OnDelete(CDescribe* rec) override { m_view.Tell(rec, 15); }
        void DetachList(CInterListItem* list) override { list->RemoveClient(this); }

    private:
        StoreListView& m_view;
    };

    void Tell(CDescribe* rec, DWORD kind)
    {
        if (tApplying == this || !Check(rec))
            return;
        std::lock_guard hold(m_mutex);
        if (m_window)
            ListQueueContainer().EnqueueList(m_window, m_base, m_word, kind, static_cast<LPARAM>(rec->idRecord));
    }

    CInterListItem* m_list;
    Client* m_client = nullptr;
    std::mutex m_mutex;
    HWND m_window = nullptr;
    UINT m_base = 0;
    UINT_PTR m_word = 0;
    CFilterUINT m_filter;
    std::map<DWORD, DWORD> m_far;
    int m_depth = 0;
    const IExternList* m_outer = nullptr;
};

} // namespace

std::unique_ptr<IExternList> StoreListSource::OpenList(const CGID_List& list)
{
    CInterListItem* found = FindOpenList(list);
    if (!found)
        return nullptr;
    return std::make_unique<StoreListView>(found);
}

} // namespace nettest
