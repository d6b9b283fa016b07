// The device base: identity and interface ids, the binding to the owner, the open and activate
// protocol, option values, termination delays and the wait for a thread.
#include "runtime/components/iudevice.h"

#include "platform/ui/imagelist.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/records/describe.h"
#include "runtime/environment/projectenv.h"
#include "runtime/components/tests/componenttesting.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace componenttesting;

namespace {

// A device of this program (no library).
class LocalDevice : public IIUDeviceImp {
public:
    // The counter goes to the base, which numbers the instances with it. A log, when given, has to
    // outlive the device, because the last entries are written while the device ends.
    LocalDevice(IUlvoUnknown* outer, LONG* counter, std::vector<std::string>* log = nullptr)
        : IIUDeviceImp(outer, "LocalDevice", counter), m_log(log)
    {
    }
    int DeviceIsOpen() override { return open.load(); }
    int DeviceIsInitialize() override { return initialised.load(); }
    int ContinueOpenDevice() override { return 1; }
    int Initialize() override { return 1; }
    int CloseDevice() override { return 1; }
    // Runs before DeleteObject when the device ends. Both leave an entry in the log, so the tests
    // can prove that order.
    void OnDestroyObject() override
    {
        if (m_log)
            m_log->push_back("OnDestroyObject");
    }
    void DeleteObject() override
    {
        if (m_log)
            m_log->push_back("DeleteObject");
        // The device must therefore come from new. The log entry is made first, as m_log is a
        // member and may not be read after this line.
        delete this;
    }
    // The tests set these two flags by hand in place of a real opening. They are atomic because
    // WaitDeviceInitialize polls them while another thread may write.
    std::atomic<int> open{0};
    std::atomic<int> initialised{0};

private:
    std::vector<std::string>* m_log;
};

// An owner that records what its device asks and can be told to fail.
class RecordingOwner : public IOwnerIUDevice, public IOutterCreator {
public:
    // The tests keep the owner on the stack, so references are not counted: AddRef and Release
    // both answer 1, and Release only leaves its trace in the log.
    int AddRef() override { return 1; }
    int Release() override
    {
        log.push_back("Release");
        return 1;
    }
    // Clears the out pointer first, so an interface that is not offered gives null and 0. The
    // request is logged before a possible exception and stays visible after a failure.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        *out = nullptr;
        log.push_back("QueryInterface " + std::to_string(iid.number));
        if (throwOnQuery)
            throw std::runtime_error("owner failed");
        if (iid.number == IID_IOwnerIUDeviceNumber)
            *out = static_cast<IOwnerIUDevice*>(this);
        else if (iid.number == IID_IOutterCreatorNumber && outerCreator)
            *out = static_cast<IOutterCreator*>(this);
        else if (iid.number == IID_IOwnerLastErrorNumber && lastError)
            *out = static_cast<IOwnerIUDevice*>(this);
        return *out != nullptr;
    }
    int GetMyDescribe(CDescribeOfIUDevice** out) override
    {
        *out = record;
        return record != nullptr;
    }
    int QueryInterface(const ULVOIID&, IUlvoUnknown**, unsigned* count, ISelectorDevice*) override
    {
        log.push_back("QueryRunning");
        *count = 0;
        // A mark: when 5 comes back from the device, the call was passed on to the owner.
        return 5;
    }
    void NtfOwner_WantOpen(IUlvoUnknown*, int* result) override
    {
        log.push_back("WantOpen");
        *result = openAnswer;
    }
    void NtfOwner_Opened() override { note("Opened"); }
    void NtfOwner_Initialized() override { note("Initialized"); }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        log.push_back("WantActivate");
        *result = 9;
    }
    void NtfOwner_Hiding() override { note("Hiding"); }
    void NtfOwner_Sleeping() override { note("Sleeping"); }
    void NtfOwner_Executing() override { note("Executing"); }
    void NtfOwner_Error() override { note("Error"); }
    void NtfOwner_CriticalError() override { note("CriticalError"); }
    void NtfOwner_WantClose() override { note("WantClose"); }
    void NtfOwner_Closed() override { note("Closed"); }
    // The owner's consent to the deletion: 0 keeps the device alive at its last reference, 1 lets
    // it go.
    int ReleaseInner(IIUDeviceImp*) override
    {
        log.push_back("ReleaseInner");
        return allowDelete;
    }

    // Logs first and throws afterwards, so a notification that fails still shows in the log.
    void note(const std::string& what)
    {
        log.push_back(what);
        if (what == failOn)
            throw std::runtime_error("owner failed");
    }

    // Both base classes lead to IUlvoUnknown; the cast settles which of the two paths is taken.
    IUlvoUnknown* outer() { return static_cast<IOwnerIUDevice*>(this); }

    std::vector<std::string> log;
    CDescribeOfIUDevice* record = nullptr;
    // When false, QueryInterface does not offer IOutterCreator, and the device has nobody to ask
    // about its deletion.
    bool outerCreator = true;
    int allowDelete = 1;
    // Neither 0 nor 1, so a test can tell the owner's answer from one of the device's own. The 9
    // for activation serves the same way.
    int openAnswer = 7;
    bool lastError = false;
    bool throwOnQuery = false;
    std::string failOn;
};

