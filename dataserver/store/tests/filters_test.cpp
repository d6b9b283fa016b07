// The core's filters on the real store: a filter is called by a list's client with the store lock
// held, and the connection, complex and parameter filters look records up (stations, devices,
// folders) from inside it. Lookups take no lock a caller may hold: they never wait for the store
// lock, so a filter never deadlocks, whichever thread holds what.
#include "dataserver/store/tests/findercomponent.h"
#include "dataserver/store/tests/storefixture.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describeconnectionlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describestation.h"
#include "core/model/dataserverlink.h"
#include "core/types/options.h"
#include "core/types/stringconvert.h"
#include "dataserver/net/classtable.h"
#include "dataserver/store/storelock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace storetest;

namespace {

// A client of one list (standing in for a list proxy): it runs its filter on every record appended
// and changed, as a proxy does, with the store lock held, and remembers the answers.
class FilteringClient final : public CInterCounted<CInterListClient> {
public:
    explicit FilteringClient(AbstractFilterDescibeList* filter) : m_filter(filter) { m_filter->AddRef(); }
    ~FilteringClient() override { m_filter->Release(); }
    int QueryObject(int id, void** out) override
    {
        if (!out)
            return 0;
        if (id == kIdListClient || id == kInterSelf)
            return Answer(static_cast<CInterListClient*>(this), out);
        return Refuse(out);
    }
    void OnAppend(CDescribe*) override {}
    void OnReattach(CDescribe* rec) override { Check(rec); }
    void OnChange(CDescribe* rec) override { Check(rec); }
    void OnDelete(CDescribe*) override {}
    void DetachList(CInterListItem* list) override { list->RemoveClient(this); }

    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<int> outsideLock{0};

private:
    void Check(CDescribe* rec)
    {
        if (!StoreLock().IsHeldByCurrentThread())
            ++outsideLock;
        (m_filter->IsAccept(rec) ? accepted : refused)++;
    }
    IFilterUser* m_filter;
};

class CoreFilters : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_previous = model::setDataServerCreators({nullptr, nullptr, &createFinderComponent});
        Open();
    }
    void TearDown() override
    {
        StoreTest::TearDown();
        model::setDataServerCreators(m_previous);
    }
    void AddStation(std::uint32_t gid, bool server)
    {
        Image s(IDI_EDescribeOfStation);
        s.as<CDescribeOfStation>()->gid = gid;
        s.as<CDescribeOfStation>()->type = server ? 1 : 0;
        ASSERT_NE(Add(CGID_List::GetGID_ListOfStation(), s.record), nullptr);
    }
    CDescribe* AddConnection(std::int32_t kind, std::uint32_t station)
    {
        Image c(IDI_EDescribeOfComputer);
        c.as<CDescribeOfComputer>()->type = kind;
        c.as<CDescribeOfComputer>()->gid = station;
        CDescribe* rec = Add(CGID_List::GetGID_ListOfRegistrator(), c.record);
        // The owner word of a new connection is this station; the add copies the image's.
        return rec;
    }
    model::DataServerCreators m_previous;
};

} // namespace

