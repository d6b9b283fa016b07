/*
 * Carries out the undoable edits. The applyEdit overloads choose the model or group call by the
 * item's type, and the flag picks between a call and its inverse, so one edit template serves both
 * doing and undoing.
 */
#include "trendscope/model/commands.h"

#include "trendscope/model/model.h"

namespace trendscope {

void applyEdit(Model* model, const GroupPtr& group, bool add)
{
    if (add)
        model->appendGroup(group.get());
    else
        model->removeGroup(group.get());
}

void applyEdit(const GroupPtr& group, const ComponentVector& graphs, bool add)
{
    if (add)
        group->appendComponents(graphs);
    else
        group->removeComponents(graphs);
}

void applyEdit(Model* model, const Bookmark& bookmark, bool add)
{
    if (add)
        model->addBookmark(bookmark);
    else
        model->removeBookmark(bookmark);
}

CmdChangePropertyComp::CmdChangePropertyComp(Component* graph, const QString& name, const QVariant& value)
    : m_graph(graph), m_name(name), m_value(value)
{
    if (graph)
        m_oldValue = graph->property(m_name.toLatin1().constData());
}
int CmdChangePropertyComp::Execute()
{
    if (!m_graph)
        return 0;
    m_graph->setProperty(m_name.toLatin1().constData(), m_value);
    return 1;
}
// Runs a temporary command that sets the value read at construction, so undo returns to that value
// and not to one set between construction and Execute.
int CmdChangePropertyComp::Unexecute() { return CmdChangePropertyComp(m_graph.get(), m_name, m_oldValue).Execute(); }

} // namespace trendscope
