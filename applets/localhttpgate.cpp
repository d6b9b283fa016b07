#include "applets/localhttpgate.h"

#include "core/model/describestation.h"
#include "core/types/stringconvert.h"
#include "runtime/environment/projectenv.h"
#include "web/controllers/pathguard.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/controllersrequestmapper.h"
#include "web/http/httpconnectionhandlerpool.h"
#include "web/http/httplistener.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/socketio.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>

#include <cstring>

namespace {

constexpr int kMaxAge = 3600;

QString fromCp1251(const char* text)
{
    if (!text || std::strcmp(text, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

bool hasSecret(const QByteArray& cookieHeader, const QByteArray& secret)
{
    const QByteArray wanted = QByteArray(LocalHttpGate::kCookieName) + '=' + secret;
    for (const QByteArray& part : cookieHeader.split(';'))
        if (part.trimmed() == wanted)
            return true;
    return false;
}

// Asked first: a request without this start's cookie goes no further.
class LocalGuardController : public Controller {
    Q_OBJECT
public:
    explicit LocalGuardController(const QByteArray* secret) : m_secret(secret) { setRoute(QStringLiteral("/")); }
    bool service(HttpRequest& request, HttpResponse& response) override
    {
        if (!m_secret->isEmpty() && request.getCookie(LocalHttpGate::kCookieName) == *m_secret)
            return false;
        response.writeForbidden(QByteArray());
        return true;
    }
    BodyVerdict screenBody(HttpRequest& request, HttpResponse& response) override
    {
        return service(request, response) ? BodyVerdict::Refused : BodyVerdict::Pass;
    }

private:
    const QByteArray* m_secret;
};

// The settings script of the applet pages (route "setting"): the station's names and the local
// channel's port. Nothing else of the web server's settings page exists here.
class LocalSettingController : public Controller {
    Q_OBJECT
public:
    explicit LocalSettingController(const LocalHttpGate* gate) : m_gate(gate) { setRoute(QStringLiteral("setting")); }
    Q_INVOKABLE void Core(HttpRequest&, HttpResponse& response)
    {
        const QJsonObject core{{QStringLiteral("solutionName"), fromCp1251(solution::GetName())},
                               {QStringLiteral("projectName"), fromCp1251(project::GetName())},
                               {QStringLiteral("serverHost"), fromCp1251(project::GetServerHost())},
                               {QStringLiteral("location"), DescribeStation::location()},
                               {QStringLiteral("socketPort"), m_gate->socketPort()}};
        response.setContentType("application/javascript; charset=utf-8");
        response.write("window.setting=window.setting||{};window.setting.core=" +
                           QJsonDocument(core).toJson(QJsonDocument::Compact),
                       true);
    }

private:
    const LocalHttpGate* m_gate;
};

// The files of the applet folders (project first), the web server's prefixes otherwise.
class LocalStaticFileController : public StaticFileController {
    Q_OBJECT
public:
    explicit LocalStaticFileController(const applets::Folders* folders) : m_folders(folders)
    {
        setRoute(QStringLiteral("/"));
    }
    bool service(HttpRequest& request, HttpResponse& response) override
    {
        const QString path = QString::fromUtf8(request.getPath());
        // Only the applet page that holds this server's secret gets here (the guard): it is the
        // server's one account, so the pages' files below "/$app/" and "/$prj/" (their web
        // folders, such as the state table every page shares) are served to it as the web server
        // serves them to a signed-in user.
        if (path.startsWith(QLatin1String("/$app/")) || path.startsWith(QLatin1String("/$prj/")))
            request.setProperty("user", QStringLiteral("applet"));
        for (const char* prefix : {"/:/", "/$app/", "/$prj/", "/~/"})
            if (path.startsWith(QLatin1String(prefix)))
                return StaticFileController::service(request, response);
        const QString rest = path.mid(1);
        if (!rest.isEmpty() && isSafeRelative(rest) && !webpaths::hasParentSegment(rest))
            for (const QString& folder : {m_folders->project, m_folders->system})
                if (serveFrom(folder, rest, response))
                    return true;
        response.writeNotFound(QByteArray());
        return true;
    }

private:
    bool serveFrom(const QString& folder, const QString& rest, HttpResponse& response) const
    {
        const QString root = webpaths::canonicalFolder(folder);
        if (root.isEmpty())
            return false;
        QString file = root + QLatin1Char('/') + rest;
        if (rest.endsWith(QLatin1Char('/')))
            file += QStringLiteral("index.html");
        else if (!QFileInfo::exists(file))
            file += QStringLiteral(".html");
        file = webpaths::confine(file, {root});
        if (file.isEmpty() || !QFileInfo(file).isFile() || isNeverServed(file))
            return false;
        return response.writeFile(file, kMaxAge);
    }

    const applets::Folders* m_folders;
};

QByteArray freshSecret()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// A port the system gives on loopback for the channel, which takes a port of its own choosing
// only: found by binding, then handed over (a few tries when someone takes it meanwhile).
int freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

LocalHttpGate::LocalHttpGate(ulvo::ITracePage* parentPage, const applets::Folders& folders) : m_folders(folders)
{
    m_channel = new SocketIo(parentPage);
    m_mapper = new ControllersRequestMapper(nullptr);
    if (parentPage)
        createPage(parentPage, QStringLiteral("LocalHttpGate"), 500, nullptr);
    m_channel->setAccountResolver([this](const QByteArray&, const QByteArray& cookie, const QHostAddress&) {
        ChannelAccount account;
        account.admitted = !m_secret.isEmpty() && hasSecret(cookie, m_secret);
        return account;
    });

    auto* guard = new LocalGuardController(&m_secret);
    m_mapper->addController(guard);
    auto* settings = new LocalSettingController(this);
    settings->createPage(page(), settings->route(), 500, nullptr);
    m_mapper->addController(settings);
    auto* files = new LocalStaticFileController(&m_folders);
    files->createPage(page(), files->route(), 500, nullptr);
    m_mapper->addController(files);
}

LocalHttpGate::~LocalHttpGate()
{
    stop();
    delete m_listener;
    delete m_mapper;
    delete m_channel;
}

void LocalHttpGate::start()
{
    if (m_listener)
        return;
    m_secret = freshSecret();
    auto* pool = new HttpConnectionHandlerPool(m_mapper);
    pool->setProperty("minThreads", 1);
    pool->setProperty("maxThreads", 10);
    m_listener = new HttpListener(pool, m_mapper, m_channel->webSocketServer(), nullptr);
    if (m_listener->bindAndListen(QString::fromLatin1(kHost), 0)) {
        if (page())
            page()->setName(QStringLiteral("LocalHttpGate %1:%2").arg(QString::fromLatin1(kHost)).arg(m_listener->serverPort()));
    } else {
        trace(QStringLiteral("LocalHttpGate Cannot bind on port %1:%2 [%3]")
                  .arg(QString::fromLatin1(kHost))
                  .arg(0)
                  .arg(m_listener->errorString()),
              ulvo::TraceColor{0x00807FFF});
    }
    m_channel->setHttpPort(httpPort());
    m_channel->setProperty("host", QString::fromLatin1(kHost));
    for (int attempt = 0; attempt < 5 && !m_channel->isListening(); ++attempt) {
        m_channel->setProperty("port", freeLoopbackPort());
        m_channel->listen();
    }
    m_channel->attachBuiltIns();
}

void LocalHttpGate::stop()
{
    if (m_listener) {
        if (page())
            page()->setName(QStringLiteral("LocalHttpGate"));
        m_listener->shutdown();
        delete m_listener;
        m_listener = nullptr;
    }
    m_channel->stop();
    m_secret.clear();
}

bool LocalHttpGate::isListening() const { return m_listener && m_listener->isListening(); }

int LocalHttpGate::httpPort() const { return isListening() ? int(m_listener->serverPort()) : 0; }

int LocalHttpGate::socketPort() const { return m_channel->serverPort(); }

QNetworkCookie LocalHttpGate::cookie() const
{
    // Qt 5 knows no SameSite attribute, and the web engine's cookie store takes a cookie by its
    // whole header (the raw form): the attribute is written after the value, which the header's
    // readers end at the first ';'.
    QNetworkCookie cookie(kCookieName, m_secret + "; SameSite=Strict");
    cookie.setDomain(QString());
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    return cookie;
}

QUrl LocalHttpGate::pageUrl(const QString& applet, const QString& page) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QString::fromLatin1(kHost));
    url.setPort(httpPort());
    url.setPath(QLatin1Char('/') + applet + QLatin1Char('/') + page);
    return url;
}

bool LocalHttpGate::isLocalPage(const QUrl& url) const
{
    return isListening() && url.scheme() == QLatin1String("http") && url.host() == QLatin1String(kHost)
           && url.port() == httpPort();
}

#include "localhttpgate.moc"
