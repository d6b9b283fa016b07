#pragma once
// IoComplexBase: what every driver's complex shares: its own trace page below the device's root
// page, its own notification window (shared by its modules and inputs), and a diagnostic
// parameter on which it publishes its status code with the driver's table of status texts and
// states (fillDiagStates). The driver adds the protocol and builds its modules (IoModuleList)
// in its start, after the base's onStarted.
#include "iodrivers/core/ioparameter.h"

#include "core/model/describecomplex.h"
#include "core/model/propertydiscrete.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"

#include <QObject>

#include <memory>

class IoModuleBase;
class ValueSourceParameter;
class DescribeModule;

class IoComplexBase : public QObject, public IoParameter {
    Q_OBJECT
public:
    IoComplexBase(const DescribeComplex& record, ulvo::TracePagePtr parentPage);
    ~IoComplexBase() override;

    // Binds the complex through its own window.
    void create();
    using IoParameter::create;

    virtual IoModuleBase* createModule(const DescribeModule& record) = 0;
    virtual void fillDiagStates(PropertyDiscreteParameter& property) = 0;

    DescribeComplex describeComplex() const { return DescribeComplex(describe()); }
    const ulvo::TracePagePtr& tracer() const { return m_page; }
    NotifyWnd* notifyWindow() { return &m_window; }
    int status() const { return m_status; }
    const TimeUlvo& statusTime() const { return m_statusTime; }
    // The status was published 10 s (on the time scale) or more ago: time to publish it again.
    bool statusRepublishDue() const;
    ValueSourceParameter* diag() const { return m_diag.get(); }

    // Publishes a status code (Algorithms of the driver framework): on the diagnostic parameter
    // with the state Normal, or, without one, on the complex's own record with `state`.
    void setStatus(int code, const StateObject& state);

    void createDiagParameter();
    void updateDiagDescribe();
    // Writes the parsed options (as set or removed since the start) back to the record.
    void saveOptions();

    void onDescribeChanged() override;

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    ulvo::TracePagePtr m_parentPage;
    ulvo::TracePagePtr m_page;
    std::unique_ptr<ValueSourceParameter> m_diag;
    int m_status = 0;
    NotifyWnd m_window;
    TimeUlvo m_statusTime;
};
