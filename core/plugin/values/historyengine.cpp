#include "core/plugin/values/historyengine.h"

#include "core/plugin/values/eventsource.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/corelog.h"
#include "platform/win/time.h"
#include "tracing/tracer.h"

#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

// Every request of every engine gets its own number. 0 names no request: it is the request word
// of a vector made without one.
std::atomic<unsigned> gRequestCounter{1};

// How many reads given up are remembered for their late answers.
constexpr std::size_t kGivenUpKept = 64;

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

// The common part of two ranges; zero when they share no instant.
TimeUlvoRange common(const TimeUlvoRange& a, const TimeUlvoRange& b)
{
    const qint64 start = std::max(a.start().value(), b.start().value());
    const qint64 stop = std::min(a.stop().value(), b.stop().value());
    return start <= stop ? TimeUlvoRange(TimeUlvo(start), TimeUlvo(stop)) : TimeUlvoRange();
}

// A time of the engine's waits, divided by the process's time scale (the storage's hand-overs
// follow it as well).
qint64 scaledTicks(qint64 ticks) { return static_cast<qint64>(static_cast<double>(ticks) / win::timeScale()); }

// The range from 0 to the server's present.
TimeUlvoRange untilNow() { return TimeUlvoRange(CTimeUlvo(0), CTimeUlvo::GetServerTime()); }

bool containsNow(const TimeUlvoRange& r)
{
    return legacy(r).Relative(CTimeUlvo::GetServerTime()) == CTimeUlvoBase::Contain;
}

} // namespace

HistoryEngine::HistoryEngine(EventSource* source, INotifyHistoryEngine* notify)
    : m_eventSource(source), notify_(notify), catchUpTimer_(new QTimer(this))
{
    ULVO_ASSERT(m_eventSource, "HistoryEngine::HistoryEngine");
    catchUpTimer_->setSingleShot(true);
    connect(catchUpTimer_, &QTimer::timeout, this, &HistoryEngine::readUnansweredAgain);
}

HistoryEngine::HistoryEngine(ValueSourceParameter* source, INotifyHistoryEngine* notify)
    : m_valueEventSource(source), notify_(notify), catchUpTimer_(new QTimer(this))
{
    ULVO_ASSERT(m_valueEventSource, "HistoryEngine::HistoryEngine");
    catchUpTimer_->setSingleShot(true);
    connect(catchUpTimer_, &QTimer::timeout, this, &HistoryEngine::readUnansweredAgain);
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
        read_ = Read{};
        read_.id = id;
        read_.asked = r;
        read_.askedAt = CTimeUlvo::GetServerTime().m_Ticks;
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
    readUnansweredAgain();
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
    // container's [0, 0] would claim everything from the beginning of time); nor does a union
    // with a covered range that a clean-up left empty while the read ran.
    if (!vectors_.isEmpty())
        range_ = isZero(range_) ? vectors_.getRange(false) : unite(range_, vectors_.getRange(false));
    ulvo::TracerThreadPage::warn(QString::fromUtf8("Конец запроса"));
    TimeUlvoRange covered;
    if (downloading_) {
        downloading_ = false;
        covered = finishRead();
        emit downloadEnd();
    }
    if (!isZero(pending_)) {
        // What the read answered is not asked again; what live values hold is (they are not the
        // storage's answer: points between the answer and the first of them are not among them).
        const TimeUlvoRange next = isZero(covered) ? pending_ : pending_.subtractRange(covered);
        pending_ = TimeUlvoRange();
        requireRange(next);
        return;
    }
    readUnansweredAgain();
}

bool HistoryEngine::endHistoryRequest(UINT idRequest)
{
    if (downloading_ && idRequest == read_.id) {
        endHistoryRequest();
        return true;
    }
    // The end of a read given up (a jump or a refresh cleared the range while it ran): the read
    // in flight is another one and goes on.
    givenUp_.erase(std::remove(givenUp_.begin(), givenUp_.end(), idRequest), givenUp_.end());
    return false;
}

