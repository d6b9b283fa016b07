// HistoryAssembler between a requester and the storage server stand-in: whole and cut answers,
// point requests, answers in numbered parts with one end mark, abort, refusal, a server that
// leaves, and the idle disconnection; every record and vector is given back.
#include "history/assembler/assembler.h"
#include "history/testing/historytesting.h"
#include "platform/storageserver/control.h"
#include "platform/storageserver/srvstorage.h"
#include "runtime/events/vectorregistry.h"

#include <memory>
#include <mutex>
#include <vector>

using namespace historytest;
using namespace historyassembler;

namespace {

// A copy of one event vector, so the checks can run after the vector itself has been given back.
struct Answer {
    unsigned idx = 0, query = 0;
    std::vector<LONGLONG> times;
    std::vector<unsigned> codes;
};

// The calls arrive on the assembler's device thread while the test thread polls, so both lists are
// touched only under the lock. An Owner must outlive its open requests, because they keep its
// address.
class Owner final : public StorageRoot::CQueryOwner {
public:
    void HistoryEof(UINT number) override
    {
        std::lock_guard guard(lock);
        eofs.push_back(number);
    }
    // The vector belongs to the receiver from here on: its contents are copied first, then it is
    // released exactly once. A missed release would show up in TearDown, which expects no
    // registered vectors.
    void History(CVectorEvent* v) override
    {
        Answer a;
        a.idx = v->Idx();
        a.query = v->IdQuery();
        for (unsigned i = 0; i < v->Count(); ++i)
        {
            a.times.push_back(LONGLONG(v->Vector()[i].m_Time));
            a.codes.push_back(v->Vector()[i].m_State.Code());
        }
        CVectorEvent::Release(&v, "test");
        std::lock_guard guard(lock);
        answers.push_back(a);
    }
    std::size_t eofCount()
    {
        std::lock_guard guard(lock);
        return eofs.size();
    }
    std::mutex lock;
    std::vector<Answer> answers;
    std::vector<UINT> eofs;
};

// Both members are atomic because ResetServer can come while the device closes, on another thread
// than the one in which the test reads them.
class Client final : public IHistoryAssemblerClient {
public:
    int SetServer(IHistoryAssemblerServer* s) override
    {
        server = s;
        return 1;
    }
    int ResetServer() override
    {
        server = nullptr;
        ++resets;
        return 1;
    }
    std::atomic<IHistoryAssemblerServer*> server{nullptr};
    std::atomic<int> resets{0};
};

// Used only to put events into the storage. It returns no history client, so this connection takes
// no part in the answers.
class FeedClient final : public srvstorage::ISrvStorageClient {
public:
    void OnConnected() override {}
    void OnDisconnected() override {}
    srvstorage::IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return nullptr; }
};

class AssemblerTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        UlvoRegister("HistoryAssembler");
        control = std::make_unique<srvstorage::Control>();
        ASSERT_NE(control->module, nullptr);
        // The control entries are checked before the first one is called; a missing one ends the
        // setup here instead of calling through null.
        ASSERT_TRUE(control->reset && control->create && control->partSize && control->hold && control->pending
                    && control->refuseQueries && control->disconnectAll);
        control->reset();
        IUlvoUnknown* made = nullptr;
        ASSERT_EQ(control->create(CString("StorageServer"), ULVOIID{srvstorage::kSrvStorageId}, nullptr, &made), 1);
        storage = static_cast<srvstorage::ISrvStorage*>(made);
        // This directory is where the assembler looks for the storage server, so it has to hold
        // the storage before the first request. One test removes the entry to make the lookup
        // fail.
        running = std::make_unique<DeviceDirectory>();
        running->add(storage);
        srvstorage::ISrvStorageFeed* feed = nullptr;
        ASSERT_EQ(storage->Connect(&feedClient, &feed), 1);
        // Parameter 3.125: events at 100, 200, ..., 700.
        CShortTrainVectorEvent train;
        // Seven events are created with values 1 to 7. The one with i = 4, at time 400, gets state
        // code 3 and the others get code 1, which lets the translation test pick it out by time.
        CVectorEvent* v = CVectorEvent::Create(7, "test");
        for (int i = 1; i <= 7; ++i)
            *v->New() = CValueEvent(100 * i, std::uint32_t(i), i == 4 ? 3 : 1, 0);
        train.insert(v);
        feed->InsertTrain(kGid, &train);
        // The feed connection is dropped before the assembler opens, so the only later traffic
        // with the storage is the assembler's own.
        feed->Disconnect(&feedClient);

        owner = std::make_unique<TestOwner>("Assembler");
        ASSERT_EQ(owner->OpenInner("HistoryAssembler"), 1);
        // Opening finishes asynchronously, and the interface lookup gives 0 until the device is
        // initialised, so the wait has to come before QueryInterface.
        ASSERT_TRUE(waitUntil([&] { return owner->GetInner()->DeviceIsInitialize() == 1; }));
        IUlvoUnknown* part = nullptr;
        ASSERT_EQ(owner->GetInner()->QueryInterface(ULVOIID{kHistoryAssemblerId}, &part), 1);
        assembler = static_cast<IHistoryAssemblerDevice*>(part);
        ASSERT_EQ(assembler->ConnectClient(&client), 1);
        // SetServer runs inside ConnectClient, which is why the pointer can be checked without
        // waiting.
        ASSERT_NE(client.server.load(), nullptr);
    }
    // The order matters: the interface reference goes first, then the device is closed and waited
    // for, and only then are the directory and the storage it used given up. The vector count
    // comes last, when nobody should hold one any more.
    void TearDown() override
    {
        if (assembler)
            assembler->Release();
        if (owner && owner->GetInner()) {
            owner->CloseInner();
            waitUntil([&] { return owner->GetInner()->DeviceIsOpen() == 0; });
            owner->ReleaseInnerDevice();
        }
        owner.reset();
        running.reset();
        if (control && control->reset)
            control->reset();
        storage->Release();
        EXPECT_EQ(runtime::registeredVectorCount(), 0u) << "every vector given back";
        HistoryTest::TearDown();
    }
    // Returns what GetHistory returns: 1 for an accepted request, 0 for a refused one. The request
    // lives on this stack frame, so its address is valid only during the call.
    int request(Owner& o, LONGLONG from, LONGLONG to, unsigned mode, unsigned number)
    {
        HistoryRequest r;
        r.owner = &o;
        r.gid = kGid;
        r.from = from;
        r.to = to;
        r.mode = mode;
        r.queryNumber = number;
        return client.server.load()->GetHistory(&r);
    }

    // The low 16 bits hold 3 and the high 16 bits 125, so the number is 125 * 65536 + 3 = 8192003,
    // and traces show it as 3.125.
    static constexpr std::uint32_t kGid = 3u | (125u << 16);
    std::unique_ptr<srvstorage::Control> control;
    srvstorage::ISrvStorage* storage = nullptr;
    std::unique_ptr<DeviceDirectory> running;
    std::unique_ptr<TestOwner> owner;
    IHistoryAssemblerDevice* assembler = nullptr;
    Client client;
    FeedClient feedClient;
};

// Joins the parts in the order they arrived, so a comparison with it checks the order of the
// events as well as their times.
std::vector<LONGLONG> allTimes(Owner& o)
{
    std::lock_guard guard(o.lock);
    std::vector<LONGLONG> t;
    for (const Answer& a : o.answers)
        t.insert(t.end(), a.times.begin(), a.times.end());
    return t;
}

TEST_F(AssemblerTest, AnswersComeInNumberedPartsWithOneEndMark)
{
    // With at most three events to a part, the seven events come as 3 + 3 + 1, hence three answers
    // with indexes 0, 1 and 2.
    control->partSize(3);
    Owner o;
    ASSERT_EQ(request(o, 100, 10000, 0, 7), 1);
    ASSERT_TRUE(waitUntil([&] { return o.eofCount() == 1; }));
    std::lock_guard guard(o.lock);
    ASSERT_EQ(o.answers.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(o.answers[i].idx, i);
        EXPECT_EQ(o.answers[i].query, 7u);
    }
    EXPECT_EQ(o.eofs[0], 7u);
}

// For 250 to 450 both answers start at 200, the last event before the range. Mode 1 stops at 500,
// the first event after it, while mode 0 passes on everything up to 700.
TEST_F(AssemblerTest, ModeOneCutsToTheRangeAndModeZeroDoesNot)
{
    Owner cut, whole;
    ASSERT_EQ(request(cut, 250, 450, 1, 1), 1);
    ASSERT_EQ(request(whole, 250, 450, 0, 2), 1);
    ASSERT_TRUE(waitUntil([&] { return cut.eofCount() == 1 && whole.eofCount() == 1; }));
    EXPECT_EQ(allTimes(cut), (std::vector<LONGLONG>{200, 300, 400, 500})) << "from the last before to the first after";
    EXPECT_EQ(allTimes(whole), (std::vector<LONGLONG>{200, 300, 400, 500, 600, 700})) << "as the storage server gave it";
}

