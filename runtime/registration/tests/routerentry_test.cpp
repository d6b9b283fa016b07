// The router's entry reached through a holder, as every client of the router reaches it.
#include "runtime/registration/routerentry.h"

#include "runtime/basetypes/elements.h"

#include <gtest/gtest.h>

namespace {

TEST(RouterEntryTest, TheRouterAnswersItsEntryAndKeepsTheHoldersDevice)
{
    CUlvoComDevice holder{CUlvoComDevice::Flavor::Runtime};
    CharXCopy(holder.Describe().localOptions, "/server=127.0.0.1 /http=0 /cmd=0", 79);
    IServicePointEntry* entry = OpenRouterEntry(holder);
    ASSERT_NE(entry, nullptr);
    IIUDevice* device = holder.GetInner();
    ASSERT_NE(device, nullptr);
    // A second open through the same holder asks the device it has.
    IServicePointEntry* again = OpenRouterEntry(holder);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(holder.GetInner(), device);
    again->Release();
    entry->Release();
    holder.ReleaseInnerDevice();
}

TEST(RouterEntryTest, ARouterThatCannotBeMadeLeavesTheHolderWithoutADevice)
{
    CUlvoComDevice holder{CUlvoComDevice::Flavor::Runtime};
    EXPECT_EQ(OpenRouterEntry(holder, "NoSuchRouterComponent"), nullptr);
    EXPECT_EQ(holder.GetInner(), nullptr);
}

} // namespace
