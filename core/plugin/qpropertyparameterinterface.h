#pragma once
// The explorer's property-parameter interface: any Qt program or plug-in of the suite asks the
// explorer (the Qt plug-in in TreeStudio) to show the property dialog of a record with a widget of
// its own as parent, or to close every property dialog open in the process.
//
//     if (PropertyParameterInterface* explorer = PropertyParameterPlugin::load())
//         explorer->showProperty(record, this);
//     else
//         ... tell the user (the loader has written the debug line)
//
// The plug-in takes a request in any thread and carries it out in the GUI thread: at once when
// called there (the dialog is open when showProperty returns), queued otherwise. It answers
// nothing. Callers never delete the interface: the object behind it belongs to the plug-in.
#include "core/model/describe.h"
#include "core/plugin/qtplugins.h"

#include <QObject>

class QWidget;

class PropertyParameterInterface {
public:
    // Shows the non-modal property dialog of the record with `parent` as its parent widget.
    virtual void showProperty(const Describe& describe, QWidget* parent) = 0;
    // Closes every property dialog the explorer has opened in the process.
    virtual void closeAll() = 0;

protected:
    ~PropertyParameterInterface() = default;
};

#define PropertyParameterInterface_iid "org.ulvo.tyvela.propertyparameter"
Q_DECLARE_INTERFACE(PropertyParameterInterface, PropertyParameterInterface_iid)

class PropertyParameterPlugin {
public:
    // The explorer's interface from "TreeStudio.dll" (qtplugins.h: found only where components
    // are, kept loaded); null after the debug line "Error: Can't load plugin" or "Error: This ...
    // is not plugin for interface PropertyParameter".
    static PropertyParameterInterface* load()
    {
        return static_cast<PropertyParameterInterface*>(qtplugins::interfaceOf(
            "TreeStudio", "TreeStudio.dll", PropertyParameterInterface_iid, "PropertyParameter"));
    }
};
