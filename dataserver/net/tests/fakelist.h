#pragma once
// A record list of the tests' own behind the extern list's seam (IExternList): records made in
// memory, handles that never come back, a lock, and the changes that others make recorded for the
// test to hand to the registry (the list component's proxy posts them to the owner's window).
#include "dataserver/net/externlist.h"
#include "runtime/records/describe.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

class FakeList {
public:
    explicit FakeList(EInterface type) : m_type(type) {}
    ~FakeList()
    {
        for (auto& [h, r] : m_records)
            CDescribe::ReleaseDescribe(r);
    }
    // A record of the list's type, given to `fill`; its handle.
    DWORD Make(const std::function<void(CDescribe*)>& fill)
    {
        CDescribe* r = CDescribe::CreateDescribe(m_type);
        r->status |= CDescribe::StatusEnableWork;
        fill(r);
        const DWORD h = m_next++;
        r->idRecord = h;
        m_records[h] = r;
        return h;
    }
    CDescribe* Get(DWORD handle)
    {
        auto it = m_records.find(handle);
        return it == m_records.end() ? nullptr : it->second;
    }
    bool Remove(DWORD handle)
    {
        auto it = m_records.find(handle);
        if (it == m_records.end())
            return false;
        CDescribe::ReleaseDescribe(it->second);
        m_records.erase(it);
        return true;
    }
    std::size_t Size() const { return m_records.size(); }
    EInterface Type() const { return m_type; }
    std::map<DWORD, CDescribe*>& Records() { return m_records; }
    std::recursive_mutex& Mutex() { return m_mutex; }
    int commits = 0;

private:
    EInterface m_type;
    std::map<DWORD, CDescribe*> m_records;
    DWORD m_next = 100;
    std::recursive_mutex m_mutex;
};

class FakeView final : public IExternList {
public:
    explicit FakeView(FakeList& list) : m_list(list) {}
    void SetReaction(HWND, UINT, UINT_PTR word) override { m_word = word; }
    void SetFilter(const CFilterUINT& filter) override { m_filter = filter; }
    unsigned RecordSize() override { return CDescribe::SizeOf(m_list.Type()); }
    int ItemType() override { return static_cast<int>(m_list.Type()); }
    std::string Name() override { return "FakeList"; }
    void Lock() override { m_list.Mutex().lock(); }
    void Unlock() override { m_list.Mutex().unlock(); }
    CDescribe* FindByHandle(DWORD handle) override
    {
        CDescribe* r = m_list.Get(handle);
        return r && Check(r) ? r : nullptr;
    }
    CDescribe* FindByKey(DWORD key, unsigned keyPosition) override
    {
        for (auto& [h, r] : m_list.Records()) {
            DWORD k = 0;
            std::memcpy(&k, reinterpret_cast<char*>(r) + keyPosition, 4);
            if (k == key && Check(r))
                return r;
        }
        return nullptr;
    }
    DWORD HandleOf(const CDescribe* record) override { return record->idRecord; }
    void ForEach(const std::function<void(CDescribe*)>& each) override
    {
        std::vector<CDescribe*> records;
        for (auto& [h, r] : m_list.Records())
            if (Check(r))
                records.push_back(r);
        for (CDescribe* r : records)
            each(r);
    }
    CDescribe* Add(CDescribe* image) override
    {
        const unsigned size = RecordSize();
        const DWORD h = m_list.Make([&](CDescribe* r) {
            std::memcpy(reinterpret_cast<char*>(r) + sizeof(CDescribe), reinterpret_cast<char*>(image) + sizeof(CDescribe),
                        size - sizeof(CDescribe));
            r->status = image->status;
        });
        ++adds;
        return m_list.Get(h);
    }
    int Commit(CDescribe*) override
    {
        ++m_list.commits;
        return 1;
    }
    int Delete(CDescribe* record) override
    {
        ++deletes;
        return m_list.Remove(record->idRecord) ? 1 : 0;
    }
    bool Check(const CDescribe* record) override
    {
        if (m_filter.mask == 0)
            return true;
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

    UINT_PTR Word() const { return m_word; }
    int adds = 0;
    int deletes = 0;

private:
    FakeList& m_list;
    UINT_PTR m_word = 0;
    CFilterUINT m_filter;
    std::map<DWORD, DWORD> m_far;
};

// A source of fake lists by identifier; remembers the views it made.
class FakeSource final : public IExternListSource {
public:
    std::unique_ptr<IExternList> OpenList(const CGID_List& list) override
    {
        auto it = lists.find(static_cast<std::uint64_t>(list.GIdDevice()) << 32 | list.LIdList());
        if (it == lists.end())
            return nullptr;
        auto view = std::make_unique<FakeView>(*it->second);
        views.push_back(view.get());
        return view;
    }
    FakeList& Add(const CGID_List& list, EInterface type)
    {
        auto& slot = lists[static_cast<std::uint64_t>(list.GIdDevice()) << 32 | list.LIdList()];
        slot = std::make_unique<FakeList>(type);
        return *slot;
    }
    std::map<std::uint64_t, std::unique_ptr<FakeList>> lists;
    std::vector<FakeView*> views;
};

} // namespace nettest
