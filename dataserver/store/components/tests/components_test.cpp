// The component library, the server data component and the list-of-records component on a real
// record store.
#include "dataserver/store/components/tests/componentfixture.h"

#include "dataserver/net/proxylistitem.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/com/server.h"
#include "platform/winreg/winreg.h"
#include "runtime/components/dllloaders.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/threadslots.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// Declared by hand so that the tests can call the library's entry points directly, without going
// through COM activation.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace comptest {
namespace {

using runtime::detail::cp1251;
using inmemory::Recorder;

// ======================================================================= the library

TEST(ComponentLibrary, TheRuntimeCreatorsAnswerTheThreeComponents)
{
    IUlvoServerData* server = nullptr;
    IUlvoListOfItems* list = nullptr;
    IUlvoParameter* parameter = nullptr;
    // The server has to come first: a list or parameter component looks for its server at the
    // moment it is made, by taking the first entry of the thread's table.
    ASSERT_EQ(UlvoCreateServer(&server), 0);
    ASSERT_EQ(UlvoCreateList(&list), 0);
    ASSERT_EQ(UlvoCreateParameter(&parameter), 0);
    // The count covers the whole process, so the exact 3 (server, list, parameter) also relies on
    // earlier tests having released theirs.
    EXPECT_EQ(CUnknown::LiveCount(), 3);

    IUlvoUnknown* asked = nullptr;
    // This QueryInterface answers non-zero when the interface is given and 0 when it is refused,
    // the reverse of an HRESULT. A refusal also sets the pointer to null, as the second question
    // shows.
    EXPECT_NE(list->QueryInterface(IID_IUlvoObject, &asked), 0);
    EXPECT_EQ(asked, static_cast<IUlvoUnknown*>(list));
    asked->Release();
    EXPECT_EQ(list->QueryInterface(IID_IUlvoParameter, &asked), 0);
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(list->GetServerData(), server) << "a list finds the first server of its thread";
    EXPECT_EQ(parameter->GetName(), CString(cp1251(u8"[пар]").data()));

    // A bound component holds a reference on its server, so the server is really gone only when
    // its own reference and those of the components bound to it have been given back.
    parameter->Release();
    list->Release();
    server->Release();
    EXPECT_EQ(CUnknown::LiveCount(), 0);
}

TEST(ComponentLibrary, ClassFactoriesFollowTheClassTable)
{
    void* object = nullptr;
    // The two refusals are kept apart: a class id that is not served answers
    // CLASS_E_CLASSNOTAVAILABLE, while a served class asked for something other than a factory
    // answers E_NOINTERFACE.
    EXPECT_EQ(DllGetClassObject(com::guid("9A0EFEC2-3D6A-11D2-B9DB-00A0242CDC7B"), IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(CLSID_UlvoListOfItems, IIDG_IUlvoListOfItems, &object), E_NOINTERFACE);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_UlvoListOfItems, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // A factory in the caller's hands does not count as a living component, so the library may
    // still be unloaded at this point.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // The outer object only has to be non-null for the call to be an aggregation, so the factory's
    // own address will do.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION)
        << "no component can be aggregated";

    IUlvoListOfItems* list = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IIDG_IUlvoListOfItems, reinterpret_cast<void**>(&list)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a component lives";
    int type = 0;
    list->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    list->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // No component lives any more, so the lock alone must turn the answer to S_FALSE, and taking
    // it off must turn it back.
    factory->LockServer(TRUE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a lock holds the library";
    factory->LockServer(FALSE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    factory->Release();
}

TEST(ComponentLibrary, ListAndParameterComponentsLiveOnHeapsOfTheirOwn)
{
    CInterHeap& lists = components::ListComponentHeap();
    CInterHeap& parameters = components::ParameterComponentHeap();
    ASSERT_TRUE(lists.Exists() && parameters.Exists()) << "made when the library loads";
    // The figures below are differences from these counts, so blocks that were already on the
    // heaps do not disturb them.
    const long listsBefore = lists.LiveBlocks(), parametersBefore = parameters.LiveBlocks();
    IUlvoServerData* server = nullptr;
    IUlvoListOfItems* list[2] = {};
    IUlvoParameter* parameter = nullptr;
    ASSERT_EQ(UlvoCreateServer(&server), 0);
    ASSERT_EQ(UlvoCreateList(&list[0]), 0);
    ASSERT_EQ(UlvoCreateList(&list[1]), 0);
    ASSERT_EQ(UlvoCreateParameter(&parameter), 0);
    EXPECT_EQ(lists.LiveBlocks(), listsBefore + 2);
    EXPECT_EQ(parameters.LiveBlocks(), parametersBefore + 1) << "the server data component is on neither";

    // One made through its class factory lands on the same heap.
    IClassFactory* factory = nullptr;
    // The parameter heap stood at one block more than before. The factory's object must raise it
    // to two, which shows that both ways of making a component use the same heap.
    ASSERT_EQ(DllGetClassObject(CLSID_UlvoParameter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(parameters.LiveBlocks(), parametersBefore + 2);
    unknown->Release();
    factory->Release();

    parameter->Release();
    list[1]->Release();
    list[0]->Release();
    server->Release();
    // Both heaps must be back at their first counts: each component returned its block to the heap
    // it came from.
    EXPECT_EQ(lists.LiveBlocks(), listsBefore);
    EXPECT_EQ(parameters.LiveBlocks(), parametersBefore);
}

TEST(ComponentLibrary, AtUnloadAComponentHeapGoesOnlyWhenNothingLivesOnIt)
{
    CInterHeap& lists = components::ListComponentHeap();
    CInterHeap& parameters = components::ParameterComponentHeap();
    // Both heaps must start empty. A block left by an earlier test would keep its heap alive and
    // upset the expectations on which heap goes and which stays.
    ASSERT_EQ(lists.LiveBlocks(), 0);
    ASSERT_EQ(parameters.LiveBlocks(), 0);
    IUlvoListOfItems* list = nullptr;
    ASSERT_EQ(UlvoCreateList(&list), 0);
    // The first call finds one block on the list heap and none on the parameter heap, so only the
    // parameter heap goes. After the list's release the second call takes the list heap too, and
    // passes over the parameter heap that is already gone.
    components::ReleaseComponentHeaps();
    EXPECT_TRUE(lists.Exists()) << "a list component still lives on it";
    EXPECT_EQ(lists.LiveBlocks(), 1);
    EXPECT_FALSE(parameters.Exists());
    // A heap that no longer exists can still be asked for its count, and answers 0.
    EXPECT_EQ(parameters.LiveBlocks(), 0);
    list->Release();
    components::ReleaseComponentHeaps();
    EXPECT_FALSE(lists.Exists());
    // The library stays loaded here: its heaps come back for the other tests.
    ASSERT_TRUE(lists.Create());
    ASSERT_TRUE(parameters.Create());
}

TEST(ComponentLibrary, ClassObjectAndUnloadQuestionsAreTraced)
{
    // The capture has to begin before the first call, since the lines looked for are written while
    // the entry points run.
    storetest::TraceCapture trace;
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_UlvoServerData, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_TRUE(trace.Contains("DllGetClassObject"));
    // AddRef and Release answer the new count. Starting from the caller's one reference it goes to
    // 2 and back to 1, and the further Release gives up the last one.
    EXPECT_EQ(factory->AddRef(), 2u) << "a new factory holds one reference, the caller's";
    EXPECT_EQ(factory->Release(), 1u);
    factory->Release();

    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    char thread[32];
    // The trace labels the number as pid, but what is looked for is the id of the calling thread
    // in hexadecimal: thread 255 would appear as <pid=ff>.
    std::snprintf(thread, sizeof thread, "<pid=%x>", static_cast<unsigned>(GetCurrentThreadId()));
    EXPECT_TRUE(trace.Contains(std::string("static CanUnloadNow IIUDeviceImp*==null<heap=")))
        << "a thread without a device says so";
    EXPECT_TRUE(trace.Contains(thread)) << "the asking thread is named";

    // A device thread's question tells that it has a device (which this library cannot ask).
    ASSERT_NE(idx_tls_ThreadPtr, TLS_OUT_OF_INDEXES) << "the runtime allocates the slot at load";
    // Only the address is used. It is a non-null value for the slot, and the variable outlives the
    // thread because the thread is joined in this scope.
    int deviceThread = 0;
    std::thread([&] {
        // The slot belongs to the thread, so setting it on a thread of its own leaves the test's
        // main thread without a device. It is cleared again before the thread ends, so that
        // nothing run at the thread's end can take an int for a thread object.
        TlsSetValue(idx_tls_ThreadPtr, &deviceThread);
        DllCanUnloadNow();
        TlsSetValue(idx_tls_ThreadPtr, nullptr);
    }).join();
    EXPECT_TRUE(trace.Contains("static CanUnloadNow fail IIUDeviceImp*<heap="));

    // Without one, the device placed on a server of the thread is named by its class.
    std::thread([&] {
        // The control table of a fresh thread is empty, so this server and the device attached to
        // it are the first that the unload question can find.
        IUlvoServerData* own = nullptr;
        ASSERT_EQ(UlvoCreateServer(&own), 0);
        // A device of this program: what the runtime's device base needs and nothing more.
        struct Device final : IIUDeviceImp {
            // The class id given to the base is the text that the trace must show at the end of
            // this test.
            explicit Device(LONG* instances) : IIUDeviceImp(nullptr, "{0B1C2D3E-0000-4000-8000-000000000001}", instances) {}
            int DeviceIsOpen() override { return 0; }
            int DeviceIsInitialize() override { return 0; }
            int ContinueOpenDevice() override { return 1; }
            int Initialize() override { return 1; }
            int CloseDevice() override { return 1; }
            void OnDestroyObject() override {}
            void DeleteObject() override {}
        };
        // Declared before the device, which is given its address, so that it is destroyed after
        // the device.
        LONG instances = 0;
        Device device(&instances);
        own->AttachDevice(&device);
        DllCanUnloadNow();
        // The server was given the device's address, so it is released while the device still
        // exists. The device goes only at the end of the lambda.
        own->Release();
    }).join();
    EXPECT_TRUE(trace.Contains("static CanUnloadNow {0B1C2D3E-0000-4000-8000-000000000001}<heap="));
}

TEST(ComponentLibrary, ComponentsAnswerTheirCOMInterfacesThroughTheNondelegatingUnknown)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_UlvoParameter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* unknown = nullptr;
    // Asked for IID_IUnknown, the factory hands out the component's nondelegating unknown, and the
    // queries below go through it.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    void* p = nullptr;
    // Here the answers follow COM: S_OK for an interface that is given, E_NOINTERFACE and a null
    // pointer for one that is refused. The components' own QueryInterface answers the other way
    // round, so the two must not be mixed up.
    EXPECT_EQ(unknown->QueryInterface(IIDG_IUlvoParameter, &p), S_OK);
    EXPECT_NE(p, nullptr);
    // The query added a reference, given back here through the interface it returned. Without this
    // the unknown's Release below would not answer 0.
    static_cast<IUlvoParameter*>(p)->Release();
    EXPECT_EQ(unknown->QueryInterface(IIDG_IUlvoListOfItems, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(unknown->Release(), 0u);
    factory->Release();
    EXPECT_EQ(CUnknown::LiveCount(), 0);
}

// ======================================================================= server data

using ServerData = ComponentTest;

TEST_F(ServerData, OnlyTheFirstServerStartsAnything)
{
    // The fixture has already made the process's server, so this one is the second, and its Open,
    // Close and Destroy only answer 0.
    IUlvoServerData* second = nullptr;
    ASSERT_EQ(UlvoCreateServer(&second), 0);
    EXPECT_EQ(second->Create(), 1) << "the second answers this station's number";
    EXPECT_EQ(second->Open(), 0);
    EXPECT_EQ(second->Close(), 0);
    EXPECT_EQ(second->Destroy(), 0);
    // The tag and the version both start at 0, so the 1 and the 4096 expected below can only have
    // been written by the calls.
    UINT_PTR tag = 0;
    second->GetTag(&tag);
    EXPECT_EQ(tag, 1u);
    DWORD version = 0;
    EXPECT_EQ(second->GetVersion(&version), 1);
    EXPECT_EQ(version, 4096u);
    second->Release();
}

TEST_F(ServerData, WithoutAStationGateTheProcessServerStaysStopped)
{
    // Where the build has the gate, it loads but nobody logs the station in, so it never sets the
    // user: Create waits out its bound (a minute, shortened here through the time scale, as the
    // gate's own waits are) and leaves the server stopped. Without the gate nothing is waited for.
    struct ScaleBack {
        // The old scale is read as the object is made, before the test changes it, and the
        // destructor puts it back however the test ends. A scale left at 600 would shorten the
        // waits of later tests.
        double before = win::timeScale();
        ~ScaleBack() { win::setTimeScale(before); }
    } scaleBack;
    // At this scale the bound of one minute passes in about 60 / 600 = 0.1 seconds.
    win::setTimeScale(600);
    EXPECT_EQ(server->Create(), -1);
    // 0xFFFF is one of the two user values, with 0, that leave the server stopped, so Create has
    // to answer -1.
    EXPECT_EQ(static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo), 0xFFFF);
    server->Destroy();
    // Station 1 is set again for what runs after this Create and Destroy, beginning with the
    // fixture's teardown.
    storetest::setStation(1);
}

TEST_F(ServerData, FindObjectAnswersTheRecordOfTheObject)
{
    CDescribeOfFolder* folder = AddFolder("f", 17);
    ASSERT_NE(folder, nullptr);
    CDescribe* found = nullptr;
    // FindObject answers 0 whether or not it finds anything. The result is in the pointer alone,
    // so a caller has to test that and not the return value.
    EXPECT_EQ(server->FindObject(17, UlvoGidFolder, &found), 0);
    EXPECT_EQ(found, folder);
    // Set to a real record first, so that the null afterwards shows that the call cleared the
    // pointer for a kind it does not know.
    found = folder;
    EXPECT_EQ(server->FindObject(17, 6, &found), 0);
    EXPECT_EQ(found, nullptr) << "a kind outside 0-5";
    EXPECT_EQ(server->FindObject(18, UlvoGidFolder, &found), 0);
    EXPECT_EQ(found, nullptr);
    // The output may be null: the call still answers 0.
    EXPECT_EQ(server->FindObject(17, UlvoGidFolder, nullptr), 0);
}

TEST_F(ServerData, ServiceStatesFollowTheProjectsModes)
{
    struct Case {
        const char* name;
        int syncMode;
        int state;
        std::string text;
    };
    // Keys are matched without regard to letter case. For the synchronisation service the mode
    // picks the text: 0 says that it is not needed, 1 speaks of the service on serverconfig and 2
    // of the local one. An unknown key still answers 0, with a failing state and a text that says
    // so.
    const Case cases[] = {
        {"ServicePoint", 0, UlvoServiceNotNeeded, cp1251(u8"Не требуется").data()},
        {"SERVICEPOINT", 2, UlvoServiceFailing, cp1251(u8"Не запущен").data()},
        {"syncrelay", 2, UlvoServiceFailing, cp1251(u8"Локальный сервис не доступен.").data()},
        {"SyncRelay", 1, UlvoServiceFailing, cp1251(u8"Сервис на serverconfig не доступен.").data()},
        {"syncrelay", 0, UlvoServiceNotNeeded, cp1251(u8"Не требуется.").data()},
        {"lgst", 0, UlvoServiceFailing, cp1251(u8"Cервис не доступен.").data()},
        {"lasterror", 0, 0, ""},
        {"whatever", 0, UlvoServiceFailing, cp1251(u8"Неизвестный ключ").data()},
    };
    for (const Case& c : cases) {
        components::SetSyncRelayMode(c.syncMode);
        // The state starts at a value that no row of the table expects as a number of its own, and
        // the text is new in each round, so nothing is carried over from the row before.
        int state = -5;
        CString text;
        EXPECT_EQ(server->QueryServiceState(c.name, 0, &state, &text), 0);
        EXPECT_EQ(state, c.state) << c.name << " mode " << c.syncMode;
        EXPECT_EQ(std::string(text.GetString()), c.text) << c.name << " mode " << c.syncMode;
    }
}

// A host asks whether the store opened (the server starts without it): working while it is open;
// once an open failed, failing with the store's own reason.
TEST_F(ServerData, TheStoresStateIsWorkingWhileItIsOpenAndOtherwiseTheReasonItDidNotOpen)
{
    int state = -5;
    CString text;
    // The key is written Store here and store further down; both must reach the same answer.
    EXPECT_EQ(server->QueryServiceState("Store", 0, &state, &text), 0);
    EXPECT_EQ(state, UlvoServiceWorking);
    EXPECT_STREQ(text.GetString(), "");

    for (int n = 0; n < 2; ++n) {
        storetest::Image p(IDI_EDescribeOfParameter);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
    }
    // The store is closed before its file is touched, because the damage is to be met by the next
    // Open.
    Close();
    // The parameter list's head names a last record past the end of its file.
    const std::string params = storetest::systemFile(1, 6);
    storetest::Bytes file = storetest::readFile(folder, params);
    // The list was given two parameters above, so a last record of 70000 cannot lie within the
    // file. The number replaces the four bytes at offset 44.
    const std::uint32_t past = 70000;
    std::memcpy(file.data() + 44, &past, 4);
    storetest::writeFile(folder, params, file);
    std::string reason;
    // Open hands its reason to the caller and the server must repeat the same text. The reason
    // also has to contain the name of the damaged file, so that whoever reads it knows where to
    // look.
    EXPECT_FALSE(CRecordStore::Open(StoreDurability::Normal, &reason));
    EXPECT_EQ(server->QueryServiceState("store", 0, &state, &text), 0);
    EXPECT_EQ(state, UlvoServiceFailing);
    EXPECT_EQ(std::string(text.GetString()), reason);
    EXPECT_NE(reason.find(params), std::string::npos) << reason;
}

TEST_F(ServerData, AttachingADeviceTwiceKeepsOneEntry)
{
    storetest::TraceCapture trace;
    // The fixture's server has no device yet, so its device is null, and attaching null is
    // attaching the device it already has. No takeover may be traced.
    server->AttachDevice(nullptr);
    EXPECT_FALSE(trace.Contains(cp1251(u8"Перехватил").data())) << "the same device changes nothing";
    IUlvoListOfItems* list = NewList();
    // GetServerObject and GetServerData add no reference, so nothing is released for their
    // answers.
    EXPECT_EQ(list->GetServerObject(), static_cast<IUlvoObject*>(server));
    IUlvoServerData* foreign = nullptr;
    ASSERT_EQ(UlvoCreateServer(&foreign), 0);
    // The change is accepted because this server was made on the calling thread and so is in its
    // table. The binding takes the new reference before it drops the old one. A server of another
    // thread would leave the list as it was.
    list->SetServer(foreign);
    EXPECT_EQ(list->GetServerData(), foreign) << "a server of this thread may be chosen";
    list->Release();
    foreign->Release();
}

// The station's service makes its server on the service's thread and releases it on the service
// manager's thread at the stop. The thread's control table must go with the thread all the same:
// the address sanitizer's leak check fails this program otherwise.
TEST_F(ServerData, AServerReleasedOnAnotherThreadLeavesNoTableOfItsThreadBehind)
{
    IUlvoServerData* made = nullptr;
    // The reference outlives the thread that made the component, while that thread's table does
    // not.
    std::thread maker([&] {
        ASSERT_EQ(UlvoCreateServer(&made), 0);
        ASSERT_NE(CServerData::OfThread(made), nullptr) << "entered in its thread's table";
    });
    // The join comes before the pointer is read: it ends the maker's table and makes its write to
    // the variable visible here.
    maker.join();
    ASSERT_NE(made, nullptr);
    // OfThread searches the calling thread's table only, so it answers null here although the
    // component is still alive.
    EXPECT_EQ(CServerData::OfThread(made), nullptr) << "not in this thread's table";
    // The last release runs on a thread whose table never held the component, after the table that
    // did hold it has gone. It must manage without either.
    made->Release();
}

// A device whose thread is the device aids' thread: the thread object comes first, the device
// second, so the thread slot's object and the device are at different addresses.
class ErrorOwner final : public CUlvoComDevice {
public:
    using CUlvoComDevice::QueryInterface;
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        // Counts only the questions for the last-error interface and leaves the answer to the
        // base, so the device sees an ordinary owner.
        if (iid == ULVOIID{IID_IOwnerLastErrorNumber})
            ++lastErrorAsked;
        return CUlvoComDevice::QueryInterface(iid, out);
    }
    // Atomic because the device thread raises it and the test's thread reads it.
    std::atomic<int> lastErrorAsked{0};
};

// The order of the bases matters. With the thread object first, the device part lies at another
// address in the same object, so code that took the thread slot's pointer for the device without
// converting it would reach the wrong part.
class AidsThreadDevice final : public IDeviceCtrlThread, public IIUDeviceImp {
public:
    AidsThreadDevice(ErrorOwner& owner, LONG* instances)
        : IIUDeviceImp(nullptr, "{0B1C2D3E-0000-4000-8000-000000000002}", instances)
    {
        // The owner is set while the device is being built, before its thread starts, because the
        // error passed on by that thread is to end in a question to this owner.
        SetOwner(&owner);
    }
    int DeviceIsOpen() override { return 0; }
    int DeviceIsInitialize() override { return 0; }
    int ContinueOpenDevice() override { return 1; }
    int Initialize() override { return 1; }
    int CloseDevice() override { return 1; }
    void OnDestroyObject() override {}
    void DeleteObject() override {}

    // On the device thread: a server data component made there passes an error on, then the
    // thread ends.
    BOOL InitInstance() override
    {
        IDeviceCtrlThread::InitInstance();
        IUlvoServerData* own = nullptr;
        if (UlvoCreateServer(&own) == 0 && own) {
            // OfThread gets from the interface to the component by finding it in this thread's
            // table. Were it not entered there, lastError would stay empty and the test would
            // fail.
            if (CServerData* data = CServerData::OfThread(own)) {
                data->SetLastError(CString("the list refused"));
                // Kept in the device, because the component is released before the test gets to
                // look at the text.
                lastError = data->LastError();
            }
            own->Release();
        }
        // FALSE ends the thread at this point, which is what WaitForEnd is waiting for.
        return FALSE;
    }
    CString lastError;
};

TEST_F(ServerData, AnErrorOnADeviceAidsThreadReachesItsDevice)
{
    ErrorOwner owner;
    LONG instances = 0;
    AidsThreadDevice device(owner, &instances);
    // Both are turned into void pointers so that the bare addresses are compared. Left as they
    // are, the two base types could not be compared directly.
    ASSERT_NE(static_cast<void*>(static_cast<IDeviceCtrlThread*>(&device)),
              static_cast<void*>(static_cast<IIUDeviceImp*>(&device)))
        << "the thread object and the device must be apart for this test to mean anything";
    ASSERT_TRUE(device.CreateThread());
    // The limit is two minutes (120000 ms). The text is read only after the wait, when the device
    // thread no longer writes it.
    ASSERT_TRUE(device.WaitForEnd(120000));
    EXPECT_STREQ(device.lastError.GetString(), "the list refused");
    EXPECT_EQ(owner.lastErrorAsked.load(), 1) << "the device's own SetLastError asked its owner";
}

// ======================================================================= list of records

using ListComponent = ComponentTest;

TEST_F(ListComponent, WithoutAProxyEveryOperationAnswersItsDefault)
{
    // SetList is not called, so the component has no proxy to pass anything on to.
    IUlvoListOfItems* list = NewList();
    int type = 0, count = 5;
    list->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    EXPECT_EQ(list->Open(), 0);
    list->GetCount(&count);
    EXPECT_EQ(count, 0);
    // An address that is never followed. It only shows that First overwrites the pointer with
    // null.
    CDescribe* rec = reinterpret_cast<CDescribe*>(1);
    EXPECT_EQ(list->First(&rec), 0);
    EXPECT_EQ(rec, nullptr);
    storetest::Image f(IDI_EDescribeOfFolder);
    // The answer is 0 although nothing is stored, so 0 alone does not prove an addition. The empty
    // list in the store does.
    EXPECT_EQ(list->AddNewObject(f.record), 0);
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfFolder()).empty()) << "nothing was added";
    list->Release();
}

TEST_F(ListComponent, OpenFillsTheViewAndAnnouncesIt)
{
    AddFolder("a");
    AddFolder("b");
    AddFolder("c");
    // The base is above 1024, which the announcement of the fill end needs.
    Recorder notes(Recorder::Role::List, 2000);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), ListModePostAttach);
    // Three folders give three attach notes and one fill end, four in all. Each attach carries the
    // item's index as lParam, in the order of the view.
    ASSERT_TRUE(notes.waitFor(4));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes.notes()[i].offset, ListAttach);
        EXPECT_EQ(notes.notes()[i].lParam, i);
        EXPECT_EQ(notes.notes()[i].word, 7u);
    }
    EXPECT_EQ(notes.notes()[3].offset, ListFillEnd);
    EXPECT_EQ(notes.notes()[3].lParam, 1);

    int count = 0, type = 0;
    list->GetCount(&count);
    list->GetItemType(&type);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(type, IDI_EDescribeOfFolder);
    CDescribe* rec = nullptr;
    EXPECT_EQ(list->First(&rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "a");
    EXPECT_EQ(list->Next(&rec), 0);
    EXPECT_EQ(list->Next(&rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "c");
    // First stood on item 0 and two calls of Next reached item 2, so the third call leaves the
    // three items. It answers 1 and clears the record.
    EXPECT_EQ(list->Next(&rec), 1) << "past the end";
    EXPECT_EQ(rec, nullptr);
    // MoveTo also makes the item current, and the index is then asked for separately.
    EXPECT_EQ(list->MoveTo(1, &rec), 0);
    int current = -1;
    list->GetCurrentIndex(&current);
    EXPECT_EQ(current, 1);
    // The record's idRecord is the key of its item, so it leads back to index 1. A key that is not
    // in the view answers 1 with a null record.
    const DWORD key = rec->idRecord;
    int index = -1;
    list->IndexOfKey(key, &index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list->FindByKey(key, &rec), 0);
    EXPECT_EQ(list->FindByKey(9999, &rec), 1);
    EXPECT_EQ(rec, nullptr);

    CString name = CString(CGID_List::GetGID_ListOfFolder()) + cp1251(u8"[список]").data();
    list->Release();
    (void)name;
}

TEST_F(ListComponent, ABaseMessageOf1024OrBelowHasNoFillEnd)
{
    AddFolder("a");
    Recorder notes(Recorder::Role::List, 1000);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), 0);
    // Waiting messages get their chance to arrive first. Without this an empty recorder would
    // prove nothing.
    notes.pumpFor(0);
    EXPECT_TRUE(notes.notes().empty()) << "neither attaches (no attach mode) nor a fill end";
    list->Release();
}

