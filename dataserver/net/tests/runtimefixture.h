#pragma once
// The parameter runtime on a small record source of the tests' own: records made in memory, a
// tree, the loader that opens a runtime object per record, and a proxy that records what the
// runtime tells it, synchronously on the thread that fires.
#include "dataserver/net/interparameter.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/translators.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace paramtest {

// Records kept by (kind, id); writes counted. The observer is told under the store lock, as the
// store's own records tell it (store lock before the loader's and the tree's locks).
class FakeRecords final : public IRuntimeRecords {
public:
    ~FakeRecords()
    {
        for (auto& [key, record] : m_records)
            CDescribe::ReleaseDescribe(record);
        for (CDescribe* record : m_removed)
            CDescribe::ReleaseDescribe(record);
    }
    CDescribe* FindRecord(int kind, DWORD id) override
    {
        auto it = m_records.find({kind, id});
        return it == m_records.end() ? nullptr : it->second;
    }
    void ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each) override
    {
        for (auto& [key, record] : std::map(m_records))
            if (key.first == kind)
                each(key.second, record);
    }
    void AddRefRecord(CDescribe*) override { ++holds; }
    void ReleaseRecord(CDescribe*) override { --holds; }
    int WriteRecord(CDescribe* record) override
    {
        ++writes[record];
        return 1;
    }
    void SetObserver(IRuntimeRecordsObserver* observer) override { m_observer = observer; }
    void CommitItemData(CDescribe* record, DWORD word) override
    {
        itemData[record] = word;
        ++commits[record];
    }

    // Adds the record (taken over) and tells the observer.
    template <class T>
    T* Add(T* record)
    {
        int kind = 0;
        DWORD id = 0;
        EXPECT_TRUE(RuntimeKeyOf(record, &kind, &id));
        m_records[{kind, id}] = record;
        CStoreLockGuard store;
        if (m_observer)
            m_observer->OnRecordAdded(kind, id, record);
        return record;
    }
    void Changed(CDescribe* record)
    {
        int kind = 0;
        DWORD id = 0;
        RuntimeKeyOf(record, &kind, &id);
        CStoreLockGuard store;
        if (m_observer)
            m_observer->OnRecordChanged(kind, id, record);
    }

    // An enabled complex and module for the inputs at `at`: an input is served only while its
    // module is, a module only while its complex is.
    void AddOwnersOf(CGID_Input at)
    {
        auto* complex = static_cast<CDescribeOfComplex*>(CDescribe::CreateDescribe(IDI_EDescribeOfComplex));
        complex->gid = CGID_Input(at.GetIdComplex(), 0xFF, 0xFFFF);
        complex->status |= CDescribe::StatusEnableWork;
        Add(complex);
        auto* module = static_cast<CDescribeOfModul*>(CDescribe::CreateDescribe(IDI_EDescribeOfModul));
        module->gid = CGID_Input(at.GetIdComplex(), at.GetIdModule(), 0xFFFF);
        module->status |= CDescribe::StatusEnableWork;
        Add(module);
    }
    // Removes the record and tells the observer (the record is freed with the source).
    void Remove(CDescribe* record)
    {
        int kind = 0;
        DWORD id = 0;
        RuntimeKeyOf(record, &kind, &id);
        m_records.erase({kind, id});
        m_removed.push_back(record);
        CStoreLockGuard store;
        if (m_observer)
            m_observer->OnRecordRemoved(kind, id, record);
    }

    int holds = 0;
    std::map<CDescribe*, int> writes;
    std::map<CDescribe*, DWORD> itemData; // the last item word committed for each record
    std::map<CDescribe*, int> commits;

private:
    std::map<std::pair<int, DWORD>, CDescribe*> m_records;
    IRuntimeRecordsObserver* m_observer = nullptr;
    std::vector<CDescribe*> m_removed;
};

inline CDescribeOfParameter* NewParameter(std::uint16_t station, std::uint16_t number, std::uint32_t type)
{
    auto* p = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    p->gid = CGID_Par(station, number);
    p->type = type;
    p->status |= CDescribe::StatusEnableWork; // an enabled parameter: the runtime serves it
    p->gidDonor.AsRef() = 0xFFFFFFFFu;
    p->gidInput.AsRef() = 0xFFFFFFFFu;
    p->streamEnableAlert.words[0] = p->streamEnableBlink.words[0] = 0;
    p->lastEvent = CValueEvent(0, 0, 0, 0);
    std::snprintf(p->name, sizeof p->name, "P%u.%u", station, number);
    return p;
}

// An analog parameter with borders LL 10, L 20, H 80, HH 90, all enabled.
inline CDescribeOfParameter* NewAnalog(std::uint16_t station, std::uint16_t number, int algorithm = 0)
{
    CDescribeOfParameter* p = NewParameter(station, number, CDescribeOfParameter::TypeAnalog);
    auto& a = p->propertyAnalog;
    a.borderLL = 10;
    a.borderL = 20;
    a.borderH = 80;
    a.borderHH = 90;
    a.activeBorders = 0xF;
    std::memset(&a.bordersAlgorithm, 0, sizeof a.bordersAlgorithm);
    a.bordersAlgorithm.type = algorithm;
    return p;
}

