// The outer device object in its two flavours: the record it gives its inner device, what it
// reports, and its queries.
#include "runtime/components/ulvocomdevice.h"

#include "runtime/components/tests/componenttesting.h"
#include "tests/components/testdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace componenttesting;

namespace {
struct OuterDevice : ComponentTest {
    void SetUp() override
    {
        ComponentTest::SetUp();
        UlvoRegister("TestDevice");
        UlvoRegister("TestRefuse");
    }
};
} // namespace

TEST_F(OuterDevice, AFreshRecordIsEmpty)
{
    CUlvoComDevice outer(CUlvoComDevice::Flavor::Runtime);
    CDescribeOfIUDevice* record = nullptr;
    EXPECT_EQ(outer.GetMyDescribe(&record), 1);
    ASSERT_EQ(record, &outer.Describe());
    EXPECT_EQ(record->permission.AsValue(), 0xE000FFFFu);
    EXPECT_EQ(record->gid.AsValue(), 0xFFFFFFFFu);
    EXPECT_STREQ(record->name, "");
    EXPECT_STREQ(record->nameDevice, "");
    EXPECT_EQ(outer.GetHostName(), CString("noname"));

    IUlvoUnknown* part = nullptr;
    EXPECT_EQ(outer.QueryInterface(ULVOIID{0}, &part), 1);
    EXPECT_EQ(part, static_cast<IOwnerIUDevice*>(&outer));
    EXPECT_EQ(outer.QueryInterface(ULVOIID{2}, &part), 1);
    EXPECT_EQ(part, static_cast<IOwnerIUDevice*>(&outer));
    EXPECT_EQ(outer.QueryInterface(ULVOIID{3}, &part), 1);
    EXPECT_EQ(part, static_cast<IOutterCreator*>(&outer));
    EXPECT_EQ(outer.QueryInterface(ULVOIID{1}, &part), 0);
    EXPECT_EQ(outer.CloseInner(), 1); // nothing to close
}

TEST_F(OuterDevice, TheRuntimeFlavourNamesTheDeviceAfterItsHost)
{
    Heard heard;
    CUlvoComDevice outer(CUlvoComDevice::Flavor::Runtime);
    ASSERT_EQ(outer.CreateInner("TestDevice"), 1);
    EXPECT_STREQ(outer.Describe().name, "noname:TestDevice");
    EXPECT_STREQ(outer.Describe().nameDevice, "TestDevice");
    EXPECT_TRUE(heard.texts(Said::Report).empty()); // a success is not reported
    outer.ReleaseInnerDevice();

    outer.SetHostName("ServicePointClient");
    ASSERT_EQ(outer.CreateInner("TestDevice"), 1);
    EXPECT_STREQ(outer.Describe().name, "ServicePointClient:TestDevice"); // always written anew

    EStateCLSID state = EStateCLSID(0);
    CUlvoComDevice refused(CUlvoComDevice::Flavor::Runtime);
    EXPECT_EQ(refused.CreateInner("TestRefuse", &state), 0);
    EXPECT_EQ(state, StateCLSID_Refused);
    EXPECT_EQ(refused.GetInner(), nullptr);
    EXPECT_EQ(heard.count("CreateInstance==FALSE для TestRefuse"), 1);
    EXPECT_EQ(heard.first("CreateInstance==FALSE").kind, Said::TraceCommon);
}

TEST_F(OuterDevice, TheCoreFlavourFillsOnlyEmptyNamesAndReportsItsSteps)
{
    Heard heard;
    CUlvoComDevice outer;
    std::strcpy(outer.Describe().name, "Pump 1");
    ASSERT_EQ(outer.CreateInner("TestDevice"), 1);
    EXPECT_STREQ(outer.Describe().name, "Pump 1");
    EXPECT_STREQ(outer.Describe().nameDevice, "TestDevice");
    EXPECT_EQ(outer.GetInnerClsid(), CString("TestDevice"));
    EXPECT_EQ(heard.first("Создал собственный интерфейс").target, 3);
    outer.ReleaseInnerDevice();
    EXPECT_TRUE(heard.has("Освобождаю собственный интерфейс"));

    // A device made elsewhere that asks to open is taken by the owner that lets it open.
    CUlvoComDevice host;
    IUlvoUnknown* created = nullptr;
    ASSERT_EQ(UlvoCreateInstance("TestDevice", ULVOIID{IID_IIUDeviceNumber}, static_cast<IOwnerIUDevice*>(&host),
                                 &created, nullptr),
              1);
    auto* device = static_cast<IIUDevice*>(created);
    EXPECT_EQ(device->OpenDevice(), 1);
    EXPECT_EQ(host.GetInner(), device);
    EXPECT_TRUE(heard.has("Подключился к интерфейсу вызывающего"));
    device->Release(); // the creation's reference; the host keeps its own
    EXPECT_EQ(host.GetInner(), device);
    host.ReleaseInnerDevice();
    EXPECT_EQ(host.GetInner(), nullptr);
}

TEST_F(OuterDevice, QueriesThroughTheInnerDevice)
{
    CUlvoComDevice outer;
    IUlvoUnknown* own = nullptr;
    ASSERT_EQ(outer.QueryInner("TestDevice", ULVOIID{IID_ITestDeviceNumber}, &own), 1);
    EXPECT_EQ(outer.GetInner(), nullptr); // made for the query only
    ASSERT_NE(own, nullptr);
    own->Release();
    EXPECT_EQ(outer.QueryInner("TestDevice", ULVOIID{0x2000099}, &own), 0);
    EXPECT_EQ(own, nullptr);

    EXPECT_TRUE(CUlvoComDevice::ServesInterface("TestDevice", ULVOIID{IID_ITestDeviceNumber}));
    EXPECT_FALSE(CUlvoComDevice::ServesInterface("TestDevice", ULVOIID{0x2000099}));
    EXPECT_FALSE(CUlvoComDevice::ServesInterface("NotRegistered", ULVOIID{0}));
}