TEST_F(ListComponent, AddNewObjectWritesTheNewRecordsIdentityBack)
{
    Recorder notes(Recorder::Role::List, 2000);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), ListModeSendAttach);
    // The notes of the opening are served and dropped, so the first note seen afterwards belongs
    // to the addition.
    notes.pumpFor(0);
    notes.clear();
    storetest::Image f(IDI_EDescribeOfFolder);
    std::strcpy(f.as<CDescribeOfFolder>()->name, "new");
    ASSERT_EQ(list->AddNewObject(f.record), 0);
    // The caller's own image is filled in: it gets a real idRecord, anything but 0xFFFFFFFF, and
    // the list that now owns it. The item in the view must carry the same idRecord.
    EXPECT_NE(f.record->idRecord, 0xFFFFFFFFu);
    EXPECT_EQ(f.record->gidListOwner, CGID_List::GetGID_ListOfFolder());
    ASSERT_TRUE(notes.waitFor(1));
    EXPECT_EQ(notes.notes()[0].offset, ListReattach) << "an added record arrives as re-attached";
    EXPECT_EQ(notes.notes()[0].lParam, 0);
    CDescribe* rec = nullptr;
    EXPECT_EQ(list->GetAt(0, &rec), 0);
    EXPECT_EQ(rec->idRecord, f.record->idRecord);
    list->Release();
}

