#pragma once
// The undoable edits of an oscillograph set. Each command holds what it needs to run again
// after an undo: the groups and graphs it adds or removes are held by reference, so an undone
// removal puts back the very same objects. The model is not counted (it outlives its history).
//
// Unexecute runs the inverse command (built on the stack) with the same target and data.
// Commands come from the model space's command heap and are executed through Model::execute.
#include "modelspace_mfc/cmd/cmd.h"
#include "trendscope/model/bookmark.h"
#include "trendscope/model/component.h"
#include "trendscope/model/group.h"

#include <QString>
#include <QVariant>

namespace trendscope {

class Model;

class Command : public phm::Cmd {
public:
    using phm::Cmd::Sprint;
};

class CmdAppendGroup : public Command {
public:
    static constexpr unsigned kTypeId = 4100;
    CmdAppendGroup(Model* model, Group* group) : m_model(model), m_group(group) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    Model* m_model;
    GroupPtr m_group;
};

class CmdRemoveGroup : public Command {
public:
    static constexpr unsigned kTypeId = 4101;
    CmdRemoveGroup(Model* model, Group* group) : m_model(model), m_group(group) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    Model* m_model;
    GroupPtr m_group;
};

class CmdCreateComp : public Command {
public:
    static constexpr unsigned kTypeId = 4102;
    CmdCreateComp(Group* group, const ComponentVector& graphs) : m_group(group), m_graphs(graphs) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    GroupPtr m_group;
    ComponentVector m_graphs;
};

class CmdDestroyComp : public Command {
public:
    static constexpr unsigned kTypeId = 4103;
    CmdDestroyComp(Group* group, const ComponentVector& graphs) : m_group(group), m_graphs(graphs) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    GroupPtr m_group;
    ComponentVector m_graphs;
};

class CmdChangePropertyComp : public Command {
public:
    static constexpr unsigned kTypeId = 4104;
    // Reads the old value from the graph at once.
    CmdChangePropertyComp(Component* graph, const QString& name, const QVariant& value);
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    ComponentPtr m_graph;
    QString m_name;
    QVariant m_value;
    QVariant m_oldValue;
};

// Adds one bookmark; its undo removes that one bookmark only, so equal bookmarks the user made
// before survive.
class CmdAppendBookmark : public Command {
public:
    static constexpr unsigned kTypeId = 4105;
    CmdAppendBookmark(Model* model, const Bookmark& bookmark) : m_model(model), m_bookmark(bookmark) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    Model* m_model;
    Bookmark m_bookmark;
};

// Removes one bookmark equal to the given one; its undo puts one back.
class CmdRemoveBookmark : public Command {
public:
    static constexpr unsigned kTypeId = 4106;
    CmdRemoveBookmark(Model* model, const Bookmark& bookmark) : m_model(model), m_bookmark(bookmark) {}
    unsigned GetTypeID() const override { return kTypeId; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;

private:
    Model* m_model;
    Bookmark m_bookmark;
};

} // namespace trendscope
