/*
 * Relays a request to another HTTP server and turns the outcome into the response. The base
 * address is fixed once in the constructor, so a later change of the project's settings does not
 * reach an existing object. Each request then passes the route, the access and the target checks,
 * in that order, before anything is sent. The network objects live for one call only, so calls
 * share nothing but the base address.
 */
#include "web/controllers/servicepointcontroller.h"

#include "core/types/projectenv.h"
#include "core/types/stringconvert.h"
#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kWaitMs = 3000;

QString usableHost(const QString& host)
{
    // The text "NULL" counts as no host, just like an empty one, so the constructor can test
    // isEmpty() alone before it tries the next candidate.
    return (host.isEmpty() || host == QLatin1String("NULL")) ? QString() : host;
}
// What failed, said without the router's address or port.
QString failureText(const QNetworkReply& reply)
{
    // A status exists only when an HTTP answer came, so it is tested before the network error.
    // Status 502 with "Bad Gateway" gives "The service point answered 502 Bad Gateway"; trimmed()
    // drops the space left by an empty reason.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return QStringLiteral("The service point answered %1 %2")
            .arg(status.toInt())
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
            .trimmed();
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The service point refused the connection");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The service point closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The service point's host was not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The service point did not answer in time");
    default:
        return QStringLiteral("The service point could not be reached (network error %1)").arg(int(reply.error()));
    }
}
} // namespace

ServicepointController::ServicepointController(QObject* parent) : Controller(parent)
{
    QString host = usableHost(TextCodecWindows1251::instance()->toUnicode(project::GetIServerHost(), -1));
    if (host.isEmpty())
        host = usableHost(project::getServerAddress());
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    m_base = QStringLiteral("http://%1:%2").arg(host).arg(project::GetIServerPort());
}

ServicepointController::~ServicepointController() = default;

bool ServicepointController::service(HttpRequest& request, HttpResponse& response)
{
    if (QString::fromUtf8(request.getControllerName()).compare(route(), Qt::CaseInsensitive) != 0)
        return false;
    const QByteArray method = request.getMethod();
    const bool reading = method == "GET" || method == "HEAD";
    if (!(reading ? hasAccount(request) : mayWrite(request))) {
        response.writeForbidden();
        return true;
    }
    const QByteArray target = request.getRawQuery();
    // The target is appended directly to the port: with port 10003, a target "9/x" would read as
    // port 100039 and path "/x".
    if (!target.startsWith('/') || target.startsWith("//")) {
        response.writeBadRequest();
        return true;
    }
    // StrictMode makes a malformed target an invalid address, answered with 400, where the
    // tolerant mode would repair it.
    const QUrl address(m_base + QString::fromLatin1(target), QUrl::StrictMode);
    trace(address.toString());
    if (!address.isValid()) {
        response.writeBadRequest();
        return true;
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest outgoing(address);
    QNetworkReply* reply = manager.sendCustomRequest(outgoing, method, request.getBody());
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(int(win::scaled(kWaitMs)));
    // Both signals end the same loop, so isFinished() tells afterwards which came first. An
    // unfinished reply may still report NoError, hence the timeout is tested before the error.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        response.writeTimeout("408 Request Timeout");
    } else if (reply->error() != QNetworkReply::NoError) {
        // An answer the router gave as an HTTP error fails as a refused connection does: the
        // browser sees 404 and the failure's text, never the router's error page as if it were
        // the service's answer.
        // Qt's text names the router's address; that stays in the trace.
        trace(reply->errorString());
        response.writeNotFound(HttpResponse::htmlEscape(failureText(*reply).toUtf8()));
    } else {
        // Only the body is passed on, re-encoded: byte CF becomes the two bytes D0 9F.
        const QString text = TextCodecWindows1251::instance()->toUnicode(reply->readAll());
        response.setContentType("text/plain; charset=utf-8");
        response.write(text.toUtf8(), false);
    }
    reply->close();
    delete reply;
    return true;
}
