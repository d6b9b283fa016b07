#pragma once
// The parameter picker's manager-parameter interface: a Qt tool lets the user choose parameters of
// the project in the picker's modal dialog (the Qt plug-in in ParamPicker).
//
//     if (ManagerParameterInterface* picker = ManagerParameterPlugin::load()) {
//         const QList<DescribeParameter> chosen = picker->selectParameters(
//             DescribeParameter::ShowFlagParameterAnalog | 0x8000, filter, this);
//         ...
//     }
//
// selectParameters runs the dialog on the calling thread, which must be the GUI thread, in a
// nested event loop. Callers never delete the interface: the object behind it belongs to the
// plug-in.
#include "core/model/describeparameter.h"
#include "core/plugin/qtplugins.h"

#include <QList>
#include <QObject>

class AbstractFilterDescibeList;
class QWidget;

class ManagerParameterInterface {
public:
    // Flags: the kinds offered in the low four bits (DescribeParameter::ShowFlag: 1 analog, 2
    // discrete, 4 outflow, 8 string), 0x8000 for a single selection (else several). Only records
    // that `filter` accepts are offered (all with null); the picker's own filters hold their own
    // references to it. The chosen parameters; empty when the user cancels.
    virtual QList<DescribeParameter> selectParameters(uint flags, AbstractFilterDescibeList* filter,
                                                      QWidget* parent) = 0;
    // What the picker has open that outlives a call; a host calls it when it leaves the project.
    virtual void closeAll() = 0;

protected:
    ~ManagerParameterInterface() = default;
};

#define ManagerParameterInterface_iid "org.ulvo.tyvela.managerparameter"
Q_DECLARE_INTERFACE(ManagerParameterInterface, ManagerParameterInterface_iid)

class ManagerParameterPlugin {
public:
    // The picker's interface from "ParamPicker.dll" (qtplugins.h: found only where components
    // are, kept loaded); null after the debug line "Error: Can't load plugin" or "Error: This ...
    // is not plugin for interface ManagerParameter".
    static ManagerParameterInterface* load()
    {
        return static_cast<ManagerParameterInterface*>(qtplugins::interfaceOf(
            "ParamPicker", "ParamPicker.dll", ManagerParameterInterface_iid, "ManagerParameter"));
    }
};

// The single-selection bit of the flags.
constexpr uint kManagerParameterSingleSelection = 0x8000;
