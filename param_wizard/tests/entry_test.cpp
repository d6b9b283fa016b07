// ParamFinder.so loaded by name as the device runtime loads a component: CreateObject with its own
// name in any case, with another name, and for an interface nobody serves.
#include "param_wizard/paramfinderinterface.h"

#include "platform/win/library.h"
#include "runtime/components/components.h"

#include <gtest/gtest.h>

namespace {

// Loads the library anew for each test, resolves its factory function by name, and then asks that
// factory for objects by component name and interface number. A created object's code lives in the
// loaded library, so a test must release what it got before TearDown unloads the module.
class Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_module = LoadLibraryA("ParamFinder");
        ASSERT_NE(m_module, nullptr) << "ParamFinder.so not found";
        m_create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(m_module, "CreateObject"));
        ASSERT_NE(m_create, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even after a failed assertion in SetUp, so the handle may still be null
        // here.
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE m_module = nullptr;
    UlvoCreateObjectFunction m_create = nullptr;
};

} // namespace

TEST_F(Entry, TheOwnNameInAnyCaseCreatesTheLinkInterface)
{
    for (const char* name : {"ParamFinder", "paramfinder", "PARAMFINDER"}) {
        IUlvoUnknown* out = nullptr;
        ASSERT_NE(m_create(name, ULVOIID{IID_ParamFinderNumber}, nullptr, &out), 0) << name;
        ASSERT_NE(out, nullptr);
        IUlvoUnknown* device = nullptr;
        EXPECT_NE(out->QueryInterface(ULVOIID{1}, &device), 0) << "the same object is the device";
        if (device)
            device->Release();
        out->Release();
    }
}

TEST_F(Entry, AnotherNameOrAnUnknownInterfaceCreatesNothing)
{
    // The non-null start value shows that a refused call itself writes null to the out pointer.
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(m_create("ParamPicker", ULVOIID{IID_ParamFinderNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_create("ParamFinder", ULVOIID{0x3FFFFFF}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    // With nowhere to put the result, the call must return 0 without writing.
    EXPECT_EQ(m_create("ParamFinder", ULVOIID{IID_ParamFinderNumber}, nullptr, nullptr), 0);
}
