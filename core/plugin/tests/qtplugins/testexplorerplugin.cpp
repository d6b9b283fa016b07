// A stand-in for the explorer's property-parameter plug-in, built as "TreeStudio.so" into the
// tests' own plug-in folder. It opens a small non-modal dialog per request and tells the test
// what it was asked through dynamic properties of the application object:
//   "ulvo.test.explorer.shown"   number of showProperty calls
//   "ulvo.test.explorer.record"  the record's identifier inside its list (idRecord)
//   "ulvo.test.explorer.kind"    the record's kind code
//   "ulvo.test.explorer.closed"  number of closeAll calls
#include "core/plugin/qpropertyparameterinterface.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class TestExplorerPlugin : public QObject, public PropertyParameterInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PropertyParameterInterface_iid)
    Q_INTERFACES(PropertyParameterInterface)
public:
    void showProperty(const Describe& describe, QWidget* parent) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        app->setProperty("ulvo.test.explorer.shown", app->property("ulvo.test.explorer.shown").toInt() + 1);
        app->setProperty("ulvo.test.explorer.record", describe.idRecord());
        app->setProperty("ulvo.test.explorer.kind", static_cast<int>(describe.typeDescribe()));
        auto* dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("testPropertyDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        m_dialogs.append(dialog);
    }
    void closeAll() override
    {
        QCoreApplication* app = QCoreApplication::instance();
        app->setProperty("ulvo.test.explorer.closed", app->property("ulvo.test.explorer.closed").toInt() + 1);
        for (const QPointer<QDialog>& dialog : m_dialogs)
            delete dialog.data();
        m_dialogs.clear();
    }

private:
    QList<QPointer<QDialog>> m_dialogs;
};

#include "testexplorerplugin.moc"
