// SheetLoader.so as the device runtime loads it: CreateObject by name, and the device driven
// through the owner protocol on its own thread.
#include "history/testing/historytesting.h"
#include "platform/win/cmdline.h"
#include "platform/win/library.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/components/components.h"

#include <gtest/gtest.h>

#include "tests/support/ownproject.h"
#include "tests/support/testenv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace historytest;

namespace {

// These tests drive the loaded module from two sides: some call its exported creation function
// directly with a name and an interface id, others let a TestOwner open the device and follow it
// through its life. The fixture loads the module before each test and frees it afterwards, so
// objects made from it must be released inside the test body. The owner tests keep one order:
// OpenInner, wait for DeviceIsInitialize, check, CloseInner, wait for DeviceIsOpen to drop to 0,
// ReleaseInnerDevice. Trace lines and captions collect in shared recorders, which are cleared
// wherever an older entry could satisfy or spoil a check.
constexpr const char* kName = "SheetLoader";

class LoaderDevice : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        m_project = testsupport::useOwnProject();
        UlvoRegister(kName);
        m_module = LoadLibraryA(kName);
        // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(m_module, nullptr) << "SheetLoader.so not found";
        // GetProcAddress returns an untyped function pointer, so the cast alone fixes the
        // signature: a change to the exported function must be matched in
        // UlvoCreateObjectFunction.
        m_create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(m_module, "CreateObject"));
        ASSERT_NE(m_create, nullptr);
        tracerecorder::clear();
    }
    void TearDown() override
    {
        // Null when loading failed in SetUp. Once the module is freed, m_create must not be
        // called.
        if (m_module)
            FreeLibrary(m_module);
        HistoryTest::TearDown();
    }
    HMODULE m_module = nullptr;
    UlvoCreateObjectFunction m_create = nullptr;
    std::string m_project;
};

} // namespace

TEST_F(LoaderDevice, TheDeviceNameInAnyLetterCaseCreatesTheDevice)
{
    for (const char* clsid : {"SheetLoader", "SHEETLOADER", "sheetloader"}) {
        for (DWORD iid : {IID_IUlvoUnknownNumber, IID_IIUDeviceNumber}) {
            // Cleared on each of the six passes (three spellings, two interfaces), so a line from
            // the previous pass cannot satisfy the check.
            tracerecorder::clear();
            IUlvoUnknown* out = nullptr;
            ASSERT_NE(m_create(CString(clsid), ULVOIID{iid}, nullptr, &out), 0) << clsid;
            ASSERT_NE(out, nullptr);
            EXPECT_TRUE(tracedOn(true, "Создание устройства <SheetLoader>...")) << "the library's own spelling";
            // A successful creation hands the caller a reference, given back here while the module
            // is still loaded.
            out->Release();
        }
    }
}

