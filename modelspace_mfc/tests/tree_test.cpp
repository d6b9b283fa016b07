// The model tree and the commands that announce its changes: identifiers, captions and paths,
// states climbing and falling, components registered and unregistered, the order of children,
// the commands' flags and recipients, activation and the rollback stack of the space.
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/tests/eventblock.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <vector>
#include <cstring>
#include <QByteArray>

using namespace phm;

namespace {

// Names and captions are held in code page 1251 while the literals here are UTF-8, so Russian text
// has to pass through this before it is compared. Plain ASCII has the same bytes in both, which is
// why other names are given directly.
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8)); }

// Records the type numbers an observer receives.
class Recorder : public IObserver {
public:
    void OnUpdate(ISubject*, IMessage* message) override
    {
        // QueryGuid hands the command interface back through the void pointer, so the cast below
        // is valid only after it has answered true. Null messages and messages that are no command
        // leave the record unchanged. Only the number is kept, so a record can be read after its
        // command has gone.
        void* p = nullptr;
        if (message && message->QueryGuid(IID_MvcCommand, &p))
            types.push_back(static_cast<mvc::MvcCommand*>(p)->GetTypeID());
    }
    bool QueryGuid(const GUID&, void** out) override
    {
        // The pointer is cleared along with the refusal, so a caller that looks at it finds null
        // and not an old value.
        if (out)
            *out = nullptr;
        return false;
    }
    // Counting is switched off because recorders live on the test's stack and must not be deleted
    // by a Release. Whoever attaches one therefore has to detach it before the test function ends.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int count(unsigned type) const { return int(std::count(types.begin(), types.end(), type)); }
    std::vector<unsigned> types;
};

// A space that is not bound to a device: its trees work without storage files.
class TreeTest : public ::testing::Test {
protected:
    // The shared empty model must exist before a test runs, since Find can answer it for an
    // unknown id. TearDown keeps the reverse order: the trees go first, the empty model last.
    void SetUp() override { Model::InitEmptyModel(&space); }
    void TearDown() override
    {
        space.Children().Destroy(false);
        space.Children().clear();
        Model::UninitEmptyModel();
    }

    // A root model created in the space through its command.
    RootModel* addRoot(const char* name)
    {
        SmartPtr<Model> root(new RootModel(CString(name)));
        // A null parent makes the model a root of the space. The model goes through the command,
        // not straight into the vector, so that it is registered and announced as in real use.
        SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(&space, nullptr, root.get()));
        cmd->Execute();
        // The local SmartPtr ends here, so the raw pointer stays usable only because the tree
        // holds its own reference after Execute. Callers must not release it, and it is good only
        // while the model stays in the tree.
        return static_cast<RootModel*>(root.get());
    }
    Model* addChild(Model* parent, const char* name)
    {
        SmartPtr<Model> child(new Model(CString(name)));
        SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(&space, parent, child.get()));
        cmd->Execute();
        return child.get();
    }
    // A component's state as the data server would deliver it.
    static void deliverState(Model* model, const GID_Par& gid, std::uint8_t state)
    {
        Component* c = model->Components().Find(gid);
        // A fatal assertion leaves only this helper, not the test that called it. It keeps the
        // missing component from being dereferenced, but the caller's next checks still run.
        ASSERT_NE(c, nullptr);
        // The low five bits of the state byte (mask 0x1F) are the code and 0x40 is the blinking
        // mark. An alarm that blinks is therefore delivered as StateAlarm | 0x40.
        c->OnChgState(spacetest::eventBlock(1, 0, state));
    }

    Space space;
};

GID_Par gid(std::uint16_t registrator, std::uint16_t parameter) { return GID_Par(registrator, parameter); }

