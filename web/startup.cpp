/*
 * Builds the web server out of web.json and takes it down again. The constructor sets up what
 * outlives a restart (websocket channel, session store, restart timer), and readConfig builds the
 * rest: request mapper, controllers, handler pool and listener. shutdownServing deletes that
 * second group, so a null or empty mapper marks the time when nothing is served, and accountOf
 * then admits nobody. A restart is restartNow, then the timer, then readConfig again. The channel
 * calls back into accountOf, so it must not outlive this object.
 */
#include "web/startup.h"

#include "core/types/stringconvert.h"
#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"
#include "web/controller.h"
#include "web/controllers/authenticationcontroller.h"
#include "web/controllers/settingcontroller.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/controllersfactory.h"
#include "web/controllersrequestmapper.h"
#include "web/http/httpconnectionhandlerpool.h"
#include "web/http/httplistener.h"
#include "web/http/httpsession.h"
#include "web/httpgateplugin.h"
#include "web/socketchannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaMethod>
#include <QMutex>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>

namespace {

struct Tail {
    QByteArray name;
    StartUp::TailCreator creator;
};

QMutex& tailLock()
{
    static QMutex lock;
    return lock;
}

QMap<int, Tail>& tails()
{
    static QMap<int, Tail> map;
    return map;
}

// Signatures come in Qt's normalised form, without spaces and with "const T&" reduced to "T". So
// echo(QWebSocket*,QJsonValue&) matches, while an action taking const QJsonValue& does not.
// Inherited methods count too, since the loop starts at 0 and not at methodOffset.
bool hasWebSocketAction(const Controller* controller)
{
    static const QRegularExpression pattern(QStringLiteral("^.*\\(QWebSocket\\*,QJsonValue&\\)$"));
    const QMetaObject* meta = controller->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (pattern.match(QString::fromLatin1(meta->method(i).methodSignature())).hasMatch())
            return true;
    return false;
}

// An empty name stays empty, which readConfig needs to tell that no TLS file is configured;
// resolving it would give the folder itself. An absolute path is kept, and "key.pem" becomes
// assets/web/key.pem below the program's folder.
QString tlsFile(const QString& name)
{
    if (name.isEmpty() || !QDir::isRelativePath(name))
        return name;
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/web")).absoluteFilePath(name);
}

} // namespace

