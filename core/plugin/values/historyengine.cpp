#include "core/plugin/values/historyengine.h"

#include "core/plugin/values/eventsource.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/corelog.h"
#include "tracing/tracer.h"

#include <atomic>

namespace {

// Every request of every engine gets its own number.
std::atomic<unsigned> gRequestCounter{0};

// A live vector of at most this many events is stored event by event.
constexpr unsigned kSingleInsertLimit = 50;

CTimeUlvoRange legacy(const TimeUlvoRange& r) { return CTimeUlvoRange(CTimeUlvo(r.start().value()), CTimeUlvo(r.stop().value())); }

bool isZero(const TimeUlvoRange& r) { return r.start().value() == 0 && r.stop().value() == 0; }
bool isEmpty(const TimeUlvoRange& r) { return r.start() == r.stop(); }

TimeUlvoRange unite(const TimeUlvoRange& a, const TimeUlvoRange& b)
{
    CTimeUlvoRange l = legacy(a);
    l.Union(legacy(b));
    return TimeUlvoRange(l);
}

// The range from 0 to the server's present.
TimeUlvoRange untilNow() { return TimeUlvoRange(CTimeUlvo(0), CTimeUlvo::GetServerTime()); }

bool containsNow(const TimeUlvoRange& r)
{
    return legacy(r).Relative(CTimeUlvo::GetServerTime()) == CTimeUlvoBase::Contain;
}

} // namespace

HistoryEngine::HistoryEngine(EventSource* source, INotifyHistoryEngine* notify)
    : m_eventSource(source), notify_(notify)
{
    ULVO_ASSERT(m_eventSource, "HistoryEngine::HistoryEngine");
}

HistoryEngine::HistoryEngine(ValueSourceParameter* source, INotifyHistoryEngine* notify)
    : m_valueEventSource(source), notify_(notify)
{
    ULVO_ASSERT(m_valueEventSource, "HistoryEngine::HistoryEngine");
}

HistoryEngine::~HistoryEngine() { clear(); }

bool HistoryEngine::requireRange(const TimeUlvoRange& wanted)
{
    CTimeUlvoRange cut = legacy(untilNow());
    cut.Intersect(legacy(wanted));
    const TimeUlvoRange r(cut);
    if (isEmpty(r)) {
        qWarning().noquote() << "Query history " << r.toString() << "is empty after intersect with" << wanted.toString();
        emit requestDenied();
        return false;
    }
    if (downloading_) {
        pending_ = isZero(pending_) ? r : unite(pending_, r);
        return true;
    }
    const unsigned id = gRequestCounter.load();
    const bool accepted = m_eventSource ? m_eventSource->requestHistory(legacy(r), static_cast<long>(id))
                                        : m_valueEventSource->requestHistory(r, id);
    if (accepted) {
        downloading_ = true;
        emit downloadStart();
        if (notify_)
            notify_->requestStarted(r);
    } else {
        emit requestDenied();
    }
    gRequestCounter.fetch_add(1);
    return accepted;
}

void HistoryEngine::setHistoryRange(const TimeUlvoRange& n)
{
    if (!n.isValid())
        ulvoCritical("HistoryEngine::setHistoryRange") << "Set history range" << n.toString() << "is invalid ";
    if (isEmpty(n)) {
        clear();
        verifyRTE();
        return;
    }
    const qint64 oldStart = range_.start().value();
    const qint64 oldStop = range_.stop().value();
    const qint64 start = n.start().value();
    const qint64 stop = n.stop().value();
    switch (legacy(range_).Relative(legacy(n))) {
    case CTimeUlvoBase::LeftOnly:
    case CTimeUlvoBase::RightOnly:
        clear();
        range_ = n;
        requireRange(n);
        break;
    case CTimeUlvoBase::LeftIntersect:
        range_ = TimeUlvoRange(TimeUlvo(oldStart), TimeUlvo(stop));
        requireRange(TimeUlvoRange(TimeUlvo(oldStop + 1), TimeUlvo(stop)));
        break;
    case CTimeUlvoBase::Inside:
        range_ = n;
        if (oldStop != stop)
            requireRange(TimeUlvoRange(TimeUlvo(oldStop + 1), TimeUlvo(stop)));
        if (oldStart != start)
            requireRange(TimeUlvoRange(TimeUlvo(start), TimeUlvo(oldStart - 1)));
        break;
    case CTimeUlvoBase::RightIntersect:
        range_ = TimeUlvoRange(TimeUlvo(start), TimeUlvo(oldStop));
        requireRange(TimeUlvoRange(TimeUlvo(start), TimeUlvo(oldStart - 1)));
        break;
    default:
        break;
    }
    verifyRTE();
}