TEST_F(TreeTest, ModelsCreatedInOneSpaceNeverShareAnId)
{
    RootModel* a = addRoot("A");
    SmartPtr<Model> clash(new RootModel(CString("B")));
    // A model read from a file may carry an id the space holds already.
    CMemoryFile file;
    {
        // The storing archive lives in its own block so that it is finished before the file's
        // bytes are taken for reading.
        CArchPersist out(&file, CArchPersist::store);
        out.WriteObject(a);
    }
    CMemoryFile in(file.Bytes());
    CArchPersist ar(&in, CArchPersist::load);
    std::unique_ptr<IPersistence> copy = ar.ReadObject();
    ASSERT_FALSE(ar.Failed()) << ar.FailReason();
    auto* twin = dynamic_cast<RootModel*>(copy.get());
    ASSERT_NE(twin, nullptr);
    // Ownership moves from the unique_ptr to the reference count here. Without the release() that
    // follows, both would delete the same object.
    SmartPtr<Model> twinHold(twin);
    copy.release();
    EXPECT_EQ(twin->GetId(), a->GetId());

    std::map<UniqueId, UniqueId> ids;
    // CorrectId gives the twin a new id and notes the pair old to new in the map, so that
    // references to the old id can be translated. The twin has no children, hence exactly one
    // pair: a's id to the twin's new one.
    twin->CorrectId(&space, ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.begin()->first, a->GetId());
    EXPECT_EQ(ids.begin()->second, twin->GetId());
    EXPECT_NE(twin->GetId(), a->GetId());
    // CorrectId leaves the register as it found it.
    EXPECT_EQ(space.Find(a->GetId(), true), a);
    EXPECT_FALSE(space.IsRegister(twin->GetId()));
}

TEST_F(TreeTest, UnregisterRemovesOnlyTheModelsOwnEntry)
{
    RootModel* a = addRoot("A");
    // A model that was never registered under a's id must not take a's entry with it.
    SmartPtr<Model> stranger(new Model(CString("x")));
    // GetId returns a const reference, and the cast forges the same id in a second model. Left
    // with its own id, the stranger would not touch a's entry whatever Unregister did. With the
    // forged one, Unregister must compare the model as well as the id.
    const_cast<UniqueId&>(stranger->GetId()) = a->GetId();
    space.Unregister(stranger.get());
    EXPECT_EQ(space.Find(a->GetId(), true), a);
}

TEST_F(TreeTest, StarHidesItselfAndTheModelBelowInCaptionsAndPaths)
{
    RootModel* a = addRoot("A");
    // The tree is A, "*", B. The star drops out together with the one model directly below it, so
    // only "A" is left of both texts.
    Model* star = addChild(a, "*");
    Model* b = addChild(star, "B");
    CString caption, path;
    b->getCaption(caption);
    b->getPath(path, false);
    EXPECT_STREQ(caption, "A");
    EXPECT_STREQ(path, "A");

    // The same depth without a star shows the plain form: captions join the names with ". ", paths
    // with a backslash.
    Model* c = addChild(a, "C");
    Model* d = addChild(c, "D");
    CString caption2, path2;
    d->getCaption(caption2);
    d->getPath(path2, false);
    EXPECT_STREQ(caption2, "A. C. D");
    EXPECT_STREQ(path2, "A\\C\\D");
}

