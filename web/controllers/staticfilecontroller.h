#pragma once
// StaticFileController: files from the web folders (project first, then application), from the
// Qt resources ("/:/"), the application folder ("/$app/") and the project folder ("/$prj/"), and
// forwarding under "/~/" to another HTTP server. The start sequence puts one with route "/" and
// path "www" last, so it takes whatever nothing else took.
//
// Safety: no name leaves the folder it is joined to (the request mapper refuses ".." segments,
// and every joined name is checked again); "/$app/" and "/$prj/" need an account and serve only
// what pages load: files of the web folder below them ("web/", without its "plugins/"), never the
// rest of the program or project folder (libraries, configurations, databases, logs), for no role;
// "accounts.json", "web.json", the project's settings ("solution.cfg", ".ulvoproj"), clear-text
// account files ("web-account", ".account"), key files (".key", ".pem", ".p12", ".pfx", and the
// TLS files in use), logs (".log"), databases (".db"), the registry ("registry.db...") and the file
// manager's backup copies of any of them are never served from anywhere; "/~/" forwards only to
// the targets `forward` lists (none by default), and never passes on the client's "Authorization"
// or "Cookie", nor the target's "Set-Cookie".
// Forwarding waits at most 10 s (scaled) for the target.
#include "web/controller.h"

#include <QStringList>

class HTTPGATE_API StaticFileController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Раздача статических ресурсов")
    Q_PROPERTY(QByteArray path READ path WRITE setPath)
    Q_PROPERTY(QByteArray defaultFile READ defaultFile WRITE setDefaultFile)
    Q_PROPERTY(bool allowFolder MEMBER m_allowFolder)
    Q_PROPERTY(QStringList forward MEMBER m_forward)
public:
    Q_INVOKABLE explicit StaticFileController(QObject* parent = nullptr);
    ~StaticFileController() override;

    bool service(HttpRequest& request, HttpResponse& response) override;

    QByteArray path() const { return m_path; }
    void setPath(const QByteArray& path);
    QByteArray defaultFile() const { return m_defaultFile; }
    void setDefaultFile(const QByteArray& name);

    // Whether a file of this name is never served (secrets of the server).
    // A backup copy of such a file (see backupOriginal) is never served either.
    static bool isNeverServed(const QString& fileName, const QStringList& tlsFiles = {});
    // The file a backup copy of the file manager was made of ("<folder>/.backup/<name>_backup_
    // <yyyyMMdd-HHmm>_<IPv4>.<suffix>" of "<folder>/<name>.<suffix>"); empty for a name of no copy.
    static QString backupOriginal(const QString& fileName);
    // Whether a path below "/$app/" or "/$prj/" (without that prefix) names a file pages may load.
    static bool isPagesFile(const QString& rest);
    // Whether `target` (a full URL) is one of the forwarding targets.
    bool isForwardTarget(const QUrl& target) const;

private:
    bool serveFile(const HttpRequest& request, HttpResponse& response);
    bool lookUp(const QString& folder, const QString& name, HttpResponse& response) const;
    bool serveExact(const QString& base, const QString& rest, HttpResponse& response) const;
    void forward(const HttpRequest& request, HttpResponse& response) const;

    QByteArray m_path = "www";
    QByteArray m_defaultFile = "index.html";
    // The two above as texts, and the path cleaned, as every request uses them (set with them, on
    // the device thread before the server opens).
    QString m_pathText = QStringLiteral("www");
    QString m_pathBase = QStringLiteral("www");
    QString m_defaultFileText = QStringLiteral("index.html");
    bool m_allowFolder = false;
    QStringList m_forward;
};