// A discrete parameter whose values 0, 1, 2 have the states 1, 5, 4.
inline CDescribeOfParameter* NewDiscrete(std::uint16_t station, std::uint16_t number)
{
    CDescribeOfParameter* p = NewParameter(station, number, CDescribeOfParameter::TypeDiscrete);
    auto& l = p->propertyLogic;
    l.count = 3;
    l.items[0].state = 1;
    l.items[1].state = 5;
    l.items[2].state = 4;
    return p;
}

// Sets the blink mask of one profile.
inline void SetBlinkMask(CDescribeOfParameter* p, unsigned profile, std::uint8_t mask)
{
    reinterpret_cast<std::uint8_t*>(&p->ruleEnableBlink)[profile] = mask;
}

// A proxy that records every event and vector the runtime tells it.
class CaptureProxy final : public CProxyParameterBase {
public:
    struct Seen {
        CValueEvent event;
        int downstream;
        CProxyParameterBase* correspondent;
    };
    int OnEvent(const CValueEvent& e, CProxyParameterBase* c, int downstream) override
    {
        events.push_back({e, downstream, c});
        return 1;
    }
    int OnVector(const CVectorEvent* v, CProxyParameterBase* c, int downstream) override
    {
        ++vectors;
        for (unsigned i = 0; i < v->Count(); ++i)
            events.push_back({(*v)[i], downstream, c});
        return 1;
    }
    void ConnectNotify(CDescribe*) override { ++connects; }
    void DisconnectNotify(void*, CDescribe*) override { ++disconnects; }
    void UpdateProperty(CDescribe*, CInterParameter*) override { ++properties; }
    void BlinkNotify(const CValueEvent& e, CProxyParameterBase*) override { blinks.push_back(e); }
    int OnCommand(DWORD word, CProxyParameterBase*) override { return commandAnswer ? commandAnswer + int(word) : 0; }
    int ChangeMode(int newLevel, int oldLevel) override
    {
        modes.push_back({newLevel, oldLevel});
        return 1;
    }
    int GetKind() override { return kind; }
    bool AcceptsFrom(CProxyParameterBase*) override { return true; }
    void PostState(int, const CValueEvent&) override {}
    void PostEvent(int, const CValueEvent&) override {}
    void PostVector(int, const CVectorEvent*) override {}

    static CaptureProxy* Make()
    {
        ProxyHeap().Create();
        auto* p = new (ProxyHeap()) CaptureProxy();
        p->AddRef();
        return p;
    }

    std::vector<Seen> events;
    std::vector<CValueEvent> blinks;
    std::vector<std::pair<int, int>> modes;
    int vectors = 0;
    int connects = 0;
    int disconnects = 0;
    int properties = 0;
    int commandAnswer = 0;
    int kind = kProxyFarNetwork + 1; // routes nothing upstream unless a test says so
};

// The runtime of one station (this station 1) over fake records.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGID_UserUlvo::CurUserUlvo = 1;
        SetDataServerClosing(false);
        tree = std::make_unique<CTreeObject>();
        SetRuntimeRecords(&records);
        loader = std::make_unique<CRuntimeObjectLoader>(records, *tree);
    }
    void TearDown() override
    {
        for (CaptureProxy* p : proxies) {
            p->Detach(1);
            p->ReleaseObject();
        }
        {
            // As the data server closes its runtime: the loader's CloseAll and the tree's nodes
            // (which drop their proxies' demand) under the store lock, which comes before the
            // tree lock.
            CStoreLockGuard store;
            loader.reset();
            tree.reset();
        }
        SetRuntimeRecords(nullptr);
        EXPECT_EQ(CParameterAcceptor::LiveCount(), 0);
        EXPECT_EQ(CTreeObject::LiveNodes(), 0);
    }

    CInterParameter* Object(CDescribeOfParameter* p) { return loader->ObjectOf(RecordParameter, p->gid.AsValue()); }
    CTreeObjectNode* Node(CDescribeOfParameter* p) { return tree->FindParameterNode(p->gid.AsValue()); }
    CaptureProxy* Watch(CTreeObjectNode* node)
    {
        CaptureProxy* proxy = CaptureProxy::Make();
        proxy->Attach(node);
        proxies.push_back(proxy);
        return proxy;
    }

    FakeRecords records;
    std::unique_ptr<CTreeObject> tree;
    std::unique_ptr<CRuntimeObjectLoader> loader;
    std::vector<CaptureProxy*> proxies;
};

// Milliseconds as event ticks, from a fixed base.
inline LONGLONG At(int ms) { return 133'000'000'000'000'000LL + LONGLONG(ms) * 10'000; }

// Takes down a loader over the store's own records in the server's order: no more notifications,
// every runtime object closed under the store lock, then the loader, the records and the tree.
inline void CloseStoreRuntime(std::unique_ptr<CProxyRuntimeRecords>& records,
                              std::unique_ptr<CRuntimeObjectLoader>& loader, std::unique_ptr<CTreeObject>& tree)
{
    records->SetObserver(nullptr);
    {
        CStoreLockGuard hold;
        loader->CloseAll();
    }
    loader.reset();
    SetRuntimeRecords(nullptr);
    records.reset();
    tree.reset();
}

} // namespace paramtest