TEST_F(TreeTest, ChildrenAreOrderedByBytes)
{
    RootModel* root = addRoot("R");
    // The names are added in an order that is neither the expected one nor its reverse. Bytes
    // decide: "A" is 0x41, "a" 0x61, "b" 0x62. A comparison by the rules of a language could place
    // "a" before "A".
    for (const char* name : {"b", "A", "a"})
        addChild(root, name);
    std::vector<std::string> names;
    for (const ModelPtr& m : root->Children())
        names.push_back(m->Property().name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(TreeTest, StatesClimbAtOnceAndFallByRecomputing)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    // A model without components and children is normal once computed.
    EXPECT_EQ(child->GetState() & 0x1F, 1);
    EXPECT_EQ(space.GetState().Code(), 1);
    child->RegisterComponent(gid(1, 1));
    child->RegisterComponent(gid(1, 2));

    // The recorders are attached after the components are registered, so what they count comes
    // from the steps below and not from the setup.
    Recorder spaceSeen, rootSeen;
    space.Attach(&spaceSeen);
    root->Attach(&rootSeen);

    // One delivered state and the codes expected after it: 1 is normal, 4 a warning, 5 an alarm,
    // and the higher number is the worse. The steps build on each other, so their order matters.
    struct Step {
        GID_Par gid;
        std::uint8_t state;
        int child, root, space;
    };
    const Step steps[] = {
        {gid(1, 1), CStateObject::StateAlarm, 5, 5, 5},       // worse: taken at once
        {gid(1, 2), CStateObject::StateWarning, 5, 5, 5},     // better than the model: the worst stays
        {gid(1, 1), CStateObject::StateNormal, 4, 4, 4},      // the alarm goes: the warning remains
        {gid(1, 2), CStateObject::StateNormal, 1, 1, 1},
        {gid(1, 2), CStateObject::StateAlarm | 0x40, 5, 5, 5}, // blinking climbs too
    };
    for (const Step& s : steps) {
        deliverState(child, s.gid, s.state);
        // After the second step the components hold 5 and 4, and the model shows 5. The third
        // lowers the first component to 1, and the model must look at all its components again to
        // arrive at 4. Copying the delivered state would give 1.
        EXPECT_EQ(child->GetState() & 0x1F, s.child);
        EXPECT_EQ(root->GetState() & 0x1F, s.root);
        EXPECT_EQ(space.GetState().Code(), s.space);
    }
    // The mask in the loop hides the blinking mark, so it is checked here on its own at all three
    // levels, after the last step has set it.
    EXPECT_NE(child->GetState() & 0x40, 0);
    EXPECT_NE(root->GetState() & 0x40, 0);
    EXPECT_NE(std::uint8_t(space.GetState()) & 0x40, 0);
    EXPECT_GT(rootSeen.count(CmdModelChangeState::m_nID), 0);
    EXPECT_GT(spaceSeen.count(CmdSpaceChangeState::m_nID), 0);

    // The blink stops at its source: the mark leaves the tree and the space.
    Component* c = child->Components().Find(gid(1, 2));
    // The component is still in alarm; only the 0x40 mark is missing from the new event. Model,
    // root and space each have to drop their own copy of the mark.
    c->OnResetBlink(spacetest::eventBlock(2, 0, CStateObject::StateAlarm));
    EXPECT_EQ(child->GetState() & 0x40, 0);
    EXPECT_EQ(root->GetState() & 0x40, 0);
    EXPECT_EQ(std::uint8_t(space.GetState()) & 0x40, 0);

    space.Detach(&spaceSeen);
    root->Detach(&rootSeen);
}

TEST_F(TreeTest, ComponentsLeaveWhenTheirLastRegistrationGoes)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    Recorder seen;
    space.Attach(&seen);
    child->RegisterComponent(gid(2, 7));
    // A second registration of the same parameter raises the count of the component already there.
    // The vector keeps one entry, and the entering is announced only for the first.
    child->RegisterComponent(gid(2, 7));
    EXPECT_EQ(seen.count(CmdComponentEnter::m_nID), 1);
    ASSERT_EQ(child->Components().size(), 1u);
    EXPECT_EQ(child->Components().front()->GetPersistRef(), 2);
    // With the alarm set, the component's departure has something to lower, so the states checked
    // at the end prove a recomputation.
    deliverState(child, gid(2, 7), CStateObject::StateAlarm);
    EXPECT_EQ(root->GetState() & 0x1F, 5);

    child->UnregisterComponent(gid(2, 7));
    EXPECT_TRUE(child->IsRegisterComponent(gid(2, 7)));
    // The count goes from 2 to 1, so the component stays and nothing is announced. Only the step
    // from 1 to 0 removes it and sends CmdComponentLeave.
    EXPECT_EQ(child->Components().front()->GetPersistRef(), 1);
    EXPECT_EQ(seen.count(CmdComponentLeave::m_nID), 0);

    child->UnregisterComponent(gid(2, 7));
    EXPECT_FALSE(child->IsRegisterComponent(gid(2, 7)));
    EXPECT_EQ(seen.count(CmdComponentLeave::m_nID), 1);
    // The last component gone, the model and its tree are normal again.
    EXPECT_EQ(child->GetState() & 0x1F, 1);
    EXPECT_EQ(root->GetState() & 0x1F, 1);
    EXPECT_EQ(space.GetState().Code(), 1);
    // Unknown parameters change nothing.
    child->UnregisterComponent(gid(9, 9));
    space.Detach(&seen);
}

