#pragma once
// What the condition map's tests share: a time zone for a scope, an observer that keeps what a
// model told it, event vectors made from a list of events, and a device slot of the test's own
// whose frame window records the progress messages it is sent.
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/conditionmodel.h"
#include "condition_map/model/mapcontext.h"
#include "core/types/vectoreventptr.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vector.h"
#include "tests/support/zone.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <string>
#include <vector>

namespace maptest {

// A time zone for a scope (the shared test support's).
using Zone = testsupport::Zone;

inline constexpr qint64 kMs = 10'000;
inline constexpr qint64 kSecond = 10'000'000;
inline constexpr qint64 kMinute = 60 * kSecond;
inline constexpr qint64 kHour = 60 * kMinute;

// Universal time of a local wall-clock moment.
inline TimeUlvo localTime(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0)
{
    return TimeUlvo(QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::LocalTime));
}

struct Heard {
    unsigned type;
    TimeUlvo time;
    TimeUlvoRange range;
    std::int32_t mode = 0;
};

// Keeps every command a subject notified, with its payload.
class Recorder : public IObserver {
public:
    bool QueryGuid(const GUID&, void** out) override
    {
        if (out)
            *out = nullptr;
        return false;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override
    {
        auto* cmd = static_cast<mvc::MvcCommand*>(message);
        Heard h{cmd->GetTypeID(), TimeUlvo(), TimeUlvoRange()};
        switch (h.type) {
        case cmap::CCmdUpdateTime::m_nID: h.time = static_cast<cmap::CCmdUpdateTime*>(cmd)->m_time; break;
        case cmap::CCmdUpdateRange::m_nID: h.range = static_cast<cmap::CCmdUpdateRange*>(cmd)->m_range; break;
        case cmap::CCmdChangeDay::m_nID: h.range = static_cast<cmap::CCmdChangeDay*>(cmd)->m_day; break;
        case cmap::CCmdSetMode::m_nID: h.mode = static_cast<cmap::CCmdSetMode*>(cmd)->m_mode; break;
        default: break;
        }
        heard.push_back(h);
    }
    std::vector<unsigned> types() const
    {
        std::vector<unsigned> t;
        for (const Heard& h : heard)
            t.push_back(h.type);
        return t;
    }
    std::vector<Heard> heard;
};

struct Ev {
    TimeUlvo time;
    std::uint32_t value;
    BYTE state;
};

// A vector holding the events in order (the caller's reference, wrapped).
inline VectorEventPtr makeVector(const std::vector<Ev>& events)
{
    VectorEventPtr v(static_cast<unsigned>(events.size() ? events.size() : 1));
    for (std::size_t i = 0; i < events.size(); ++i)
        (*v)[static_cast<unsigned>(i)] = CValueEvent(CTimeUlvo(events[i].time.value()), events[i].value, events[i].state, 0);
    v->RefCount() = static_cast<std::uint16_t>(events.size());
    return v;
}

// A raw vector with one reference, as a receiver host hands it over.
inline CVectorEvent* rawVector(const std::vector<Ev>& events)
{
    CVectorEvent* v = CVectorEvent::Create(static_cast<unsigned>(events.size() ? events.size() : 1), nullptr);
    for (std::size_t i = 0; i < events.size(); ++i)
        (*v)[static_cast<unsigned>(i)] = CValueEvent(CTimeUlvo(events[i].time.value()), events[i].value, events[i].state, 0);
    v->RefCount() = static_cast<std::uint16_t>(events.size());
    return v;
}

// A device slot whose frame window keeps the messages sent to it.
class FakeHost : public cmap::IMapHost {
public:
    struct Message {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };
    FakeHost()
    {
        static const char* kClass = "cmap-test-frame";
        static const bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &FakeHost::proc;
            wc.lpszClassName = kClass;
            return RegisterClassExA(&wc) != 0;
        }();
        (void)registered;
        m_window = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FakeHost()
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    phm::Space* Space() override { return nullptr; }
    ReceiverHost* GetReceiverHost(const char*) override { return nullptr; }
    HWND FrameWindow() override { return m_window; }
    ulvo::TracePagePtr TracePage() override { return ulvo::TracePagePtr(); }

    std::vector<Message> messages;

private:
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        auto* self = reinterpret_cast<FakeHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && message >= 1476 && message <= 1479) {
            self->messages.push_back({message, wparam, lparam});
            return 0;
        }
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    HWND m_window = nullptr;
};

} // namespace maptest
