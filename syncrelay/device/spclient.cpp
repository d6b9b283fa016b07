/*
 * Builds the router's option text, attaches a client to the router, and then moves messages both
 * ways through one atomic router pointer. That pointer is the shared state: the constructor sets
 * it, the router or the destructor clears it, and reading and sending load it and do nothing when
 * it is null. Incoming texts pass through reused member buffers into the read heap before the
 * owner sees them.
 */
#include "syncrelay/device/spclient.h"

#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "runtime/registration/routerentry.h"

#include <algorithm>
#include <cstring>

namespace syncrelay {

namespace {
constexpr const char* kRouterName = "ServicePoint";
constexpr int kOptionRoom = 79;
} // namespace

ServicePointClient::ServicePointClient(const QByteArray& serviceName, bool eventMode, ServicePointClientOwner* owner)
    : m_serviceName(serviceName), m_owner(owner)
{
    m_options = QByteArray("/server=") + project::GetServerHost() + " /http=0 /cmd=0 /process=" + serviceName;
    if (eventMode)
        m_options += " /event=" + serviceName;
    // The fixed parts take 41 characters in event mode, leaving 38 for the host and the service
    // name twice. A host of 20 and a name of 10 make 81, so the event name loses its last two.
    m_options.truncate(kOptionRoom);
    char* field = m_routerHost.Describe().localOptions;
    std::memset(field, 0, sizeof(m_routerHost.Describe().localOptions));
    // Copies no terminator; the zero fill before it provides the end of the text.
    std::memcpy(field, m_options.constData(), static_cast<std::size_t>(m_options.size()));
    // The instance is "SyncRelay:ServicePoint".
    m_routerHost.SetHostName("SyncRelay");

    if (IServicePointEntry* entry = OpenRouterEntry(m_routerHost, kRouterName)) {
        IServicePointRouter* router = nullptr;
        if (entry->AttachClient(this, &router) && router)
            m_router = router;
        entry->Release();
    }
}

ServicePointClient::~ServicePointClient()
{
    // Leave the router before going: no DataReady may reach a client that no longer exists.
    if (IServicePointRouter* router = m_router.exchange(nullptr))
        router->Detach();
    m_routerHost.ReleaseInnerDevice();
}

void ServicePointClient::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    // One byte stays free for the terminator: a five-character name in a buffer of 4 gives three
    // characters and a zero.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m_serviceName.size()), size - 1);
    std::memcpy(buffer, m_serviceName.constData(), n);
    buffer[n] = 0;
}

void ServicePointClient::DataReady()
{
    if (m_owner)
        m_owner->DataReady();
}

void ServicePointClient::ReleaseFromRouter()
{
    m_router = nullptr;
}

void ServicePointClient::readAll()
{
    // What the previous pass kept goes as a whole; the owner copied what it needed.
    m_readHeap.newPass();
    int more = 1;
    while (more) {
        // Loaded anew each round, since the router may let go between two messages.
        IServicePointRouter* router = m_router.load();
        if (!router)
            return;
        // Cleared first, so the loop goes on only if ReadFrom sets it again.
        more = 0;
        if (!router->ReadFrom(m_readData, m_readContext, m_readContent, more, m_readSender))
            break;
        // The router's own loop events carry no command of ours.
        if (m_readSender.routerEvent || m_readData.IsEmpty())
            continue;
        ReceivedMessage message;
        // The next ReadFrom reuses these members, so the message must view heap copies.
        const bool kept = m_readHeap.keep(m_readData.view(), message.data) &&
                          m_readHeap.keep(m_readContent.view(), message.content) &&
                          m_readHeap.keep(m_readContext.view(), message.context) &&
                          m_readHeap.keep(m_readSender.host.view(), message.senderHost) &&
                          m_readHeap.keep(m_readSender.service.view(), message.senderService);
        // Without memory for its texts the message is lost, as it would be in the router.
        if (kept && m_owner)
            m_owner->DataReceived(message);
    }
}

QByteArray ServicePointClient::envelope(const QByteArray& context) const
{
    QByteArray out = QByteArray("host=") + project::GetNameInstance() + "&service=" + m_serviceName;
    // Both "id=5" and "&id=5" end as "&id=5"; an empty context leaves a trailing "&".
    if (!context.startsWith('&'))
        out += '&';
    return out + context;
}

void ServicePointClient::send(const QByteArray& host, const QByteArray& service, const QByteArray& data,
                              const QByteArray& content, const QByteArray& context)
{
    IServicePointRouter* router = m_router.load();
    if (!router)
        return;
    const QByteArray full = envelope(context);
    router->Send(host.constData(), service.constData(), data.constData(), data.size(), full.constData(), full.size(),
                 content.constData(), content.size());
}

} // namespace syncrelay
