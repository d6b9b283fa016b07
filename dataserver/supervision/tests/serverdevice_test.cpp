// The data server thread's identity as a device: named "Мнемосхемы", always open and initialised,
// its own record, and never destroyed by the references others take and give back.
#include "dataserver/supervision/serverdevice.h"

#include "dataserver/net/classtable.h"
#include "dataserver/supervision/serversulvo.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using runtime::detail::cp1251;

TEST(ServerDevice, IsNamedMnemoschemesAndHasNoOwner)
{
    CIUProxyDevice device;
    // Compared byte for byte in code page 1251: the ten Cyrillic letters take 10 bytes there but
    // 20 in UTF-8, so the bare u8 literal would not match.
    EXPECT_STREQ(device.GetClsid().GetString(), cp1251(u8"Мнемосхемы").data());
    EXPECT_STREQ(CIUProxyDevice::Name(), cp1251(u8"Мнемосхемы").data());
    EXPECT_EQ(device.GetOwner(), nullptr);
}

TEST(ServerDevice, GetDescribeGivesItsOwnRecordAndAnswersOneEvenWithoutAPlaceForIt)
{
    CIUProxyDevice device;
    EXPECT_EQ(device.GetDescribe(nullptr), 1);
    CDescribeOfIUDevice* first = nullptr;
    ASSERT_EQ(device.GetDescribe(&first), 1);
    ASSERT_NE(first, nullptr);
    // Starts null, so a second call that stored nothing would fail the comparison with the
    // non-null first.
    CDescribeOfIUDevice* again = nullptr;
    device.GetDescribe(&again);
    EXPECT_EQ(again, first) << "one record, held by the device itself";
    // Both devices are alive at once, so a differing address really means separate records, not
    // reused memory.
    CIUProxyDevice other;
    CDescribeOfIUDevice* others = nullptr;
    other.GetDescribe(&others);
    EXPECT_NE(others, first);
}

TEST(ServerDevice, IsAlwaysOpenAndInitialisedAndEveryStepAnswersOne)
{
    CIUProxyDevice device;
    int stop = 0;
    EXPECT_EQ(device.DeviceIsOpen(), 1);
    EXPECT_EQ(device.DeviceIsInitialize(), 1);
    EXPECT_EQ(device.OpenDevice(), 1);
    EXPECT_EQ(device.WaitDeviceInitialize(0, stop), 1);
    EXPECT_EQ(device.ActivateDevice(), 1);
    EXPECT_EQ(device.ContinueOpenDevice(), 1);
    EXPECT_EQ(device.Initialize(), 1);
    EXPECT_EQ(device.CloseDevice(), 1);
    // Closing changed nothing: still open.
    EXPECT_EQ(device.DeviceIsOpen(), 1);
    EXPECT_EQ(stop, 0);
}

TEST(ServerDevice, BalancedReferencesOfOthersNeverDestroyIt)
{
    // On the stack: a Release that reached delete would free memory that never came from the heap.
    CIUProxyDevice device;
    IUlvoUnknown* asked = nullptr;
    ASSERT_NE(device.QueryInterface(ULVOIID{1}, &asked), 0);
    // The cast through IIUDevice fixes which base's IUlvoUnknown the query must hand out.
    EXPECT_EQ(asked, static_cast<IUlvoUnknown*>(static_cast<IIUDevice*>(&device)));
    // AddRef's answer is what shows the count here, since Release gives 0 either way.
    EXPECT_EQ(device.AddRef(), 3) << "its own reference, the one asked for and this one";
    // The device base answers 0 while references remain; the identity's own one always does.
    EXPECT_EQ(device.Release(), 0);
    EXPECT_EQ(asked->Release(), 0);
    // The two releases took the count from 3 to 1, so this AddRef makes it 2.
    EXPECT_EQ(device.AddRef(), 2) << "only its own reference is left";
    EXPECT_EQ(device.Release(), 0);
    EXPECT_EQ(device.DeviceIsOpen(), 1);
}

TEST(ServerDevice, TheServerThreadCarriesTheIdentity)
{
    auto* thread = CreateInterObjAs<CServersUlvoThread>(kClassServersUlvoThread, kIdServersUlvoThreadSelf);
    ASSERT_NE(thread, nullptr);
    // Asked for without Init or Open, so the identity must exist as soon as the thread object
    // does.
    IIUDeviceImp* device = thread->Device();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->GetClsid().GetString(), CIUProxyDevice::Name());
    EXPECT_EQ(device->DeviceIsOpen(), 1);
    CDescribeOfIUDevice* record = nullptr;
    EXPECT_EQ(device->GetDescribe(&record), 1);
    EXPECT_NE(record, nullptr);
    EXPECT_EQ(thread->Device(), device) << "one identity for the thread's life";
    // Gives back the reference from the creation; device and record are not used after it.
    thread->ReleaseObject();
}

} // namespace