TEST_F(AssemblerTest, APointRequestGivesTheEventsAtThatTime)
{
    Owner at, outside;
    // Equal bounds make a point request: 300 hits an event exactly and brings no neighbours,
    // although the mode is 1. 900 lies past the last event at 700, so only the end mark comes.
    ASSERT_EQ(request(at, 300, 300, 1, 1), 1);
    ASSERT_EQ(request(outside, 900, 900, 1, 2), 1);
    ASSERT_TRUE(waitUntil([&] { return at.eofCount() == 1 && outside.eofCount() == 1; }));
    EXPECT_EQ(allTimes(at), (std::vector<LONGLONG>{300}));
    EXPECT_TRUE(allTimes(outside).empty()) << "no answer outside the data";
}

TEST_F(AssemblerTest, AnAbortEndsTheRequestsAtOnceAndTheirDataIsDropped)
{
    // Holding the answers keeps both requests open until the abort.
    control->hold(true);
    Owner o;
    ASSERT_EQ(request(o, 100, 10000, 0, 1), 1);
    ASSERT_EQ(request(o, 100, 10000, 0, 2), 1);
    EXPECT_EQ(client.server.load()->AbortHistory(&o), 1);
    // Checked without a wait: both end marks have to be delivered before AbortHistory returns.
    EXPECT_EQ(o.eofCount(), 2u);
    control->hold(false);
    ASSERT_TRUE(waitUntil([&] { return control->pending() == 0; }));
    // An empty queue at the server does not prove that nothing is still on its way to the owner,
    // so late deliveries get a moment to appear before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(allTimes(o).empty()) << "the later data is dropped without further calls";
    EXPECT_EQ(o.eofCount(), 2u);
}

TEST_F(AssemblerTest, ARefusalOrAMissingServerAnswersZero)
{
    control->refuseQueries(true);
    Owner o;
    EXPECT_EQ(request(o, 100, 200, 0, 1), 0);
    EXPECT_TRUE(traced("Хранилище отклонило запрос"));
    control->disconnectAll();
    running->remove(storage);
    // Refusal is switched off again so that the second 0 can come only from the server missing in
    // the directory.
    control->refuseQueries(false);
    EXPECT_EQ(request(o, 100, 200, 0, 2), 0);
    EXPECT_TRUE(traced("Хранилище не найдено при запросе"));
    EXPECT_TRUE(traced("3.125 N2"));
    // Put back so that TearDown starts from the same directory as in the other tests.
    running->add(storage);
}

TEST_F(AssemblerTest, AServerThatLeavesEndsTheOpenRequests)
{
    control->hold(true);
    Owner o;
    ASSERT_EQ(request(o, 100, 10000, 0, 1), 1);
    control->disconnectAll();
    // The end mark is expected as soon as disconnectAll returns, although the held data was never
    // delivered.
    EXPECT_EQ(o.eofCount(), 1u);
    EXPECT_TRUE(traced("DetachAllQueryHistory count=1"));
    control->hold(false);
}

TEST_F(AssemblerTest, AnIdleAssemblerLetsTheServerGoAndConnectsAgain)
{
    Owner o;
    ASSERT_EQ(request(o, 100, 200, 0, 1), 1);
    ASSERT_TRUE(waitUntil([&] { return o.eofCount() == 1; }));
    // The connection must really be gone before the second request; otherwise that request would
    // use the old one and prove nothing about connecting again.
    ASSERT_TRUE(waitUntil([&] { return traced("Disconnected"); })) << "five idle ticks";
    Owner again;
    ASSERT_EQ(request(again, 100, 200, 0, 2), 1);
    ASSERT_TRUE(waitUntil([&] { return again.eofCount() == 1; }));
}

TEST_F(AssemblerTest, ARefusalStateIsTranslatedWhenAsked)
{
    Owner o;
    // A point request at 400 selects just the event stored with state code 3.
    ASSERT_EQ(request(o, 400, 400, 1, 1), 1);
    ASSERT_TRUE(waitUntil([&] { return o.eofCount() == 1; }));
    ASSERT_EQ(allTimes(o), (std::vector<LONGLONG>{400}));
    std::lock_guard guard(o.lock);
    EXPECT_EQ(o.answers[0].codes, (std::vector<unsigned>{0})) << "code 3 (blocked) arrives as 0";
}

TEST_F(AssemblerTest, ClosingTheDeviceResetsTheClient)
{
    // TearDown calls CloseInner once more, since the owner still has its inner device then.
    owner->CloseInner();
    ASSERT_TRUE(waitUntil([&] { return client.resets.load() == 1; }));
}

} // namespace