TEST_F(ListComponent, InCompactModeAReleasedItemLeavesItsPlaceAndTheCountFalls)
{
    AddFolder("a");
    AddFolder("b");
    // The key is copied out as a number, so it can be used after items have moved.
    const DWORD c = AddFolder("c")->idRecord;
    Recorder notes(Recorder::Role::List, 2000);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), ListModeCompact);
    notes.pumpFor(0);
    notes.clear();
    CDescribe* rec = nullptr;
    ASSERT_EQ(list->MoveTo(0, &rec), 0);
    // Delete works on the current item, which the MoveTo before it has set to the first folder.
    ASSERT_EQ(list->Delete(), 0);
    ASSERT_TRUE(notes.waitFor(1));
    int count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 3) << "the item stays until the consumer releases it";
    // The view holds the emptied item, b and c. Releasing index 0 closes the gap, so b moves from
    // 1 to 0, c from 2 to 1, and index 2 lies past the end.
    EXPECT_EQ(list->RemoveEmptyItem(0), 0);
    list->GetCount(&count);
    EXPECT_EQ(count, 2) << "the released item left the list";
    ASSERT_EQ(list->GetAt(0, &rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "b");
    ASSERT_EQ(list->GetAt(1, &rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "c");
    EXPECT_EQ(list->GetAt(2, &rec), 1);
    int at = -1;
    list->IndexOfKey(c, &at);
    EXPECT_EQ(at, 1) << "the key follows its item";
    // Selecting by key also makes the item current, and Uodate below commits the current item.
    // That is why the change is told with c's new index 1.
    ASSERT_EQ(list->SelectByKey(c, &rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "c");
    // A change after the release is told with the item's new place.
    notes.clear();
    list->GetCurrentIndex(&at);
    EXPECT_EQ(at, 1);
    ASSERT_EQ(list->Uodate(), 0);
    ASSERT_TRUE(notes.waitFor(1));
    EXPECT_EQ(notes.notes()[0].offset, ListChange);
    EXPECT_EQ(notes.notes()[0].lParam, 1);
    // An item that still has its record is not released.
    EXPECT_EQ(list->RemoveEmptyItem(0), 0);
    list->GetCount(&count);
    EXPECT_EQ(count, 2);
    list->Release();
}

TEST_F(ListComponent, AnEditedCopyIsCommittedAndEveryViewHearsOfIt)
{
    AddFolder("a");
    AddFolder("b");
    Recorder notes(Recorder::Role::List, 2000);
    // Two views of one list: the watcher has the window and receives the notes, while the edit is
    // made through the other view, which has none.
    IUlvoListOfItems* watcher = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), 0);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    notes.pumpFor(0);
    notes.clear();
    CDescribe* live = nullptr;
    ASSERT_EQ(list->MoveTo(1, &live), 0);
    ASSERT_NE(live, nullptr);
    // Copied by value, because live points at the record itself and will show the new contents
    // after the update.
    const CDescribeOfFolder before = *static_cast<CDescribeOfFolder*>(live);

    CDescribe* copy = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    ASSERT_EQ(list->CopyCurrent(copy), 0) << list->GetLastError().GetString();
    auto* folder = static_cast<CDescribeOfFolder*>(copy);
    EXPECT_EQ(std::memcmp(copy, &before, sizeof before), 0) << "the copy is the record as it stands";
    std::snprintf(folder->name, sizeof folder->name, "renamed");
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(live)->name, "b") << "editing the copy leaves the record alone";
    // The words the store keeps for itself are not the caller's to change.
    copy->idNext = 12345;
    copy->wordStore = 777;
    copy->gidListOwner = CGID_List::GetGID_ListOfParameter();
    // The update takes the name from the copy, but leaves idNext, wordStore and gidListOwner as
    // the store has them, whatever the copy says.
    ASSERT_EQ(list->UpdateFrom(copy), 0) << list->GetLastError().GetString();
    // UpdateFrom does not take the copy over: the caller still releases it, and the record stays
    // as committed.
    CDescribe::ReleaseDescribe(copy);

    // The pointer obtained before the edit still leads to the record, so the update was written in
    // place.
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(live)->name, "renamed");
    EXPECT_EQ(live->idNext, before.idNext);
    EXPECT_EQ(live->wordStore, before.wordStore);
    EXPECT_EQ(live->gidListOwner, before.gidListOwner);
    ASSERT_TRUE(notes.waitFor(1));
    EXPECT_EQ(notes.notes()[0].offset, ListChange) << "the other view hears of the change";
    EXPECT_EQ(notes.notes()[0].lParam, 1);
    list->Release();
    watcher->Release();
}