// Empty when there is no project: a null pointer, an empty text and the literal word NULL all
// count as none. Otherwise C:\work\p comes back as C:/work/p, with no slash at the end; the
// constructor appends /web/ itself.
QString environmentProjectFolder()
{
    const char* path = project::GetPath();
    if (!path || !*path || std::strcmp(path, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(path, -1).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

StartUp::StartUp(ulvo::ITracePage* devicePage, QObject* parent) : QObject(parent), m_devicePage(devicePage)
{
    m_channel = SocketChannel::create(devicePage);
    m_channel->setAccountResolver(
        [this](const QByteArray& authorization, const QByteArray& cookie, const QHostAddress& peer) {
            return accountOf(authorization, cookie, peer);
        });
    m_sessions = new HttpSessionStore(this);
    m_mapper = new ControllersRequestMapper(this);
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/web/");
    const QString prj = environmentProjectFolder();
    setFolders(app, prj.isEmpty() ? app : prj + QStringLiteral("/web/"));
    createPage(devicePage, QStringLiteral("listen"), 500, nullptr);
    registerBuiltInControllers();
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &StartUp::readConfig);
    if (!m_serverData.create(nullptr))
        trace(QStringLiteral("ServerData not created!"), webtrace::kError);
}

StartUp::~StartUp()
{
    m_restartTimer->stop();
    m_serverData.destroy();
    // No request may reach a controller once it is gone: the listener and its handlers first.
    shutdownServing();
    // Deleted here and not left to QObject: the session store is a child and goes only after this
    // body, and the channel's resolver uses it.
    delete m_channel;
    m_channel = nullptr;
}

void StartUp::setFolders(const QString& appWeb, const QString& prjWeb)
{
    appWebFolder = appWeb;
    appWwwFolder = appWeb + QStringLiteral("www/");
    appViewsFolder = appWeb + QStringLiteral("views/");
    prjWebFolder = prjWeb;
    prjWwwFolder = prjWeb + QStringLiteral("www/");
    prjViewsFolder = prjWeb + QStringLiteral("views/");
}

void StartUp::registerTailController(int order, const char* name, TailCreator creator)
{
    QMutexLocker lock(&tailLock());
    tails().insert(order, Tail{QByteArray(name), creator});
}

Controller* StartUp::controller(const QString& route) const
{
    if (!m_mapper)
        return nullptr;
    for (Controller* controller : m_mapper->controllers())
        if (controller->route().compare(route, Qt::CaseInsensitive) == 0)
            return controller;
    return nullptr;
}

QList<Controller*> StartUp::controllers() const { return m_mapper ? m_mapper->controllers() : QList<Controller*>(); }

int StartUp::boundPort() const { return m_listener && m_listener->isListening() ? m_listener->serverPort() : 0; }

// Handlers use the mapper and its controllers, so the listener must have come to rest before the
// mapper is deleted. Both pointers are cleared, which makes a second call harmless and lets
// readConfig see that it starts from nothing.
void StartUp::shutdownServing()
{
    if (m_listener) {
        m_listener->shutdown(); // closes, then waits for the requests in progress
        delete m_listener;
        m_listener = nullptr;
    }
    delete m_mapper;
    m_mapper = nullptr;
}

void StartUp::readConfig()
{
    if (m_listener || (m_mapper && !m_mapper->controllers().isEmpty())) {
        if (m_channel)
            m_channel->stop();
        shutdownServing();
    }
    if (!m_mapper)
        m_mapper = new ControllersRequestMapper(this);
    ++m_starts;

    const QString path = prjWebFolder + QStringLiteral("web.json");
    if (!QFile::exists(path)) {
        QDir().mkpath(prjWebFolder);
        // The copy's result is not looked at: the second exists test below covers a failed mkpath,
        // a failed copy and a missing source alike. A project file that exists is not overwritten.
        QFile::copy(appWebFolder + QStringLiteral("web.json"), path);
    }
    if (!QFile::exists(path)) {
        trace(QStringLiteral("config file not exist! [%1]").arg(path), webtrace::kError);
        return;
    }
    trace(QStringLiteral("read config: "), path, webtrace::kLog);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        trace(QStringLiteral("not open: ") + path, webtrace::kError);
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        // Shows at most the 64 bytes before the error: offset 100 gives bytes 36 to 99, offset 10
        // gives the first 10.
        const int from = error.offset > 64 ? error.offset - 64 : 0;
        trace(QStringLiteral("parse error: %1 (%2 char offset)->  %3")
                  .arg(error.errorString())
                  .arg(error.offset)
                  .arg(QString::fromUtf8(content.mid(from, error.offset - from))),
              webtrace::kError);
        return;
    }
    const QJsonObject root = document.object();
    const QJsonObject serverHttp = root.value(QStringLiteral("serverHttp")).toObject();
    // Comes before loadPlugins because it fills m_plugins, and the plug-ins come before the
    // handlers because createObject below has to find the controller classes they register.
    readPropertiesFromJson(serverHttp, this, true);
    loadPlugins(m_plugins);

    for (const QJsonValue& value : serverHttp.value(QStringLiteral("handlers")).toArray()) {
        const QJsonObject entry = value.toObject();
        // Enabled unless "enable" is the JSON value false: a missing key, or one that is no
        // boolean such as 0, takes the default true.
        if (!entry.value(QStringLiteral("enable")).toBool(true))
            continue;
        const QString name = entry.value(QStringLiteral("controller")).toString();
        Controller* controller = ControllersFactory::createObject(name.toLatin1(), nullptr);
        if (!controller) {
            trace(QStringLiteral("controller not found '%1'").arg(name), webtrace::kWarn);
            continue;
        }
        controller->setServer(this);
        controller->createPage(page(), name, 500, nullptr);
        controller->readConfig(entry);
        if (controller->route().isEmpty())
            controller->setDefaultRoute();
        if (controller->page())
            controller->page()->setName(QStringLiteral("%1 (%2)").arg(controller->route(), name));
        m_mapper->addController(controller);
        trace(QStringLiteral("created controller '%1'").arg(name), webtrace::kPlain);
    }

    auto* setting = new SettingController(this);
    setting->setServer(this);
    m_mapper->addController(setting);
    QList<Tail> ordered;
    {
        // Copied under the lock and run outside it: a creator that registered another controller
        // would otherwise block for ever on this non-recursive mutex. values() comes sorted by
        // order.
        QMutexLocker lock(&tailLock());
        ordered = tails().values();
    }
    for (const Tail& tail : ordered) {
        if (Controller* controller = tail.creator(this)) {
            controller->setServer(this);
            m_mapper->addController(controller);
        }
    }
    auto* files = new StaticFileController(nullptr);
    files->setServer(this);
    files->lendPage(page());
    if (page())
        page()->setName(QStringLiteral("StaticFileController"));
    files->setProperty("path", QByteArray("www"));
    files->setRoute(QStringLiteral("/"));
    m_mapper->addController(files);

    auto* pool = new HttpConnectionHandlerPool(m_mapper);
    readPropertiesFromJson(serverHttp, pool, true);
    const QString key = tlsFile(pool->property("sslKeyFile").toString());
    const QString cert = tlsFile(pool->property("sslCertFile").toString());
    tlsFiles = (key.isEmpty() || cert.isEmpty()) ? QStringList() : QStringList{key, cert};
    m_listener = new HttpListener(pool, m_mapper, m_channel ? m_channel->webSocketServer() : nullptr, this);
    // On failure the controllers are in the mapper but not started, and the channel is not opened.
    // m_listener stays set, so the next readConfig clears up before it tries again.
    if (!m_listener->bindAndListen(m_host, quint16(m_port))) {
        trace(QStringLiteral("HttpListener: Cannot bind on port %1: %2").arg(m_port).arg(m_listener->errorString()),
              webtrace::kError);
        return;
    }
    if (page())
        page()->setName(QStringLiteral("HttpListener %1:%2").arg(m_host).arg(m_listener->serverPort()));
    if (m_channel) {
        m_channel->setHttpPort(m_listener->serverPort());
        m_channel->setTlsFiles(tlsFiles);
        // Defaults first, then the "SocketIo" object, so that the file can override them: port 80
        // gives channel port 81 unless it names another.
        m_channel->setProperty("port", m_port + 1);
        m_channel->setProperty("host", m_host);
        readPropertiesFromJson(root.value(QStringLiteral("SocketIo")).toObject(), m_channel, true);
        m_channel->listen();
        m_channel->attachBuiltIns();
    }
    for (Controller* controller : m_mapper->controllers()) {
        if (m_channel && hasWebSocketAction(controller))
            m_channel->registerController(controller);
        controller->start();
    }
}

ChannelAccount StartUp::accountOf(const QByteArray& authorization, const QByteArray& cookie, const QHostAddress& peer) const
{
    ChannelAccount account;
    if (!m_mapper || m_mapper->controllers().isEmpty()) {
        account.admitted = false;
        return account;
    }
    AuthenticationController* authentication = nullptr;
    for (Controller* controller : controllers())
        if ((authentication = qobject_cast<AuthenticationController*>(controller)))
            break;
    if (!authentication)
        return account;
    std::optional<Account> found;
    qint64 waits = 0;
    if (!authorization.isEmpty())
        found = authentication->basicAccount(authorization, peer, &waits);
    account.byBasic = found.has_value();
    account.basicWaits = waits > 0;
    if (!found && m_sessions) {
        const QByteArray name = m_sessions->property("cookieName").toByteArray();
        // With the cookie name sid, "a=1; sid=abc" yields "abc"; the = in the prefix keeps
        // "sid2=x" from matching. The first cookie of that name decides: the loop ends there even
        // if its session is void.
        for (const QByteArray& part : cookie.split(';')) {
            const QByteArray pair = part.trimmed();
            if (!pair.startsWith(name + '='))
                continue;
            // Not renewed: only requests of the HTTP side keep a session alive.
            const HttpSession session = m_sessions->liveSession(pair.mid(name.size() + 1));
            if (!session.isVoid())
                found = authentication->sessionAccount(session);
            break;
        }
    }
    if (!found)
        found = authentication->autologinAccount(peer);
    if (found) {
        account.user = found->name;
        account.role = found->role;
    }
    // With an authentication controller present, an anonymous peer may not write even where it is
    // admitted: roleMayWrite is asked only for a named account.
    account.mayWrite = !account.user.isEmpty() && authentication->roleMayWrite(account.role);
    account.admitted = !account.user.isEmpty() || authentication->allowsAnonymous();
    return account;
}

void StartUp::loadPlugins(const QStringList& names)
{
    struct Record {
        QString name;
        QString file;
        // 0 is loaded, 1 not found, 2 found but no HttpGatePlugin. It starts at 1, so an empty
        // name, one with a slash and one that isSafeRelative rejects are reported as not found,
        // without a load being tried.
        int status;
    };
    QList<Record> records;
    for (const QString& raw : names) {
        Record record{raw.trimmed(), QString(), 1};
        // The project's plug-in hides one of the same name in the application folder. The
        // two-argument arg fills both places in one pass, so a %2 inside the folder name is left
        // alone.
        QString file = QStringLiteral("%1plugins/%2.so").arg(prjWebFolder, record.name);
        if (!QFileInfo::exists(file))
            file = QStringLiteral("%1plugins/%2.so").arg(appWebFolder, record.name);
        if (!record.name.isEmpty() && Controller::isSafeRelative(record.name) && !record.name.contains(QLatin1Char('/')) &&
            QFileInfo::exists(file)) {
            // The end of the loader does not unload the library; only an explicit unload would.
            // The controller classes registered below therefore keep their code.
            QPluginLoader loader(QFileInfo(file).absoluteFilePath());
            QObject* instance = loader.instance();
            HttpGatePlugin* plugin = instance ? qobject_cast<HttpGatePlugin*>(instance) : nullptr;
            if (!plugin) {
                record.status = 2;
            } else {
                ControllersFactory factory;
                plugin->registerControllers(factory);
                record.file = loader.fileName();
                record.status = 0;
            }
        }
        records.append(record);
    }
    for (const Record& record : records) {
        if (record.status == 0)
            trace(QStringLiteral("loaded plugin:'%1'").arg(record.file), webtrace::kLog);
        else if (record.status == 1)
            trace(QStringLiteral("not found plugin:'%1'").arg(record.name), webtrace::kError);
        else
            trace(QStringLiteral("plugin error load: '%1'").arg(record.name), webtrace::kError);
    }
}

void StartUp::stop()
{
    if (m_channel)
        m_channel->stop();
    if (m_mapper)
        for (Controller* controller : m_mapper->controllers())
            controller->stop();
}

// Queued even for a caller on the same thread: run directly from a connection thread, the shutdown
// would wait for the very request that asked for it.
void StartUp::restart() { QMetaObject::invokeMethod(this, "restartNow", Qt::QueuedConnection); }

void StartUp::restartNow()
{
    stop();
    shutdownServing();
    // Starting a running timer begins its wait anew, so two restarts asked for in quick succession
    // end in one readConfig. The second finds the mapper and listener already null and has nothing
    // to stop but the channel.
    m_restartTimer->start(int(win::scaled(2000)));
}
