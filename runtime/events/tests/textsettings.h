#pragma once
// The process-wide settings of event and state texts (default views, "no data" for refusals),
// put back as they were when the holder ends, so that a test that changes one does not change the
// texts of the tests after it.
#include "runtime/events/stateobject.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/describe.h"

namespace testing_events {

class KeepTextSettings {
public:
    KeepTextSettings() = default;
    KeepTextSettings(const KeepTextSettings&) = delete;
    KeepTextSettings& operator=(const KeepTextSettings&) = delete;
    ~KeepTextSettings()
    {
        CStateObject::DefaultStateView = m_stateView;
        CEventUlvoBase::DefaultEventView = m_eventView;
        CEventUlvoBase::DefaultEventTimeView = m_eventTimeView;
        CDescribeOfParameter::SetTranslateRefusal(m_translateRefusal);
    }

private:
    CStateObject::EStateView m_stateView = CStateObject::DefaultStateView;
    std::uint32_t m_eventView = CEventUlvoBase::DefaultEventView;
    CTimeUlvoBase::ETimeView m_eventTimeView = CEventUlvoBase::DefaultEventTimeView;
    int m_translateRefusal = CDescribeOfParameter::GetTranslateRefusal();
};

} // namespace testing_events