TEST_F(ListComponent, ACopyOfAnotherRecordOrKindIsRefusedAndChangesNothing)
{
    AddFolder("a");
    AddFolder("b");
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* live = nullptr;
    ASSERT_EQ(list->MoveTo(0, &live), 0);
    CDescribe* copy = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    ASSERT_EQ(list->CopyCurrent(copy), 0);
    std::snprintf(static_cast<CDescribeOfFolder*>(copy)->name, sizeof static_cast<CDescribeOfFolder*>(copy)->name, "x");

    // Another item became current: the copy of item 0 is not written over item 1.
    CDescribe* other = nullptr;
    ASSERT_EQ(list->MoveTo(1, &other), 0);
    // UpdateFrom compares the copy with the current item, which is now item 1. It refuses with 1,
    // leaves a text as the last error and does not touch the record.
    EXPECT_EQ(list->UpdateFrom(copy), 1);
    EXPECT_STRNE(list->GetLastError().GetString(), "");
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(other)->name, "b");

    // A record of another kind is neither filled nor taken.
    CDescribe* parameter = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    EXPECT_EQ(list->CopyCurrent(parameter), 1);
    // The copy gets the current record's own key, so its kind is the only thing left to refuse it
    // for.
    parameter->idRecord = other->idRecord;
    EXPECT_EQ(list->UpdateFrom(parameter), 1);
    EXPECT_EQ(list->CopyCurrent(nullptr), 1);
    EXPECT_EQ(list->UpdateFrom(nullptr), 1);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(other)->name, "b");
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(live)->name, "a");

    // Back on item 0 the copy is taken.
    ASSERT_EQ(list->MoveTo(0, &live), 0);
    // The refusals above neither changed the copy nor used it up, so it can be committed once its
    // own item is current again.
    EXPECT_EQ(list->UpdateFrom(copy), 0) << list->GetLastError().GetString();
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(live)->name, "x");
    CDescribe::ReleaseDescribe(parameter);
    CDescribe::ReleaseDescribe(copy);
    list->Release();
}

