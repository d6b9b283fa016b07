// The component registry: registration, creation by name, failures as creation states, letter
// case, references per name, and the external device creator.
#include "runtime/components/components.h"

#include "runtime/components/iudevice.h"
#include "runtime/components/tests/componenttesting.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/components/testdevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace componenttesting;

namespace {

struct Components : ComponentTest {};

// The reference count the registry last traced for a name.
int lastReferenceCount(const Heard& heard, const std::string& name)
{
    int count = -1;
    for (const std::string& text : heard.texts(Said::TracePage)) {
        for (const char* mark : {" ++Ссылка=", " --Ссылка="}) {
            const std::string prefix = "CLSID=" + name + mark;
            if (text.rfind(prefix, 0) == 0)
                count = std::stoi(text.substr(prefix.size()));
        }
    }
    return count;
}

} // namespace

TEST_F(Components, CreatesByNameWithEachInterfaceItServes)
{
    Heard heard;
    ASSERT_EQ(UlvoRegister("TestDevice"), 1);
    EXPECT_FALSE(loaded("TestDevice")); // registration loads nothing

    IUlvoUnknown* unknown = nullptr;
    EStateCLSID state = EStateCLSID(0);
    ASSERT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IUlvoUnknownNumber}, nullptr, &unknown, &state), 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(loaded("TestDevice"));
    unknown->Release();

    IUlvoUnknown* device = nullptr;
    ASSERT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IIUDeviceNumber}, nullptr, &device, &state), 1);
    ULVOIID ids[10] = {};
    unsigned count = 10;
    ASSERT_EQ(static_cast<IIUDevice*>(device)->QueryULVOIID(ids, &count), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ids[2].number, IID_ITestDeviceNumber);
    device->Release();

    IUlvoUnknown* own = nullptr;
    ASSERT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_ITestDeviceNumber}, nullptr, &own, &state), 1);
    EXPECT_EQ(static_cast<ITestDevice*>(own)->InstanceNumber(), 0); // no outer object: not counted
    own->Release();
    EXPECT_EQ(state, EStateCLSID(0)); // written only on failure

    // An interface the component does not serve: CreateObject refuses.
    IUlvoUnknown* none = nullptr;
    EXPECT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IOwnerIUDeviceNumber}, nullptr, &none, &state), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(state, StateCLSID_Refused);

    EXPECT_EQ(heard.count("LoadLibrary TestDevice.dll"), 1); // loaded once
    EXPECT_EQ(heard.count("Cоздан. "), 3);
    EXPECT_EQ(lastReferenceCount(heard, "TestDevice"), 0); // instances without a device lock
}

TEST_F(Components, FailuresComeBackAsCreationStates)
{
    struct Case {
        const char* name;
        bool registered;
        EStateCLSID state;
        bool loadAttempt; // "LoadLibrary==FALSE" is traced once
    } cases[] = {
        {"NeverRegistered", false, StateCLSID_NotRegistered, false},
        {"TestMissing", true, StateCLSID_NotLoaded, false}, // no such file: broken at registration
        {"TestNotLib", true, StateCLSID_NotLoaded, true},   // a file that does not load
        {"TestCompA", true, StateCLSID_NoCreateObject, true}, // loads, but has no CreateObject
        {"TestRefuse", true, StateCLSID_Refused, false},
        {"TestThrow", true, StateCLSID_Exception, false},
        {"TestNullObject", true, StateCLSID_Refused, false}, // "success" without an object
        {"", true, StateCLSID_NoLibraryName, false},
        {"../TestDevice", true, StateCLSID_NoLibraryName, false},
        {"plugins/TestDevice", true, StateCLSID_NoLibraryName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        if (c.registered)
            UlvoRegister(c.name);
        for (int attempt = 0; attempt < 2; ++attempt) {
            IUlvoUnknown* out = nullptr;
            EStateCLSID state = EStateCLSID(0);
            EXPECT_EQ(UlvoCreateInstance(c.name, ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, &state), 0);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(state, c.state);
        }
        EXPECT_EQ(heard.count("LoadLibrary==FALSE"), c.loadAttempt ? 1 : 0);
        // Each failure is one error report with the whole story.
        std::vector<std::string> errors = heard.texts(Said::ReportError);
        int failures = 0;
        for (const std::string& e : errors)
            failures += e.find("Не удалось создать") != std::string::npos;
        EXPECT_EQ(failures, 2);
    }
    // A library without CreateObject stays loaded until the check thread finds it idle.
    EXPECT_TRUE(loaded("TestCompA"));
    EXPECT_FALSE(loaded("TestNotLib"));
}

TEST_F(Components, AnEmptyInterfaceListBreaksTheComponent)
{
    UlvoRegister("TestNoIds");
    ULVOIID ids[10] = {};
    unsigned count = 10;
    EStateCLSID state = EStateCLSID(0);
    EXPECT_EQ(UlvoQueryIID("TestNoIds", ids, &count, &state), 0);
    EXPECT_EQ(state, StateCLSID_NoInterfaces);
    IUlvoUnknown* out = nullptr;
    state = EStateCLSID(0);
    EXPECT_EQ(UlvoCreateInstance("TestNoIds", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, &state), 0);
    EXPECT_EQ(state, StateCLSID_NoInterfaces);
}

TEST_F(Components, NamesIgnoreLetterCase)
{
    Heard heard;
    UlvoRegister("testDEVICE");
    UlvoRegister("TestDevice"); // the same entry
    EXPECT_EQ(heard.count("Требуется перезагрузка кэша интерфейсов!"), 1);

    IUlvoUnknown* out = nullptr;
    ASSERT_EQ(UlvoCreateInstance("TESTdevice", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, nullptr), 1);
    out->Release();
    // The library's file name is the one of the first registration; the file is found all the same.
    EXPECT_TRUE(heard.has("LoadLibrary testDEVICE.dll"));
    EXPECT_TRUE(heard.has("CLSID=testdevice")); // the creation message names the lower-cased name

    UlvoUnRegister("TESTDEVICE");
    EStateCLSID state = EStateCLSID(0);
    EXPECT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, &state), 0);
    EXPECT_EQ(state, StateCLSID_NotRegistered);
    EXPECT_FALSE(loaded("TestDevice")); // unregistering an idle component frees its library
}

