// The value source base: open, close, the post flags, firing, last events and history requests.
#include "core/plugin/values/abstractvaluesource.h"
#include "core/plugin/values/abstractvaluesource_p.h"

#include "core/plugin/values/receiverhost.h"
#include "core/plugin/values/receiverhost_p.h"
#include "core/types/corelog.h"
#include "core/types/valueevent.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/events/vector.h"

#include <QThread>

namespace {
constexpr DWORD kFixedModeBits = 0x04070000u; // record changes, connect, disconnect, batches
} // namespace

AbstractValueSource::Observer::~Observer() = default;

AbstractValueSource::AbstractValueSource(QObject* parent)
    : QObject(parent), posts_(Nothing), d_ptr(new AbstractValueSourcePrivate(this))
{
}

AbstractValueSource::~AbstractValueSource()
{
    if (isOpened()) {
        if (thread() == QThread::currentThread()) {
            close();
        } else {
            // Destroyed from another thread: reported; the subscription is still taken down so
            // that nothing is delivered to the dead receiver and nothing leaks.
            ulvoCritical("AbstractValueSource::~AbstractValueSource")
                << "this->thread() == QThread::currentThread()";
            AbstractValueSourcePrivate* d = d_ptr;
            d->m_pParameter->SetReaction(nullptr, 0, 0);
            ulvo::values::forgetReceiver(d->host, d);
            d->host = nullptr;
            d->m_pParameter->Close();
            d->Release();
        }
    }
    delete d_ptr;
}

void AbstractValueSource::setObserver(Observer* observer) { d_ptr->observer = observer; }

AbstractValueSource::Observer* AbstractValueSource::observer() const { return d_ptr->observer; }

void AbstractValueSource::reportConnected()
{
    connectionChanged(true);
    if (d_ptr->observer)
        d_ptr->observer->sourceConnected();
    emit describeConnected();
}

void AbstractValueSource::reportDisconnected()
{
    connectionChanged(false);
    if (d_ptr->observer)
        d_ptr->observer->sourceDisconnected();
    emit describeDisconnected();
}

bool AbstractValueSource::checkThread(const char* func) const
{
    if (thread() == QThread::currentThread())
        return true;
    ulvo::log::CriticalLine(__FILE__, __LINE__, func)
        << "this->thread() == QThread::currentThread()"
        << "failed: a value source is used only from its own thread";
    return false;
}

DWORD AbstractValueSource::modeOf(const QFlags<Post>& posts)
{
    return (static_cast<DWORD>(posts) & 0x7FFFFFFFu) | kFixedModeBits;
}

bool AbstractValueSource::isOpened() const { return d_ptr->m_pParameter != nullptr; }

const QFlags<AbstractValueSource::Post>& AbstractValueSource::posts() const { return posts_; }

CParameter* AbstractValueSource::getChannel() const { return d_ptr; }

bool AbstractValueSource::open(const QFlags<Post>& posts)
{
    if (!checkThread("AbstractValueSource::open"))
        return false;
    if (isOpened())
        close();
    AbstractValueSourcePrivate* d = d_ptr;
    ULVO_ASSERT(!d->m_pParameter, "AbstractValueSource::open");
    if (!createChannel() || !d->m_pParameter)
        return false;
    posts_ = posts;
    IUlvoParameter* component = d->m_pParameter;
    if (!posts.testFlag(OnlyForFireEvent)) {
        ReceiverHostPrivate* host = ulvo::values::threadReceiverHost();
        if (host->hasReceiver(d)) {
            ulvoCritical("AbstractValueSource::open") << "Receiver is registered now";
        } else {
            host->regReceiver(d);
            component->SetReaction(host->window(), ReceiverHost::msgNotify(), host->wordOf(d));
        }
        d->host = host;
        component->SetMode(modeOf(posts & ~QFlags<Post>(ReflectFireEvent)));
    }
    component->Open();
    if (posts.testFlag(ReflectFireEvent))
        component->SetMode(modeOf(posts));
    reportConnected();
    return true;
}

bool AbstractValueSource::close()
{
    if (!checkThread("AbstractValueSource::close"))
        return false;
    if (!isOpened())
        return false;
    reportDisconnected();
    AbstractValueSourcePrivate* d = d_ptr;
    if (!d->m_pParameter)
        return false; // a slot of describeDisconnected closed it already
    // The target is cleared before the receiver goes, so that nothing more is posted for it;
    // what is still queued for it is freed by the host's cleaner.
    d->m_pParameter->SetReaction(nullptr, 0, 0);
    if (!posts_.testFlag(OnlyForFireEvent)) {
        ReceiverHostPrivate* host = d->host ? d->host : ulvo::values::existingThreadReceiverHost();
        if (host && host->hasReceiver(d))
            host->unregReceiver(d);
        else
            ulvoCritical("AbstractValueSource::close") << "Receiver is unregistered now";
    }
    d->host = nullptr;
    posts_ = Nothing;
    d->m_pParameter->Close();
    const bool released = d->Release() != 0;
    ULVO_ASSERT(!d->m_pParameter, "AbstractValueSource::close");
    return released;
}

