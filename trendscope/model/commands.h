#pragma once
// The undoable edits of an oscillograph set. Each command holds what it needs to run again
// after an undo: the groups and graphs it adds or removes are held by reference, so an undone
// removal puts back the very same objects. The model is not counted (it outlives its history).
//
// Unexecute does what the inverse command does, with the same target and data.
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

// Adds the item to the target (`add`) or takes it from the target; defined beside the commands,
// where the targets are complete.
void applyEdit(Model* model, const GroupPtr& group, bool add);
void applyEdit(const GroupPtr& group, const ComponentVector& graphs, bool add);
void applyEdit(Model* model, const Bookmark& bookmark, bool add);

// One of a pair of inverse edits: the object it changes and what it adds to it (`Adds`) or takes
// from it. Its undo is the other edit of the pair with the same target and item, so an undone
// removal puts back the very same objects.
template <class Target, class Item, bool Adds>
class CmdEdit : public Command {
public:
    template <class T, class I>
    CmdEdit(T target, const I& item) : m_target(target), m_item(item) {}

    int Execute() override { return edit(Adds); }
    int Unexecute() override { return edit(!Adds); }

protected:
    int edit(bool add)
    {
        applyEdit(m_target, m_item, add);
        return 1;
    }

    Target m_target;
    Item m_item;
};

// (model, group)
using CmdAppendGroup = phm::CmdKind<CmdEdit<Model*, GroupPtr, true>, 4100, "Append group graphins">;
using CmdRemoveGroup = phm::CmdKind<CmdEdit<Model*, GroupPtr, false>, 4101, "Remove group graphics">;
// (group, graphs)
using CmdCreateComp = phm::CmdKind<CmdEdit<GroupPtr, ComponentVector, true>, 4102, "Create graph component">;
using CmdDestroyComp = phm::CmdKind<CmdEdit<GroupPtr, ComponentVector, false>, 4103, "destroy graph component">;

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

// (model, bookmark). Adding puts one bookmark in; its undo removes that one bookmark only, so
// equal bookmarks the user made before survive. Removing takes one bookmark equal to the given
// one; its undo puts one back.
using CmdAppendBookmark = phm::CmdKind<CmdEdit<Model*, Bookmark, true>, 4105, "append bookmark">;
using CmdRemoveBookmark = phm::CmdKind<CmdEdit<Model*, Bookmark, false>, 4106, "remove bookmark">;

} // namespace trendscope
