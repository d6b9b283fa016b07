// Start-up and shut-down of the runtime library, the identity of the process and its thread slots.
#include "runtime/devruntime.h"

#include "dataserver/store/eventqueue.h"

#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "platform/win/library.h"
#include "platform/win/tls.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/filevar.h"
#include "runtime/records/gid.h"
#include "runtime/environment/projectenv.h"
#include "runtime/components/tests/componenttesting.h"
#include "runtime/threadslots.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"
#include "runtime/events/vectorregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace componenttesting;

namespace {

// Drives the runtime library through install and uninstall and checks what each leaves behind:
// static heaps, the placeholder parameter, registered vectors, the loaded server library, the
// identity of the process and its thread slots. Much of this is static state of the process, so
// the fixture resets the command line and the station before a test and uninstalls the runtime
// after it. Tests that need a switch set the command line before DevRuntimeInstall. Messages are
// caught by a Heard object that is created before the call under test.
struct RuntimeLibrary : ComponentTest {
    void SetUp() override
    {
        ComponentTest::SetUp();
        // Replaces the command line, so that a switch set by an earlier test, for instance
        // /DetectLeakVector=1, does not reach this one.
        win::setCommandLine("program");
        runtime::forgetProcessUser(); // no station of an earlier test
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT has left the test early. After a test that has already
        // uninstalled, the call just returns 1.
        DevRuntimeUninstall();
        ComponentTest::TearDown();
    }
};

// Gives the position of the first text that contains part, or -1. Callers compare positions to
// prove an order of messages.
int indexOf(const std::vector<std::string>& texts, const std::string& part)
{
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].find(part) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TEST_F(RuntimeLibrary, InstallMakesEverythingOnceAndUninstallTakesItDown)
{
    EXPECT_EQ(DevRuntimeUninstall(), 1); // not installed: nothing happens
    EXPECT_EQ(DevRuntimeInstall(), 1);
    EXPECT_TRUE(runtime::devRuntimeInstalled());
    // The handles are kept for comparison after the second install: a repeated install that made
    // new heaps would still pass a plain null check.
    const HANDLE heap = CValueEvent::sm_Heap;
    const HANDLE queueHeap = deque_univerevent::sm_Heap;
    CDescribeOfParameter* placeholder = CDescribeOfParameter::sp_OutsideParameter;
    ASSERT_NE(heap, nullptr);
    ASSERT_NE(queueHeap, nullptr) << "without the queue heap the data server's queued notices are lost";
    EXPECT_NE(queueHeap, heap);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(std::string(placeholder->GetName()), testing_events::cp("Внимание!!!!!Параметр не найден!!!!!"));
    EXPECT_STREQ(placeholder->GetShortName(), "NotFound!!!!!");
    EXPECT_STREQ(placeholder->reservedText132, "NotFound!!!!!");
    EXPECT_STREQ(placeholder->units, "NotFound");
    EXPECT_STREQ(placeholder->GetSourceInfo(), "NotFound");

    EXPECT_EQ(DevRuntimeInstall(), 1); // a second install changes nothing
    EXPECT_EQ(CValueEvent::sm_Heap, heap);
    EXPECT_EQ(deque_univerevent::sm_Heap, queueHeap);
    EXPECT_EQ(CDescribeOfParameter::sp_OutsideParameter, placeholder);

    // Two installs are undone by one uninstall: the calls are not counted.
    EXPECT_EQ(DevRuntimeUninstall(), 1);
    EXPECT_FALSE(runtime::devRuntimeInstalled());
    EXPECT_EQ(CValueEvent::sm_Heap, nullptr);
    EXPECT_EQ(deque_univerevent::sm_Heap, nullptr);
    EXPECT_EQ(CDescribeOfParameter::sp_OutsideParameter, nullptr);
}

TEST_F(RuntimeLibrary, AnInstalledRuntimeCarriesTheDataServersEventQueues)
{
    // The heap has to be null at the start, or the refusal on the next line would prove nothing
    // about a missing heap.
    ASSERT_EQ(deque_univerevent::sm_Heap, nullptr);
    EXPECT_EQ(deque_univerevent::Create(nullptr, 1, nullptr), nullptr); // no heap: no queue
    DevRuntimeInstall();
    // The block counter is static, so the end of the test compares with this value instead of
    // expecting 0.
    const LONG blocks = deque_univerevent::sm_CountBlock.load();
    deque_univerevent* queue = deque_univerevent::Create(nullptr, 1, nullptr);
    ASSERT_NE(queue, nullptr);
    for (DWORD i = 0; i < 100; ++i) // the items grow the queue's storage on the same heap
        ASSERT_TRUE(queue->push_back({i, i % 13, LPARAM(i)}));
    EXPECT_EQ(queue->size(), 100u);
    // The items were pushed with i from 0 to 99, so index 99 must carry 99: growing kept both
    // order and content.
    EXPECT_EQ((*queue)[99].word, 99u);
    deque_univerevent::Release(queue);
    EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), blocks);
}