TEST_F(TreeTest, ComponentSortsAreStable)
{
    RootModel* root = addRoot("R");
    for (std::uint16_t p : {5, 3, 4, 1})
        root->RegisterComponent(gid(1, p));
    // Parameter 4 now has count 2, the others 1. Sorting by count puts it last, and the equal ones
    // must keep their order of registration: 5, 3, 1, 4.
    root->RegisterComponent(gid(1, 4)); // count 2
    // This is a reference to the model's own vector, so both sorts rearrange the components in
    // place, and the second starts from the result of the first.
    ComponentVector& v = root->Components();
    v.sortByCount();
    std::vector<std::uint16_t> order;
    for (const ComponentPtr& c : v)
        order.push_back(c->GetGID().idParameter());
    EXPECT_EQ(order, (std::vector<std::uint16_t>{5, 3, 1, 4}));
    v.sortByGID();
    order.clear();
    for (const ComponentPtr& c : v)
        order.push_back(c->GetGID().idParameter());
    EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 3, 4, 5}));
}

TEST_F(TreeTest, ChangePropertyFlagsAndRecipients)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    Recorder spaceSeen, rootSeen, childSeen;
    space.Attach(&spaceSeen);
    root->Attach(&rootSeen);
    child->Attach(&childSeen);
    // The short name is emptied so that it cannot add its own flag to the cases below.
    child->Property().shortName.Empty();

    // The flags name what differs from the model: 1 the name, 2 the short name, 4 the image. Each
    // case starts from the property the one before has left. The image is 7 after the second, so
    // the third differs in the name alone and gives 1, not 5.
    struct Case {
        const char* what;
        ModelProperty property;
        unsigned flags;
        bool caption;
    };
    const Case cases[] = {
        {"the same property", ModelProperty(CString("C"), CString(), 0), 0, false},
        {"only the image", ModelProperty(CString("C"), CString(), 7), 4, false},
        {"the name", ModelProperty(CString("D"), CString(), 7), 1, true},
    };
    for (const Case& c : cases) {
        spaceSeen.types.clear();
        rootSeen.types.clear();
        childSeen.types.clear();
        SmartPtr<CmdModelChangeProperty> cmd(new CmdModelChangeProperty(child, c.property));
        EXPECT_EQ(cmd->GetFlags(), c.flags) << c.what;
        // Execute answers 1 even when nothing differs, so its result does not tell whether a
        // change was announced.
        EXPECT_EQ(cmd->Execute(), 1) << c.what;
        const int announced = c.flags ? 1 : 0;
        // The parent and the model itself both hear of a change. The space hears
        // CmdSpaceChangeCaption only when the name has changed, because captions are made of
        // names.
        EXPECT_EQ(rootSeen.count(CmdModelChangeProperty::m_nID), announced) << c.what;
        EXPECT_EQ(childSeen.count(CmdModelChangeProperty::m_nID), announced) << c.what;
        EXPECT_EQ(spaceSeen.count(CmdSpaceChangeCaption::m_nID), c.caption ? 1 : 0) << c.what;
    }
    EXPECT_STREQ(child->Property().name, "D");
    EXPECT_EQ(child->Property().image, 7);

    // A short name that is set differs from the copied (empty) one, and is cleared.
    child->Property().shortName = "short";
    SmartPtr<CmdModelChangeProperty> cmd(new CmdModelChangeProperty(child, child->Property()));
    // Name and image equal the model's own, so the short name is the only difference and flag 2
    // stands alone.
    EXPECT_EQ(cmd->GetFlags(), 2u);
    cmd->Execute();
    EXPECT_TRUE(child->Property().shortName.IsEmpty());

    space.Detach(&spaceSeen);
    root->Detach(&rootSeen);
    child->Detach(&childSeen);
}

