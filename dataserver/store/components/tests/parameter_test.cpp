// The parameter component on a real record store and runtime.
#include "dataserver/store/components/tests/componentfixture.h"

#include <gtest/gtest.h>

namespace comptest {
namespace {

using ParameterComponent = ComponentTest;

TEST_F(ParameterComponent, AnUnboundComponentAnswersDefaults)
{
    IUlvoParameter* p = NewParameter();
    int type = 0;
    p->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    EXPECT_EQ(p->Create(), 0);
    EXPECT_EQ(p->Open(), 0);
    p->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    EXPECT_EQ(p->LockStream(1), 1);
    p->Release();
}

} // namespace
} // namespace comptest
