/*
 * Carries out the creation, removal and editing of models and tells observers about each change. A
 * command holds counted references to its models. CmdModelDestroy and CmdModelChangeProperty also
 * record what they need from the model in their constructors, so Execute works from what was true
 * when the command was built. Execute changes the tree or the model first and then passes the
 * command itself as the message, mostly through NotifyTree.
 */
#include "modelspace_mfc/cmd/modelcmds.h"

#include "modelspace_mfc/space/space.h"

PHM_BEGIN_NAMESPACE

void NotifyTree(Space* space, Model* model, Cmd* cmd)
{
    // A model without a parent is announced through the space, even if it is itself a root model.
    // With a parent, a missing root means that nobody is told: the space does not step in.
    if (model && model->GetParent()) {
        if (RootModel* root = model->GetRoot())
            root->Notify(nullptr, cmd);
    } else if (space) {
        space->Notify(nullptr, cmd);
    }
}

CmdModelBase::~CmdModelBase() = default;

CmdModelCreate::CmdModelCreate(Space* space, Model* parent, Model* model) : CmdKind(model), m_space(space), m_parent(parent) {}

CmdModelCreate::~CmdModelCreate() = default;

int CmdModelCreate::Execute()
{
    Model* model = m_model.get();
    if (!model)
        return 0;
    // Creation comes before insertion, and the notice follows both, so observers find a created
    // model already in its list.
    model->Create(m_space, m_parent.get());
    if (m_parent)
        m_parent->Children().Insert(model);
    else if (m_space)
        m_space->Children().Insert(model);
    NotifyTree(m_space, model, this);
    model->OnUpdateState(CStateObject(std::uint8_t(model->GetState())), true);
    return 1;
}

// The parent is recorded here because Execute needs it after the model has left the tree.
CmdModelDestroy::CmdModelDestroy(Space* space, Model* model) : CmdKind(model), m_space(space), m_parent(model ? model->GetParent() : nullptr)
{
}

CmdModelDestroy::~CmdModelDestroy() = default;

int CmdModelDestroy::Execute()
{
    Model* model = m_model.get();
    if (!model)
        return 0;
    // Deactivation comes first, while the model is still in the tree and its parent can be read.
    if (m_space)
        m_space->Deactivate(model, !model->GetParent(), false);
    // The root's active model is not counted: one that goes with the destroyed subtree must not
    // stay behind as a dangling active model.
    if (RootModel* root = model->GetParent() ? model->GetRoot() : nullptr) {
        // Climbs from the active model towards the root. With root > A > B active and A being
        // destroyed, the walk meets B, then A, and the root itself becomes active; an active model
        // outside the subtree is left alone.
        for (Model* m = root->GetActiveObject(); m; m = m->GetParent()) {
            if (m == model) {
                root->SetActiveObject(root);
                break;
            }
        }
    }
    if (m_parent)
        m_parent->Children().Remove(model);
    else if (m_space)
        m_space->Children().Remove(model);
    // The tree is told through the parent's root (the model is out of it already).
    if (m_parent) {
        if (RootModel* root = m_parent->GetRoot())
            root->Notify(nullptr, this);
    } else if (m_space) {
        m_space->Notify(nullptr, this);
    }
    // The model is destroyed only after the notice, so observers still receive it intact.
    model->Destroy(true);
    if (m_parent)
        m_parent->OnUpdateState(CStateObject(0), false);
    else if (m_space)
        m_space->updateState(CStateObject(0));
    return 1;
}

CmdModelChangeProperty::CmdModelChangeProperty(Model* model, const ModelProperty& property) : CmdKind(model), m_property(property)
{
    const ModelProperty& now = model->Property();
    // The flags are fixed at construction; a later change of the model does not alter them.
    if (!(m_property.name == now.name))
        m_flags |= ChangedName;
    if (!(m_property.shortName == now.shortName))
        m_flags |= ChangedShortName;
    if (m_property.image != now.image)
        m_flags |= ChangedImage;
}

int CmdModelChangeProperty::Execute()
{
    Model* model = m_model.get();
    if (!model || m_flags == 0)
        return 1;
    model->Property().name = m_property.name;
    model->Property().shortName = m_property.shortName;
    model->Property().image = m_property.image;
    Space* space = model->GetSpace();
    NotifyTree(space, model, this);
    model->Notify(nullptr, this);
    // A changed image alone leaves captions as they are, so no caption notice is sent for it.
    if ((m_flags & (ChangedName | ChangedShortName)) && space) {
        // Made on the heap: an observer that keeps a reference for a while must not free a local.
        SmartPtr<CmdSpaceChangeCaption> caption(new CmdSpaceChangeCaption);
        space->Notify(nullptr, caption.get());
    }
    return 1;
}

int CmdModelChangeState::Execute()
{
    Model* model = m_model.get();
    if (!model)
        return 0;
    NotifyTree(model->GetSpace(), model, this);
    model->Notify(nullptr, this);
    return 1;
}

PHM_END_NAMESPACE