TEST_F(TreeTest, DestroyingTheWorstChildLowersItsParent)
{
    RootModel* root = addRoot("R");
    Model* bad = addChild(root, "bad");
    Model* fair = addChild(root, "fair");
    bad->RegisterComponent(gid(3, 1));
    fair->RegisterComponent(gid(3, 2));
    deliverState(bad, gid(3, 1), CStateObject::StateAlarm);
    deliverState(fair, gid(3, 2), CStateObject::StateWarning);
    EXPECT_EQ(root->GetState() & 0x1F, 5);
    // The id is copied while the model is still in the tree, since it is needed after the model
    // has been destroyed.
    const UniqueId badId = bad->GetId();

    Recorder rootSeen;
    root->Attach(&rootSeen);
    SmartPtr<CmdModelDestroy> destroy(new CmdModelDestroy(&space, bad));
    EXPECT_EQ(destroy->Execute(), 1);
    EXPECT_EQ(rootSeen.count(CmdModelDestroy::m_nID), 1);
    // With the alarm gone the root is computed again from the child that is left, and its warning
    // gives 4. Once that child goes too, the root has neither children nor components and falls to
    // 1.
    EXPECT_EQ(root->GetState() & 0x1F, 4);
    EXPECT_EQ(space.GetState().Code(), 4);
    EXPECT_FALSE(space.IsRegister(badId));
    EXPECT_EQ(root->Children().size(), 1u);

    SmartPtr<CmdModelDestroy> destroy2(new CmdModelDestroy(&space, fair));
    destroy2->Execute();
    EXPECT_EQ(root->GetState() & 0x1F, 1);
    EXPECT_EQ(space.GetState().Code(), 1);
    root->Detach(&rootSeen);
}

TEST_F(TreeTest, FindAnswersTheEmptyModelOnlyWhenAsked)
{
    const UniqueId unknown = UniqueId::Generate();
    EXPECT_EQ(space.Find(unknown, true), nullptr);
    // With false an unknown id gives the shared empty model instead of null, so a caller can show
    // its name without a check of its own. With true the caller has to handle null.
    Model* empty = space.Find(unknown, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty, Model::GetEmptyModel());
    EXPECT_EQ(empty->Property().name, local("Удален(а) или никогда не существовал(а)"));
}

TEST_F(TreeTest, ActiveObjectOfTheSpace)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    space.SetIdActiveObject(root->GetId());
    EXPECT_EQ(space.GetActiveObject(), root);
    // A root with no active model below it answers itself.
    EXPECT_EQ(root->GetActiveObject(), root);
    // The child's id is registered, but the active object of a space must be a root. The lookup
    // then gives null, and the stored id is empty afterwards.
    space.SetIdActiveObject(child->GetId()); // not a root model
    EXPECT_EQ(space.GetActiveObject(), nullptr);
    EXPECT_TRUE(space.GetIdActiveObject().IsEmpty());
}

TEST_F(TreeTest, ActivationAnnouncesAndRecordsForRollback)
{
    RootModel* root = addRoot("R");
    Model* a = addChild(root, "A");
    Model* b = addChild(root, "B");
    Recorder seen;
    space.Attach(&seen);
    // Activating a model below a root sets two things, the root in the space and the model in its
    // root, and each is announced by its own command.
    space.Activate(a, true);
    EXPECT_EQ(space.GetActiveObject(), root);
    EXPECT_EQ(root->GetActiveObject(), a);
    EXPECT_EQ(seen.count(CmdRootModelActivate::m_nID), 1);
    EXPECT_EQ(seen.count(CmdModelActivate::m_nID), 1);

    seen.types.clear();
    space.Activate(a, true); // already active: nothing at all
    EXPECT_TRUE(seen.types.empty());
    // The stack is still empty: the first activation left no earlier model to go back to, and the
    // second changed nothing.
    EXPECT_FALSE(space.IsRollbackActivate());

    space.Activate(b, true);
    ASSERT_TRUE(space.IsRollbackActivate());
    // The model being left is recorded, not the one being activated: going from A to B pushes A.
    EXPECT_EQ(space.Rollback().back(), a->GetId());
    CString tips;
    space.GetRollbackTips(tips);
    EXPECT_EQ(tips, local("Назад в <R\\A>"));

    space.RollbackGoto();
    EXPECT_EQ(root->GetActiveObject(), a);
    EXPECT_FALSE(space.IsRollbackActivate()); // going back is not recorded itself

    // A destroyed model's entry is dropped when it reaches the top.
    space.Activate(b, true);
    // The temporary SmartPtr lives to the end of the statement, so the command outlasts its own
    // Execute. The top of the stack now names a model that no longer exists.
    SmartPtr<CmdModelDestroy>(new CmdModelDestroy(&space, a))->Execute();
    space.GetRollbackTips(tips);
    EXPECT_EQ(tips, local("Назад"));
    // Nothing is left to go back to, so the call changes nothing and B stays active.
    space.RollbackGoto();
    EXPECT_EQ(root->GetActiveObject(), b);
    space.Detach(&seen);
}

