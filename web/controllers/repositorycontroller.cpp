/*
 * Takes the files of one upload request, stores each under one of two roots, and answers with a
 * short HTML report. The key of a file decides its root: names starting with "Mnemoscheme" go
 * below the www folder, others below "repository". Every target passes through `webpaths::confine`
 * before `webpaths::saveCopy` writes it. A file that is refused does not stop the others.
 * Publishing waits until the loop has stored them all.
 */
#include "web/controllers/repositorycontroller.h"

#include "web/controllers/pathguard.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

Controller* makeRepository(StartUp* startUp) { return new RepositoryController(startUp->page()); }

// The comma expression registers the factory while static objects are initialised, before any
// controller is asked for; the bool exists only to carry that call.
const bool g_registered = (StartUp::registerTailController(30, "RepositoryController", &makeRepository), true);

} // namespace

RepositoryController::RepositoryController(ulvo::ITracePage* startUpPage, QObject* parent) : Controller(parent)
{
    Q_UNUSED(g_registered);
    setDefaultRoute();
    createPage(startUpPage, route(), 500, nullptr);
}

RepositoryController::~RepositoryController() = default;

void RepositoryController::upload(HttpRequest& req, HttpResponse& resp)
{
    const QMap<QByteArray, QTemporaryFile*> uploads = req.getUploadedFiles();
    // A request without files gets an empty answer before the account is looked at.
    if (uploads.isEmpty()) {
        resp.write(QByteArray(), true);
        return;
    }
    if (!mayWrite(req) || !server()) {
        resp.writeForbidden();
        return;
    }
    const QString www = webpaths::canonicalFolder(server()->prjWwwFolder);
    const QString repositoryFolder = server()->prjWebFolder + QStringLiteral("repository");
    // The folder is made first, because `canonicalFolder` gives an empty text for a missing one
    // and `confine` would then refuse every file.
    QDir().mkpath(repositoryFolder);
    const QString repository = webpaths::canonicalFolder(repositoryFolder);
    QByteArray answer;
    QString scheme;
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
        if (!it.value())
            continue;
        const QString name = webpaths::slashed(QString::fromUtf8(it.key()));
        // An absolute key is refused here, since once joined behind the root it would pass as a
        // relative one.
        const bool plain = !name.isEmpty() && !name.startsWith(QLatin1Char('/')) && !webpaths::hasParentSegment(name);
        if (name.startsWith(QLatin1String("Mnemoscheme"), Qt::CaseInsensitive)) {
            QString relative = name;
            // "Mnemoscheme4/plan.xml" becomes "hmi/plan.xml".
            relative.replace(QStringLiteral("Mnemoscheme4"), QStringLiteral("hmi"));
            const QString target = plain ? webpaths::confine(www + QLatin1Char('/') + relative, {www}) : QString();
            // The scheme's folder is the mimic-scheme controller's: it is not made here.
            const bool ok = !target.isEmpty() && QFileInfo(QFileInfo(target).absolutePath()).isDir() &&
                            !QFileInfo(target).isDir() && webpaths::saveCopy(*it.value(), target);
            // The map runs in key order, so of several stored XML files the one with the greatest
            // key is published.
            if (ok && target.endsWith(QLatin1String(".xml")))
                scheme = target;
            trace(name + (ok ? QStringLiteral(" upload ok") : QStringLiteral(" upload filed")),
                  ok ? webtrace::kInfo : webtrace::kError);
            continue;
        }
        const QString target = plain ? webpaths::confine(repository + QLatin1Char('/') + name, {repository}) : QString();
        const bool ok = !target.isEmpty() && !QFileInfo(target).isDir() &&
                        QDir().mkpath(QFileInfo(target).absolutePath()) && webpaths::saveCopy(*it.value(), target);
        // The key is the sender's text and the answer is HTML, hence the escaping.
        answer += "upload file: " + HttpResponse::htmlEscape(name.toUtf8()) + (ok ? " - success<br>" : " - filed<br>");
    }
    if (!scheme.isEmpty()) {
        Controller* hmi = server()->controller(QStringLiteral("hmi"));
        QByteArray report;
        // Class and method are matched by name at run time, so this file needs no header of that
        // controller. The direct connection runs `publish` before the call returns, so `report` is
        // filled when it is added.
        if (hmi && hmi->inherits("HMIController") &&
            QMetaObject::invokeMethod(hmi, "publish", Qt::DirectConnection, Q_RETURN_ARG(QByteArray, report),
                                      Q_ARG(QString, scheme)))
            answer += report;
    }
    resp.write(answer, true);
}
