/*
 * Hands out the websocket channel through a replaceable factory and supplies the base channel,
 * which never opens. A factory counts only for create calls made after setFactory.
 */
#include "web/socketchannel.h"

#include <QAtomicPointer>

namespace {
QAtomicPointer<void> g_factory;
}

SocketChannel::SocketChannel(ulvo::ITracePage* devicePage)
{
    createPage(devicePage, QStringLiteral("WebSocketListener"), 500, nullptr);
}

SocketChannel::~SocketChannel() = default;

SocketChannel* SocketChannel::create(ulvo::ITracePage* devicePage)
{
    // The acquire load pairs with the release store in setFactory; null selects the base.
    auto factory = reinterpret_cast<Factory>(g_factory.loadAcquire());
    return factory ? factory(devicePage) : new SocketChannel(devicePage);
}

void SocketChannel::setFactory(Factory factory) { g_factory.storeRelease(reinterpret_cast<void*>(factory)); }

bool SocketChannel::listen()
{
    if (m_port == 0) {
        trace(QStringLiteral("invalid listen port = 0!"), webtrace::kWarn);
        return false;
    }
    return false;
}

void SocketChannel::stop() {}

void SocketChannel::registerController(Controller*) {}