TEST_F(TreeTest, RollbackKeepsTheNewest257)
{
    RootModel* root = addRoot("R");
    // Creation order is kept in a separate vector because the root sorts its children by bytes,
    // where "10" comes before "2".
    std::vector<Model*> models;
    for (int i = 0; i < 300; ++i)
        models.push_back(addChild(root, std::to_string(i).c_str()));
    for (Model* m : models)
        space.PushRollbackActivate(m);
    ASSERT_EQ(space.Rollback().size(), 257u);
    // 300 entries are pushed and 257 are kept, so the oldest 43 (indexes 0 to 42) fall out and
    // index 43 is at the front.
    EXPECT_EQ(space.Rollback().front(), models[300 - 257]->GetId());
    EXPECT_EQ(space.Rollback().back(), models.back()->GetId());
}

TEST_F(TreeTest, CreateModelProposesTheFirstFreeNameOfTheWholeSpace)
{
    RootModel* r1 = addRoot("R1");
    RootModel* r2 = addRoot("R2");
    // The taken names sit under different roots: 0 under R1 and 1 under R2. A search limited to R1
    // would propose 1; the search over the whole space gives 2.
    addChild(r1, cp1251::fromUtf8("Новый объект 0").c_str());
    addChild(r2, cp1251::fromUtf8("Новый объект 1").c_str());
    r1->Property().image = 3;
    space.CreateModel(r1, false);
    Model* made = r1->Children().Find(local("Новый объект 2"));
    ASSERT_NE(made, nullptr);
    // The new model takes over the image of its parent.
    EXPECT_EQ(made->Property().image, 3);

    // The create dialog may refuse.
    space.setCreateDialog([](ModelProperty&) { return false; });
    // With a null parent the new model would become a root, so an unchanged number of roots shows
    // that the refusal stopped the creation.
    const std::size_t before = space.Children().size();
    space.CreateModel(nullptr, true);
    EXPECT_EQ(space.Children().size(), before);
}

TEST_F(TreeTest, CreateModelFromPathMakesEachModelOnce)
{
    Model* b1 = space.CreateModelFromPath(CString("A\\B"));
    Model* b2 = space.CreateModelFromPath(CString("A\\B"));
    EXPECT_EQ(b1, b2);
    EXPECT_STREQ(b1->Property().name, "B");
    // Models made from a path are placed under a root named "*", so "A\B" becomes "*", A, B. The
    // star has a single child because the second call found A and B instead of making them again.
    Model* star = space.Children().Find(CString("*"));
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->Children().size(), 1u);
    EXPECT_EQ(space.CreateModelFromPath(CString("")), star);
    // The path is two separators with nothing between them. Empty parts make no model, so the star
    // itself is the answer, as for the empty path.
    EXPECT_EQ(space.CreateModelFromPath(CString("\\\\")), star);
}

TEST_F(TreeTest, DestroyModelAsksFirst)
{
    RootModel* root = addRoot("R");
    Model* a = addChild(root, "A");
    Model* b = addChild(root, "B");
    space.Activate(a, true);
    space.Activate(b, true);
    const UniqueId aId = a->GetId();
    int answer = IDNO;
    QString asked;
    // The sink captures answer and asked by reference, so setting the variable is enough to change
    // the next reply. The earlier sink must be put back before the test ends, because these locals
    // go with it.
    auto previous = win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        asked = r.text;
        return answer;
    });
    space.DestroyModel(a);
    EXPECT_EQ(asked, QString::fromUtf8("Вы действительно желаете удалить \"A\"?"));
    EXPECT_TRUE(space.IsRegister(aId));
    // Answering No leaves everything as it was, the rollback entry of A included. After Yes the
    // model is unregistered and there is nothing to go back to.
    EXPECT_EQ(space.Rollback().back(), aId);
    answer = IDYES;
    space.DestroyModel(a);
    EXPECT_FALSE(space.IsRegister(aId));
    EXPECT_FALSE(space.IsRollbackActivate());
    win::setMessageBoxSink(previous);
}

