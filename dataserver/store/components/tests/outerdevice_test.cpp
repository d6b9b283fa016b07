// The data server's outer device object with the test device components of tests/components.
#include "dataserver/store/components/outerdevice.h"

#include "runtime/components/components.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Covers the two ways CDataServerComDevice obtains an inner component. Create takes an interface
// device record, copies its texts into the object's own description and keeps the component until
// ReleaseInner, while QueryInner takes a bare name and hands the created interface to the caller
// without keeping it. The fixture builds the records, and its teardown destroys the component
// registry, so a name registered by one test is not there for the next.
struct DataServerOuterDevice : ::testing::Test {
    void TearDown() override { runtime::destroyComponentRegistry(); }
    // An interface device record (type 118) naming `component`.
    static CDescribeOfIUDevice Record(const std::string& component, const char* options = "/a=1")
    {
        CDescribeOfIUDevice r{};
        r.typeDescribe = static_cast<decltype(r.typeDescribe)>(118);
        // The record starts zeroed and each copy stops one byte short of its field, so the texts
        // stay terminated even when the argument is too long.
        std::strncpy(r.nameDevice, component.c_str(), sizeof r.nameDevice - 1);
        std::strncpy(r.globalOptions, options, sizeof r.globalOptions - 1);
        std::strncpy(r.localOptions, "local", sizeof r.localOptions - 1);
        return r;
    }
};

TEST_F(DataServerOuterDevice, CreateTakesTheDeviceFromItsRecord)
{
    CDataServerComDevice outer;
    const CDescribeOfIUDevice record = Record("TestDevice");
    ASSERT_EQ(outer.Create(&record), 1);
    EXPECT_NE(outer.GetInner(), nullptr);
    EXPECT_STREQ(outer.Describe().nameDevice, "TestDevice");
    EXPECT_STREQ(outer.Describe().name, "TestDevice") << "the component name is the instance text too";
    EXPECT_STREQ(outer.Describe().globalOptions, "/a=1");
    EXPECT_STREQ(outer.Describe().localOptions, "local");
    EXPECT_EQ(outer.ReleaseInner(), 1);
    EXPECT_EQ(outer.GetInner(), nullptr);
}

TEST_F(DataServerOuterDevice, ALongComponentTextKeepsItsFirst79Characters)
{
    CDataServerComDevice outer;
    CDescribeOfIUDevice record = Record("");
    std::memset(record.nameDevice, 'x', sizeof record.nameDevice); // no terminator inside the field
    EXPECT_EQ(outer.Create(&record), 0) << "no such component";
    EXPECT_EQ(std::strlen(outer.Describe().nameDevice), 79u);
    EXPECT_EQ(outer.GetInner(), nullptr);

    CDescribeOfIUDevice other = Record("TestDevice");
    // The name is a valid one here, so the 0 can come only from the type.
    other.typeDescribe = static_cast<decltype(other.typeDescribe)>(117);
    EXPECT_EQ(outer.Create(&other), 0) << "only interface device records";
}

TEST_F(DataServerOuterDevice, QueryInnerCreatesByNameAndLeavesNothingBehind)
{
    // Creation by name registers nothing: the name is registered by whoever runs the device.
    CDataServerComDevice outer;
    IUlvoUnknown* device = nullptr;
    // The name has to be registered before it can be created, so the same call answers 0 here and
    // 1 after UlvoRegister.
    EXPECT_EQ(outer.QueryInner("TestDevice", ULVOIID{IID_IIUDeviceNumber}, &device), 0);
    UlvoRegister("TestDevice");
    EXPECT_EQ(outer.QueryInner("TestDevice", ULVOIID{IID_IIUDeviceNumber}, &device), 1);
    ASSERT_NE(device, nullptr);
    // The reference belongs to the caller; the outer object holds none, as GetInner shows below.
    device->Release();
    EXPECT_STREQ(outer.Describe().name, "rt:TestDevice");
    EXPECT_EQ(outer.GetInner(), nullptr);
    // The pointer still has the released device's address, so the null below proves that a failed
    // query clears it.
    EXPECT_EQ(outer.QueryInner("NoSuchDevice", ULVOIID{IID_IIUDeviceNumber}, &device), 0);
    EXPECT_EQ(device, nullptr);
}

} // namespace
