#pragma once
// IoComplex: one LTR crate (LtrCrate) and its LTR11 modules. The start reads the options and
// begins the crate's opening; the crate's list entry is read every 500 ms until the server has
// connected it (at most 60 s), then it settles 2 s and its channel is opened and the modules are
// built. These waits are states of the complex's timers, never nested event loops, so a stop ends
// them at once. Every second the server's version is asked over the crate's channel: a failure
// deletes the modules; in failure the crate is opened anew every 32 seconds (its channel closed
// first).
//
// Status codes: 3 working (also while the crate is being opened at start), 1 failed, 0 stopped;
// a change is published at once, an unchanged code every 10 s. Waits in seconds follow the time
// scale; the 500 ms list reads do not.
#include "iodrivers/ltrcrate/ltrcrate.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"

namespace ltrcrate {

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    enum class Phase { Idle, Waiting, Settling, Open };

    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    LtrCrate& crate() { return m_crate; }
    IoModuleList& modules() { return m_modules; }
    Phase phase() const { return m_phase; }
    int retryCounter() const { return m_retry; }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool refuse(const QString& message);
    // Options read and the crate's opening begun; false (status 1 published) otherwise.
    bool beginOpen();
    void pollCrate();
    void settled();
    void fail();
    void publish(int code);
    void killTimerId(int& id);

    LtrCrate m_crate;
    int m_tickTimer = 0;
    int m_pollTimer = 0;
    int m_settleTimer = 0;
    int m_retry = 0;
    qint64 m_waitStart = 0;
    Phase m_phase = Phase::Idle;
    IoModuleList m_modules;
};

} // namespace ltrcrate
