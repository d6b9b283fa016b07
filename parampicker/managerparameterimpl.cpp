#include "parampicker/managerparameterimpl.h"

#include "parampicker/mainwindow.h"
#include "parampicker/translation.h"

ManagerParameterImpl::ManagerParameterImpl() = default;

ManagerParameterImpl::~ManagerParameterImpl() = default;

QList<DescribeParameter> ManagerParameterImpl::selectParameters(uint flags, AbstractFilterDescibeList* filter,
                                                                QWidget* parent)
{
    QList<DescribeParameter> chosen;
    parampicker::installTranslation();
    MainWindow dialog(parent);
    dialog.setFilterParameterList(flags, filter);
    // exec shows the dialog itself: a dialog shown before exec would not become modal.
    if (dialog.exec() == QDialog::Accepted)
        chosen = dialog.selectedParameterList();
    return chosen;
}

// A dialog exists only inside selectParameters: nothing outlives a call.
void ManagerParameterImpl::closeAll() {}
