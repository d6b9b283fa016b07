// SignalMock loaded by name as the device supervisor loads a device: it opens its window in the
// GUI thread (offscreen), simulates, and closing the device restores the project.
#include "core/lists/tests/kindsfixture.h"
#include "core/plugin/tests/devicetesting.h"
#include "iodrivers/signalmock/tests/application.h"

#include <QApplication>

namespace {

constexpr std::uint32_t kWork = CDescribe::StatusWork;
constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;

class SignalMockPluginTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        UlvoRegister("SignalMock");
    }
    // A missing record reads as 0, the same as one with no bits set.
    static std::uint32_t status(const CGID_Input& id)
    {
        CDescribe* r = inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue());
        return r ? r->status : 0;
    }
};

} // namespace

TEST_F(SignalMockPluginTest, OpenedByNameItSimulatesAndClosingRestores)
{
    CDescribeOfComplex* complex = addComplex(1, "K", CGID_IUDevice(1, 1));
    // All three levels need the enable bit, because the simulator passes over a disabled record
    // together with what lies below it.
    inmemory::store().change(complex->gidListOwner, complex->idRecord, [](CDescribe& d) { d.status |= kEnable; });
    CDescribeOfModul* module = addModule(1, 1, "M");
    inmemory::store().change(module->gidListOwner, module->idRecord, [](CDescribe& d) { d.status |= kEnable; });
    CDescribeOfInput* input = addInput(1, 1, 1, "in", EInterface(851));
    inmemory::store().change(input->gidListOwner, input->idRecord, [](CDescribe& d) { d.status |= kEnable; });

    devicetesting::CountingOwner owner;
    owner.Describe().gid = CGID_IUDevice(1, 9);
    ASSERT_EQ(owner.OpenInner("SignalMock"), 1);
    // The simulator's marker interface.
    IUlvoUnknown* marker = nullptr;
    // The query hands out a reference, which the Release() below gives back.
    ASSERT_EQ(owner.GetInner()->QueryInterface(ULVOIID{0x200000F}, &marker), 1);
    ASSERT_NE(marker, nullptr);
    marker->Release();
    ULVOIID ids[10];
    // Goes in as the capacity of ids and comes back as the number of entries to look through.
    unsigned count = 10;
    ASSERT_EQ(owner.GetInner()->QueryULVOIID(ids, &count), 1);
    bool listed = false;
    for (unsigned i = 0; i < count; ++i)
        listed = listed || ids[i].number == 0x200000F;
    EXPECT_TRUE(listed);
    ASSERT_TRUE(devicetesting::pumpUntil([] { return status(CGID_Input(1, 1, 1)) & kWork; }));
    // The working mark shows only that the marking was reached. State code 1 is what a generated
    // value carries, so this waits for a round of the 500 ms timer.
    ASSERT_TRUE(devicetesting::pumpUntil([] {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Input, CGID_Input(1, 1, 1).AsValue(), &e);
        return e.m_State.Code() == 1;
    }));
    EXPECT_EQ(owner.CloseInner(), 1);
    // The undo may still be running when CloseInner() returns, so its result is polled while
    // events are processed.
    ASSERT_TRUE(devicetesting::pumpUntil([] { return !(status(CGID_Input(1, 1, 1)) & kWork); }));
    ASSERT_TRUE(devicetesting::pumpUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
    // Released only once the device reports itself closed.
    owner.ReleaseInnerDevice();
}