TEST_F(ListComponent, EditsThroughCopiesNeverTouchARecordOutsideTheStoreLock)
{
    // The data server's own threads read records under the store lock while a client edits them:
    // the race detector sees any write made outside it.
    AddFolder("a");
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* live = nullptr;
    ASSERT_EQ(list->MoveTo(0, &live), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            // The lock is taken anew in each round and given up at its end, so the edits get their
            // turn between the reads.
            CStoreLockGuard hold;
            char name[80];
            std::memcpy(name, static_cast<CDescribeOfFolder*>(live)->name, sizeof name);
            ++reads;
        }
    });
    CDescribe* copy = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    // Runs at least 200 edits and goes on until ten reads were made, so that reads and edits
    // really meet. If the reader has managed only 4 reads after 200 edits, the loop continues.
    for (int i = 0; i < 200 || reads < 10; ++i) {
        ASSERT_EQ(list->CopyCurrent(copy), 0);
        std::snprintf(static_cast<CDescribeOfFolder*>(copy)->name, sizeof static_cast<CDescribeOfFolder*>(copy)->name,
                      "name %d", i);
        ASSERT_EQ(list->UpdateFrom(copy), 0) << list->GetLastError().GetString();
    }
    stop = true;
    reader.join();
    ASSERT_EQ(list->CopyCurrent(copy), 0);
    // How many edits were made depends on the reader's pace, so only the start of the name is
    // compared.
    EXPECT_EQ(std::strncmp(static_cast<CDescribeOfFolder*>(copy)->name, "name ", 5), 0);
    CDescribe::ReleaseDescribe(copy);
    list->Release();
}

