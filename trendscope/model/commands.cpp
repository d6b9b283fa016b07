#include "trendscope/model/commands.h"

#include "trendscope/model/model.h"

namespace trendscope {

void CmdAppendGroup::Sprint(CString& out) { out = "Append group graphins"; }
int CmdAppendGroup::Execute()
{
    m_model->appendGroup(m_group.get());
    return 1;
}
int CmdAppendGroup::Unexecute() { return CmdRemoveGroup(m_model, m_group.get()).Execute(); }

void CmdRemoveGroup::Sprint(CString& out) { out = "Remove group graphics"; }
int CmdRemoveGroup::Execute()
{
    m_model->removeGroup(m_group.get());
    return 1;
}
int CmdRemoveGroup::Unexecute() { return CmdAppendGroup(m_model, m_group.get()).Execute(); }

void CmdCreateComp::Sprint(CString& out) { out = "Create graph component"; }
int CmdCreateComp::Execute()
{
    m_group->appendComponents(m_graphs);
    return 1;
}
int CmdCreateComp::Unexecute() { return CmdDestroyComp(m_group.get(), m_graphs).Execute(); }

void CmdDestroyComp::Sprint(CString& out) { out = "destroy graph component"; }
int CmdDestroyComp::Execute()
{
    m_group->removeComponents(m_graphs);
    return 1;
}
int CmdDestroyComp::Unexecute() { return CmdCreateComp(m_group.get(), m_graphs).Execute(); }

CmdChangePropertyComp::CmdChangePropertyComp(Component* graph, const QString& name, const QVariant& value)
    : m_graph(graph), m_name(name), m_value(value)
{
    if (graph)
        m_oldValue = graph->property(m_name.toLatin1().constData());
}
void CmdChangePropertyComp::Sprint(CString& out) { out = "Change property component"; }
int CmdChangePropertyComp::Execute()
{
    if (!m_graph)
        return 0;
    m_graph->setProperty(m_name.toLatin1().constData(), m_value);
    return 1;
}
int CmdChangePropertyComp::Unexecute() { return CmdChangePropertyComp(m_graph.get(), m_name, m_oldValue).Execute(); }

void CmdAppendBookmark::Sprint(CString& out) { out = "append bookmark"; }
int CmdAppendBookmark::Execute()
{
    m_model->addBookmark(m_bookmark);
    return 1;
}
int CmdAppendBookmark::Unexecute() { return CmdRemoveBookmark(m_model, m_bookmark).Execute(); }

void CmdRemoveBookmark::Sprint(CString& out) { out = "remove bookmark"; }
int CmdRemoveBookmark::Execute()
{
    m_model->removeBookmark(m_bookmark);
    return 1;
}
int CmdRemoveBookmark::Unexecute() { return CmdAppendBookmark(m_model, m_bookmark).Execute(); }

} // namespace trendscope
