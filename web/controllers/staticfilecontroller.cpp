#include "web/controllers/staticfilecontroller.h"

#include "platform/win/time.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/http/pathsegments.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kMaxAge = 3600;
constexpr int kForwardWaitMs = 10000;

// The cleaned name stays below its base (no leading "..", not absolute).
bool staysInside(const QString& cleaned)
{
    return !cleaned.startsWith(QLatin1Char('/')) && cleaned != QLatin1String("..") &&
           !cleaned.startsWith(QLatin1String("../"));
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Whether the last segment of `name` ends with a dot and one or more ASCII letters or digits (the
// end may be followed by one line feed, as "$" of a pattern allows).
bool hasSuffix(const QString& name)
{
    int end = name.size();
    if (end > 0 && name.at(end - 1) == QLatin1Char('\n'))
        --end;
    int at = end;
    while (at > 0 && isAsciiAlnum(name.at(at - 1)))
        --at;
    return at < end && at > 0 && name.at(at - 1) == QLatin1Char('.');
}

// Whether `name` has nothing QDir::cleanPath would change but one trailing slash: no empty
// segment (but the root's), no "." and no ".." segment. The name without that slash, else null.
// Every page request is such a name, and cleaning it made several texts each time.
QString alreadyClean(const QString& name)
{
    const int end = name.size() > 1 && name.endsWith(QLatin1Char('/')) ? name.size() - 1 : name.size();
    const QStringRef body = name.leftRef(end);
    if (body.isEmpty())
        return QString();
    const bool needsCleaning = anySegment(body, [&](int start, int length) {
        return (length == 0 && start != 0) || (length == 1 && body.at(start) == QLatin1Char('.')) ||
               (length == 2 && body.at(start) == QLatin1Char('.') && body.at(start + 1) == QLatin1Char('.'));
    });
    return needsCleaning ? QString() : name.left(end);
}

QString cleaned(const QString& name)
{
    const QString fast = alreadyClean(name);
    return fast.isNull() ? QDir::cleanPath(name) : fast;
}

bool isAscii(const QStringRef& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Whether `text` in lower case is `lower` (ASCII): compared in place when the text is ASCII, the
// case of every file name asked for.
bool lowerIs(const QStringRef& text, const char* lower)
{
    return isAscii(text) ? text.compare(QLatin1String(lower), Qt::CaseInsensitive) == 0 : text.toString().toLower() == QLatin1String(lower);
}

const QStringList& noFiles()
{
    static const QStringList none;
    return none;
}

int defaultPort(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

} // namespace

StaticFileController::StaticFileController(QObject* parent) : Controller(parent) {}

StaticFileController::~StaticFileController() = default;

void StaticFileController::setPath(const QByteArray& path)
{
    m_path = path;
    m_pathText = QString::fromUtf8(path);
    m_pathBase = QDir::cleanPath(m_pathText);
}

void StaticFileController::setDefaultFile(const QByteArray& name)
{
    m_defaultFile = name;
    m_defaultFileText = QString::fromUtf8(name);
}

QString StaticFileController::backupOriginal(const QString& fileName)
{
    // "<name>_backup_<yyyyMMdd-HHmm>_<IPv4>.<suffix>", the suffix empty for a name without one.
    static const QRegularExpression copy(QStringLiteral("^(.*)_backup_\\d{8}-\\d{4}_\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.([^.]*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QStringRef name = fileName.midRef(slash + 1);
    if (!name.contains(QLatin1String("_backup_"), Qt::CaseInsensitive))
        return QString();
    const QRegularExpressionMatch match = copy.match(name);
    if (!match.hasMatch())
        return QString();
    QString original = match.captured(1);
    if (!match.capturedRef(2).isEmpty())
        original += QLatin1Char('.') + match.captured(2);
    // The copy lies in the ".backup" folder beside its original.
    QString folder = fileName.left(slash + 1);
    if (folder.endsWith(QLatin1String("/.backup/"), Qt::CaseInsensitive))
        folder.chop(8);
    else if (folder.compare(QLatin1String(".backup/"), Qt::CaseInsensitive) == 0)
        folder.clear();
    return folder + original;
}

bool StaticFileController::isNeverServed(const QString& fileName, const QStringList& tlsFiles)
{
    // A backup copy the file manager made is what its original is.
    const QString original = backupOriginal(fileName);
    if (!original.isEmpty() && isNeverServed(original, tlsFiles))
        return true;
    // The file name and its suffix as QFileInfo finds them, read in place: this runs for every
    // file served.
    const QStringRef name = fileName.midRef(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    // The accounts, the server's and the project's settings (which hold their passwords), and the
    // clear-text account file a demonstration may have left in its project folder.
    for (const char* secret : {"accounts.json", "web.json", "solution.cfg", "web-account"})
        if (lowerIs(name, secret))
            return true;
    // The registry database and its journals.
    if (lowerIs(name.left(11), "registry.db"))
        return true;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QStringRef suffix = name.mid(dot + 1);
        for (const char* never : {"key", "pem", "p12", "pfx", "log", "db", "ulvoproj", "account"})
            if (lowerIs(suffix, never))
                return true;
    }
    if (tlsFiles.isEmpty())
        return false; // a plain server (the absolute name asks for the working folder)
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    for (const QString& tls : tlsFiles)
        if (!tls.isEmpty() && QFileInfo(tls).absoluteFilePath() == absolute)
            return true;
    return false;
}

bool StaticFileController::isPagesFile(const QString& rest)
{
    if (!isSafeRelative(rest))
        return false;
    const QString cleaned = QDir::cleanPath(rest);
    if (!staysInside(cleaned) || !cleaned.startsWith(QLatin1String("web/")))
        return false;
    // The web server's own plug-ins are libraries, not files of a page.
    return !cleaned.startsWith(QLatin1String("web/plugins/")) && !isNeverServed(cleaned);
}

bool StaticFileController::service(HttpRequest& request, HttpResponse& response)
{
    if (!isMyRequest(request, response))
        return false;
    if (!execute(request, response) && !serveFile(request, response))
        response.writeNotFound(QByteArray());
    return true;
}

bool StaticFileController::serveExact(const QString& base, const QString& rest, HttpResponse& response) const
{
    if (base.isEmpty() || !isSafeRelative(rest))
        return false;
    const QString cleaned = QDir::cleanPath(rest);
    if (cleaned.isEmpty() || !staysInside(cleaned))
        return false;
    const QString file = base + QLatin1Char('/') + cleaned;
    if (isNeverServed(file, server() ? server()->tlsFiles : noFiles()))
        return false;
    return response.writeFile(file, kMaxAge);
}

bool StaticFileController::lookUp(const QString& folder, const QString& name, HttpResponse& response) const
{
    QString file;
    file.reserve(folder.size() + name.size() + m_defaultFileText.size());
    file.append(folder).append(name);
    if (name.endsWith(QLatin1Char('/')))
        file += m_defaultFileText;
    else if (!hasSuffix(name))
        file += QLatin1String(".html");
    if (isNeverServed(file, server() ? server()->tlsFiles : noFiles()))
        return false;
    return response.writeFile(file, kMaxAge);
}

bool StaticFileController::serveFile(const HttpRequest& request, HttpResponse& response)
{
    const QString path = QString::fromUtf8(request.getPath());
    if (!isSafeRelative(path))
        return false;
    if (path.startsWith(QLatin1String("/:/"))) {
        const QString resource = path.mid(1);
        return QFileInfo::exists(resource) && !isNeverServed(resource) && response.writeFile(resource, kMaxAge);
    }
    if (path.startsWith(QLatin1String("/$app/")) || path.startsWith(QLatin1String("/$prj/"))) {
        if (!hasAccount(request) || !isPagesFile(path.mid(6))) {
            response.writeForbidden(QByteArray());
            return true;
        }
        const QString base =
            path.startsWith(QLatin1String("/$app/")) ? QCoreApplication::applicationDirPath() : environmentProjectFolder();
        return serveExact(base, path.mid(6), response);
    }
    if (path.startsWith(QLatin1String("/~/"))) {
        forward(request, response);
        return true;
    }
    QString name = m_pathText;
    if (route().isEmpty() || route() == QLatin1String("/"))
        name += path;
    else
        name += path.midRef(1 + route().size());
    const bool folder = name.endsWith(QLatin1Char('/'));
    name = cleaned(name);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (!staysInside(name))
        return false;
    const QString& base = m_pathBase;
    if (!m_path.isEmpty() && name != base &&
        !(name.startsWith(base) && name.size() > base.size() && name.at(base.size()) == QLatin1Char('/')))
        return false;
    if (folder && !name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    if (server()) {
        if (lookUp(server()->prjWebFolder, name, response))
            return true;
        if (lookUp(server()->appWebFolder, name, response))
            return true;
    }
    if (folder || hasSuffix(name))
        return false;
    response.redirect(localRedirect(request.getRawPath() + '/'));
    return true;
}

bool StaticFileController::isForwardTarget(const QUrl& target) const
{
    if (!target.isValid() || target.host().isEmpty())
        return false;
    for (const QString& item : m_forward) {
        const QUrl allowed = QUrl::fromUserInput(item);
        if (!allowed.isValid() || allowed.host().isEmpty())
            continue;
        if (allowed.scheme() != target.scheme() || allowed.host().compare(target.host(), Qt::CaseInsensitive) != 0 ||
            defaultPort(allowed) != defaultPort(target))
            continue;
        const QString prefix = allowed.path();
        if (prefix.isEmpty() || prefix == QLatin1String("/") || target.path().startsWith(prefix))
            return true;
    }
    return false;
}

void StaticFileController::forward(const HttpRequest& request, HttpResponse& response) const
{
    QByteArray address = request.getRawQuery().mid(3);
    if (!address.startsWith("http"))
        address.prepend("http://");
    const QUrl target = QUrl(QString::fromUtf8(address), QUrl::TolerantMode);
    if (!isForwardTarget(target)) {
        response.writeForbidden(QByteArray());
        return;
    }
    QNetworkRequest outgoing(target);
    outgoing.setRawHeader("Host", target.host().toUtf8());
    const QMultiMap<QByteArray, QByteArray> headers = request.getHeaderMap();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toLower();
        if (name == "host" || name == "authorization" || name == "proxy-authorization" || name == "cookie")
            continue;
        outgoing.setRawHeader(it.key(), it.value());
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.sendCustomRequest(outgoing, request.getMethod(), request.getBody());
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(int(win::scaled(kForwardWaitMs)));
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        response.writeTimeout(QByteArray());
    } else if (reply->error() != QNetworkReply::NoError) {
        response.writeNotFound(HttpResponse::htmlEscape(reply->errorString().toUtf8()));
    } else {
        for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs()) {
            const QByteArray name = header.first.toLower();
            // The answer's own framing is the server's; a target's cookie never lands on this site.
            if (name == "content-length" || name == "transfer-encoding" || name == "connection" ||
                name == "keep-alive" || name == "set-cookie")
                continue;
            response.setHeader(header.first, header.second);
        }
        response.write(reply->readAll(), false);
    }
    reply->close();
    delete reply;
}