TEST_F(ListComponent, AnEditedCopyOfAParameterKeepsTheValueThatCameSinceItWasTaken)
{
    // The value path keeps a parameter's last event in its record (under the tree lock): an edit
    // made through a copy taken before a value came changes the settings, and the value stays.
    storetest::Image image(IDI_EDescribeOfParameter);
    ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), image.record), nullptr);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfParameter());
    CDescribe* live = nullptr;
    ASSERT_EQ(list->MoveTo(0, &live), 0);
    auto* parameter = static_cast<CDescribeOfParameter*>(live);
    CDescribe* copy = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* edited = static_cast<CDescribeOfParameter*>(copy);
    // Taken before the value arrives, so the copy holds an older last event than the record will
    // have at the update.
    ASSERT_EQ(list->CopyCurrent(copy), 0);
    {
        TreeLockGuard hold;
        // Written under the tree lock, as the value path does it, and directly into the record,
        // past the list component.
        parameter->lastEvent = CValueEvent(1234567, 42, CStateObject::StateNormal);
    }
    std::snprintf(edited->shortName, sizeof edited->shortName, "edited");
    ASSERT_EQ(list->UpdateFrom(copy), 0) << list->GetLastError().GetString();
    EXPECT_STREQ(parameter->shortName, "edited");
    // The setting comes from the copy and the last event from the record. Writing the whole copy
    // back would have lost the value 42.
    EXPECT_EQ(std::uint32_t{parameter->lastEvent.m_Value}, 42u) << "the value that came after the copy stays";
    EXPECT_EQ(static_cast<LONGLONG>(parameter->lastEvent.m_Time), 1234567);
    ASSERT_EQ(list->CopyCurrent(copy), 0);
    // Only the update leaves the last event out. A new copy does carry it, so the consumer can
    // read the current value there.
    EXPECT_EQ(std::uint32_t{edited->lastEvent.m_Value}, 42u) << "a copy carries the last event";
    CDescribe::ReleaseDescribe(copy);
    list->Release();
}

