#pragma once
// The parameter picker as a Qt plug-in (ParamPicker.so): the manager-parameter interface
// (core/plugin/managerparameterinterface.h). selectParameters runs the selection dialog
// (mainwindow.h) modally on the calling thread, which must be the GUI thread, and answers the
// selected parameters when it is accepted, an empty list otherwise. The plug-in object has no
// state of its own: everything of a call lives in that call's dialog.
#include "core/plugin/managerparameterinterface.h"

#include <QObject>

class ManagerParameterImpl : public QObject, public ManagerParameterInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.ulvo.tyvela.managerparameter")
    Q_INTERFACES(ManagerParameterInterface)
public:
    ManagerParameterImpl();
    ~ManagerParameterImpl() override;

    QList<DescribeParameter> selectParameters(uint flags, AbstractFilterDescibeList* filter, QWidget* parent) override;
    void closeAll() override;
};
