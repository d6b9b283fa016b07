#pragma once
// IoRetryModule: a module whose options are applied at its start and, while they fail, again
// once a minute (on the time scale). Its status is 2 once they apply (its inputs are then
// created), 1 while they fail and 0 once it is stopped; the status is published at every change
// and again every 10 s while it stays. A driver fills in the options, its inputs and its texts.
#include "iodrivers/core/iomodulebase.h"

#include <QElapsedTimer>

class IoRetryModule : public IoModuleBase {
public:
    using IoModuleBase::IoModuleBase;

    // 0 stopped, 1 options refused, 2 working.
    int moduleStatus() const { return m_status; }

protected:
    void onStarted() override;
    void onStoped() override;
    void timerEvent(QTimerEvent* event) override;
    // After the inputs were created on a start or a retry that applied the options.
    virtual void onInputsCreated() {}

private:
    void publish(int status);
    bool applyAndCreate();

    QElapsedTimer m_retry;
    int m_timerId = 0;
    int m_status = 0;
};