TEST_F(ListComponent, ADeletedItemStaysInPlaceUntilTheConsumerReleasesIt)
{
    AddFolder("a");
    AddFolder("b");
    Recorder notes(Recorder::Role::List, 2000);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(), 0);
    notes.pumpFor(0);
    notes.clear();
    CDescribe* rec = nullptr;
    ASSERT_EQ(list->MoveTo(0, &rec), 0);
    ASSERT_EQ(list->Delete(), 0);
    ASSERT_TRUE(notes.waitFor(1));
    EXPECT_EQ(notes.notes()[0].offset, ListDelete);
    EXPECT_EQ(notes.notes()[0].lParam, 0);
    int count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 2) << "the count does not fall within the batch";
    // MoveTo still answers 0 on the emptied item, so a caller has to check the record for null
    // before using it.
    EXPECT_EQ(list->MoveTo(0, &rec), 0);
    EXPECT_EQ(rec, nullptr) << "the item has no record any more";
    EXPECT_EQ(list->IsCurrentRemoved(), 1);
    CListItemCursor cursor;
    cursor.index = 0xFFFFFFFFu;
    list->GetItem(&cursor);
    EXPECT_EQ(cursor.index, 0u) << "-1 reads item 0";
    EXPECT_TRUE(cursor.found) << "the item keeps its key until released";
    EXPECT_EQ(cursor.record, nullptr);
    // This view is not in compact mode, so the release clears the item's key but keeps its place:
    // the count below is still 2. In compact mode the same call would take the item out.
    list->RemoveEmptyItem(0);
    list->GetItem(&cursor);
    EXPECT_FALSE(cursor.found);
    // Index 5 lies past the two items. The cursor reports nothing found, yet its count is filled
    // in.
    cursor.index = 5;
    list->GetItem(&cursor);
    EXPECT_FALSE(cursor.found);
    EXPECT_EQ(cursor.count, 2u);
    list->Release();
}

TEST_F(ListComponent, ChangesReachEveryViewAndAFailingRecordIsDetached)
{
    AddFolder("a");
    // The parent's number is read from a record as the store holds it, so the filter matches both
    // folders at first.
    const DWORD parent = AddFolder("b")->gidParent.AsValue();
    Recorder notes(Recorder::Role::List, 2000);
    IUlvoListOfItems* watcher = OpenList(CGID_List::GetGID_ListOfFolder(), notes.window(), notes.base(),
                                         ListModeSendAttach | ListModeSendChange | ListModeSendDetach);
    // Only folders under the parent they were made with pass the watcher's filter.
    watcher->SetFilter(new CFilterUINT{parent, 0xFFFFFFFFu, 36});
    notes.pumpFor(0);
    notes.clear();

    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* rec = nullptr;
    ASSERT_EQ(editor->MoveTo(1, &rec), 0);
    std::strcpy(static_cast<CDescribeOfFolder*>(rec)->name, "renamed");
    ASSERT_EQ(editor->Uodate(), 0);
    ASSERT_EQ(notes.notes().size(), 1u) << "sent: the watcher heard of it before Uodate returned";
    EXPECT_EQ(notes.notes()[0].offset, ListChange);
    EXPECT_EQ(notes.notes()[0].lParam, 1);

    // The new parent no longer passes the watcher's filter, so for that view the change becomes a
    // detach. The editor has no filter and keeps the record.
    static_cast<CDescribeOfFolder*>(rec)->gidParent = CGID_Folder(parent + 5);
    ASSERT_EQ(editor->Uodate(), 0);
    ASSERT_EQ(notes.notes().size(), 2u);
    EXPECT_EQ(notes.notes()[1].offset, ListDetach);
    EXPECT_EQ(notes.notes()[1].lParam, 1);
    int count = 0;
    watcher->GetCount(&count);
    EXPECT_EQ(count, 2) << "the detached item stays until released";

    static_cast<CDescribeOfFolder*>(rec)->gidParent = CGID_Folder(parent);
    ASSERT_EQ(editor->Uodate(), 0);
    ASSERT_EQ(notes.notes().size(), 3u);
    EXPECT_EQ(notes.notes()[2].offset, ListAttach) << "passing again, it enters as a new item";
    // The detached item still occupies index 1 because nobody released it, so the record comes
    // back as item 2.
    EXPECT_EQ(notes.notes()[2].lParam, 2);

    // The answer tells whether the mark changed: 1 when it was set, 0 when it already stood, and 1
    // again when it is taken off.
    EXPECT_EQ(editor->MarkCurrent(), 1);
    EXPECT_EQ(editor->MarkCurrent(), 0) << "already marked";
    EXPECT_EQ(editor->UnmarkCurrent(), 1);
    editor->Release();
    watcher->Release();
}

TEST_F(ListComponent, ItemWordsComeFromTheRecordAndFromTheCaller)
{
    AddFolder("a", 40);
    AddFolder("b", 41);
    IUlvoListOfItems* list = NewList();
    list->Create();
    list->SetList(CGID_List::GetGID_ListOfFolder());
    // The offset says which word of the record becomes the item's data, and it is set before Open
    // fills the items. Here the word is the folder's number, so looking for 41 finds b.
    list->SetDataOffset(40);
    list->Open();
    CDescribe* rec = nullptr;
    EXPECT_EQ(list->SelectByData(41, &rec), 0);
    EXPECT_STREQ(static_cast<CDescribeOfFolder*>(rec)->name, "b");
    // Applies to the current item, which SelectByData has just made b at index 1. That is where
    // the 99 is found again.
    list->SetItemDataAux(99);
    DWORD word = 0;
    list->GetItemDataAuxAt(1, &word);
    EXPECT_EQ(word, 99u);
    int index = -1;
    list->IndexOfDataAux(99, &index);
    EXPECT_EQ(index, 1);
    CListItemCursor cursor;
    cursor.index = 0;
    cursor.data = 5;
    cursor.aux = 6;
    // SetItem works on the item that the cursor names, not on the current one. Item 0 had 40 from
    // its record as data, and the caller's 5 replaces it.
    list->SetItem(&cursor);
    list->GetItemDataAt(0, &word);
    EXPECT_EQ(word, 5u);
    list->Release();
}

TEST_F(ListComponent, RoutedFolderChangesFailAtOnceWithoutTheSynchronisationService)
{
    // This replaces the mode 0 set by the fixture, so the folder change is routed to a local
    // service that is not there.
    components::SetSyncRelayMode(2);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    storetest::Image f(IDI_EDescribeOfFolder);
    EXPECT_EQ(list->AddNewObject(f.record), 1);
    EXPECT_STREQ(list->GetLastError().GetString(), cp1251(u8"Локальный сервис не доступен.").data());
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfFolder()).empty());
    CString text;
    int state = 0;
    // Under this key the state is 1 once an error text is kept. With no error the answer is 0 and
    // an empty text.
    server->QueryServiceState("lasterror", 0, &state, &text);
    EXPECT_EQ(state, 1) << "the server keeps the text too";
    list->Release();

    // A list component made on a thread without a server cannot ask anyone.
    list = nullptr;
    // A component binds to a server of the thread it is made on, and this thread has none. Using
    // the list on the main thread later does not bind it.
    std::thread([&] { list = OpenList(CGID_List::GetGID_ListOfFolder()); }).join();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetServerData(), nullptr);
    EXPECT_EQ(list->AddNewObject(f.record), 1);
    EXPECT_STREQ(list->GetLastError().GetString(), cp1251(u8"Экземпляр списка не соединен с сервером данных.").data());
    list->Release();
}

