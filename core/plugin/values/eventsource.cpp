#include "core/plugin/values/eventsource.h"

#include "core/types/corelog.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/events/vector.h"
#include "tracing/tracer.h"

#include <QtGlobal>

#include <bit>

namespace {
constexpr DWORD kRealtime = ParamModeValue | ParamModeVector;
constexpr const char* kFireOwner = "EventSource::FireEvent";
} // namespace

EventSource::EventSource() { onConnect(); }

EventSource::~EventSource() = default;

int EventSource::AfterCreate(void*) { return 1; }

bool EventSource::open(UINT posts, HWND window, UINT message, UINT_PTR word)
{
    if (gid_.isEmpty() || m_pParameter)
        return false;
    enableRTE_ = (posts & kRealtime) == kRealtime;
    if (!Create(gid_.toCGID_Par(), nullptr) || !m_pParameter)
        return false;
    m_pParameter->SetMode(posts | ParamModeQueued);
    m_pParameter->SetReaction(window, message, word);
    m_pParameter->Open();
    onConnect();
    return true;
}

bool EventSource::open()
{
    if (gid_.isEmpty() || m_pParameter)
        return false;
    if (!Create(gid_.toCGID_Par(), nullptr) || !m_pParameter)
        return false;
    m_pParameter->Open();
    onConnect();
    return true;
}

bool EventSource::close()
{
    if (!m_pParameter)
        return false;
    m_pParameter->Close();
    const bool released = Release() != 0;
    ULVO_ASSERT(!m_pParameter, "EventSource::close");
    return released;
}

void EventSource::onConnect()
{
    if (!m_pParameter)
        return;
    CDescribe* record = nullptr;
    m_pParameter->GetDescribe(&record);
    describe_ = DescribeParameter(record);
    if (!describe_.ptr())
        describe_ = DescribeParameter::find(gid_, preferType_);
    if (describe_.ptr())
        preferType_ = describe_.type();
}

void EventSource::onDisconnect() {}

void EventSource::fireEvent(CValueEvent& event)
{
    event.m_Time = CTimeUlvo::GetServerTime();
    event.m_State.SetCode(CStateObject::StateNormal);
    CVectorEvent* vector = CVectorEvent::Create(1, kFireOwner);
    if (!vector)
        return;
    vector->Vector()[0] = event;
    vector->RefCount() = 1;
    fireEvent(vector);
    CVectorEvent::Release(&vector, kFireOwner);
}

bool EventSource::fireNumber(std::uint32_t analogBits, std::uint32_t discrete)
{
    // Only analog and discrete parameters take a number; other records are refused.
    if (describe_.isNull())
        return false;
    CValueEvent event(0, 0, CStateObject::StateNormal);
    switch (describe_.type()) {
    case DescribeParameter::Type::Analog:
        event.m_Value = analogBits;
        break;
    case DescribeParameter::Type::Discrete:
        event.m_Value = discrete;
        break;
    default:
        return false;
    }
    fireEvent(event);
    return true;
}

bool EventSource::fireEvent(UINT value)
{
    return fireNumber(std::bit_cast<std::uint32_t>(static_cast<float>(value)), value);
}

bool EventSource::fireEvent(float value)
{
    return fireNumber(std::bit_cast<std::uint32_t>(value), static_cast<std::uint32_t>(qRound(value)));
}

void EventSource::fireEvent(CVectorEvent* vector)
{
    ULVO_ASSERT(vector, "EventSource::fireEvent");
    if (m_pParameter)
        m_pParameter->FireEvent(vector);
}

void EventSource::fireBlink(bool on)
{
    if (m_pParameter)
        m_pParameter->FireBlink(on ? 1 : 0);
}

bool EventSource::requestHistory(const CTimeUlvoRange& range, const long& idRequest) const
{
    if (!m_pParameter) {
        ulvoCritical("EventSource::requestHistory") << "EventSource is not opened";
        return false;
    }
    auto* self = const_cast<EventSource*>(this);
    const bool accepted = self->QueryHistorySegment(range, static_cast<unsigned>(idRequest), 0) != 0;
    if (!accepted)
        ulvoCritical("EventSource::requestHistory")
            << "Query history is failed. Parameter" << gid_.toString() << describe_.name();
    return accepted;
}

int EventSource::queryIoInfo(UINT item)
{
    if (!m_pParameter)
        return 0;
    int out = 0;
    m_pParameter->QueryIoInfo(&out, item);
    return out != 0 ? 1 : 0;
}

void EventSource::getLastEvent(CValueEvent& out)
{
    if (m_pParameter)
        m_pParameter->GetLastEvent(&out);
}

void EventSource::lockStream(int word)
{
    if (m_pParameter)
        m_pParameter->LockStream(static_cast<DWORD>(word));
}

void EventSource::toggleLockStream()
{
    CValueEvent last(0, 0, CStateObject::StateNormal);
    getLastEvent(last);
    const unsigned code = last.m_State & 0x1F;
    if (code == 0 || !m_pParameter)
        return;
    m_pParameter->LockStream(code != 3 ? 1 : 0);
}

void EventSource::recalcState()
{
    if (describe_.ptr())
        describe_.defineState(event_);
}

void EventSource::setEnableRTE(bool on)
{
    if (!m_pParameter) {
        // Live delivery can only be switched on an open source; refused and reported.
        ulvoCritical("EventSource::setEnableRTE") << "m_pPar";
        return;
    }
    if (on == enableRTE_)
        return;
    enableRTE_ = on;
    DWORD mode = 0;
    m_pParameter->GetMode(&mode);
    m_pParameter->SetMode(on ? (mode | kRealtime) : (mode & ~kRealtime));
}

void EventSource::setBlink(bool on)
{
    event_.m_State = static_cast<std::uint8_t>(on ? (event_.m_State | kBlinkBit) : (event_.m_State & ~kBlinkBit));
}