TEST_F(RuntimeLibrary, UninstallRunsBackwardsAndReportsLeakedVectors)
{
    win::setCommandLine("program /DetectLeakVector=1");
    DevRuntimeInstall();
    ASSERT_NE(DevRuntimeLoadServer("TestDataServer"), nullptr);
    UlvoRegister("TestDevice");
    // Neither vector is released by the test. The uninstall empties their registry, which is why
    // the count is 0 at the end.
    CVectorEvent* leaked1 = CVectorEvent::Create(4, "first owner");
    CVectorEvent* leaked2 = CVectorEvent::Create(4, "second owner");
    ASSERT_TRUE(leaked1 && leaked2);
    EXPECT_EQ(runtime::registeredVectorCount(), 2u);

    // Listening starts only now, so the messages of the install and of the loading stay out of the
    // order list.
    Heard heard;
    DevRuntimeUninstall();
    std::vector<std::string> order;
    // Text and caption are joined by a bar so that one search covers both. A search that begins
    // with the bar, as the one for the leak report does, matches only at the start of a caption.
    for (const Said& s : heard.all())
        order.push_back(testing_events::utf8(s.text) + "|" + testing_events::utf8(s.caption));
    const int server = indexOf(order, "Останавливаю устройство TestDataServer.so...");
    const int registry = indexOf(order, "CUlvoFactories::_Do- Terminated");
    const int leaks = indexOf(order, "|Обнаружена утечка векторов");
    // With server at least 0, the chain server < registry < leaks also rules out -1 for the other
    // two, which makes order[leaks] a valid access.
    ASSERT_GE(server, 0);
    EXPECT_LT(server, registry);
    EXPECT_LT(registry, leaks);
    // rfind with position 0 can match only at the very start, so the report has to begin with the
    // count of the two vectors.
    EXPECT_EQ(order[leaks].rfind("Количество=2\n", 0), 0u);
    EXPECT_NE(order[leaks].find("first owner"), std::string::npos);
    EXPECT_NE(order[leaks].find("second owner"), std::string::npos);
    EXPECT_EQ(heard.first("Количество=2").target, int(DirectInfoBox));
    EXPECT_FALSE(heard.has("Утечка памяти")); // the component registry's heap is empty

    EXPECT_FALSE(loaded("TestDataServer"));
    EXPECT_FALSE(runtime::componentRegistryExists());
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
}

TEST_F(RuntimeLibrary, TheLeakReportDoesNotStopAHeadlessProcess)
{
    win::setCommandLine("program /DetectLeakVector=1");
    // Empties the record first, so that the count of 1 below covers only boxes shown from here on.
    win::clearMessageBoxRecord();
    DevRuntimeInstall();
    ASSERT_NE(CVectorEvent::Create(2, "never released"), nullptr);
    DevRuntimeUninstall(); // no window system, no user: the box is answered at once
    const std::vector<win::MessageBoxRecord> boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, QString::fromUtf8("Обнаружена утечка векторов"));
    EXPECT_TRUE(boxes[0].byDefault);
}

