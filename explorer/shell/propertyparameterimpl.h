#pragma once
// The explorer as a Qt plug-in: the property-parameter interface (qpropertyparameterinterface.h)
// that any tool of the suite uses to open the explorer's property dialogs. A request is taken in
// any thread and carried to the GUI thread by MainThreadWrapper, which lives there: at once when
// made in the GUI thread, queued otherwise.
#include "core/plugin/qpropertyparameterinterface.h"

#include <QObject>
#include <QPointer>

class QWidget;

class MainThreadWrapper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void signalShowProperty(const Describe& describe, QWidget* parent);
    void signalCloseAll();

public slots:
    // A queued request carries the parent as a guarded pointer; a parent gone by the time the
    // GUI thread serves it gives a top-level dialog (logged).
    void slotShowProperty(const Describe& describe, QWidget* parent);
    void slotCloseAll();
    void slotShowPropertyGuarded(const Describe& describe, QPointer<QWidget> parent, bool hadParent);
};

class PropertyParameterImpl : public QObject, public PropertyParameterInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.ulvo.tyvela.propertyparameter")
    Q_INTERFACES(PropertyParameterInterface)
public:
    PropertyParameterImpl();
    ~PropertyParameterImpl() override;

    void showProperty(const Describe& describe, QWidget* parent) override;
    void closeAll() override;

private:
    MainThreadWrapper* m_wrapper;
};
