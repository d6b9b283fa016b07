// The message service and its client of the service point router.
#include "core/plugin/messaging/messageservice.h"

#include "core/plugin/messaging/messageservice_p.h"
#include "core/types/corelog.h"
#include "core/types/gidnumber.h"
#include "core/types/stringconvert.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "runtime/registration/routerentry.h"

#include <QMetaObject>

#include <cstring>

namespace {

// The record's text fields hold 80 bytes, the terminating zero included.
constexpr int kRecordText = 79;

QByteArray eightBit(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

QString fromEightBit(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text, -1); }

// Asked for again on each send, not cached. Without an instance name the block goes out empty.
QByteArray instanceName()
{
    const char* name = project::GetNameInstance();
    return QByteArray(name ? name : "");
}

} // namespace

// ---- MessageServicePrivate

MessageServicePrivate::MessageServicePrivate()
{
    // The choice between a direct and a queued call is made at each emit, so delivery still
    // follows this object after it has moved to another thread.
    connect(this, &MessageServicePrivate::signalDataReady, this, &MessageServicePrivate::slotDataReady,
            Qt::AutoConnection);
}

// Detaching comes first because DataReady uses the queue and its mutexes, which are destroyed
// right after this body.
MessageServicePrivate::~MessageServicePrivate() { disconnectRouter(); }

bool MessageServicePrivate::connectRouter()
{
    // Held until the connection is made or has failed, so of two threads that send at once one
    // connects and the other then finds the channel set. The read and queue mutexes are taken
    // inside this one, never the other way round.
    std::lock_guard lock(m_connectMutex);
    if (m_router.load())
        return true;
    // Reading and clearing the flag in one step gives up the device once per loss. If the
    // connection below fails, the next attempt keeps the device opened here.
    if (m_lost.exchange(false)) {
        // The router let go of the channel: start again with a device of its own.
        m_device.ReleaseInnerDevice();
    }
    // The device is kept while the service lives: the router it made lives as long as a device
    // holds it.
    IServicePoint* sp = OpenRouterEntry(m_device, m_routerClass.constData());
    if (!sp)
        return false;

    // The router may call DataReady before ConnectClient has handed out the channel; such a call
    // leaves the messages waiting and the reading below takes them.
    m_connecting = true;
    IServicePointRouter* channel = nullptr;
    const BOOL connected = sp->ConnectClient(this, &channel);
    if (!connected) {
        ulvoCritical("MessageServicePrivate::connectRouter") << "Can't open service point";
    } else {
        ULVO_ASSERT(channel, "d_ptr->m_router");
        m_router = channel;
    }
    m_connecting = false;
    // The entry point serves only to make the connection, so its reference goes back whether or
    // not the client was accepted.
    sp->Release();
    if (!connected)
        return false;
    // Delivery is queued even when this is the owner's thread. Messages found while the
    // constructor runs are thus emitted from the event loop later, when the creator has had the
    // chance to connect to messageReceived.
    if (readWaiting() > 0)
        QMetaObject::invokeMethod(this, &MessageServicePrivate::slotDataReady, Qt::QueuedConnection);
    return true;
}

IServicePointRouter* MessageServicePrivate::router()
{
    // The usual case takes no lock. connectRouter looks again under its mutex, so a channel made
    // in the meantime is used and not made twice.
    if (IServicePointRouter* r = m_router.load())
        return r;
    connectRouter();
    // Loaded afresh, because the router may already have let go of a channel that was just
    // connected.
    return m_router.load();
}

void MessageServicePrivate::disconnectRouter()
{
    std::lock_guard lock(m_connectMutex);
    // The channel is forgotten once it has detached: a DataReady still running reads through it
    // until then.
    if (IServicePointRouter* r = m_router.load()) {
        // After ReleaseFromRouter the pointer is null, so a channel the router gave up itself is
        // not released here.
        r->Release();
        m_router = nullptr;
    }
    // Given back after the channel, which comes from the router that this device keeps alive.
    m_device.ReleaseInnerDevice();
}

