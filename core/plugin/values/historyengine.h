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

#include <deque>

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

    // A part of an answer. A part whose request word names a read the engine gave up (the
    // range was cleared while it ran) is dropped: false.
    bool addHistoryVector(const VectorEventPtr& vector);
    bool addRealTimeVector(const VectorEventPtr& vector);
    bool addRealTimeEvent(const CValueEvent& event);
    // The end of the answer of the read in flight: the next pending request (if any) goes out.
    void endHistoryRequest();
    // The end of the answer of read `idRequest`: only the read in flight ends by it (the end of a
    // read given up is dropped); answers whether it did.
    bool endHistoryRequest(UINT idRequest);
    // The number of the read in flight (meaningful while downloading).
    UINT requestId() const { return read_.id; }
    // The stretch that a read reaching the present left unanswered (the storage runs behind the
    // live values), to be read again; zero when there is none.
    const TimeUlvoRange& unanswered() const { return unanswered_; }
    // Reads the unanswered stretch again when the engine is idle and the storage had time to catch
    // up; called on live data, range moves, answers' ends and by a timer.
    void readUnansweredAgain();

    // How far the long-term storage may lag behind the present: points older than this when a
    // read was asked were stored by then, later ones may still come (divided by the process's
    // time scale, as the storage's hand-overs are).
    static constexpr qint64 kStorageLag = 10 * 10'000'000LL;
    // How long after a read the stretch it left unanswered is asked again (time scale as above).
    static constexpr qint64 kCatchUp = 3 * 10'000'000LL;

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
    // The read in flight and what its answer held so far.
    struct Read {
        UINT id = 0;
        TimeUlvoRange asked;
        qint64 askedAt = 0;  // the server time when it was asked
        bool any = false;    // a point arrived
        qint64 first = 0;    // earliest and latest point time
        qint64 last = 0;
    };
    // Ends the read in flight: notes the stretch its answer left unanswered and answers the
    // stretch whose stored points are all held now (zero when none).
    TimeUlvoRange finishRead();
    // Remembers the read in flight as given up: its late answer is dropped.
    void giveUpRead();

    EventSource* m_eventSource = nullptr;
    ValueSourceParameter* m_valueEventSource = nullptr;
    INotifyHistoryEngine* notify_ = nullptr;
    VectorContainer vectors_;
    TimeUlvoRange range_;
    TimeUlvoRange pending_;
    bool downloading_ = false;
    Read read_;
    // Reads given up while they ran, whose answers may still come (the newest few).
    std::deque<UINT> givenUp_;
    TimeUlvoRange unanswered_;
    qint64 unansweredDue_ = 0; // server time from which it may be read again
    class QTimer* catchUpTimer_ = nullptr;
};