TEST_F(RuntimeLibrary, WithoutTheSwitchNoLeakIsReported)
{
    // The same kind of leak as above, but the command line is still the bare one from SetUp.
    DevRuntimeInstall();
    ASSERT_NE(CVectorEvent::Create(2, "never released"), nullptr);
    Heard heard;
    DevRuntimeUninstall();
    EXPECT_FALSE(heard.has("Обнаружена утечка векторов"));
    EXPECT_FALSE(heard.has("Количество="));
}

TEST_F(RuntimeLibrary, StationAddressesAreLookedUpInTheSolutionsAliases)
{
    // One alias with a value and one without. The lookups below cover a hit that ignores letter
    // case, an alias without a value, which gives the name back, and a name that is no alias,
    // which comes back unchanged.
    solution::SetAlias("/PlantServer=10.0.0.5 /empty=");
    CDescribeOfStation* station = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    station->SetIPAddress("PLANTSERVER");
    EXPECT_EQ(std::string(station->GetRealIPAddress()), "10.0.0.5");
    station->SetIPAddress("empty");
    EXPECT_EQ(std::string(station->GetRealIPAddress()), "empty");
    station->SetIPAddress("10.1.1.1");
    EXPECT_EQ(std::string(station->GetRealIPAddress()), "10.1.1.1");
    CDescribe* record = station;
    CDescribe::ReleaseDescribe(record);
}

TEST_F(RuntimeLibrary, SettingTheUserCompletesTheSystemIdentifiersAndKeepsTheStationRecords)
{
    // 0xFFFF is the number before a user is set. ResetUser would not bring it back, as the end of
    // this test shows, so the check relies on forgetProcessUser in SetUp.
    EXPECT_EQ(CGID_UserUlvo::CurUserUlvo, 0xFFFF);
    EXPECT_EQ(CGID_UserUlvo::sm_ConfigServerId, 1);
    EXPECT_EQ(CGID_UserUlvo::SetUser(3, nullptr, nullptr), 1);
    EXPECT_EQ(CGID_UserUlvo::CurUserUlvo, 3);
    // SetUser also writes the user into the predefined identifiers; code that reads them earlier
    // sees them without it.
    EXPECT_EQ(CGID_List::GID_ListOfStation.GIdDevice().IdUser(), 3);
    EXPECT_EQ(CGID_List::GID_ListOfParameter.GIdDevice().IdUser(), 3);
    EXPECT_EQ(CGID_Device::GID_DevStartUp.IdUser(), 3);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoThis, nullptr);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoConfig, nullptr);

    CRegInfoStation self{};
    self.Ид = 5;
    std::strcpy(self.m_Name, "Station 5");
    std::strcpy(self.m_Path, "/opt/ulvo");
    CRegInfoStation config{};
    config.Ид = 1;
    // 0x10005 & 0xFFFF = 5, the same number as self carries.
    CGID_UserUlvo::SetUser(0x10005, &self, &config); // the low 16 bits
    EXPECT_EQ(CGID_UserUlvo::CurUserUlvo, 5);
    ASSERT_NE(CGID_UserUlvo::sm_pInfoThis, nullptr);
    // self and config are locals of this test, so keeping their addresses would leave dangling
    // pointers in static members.
    EXPECT_NE(CGID_UserUlvo::sm_pInfoThis, &self); // a copy
    EXPECT_EQ(std::memcmp(CGID_UserUlvo::sm_pInfoThis, &self, sizeof self), 0);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoConfig->Ид, 1);

    // SetUser has also written both records to the persistent store, under names that end with the
    // instance name.
    CFileVar store;
    store.SelectTopic("CLSID_StationGate", 0);
    CRegInfoStation stored{};
    ASSERT_NE(store.Get((std::string("InfoThis.") + project::GetNameInstance()).c_str(), &stored, DWORD(sizeof stored)), 0);
    EXPECT_EQ(std::memcmp(&stored, &self, sizeof self), 0);
    // The same buffer is read into again: it held 5 from the first record, so the 1 below can only
    // come from this read.
    ASSERT_NE(store.Get((std::string("InfoConfig.") + project::GetNameInstance()).c_str(), &stored, DWORD(sizeof stored)), 0);
    EXPECT_EQ(stored.Ид, 1);

    EXPECT_EQ(CGID_UserUlvo::ResetUser(), 1);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoThis, nullptr);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoConfig, nullptr);
    EXPECT_EQ(CGID_UserUlvo::CurUserUlvo, 5); // the user stays
}

