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
    m_options.truncate(kOptionRoom);
    char* field = m_routerHost.Describe().localOptions;
    std::memset(field, 0, sizeof(m_routerHost.Describe().localOptions));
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
    int more = 1;
    while (more) {
        IServicePointRouter* router = m_router.load();
        if (!router)
            return;
        CString data, context, content;
        ServicePointSender sender;
        more = 0;
        if (!router->ReadFrom(data, context, content, more, sender))
            break;
        // The router's own loop events carry no command of ours.
        if (sender.routerEvent || data.IsEmpty())
            continue;
        ReceivedMessage message;
        message.data = QByteArray(data.GetString(), data.GetLength());
        message.content = QByteArray(content.GetString(), content.GetLength());
        message.context = QByteArray(context.GetString(), context.GetLength());
        message.senderHost = QByteArray(sender.host.GetString(), sender.host.GetLength());
        message.senderService = QByteArray(sender.service.GetString(), sender.service.GetLength());
        if (m_owner)
            m_owner->DataReceived(message);
    }
}

QByteArray ServicePointClient::envelope(const QByteArray& context) const
{
    QByteArray out = QByteArray("host=") + project::GetNameInstance() + "&service=" + m_serviceName;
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
