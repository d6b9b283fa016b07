// Components bound to parameters of the in-memory data server through the space's receiver host
// "ph_comp": states and blinking climb the tree to the space, the acknowledgement reaches the
// server, and nothing is left behind (value-event blocks, queues, host windows, components).
#include "core/plugin/tests/valuetesting.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"

namespace {

using namespace valuetesting;
using namespace phm;

class SpaceComponentsTest : public ValueTest {};

TEST_F(SpaceComponentsTest, StatesAndBlinkingClimbAndTheAcknowledgementReachesTheServer)
{
    addParameter(1);
    addParameter(2);
    {
        Space space;
        Model::InitEmptyModel(&space);
        ASSERT_TRUE(space.Storage().CreateFile(CString()));
        SmartPtr<Model> root(new RootModel(CString("R")));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        SmartPtr<Model> child(new Model(CString("C")));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, root.get(), child.get()))->Execute();
        child->RegisterComponent(GID_Par(kStation, 1));
        child->RegisterComponent(GID_Par(kStation, 2));
        ASSERT_NE(child->Components().front()->Source().getInterface(), nullptr) << "the source opened";

        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1),
                               CValueEvent(1, 0, CStateObject::StateAlarm | 0x20 | 0x40));
        ASSERT_TRUE(pumpUntil([&] { return (child->GetState() & 0x1F) == CStateObject::StateAlarm; }));
        EXPECT_EQ(root->GetState() & 0x1F, CStateObject::StateAlarm);
        EXPECT_EQ(space.GetState().Code(), CStateObject::StateAlarm);
        EXPECT_NE(child->GetState() & 0x40, 0) << "blinking climbs with the state";
        EXPECT_NE(std::uint8_t(space.GetState()) & 0x40, 0);

        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(2),
                               CValueEvent(2, 0, CStateObject::StateWarning | 0x20));
        ASSERT_TRUE(pumpUntil([&] {
            const Component* c = child->Components().Find(GID_Par(kStation, 2));
            return c && c->GetState().Code() == CStateObject::StateWarning;
        }));
        EXPECT_EQ(child->GetState() & 0x1F, CStateObject::StateAlarm) << "the worse state stays";

        // The acknowledgement: the server stops the blinking and says so.
        root->VerifyChangeState(true);
        CValueEvent last;
        ASSERT_TRUE(inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, parameterId(1), &last));
        EXPECT_EQ(std::uint8_t(last.m_State) & 0x40, 0);
        ASSERT_TRUE(pumpUntil([&] { return (child->GetState() & 0x40) == 0; }));
        EXPECT_EQ(std::uint8_t(space.GetState()) & 0x40, 0);

        // The alarm clears: the tree recomputes.
        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(3, 0, CStateObject::StateNormal | 0x20));
        ASSERT_TRUE(pumpUntil([&] { return (child->GetState() & 0x1F) == CStateObject::StateWarning; }));
        EXPECT_EQ(space.GetState().Code(), CStateObject::StateWarning);

        space.Children().Destroy(false);
        space.Children().clear();
        space.Storage().Close();
        Model::UninitEmptyModel();
    }
    // The fixture's end checks that no component, block, queue or host window is left.
}

} // namespace
