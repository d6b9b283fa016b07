/*
 * Serves the settings page, the configuration file and the data about project, theme and
 * controllers that pages start from. The page, the file and the full state are answered to
 * loopback clients only; the rest has no such check here. The descriptions of the API are read
 * from the controllers' Qt meta-objects at each request, so they follow the declared methods
 * without a separate list. StartUp may be null: its texts and lists are then empty and no restart
 * is asked for.
 */
#include "web/controllers/settingcontroller.h"

#include "core/model/describestation.h"
#include "core/types/stringconvert.h"
#include "platform/win/replacefile.h"
#include "runtime/environment/projectenv.h"
#include "web/addressmatch.h"
#include "web/controllersfactory.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/socketchannel.h"
#include "web/startup.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaClassInfo>
#include <QMetaMethod>
#include <QRegularExpression>

namespace {

QString fromCp1251(const char* text)
{
    // A null pointer and the text "NULL" both give an empty string, so the JSON built from it
    // never shows the word "NULL" as a name or host.
    if (!text || std::strcmp(text, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

QString version() { return QStringLiteral("HttpGate 1.0"); }

// Only the beginning is compared, so an action may declare further parameters after the fixed
// ones.
bool startsWithAny(const QString& parameters, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (parameters.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

SettingController::SettingController(StartUp* startUp) : Controller(nullptr), m_startUp(startUp)
{
    // The route must be set first, because createPage is given route() on the next line.
    setDefaultRoute();
    createPage(startUp ? startUp->page() : nullptr, route(), 500, nullptr);
}

bool SettingController::isLoopback(const HttpRequest& request) { return webaddress::isLoopback(request.getHostAddress()); }

void SettingController::Index(HttpRequest& request, HttpResponse& response)
{
    if (!isLoopback(request)) {
        response.writeForbidden(QByteArray());
        return;
    }
    writeView(QStringLiteral("settings.html"), response);
}

void SettingController::Config(HttpRequest& request, HttpResponse& response)
{
    if (!isLoopback(request)) {
        response.writeForbidden(QByteArray());
        return;
    }
    // The folder is joined without a separator, so prjWebFolder has to end with one; plugins()
    // relies on the same for both of its folders.
    const QString path = server()->prjWebFolder + QStringLiteral("web.json");
    if (request.getMethod() == "GET") {
        if (!response.writeFile(path, 3600))
            response.writeNotFound(QByteArray());
        return;
    }
    if (request.getMethod() != "POST")
        return;
    // Saving needs the right to write on top of the loopback address; reading the file needs the
    // address alone.
    if (!mayWrite(request)) {
        response.writeForbidden(QByteArray());
        return;
    }
    QJsonParseError error;
    // Parsing serves only as a check: the received bytes are stored as they came, with their
    // layout and order of members. The top level must be an object, so "[1]" is valid JSON and
    // still gets 400.
    const QJsonDocument document = QJsonDocument::fromJson(request.getBody(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        response.writeBadRequest(QByteArray());
        return;
    }
    const QByteArray body = request.getBody();
    // The view points into `body`, which therefore has to outlive the call. A failed replacement
    // returns before the restart below.
    if (!win::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(body.constData(), size_t(body.size())))) {
        response.setStatus(404, "not found");
        response.write("Config file not open: " + HttpResponse::htmlEscape(path.toUtf8()), true);
        return;
    }
    response.write("saved ok!", true);
    // The restart comes last, when the new file is in place and the answer is written. Without a
    // StartUp the file is saved and nothing restarts.
    if (m_startUp)
        m_startUp->restart();
}

// Lists the project's plugins before the application's, sorted without regard to case within each
// folder but not across them. A name found in both appears once, at its place among the project's:
// project "b" and application "a", "b" give "b", "a". A missing folder adds nothing.
QJsonArray SettingController::plugins() const
{
    QJsonArray list;
    QStringList seen;
    for (const QString& folder : {server()->prjWebFolder, server()->appWebFolder}) {
        QStringList names;
        const QFileInfoList files = QDir(folder + QStringLiteral("plugins")).entryInfoList(QDir::Files);
        for (const QFileInfo& file : files)
            if (file.fileName().endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
                names.append(file.fileName().chopped(3));
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& name : names) {
            // This comparison is case-sensitive, unlike the sort, so "Chart" and "chart" count as
            // two plugins.
            if (seen.contains(name))
                continue;
            seen.append(name);
            list.append(name);
        }
    }
    return list;
}

QJsonArray SettingController::themes() const
{
    // "default" stands first and does not depend on any folder; after it each subfolder of
    // css/themes counts as a theme, the project's before the application's.
    QJsonArray list{QStringLiteral("default")};
    for (const QString& folder : {server()->prjWwwFolder, server()->appWwwFolder}) {
        QStringList names = QDir(folder + QStringLiteral("css/themes")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& name : names)
            list.append(name);
    }
    return list;
}

QJsonObject SettingController::describe(const Controller* controller)
{
    // Splits a signature into name and parameter types:
    // "Theme(HttpRequest&,HttpResponse&,QString)" gives "Theme" and
    // "HttpRequest&,HttpResponse&,QString". Being static, it is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^(\\w+)\\((.*)\\)"));
    const QMetaObject* meta = controller->metaObject();
    QJsonObject object;
    object.insert(QStringLiteral("controller"), QString::fromLatin1(meta->className()));
    object.insert(QStringLiteral("route"), controller->route());
    // The index is -1 when the class declares no "info"; the member is then present but empty.
    const int info = meta->indexOfClassInfo("info");
    object.insert(QStringLiteral("info"), info >= 0 ? QString::fromUtf8(meta->classInfo(info).value()) : QString());
    QJsonArray http;
    QJsonArray io;
    // Starting at methodOffset() leaves out inherited methods, those of QObject and Controller
    // among them.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Q_INVOKABLE methods have the type Method; signals and slots are skipped here, so a
        // public slot is never listed as an action.
        if (method.methodType() != QMetaMethod::Method)
            continue;
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(method.methodSignature()));
        if (!match.hasMatch())
            continue;
        const QString parameters = match.captured(2);
        // Websocket actions are listed by lower-case name alone, since their arguments travel
        // inside one JSON value: setPosts is shown as "setposts".
        if (startsWithAny(parameters, {"QWebSocket*,QJsonValue&"})) {
            io.append(match.captured(1).toLower());
            continue;
        }
        // Qt normalises a "const HttpRequest&" parameter to plain "HttpRequest", hence the two
        // accepted forms.
        if (!startsWithAny(parameters, {"HttpRequest&,HttpResponse&", "HttpRequest,HttpResponse&"}))
            continue;
        const QList<QByteArray> names = method.parameterNames();
        const QList<QByteArray> types = method.parameterTypes();
        QString argPart;
        QString others;
        // Parameters 0 and 1 are the request and the response. The one named actionArgName becomes
        // a path segment, the others a query: an int "size" and a QString "color" give
        // "?{size:int}&{color:QString}".
        for (int p = 2; p < names.size(); ++p) {
            const QString text = QStringLiteral("{%1:%2}").arg(QString::fromLatin1(names.at(p)), QString::fromLatin1(types.at(p)));
            if (names.at(p) == Controller::actionArgName)
                argPart = QLatin1Char('/') + text;
            else
                others += (others.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + text;
        }
        // A moc tag is a single macro word, so underscores stand for its spaces: "Local_only" is
        // shown as " ;Local only".
        QString tag = QString::fromLatin1(method.tag());
        if (!tag.isEmpty())
            tag = QStringLiteral(" ;") + tag.replace(QLatin1Char('_'), QLatin1Char(' '));
        // One arg() call with all five strings fills the places in a single pass, so a "%1" inside
        // a value is not replaced again.
        http.append(QStringLiteral("/%1/%2%3%4%5")
                        .arg(controller->route(), match.captured(1).toLower(), argPart, others, tag));
    }
    object.insert(QStringLiteral("http"), http);
    // "http" is present even when empty, "io" only when the controller has websocket actions.
    if (!io.isEmpty())
        object.insert(QStringLiteral("io"), io);
    return object;
}

QJsonArray SettingController::help() const
{
    QJsonArray list;
    if (m_startUp)
        for (const Controller* controller : m_startUp->controllers())
            list.append(describe(controller));
    return list;
}

void SettingController::States(HttpRequest& request, HttpResponse& response)
{
    if (!isLoopback(request)) {
        response.writeForbidden(QByteArray());
        return;
    }
    // These are the names the factory knows, while "api" below describes the controllers StartUp
    // actually holds; the two lists can differ.
    QJsonArray controllers;
    for (const QByteArray& name : ControllersFactory::items())
        controllers.append(QString::fromLatin1(name));
    // The station number is cast because JSON values keep numbers as doubles, which hold whole
    // numbers exactly up to 2^53.
    QJsonObject state{
        {QStringLiteral("plugins"), plugins()},
        {QStringLiteral("themes"), themes()},
        {QStringLiteral("controllers"), controllers},
        {QStringLiteral("api"), help()},
        {QStringLiteral("info"),
         QJsonObject{{QStringLiteral("solution"), fromCp1251(solution::GetName())},
                     {QStringLiteral("rootPath"), server()->appWebFolder},
                     {QStringLiteral("projectPath"), server()->prjWebFolder},
                     {QStringLiteral("ver"), version()}}},
        {QStringLiteral("project"),
         QJsonObject{{QStringLiteral("server"), fromCp1251(project::GetServerHost())},
                     {QStringLiteral("id"), double(project::GetIdStation())},
                     {QStringLiteral("name"), fromCp1251(project::GetName())}}},
    };
    response.write(state);
}

QJsonArray SettingController::viewLinks(const HttpRequest& request) const
{
    QJsonArray links;
    if (m_startUp)
        for (Controller* controller : m_startUp->controllers())
            controller->appendViewLink(links);
    // The settings link is offered only where Index would answer; any other client would follow it
    // to a 403. It comes after the links of the controllers.
    if (isLoopback(request))
        links.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Settings")},
                                 {QStringLiteral("url"), route() + QLatin1Char('/')},
                                 {QStringLiteral("description"), QStringLiteral("Web Server Settings")},
                                 {QStringLiteral("img"), QStringLiteral("img/setting.svg")}});
    return links;
}

void SettingController::Main(HttpRequest& request, HttpResponse& response)
{
    QJsonObject main{{QStringLiteral("solution"), fromCp1251(solution::GetName())},
                     {QStringLiteral("title"), m_startUp ? m_startUp->title() : QString()},
                     {QStringLiteral("theme"), m_startUp ? m_startUp->theme() : QString()},
                     {QStringLiteral("description"), m_startUp ? m_startUp->description() : QString()},
                     {QStringLiteral("server"), fromCp1251(project::GetServerHost())},
                     {QStringLiteral("viewLinks"), viewLinks(request)}};
    // Without a "user" property the member is left out rather than sent empty, so a page can test
    // for its presence. Core does the same.
    const QVariant user = request.property("user");
    if (user.isValid())
        main.insert(QStringLiteral("user"), user.toString());
    response.write(main);
}

void SettingController::Core(HttpRequest& request, HttpResponse& response)
{
    // The header has priority over the port of the websocket server. A missing or non-numeric
    // header converts to 0 and selects that port: "8081" gives 8081, "abc" the server's own. If
    // there is no such server either, 0 is sent.
    int socketPort = request.getHeader("X_WS_PORT").toInt();
    if (socketPort == 0 && m_startUp && m_startUp->socketIo())
        socketPort = m_startUp->socketIo()->port();
    QJsonObject core{{QStringLiteral("solutionName"), fromCp1251(solution::GetName())},
                     {QStringLiteral("projectName"), fromCp1251(project::GetName())},
                     {QStringLiteral("serverHost"), fromCp1251(project::GetServerHost())},
                     {QStringLiteral("location"), DescribeStation::location()},
                     {QStringLiteral("socketPort"), socketPort},
                     {QStringLiteral("description"), m_startUp ? m_startUp->description() : QString()},
                     {QStringLiteral("title"), m_startUp ? m_startUp->title() : QString()},
                     {QStringLiteral("theme"), m_startUp ? m_startUp->theme() : QString()}};
    const QVariant user = request.property("user");
    if (user.isValid())
        core.insert(QStringLiteral("user"), user.toString());
    response.setContentType("application/javascript; charset=utf-8");
    // The answer is a script that assigns the data to a global; "||{}" keeps a window.setting
    // which another script has already filled.
    response.write("window.setting=window.setting||{};window.setting.core=" +
                       QJsonDocument(core).toJson(QJsonDocument::Compact),
                   true);
}

// The same array that States gives under "api", here on its own.
void SettingController::Help(HttpRequest&, HttpResponse& response) { response.write(help()); }

void SettingController::ViewLinks(HttpRequest& request, HttpResponse& response) { response.write(viewLinks(request)); }

void SettingController::Theme(HttpRequest&, HttpResponse& response, QString arg)
{
    const QString theme = m_startUp ? m_startUp->theme() : QString();
    // Both parts end up in the path, so the configured theme is tested as well as the requested
    // name. Theme "dark" and argument "main.css" lead to "css/themes/dark/main.css".
    if (!isSafeRelative(arg) || !isSafeRelative(theme)) {
        response.writeNotFound(QByteArray());
        return;
    }
    writeFile(QStringLiteral("css/themes/%1/%2").arg(theme, arg), response);
}