TEST_F(LoaderDevice, AnotherNameOrInterfaceCreatesNothingAndSaysSoInRed)
{
    // A marker that is never dereferenced: unlike null, it tells an untouched pointer from one
    // that was reset.
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(m_create(CString("ParamFinder"), ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, reinterpret_cast<IUlvoUnknown*>(0x1)) << "the out pointer keeps what it held";
    EXPECT_TRUE(tracedOn(true, "Неудачная попытка создания <ParamFinder>, должно быть <SheetLoader>."));
    EXPECT_EQ(m_create(CString(""), ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 0);
    EXPECT_TRUE(tracedOn(true, "Неудачная попытка создания <>, должно быть <SheetLoader>."));

    out = nullptr;
    EXPECT_EQ(m_create(CString("SheetLoader"), ULVOIID{IID_IOwnerIUDeviceNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(tracedOn(true, "Ошибка запроса интерфейса ULVOIID <2> для clsid <SheetLoader>"));
    // The trace prints the id in decimal: 0x2000001 is 33554432 + 1 = 33554433.
    EXPECT_EQ(m_create(CString("SheetLoader"), ULVOIID{0x2000001}, nullptr, &out), 0);
    EXPECT_TRUE(tracedOn(true, "Ошибка запроса интерфейса ULVOIID <33554433> для clsid <SheetLoader>"));

    tracerecorder::clear();
    EXPECT_EQ(m_create(CString("Anything"), ULVOIID{IID_IIUDeviceNumber}, nullptr, nullptr), 0);
    EXPECT_TRUE(tracerecorder::messages().empty()) << "a null out writes no line";
}

TEST_F(LoaderDevice, OpenedByNameItRunsOnItsThreadUntilClosed)
{
    TestOwner owner("Загрузчик");
    ASSERT_EQ(owner.OpenInner("sheetloader"), 1);
    IIUDevice* device = owner.GetInner();
    ASSERT_NE(device, nullptr);
    // Start-up finishes on the device's thread, so the state is polled before the owner's counters
    // are read.
    ASSERT_TRUE(waitUntil([&] { return device->DeviceIsInitialize() == 1; }));
    EXPECT_EQ(owner.opened, 1);
    EXPECT_EQ(owner.initialized, 1);
    // The state timer tells the owner how the frame is shown. Opened by itself (its device is no
    // device of a station's list) the frame shows itself as its activation would: executing.
    ASSERT_TRUE(waitUntil([&] { return owner.executing > 0; })) << "the state timer reaches the owner";
    EXPECT_EQ(owner.hiding, 0);

    // A second start keeps the one thread and says so under the device's name.
    EXPECT_EQ(device->ContinueOpenDevice(), 1);
    EXPECT_TRUE(tracedOn(true, "Повторный вызов CThreadDeviceT::Create"));

    EXPECT_EQ(owner.CloseInner(), 1);
    // The folder is examined only after this wait, since the closing work also runs on the
    // device's thread.
    ASSERT_TRUE(waitUntil([&] { return device->DeviceIsOpen() == 0; }));
    EXPECT_EQ(device->DeviceIsInitialize(), 0);
    // The model space was opened at the start and written back at the close: its file is in the
    // project folder, and no working copy is left.
    int spaceFiles = 0;
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(m_project)) {
        const std::string name = entry.path().filename().string();
        names += name + " ";
        // With start position 0, rfind can match only at the beginning, so 0 means the name has
        // the prefix.
        EXPECT_NE(name.rfind("~tmp_", 0), 0u) << name;
        // The suffix is 8 characters long; the size test keeps size() - 8 from wrapping around on
        // shorter names.
        spaceFiles += name.size() > 8 && name.substr(name.size() - 8) == ".storage";
    }
    EXPECT_EQ(spaceFiles, 1) << names;
    EXPECT_EQ(device->Initialize(), 1) << "nothing to post to, and still true";
    EXPECT_EQ(device->CloseDevice(), 1);
    owner.ReleaseInnerDevice();
}

TEST_F(LoaderDevice, TheTraceCaptionNamesTheProcessOrTheDeviceOnlyInTheDevicesOwnSpelling)
{
    struct Case {
        const char* keys;
        const char* caption; // null: not touched
    };
    // The process key wins over the device key, and the port shows only in the process form: 8080
    // gives "SheetLoader(8080).proc" but leaves "SheetLoader.dev" as it is.
    const Case cases[] = {
        {"/process=SheetLoader", "Plant.Line1.SheetLoader.proc"},
        {"/process=SheetLoader /http=8080", "Plant.Line1.SheetLoader(8080).proc"},
        {"/device=SheetLoader", "Plant.Line1.SheetLoader.dev"},
        {"/device=SheetLoader /http=8080", "Plant.Line1.SheetLoader.dev"},
        {"/process=SheetLoader /device=SheetLoader", "Plant.Line1.SheetLoader.proc"},
        {"/process=sheetloader", nullptr},
        {"/process=Other /device=ParamFinder", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Reset before the new command line is set, so that no row works with the solution,
        // project or keys of the row before.
        runtime::resetProjectEnvironment();
        win::setCommandLine((std::string("program /solution=Plant /project=Line1 ") + c.keys).c_str());
        viewerrecorder::clear();
        TestOwner owner;
        // Opened in another letter case: the caption still compares the device's own name.
        ASSERT_EQ(owner.OpenInner("SHEETLOADER"), 1) << c.keys;
        ASSERT_TRUE(waitUntil([&] { return owner.GetInner()->DeviceIsInitialize() == 1; })) << c.keys;
        const std::vector<std::string> captions = viewerrecorder::captions();
        if (c.caption) {
            // Exactly one caption is required, so setting it twice fails too; ASSERT also guards
            // the index below.
            ASSERT_EQ(captions.size(), 1u) << c.keys;
            EXPECT_EQ(captions[0], c.caption);
        } else {
            EXPECT_TRUE(captions.empty()) << c.keys;
        }
        owner.CloseInner();
        ASSERT_TRUE(waitUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
        owner.ReleaseInnerDevice();
    }
    // The command line outlives the test, so the last row's keys are replaced for whatever runs
    // next.
    win::setCommandLine("program");
}
