#pragma once
// The commands that announce the changes of a model space and its trees (4098-4109). The create,
// destroy, property and state commands carry out their change when executed; the others are
// messages that their senders build, pass to the observers and destroy.
//
// To notify the tree of a model is to notify its root model when it has a parent, else the space.
// Every command holds counted references to its models; the space is not counted.
#include "modelspace_mfc/cmd/cmd.h"
#include "modelspace_mfc/model/model.h"

PHM_BEGIN_NAMESPACE

class Space;

class PHM_API CmdSpaceChangeState : public CmdKind<Cmd, 4098, "Change state phSpace"> {};

class PHM_API CmdSpaceChangeCaption : public CmdKind<Cmd, 4099, "change caption phSpace"> {};

// A command about one model.
class PHM_API CmdModelBase : public Cmd {
public:
    Model* GetModel() const { return m_model.get(); }

protected:
    explicit CmdModelBase(Model* model) : m_model(model) {}
    ~CmdModelBase() override;
    SmartPtr<Model> m_model;
};

class PHM_API CmdModelCreate : public CmdKind<CmdModelBase, 4100, "Create phModel"> {
public:
    CmdModelCreate(Space* space, Model* parent, Model* model);
    ~CmdModelCreate() override;
    // Creates the model, inserts it under the parent (the space's roots for none), notifies the
    // tree and recomputes the model's state; answers 1.
    int Execute() override;
    Model* GetParent() const { return m_parent.get(); }

private:
    Space* m_space;
    SmartPtr<Model> m_parent;
};

class PHM_API CmdModelDestroy : public CmdKind<CmdModelBase, 4101, "Destroy phModel"> {
public:
    // The model's present parent is taken too; the model must not be null.
    CmdModelDestroy(Space* space, Model* model);
    ~CmdModelDestroy() override;
    // Deactivates, removes, notifies the tree, destroys with the storage and lets the parent (or
    // the space) recompute; answers 1.
    int Execute() override;
    Model* GetParent() const { return m_parent.get(); }

private:
    Space* m_space;
    SmartPtr<Model> m_parent;
};

class PHM_API CmdModelActivate : public CmdKind<CmdModelBase, 4102, "Activate phModel"> {
public:
    explicit CmdModelActivate(Model* model) : CmdKind(model) {}
};

class PHM_API CmdModelDeactivate : public CmdKind<CmdModelBase, 4103, "Deactivate phModel"> {
public:
    explicit CmdModelDeactivate(Model* model) : CmdKind(model) {}
};

class PHM_API CmdRootModelActivate : public CmdKind<CmdModelBase, 4104, "Activate phRootModel"> {
public:
    explicit CmdRootModelActivate(Model* model) : CmdKind(model) {}
};

class PHM_API CmdRootModelDeactivate : public CmdKind<CmdModelBase, 4105, "Deactivate phRootModel"> {
public:
    explicit CmdRootModelDeactivate(Model* model) : CmdKind(model) {}
};

class PHM_API CmdModelChangeProperty : public CmdKind<CmdModelBase, 4106, "Change property phModel"> {
public:
    enum : unsigned { ChangedName = 1, ChangedShortName = 2, ChangedImage = 4 };
    // Compares `property` with the model's present one; the model must not be null.
    CmdModelChangeProperty(Model* model, const ModelProperty& property);
    // Without a change answers 1 and does nothing; else assigns, notifies the tree and the model
    // and, for a changed name or short name, the space with a CmdSpaceChangeCaption.
    int Execute() override;
    unsigned GetFlags() const { return m_flags; }
    const ModelProperty& GetProperty() const { return m_property; }

private:
    ModelProperty m_property;
    unsigned m_flags = 0;
};

class PHM_API CmdModelChangeState : public CmdKind<CmdModelBase, 4107, "Change state phModel"> {
public:
    explicit CmdModelChangeState(Model* model) : CmdKind(model) {}
    // Notifies the tree of the model, then the model; answers 1.
    int Execute() override;
};

class PHM_API CmdComponentEnter : public CmdKind<Cmd, 4108, "ph component enter"> {
public:
    explicit CmdComponentEnter(const GID_Par& gid) : m_gid(gid) {}
    const GID_Par& GetGID() const { return m_gid; }

private:
    GID_Par m_gid;
};

class PHM_API CmdComponentLeave : public CmdKind<Cmd, 4109, "ph component leave"> {
public:
    explicit CmdComponentLeave(const GID_Par& gid) : m_gid(gid) {}
    const GID_Par& GetGID() const { return m_gid; }

private:
    GID_Par m_gid;
};

// Passes `cmd` to the observers of the model's tree: its root model when it has a parent, else
// the space.
PHM_API void NotifyTree(Space* space, Model* model, Cmd* cmd);

PHM_END_NAMESPACE