struct DeviceBase : ComponentTest {
    // Shared by the devices of one test. A device with an outer object raises it and takes its
    // number from it, and lowers it again at its end.
    LONG counter = 0;
    // Belongs to the fixture, which releases it in TearDown; owners and devices in the tests only
    // borrow it.
    CDescribeOfIUDevice* record = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    void TearDown() override
    {
        CDescribe* r = record;
        CDescribe::ReleaseDescribe(r);
        ComponentTest::TearDown();
    }
};

} // namespace

TEST_F(DeviceBase, WithoutAnOuterObjectTheDeviceStandsAlone)
{
    // Without an outer object the device is not counted, so both its number and the counter stay
    // 0.
    auto* device = new LocalDevice(nullptr, &counter);
    EXPECT_EQ(device->GetInstanceNumber(), 0);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(device->GetOwner(), nullptr);
    // Starts as a real record, so the null below shows that a failed GetDescribe clears the
    // pointer.
    CDescribeOfIUDevice* out = record;
    EXPECT_EQ(device->GetDescribe(&out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(device->OpenDevice(), 0);
    EXPECT_EQ(device->ActivateDevice(), 0);
    // A new device starts with no reference at all. The creator takes one, and giving it back ends
    // the device; Release answers 1 when the device has ended and 0 while it lives.
    device->AddRef();
    EXPECT_EQ(device->Release(), 1); // the last reference ends it on this thread
    EXPECT_EQ(counter, 0);
}

TEST_F(DeviceBase, InterfaceIdsAndQueries)
{
    auto* device = new LocalDevice(nullptr, &counter);
    ULVOIID ids[10] = {};
    // count goes in as the room in ids and comes back as the number written: room for 1 gives 1,
    // room for 10 gives the 2 ids a device has from the start.
    unsigned count = 1;
    ASSERT_EQ(device->QueryULVOIID(ids, &count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0].number, 0u);
    count = 10;
    ASSERT_EQ(device->QueryULVOIID(ids, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(device->QueryULVOIID(nullptr, &count), 0);
    EXPECT_EQ(device->QueryULVOIID(ids, nullptr), 0);

    // Two ids are there already and these eight fill the table of 10, so the next Install is
    // refused. The last of them, 0x2000007, lands at index 9.
    for (DWORD id = 0x2000000; id < 0x2000008; ++id)
        EXPECT_EQ(device->Install(ULVOIID{id}), 1);
    EXPECT_EQ(device->Install(ULVOIID{0x3000000}), 0); // the 11th
    count = 10;
    device->QueryULVOIID(ids, &count);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(ids[9].number, 0x2000007u);

    IUlvoUnknown* out = nullptr;
    // Each query that succeeds adds a reference, while refused ones add none. Ids 0 and 1 make two
    // references, which is why the two Release calls at the end give 0 and then 1.
    EXPECT_EQ(device->QueryInterface(ULVOIID{0}, &out), 1);
    EXPECT_EQ(out, static_cast<IIUDevice*>(device));
    EXPECT_EQ(device->QueryInterface(ULVOIID{1}, &out), 1);
    EXPECT_EQ(device->QueryInterface(ULVOIID{2}, &out), 0); // not its own owner
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(device->QueryInterface(ULVOIID{0}, nullptr), 0);
    EXPECT_EQ(device->Release(), 0);
    EXPECT_EQ(device->Release(), 1);
}

TEST_F(DeviceBase, TheOwnerGivesItsRecordAndDecidesAboutOpenAndActivate)
{
    RecordingOwner owner;
    owner.record = record;
    auto* first = new LocalDevice(owner.outer(), &counter);
    auto* second = new LocalDevice(owner.outer(), &counter);
    first->AddRef(); // the creator's reference
    second->AddRef();
    EXPECT_EQ(first->GetInstanceNumber(), 1);
    EXPECT_EQ(second->GetInstanceNumber(), 2);
    EXPECT_EQ(counter, 2);
    CDescribeOfIUDevice* out = nullptr;
    EXPECT_EQ(first->GetDescribe(&out), 1);
    EXPECT_EQ(out, record);
    EXPECT_EQ(first->GetMyDescribe(&out), 1); // as owner of inner devices: the owner's record
    EXPECT_EQ(out, record);

    owner.log.clear();
    EXPECT_EQ(first->OpenDevice(), 7); // the owner's answer
    EXPECT_EQ(owner.log, (std::vector<std::string>{"WantOpen"}));
    // The owner's answer alone does not mark this device as open, so the test sets the flags
    // itself. An open device answers a second OpenDevice with 0 and does not ask the owner.
    first->open = 1;
    EXPECT_EQ(first->OpenDevice(), 0); // open already
    first->initialised = 1;
    EXPECT_EQ(first->ActivateDevice(), 9);
    IUlvoUnknown* running[20] = {};
    unsigned count = 20;
    EXPECT_EQ(first->QueryInterface(ULVOIID{0x2000001}, running, &count, nullptr), 5); // passed to the owner

    owner.allowDelete = 1;
    // Marked as closed before the last reference goes: an open device would end on a terminator
    // thread, a closed one ends on the releasing thread, so the counter can be checked directly.
    first->open = 0;
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(second->Release(), 1);
    EXPECT_EQ(counter, 0);
}

TEST_F(DeviceBase, TheOwnersOuterCreatorDecidesAboutDeletion)
{
    RecordingOwner owner;
    std::vector<std::string> life;
    auto* device = new LocalDevice(owner.outer(), &counter, &life);
    device->AddRef();
    owner.allowDelete = 0;
    // Leaves out whatever the construction logged, so that only the calls made by Release are
    // compared.
    owner.log.clear();
    EXPECT_EQ(device->Release(), 0); // kept
    // Interface 3 is IOutterCreator. It is queried, asked for consent and then released, so the
    // reference from the query is given back even when the owner refuses.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"QueryInterface 3", "ReleaseInner", "Release"}));
    EXPECT_TRUE(life.empty());

    owner.allowDelete = 1;
    // The refused device lives on with no reference. Taking one and giving it back puts the
    // question to the owner again.
    device->AddRef();
    EXPECT_EQ(device->Release(), 1);
    EXPECT_EQ(life, (std::vector<std::string>{"OnDestroyObject", "DeleteObject"}));

    // Without an IOutterCreator the device goes at its last reference.
    owner.outerCreator = false;
    life.clear();
    device = new LocalDevice(owner.outer(), &counter, &life);
    device->AddRef();
    EXPECT_EQ(device->Release(), 1);
    EXPECT_EQ(life, (std::vector<std::string>{"OnDestroyObject", "DeleteObject"}));
}

TEST_F(DeviceBase, AnOwnerThatFailsIsDropped)
{
    RecordingOwner owner;
    owner.record = record;
    auto* device = new LocalDevice(owner.outer(), &counter);
    // Only Hiding fails, so Sleeping still reaches the owner. The exception stops in the device,
    // which lets go of its owner instead of passing the failure on.
    owner.failOn = "Hiding";
    device->NtfOwner_Sleeping();
    EXPECT_NO_THROW(device->NtfOwner_Hiding());
    EXPECT_EQ(device->GetOwner(), nullptr);
    owner.log.clear();
    device->NtfOwner_Error(); // no owner: nothing happens
    EXPECT_TRUE(owner.log.empty());
    CDescribeOfIUDevice* out = nullptr;
    EXPECT_EQ(device->GetDescribe(&out), 0);
    EXPECT_EQ(device->OpenDevice(), 0);

    device->SetOwner(&owner);
    // Executing is treated differently from Hiding: the owner is dropped as well, but the caller
    // also gets an exception, the int 1 in place of the owner's runtime_error.
    owner.failOn = "Executing";
    try {
        device->NtfOwner_Executing();
        ADD_FAILURE() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
    EXPECT_EQ(device->GetOwner(), nullptr);

    device->SetOwner(&owner);
    owner.lastError = true;
    owner.log.clear();
    device->SetLastError("ignored");
    // Interface 5 is the one for the last error. It is fetched for this single call and released
    // again.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"QueryInterface 5", "Release"}));
    // A failing query also costs the device its owner, and it reaches the caller as an int.
    owner.throwOnQuery = true;
    EXPECT_THROW(device->SetLastError("x"), int);
    EXPECT_EQ(device->GetOwner(), nullptr);
    device->AddRef();
    device->Release();
}

TEST_F(DeviceBase, TheWaitForInitialisationIsBounded)
{
    win::setTimeScale(1000); // 20 s become 20 ms
    Heard heard;
    auto* device = new LocalDevice(nullptr, &counter);
    int stop = 0;
    EXPECT_EQ(device->WaitDeviceInitialize(5000, stop), 0);
    std::vector<std::string> errors = heard.texts(Said::ReportError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Не открыто.(", 0), 0u);
    // The part between the brackets varies from run to run, so only the beginning and the end of
    // the message are compared.
    EXPECT_EQ(errors[0].substr(errors[0].size() - 3), "mc)");
    EXPECT_EQ(heard.first("Не открыто.").caption, "LocalDevice");

    // Open but never initialised: longer passes, no report.
    heard.clear();
    device->open = 1;
    EXPECT_EQ(device->WaitDeviceInitialize(5000, stop), 0);
    EXPECT_TRUE(heard.texts(Said::ReportError).empty());

    // Initialised by another thread meanwhile.
    win::setTimeScale(1);
    // The time scale is back at 1 for this part: at 1000 the whole wait lasts 20 ms and would be
    // over before the 30 ms of this thread.
    std::thread later([device] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        device->initialised = 1;
    });
    EXPECT_EQ(device->WaitDeviceInitialize(5000, stop), 1);
    // The thread uses the device, so it has to be finished before the device is given up at the
    // end of the test.
    later.join();

    // A stop flag set by another thread ends the wait at the next poll.
    device->initialised = 0;
    device->open = 0;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // stop is a plain int that the waiting thread reads meanwhile, so it is written through
        // atomic_ref.
        std::atomic_ref<int>(stop).store(1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->WaitDeviceInitialize(5000, stop), 0);
    // 15 s is less than the full wait of 20 s at this time scale, so returning earlier shows that
    // the flag ended the wait and not the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    stopper.join();
    device->AddRef();
    device->Release();
}

TEST_F(DeviceBase, TerminationDelaysByNameAndRegistry)
{
    struct Case {
        const char* clsid;
        // In milliseconds. The defaults depend on the name, and common is not the sum of the
        // parts: 2000 and 30000 give 30000, not 32000.
        DWORD passive, active, common;
    } cases[] = {
        {"Ordinary", 2000, 30000, 30000},
        {"StorageServer", 10000, 60000, 60000},
        {"lgst", 60000, 360000, 360000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clsid);
        const DelayTerminate d = IIUDeviceImp::GetDelayTerminate(c.clsid);
        EXPECT_EQ(d.passive, c.passive);
        EXPECT_EQ(d.active, c.active);
        EXPECT_EQ(d.common, c.common);
    }
    // Missing values were written with their defaults, so they can be found and tuned.
    const CString key = project::GetPathRegistry() + "\\CLSID_Ordinary";
    {
        // Relies on the loop above: its call for "Ordinary" has written the values that are read
        // here.
        CRegVar reg(HKEY_CURRENT_USER, key);
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_TRUE(reg.ReadBinary("PassiveDelayTerminate", &value, size));
        EXPECT_EQ(value, 2000u);
    }
    {
        // The key has to be CLSID_ followed by the same name that GetDelayTerminate gets below.
        CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry() + "\\CLSID_Tuned");
        reg.m_Value = 5000u;
        reg.m_VarName = "PassiveDelayTerminate";
        reg.Save();
        reg.m_Value = 100000u;
        reg.m_VarName = "CommonDelayTerminate";
        reg.Save();
    }
    const DelayTerminate tuned = IIUDeviceImp::GetDelayTerminate("Tuned");
    EXPECT_EQ(tuned.passive, 5000u);
    EXPECT_EQ(tuned.common, 100000u);
    // Only two values were stored. The active delay follows the common one and not its own default
    // of 30000.
    EXPECT_EQ(tuned.active, 100000u); // the whole wait is larger than both parts
}

TEST_F(DeviceBase, RegistryKeyAndLocalOptions)
{
    RecordingOwner owner;
    // This device is made and asked while the owner has no record, so its key ends in GID_Default.
    // With the record set further down, the gid (3, 7) gives GID_3.7 instead.
    auto* bare = new LocalDevice(owner.outer(), &counter);
    CString key;
    bare->GetRegEntry(key);
    EXPECT_EQ(std::string(key), std::string(project::GetPathRegistry()) + "\\CLSID_LocalDevice\\GID_Default");

    record->gid = CGID_IUDevice(3, 7);
    std::strcpy(record->localOptions, "/a=1");
    // The key a stands in both option strings and the local 1 wins over the global 9; b is found
    // only here and gives 2; c is in neither, so the query fails and empties the value.
    std::strcpy(record->globalOptions, "/b=2 /a=9");
    owner.record = record;
    auto* device = new LocalDevice(owner.outer(), &counter);
    device->GetRegEntry(key);
    EXPECT_EQ(std::string(key), std::string(project::GetPathRegistry()) + "\\CLSID_LocalDevice\\GID_3.7");

    Heard heard;
    CString value;
    EXPECT_TRUE(device->GetLocalValue("a", value));
    EXPECT_EQ(std::string(value), "1");
    EXPECT_TRUE(device->GetLocalValue("b", value));
    EXPECT_EQ(std::string(value), "2");
    EXPECT_FALSE(device->GetLocalValue("c", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(heard.texts(Said::ReportError), (std::vector<std::string>{"Ключ c не определен !"}));
    heard.clear();
    value = "?";
    EXPECT_FALSE(device->GetLocalValue("c", value));
    // The second query for c fails as well but stays silent: a missing key is reported only the
    // first time.
    EXPECT_TRUE(heard.texts(Said::ReportError).empty());
    for (LocalDevice* d : std::initializer_list<LocalDevice*>{bare, device}) {
        d->AddRef();
        d->Release();
    }
}

TEST_F(DeviceBase, AThreadThatOutlivesItsDelayIsAbandonedNotKilled)
{
    win::setTimeScale(1000); // the common delay of 30 s becomes 30 ms
    Heard heard;
    auto* device = new LocalDevice(nullptr, &counter);

    HANDLE quick = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    // The call waits for the thread and sets the caller's handle to null, in the good case as well
    // as after a timeout, so the handle cannot be used afterwards.
    device->DelayTerminateThread(quick);
    EXPECT_EQ(quick, nullptr);
    EXPECT_FALSE(heard.has("Убиваем поток"));

    // Static, because the thread procedure has to be a plain function pointer and a lambda with
    // captures does not convert to one. The abandoned thread can also still read them after the
    // wait was given up.
    static std::atomic<int> release{0};
    static std::atomic<int> finished{0};
    HANDLE stuck = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = 1;
            return 0;
        },
        nullptr, 0, nullptr);
    device->DelayTerminateThread(stuck);
    EXPECT_EQ(stuck, nullptr);
    EXPECT_TRUE(heard.has("LocalDevice Время ожидания истекло! Убиваем поток..."));
    release = 1; // the abandoned thread was never killed: it ends on its own
    EXPECT_TRUE(eventually([] { return finished.load() == 1; }));
    device->AddRef();
    device->Release();
}

TEST_F(DeviceBase, DeviceImageListsFromTheConfiguredFolder)
{
    Heard heard;
    // 2 is not one of the supported sizes, so it is refused with a message before any folder
    // matters.
    EXPECT_EQ(IIUDeviceImp::GetIUDeviceImageList(ESizeIcon(2)), nullptr);
    EXPECT_TRUE(heard.has("Указанный тип картинок не поддерживается данной библиотекой"));
    // This failure is not remembered: the same size loads further down, once DefaultPath is in the
    // registry.
    EXPECT_EQ(IIUDeviceImp::GetIUDeviceImageList(SizeIconSmall), nullptr); // no folder known

    const std::string folder = std::filesystem::temp_directory_path() / ("icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // A strip 48 wide and 16 high holds three square icons of 16, the count expected below.
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ASSERT_TRUE(strip.save(QString::fromStdString(folder + "/IUDeviceImageList_Small.bmp"), "BMP"));
    {
        CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
        reg.m_Value = folder.c_str();
        reg.m_VarName = "DefaultPath";
        reg.Save();
    }
    HIMAGELIST small = IIUDeviceImp::GetIUDeviceImageList(SizeIconSmall);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(small), 3);
    EXPECT_EQ(IIUDeviceImp::GetIUDeviceImageList(SizeIconSmall), small); // loaded once
    EXPECT_EQ(heard.first(folder).caption, "Image1:");
    // Only the small strip was written to the folder, so the big size has nothing to load.
    EXPECT_EQ(IIUDeviceImp::GetIUDeviceImageList(SizeIconBig), nullptr); // no such file there
    std::filesystem::remove_all(folder);
}