// Each scope is asked in three ways: against a station record, against null, and without an
// argument, which means the station of this process. The last way is checked before and after
// SetUser.
TEST_F(RuntimeLibrary, ScopesAgainstAStation)
{
    auto* station = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    // Station 4 of group 7. In the table below, 8 and 5 are the numbers that do not match it.
    station->gid = 4;
    station->gidUserGroup = 7;
    auto scope = [](auto set, bool negative) {
        CGID_Location l;
        set(l);
        // Negation turns the answer round only for a scope that names something. An empty group
        // number, 0xFFFF, gives 0 even when negated, where a real foreign group would give 1.
        l.SetNegative(negative);
        return l;
    };
    struct Case {
        const char* what;
        CGID_Location location;
        // The expected answer for the record of station 4 in group 7.
        int withStation;
        // The expected answer while the process has no station record. A scope for one station or
        // group then gives 0 and its negation 1, so "not station 4" holds.
        int thisStationUnknown;
        // The expected answer once the process is station 4. Its record names no group 7, so the
        // group rows stay as before; only the two rows about station 4 change, from 0 to 1 and
        // from 1 to 0.
        int thisStation4;
    } cases[] = {
        {"empty", CGID_Location(), 0, 0, 0},
        {"all", scope([](CGID_Location& l) { l.SetAll(); }, false), 1, 1, 1},
        {"not all", scope([](CGID_Location& l) { l.SetAll(); }, true), 0, 0, 0},
        {"group 7", scope([](CGID_Location& l) { l.SetIdGroup(7); }, false), 1, 0, 0},
        {"not group 7", scope([](CGID_Location& l) { l.SetIdGroup(7); }, true), 0, 1, 1},
        {"group 8", scope([](CGID_Location& l) { l.SetIdGroup(8); }, false), 0, 0, 0},
        {"station 4", scope([](CGID_Location& l) { l.SetIdUser(4); }, false), 1, 0, 1},
        {"not station 4", scope([](CGID_Location& l) { l.SetIdUser(4); }, true), 0, 1, 0},
        {"station 5", scope([](CGID_Location& l) { l.SetIdUser(5); }, false), 0, 0, 0},
        {"any scope, empty number", scope([](CGID_Location& l) { l.SetIdGroup(0xFFFF); }, true), 0, 0, 0},
    };
    CGID_UserUlvo::ResetUser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.location.IsCompatible(station), c.withStation);
        EXPECT_EQ(c.location.IsCompatible(nullptr), 0);
        EXPECT_EQ(c.location.IsCompatible(), c.thisStationUnknown);
    }
    CRegInfoStation self{};
    self.Ид = 4;
    CGID_UserUlvo::SetUser(4, &self, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.location.IsCompatible(), c.thisStation4);
    }
    CGID_UserUlvo::ResetUser();
    CDescribe* record = station;
    CDescribe::ReleaseDescribe(record);
}

TEST_F(RuntimeLibrary, ThreadSlotsAreAllocatedWhenTheLibraryLoads)
{
    // This test makes no DevRuntimeInstall: the slots must not depend on it.
    const DWORD slots[] = {idx_tls_ThreadPtr, idx_tls_HeapThreadPtr, idx_tls_Ctrl};
    for (DWORD s : slots)
        EXPECT_NE(s, TLS_OUT_OF_INDEXES);
    EXPECT_NE(slots[0], slots[1]);
    EXPECT_NE(slots[1], slots[2]);
    int mine = 0;
    ASSERT_TRUE(TlsSetValue(idx_tls_ThreadPtr, &mine));
    // Starts as non-null, so the null found afterwards proves that the thread really read the
    // slot. TlsGetValue gives null in a thread that has not set it.
    void* other = &mine;
    std::thread([&] { other = TlsGetValue(idx_tls_ThreadPtr); }).join();
    EXPECT_EQ(other, nullptr); // per thread
    EXPECT_EQ(TlsGetValue(idx_tls_ThreadPtr), &mine);
}
