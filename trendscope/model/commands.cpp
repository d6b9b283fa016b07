#include "trendscope/model/commands.h"

#include "trendscope/model/model.h"

namespace trendscope {

int CmdAppendGroup::Execute()
{
    m_target->appendGroup(m_item.get());
    return 1;
}
int CmdAppendGroup::Unexecute() { return CmdRemoveGroup(m_target, m_item.get()).Execute(); }

int CmdRemoveGroup::Execute()
{
    m_target->removeGroup(m_item.get());
    return 1;
}
int CmdRemoveGroup::Unexecute() { return CmdAppendGroup(m_target, m_item.get()).Execute(); }

int CmdCreateComp::Execute()
{
    m_target->appendComponents(m_item);
    return 1;
}
int CmdCreateComp::Unexecute() { return CmdDestroyComp(m_target.get(), m_item).Execute(); }

int CmdDestroyComp::Execute()
{
    m_target->removeComponents(m_item);
    return 1;
}
int CmdDestroyComp::Unexecute() { return CmdCreateComp(m_target.get(), m_item).Execute(); }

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
int CmdChangePropertyComp::Unexecute() { return CmdChangePropertyComp(m_graph.get(), m_name, m_oldValue).Execute(); }

int CmdAppendBookmark::Execute()
{
    m_target->addBookmark(m_item);
    return 1;
}
int CmdAppendBookmark::Unexecute() { return CmdRemoveBookmark(m_target, m_item).Execute(); }

int CmdRemoveBookmark::Execute()
{
    m_target->removeBookmark(m_item);
    return 1;
}
int CmdRemoveBookmark::Unexecute() { return CmdAppendBookmark(m_target, m_item).Execute(); }

} // namespace trendscope
