// DeviceAids (the MFC layer's subscriber) and DataNexus (the data server's parameter runtime
// object) each have a class written `CParameter`, and a station process loads both libraries. Each
// library's objects must get their own class's vtable and type information, whichever library the
// process loaded first: with one symbol name for two classes, the dynamic linker binds every use to
// the first definition it finds, and a subscriber would dispatch through the runtime object's
// vtable (or the other way round). This program loads DataNexus before DeviceAids; the driver tests
// load them the other way round.
#include "runtime/aids/parameter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace twoparameters {
const void* nexusParameterVtable();
const std::type_info& nexusParameterType();
} // namespace twoparameters

namespace {

// The file name of the library whose image holds `address` ("" when none).
std::string libraryOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    return name.substr(name.rfind('/') + 1);
}

// The type information slot just before a vtable's first function.
const void* typeInfoOf(const void* vtable) { return static_cast<void* const*>(vtable)[-1]; }

TEST(TwoParameterClasses, ASubscriberGetsTheVtableAndTypeOfDeviceAids)
{
    auto subscriber = std::make_unique<CParameter>();
    const void* vtable = *reinterpret_cast<void* const*>(subscriber.get());
    EXPECT_EQ(libraryOf(vtable), "DeviceAids.so");
    EXPECT_EQ(libraryOf(typeInfoOf(vtable)), "DeviceAids.so");
    EXPECT_EQ(libraryOf(&typeid(CParameter)), "DeviceAids.so");
    // Without a component the hooks answer as the subscriber's own, and nothing is released.
    CParameter* viaBase = subscriber.get();
    EXPECT_EQ(viaBase->AfterOpen(), 1);
    EXPECT_EQ(viaBase->BeforeRelease(), 1);
    EXPECT_EQ(viaBase->Release(), 0);
}

TEST(TwoParameterClasses, TheRuntimeObjectGetsTheVtableAndTypeOfDataNexus)
{
    const void* vtable = twoparameters::nexusParameterVtable();
    ASSERT_NE(vtable, nullptr);
    EXPECT_EQ(libraryOf(vtable), "DataNexus.so");
    EXPECT_EQ(libraryOf(typeInfoOf(vtable)), "DataNexus.so");
    EXPECT_EQ(libraryOf(&twoparameters::nexusParameterType()), "DataNexus.so");
}

TEST(TwoParameterClasses, TheTwoClassesHaveDistinctTypes)
{
    EXPECT_NE(typeid(CParameter), twoparameters::nexusParameterType());
    EXPECT_STRNE(typeid(CParameter).name(), twoparameters::nexusParameterType().name());
}

} // namespace
