// The parameter subscriber against the in-memory data server: bindings, life, values, states and
// history answers on the subscriber's thread, and the traceable subscriber's refusals.
#include "runtime/aids/tests/aidstesting.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "platform/win/threads.h"
#include "runtime/aids/parametertraceable.h"
#include "runtime/aids/threadheap.h"
#include "runtime/components/dllloaders.h"
#include "runtime/tests/tracerecorder.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace aidstest;
using DeviceAids_ICmdDevice::CParameterTraceAble;
using inmemory::ObjectKind;
using inmemory::Recorder;
using inmemory::store;

namespace {

constexpr UINT kBase = 1124;

// A subscriber that sends its notices to a recorder of its thread.
class RecordingSubscriber : public CParameterTraceAble {
public:
    RecordingSubscriber(Recorder& recorder, DWORD mode) : m_recorder(recorder), m_mode(mode) {}
    ~RecordingSubscriber() override { Release(); }

    int AfterCreate(void* user) override
    {
        if (m_pParameter) {
            m_pParameter->SetMode(m_mode);
            m_pParameter->SetReaction(m_recorder.window(), m_recorder.base(), reinterpret_cast<UINT_PTR>(this));
        }
        return CParameterTraceAble::AfterCreate(user);
    }
    int AfterOpen() override
    {
        ++opened;
        return 1;
    }
    int BeforeRelease() override
    {
        if (m_pParameter) {
            m_pParameter->SetMode(0);
            m_pParameter->SetReaction(nullptr, 0, 0);
        }
        return keep ? 0 : 1;
    }
    CString GetName(CDescribe* record) override
    {
        return record && record->typeDescribe == IDI_EDescribeOfParameter
                   ? CString(static_cast<CDescribeOfParameter*>(record)->GetName())
                   : CParameterTraceAble::GetName(record);
    }

    int opened = 0;
    bool keep = false;

private:
    Recorder& m_recorder;
    DWORD m_mode;
};

class Subscriber : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        store().add(CGID_List::GID_ListOfParameter, *parameterRecord(5, "P5"));
        tracerecorder::clear();
    }
    ThreadHeapScope m_heap;
};

CValueEvent valueEvent(int i, std::uint8_t state = 1) { return CValueEvent(1000 + i, 100 + i, state); }

std::string boundName(const CParameter& p) { return p.m_pParameter ? p.m_pParameter->GetName().toStdString() : ""; }

} // namespace

