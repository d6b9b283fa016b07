/*
 * Creates, replaces and deletes a client's history engine, and passes range changes, refreshes and
 * last-event reads on to it.
 */
#include "modelspace_mfc/history/historyclient.h"

#include "modelspace_mfc/history/pheventsource.h"

PHM_BEGIN_NAMESPACE

PhHistoryEngine::PhHistoryEngine(EventSource* source, INotifyHistoryEngine* notify) : HistoryEngine(source, notify) {}
PhHistoryEngine::~PhHistoryEngine() = default;

bool PhHistoryClient::InitHistoryClient(PhEventSource* source, const TimeUlvoRange& range, INotifyHistoryEngine* notify)
{
    // A repeated call releases the earlier engine first, because overwriting the pointer would
    // leak it.
    if (m_pHistory)
        UninitHistoryClient();
    m_pHistory = new PhHistoryEngine(source, notify);
    return SetHistoryInterval(range);
}

void PhHistoryClient::UninitHistoryClient()
{
    delete m_pHistory;
    // Null makes a second call harmless and lets the other methods answer false.
    m_pHistory = nullptr;
}

bool PhHistoryClient::SetHistoryInterval(const TimeUlvoRange& range)
{
    if (!m_pHistory)
        return false;
    m_pHistory->setHistoryRange(range);
    return true;
}

// The range is ignored and the engine is not called: the answer only tells whether one exists.
bool PhHistoryClient::UpdateHistory(const TimeUlvoRange&) { return m_pHistory != nullptr; }

bool PhHistoryClient::RefreshHistory(const TimeUlvoRange& range)
{
    if (!m_pHistory || !range.isValid())
        return false;
    m_pHistory->refreshAll(range);
    return true;
}

bool PhHistoryClient::GetLastEvent(CValueEvent& event) const
{
    if (!m_pHistory)
        return false;
    event = m_pHistory->getLastEvent();
    return true;
}

PHM_END_NAMESPACE