TEST_F(TreeTest, CommandStatesFollowTheLevelOfAccess)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    // A child of a root is made active so that the commands which need a model with a parent have
    // their target.
    space.Activate(child, false);
    const std::vector<UINT> all = {500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511, 512, 513, 514, 515, 516, 517, 520, 521, 522};
    struct Level {
        int level;
        std::vector<UINT> enabled; // with the clipboard holding the format
    };
    // Settings without the use... preferences use both servers.
    ApplicationConfig settings;
    // The global configuration points at a local object, so it is set back to null at the end of
    // the test, before settings goes out of scope.
    setApplicationConfig(&settings);
    // Level 0 enables nothing. Level 1 leaves out 508, 520 and 522, and level 4 adds the last two.
    // 508 is off at all three levels in this setup.
    const Level levels[] = {
        {0, {}},
        {1, {500, 501, 502, 503, 504, 505, 506, 507, 510, 511, 512, 513, 514, 515, 516, 517, 521}},
        {4, {500, 501, 502, 503, 504, 505, 506, 507, 510, 511, 512, 513, 514, 515, 516, 517, 520, 521, 522}},
    };
    for (const Level& l : levels) {
        space.SetLevelAccess(LevelAccess(ERTLevelAccess(l.level)));
        std::vector<UINT> enabled;
        // The callback gets each command's id with its state. Only enabled ids are collected, and
        // the comparison also fixes the order in which they are reported.
        space.UpdateUI([&](UINT id, bool on) { if (on) enabled.push_back(id); }, true);
        EXPECT_EQ(enabled, l.enabled) << "level " << l.level;
    }
    // A root model active as itself: the model commands that need a parent are off.
    space.SetLevelAccess(LevelAccess(ERTLevelAccess(1)));
    space.Activate(root, false);
    // The second argument says whether the clipboard holds the format. 511 and 512 are off even
    // with it, for want of a parent, while 513 stays on.
    EXPECT_FALSE(space.IsCommandEnabled(511, true));
    EXPECT_FALSE(space.IsCommandEnabled(512, true));
    EXPECT_TRUE(space.IsCommandEnabled(513, true));
    EXPECT_FALSE(space.IsCommandEnabled(514, false));
    setApplicationConfig(nullptr);
    (void)all;
}

TEST_F(TreeTest, BatchExecutesInOrderAndUnexecutesBackwards)
{
    // Each command writes "+name" when executed and "-name" when undone, so a single list shows
    // both order and direction. The list is declared before the batch and so outlives the commands
    // that point to it.
    struct Logged : Cmd {
        Logged(std::vector<std::string>* l, const char* n) : log(l), name(n) {}
        unsigned GetTypeID() const override { return 1; }
        using Cmd::Sprint;
        void Sprint(CString& out) override { out = name; }
        int Execute() override { log->push_back(std::string("+") + name); return 1; }
        int Unexecute() override { log->push_back(std::string("-") + name); return 1; }
        std::vector<std::string>* log;
        const char* name;
    };
    std::vector<std::string> log;
    SmartPtr<CmdBatch> batch(new CmdBatch(3));
    for (const char* n : {"A", "B", "C"})
        batch->Push(new Logged(&log, n));
    batch->Execute();
    // Undoing runs from the last command to the first, since a later one may build on what an
    // earlier one did. The Execute after it shows that the batch can be run again.
    batch->Unexecute();
    batch->Execute();
    EXPECT_EQ(log, (std::vector<std::string>{"+A", "+B", "+C", "-C", "-B", "-A", "+A", "+B", "+C"}));
}

} // namespace

