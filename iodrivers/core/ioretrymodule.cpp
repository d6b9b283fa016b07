/*
 * Keeps a module trying until its options apply. onStarted makes the first attempt and starts a
 * one-second timer; timerEvent then retries or republishes the status, and onStoped ends the timer
 * before the base class stops.
 */
#include "iodrivers/core/ioretrymodule.h"

#include "iodrivers/core/iolists.h"

#include "platform/win/time.h"

#include <QTimerEvent>

namespace {

int scaledMs(DWORD ms) { return static_cast<int>(win::scaled(ms)); }

} // namespace

bool IoRetryModule::applyAndCreate()
{
    if (!applyOptions())
        return false;
    // Set before the inputs are created, so onInputsCreated already sees status 2.
    m_status = 2;
    inputList()->create(this);
    onInputsCreated();
    return true;
}

void IoRetryModule::publish(int status)
{
    m_status = status;
    setStatus(status, StateObject(StateObject::Normal));
}

void IoRetryModule::onStarted()
{
    IoModuleBase::onStarted();
    // Stays 1 if applyAndCreate fails, which is what lets timerEvent retry.
    m_status = 1;
    applyAndCreate();
    publish(m_status);
    m_retry.start();
    m_timerId = startTimer(scaledMs(1000), Qt::CoarseTimer);
}

void IoRetryModule::onStoped()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    inputList()->clear();
    // Published before the base class closes the diagnostic parameter.
    publish(0);
    IoModuleBase::onStoped();
}

void IoRetryModule::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    if (m_retry.elapsed() >= scaledMs(60000)) {
        m_retry.restart();
        if (m_status == 1 && applyAndCreate()) {
            publish(m_status);
            return;
        }
    }
    if (statusRepublishDue())
        publish(m_status);
}
