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

class PHM_API CmdSpaceChangeState : public Cmd {
public:
    static constexpr unsigned m_nID = 4098;
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Change state phSpace"; }
};

class PHM_API CmdSpaceChangeCaption : public Cmd {
public:
    static constexpr unsigned m_nID = 4099;
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "change caption phSpace"; }
};

// A command about one model.
class PHM_API CmdModelBase : public Cmd {
public:
    Model* GetModel() const { return m_model.get(); }

protected:
    explicit CmdModelBase(Model* model) : m_model(model) {}
    ~CmdModelBase() override;
    SmartPtr<Model> m_model;
};

class PHM_API CmdModelCreate : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4100;
    CmdModelCreate(Space* space, Model* parent, Model* model);
    ~CmdModelCreate() override;
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Create phModel"; }
    // Creates the model, inserts it under the parent (the space's roots for none), notifies the
    // tree and recomputes the model's state; answers 1.
    int Execute() override;
    Model* GetParent() const { return m_parent.get(); }

private:
    Space* m_space;
    SmartPtr<Model> m_parent;
};

class PHM_API CmdModelDestroy : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4101;
    // The model's present parent is taken too; the model must not be null.
    CmdModelDestroy(Space* space, Model* model);
    ~CmdModelDestroy() override;
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Destroy phModel"; }
    // Deactivates, removes, notifies the tree, destroys with the storage and lets the parent (or
    // the space) recompute; answers 1.
    int Execute() override;
    Model* GetParent() const { return m_parent.get(); }

private:
    Space* m_space;
    SmartPtr<Model> m_parent;
};

class PHM_API CmdModelActivate : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4102;
    explicit CmdModelActivate(Model* model) : CmdModelBase(model) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Activate phModel"; }
};

class PHM_API CmdModelDeactivate : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4103;
    explicit CmdModelDeactivate(Model* model) : CmdModelBase(model) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Deactivate phModel"; }
};

class PHM_API CmdRootModelActivate : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4104;
    explicit CmdRootModelActivate(Model* model) : CmdModelBase(model) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Activate phRootModel"; }
};

class PHM_API CmdRootModelDeactivate : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4105;
    explicit CmdRootModelDeactivate(Model* model) : CmdModelBase(model) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Deactivate phRootModel"; }
};

class PHM_API CmdModelChangeProperty : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4106;
    enum : unsigned { ChangedName = 1, ChangedShortName = 2, ChangedImage = 4 };
    // Compares `property` with the model's present one; the model must not be null.
    CmdModelChangeProperty(Model* model, const ModelProperty& property);
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Change property phModel"; }
    // Without a change answers 1 and does nothing; else assigns, notifies the tree and the model
    // and, for a changed name or short name, the space with a CmdSpaceChangeCaption.
    int Execute() override;
    unsigned GetFlags() const { return m_flags; }
    const ModelProperty& GetProperty() const { return m_property; }

private:
    ModelProperty m_property;
    unsigned m_flags = 0;
};

class PHM_API CmdModelChangeState : public CmdModelBase {
public:
    static constexpr unsigned m_nID = 4107;
    explicit CmdModelChangeState(Model* model) : CmdModelBase(model) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "Change state phModel"; }
    // Notifies the tree of the model, then the model; answers 1.
    int Execute() override;
};

class PHM_API CmdComponentEnter : public Cmd {
public:
    static constexpr unsigned m_nID = 4108;
    explicit CmdComponentEnter(const GID_Par& gid) : m_gid(gid) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "ph component enter"; }
    const GID_Par& GetGID() const { return m_gid; }

private:
    GID_Par m_gid;
};

class PHM_API CmdComponentLeave : public Cmd {
public:
    static constexpr unsigned m_nID = 4109;
    explicit CmdComponentLeave(const GID_Par& gid) : m_gid(gid) {}
    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = "ph component leave"; }
    const GID_Par& GetGID() const { return m_gid; }

private:
    GID_Par m_gid;
};

// Passes `cmd` to the observers of the model's tree: its root model when it has a parent, else
// the space.
PHM_API void NotifyTree(Space* space, Model* model, Cmd* cmd);

PHM_END_NAMESPACE
