#pragma once
// phm::CmdModelNameChange: renames a model. The space's item model and the model property dialog
// build it, execute it once and drop it; it is never undone (Unexecute does nothing).
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"
#include "modelspace_mfc/cmd/cmd.h"

#include <QString>

namespace phm {
inline namespace PHM_GENERATION {

class SCHEMESPACE_API CmdModelNameChange : public Cmd {
public:
    static constexpr unsigned m_nID = 4098;

    CmdModelNameChange(const ModelPtr& model, const QString& name);
    ~CmdModelNameChange() override;

    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    // "Changed name phModel".
    void Sprint(CString& out) override;
    // The name simplified, then the space's captionChanged (also when nothing changed); 1.
    int Execute() override;

private:
    ModelPtr m_model;
    QString m_name;
};

} // namespace PHM_GENERATION
} // namespace phm