void AbstractValueSource::setPosts(const QFlags<Post>& posts)
{
    if (!checkThread("AbstractValueSource::setPosts"))
        return;
    if (posts == posts_)
        return;
    const QFlags<Post> old = posts_;
    posts_ = posts;
    if (!isOpened())
        return;
    AbstractValueSourcePrivate* d = d_ptr;
    IUlvoParameter* component = d->m_pParameter;
    const bool wasSendOnly = old.testFlag(OnlyForFireEvent);
    const bool sendOnly = posts.testFlag(OnlyForFireEvent);
    if (wasSendOnly != sendOnly) {
        if (sendOnly) {
            component->SetReaction(nullptr, 0, 0);
            if (d->host && d->host->hasReceiver(d))
                d->host->unregReceiver(d);
            d->host = nullptr;
        } else {
            ReceiverHostPrivate* host = ulvo::values::threadReceiverHost();
            host->regReceiver(d);
            component->SetReaction(host->window(), ReceiverHost::msgNotify(), host->wordOf(d));
            d->host = host;
        }
    } else if (!sendOnly) {
        ReceiverHostPrivate* host = ulvo::values::existingThreadReceiverHost();
        if (!host || !host->hasReceiver(d))
            ulvoCritical("AbstractValueSource::setPosts") << "Receiver is unregistered now";
    }
    component->SetMode(modeOf(posts));
}

Describe AbstractValueSource::describe() const
{
    if (!checkThread("AbstractValueSource::describe") || !isOpened())
        return Describe();
    CDescribe* record = nullptr;
    d_ptr->m_pParameter->GetDescribe(&record);
    return Describe(record);
}

bool AbstractValueSource::fireEvent(const VectorEventPtr& vector)
{
    if (!checkThread("AbstractValueSource::fireEvent"))
        return false;
    if (!vector || vector->IsEmpty()) {
        // A caller error: nothing reaches the data server.
        ulvoCritical("AbstractValueSource::fireEvent") << "vector";
        return false;
    }
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::fireEvent") << "Fire event is failed. AbstractValueSource is not open";
        return false;
    }
    d_ptr->m_pParameter->FireEvent(vector.data());
    return true;
}

bool AbstractValueSource::fireEvent(const CValueEvent& event)
{
    if (!checkThread("AbstractValueSource::fireEvent"))
        return false;
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::fireEvent") << "Fire event is failed. AbstractValueSource is not open";
        return false;
    }
    VectorEventPtr vector(1u);
    if (!vector)
        return false;
    if (vector->CanAdd()) {
        vector->Vector()[vector->Count()] = event;
        ++vector->RefCount();
    }
    return fireEvent(vector);
}

bool AbstractValueSource::fireEvent(const ValueEvent& event)
{
    if (!checkThread("AbstractValueSource::fireEvent"))
        return false;
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::fireEvent") << "Fire event is failed. AbstractValueSource is not open";
        return false;
    }
    return fireEvent(event.toValueEvent());
}

CValueEvent AbstractValueSource::getLastEvent() const
{
    const CValueEvent zero(0, 0, 0, 0);
    if (!checkThread("AbstractValueSource::getLastEvent"))
        return zero;
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::getLastEvent") << "Get last event is failed. AbstractValueSource is not open";
        return zero;
    }
    CValueEvent event;
    d_ptr->m_pParameter->GetLastEvent(&event);
    return event;
}

bool AbstractValueSource::queryLastEvent(const UINT& idRequest) const
{
    if (!checkThread("AbstractValueSource::queryLastEvent"))
        return false;
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::queryLastEvent")
            << "Query last event is failed. AbstractValueSource is not open";
        return false;
    }
    int accepted = 0;
    d_ptr->m_pParameter->QueryLastEvent(&accepted, idRequest);
    return accepted != 0;
}