TEST_F(ListComponent, TheStoresRefusalIsTheCallersLastError)
{
    AddFolder("a", 3);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    storetest::Image f(IDI_EDescribeOfFolder);
    // Number 3 already belongs to the folder added above, so the store has to refuse this one.
    f.as<CDescribeOfFolder>()->gid = CGID_Folder(3);
    EXPECT_EQ(list->AddNewObject(f.record), 1) << "a duplicate number";
    EXPECT_FALSE(list->GetLastError().IsEmpty());
    int count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 1) << "the refused record never appeared in the view";
    list->Release();
}

TEST_F(ListComponent, AListThatIsNotOpenLeavesTheViewEmpty)
{
    Recorder notes(Recorder::Role::List, 2000);
    // OpenList does not check what Open answers, so a list identity that is not open in the store
    // can be tried with the same helper.
    IUlvoListOfItems* list = OpenList(CGID_List(0x12345, 77), notes.window(), notes.base(), 0);
    int count = 5;
    list->GetCount(&count);
    EXPECT_EQ(count, 0);
    int type = 0;
    list->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    list->Release();
}

} // namespace
} // namespace comptest

namespace comptest {
namespace {

TEST_F(ListComponent, RowsAndChildListsOfTheCurrentRecord)
{
    AddFolder("top", 4);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* rec = nullptr;
    ASSERT_EQ(list->MoveTo(0, &rec), 0);
    int n = 0;
    // Answers 1 and puts the number of property rows, two for a folder, into the second argument.
    EXPECT_EQ(list->GetPropertyRowFlags(0xFFFF, &n), 1);
    EXPECT_EQ(n, 2);
    PropertyRowRequest row{};
    row.group = -1;
    row.row = 0;
    list->GetPropertyRow(&row);
    EXPECT_STREQ(row.name, cp1251(u8"Название").data());
    EXPECT_STREQ(row.value, "top");
    EXPECT_EQ(row.image, 3);
    EXPECT_EQ(list->GetChildListCount(&n), 1);
    EXPECT_EQ(n, 2);
    ChildListInfo child{};
    // The folder has two child lists, so 5 is out of range. The request is answered with a caption
    // that says there is no data and an index of -1.
    child.index = 5;
    list->GetChildList(&child);
    EXPECT_STREQ(child.caption, cp1251(u8"Нет Данных").data()) << "no such child list";
    EXPECT_EQ(child.index, -1);
    // The request before left -1 here, so the index has to be set again.
    child.index = 0;
    list->GetChildList(&child);
    EXPECT_STREQ(child.caption, cp1251(u8"Подпапки").data());
    // The filter value is the folder's own number, the 4 it was added with, by which its
    // subfolders are picked out.
    EXPECT_EQ(child.filterValue, 4u);
    list->Release();
}

} // namespace
} // namespace comptest

namespace comptest {
namespace {

std::string DefaultOf(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buffer[1024] = {};
    // One byte less than the zeroed buffer, so a text stored without its closing zero still ends
    // properly.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buffer) : "<none>";
}

TEST(ComponentLibrary, RegistrationWritesTheClassesAndRemovesThem)
{
    const std::string clsid = com::guidToString(CLSID_UlvoListOfItems);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllRegisterServer(), S_OK) << "twice: the same keys";
    EXPECT_EQ(DefaultOf("UlvoListOfItems.1\\CLSID"), clsid);
    EXPECT_EQ(DefaultOf("UlvoListOfItems\\CurVer"), "UlvoListOfItems.1");
    EXPECT_EQ(DefaultOf("CLSID\\" + clsid), "Ulvo List of items component");
    // Only part of the path is compared, since the folder depends on where the library was built.
    EXPECT_NE(DefaultOf("CLSID\\" + clsid + "\\InprocServer32").find("DataNexus"), std::string::npos);
    EXPECT_EQ(DefaultOf("UlvoServerData.1"), "UlvoServerData component");
    EXPECT_EQ(DefaultOf("UlvoParameter\\CLSID"), com::guidToString(CLSID_UlvoParameter));

    // A class a program serves too keeps everything but its library entry.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\LocalServer32").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The list class now has a LocalServer32 key, so only its InprocServer32 key goes and its
    // description stays. The parameter class has no such key and is removed altogether.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(DefaultOf("CLSID\\" + clsid + "\\InprocServer32"), "<missing>");
    EXPECT_EQ(DefaultOf("CLSID\\" + clsid), "Ulvo List of items component");
    EXPECT_EQ(DefaultOf("UlvoServerData.1"), "<missing>");
    EXPECT_EQ(DefaultOf("CLSID\\" + com::guidToString(CLSID_UlvoParameter)), "<missing>");
    // What the unregistration kept because of LocalServer32 is removed here, so that the test
    // leaves nothing of this class behind.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
}

// A registry that cannot be written: the registration says so instead of reporting success. The
// child process opens its own registry connection (one the parent opened is not inherited), on a
// database that cannot exist, so no key can be written whoever runs the test.
TEST(ComponentLibrary, RegistrationThatCannotWriteItsKeysFails)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ULVO_REGISTRY", "/dev/null/registry.db", 1);
        // The result travels in the exit code: 0 for success, 1 for SELFREG_E_CLASS, 2 for any
        // other failure. The child leaves through _exit, so it runs none of the exit handlers it
        // inherited from the test program.
        const HRESULT hr = DllRegisterServer();
        ::_exit(hr == S_OK ? 0 : hr == SELFREG_E_CLASS ? 1 : 2);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    pid_t done = 0;
    // WNOHANG makes waitpid answer 0 while the child is running, so the loop can give up after two
    // minutes. A plain wait would hang the tests together with the child.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still 0 after the deadline means that the child is stuck. It is killed and then waited for,
    // so that it does not remain as a zombie.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the registration did not end";
    }
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: reported as success; 2: another failure than the class's";
}

} // namespace
} // namespace comptest
