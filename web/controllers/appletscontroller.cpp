#include "web/controllers/appletscontroller.h"

#include "web/controllers/pathguard.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kMaxAge = 3600;
// A manifest is a small text; a bigger file is not one.
constexpr qint64 kMaxManifest = 1024 * 1024;
} // namespace

AppletsController::AppletsController(QObject* parent) : Controller(parent) {}

AppletsController::~AppletsController() = default;

void AppletsController::start()
{
    Controller::start();
    if (m_root.isEmpty())
        m_root = QStringLiteral("%1/assets/applets").arg(QCoreApplication::applicationDirPath());
    if (m_path.isEmpty())
        m_path = QStringLiteral("%1/applets").arg(environmentProjectFolder());
    m_root = webpaths::slashed(m_root);
    m_path = webpaths::slashed(m_path);
    load(m_path);
    load(m_root);
}

void AppletsController::stop()
{
    m_applets.clear();
    Controller::stop();
}

void AppletsController::load(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = webpaths::slashed(sub.absoluteFilePath());
        QFile file(path + QStringLiteral("/manifest.json"));
        if (!file.exists() || file.size() > kMaxManifest || !file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        const QString name = sub.fileName();
        if (manifest.isEmpty() || !manifest.value(QStringLiteral("allowInWeb")).toBool(false) || m_applets.contains(name))
            continue;
        Applet applet;
        applet.folder = path;
        applet.main = manifest.value(QStringLiteral("main")).toString();
        applet.name = manifest.value(QStringLiteral("name")).toString();
        applet.urlBase = QStringLiteral("/%1/%2/").arg(route(), name);
        applet.description = manifest.value(QStringLiteral("description")).toString();
        applet.icon = manifest.value(QStringLiteral("icon")).toString();
        applet.img = manifest.value(QStringLiteral("img")).toString();
        applet.enumerable = manifest.value(QStringLiteral("enumerable")).toBool(true);
        applet.webLink = manifest.value(QStringLiteral("webLink")).toBool(true);
        m_applets.insert(name, applet);
    }
}

QJsonObject AppletsController::link(const Applet& applet) const
{
    return QJsonObject{{QStringLiteral("title"), applet.name},
                       {QStringLiteral("description"), applet.description},
                       {QStringLiteral("url"), applet.urlBase + applet.main},
                       {QStringLiteral("icon"), applet.urlBase + applet.icon},
                       {QStringLiteral("img"), applet.urlBase + applet.img}};
}

void AppletsController::appendViewLink(QJsonArray& links)
{
    for (const Applet& applet : qAsConst(m_applets))
        if (applet.enumerable && applet.webLink)
            links.append(link(applet));
}

void AppletsController::Setting(HttpRequest&, HttpResponse& resp) { resp.write(QJsonObject()); }

bool AppletsController::send(const QString& base, const QString& rest, HttpResponse& response) const
{
    // Hidden entries are the tools' own (a browser profile, a cache), not pages of an applet.
    if (webpaths::hasHiddenSegment(rest))
        return false;
    const QString folder = webpaths::canonicalFolder(base);
    if (folder.isEmpty())
        return false;
    const QString file = webpaths::confine(folder + QLatin1Char('/') + rest, {folder});
    if (file.isEmpty() || StaticFileController::isNeverServed(file, server() ? server()->tlsFiles : QStringList()))
        return false;
    return response.writeFile(file, kMaxAge);
}

bool AppletsController::execute(const HttpRequest& request, HttpResponse& response)
{
    if (Controller::execute(request, response))
        return true;
    const QString path = QString::fromUtf8(request.getPath());
    if (webpaths::hasParentSegment(path) || path.contains(QLatin1Char('\\'))) {
        response.writeNotFound("404 Not found");
        return true;
    }
    const QString action = QString::fromUtf8(request.getControllerMethod());
    if (action.isEmpty()) {
        QJsonArray list;
        for (const Applet& applet : qAsConst(m_applets))
            list.append(link(applet));
        response.write(list);
        return true;
    }
    const QString rest = path.mid(1 + route().size());
    auto applet = m_applets.constFind(action);
    if (applet != m_applets.cend()) {
        const QString inside = request.getControllerArg().isEmpty() ? applet->main : rest.mid(1 + action.size());
        if (!send(applet->folder, inside, response))
            response.writeNotFound("404 Not found");
        return true;
    }
    bool sent = false;
    if (rest.startsWith(QLatin1String("/scada/"), Qt::CaseInsensitive) && server())
        sent = send(server()->appWwwFolder, rest, response);
    if (!sent)
        sent = send(m_path, rest, response);
    if (!sent)
        sent = send(m_root, rest, response);
    if (!sent)
        response.writeNotFound("404 Not found");
    return true;
}