bool AbstractValueSource::requestHistory(const TimeUlvoRange& range, const UINT& idRequest)
{
    if (!checkThread("AbstractValueSource::requestHistory"))
        return false;
    // An invalid or empty range is a caller error: it never reaches the data server.
    if (!range.isValid()) {
        ulvoCritical("AbstractValueSource::requestHistory") << "range.isValid()";
        return false;
    }
    if (range.start() == range.stop()) {
        ulvoCritical("AbstractValueSource::requestHistory") << "!range.IsEmpty()";
        return false;
    }
    if (!isOpened()) {
        ulvoCritical("AbstractValueSource::requestHistory")
            << "Query history is failed. AbstractValueSource is not open";
        return false;
    }
    if (!describe().ptr()) {
        ulvoCritical("AbstractValueSource::requestHistory") << "Query history is failed. Describe is null";
        return false;
    }
    ReceiverHostPrivate* host = ulvo::values::existingThreadReceiverHost();
    if (!host || !host->hasReceiver(d_ptr)) {
        ulvoCritical("AbstractValueSource::requestHistory") << "Receiver is unregistered now";
        return false;
    }
    const CTimeUlvoRange legacy(CTimeUlvo(range.start().value()), CTimeUlvo(range.stop().value()));
    return d_ptr->QueryHistorySegment(legacy, idRequest, 0) != 0;
}

// ---- the receiver

int AbstractValueSourcePrivate::AfterCreate(void*) { return 1; }

bool AbstractValueSourcePrivate::inOwnThread(const char* func) const
{
    if (q_ptr->thread() == QThread::currentThread())
        return true;
    ulvo::log::CriticalLine(__FILE__, __LINE__, func) << "q_ptr->thread() == QThread::currentThread()";
    return false;
}

void AbstractValueSourcePrivate::OnConnect(const CDescribe*)
{
    if (inOwnThread("AbstractValueSourcePrivate::OnConnect"))
        q_ptr->reportConnected();
}

void AbstractValueSourcePrivate::OnDisconnect(const CDescribe*)
{
    if (inOwnThread("AbstractValueSourcePrivate::OnDisconnect"))
        q_ptr->reportDisconnected();
}

void AbstractValueSourcePrivate::OnChgProperty(const CDescribe*)
{
    if (!inOwnThread("AbstractValueSourcePrivate::OnChgProperty"))
        return;
    if (observer)
        observer->sourceChanged();
    emit q_ptr->describeChanged();
}

// Payloads are taken over before the signal goes out: a slot may delete the source.
void AbstractValueSourcePrivate::OnChgVector(CVectorEvent* vector)
{
    const VectorEventPtr held(vector);
    if (!inOwnThread("AbstractValueSourcePrivate::OnChgVector"))
        return;
    if (observer)
        observer->sourceVector(held);
    emit q_ptr->dataVectorChanged(held);
}

void AbstractValueSourcePrivate::OnReplyHistory(CVectorEvent* vector)
{
    const VectorEventPtr held(vector);
    if (inOwnThread("AbstractValueSourcePrivate::OnReplyHistory"))
        emit q_ptr->historyRequestReply(held);
}

void AbstractValueSourcePrivate::OnChgValue(CValueEvent* event)
{
    const CValueEvent copy = *event;
    ulvo::values::freeEventBlock(event);
    if (!inOwnThread("AbstractValueSourcePrivate::OnChgValue"))
        return;
    if (observer)
        observer->sourceValue(copy);
    emit q_ptr->dataValueChanged(copy);
}

void AbstractValueSourcePrivate::OnChgState(CValueEvent* event)
{
    const CValueEvent copy = *event;
    ulvo::values::freeEventBlock(event);
    if (!inOwnThread("AbstractValueSourcePrivate::OnChgState"))
        return;
    if (observer)
        observer->sourceState(copy);
    emit q_ptr->dataStateChanged(copy);
}

void AbstractValueSourcePrivate::OnResetBlink(CValueEvent* event)
{
    const CValueEvent copy = *event;
    ulvo::values::freeEventBlock(event);
    if (inOwnThread("AbstractValueSourcePrivate::OnResetBlink"))
        emit q_ptr->dataStateBlinkChanged(copy);
}

void AbstractValueSourcePrivate::OnEndHistory(UINT idRequest)
{
    if (inOwnThread("AbstractValueSourcePrivate::OnEndHistory"))
        emit q_ptr->historyRequestEnd(idRequest);
}

void AbstractValueSourcePrivate::OnReplyLastEvent(CValueEvent** holder)
{
    const CValueEvent copy = holder && *holder ? **holder : CValueEvent(0, 0, 0, 0);
    ulvo::values::freeReplyBlock(holder);
    if (inOwnThread("AbstractValueSourcePrivate::OnReplyLastEvent"))
        emit q_ptr->lastEventRequestReply(copy);
}