TEST_F(Components, DevicesLockTheirLibraryAndCountPerName)
{
    Heard heard;
    UlvoRegister("TestDevice");
    std::vector<std::unique_ptr<CUlvoComDevice>> owners;
    for (int i = 0; i < 3; ++i) {
        owners.push_back(std::make_unique<CUlvoComDevice>());
        ASSERT_EQ(owners.back()->CreateInner("TestDevice"), 1);
        IUlvoUnknown* own = nullptr;
        ASSERT_EQ(owners.back()->GetInner()->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &own), 1);
        EXPECT_EQ(static_cast<ITestDevice*>(own)->InstanceNumber(), i + 1);
        own->Release();
    }
    EXPECT_EQ(lastReferenceCount(heard, "TestDevice"), 3);

    // Instances live: the name stays registered.
    UlvoUnRegister("TestDevice");
    EXPECT_TRUE(heard.has("Попытка удалить фабрику при наличии экземпляров отклонена"));
    IUlvoUnknown* out = nullptr;
    ASSERT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, nullptr), 1);
    out->Release();

    owners.clear(); // each owner releases its device, whose lock goes with it
    EXPECT_EQ(lastReferenceCount(heard, "TestDevice"), 0);
    EXPECT_EQ(UlvoLockInstance("TestDevice"), 1);
    EXPECT_EQ(UlvoFreeInstance("TestDevice"), 1);
    UlvoUnRegister("TestDevice");
    EXPECT_TRUE(heard.has("Разрегистрирован TestDevice"));
    EXPECT_FALSE(loaded("TestDevice"));
    EXPECT_EQ(UlvoLockInstance("TestDevice"), 0);
    EXPECT_EQ(UlvoFreeInstance("TestDevice"), 0);
}

TEST_F(Components, RunningDevicesAreFoundThroughTheExternalCreator)
{
    IUlvoUnknown* found[20] = {};
    unsigned count = 20;
    EXPECT_EQ(UlvoQueryInterface(ULVOIID{0x2000005}, found, &count, nullptr), 0);
    EXPECT_EQ(count, 20u); // nothing written

    struct Creator : IExternCreatorDevice {
        int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice*) override
        {
            asked = iid.number;
            *count = 1;
            out[0] = nullptr;
            return 1;
        }
        DWORD asked = 0;
    } creator;
    UlvoRegisterCreatorDevice(&creator);
    EXPECT_EQ(UlvoQueryInterface(ULVOIID{0x2000005}, found, &count, nullptr), 1);
    EXPECT_EQ(creator.asked, 0x2000005u);
    EXPECT_EQ(count, 1u);
    UlvoRegisterCreatorDevice(nullptr);
    EXPECT_EQ(UlvoQueryInterface(ULVOIID{0x2000005}, found, &count, nullptr), 0);
}

TEST_F(Components, ALibraryCreatesOnlyItsOwnComponent)
{
    // The contract as a library exports it: the C symbol "CreateObject" with the C++ arguments.
    HMODULE module = LoadLibraryA("TestDevice");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, kUlvoCreateObjectSymbol));
    ASSERT_NE(create, nullptr);
    IUlvoUnknown* out = nullptr;
    EXPECT_EQ(create("OtherDevice", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(create("TESTDEVICE", ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 1); // case ignored
    out->Release();
    FreeLibrary(module);
}