bool MessageServicePrivate::send(const QByteArray& address, const QByteArray& service, const QByteArray& block1,
                                 const QByteArray& block2, const QByteArray& block3)
{
    IServicePointRouter* r = router();
    if (!r)
        return false;
    // The blocks travel with their lengths and may hold zero bytes; address and service are passed
    // as zero-terminated texts.
    const int accepted = r->Send(address.constData(), service.constData(), block1.constData(), block1.size(),
                                 block2.constData(), block2.size(), block3.constData(), block3.size());
    if (!accepted) {
        ulvoCritical("MessageServicePrivate::send") << "The service point refused the message to" << address
                                                    << "service" << service;
        return false;
    }
    return true;
}

void MessageServicePrivate::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    const QByteArray name = m_serviceName.toUtf8();
    // A name that does not fit is cut at the last whole character that does.
    int length = name.size();
    // A name of exactly `size` bytes is cut too, since the zero needs one. The loop steps back
    // while the first byte left out is a UTF-8 continuation byte. With three two-byte letters and
    // a size of 4, length starts at 3, byte 3 is a continuation, and length 2 keeps one whole
    // letter.
    if (static_cast<unsigned>(length) >= size) {
        length = static_cast<int>(size - 1);
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, name.constData(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
}

// Runs on router threads through DataReady and on a caller's thread through connectRouter. It only
// fills the queue; emitting is left to slotDataReady.
int MessageServicePrivate::readWaiting()
{
    IServicePointRouter* r = m_router.load();
    if (!r)
        return 0;
    // One reader at a time, so that the queue keeps the order of arrival.
    std::lock_guard reading(m_readMutex);
    int count = 0;
    for (;;) {
        CString out1, out2, out3;
        ServicePointSender from;
        int more = 0;
        if (!r->ReadFrom(out1, out2, out3, more, from))
            break;
        auto message = SPMessagePtr::create();
        // The first two blocks change places here: the second becomes part1, the first part2.
        message->part1 = QByteArray(out2.GetString(), out2.GetLength());
        message->part2 = QByteArray(out1.GetString(), out1.GetLength());
        message->part3 = QByteArray(out3.GetString(), out3.GetLength());
        message->senderHost = QByteArray(from.host.GetString(), from.host.GetLength());
        message->senderService = QByteArray(from.service.GetString(), from.service.GetLength());
        message->routerEvent = from.routerEvent != FALSE;
        // Locked for one message at a time, so slotDataReady can already deliver while the rest is
        // being read.
        std::lock_guard queue(m_mutex);
        m_queue.append(message);
        ++count;
    }
    return count;
}

void MessageServicePrivate::DataReady()
{
    if (!m_router.load()) {
        // ConnectClient sets the channel before it clears the flag: a call that finds neither is
        // a call without a router.
        const bool connecting = m_connecting.load();
        // The second look covers a connection finished in between: the first load found null, then
        // the channel was stored and the flag cleared. The call then goes on to read and reports
        // nothing.
        if (!connecting && !m_router.load())
            ulvoCritical("MessageServicePrivate::DataReady") << "IServicePointRouter is not created";
        if (!m_router.load())
            return;
    }
    readWaiting();
    // Emitted even if another reader took the messages first; slotDataReady simply returns on an
    // empty queue.
    emit signalDataReady();
}

void MessageServicePrivate::ReleaseFromRouter()
{
    // Set before the channel is cleared, so that a sender who sees no channel also sees the loss
    // and starts with a fresh device. The device itself is left alone here, as it belongs to the
    // connect mutex.
    m_lost = true;
    m_router = nullptr;
    qInfo() << "ServicePoint_ReleaseFromRouter";
}

// One call empties the queue, so several signals may lead to a single round of deliveries and the
// later calls find nothing.
void MessageServicePrivate::slotDataReady()
{
    for (;;) {
        SPMessagePtr message;
        {
            // The lock ends with this block, before the emit. A receiver may answer with
            // sendMessage, which can reconnect and read waiting messages into this same queue;
            // with the lock still held that would deadlock.
            std::lock_guard queue(m_mutex);
            if (m_queue.isEmpty())
                return;
            message = m_queue.takeFirst();
        }
        emit q_ptr->messageReceived(message);
    }
}

int MessageServicePrivate::queued() const
{
    std::lock_guard queue(m_mutex);
    return m_queue.size();
}

// ---- MessageService

MessageService::MessageService(const QString& name, QObject* parent)
    : MessageService(name, QByteArrayLiteral("ServicePoint"), parent)
{
}

MessageService::MessageService(const QString& name, const QByteArray& routerClass, QObject* parent)
    : QObject(parent), d_ptr(new MessageServicePrivate)
{
    // A queued connection to messageReceived can carry its argument only if the type is registered
    // by name; the static does this once per process.
    static const int registered = qRegisterMetaType<SPMessagePtr>("SPMessagePtr");
    (void)registered;

    // The private part follows the service when it moves to another thread.
    d_ptr->setParent(this);
    // Everything set from here on must be in place before connectRouter at the end: GetServiceName
    // reads the name, opening the device needs its class and record, and slotDataReady emits
    // through q_ptr.
    d_ptr->q_ptr = this;
    d_ptr->m_serviceName = name;
    d_ptr->m_serverHost = fromEightBit(project::GetServerHost());
    ULVO_ASSERT(d_ptr->m_router == nullptr, "MessageService::MessageService");

    // For the host "srv" and the name "chat" the options read "/server=srv /http=0 /cmd=0" and the
    // device name "sp:chat".
    CDescribeOfIUDevice& record = d_ptr->m_device.Describe();
    CharXCopy(record.localOptions,
              eightBit(QStringLiteral("/server=%1 /http=0 /cmd=0").arg(d_ptr->m_serverHost)).constData(), kRecordText);
    CharXCopy(record.name, eightBit(name).constData(), kRecordText);
    CharXCopy(record.nameDevice, eightBit(QStringLiteral("sp:%1").arg(name)).constData(), kRecordText);

    d_ptr->m_routerClass = routerClass;

    // Without the router the service stays unconnected; each send tries again.
    d_ptr->connectRouter();
}

MessageService::~MessageService()
{
    // Deleting a child also takes it off its parent's list, so the QObject destructor does not
    // delete it a second time.
    delete d_ptr;
    d_ptr = nullptr;
}

bool MessageService::sendMessage(const QString& address, const QByteArray& a, const QByteArray& b)
{
    if (address.isEmpty() || d_ptr->m_serviceName.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), d_ptr->m_serviceName.toUtf8(), a, instanceName(), b);
}

