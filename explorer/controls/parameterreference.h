#pragma once
// The reference editors whose target is a parameter or a value source, on the frame of
// referenceedit.h, choosing parameters through the parameter picker plug-in
// (ManagerParameterPlugin; a critical box "Can't create manager parameter" when it is missing):
//
//   OutflowEditWidget    the outflow parameter of a parameter (picker offers outflows only)
//   ReceiverEditWidget   the parameter that receives a value or state (a device's, complex's or
//                        module's diagnostic parameter); the scope's kinds are offered and a
//                        parameter of another kind is marked; the editor of GID_Par values in the
//                        option editors (gidParameter is its user property)
//   SourceEditWidget     where a parameter takes its value from: an input, module, complex or
//                        another parameter without a source of its own
// A scope of several kinds (15, analog|logic) accepts a parameter of any of them. GUI thread only.
#include "explorer/controls/referenceedit.h"
#ifndef Q_MOC_RUN
#include "core/lists/filtersmartptr.h"
#include "core/types/gidsource.h"
#endif

#include <QList>

class AbstractFilterDescibeList;
class DescribeParameter;

namespace controls {
// The first parameter the picker returns for `flags` and `filter` (null filter: none), run with
// the busy flag set. `chosen` empty when cancelled; false when the editor was destroyed meanwhile.
bool pickParameter(QWidget* editor, bool& busy, unsigned flags, AbstractFilterDescibeList* filter, GID_Par& chosen);
} // namespace controls

class OutflowEditWidget : public ReferenceEditFrame {
    Q_OBJECT
public:
    explicit OutflowEditWidget(QWidget* parent = nullptr);
    ~OutflowEditWidget() override;
    const GID_Par& gidParameter() const { return m_gid; }
    QAction* actionCreate() const { return m_create; }
    QAction* actionConnect() const { return m_connect; }
    QAction* actionDisconnect() const { return m_disconnect; }
    QAction* actionProperty() const { return m_property; }

public slots:
    void setGidParameter(GID_Par gidParameter);

signals:
    void gidParameterChanged(GID_Par gidParameter);

private:
    void refresh() override;
    void actionCreateOutflow();
    void actionConnectOutflow();
    void actionDisconnectOutflow();
    void actionPropertyOutflow();

    GID_Par m_gid;
    QAction* m_create;
    QAction* m_connect;
    QAction* m_disconnect;
    QAction* m_property;
};

class ReceiverEditWidget : public ReferenceEditFrame {
    Q_OBJECT
    Q_PROPERTY(GID_Par gidParameter READ gidParameter WRITE setGidParameter NOTIFY gidParameterChanged USER true)
public:
    explicit ReceiverEditWidget(QWidget* parent = nullptr);
    ~ReceiverEditWidget() override;
    const GID_Par& gidParameter() const { return m_gid; }
    unsigned scopeParameter() const { return m_scope; }
    AbstractFilterDescibeList* filterParameter() const { return m_filter.get(); }
    const QString& nameNewReceiver() const { return m_nameNew; }
    QAction* actionCreate() const { return m_create; }
    QAction* actionConnect() const { return m_connect; }
    QAction* actionDisconnect() const { return m_disconnect; }
    QAction* actionProperty() const { return m_property; }

public slots:
    void setGidParameter(GID_Par value);
    void setScopeParameter(unsigned scopeParameter);
    // The widget holds its own reference on the filter until the next call or its end.
    void setFilterParameter(AbstractFilterDescibeList* filterParameter);
    void setNameNewReceiver(QString name);

signals:
    void gidParameterChanged(GID_Par value);

private:
    void refresh() override;
    void createReceiver();
    void connectReceiver();
    void disconnectReceiver();
    void propertyReceiver();

    GID_Par m_gid;
    unsigned m_scope = 15;
    FilterDescibeListPtr m_filter;
    QString m_nameNew;
    QAction* m_create;
    QAction* m_connect;
    QAction* m_disconnect;
    QAction* m_property;
};

class SourceEditWidget : public ReferenceEditFrame {
    Q_OBJECT
public:
    explicit SourceEditWidget(QWidget* parent = nullptr);
    ~SourceEditWidget() override;
    const GID_Source& source() const { return m_source; }
    bool isExternalSource() const { return m_external; }
    unsigned scopeParameter() const { return m_scope; }
    // The parameter kinds of the edited parameter (DescribeParameter::scopeFromType).
    void setScopeParameter(unsigned scope);
    QAction* actionInput() const { return m_input; }
    QAction* actionModule() const { return m_module; }
    QAction* actionComplex() const { return m_complex; }
    QAction* actionParameter() const { return m_parameter; }
    QAction* actionClear() const { return m_clear; }
    QAction* actionProperty() const { return m_property; }

public slots:
    void setSource(GID_Source source);
    void setExternalSource(bool externalSource);

signals:
    void sourceChanged(GID_Source source);

private:
    void refresh() override;
    void actionConnectParameter();
    void actionConnectInput();
    void actionConnectModule();
    void actionConnectComplex();
    void actionClearSource();
    void actionPropertySource();
    // Makes `chosen` (an input, module or complex picked in its dialog) the source unless it is
    // none or the one the dialog started from.
    void connectInput(const GID_Input& current, const GID_Input& chosen);

    GID_Source m_source;
    bool m_external = false;
    unsigned m_scope = 15;
    QAction* m_input;
    QAction* m_module;
    QAction* m_complex;
    QAction* m_parameter;
    QAction* m_clear;
    QAction* m_property;
};
