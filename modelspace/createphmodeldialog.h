#pragma once
// CreatePhModelDialog: the modal dialog in which the user names a new model. The name is checked
// while it is typed (phnamerules.h): a broken rule frames the edit in red, shows the exclamation
// mark and the message as tool tip and disables OK.
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class SCHEMESPACE_API CreatePhModelDialog : public QDialog {
    Q_OBJECT
public:
    // `siblings` is the list the new model will stand in; not owned, it outlives the dialog.
    CreatePhModelDialog(phm::ModelVector* siblings, const QString& name, const QString& title, QWidget* parent);
    ~CreatePhModelDialog() override;

    // The text as typed (not trimmed).
    QString name() const;
    void checkName();

private:
    phm::ModelVector* m_siblings;
    QLineEdit* m_editName;
    QLabel* m_labelExclamation;
    QDialogButtonBox* m_buttonBox;
};
