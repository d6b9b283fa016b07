// A stand-in for the parameter picker's plug-in, built as "ParamPicker.so" into the tests' own
// plug-in folder. The test scripts it through dynamic properties of the application object:
//   in  "ulvo.test.picker.answer"  a list of parameter identifiers (storage words) to choose
//   in  "ulvo.test.picker.modal"   true: run a modal dialog (closed by itself after 50 ms) first
//   out "ulvo.test.picker.calls"   number of selectParameters calls
//   out "ulvo.test.picker.flags"   the flags of the last call
//   out "ulvo.test.picker.filter"  the filter of the last call (its address; 0 for none)
//   out "ulvo.test.picker.parent"  the parent widget of the last call (its address)
// Only identifiers that name a parameter the filter accepts are answered.
#include "core/lists/filterdescribelist.h"
#include "core/plugin/managerparameterinterface.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class TestPickerPlugin : public QObject, public ManagerParameterInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ManagerParameterInterface_iid)
    Q_INTERFACES(ManagerParameterInterface)
public:
    QList<DescribeParameter> selectParameters(uint flags, AbstractFilterDescibeList* filter, QWidget* parent) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        app->setProperty("ulvo.test.picker.calls", app->property("ulvo.test.picker.calls").toInt() + 1);
        app->setProperty("ulvo.test.picker.flags", flags);
        app->setProperty("ulvo.test.picker.filter", QVariant::fromValue(reinterpret_cast<quintptr>(filter)));
        app->setProperty("ulvo.test.picker.parent", QVariant::fromValue(reinterpret_cast<quintptr>(parent)));
        if (app->property("ulvo.test.picker.modal").toBool()) {
            QDialog dialog(parent);
            auto* field = new QLineEdit(&dialog);
            dialog.show();
            field->setFocus();
            QTimer::singleShot(50, &dialog, &QDialog::accept);
            dialog.exec();
        }
        QList<DescribeParameter> chosen;
        for (const QVariant& word : app->property("ulvo.test.picker.answer").toList()) {
            const DescribeParameter found = DescribeParameter::find(GID_Par(word.toUInt()));
            if (found.isValid() && (!filter || filter->IsAccept(found.ptr())))
                chosen.append(found);
        }
        return chosen;
    }
    void closeAll() override {}
};

#include "testpickerplugin.moc"
