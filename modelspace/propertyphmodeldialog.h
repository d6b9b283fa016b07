#pragma once
// PropertyPhModelDialog: a model's identifier, its name (which the user may change) and how many
// models and parameters its subtree and the whole space hold. The name is checked while it is
// typed (rules N1-N3 of phnamerules.h; a trailing dot is allowed here); OK renames the model once,
// without undo, when the name was changed. The counts are taken when the dialog is built.
// GUI thread only.
#include "modelspace/schemespace_api.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
}
} // namespace phm

class SCHEMESPACE_API PropertyPhModelDialog : public QDialog {
    Q_OBJECT
public:
    // The model is not owned: the caller's reference keeps it alive while the dialog runs.
    PropertyPhModelDialog(phm::Model* model, QWidget* parent);
    ~PropertyPhModelDialog() override;

    void accept() override;

private:
    void onNameChanged();

    phm::Model* m_model;
    QLabel* m_labelUID;
    QLineEdit* m_editName;
    QLabel* m_labelExclamation;
    QLabel* m_labelCountsNode;
    QLabel* m_labelCountsParameter;
    QLabel* m_labelCountsParameterWithSignaling;
    QDialogButtonBox* m_buttonBox;
};