// Each identifier form binds the component to its kind of object.
TEST_F(Subscriber, EveryIdentifierFormBindsItsKind)
{
    struct Case {
        std::function<int(CParameter&)> create;
        std::string name;
    };
    const Case cases[] = {
        {[](CParameter& p) { return p.Create(CGID_Par(1, 5), nullptr); }, "1.5 [par]"},
        {[](CParameter& p) { return p.Create(CGID_IUDevice(1, 7), nullptr); }, "1.7 [iudevice]"},
        {[](CParameter& p) { return p.Create(CGID_GroupUser(3), nullptr); }, "3 [groupuser]"},
        {[](CParameter& p) { return p.Create(CGID_Folder(4), nullptr); }, "4 [folder]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CParameter p;
        EXPECT_EQ(c.create(p), 1);
        ASSERT_NE(p.m_pParameter, nullptr);
        EXPECT_EQ(boundName(p), c.name);
        EXPECT_EQ(p.Release(), 1);
        EXPECT_EQ(p.m_pParameter, nullptr);
    }
    CParameter input;
    EXPECT_EQ(input.Create(CGID_Input(1, 2, 3), nullptr), 1);
    EXPECT_NE(boundName(input).find("[inp]"), std::string::npos);
}

// A record binds by its type; a connection record or null binds nothing and keeps no component.
TEST_F(Subscriber, RecordsBindByTheirType)
{
    CDescribe* parameter = store().find(ObjectKind::Parameter, CGID_Par(1, 5).AsValue());
    ASSERT_NE(parameter, nullptr);
    CParameter p;
    EXPECT_EQ(p.Create(parameter, nullptr), 1);
    CDescribe* bound = nullptr;
    p.m_pParameter->GetDescribe(&bound);
    EXPECT_EQ(bound, parameter);

    auto station = stationRecord(kStation, 2);
    CParameter s;
    EXPECT_EQ(s.Create(station.get(), nullptr), 1);
    EXPECT_EQ(boundName(s), "1 [station]");

    Record<CDescribe> connection(CDescribe::CreateDescribe(IDI_EDescribeOfComputer));
    for (CDescribe* record : {connection.get(), static_cast<CDescribe*>(nullptr)}) {
        CParameter none;
        EXPECT_EQ(none.Create(record, nullptr), 0);
        EXPECT_EQ(none.m_pParameter, nullptr);
    }
}

// A record handed out by the data server is changed in place by the server's threads under the
// record lock: the subscriber reads its type and identifier inside that lock. A stand-in record
// lock shows a station only while it is held, and a record of another type (as one half-written by
// another thread would look) whenever it is not.
namespace {
CDescribeOfStation* g_changing = nullptr;
int g_changingDepth = 0;
} // namespace

TEST_F(Subscriber, ARecordIsReadUnderTheRecordLock)
{
    auto station = stationRecord(3, 0);
    g_changing = station.get();
    g_changing->typeDescribe = IDI_EDescribeOfArchive;
    static const UlvoRecordLock consistentInside{[] {
                                                     if (g_changingDepth++ == 0) {
                                                         g_changing->typeDescribe = IDI_EDescribeOfStation;
                                                         g_changing->gid = 3;
                                                     }
                                                 },
                                                 [] {
                                                     if (--g_changingDepth == 0) {
                                                         g_changing->typeDescribe = IDI_EDescribeOfArchive;
                                                         g_changing->gid = 99;
                                                     }
                                                 }};
    RegisterRecordLock(&consistentInside);
    CParameter p;
    const int created = p.Create(station.get(), nullptr);
    inmemory::registerWithRuntime(); // the store's own record lock again
    EXPECT_EQ(g_changingDepth, 0);
    EXPECT_EQ(created, 1) << "the record's type was read outside the record lock";
    EXPECT_EQ(boundName(p), "3 [station]") << "the record's number was read outside the record lock";
    p.Release();
    g_changing = nullptr;
}

// The same with a real writer: another thread renumbers the record in place under the record
// lock while subscribers bind to it (the thread sanitizer sees a read outside the lock).
TEST_F(Subscriber, ARecordChangedByAnotherThreadBindsToOneOfItsStates)
{
    constexpr int kRounds = 200;
    auto station = stationRecord(3, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            CRecordLockGuard hold;
            station->gid = i % 2 ? 4 : 3;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        CParameter p;
        ASSERT_EQ(p.Create(station.get(), nullptr), 1);
        const std::string name = boundName(p);
        EXPECT_TRUE(name == "3 [station]" || name == "4 [station]") << name;
    }
    stop = true;
    writer.join();
}

TEST_F(Subscriber, IdentificatorAndCompatibility)
{
    auto folder = Record<CDescribeOfFolder>(static_cast<CDescribeOfFolder*>(CDescribe::CreateDescribe(IDI_EDescribeOfFolder)));
    folder->gid = CGID_Folder(42);
    auto archive = Record<CDescribe>(CDescribe::CreateDescribe(IDI_EDescribeOfArchive));
    auto device = deviceRecord(9, "D");
    auto station = stationRecord(3, 0);
    CDescribe* r = folder.get();
    EXPECT_EQ(CParameter::Identificator(r), 42u);
    r = archive.get();
    EXPECT_EQ(CParameter::Identificator(r), 0xFFFFFFFFu);
    r = device.get();
    EXPECT_EQ(CParameter::Identificator(r), deviceGid(9).AsValue());
    r = station.get();
    EXPECT_EQ(CParameter::Identificator(r), 3u);
    r = nullptr;
    EXPECT_EQ(CParameter::Identificator(r), 0xFFFFFFFFu);
    EXPECT_TRUE(CParameter::IsCompatible(folder.get()));
    EXPECT_FALSE(CParameter::IsCompatible(archive.get()));
    EXPECT_FALSE(CParameter::IsCompatible(nullptr));
}

// Release without a component, and a subclass that refuses the release, keep everything.
TEST_F(Subscriber, ReleaseRules)
{
    CParameter never;
    EXPECT_EQ(never.Release(), 0);

    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* kept = new RecordingSubscriber(seen, ParamModeValue);
    ASSERT_EQ(kept->Create(CGID_Par(1, 5), nullptr), 1);
    kept->keep = true;
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_NE(kept->m_pParameter, nullptr);
    kept->keep = false;
    EXPECT_EQ(kept->Release(), 1);
    delete kept;
}

// Without the data server's creators the failure is reported and the subscriber stays usable.
TEST_F(Subscriber, CreationFailureIsReportedAndLeavesTheSubscriberUsable)
{
    RegisterCreatorParameter(nullptr);
    CParameter p;
    EXPECT_EQ(p.Create(CGID_Par(1, 5), nullptr), 0);
    EXPECT_EQ(p.m_pParameter, nullptr);
    EXPECT_TRUE(tracedInBothPages("CParameter::Create CGID_Par"));
    EXPECT_EQ(p.QueryHistory(CTimeUlvoRange(), 1, 0), 0);
    inmemory::registerWithRuntime();
    EXPECT_EQ(p.Create(CGID_Par(1, 5), nullptr), 1);
}

// Values fired on another thread arrive in order on the subscriber's thread.
TEST_F(Subscriber, ValuesArriveInOrderOnTheSubscribersThread)
{
    constexpr int kCount = 100;
    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* subscriber = new RecordingSubscriber(seen, ParamModeValue);
    ASSERT_EQ(subscriber->Create(CGID_Par(1, 5), nullptr), 1);
    EXPECT_EQ(subscriber->opened, 1);
    std::thread writer([] {
        for (int i = 0; i < kCount; ++i)
            store().fire(ObjectKind::Parameter, CGID_Par(1, 5).AsValue(), valueEvent(i));
    });
    writer.join();
    ASSERT_TRUE(seen.waitFor(kCount));
    for (int i = 0; i < kCount; ++i) {
        const auto& note = seen.notes()[i];
        EXPECT_EQ(note.offset, ParamValue);
        EXPECT_EQ(note.word, reinterpret_cast<UINT_PTR>(subscriber));
        EXPECT_EQ(note.thread, GetCurrentThreadId());
        ASSERT_EQ(note.events.size(), 1u);
        EXPECT_EQ(std::uint32_t{note.events[0].m_Value}, std::uint32_t(100 + i));
    }
    delete subscriber;
}

// With the state mode only the events that carry the state-change mark arrive.
TEST_F(Subscriber, StatesOnlyCarryTheStateChangeMark)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* subscriber = new RecordingSubscriber(seen, ParamModeState);
    ASSERT_EQ(subscriber->Create(CGID_Par(1, 5), nullptr), 1);
    const DWORD id = CGID_Par(1, 5).AsValue();
    store().fire(ObjectKind::Parameter, id, valueEvent(1, 1));
    store().fire(ObjectKind::Parameter, id, valueEvent(2, 1 | EventStateChanged));
    store().fire(ObjectKind::Parameter, id, valueEvent(3, 1));
    store().fire(ObjectKind::Parameter, id, valueEvent(4, 2 | EventStateChanged));
    ASSERT_TRUE(seen.waitFor(2));
    pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(seen.notes().size(), 2u);
    EXPECT_EQ(seen.notes()[0].offset, ParamState);
    EXPECT_EQ(std::uint32_t{seen.notes()[0].events[0].m_Value}, 102u);
    EXPECT_EQ(std::uint32_t{seen.notes()[1].events[0].m_Value}, 104u);
    delete subscriber;
}

