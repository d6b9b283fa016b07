/*
 * Tries a request as an action of the base class first, then turns its path into a file name and
 * looks that up below the server's www folders.
 */
#include "web/controllers/filescontroller.h"

#include "web/controllers/pathguard.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QRegularExpression>

FilesController::FilesController(QObject* parent) : Controller(parent) {}

FilesController::~FilesController() = default;

bool FilesController::execute(const HttpRequest& request, HttpResponse& response)
{
    if (Controller::execute(request, response))
        return true;
    const QString path = QString::fromUtf8(request.getPath());
    if (webpaths::hasParentSegment(path) || path.contains(QLatin1Char('\\'))) {
        response.writeNotFound("404 Not found");
        return true;
    }
    // Only letters and digits may follow the last dot, so a dot in a folder name does not count:
    // "/v1.2/trend" becomes "/v1.2/trend.html".
    static const QRegularExpression withSuffix(QStringLiteral("^.+\\.([A-Za-z0-9])+$"));
    QString file = path;
    if (path.endsWith(QLatin1Char('/')))
        file += QStringLiteral("index.html");
    else if (!withSuffix.match(path).hasMatch())
        file += QStringLiteral(".html");
    // The checks run left to right: the application folder is tried only when writeFile returns
    // false for the project folder.
    if (!server() || StaticFileController::isNeverServed(file, server()->tlsFiles) ||
        (!response.writeFile(server()->prjWwwFolder + file, 3600) && !response.writeFile(server()->appWwwFolder + file, 3600)))
        response.writeNotFound("404 Not found");
    return true;
}