namespace {

// The bytes of a space record with the library's own classes: one index counter over classes and
// objects, the component's 14 event bytes, the root's active id and reserved byte.
TEST_F(TreeTest, SpaceRecordBytes)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    child->RegisterComponent(gid(0x0102, 0x0304));
    // The values have distinct bytes, so a swapped or shifted field would show up in the
    // comparison.
    child->Components().front()->OnChgState(spacetest::eventBlock(0x1122334455667788LL, 0xAABBCCDD, CStateObject::StateWarning));
    space.SetActiveObject(root);
    CMemoryFile memory;
    {
        CArchPersist ar(&memory, CArchPersist::store);
        space.store(ar);
    }
    std::string expected;
    // Numbers are appended as they lie in memory, which on a little-endian machine means the low
    // byte first.
    auto raw = [&](const void* p, std::size_t n) { expected.append(static_cast<const char*>(p), n); };
    auto word = [&](std::uint16_t v) { raw(&v, 2); };
    auto dword = [&](std::uint32_t v) { raw(&v, 4); };
    auto id = [&](const UniqueId& u) {
        const std::uint64_t v = u.value();
        raw(&v, 8);
    };
    // One length byte and then the characters, without a terminator. This holds only for texts
    // short enough for a single length byte, as the names here are.
    auto text = [&](const CString& s) {
        expected += char(s.GetLength());
        expected += s.toStdString();
    };
    // A class met for the first time is written as 0xFFFF, its schema, the length of its name and
    // the name. Later objects of the class refer to its index instead.
    auto newClass = [&](std::uint16_t schema, const char* tag) {
        word(0xFFFF);
        word(schema);
        word(std::uint16_t(std::strlen(tag)));
        expected += tag;
    };
    // The leading number, read back below as reserved, comes before the count of roots.
    dword(0);
    dword(1);
    newClass(3, "CPhysicalGroup"); // index 1, the root object 2
    // A model's children come first, then its components, and only then its own id and names. The
    // child's whole record therefore lies inside the root's, ahead of the root's own fields.
    dword(1);
    newClass(3, "CPhysicalModel"); // index 3, the child object 4
    dword(0);
    dword(1);
    newClass(1, "CPhysicalComponent"); // index 5, the component object 6
    // The registration count of the component, 1 after a single RegisterComponent, followed by its
    // parameter.
    dword(1);
    dword(gid(0x0102, 0x0304).toUINT());
    const CValueEvent event(0x1122334455667788LL, 0xAABBCCDD, CStateObject::StateWarning);
    raw(&event, 14);
    id(child->GetId());
    text(child->Storage().GetName());
    text(CString("C"));
    dword(0);
    dword(0); // the root's components
    id(root->GetId());
    text(root->Storage().GetName());
    text(CString("R"));
    dword(0);
    id(root->GetIdActiveObject());
    expected += '\0';
    id(root->GetId()); // the active root
    // Both sides are turned into hex so that a failure prints readable text, not raw bytes.
    EXPECT_EQ(QByteArray::fromStdString(memory.Bytes()).toHex().toStdString(), QByteArray::fromStdString(expected).toHex().toStdString());

    // A second model of a class already written refers to it by index (0x8000 | 3).
    addChild(root, "D");
    CMemoryFile again;
    {
        CArchPersist ar(&again, CArchPersist::store);
        space.store(ar);
    }
    // Index 3 is the class CPhysicalModel, so the reference is 0x8003, stored as 03 80.
    EXPECT_NE(again.Bytes().find(std::string("\x03\x80", 2)), std::string::npos);

    // Read back: the same tree.
    CMemoryFile in(again.Bytes());
    CArchPersist ar(&in, CArchPersist::load);
    DWORD reserved = 1;
    ModelVector roots;
    // Reading follows the order of store: the leading number, then the roots. The number starts as
    // 1 so that it differs from the 0 written.
    ASSERT_TRUE(ar.ReadValue(reserved));
    roots.Serialize(ar);
    ASSERT_FALSE(ar.Failed()) << ar.FailReason();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots.front()->GetId(), root->GetId());
    EXPECT_EQ(roots.front()->Children().size(), 2u);
    const Component* c = roots.front()->Children().Find(CString("C"))->Components().front().get();
    EXPECT_EQ(c->GetGID(), gid(0x0102, 0x0304));
    EXPECT_EQ(c->GetState().Code(), CStateObject::StateWarning);
    // The registration count is part of the record, so the component read back still needs one
    // UnregisterComponent to leave.
    EXPECT_EQ(c->GetPersistRef(), 1);
}

} // namespace
