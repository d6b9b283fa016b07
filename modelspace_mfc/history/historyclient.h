#pragma once
// The history of a component's parameter: the engine of the model space and the base of the
// components that read history (the condition map's).
//
//   InitHistoryClient(&source, range, notify);   // once the source is bound to its parameter
//   ... feed the engine from the receiver: addRealTimeVector, addHistoryVector ...
//   SetHistoryInterval(other) / RefreshHistory(other);
//   UninitHistoryClient();                       // before the component goes
//
// Everything runs on the thread of the component's receiver host. The operations that need an
// engine answer false on a client that has none (never initialised, or uninitialised).
#include "core/plugin/values/historyengine.h"
#include "modelspace_mfc/generation.h"

PHM_BEGIN_NAMESPACE

class PhEventSource;

class PHM_API PhHistoryEngine : public HistoryEngine {
public:
    PhHistoryEngine(EventSource* source, INotifyHistoryEngine* notify);
    ~PhHistoryEngine() override;
    static const char* chrID() { return "PhHistoryEngine"; }
};

class PHM_API PhHistoryClient {
public:
    PhHistoryClient() = default;
    // Copies share the engine pointer, not the engine: one of them uninitialises it.
    PhHistoryClient(const PhHistoryClient&) = default;
    PhHistoryClient& operator=(const PhHistoryClient&) = default;

    // Makes the engine over `source` and sets its range; answers what SetHistoryInterval answers.
    bool InitHistoryClient(PhEventSource* source, const TimeUlvoRange& range, INotifyHistoryEngine* notify);
    // Deletes the engine (harmless without one).
    void UninitHistoryClient();

    virtual bool SetHistoryInterval(const TimeUlvoRange& range);
    virtual bool UpdateHistory(const TimeUlvoRange& range);
    // Drops what the engine holds and asks for the range again (its end not before its start).
    virtual bool RefreshHistory(const TimeUlvoRange& range);

    PhHistoryEngine* GetHistoryEngine() const { return m_pHistory; }
    // The engine's last event (time, value, state).
    bool GetLastEvent(CValueEvent& event) const;

protected:
    // No virtual destructor: the engine must have been released with UninitHistoryClient.
    ~PhHistoryClient() = default;

private:
    PhHistoryEngine* m_pHistory = nullptr;
};

PHM_END_NAMESPACE