bool MessageService::sendMessage(const QString& address, const QString& a, const QString& b)
{
    if (address.isEmpty() || d_ptr->m_serviceName.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), d_ptr->m_serviceName.toUtf8(), eightBit(a), instanceName(), eightBit(b));
}

bool MessageService::sendMessage(const QString& address, const QString& a, const QString& b, const QString& c)
{
    if (address.isEmpty() || d_ptr->m_serviceName.isEmpty())
        return false;
    // a and b are swapped here and swapped back by readWaiting, so the receiver finds a, b and c
    // in part1, part2 and part3. No instance name is sent in this form.
    return d_ptr->send(eightBit(address), d_ptr->m_serviceName.toUtf8(), eightBit(b), eightBit(a), eightBit(c));
}

bool MessageService::sendMessage(const QString& address, const QString& service, const QByteArray& a,
                                 const QByteArray& b)
{
    // The own name is not checked, because the target service is given: a service without a name
    // can still send this way.
    if (address.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), service.toUtf8(), a, instanceName(), b);
}

bool MessageService::sendMessage(const GID_Station& station, const QByteArray& a, const QByteArray& b)
{
    // Checked before the station is looked up, so an unnamed service causes no log line about the
    // station.
    if (d_ptr->m_serviceName.isEmpty())
        return false;
    const QString address = addressFromGidStation(station);
    if (address.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), d_ptr->m_serviceName.toUtf8(), a, instanceName(), b);
}

bool MessageService::sendMessage(const GID_Station& station, const QString& service, const QByteArray& a,
                                 const QByteArray& b)
{
    const QString address = addressFromGidStation(station);
    // No log line here, as addressFromGidStation has already reported why there is no address.
    if (address.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), service.toUtf8(), a, instanceName(), b);
}

bool MessageService::sendMessage(const GID_Station& station, const QString& service, const QString& a,
                                 const QString& b)
{
    const QString address = addressFromGidStation(station);
    if (address.isEmpty())
        return false;
    return d_ptr->send(eightBit(address), service.toUtf8(), eightBit(a), instanceName(), eightBit(b));
}
