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

// What an edit and its inverse both carry: the object they change and what they add to it or
// take from it.
template <class Target, class Item>
class CmdEdit : public Command {
public:
    template <class T, class I>
    CmdEdit(T target, const I& item) : m_target(target), m_item(item) {}

protected:
    Target m_target;
    Item m_item;
};

class CmdAppendGroup : public phm::CmdKind<CmdEdit<Model*, GroupPtr>, 4100, "Append group graphins"> {
public:
    using CmdKind::CmdKind; // (model, group)
    int Execute() override;
    int Unexecute() override;
};

class CmdRemoveGroup : public phm::CmdKind<CmdEdit<Model*, GroupPtr>, 4101, "Remove group graphics"> {
public:
    using CmdKind::CmdKind; // (model, group)
    int Execute() override;
    int Unexecute() override;
};

class CmdCreateComp : public phm::CmdKind<CmdEdit<GroupPtr, ComponentVector>, 4102, "Create graph component"> {
public:
    using CmdKind::CmdKind; // (group, graphs)
    int Execute() override;
    int Unexecute() override;
};

class CmdDestroyComp : public phm::CmdKind<CmdEdit<GroupPtr, ComponentVector>, 4103, "destroy graph component"> {
public:
    using CmdKind::CmdKind; // (group, graphs)
    int Execute() override;
    int Unexecute() override;
};

class CmdChangePropertyComp : public phm::CmdKind<Command, 4104, "Change property component"> {
public:
    // Reads the old value from the graph at once.
    CmdChangePropertyComp(Component* graph, const QString& name, const QVariant& value);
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
class CmdAppendBookmark : public phm::CmdKind<CmdEdit<Model*, Bookmark>, 4105, "append bookmark"> {
public:
    using CmdKind::CmdKind; // (model, bookmark)
    int Execute() override;
    int Unexecute() override;
};

// Removes one bookmark equal to the given one; its undo puts one back.
class CmdRemoveBookmark : public phm::CmdKind<CmdEdit<Model*, Bookmark>, 4106, "remove bookmark"> {
public:
    using CmdKind::CmdKind; // (model, bookmark)
    int Execute() override;
    int Unexecute() override;
};

} // namespace trendscope
