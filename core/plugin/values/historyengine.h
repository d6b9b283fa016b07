#pragma once
// HistoryEngine: the history of one parameter in memory for a time range that the user moves. It
// asks only for the parts of the range it does not hold yet, keeps answers and live events in a
// VectorContainer, tells how much of the range is loaded and, over an event source, switches
// live delivery on while the range reaches the present. It works over an EventSource or over a
// ValueSourceParameter; its owner feeds it the answers (addHistoryVector, endHistoryRequest) and
// the live data (addRealTimeVector, addRealTimeEvent).
//
// An engine and its source live in one thread.
#include "core/plugin/values/vectorcontainer.h"
#include "core/ulvocore_api.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include "core/types/timeulvo.h"
#include "core/types/vectoreventptr.h"
#include "runtime/events/valueevent.h"
#endif

class EventSource;
class ValueSourceParameter;

class ULVOCORE_API INotifyHistoryEngine {
public:
    // Called with the range of every request that the data server accepted.
    virtual void requestStarted(const TimeUlvoRange& range) = 0;

protected:
    ~INotifyHistoryEngine() = default;
};

class ULVOCORE_API HistoryEngine : public QObject {
    Q_OBJECT
public:
    HistoryEngine(EventSource* source, INotifyHistoryEngine* notify = nullptr);
    HistoryEngine(ValueSourceParameter* source, INotifyHistoryEngine* notify = nullptr);
    ~HistoryEngine() override;

    // Moves the covered range, asking for what is missing (an empty range clears the engine).
    void setHistoryRange(const TimeUlvoRange& range);
    // Forgets everything and asks the whole range again.
    void refreshAll(const TimeUlvoRange& range);
    void clear();
    void clearOutsideRange(const TimeUlvoRange& range);

    bool addHistoryVector(const VectorEventPtr& vector);
    bool addRealTimeVector(const VectorEventPtr& vector);
    bool addRealTimeEvent(const CValueEvent& event);
    // The end of an answer: the next pending request (if any) goes out.
    void endHistoryRequest();

    double getDownloadFraction() const;
    CValueEvent getLastEvent() const;
    const TimeUlvoRange& range() const { return range_; }
    const VectorContainer& vectors() const { return vectors_; }
    bool isDownloading() const { return downloading_; }
    void setNotify(INotifyHistoryEngine* notify) { notify_ = notify; }

signals:
    void downloadStart();
    void downloadEnd();
    void requestDenied();

protected:
    bool requireRange(const TimeUlvoRange& range);
    void verifyRTE();

private:
    EventSource* m_eventSource = nullptr;
    ValueSourceParameter* m_valueEventSource = nullptr;
    INotifyHistoryEngine* notify_ = nullptr;
    VectorContainer vectors_;
    TimeUlvoRange range_;
    TimeUlvoRange pending_;
    bool downloading_ = false;
};
