/*
 * Renames a model through its space when it has one, and otherwise sets the simplified name on the
 * model directly. Without a model nothing is done, and the result is still 1.
 */
#include "modelspace/phcmd.h"

#include "modelspace/phspace.h"

namespace phm {
inline namespace PHM_GENERATION {

CmdModelNameChange::CmdModelNameChange(const ModelPtr& model, const QString& name) : m_model(model), m_name(name) {}

CmdModelNameChange::~CmdModelNameChange() = default;

void CmdModelNameChange::Sprint(CString& out) { out = "Changed name phModel"; }

int CmdModelNameChange::Execute()
{
    if (!m_model)
        return 1;
    if (Space* space = m_model->space())
        space->renameModel(m_model, m_name);
    else
        m_model->setName(m_name.simplified());
    return 1;
}

} // namespace PHM_GENERATION
} // namespace phm