// History: the request goes out with its range and number; the vectors and then the end arrive
// in order on the subscriber's thread.
TEST_F(Subscriber, HistoryAnswersArriveInOrder)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* subscriber = new RecordingSubscriber(seen, ParamModeValue);
    ASSERT_EQ(subscriber->Create(CGID_Par(1, 5), nullptr), 1);
    const CTimeUlvoRange range(CTimeUlvo(100), CTimeUlvo(900));
    EXPECT_NE(subscriber->QueryHistory(range, 77, 0), 0);
    EXPECT_NE(subscriber->QueryHistorySegment(range, 78, 0), 0);
    EXPECT_NE(subscriber->QueryHistoryOutflow(range, 79, 0), 0);
    const auto pending = store().pendingHistory();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].idRequest, 77u);
    EXPECT_EQ(pending[0].type, 1);
    EXPECT_EQ(pending[1].type, 0);
    EXPECT_EQ(pending[2].type, 2);
    const CValueEvent first[] = {valueEvent(1), valueEvent(2)};
    const CValueEvent second[] = {valueEvent(3)};
    std::thread answer([&] {
        store().answerHistory(pending[0].serial, first, 2);
        store().answerHistory(pending[0].serial, second, 1);
        store().endHistory(pending[0].serial);
    });
    answer.join();
    ASSERT_TRUE(seen.waitFor(3));
    ASSERT_GE(seen.notes().size(), 3u);
    EXPECT_EQ(seen.notes()[0].offset, ParamHistory);
    EXPECT_EQ(seen.notes()[0].events.size(), 2u);
    EXPECT_EQ(seen.notes()[1].offset, ParamHistory);
    EXPECT_EQ(seen.notes()[1].events.size(), 1u);
    EXPECT_EQ(seen.notes()[2].offset, ParamHistoryEnd);
    EXPECT_EQ(seen.notes()[2].lParam, 77);
    for (const auto& note : seen.notes())
        EXPECT_EQ(note.thread, GetCurrentThreadId());
    delete subscriber;
}