void HistoryEngine::refreshAll(const TimeUlvoRange& n)
{
    if (!n.isValid()) {
        ulvoCritical("HistoryEngine::refreshAll") << "range.isValid()";
        return;
    }
    clear();
    setHistoryRange(n);
}

void HistoryEngine::endHistoryRequest()
{
    // An answer without events adds nothing to the covered range (a union with the empty
    // container's [0, 0] would claim everything from the beginning of time).
    if (!vectors_.isEmpty())
        range_ = unite(range_, vectors_.getRange(false));
    ulvo::TracerThreadPage::warn(QString::fromUtf8("Конец запроса"));
    if (downloading_) {
        downloading_ = false;
        emit downloadEnd();
    }
    if (!isZero(pending_)) {
        const TimeUlvoRange next = vectors_.isEmpty() ? pending_ : pending_.subtractRange(vectors_.getRange(false));
        pending_ = TimeUlvoRange();
        requireRange(next);
    }
}

bool HistoryEngine::addHistoryVector(const VectorEventPtr& vector)
{
    vectors_.insert(vector);
    return true;
}

bool HistoryEngine::addRealTimeEvent(const CValueEvent& event)
{
    const bool inside = legacy(range_).Relative(event.m_Time) == CTimeUlvoBase::Contain;
    if (inside)
        vectors_.insert(event);
    verifyRTE();
    return inside;
}

bool HistoryEngine::addRealTimeVector(const VectorEventPtr& vector)
{
    if (!vector || vector->IsEmpty()) {
        verifyRTE();
        return false;
    }
    const TimeUlvoRange w(vector->Start(), vector->Stop());
    switch (legacy(range_).Relative(legacy(w))) {
    case CTimeUlvoBase::Contain:
        break;
    case CTimeUlvoBase::LeftIntersect:
    case CTimeUlvoBase::Equal:
    case CTimeUlvoBase::Inside:
    case CTimeUlvoBase::RightIntersect:
        range_ = unite(range_, w);
        break;
    default:
        verifyRTE();
        return false;
    }
    if (vector->Count() <= kSingleInsertLimit) {
        for (unsigned i = 0; i < vector->Count(); ++i)
            vectors_.insert((*vector)[i]);
    } else {
        vectors_.insert(vector);
    }
    verifyRTE();
    return true;
}

void HistoryEngine::clearOutsideRange(const TimeUlvoRange& r)
{
    vectors_.clearOutside(r, false);
    range_ = vectors_.getRange(false);
    verifyRTE();
}

void HistoryEngine::clear()
{
    vectors_.clear();
    range_ = TimeUlvoRange();
    pending_ = TimeUlvoRange();
    if (downloading_) {
        downloading_ = false;
        emit downloadEnd();
    }
}

CValueEvent HistoryEngine::getLastEvent() const { return vectors_.getLastEvent(); }

double HistoryEngine::getDownloadFraction() const
{
    CTimeUlvoRange r = legacy(range_);
    r.Intersect(legacy(untilNow()));
    return vectors_.calcFraction(TimeUlvoRange(r));
}

void HistoryEngine::verifyRTE()
{
    // Live delivery can only be switched on an open event source.
    if (!m_eventSource || !m_eventSource->getInterface())
        return;
    const bool on = containsNow(range_);
    if (on == m_eventSource->isEnableRTE())
        return;
    m_eventSource->setEnableRTE(on);
    ulvo::TracerThreadPage::info(QString::fromUtf8("Изменил ширину канала : %1")
                                     .arg(on ? QStringLiteral("RealTime") : QStringLiteral("ChangeState")));
}
