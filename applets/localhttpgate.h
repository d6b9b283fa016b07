#pragma once
// LocalHttpGate: the web server inside the applet host that serves the applets' pages to their
// windows, built from the web server's core (listener, handler pool, request mapper, controller
// base, socket.io channel with its real-time controller under "/rt"):
//
//     LocalHttpGate gate(devicePage);
//     gate.start();
//     const QUrl page = gate.pageUrl("trends", "index.html");   // http://127.0.0.1:<port>/trends/index.html
//     profile->cookieStore()->setCookie(gate.cookie(), page);
//
// It listens on 127.0.0.1 only, on ports the system gives at each start (page addresses are built
// from the current ones). Every request and every websocket handshake must carry the secret
// cookie of this start (cookieName() = secret(); the applet windows put it into their profiles as
// HttpOnly, SameSite=Strict before any page loads): anything else on the machine, a page of
// another local origin included, is refused with 403 (401 on the channel). The channel also
// refuses an Origin that is not this server's page origin.
//
// Controllers, in the order asked: the cookie guard, "setting" (its action Core answers the
// settings script with the local channel's port; nothing is written), and the files ("/"): an
// applet name and file below the project applets folder, else below the system applets folder,
// "/:/" built-in resources; a path with a ".." segment is 404, "/$app/" and "/$prj/" need an
// account (there is none here) and "/~/" forwards nowhere.
//
// GUI thread: construction, start, stop and the channel; requests run on the pool's threads.
#include "applets/appletmanifest.h"
#include "web/webtrace.h"

#include <QByteArray>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

class ControllersRequestMapper;
class HttpListener;
class SocketIo;

class LocalHttpGate : public ITracer {
public:
    static constexpr const char* kCookieName = "ulvo_applets";
    static constexpr const char* kHost = "127.0.0.1";

    LocalHttpGate(ulvo::ITracePage* parentPage, const applets::Folders& folders);
    ~LocalHttpGate() override;
    LocalHttpGate(const LocalHttpGate&) = delete;
    LocalHttpGate& operator=(const LocalHttpGate&) = delete;

    // Listens (HTTP, then the channel) on fresh ports with a fresh secret; failures are traced.
    void start();
    void stop();
    bool isListening() const;
    int httpPort() const;
    int socketPort() const;

    // The secret of this start and the cookie that carries it (host-only, path "/", HttpOnly,
    // SameSite=Strict, a session cookie). Its raw form is the whole header; value() holds the
    // attribute after the secret (Qt 5 has no field for it), so compare secret() with the value
    // the header's parsers read (QNetworkCookie::parseCookies of the raw form).
    QByteArray secret() const { return m_secret; }
    QNetworkCookie cookie() const;
    // http://127.0.0.1:<port>/<applet>/<page>
    QUrl pageUrl(const QString& applet, const QString& page) const;
    // Whether `url` is a page of this server (scheme, host and current port).
    bool isLocalPage(const QUrl& url) const;
    const applets::Folders& folders() const { return m_folders; }

private:
    applets::Folders m_folders;
    SocketIo* m_channel = nullptr;
    ControllersRequestMapper* m_mapper = nullptr;
    HttpListener* m_listener = nullptr;
    QByteArray m_secret;
};