// History of anything but a parameter is refused.
TEST_F(Subscriber, HistoryOnlyForParameters)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* subscriber = new RecordingSubscriber(seen, ParamModeValue);
    ASSERT_EQ(subscriber->Create(CGID_IUDevice(1, 7), nullptr), 1);
    EXPECT_EQ(subscriber->QueryHistory(CTimeUlvoRange(CTimeUlvo(1), CTimeUlvo(2)), 1, 0), 0);
    EXPECT_TRUE(store().pendingHistory().empty());
    delete subscriber;
}

// Fire reaches the object only when the item is set (flag bit 1); otherwise the refusal is traced
// under the subscriber's name.
TEST_F(Subscriber, FireNeedsTheSetFlag)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    auto* firing = new RecordingSubscriber(seen, 0);
    ASSERT_EQ(firing->Create(CGID_Par(1, 5), nullptr), 1);
    CValueEvent e = valueEvent(7);
    firing->Fire(e);
    EXPECT_TRUE(tracerecorder::contains(cp("Игнорирую событие")));
    const auto lines = tracerecorder::messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.back().common);
    EXPECT_EQ(lines.back().text, "P5");
    EXPECT_EQ(lines.back().color, 0x8080FFu);
    CValueEvent last;
    EXPECT_FALSE(store().lastEvent(ObjectKind::Parameter, CGID_Par(1, 5).AsValue(), &last) && last.m_Value == e.m_Value);

    firing->m_Flags |= CParameterTraceAble::FlagSet;
    firing->Fire(e);
    ASSERT_TRUE(store().lastEvent(ObjectKind::Parameter, CGID_Par(1, 5).AsValue(), &last));
    EXPECT_EQ(std::uint32_t{last.m_Value}, std::uint32_t{e.m_Value});
    delete firing;
}

// Names: the record's name, the base text without a record, "Нет интерфейса" without component.
TEST_F(Subscriber, Names)
{
    CParameterTraceAble plain;
    EXPECT_EQ(utf8(plain.GetName().toStdString()), "Нет интерфейса");
    EXPECT_EQ(utf8(plain.GetName(nullptr).toStdString()), "Кто его знает");
    CValueEvent e;
    plain.Fire(e);
    CVectorEvent* vector = CVectorEvent::Create(4, "test");
    plain.Fire(*vector);
    CVectorEvent::Release(&vector, "test");
    EXPECT_TRUE(tracerecorder::contains(cp("Игнорирую вектор событий")));
    EXPECT_EQ(tracerecorder::messages().front().text, cp("Нет интерфейса"));
}

// A traceable subscriber's memory comes from its thread's heap.
TEST_F(Subscriber, TraceableSubscribersLiveInTheThreadHeap)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    EXPECT_EQ(m_heap.heap().m_CountBlock.load(), 0);
    auto* a = new RecordingSubscriber(seen, 0);
    auto* b = new RecordingSubscriber(seen, 0);
    EXPECT_EQ(m_heap.heap().m_CountBlock.load(), 2);
    EXPECT_NE(m_heap.heap().m_hHeap, nullptr);
    delete a;
    delete b;
    EXPECT_EQ(m_heap.heap().m_CountBlock.load(), 0);
    EXPECT_EQ(m_heap.heap().m_hHeap, nullptr);
}

// A block of the thread heap goes back to the heap it came from, whatever heap the thread publishes
// when it is given back; a block taken without a heap comes from the general allocator.
TEST(ThreadHeap, BlocksGoBackToTheHeapTheyCameFrom)
{
    void* loose = deviceaids::threadHeapAlloc(24); // no heap published yet
    ASSERT_NE(loose, nullptr);
    std::memset(loose, 0x5A, 24);
    void* fromFirst = nullptr;
    Heap* first = nullptr;
    {
        ThreadHeapScope scope;
        first = &scope.heap();
        fromFirst = deviceaids::threadHeapAlloc(0);
        ASSERT_NE(fromFirst, nullptr);
        EXPECT_EQ(first->m_CountBlock.load(), 1);
        {
            ThreadHeapScope other; // another heap published meanwhile
            void* fromOther = deviceaids::threadHeapAlloc(100);
            EXPECT_EQ(other.heap().m_CountBlock.load(), 1);
            deviceaids::threadHeapFree(fromFirst);
            EXPECT_EQ(first->m_CountBlock.load(), 0);
            EXPECT_EQ(first->m_hHeap, nullptr) << "the heap went with its last block";
            deviceaids::threadHeapFree(loose);
            deviceaids::threadHeapFree(fromOther);
            EXPECT_EQ(other.heap().m_CountBlock.load(), 0);
        }
    }
    deviceaids::threadHeapFree(nullptr);
}