TEST_F(CoreFilters, FiltersRunUnderTheStoreLockAndFindTheirRecords)
{
    AddStation(2, false); // a client station
    AddStation(3, true);  // a server
    // Connections: the listener of a client station is dropped, the others pass.
    auto* connections = new (ObjectHeap()) FilteringClient(new DescribeConnectionList::FilterWithoutClientIncomingServer);
    connections->AddRef();
    ASSERT_EQ(List(CGID_List::GetGID_ListOfRegistrator())->AddClient(connections), 1);
    AddConnection(CDescribeOfComputer::KindListener, 2);
    AddConnection(CDescribeOfComputer::KindListener, 3);
    AddConnection(CDescribeOfComputer::KindListener, 99);
    AddConnection(CDescribeOfComputer::KindOutgoing, 2);
    EXPECT_EQ(connections->accepted.load(), 3);
    EXPECT_EQ(connections->refused.load(), 1);

    // Complexes served by a driver that names them in its options (a device lookup).
    Image device(IDI_EDescribeOfIUDevice);
    Options options;
    options.setOption(QStringLiteral("Комплекс"), GID_Input(1, 0xFF, 0xFFFF).toString());
    const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(options.toString());
    std::memcpy(device.as<CDescribeOfIUDevice>()->localOptions, text.constData(), std::min<int>(text.size(), 79));
    auto* dev = static_cast<CDescribeOfIUDevice*>(Add(CGID_List::GetGID_ListOfIUDevice(), device.record));
    ASSERT_NE(dev, nullptr);
    auto* complexes = new (ObjectHeap()) FilteringClient(new DescribeComplexList::FilterByIoDriver(GID_Device(dev->gid.AsValue())));
    complexes->AddRef();
    ASSERT_EQ(List(CGID_List::GetGID_ListOfComplex())->AddClient(complexes), 1);
    for (int i = 0; i < 3; ++i) {
        Image c(IDI_EDescribeOfComplex);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfComplex(), c.record), nullptr);
    }
    EXPECT_EQ(complexes->accepted.load(), 1) << "complex 1 only";

    // Parameters in a folder or below it (a walk up the folder records).
    for (auto [gid, parent] : {std::pair{10, -1}, std::pair{11, 10}, std::pair{12, 11}}) {
        Image f(IDI_EDescribeOfFolder);
        f.as<CDescribeOfFolder>()->gid = CGID_Folder(gid);
        f.as<CDescribeOfFolder>()->gidParent = CGID_Folder(parent);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfFolder(), f.record), nullptr);
    }
    auto* params = new (ObjectHeap()) FilteringClient(new DescribeParameterList::FilterByFolderContents(GID_Folder(10)));
    params->AddRef();
    ASSERT_EQ(List(CGID_List::GetGID_ListOfParameter())->AddClient(params), 1);
    for (int folder : {12, -1, 11, 5}) {
        Image p(IDI_EDescribeOfParameter);
        p.as<CDescribeOfParameter>()->gidFolder = CGID_Folder(folder);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
    }
    EXPECT_EQ(params->accepted.load(), 2) << "folders 12 and 11 lie below 10";
    for (FilteringClient* c : std::vector<FilteringClient*>{connections, complexes, params}) {
        EXPECT_EQ(c->outsideLock.load(), 0);
        c->ReleaseObject();
    }
}

TEST_F(CoreFilters, ALookupNeverWaitsForTheStoreLock)
{
    AddStation(3, true);
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        CStoreLockGuard hold;
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding)
        std::this_thread::yield();
    // While another thread holds the store, lookups (and the core's finds) still answer.
    auto lookups = std::async(std::launch::async, [] {
        int found = 0;
        for (int i = 0; i < 1000; ++i)
            found += !DescribeStation::find(GID_Station(3)).isNull();
        return found;
    });
    const bool done = lookups.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release = true;
    holder.join();
    ASSERT_TRUE(done) << "a lookup waited for the store lock";
    EXPECT_EQ(lookups.get(), 1000);
}

TEST_F(CoreFilters, FilteringWhileAnotherThreadChangesTheStoreEnds)
{
    AddStation(2, false);
    auto* connections = new (ObjectHeap()) FilteringClient(new DescribeConnectionList::FilterWithoutClientIncomingServer);
    connections->AddRef();
    ASSERT_EQ(List(CGID_List::GetGID_ListOfRegistrator())->AddClient(connections), 1);
    CInterListItem* stations = List(CGID_List::GetGID_ListOfStation());
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Stations come and go while the filter looks them up.
        for (std::uint32_t gid = 100; !stop; ++gid) {
            Image s(IDI_EDescribeOfStation);
            s.as<CDescribeOfStation>()->gid = gid;
            if (CDescribe* rec = stations->AddNewObject(s.record)) {
                const int id = static_cast<int>(rec->idRecord);
                stations->ReleaseRecord(rec, 0);
                int next = -1;
                stations->DeleteRecord(id, &next);
            }
            (void)CRecordStore::FindObject(2, 2);
        }
    });
    auto adds = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i)
            AddConnection(i % 2 ? CDescribeOfComputer::KindListener : CDescribeOfComputer::KindOutgoing, i % 3 ? 2 : 99);
    });
    const bool done = adds.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    changer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(connections->accepted.load() + connections->refused.load(), 300);
    EXPECT_EQ(connections->refused.load(), 100) << "the listeners of station 2 (a client)";
    connections->ReleaseObject();
}