TimeUlvoRange HistoryEngine::finishRead()
{
    // The storage answers a range with its points inside, the point before it and the point
    // after it. Without a point at or after the end it held nothing later when it answered; but
    // it runs behind the live values, so what lies after its last point and after the time up to
    // which it surely had stored everything is not known yet: that stretch is read again later.
    const qint64 a = read_.asked.start().value();
    const qint64 b = read_.asked.stop().value();
    qint64 known = b;
    if (read_.any && read_.last >= b) {
        known = read_.last;
    } else {
        const qint64 stored = std::min(b, read_.askedAt - scaledTicks(kStorageLag));
        known = std::max(read_.any ? read_.last : a - 1, stored);
    }
    if (known < b) {
        const TimeUlvoRange tail(TimeUlvo(std::max(known + 1, a)), TimeUlvo(b));
        unanswered_ = isZero(unanswered_) ? tail : unite(unanswered_, tail);
        unansweredDue_ = CTimeUlvo::GetServerTime().m_Ticks + scaledTicks(kCatchUp);
    }
    const qint64 from = read_.any ? std::min(a, read_.first) : a;
    return known >= from ? TimeUlvoRange(TimeUlvo(from), TimeUlvo(known)) : TimeUlvoRange();
}

void HistoryEngine::readUnansweredAgain()
{
    if (downloading_ || isZero(unanswered_))
        return;
    const qint64 now = CTimeUlvo::GetServerTime().m_Ticks;
    if (now < unansweredDue_) {
        const qint64 ms = (unansweredDue_ - now) / 10'000 + 1;
        if (!catchUpTimer_->isActive())
            catchUpTimer_->start(static_cast<int>(std::min<qint64>(ms, 60'000)));
        return;
    }
    catchUpTimer_->stop();
    // Only what the engine still covers, and what can exist by now.
    const TimeUlvoRange again = common(common(unanswered_, range_), untilNow());
    unanswered_ = TimeUlvoRange();
    if (!isZero(again) && again.start() != again.stop())
        requireRange(again);
}

bool HistoryEngine::addHistoryVector(const VectorEventPtr& vector)
{
    if (vector) {
        const UINT word = vector->IdQuery();
        const bool current = downloading_ && word == read_.id;
        if (!current && std::find(givenUp_.begin(), givenUp_.end(), word) != givenUp_.end())
            return false;
        // A part of another number is the in-flight read's too: not every path numbers its
        // parts by their request.
        if (downloading_ && vector->Count() > 0) {
            const CValueEvent* first = vector->Vector();
            const auto [lo, hi] = std::minmax_element(first, first + vector->Count(), [](const CValueEvent& x, const CValueEvent& y) {
                return x.m_Time.m_Ticks < y.m_Time.m_Ticks;
            });
            read_.first = read_.any ? std::min(read_.first, qint64(lo->m_Time.m_Ticks)) : qint64(lo->m_Time.m_Ticks);
            read_.last = read_.any ? std::max(read_.last, qint64(hi->m_Time.m_Ticks)) : qint64(hi->m_Time.m_Ticks);
            read_.any = true;
        }
    }
    vectors_.insert(vector);
    return true;
}

bool HistoryEngine::addRealTimeEvent(const CValueEvent& event)
{
    const bool inside = legacy(range_).Relative(event.m_Time) == CTimeUlvoBase::Contain;
    if (inside)
        vectors_.insert(event);
    verifyRTE();
    readUnansweredAgain();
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
    readUnansweredAgain();
    return true;
}

void HistoryEngine::clearOutsideRange(const TimeUlvoRange& r)
{
    vectors_.clearOutside(r, false);
    range_ = vectors_.getRange(false);
    // A read that runs now may have brought points that are gone again: it is given up and what
    // it and the waiting requests were to bring inside the range still covered is asked anew
    // (its end would otherwise claim the stretch of removed points as held).
    TimeUlvoRange again;
    if (downloading_) {
        again = common(read_.asked, range_);
        giveUpRead();
        downloading_ = false;
        emit downloadEnd();
    }
    if (!isZero(pending_)) {
        const TimeUlvoRange waiting = common(pending_, range_);
        again = isZero(again) ? waiting : (isZero(waiting) ? again : unite(again, waiting));
        pending_ = TimeUlvoRange();
    }
    if (!isZero(unanswered_))
        unanswered_ = common(unanswered_, range_);
    verifyRTE();
    if (!isZero(again) && again.start() != again.stop())
        requireRange(again);
}

void HistoryEngine::clear()
{
    vectors_.clear();
    range_ = TimeUlvoRange();
    pending_ = TimeUlvoRange();
    unanswered_ = TimeUlvoRange();
    catchUpTimer_->stop();
    if (downloading_) {
        giveUpRead();
        downloading_ = false;
        emit downloadEnd();
    }
}

void HistoryEngine::giveUpRead()
{
    // Its answer may still come: its parts and its end are told apart by its number.
    givenUp_.push_back(read_.id);
    while (givenUp_.size() > kGivenUpKept)
        givenUp_.pop_front();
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
