// Backup copy of an existing file F with stamp S ("backup_<yyyyMMdd-HHmm>_<client IPv4>"): none is
// needed when F does not exist or lies in a folder whose name ends with ".backup"; otherwise F is
// copied to "<folder>/.backup/<name without last suffix>_S.<last suffix>", itself through a
// temporary file and a rename, with F's mode. StaticFileController::backupOriginal reads that
// name back: a copy of a file that is never served is never served either.
//
// An upload never writes a file that is never served (accounts, settings, keys, their copies):
// it is refused with a line that says so, and the file stays as it was.
#include "web/controllers/filemanagercontroller.h"

#include "core/types/stringconvert.h"
#include "platform/win/paths.h"
#include "platform/win/shell.h"
#include "web/controllers/jsonmodel.h"
#include "web/controllers/pathguard.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cerrno>

namespace {

const QByteArray kNotAllowed = "Action not allowed";

QByteArray notImplemented()
{
    // The pages expect these bytes in Windows-1251.
    return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8("не реализовано"));
}

// A drive-letter form ("C:\x", "c:/x") in its platform form; other texts with "/" separators.
QString platformPath(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([/\\\\]|$)"));
    if (drive.match(path).hasMatch())
        return QString::fromStdString(win::toNativePath(path.toStdString()));
    return webpaths::slashed(path);
}

QString clientAddress(const HttpRequest& req)
{
    bool ok = false;
    const quint32 v4 = req.getHostAddress().toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : QStringLiteral("0.0.0.0");
}

QByteArray escaped(const QString& text) { return HttpResponse::htmlEscape(text.toUtf8()); }

} // namespace

FileManagerController::FileManagerController(QObject* parent)
    : Controller(parent),
      m_title(QString::fromUtf8("Файловый менеджер")),
      m_description(QString::fromUtf8("Просмотр файлов и папок"))
{
}

FileManagerController::~FileManagerController() = default;

void FileManagerController::start()
{
    Controller::start();
    QStringList roots = m_roots;
    if (roots.isEmpty())
        roots << environmentProjectFolder();
    m_canonicalRoots.clear();
    for (const QString& root : qAsConst(roots)) {
        const QString folder = webpaths::canonicalFolder(platformPath(root));
        if (folder.isEmpty()) {
            trace(QStringLiteral("root not found: ") + root, webtrace::kWarn);
            continue;
        }
        m_canonicalRoots << folder;
        trace(QStringLiteral("root path:"), folder, webtrace::kPlain);
    }
}

void FileManagerController::appendViewLink(QJsonArray& links)
{
    if (!m_allowViewLink)
        return;
    links.append(QJsonObject{{QStringLiteral("title"), m_title},
                             {QStringLiteral("url"), QLatin1Char('/') + route() + QStringLiteral("/#")},
                             {QStringLiteral("description"), m_description},
                             {QStringLiteral("img"), QStringLiteral("/img/folder.svg")}});
}

QString FileManagerController::resolvePath(const QString& path) const { return platformPath(path); }

bool FileManagerController::accountAllows(const HttpRequest& req, Access access) const
{
    if (!hasAccount(req) || req.property("role").toString() != m_adminRole)
        return false;
    return access == Access::Read || mayWrite(req);
}

bool FileManagerController::admit(const HttpRequest& req, HttpResponse& resp, bool postOnly, bool allowed,
                                  Access access) const
{
    if (postOnly && req.getMethod() != "POST") {
        resp.writeNotAllowed("405 Method Not Allowed");
        return false;
    }
    if (!allowed) {
        resp.writeNotAllowed(kNotAllowed);
        return false;
    }
    if (!accountAllows(req, access)) {
        resp.writeForbidden();
        return false;
    }
    return true;
}

QString FileManagerController::confined(const QString& path, HttpResponse& resp) const
{
    const QString resolved = webpaths::confine(resolvePath(path), reachableRoots());
    if (resolved.isEmpty())
        resp.writeNotAllowed(kNotAllowed);
    return resolved;
}

void FileManagerController::index(HttpRequest& req, HttpResponse& resp)
{
    if (admit(req, resp, false, true, Access::Read))
        writeView(QStringLiteral("FileManager.html"), resp);
}

void FileManagerController::AddFolder(HttpRequest& req, HttpResponse& resp, QString path)
{
    if (!admit(req, resp, true, m_allowWrite, Access::Write))
        return;
    const QString folder = confined(path, resp);
    if (folder.isEmpty())
        return;
    if (QDir().mkpath(folder))
        resp.write(QJsonObject{{QStringLiteral("msg"), QStringLiteral("Directory created successful")},
                               {QStringLiteral("error"), 0}});
    else
        resp.write(QJsonObject{{QStringLiteral("msg"), QStringLiteral("Directory created error")},
                               {QStringLiteral("error"), 1}});
}

void FileManagerController::Dir(HttpRequest& req, HttpResponse& resp, QString path, QString filter)
{
    if (!admit(req, resp, false, m_allowDir, Access::Read))
        return;
    QJsonArray list;
    if (resolvePath(path).isEmpty()) {
        resp.write(list);
        return;
    }
    const QString folder = confined(path, resp);
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    if (!dir.exists()) {
        resp.write(list);
        return;
    }
    // QDir's name sort without IgnoreCase is ordinal; hidden entries are left out.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        list.append(FileInfoModel(info).toJson());
    QStringList patterns;
    if (!filter.isEmpty())
        patterns = filter.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& pattern : patterns)
        pattern = pattern.trimmed();
    for (const QFileInfo& info : dir.entryInfoList(patterns, QDir::Files, QDir::Name))
        list.append(FileInfoModel(info).toJson());
    resp.write(list);
}

void FileManagerController::Delete(HttpRequest& req, HttpResponse& resp, QString path, QString files, bool backup)
{
    if (!admit(req, resp, true, m_allowWrite, Access::Write))
        return;
    const QString folder = confined(path, resp);
    if (folder.isEmpty())
        return;
    const QString stamp = QStringLiteral("backup_%1_%2")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")), clientAddress(req));
    const QStringList names = files.split(QLatin1Char(';'));
    int deleted = 0;
    for (const QString& name : names) {
        // Plain names only: a name never leads out of the folder it was listed in.
        if (!webpaths::isPlainName(name))
            continue;
        const QString file = folder + QLatin1Char('/') + name;
        const QFileInfo info(file);
        if (!info.isFile() && !info.isSymLink())
            continue;
        if (backup && !backupCopy(file, stamp))
            continue;
        if (QFile::remove(file))
            ++deleted;
    }
    QString message = QStringLiteral("Successfully deleted %1 file(s)").arg(deleted);
    QJsonObject answer;
    if (deleted != names.size()) {
        message += QStringLiteral(" from %1").arg(names.size());
        answer.insert(QStringLiteral("error"), 1);
    }
    answer.insert(QStringLiteral("msg"), message);
    resp.write(answer);
}

void FileManagerController::Download(HttpRequest& req, HttpResponse& resp, QString file)
{
    if (!admit(req, resp, false, m_allowRead, Access::Read))
        return;
    const QString resolved = confined(file, resp);
    if (resolved.isEmpty())
        return;
    if (StaticFileController::isNeverServed(resolved, server() ? server()->tlsFiles : QStringList()) ||
        !QFileInfo(resolved).isFile()) {
        resp.writeNotFound("404 Not found");
        return;
    }
    QByteArray name = webpaths::slashed(file).section(QLatin1Char('/'), -1).toUtf8();
    // A header value never carries a line break or a quote from a file name.
    name.replace('\r', ' ').replace('\n', ' ').replace('"', '\'');
    resp.setHeader("Content-Disposition", "attachment; filename=" + name);
    if (!resp.writeFile(resolved, 0)) {
        resp.getHeaders().remove("Content-Disposition");
        resp.writeNotFound("404 Not found");
    }
}

bool FileManagerController::backupCopy(const QString& file, const QString& stamp)
{
    const QFileInfo info(file);
    if (!info.exists())
        return true;
    const QString folder = info.absolutePath();
    if (folder.endsWith(QLatin1String(".backup")))
        return true;
    const QString backups = folder + QStringLiteral("/.backup");
    if (!QDir().mkpath(backups))
        return false;
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot + 1) : QString();
    const QString copy = QStringLiteral("%1/%2_%3.%4").arg(backups, base, stamp, suffix);
    return webpaths::copyFile(file, copy);
}

void FileManagerController::storeUploads(HttpRequest& req, HttpResponse& resp, const QString& folder, bool backup) const
{
    const QString stamp = QStringLiteral("backup_%1_%2")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")), clientAddress(req));
    QByteArray lines;
    const QMap<QByteArray, QTemporaryFile*> uploads = req.getUploadedFiles();
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
        if (!it.value()) {
            lines += "<p style='color:#f00'>Upload file error<p>";
            continue;
        }
        const QString key = webpaths::slashed(QString::fromUtf8(it.key()));
        const QString name = folder + QLatin1Char('/') + key;
        const QString target = webpaths::hasParentSegment(key) || key.startsWith(QLatin1Char('/'))
                                   ? QString()
                                   : webpaths::confine(name, reachableRoots());
        bool ok = !target.isEmpty() && !QFileInfo(target).isDir();
        if (ok && StaticFileController::isNeverServed(target, server() ? server()->tlsFiles : QStringList())) {
            // The server's settings, accounts and keys are no files of a site: what the web never
            // reads it never writes (the file stays as it is).
            lines += "<p style='color:#f00'><b>Refused:</b> " + escaped(name) +
                     " holds settings or secrets of the server and is not written from the web<p>";
            ok = false;
        }
        if (ok && QFileInfo::exists(target) && backup && !backupCopy(target, stamp)) {
            // A failed backup keeps the old file: it is not replaced.
            lines += "<p style='color:#f00'><b>Backup file:</b> error - " + escaped(name) + "<p>";
            ok = false;
        }
        if (ok)
            ok = QDir().mkpath(QFileInfo(target).absolutePath()) && webpaths::saveCopy(*it.value(), target);
        lines += "<p" + QByteArray(ok ? "" : " style='color:#f00'") + "><b>Upload file:</b> " + escaped(name) + " - " +
                 (ok ? "ok" : "error") + "<p>";
    }
    resp.write(lines, true);
}

void FileManagerController::Upload(HttpRequest& req, HttpResponse& resp, QString path, bool backup)
{
    if (!admit(req, resp, true, m_allowWrite, Access::Write))
        return;
    const QString folder = confined(path, resp);
    if (folder.isEmpty())
        return;
    storeUploads(req, resp, folder, backup);
}

void FileManagerController::Rename(HttpRequest& req, HttpResponse& resp, QString, QString)
{
    if (admit(req, resp, true, m_allowWrite, Access::Write))
        resp.write(notImplemented(), true);
}

void FileManagerController::SaveFile(HttpRequest& req, HttpResponse& resp, QString, QString, bool)
{
    if (admit(req, resp, true, m_allowWrite, Access::Write))
        resp.write(notImplemented(), true);
}

void FileManagerController::OpenFile(HttpRequest& req, HttpResponse& resp, QString)
{
    if (admit(req, resp, true, true, Access::Read))
        resp.write(notImplemented(), true);
}

void FileManagerController::Run(HttpRequest& req, HttpResponse& resp, QString arg, QString par)
{
    if (!admit(req, resp, true, m_allowExecute, Access::Execute))
        return;
    const QString program = confined(arg, resp);
    if (program.isEmpty())
        return;
    // An argument vector, never a shell: the parameters are split as a command line is.
    errno = 0;
    bool started = QFileInfo(program).isFile() && QFileInfo(program).isExecutable() &&
                   QProcess::startDetached(program, QProcess::splitCommand(par));
    int error = errno;
    if (!started) {
        errno = 0;
        started = win::shellOpen(QFile::encodeName(program).toStdString());
        error = errno ? errno : ENOENT;
    }
    if (started)
        resp.write(QJsonObject{{QStringLiteral("file"), arg}, {QStringLiteral("msg"), QString::fromUtf8("выполнено успешно")}});
    else
        resp.write(QJsonObject{{QStringLiteral("file"), arg},
                               {QStringLiteral("msg"), QString::fromUtf8("ошибка выполнения")},
                               {QStringLiteral("error"), error}});
}

void FileManagerController::Drive(HttpRequest& req, HttpResponse& resp)
{
    if (!admit(req, resp, false, m_allowDrive, Access::Read))
        return;
    QJsonArray list;
    // Only the volumes of the folders the controller reaches, each shown by that folder.
    for (const QString& root : reachableRoots()) {
        const QStorageInfo info(root);
        if (info.isValid() && info.isReady())
            list.append(DriveModel(info, root).toJson());
    }
    resp.write(list);
}

// ---- WebFolderController

WebFolderController::WebFolderController(QObject* parent) : FileManagerController(parent)
{
    m_allowRead = true;
    m_allowWrite = true;
    m_allowDrive = false;
    m_allowDir = true;
    m_allowExecute = false;
}

WebFolderController::~WebFolderController() = default;

void WebFolderController::start()
{
    Controller::start();
    QString root = webpaths::slashed(m_root);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([/\\\\]|$)"));
    if (!server()) {
        root.clear();
    } else if (root.isEmpty()) {
        root = server()->prjWebFolder + QStringLiteral("WebFolder/");
    } else if (root.startsWith(QLatin1Char('/'))) {
        root = server()->prjWwwFolder + root.mid(1);
    } else if (drive.match(root).hasMatch()) {
        root = platformPath(root);
    } else {
        root = server()->prjWebFolder + root;
    }
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    m_root = root;
    trace(QStringLiteral("root path:"), m_root, webtrace::kPlain);
    // A root below the web folders is the server's own: made when missing. A root given as a
    // drive path must exist.
    if (!root.isEmpty() && !drive.match(m_root).hasMatch() && server() &&
        (root.startsWith(server()->prjWebFolder) || root.startsWith(server()->prjWwwFolder)))
        QDir().mkpath(root);
    m_canonicalRoot = webpaths::hasParentSegment(root) ? QString() : webpaths::canonicalFolder(root);
    if (m_canonicalRoot.isEmpty())
        trace(QStringLiteral("root not found: ") + m_root, webtrace::kWarn);
}

QString WebFolderController::resolvePath(const QString& path) const
{
    if (m_root.isEmpty())
        return QString();
    return m_root + webpaths::slashed(path);
}

QStringList WebFolderController::reachableRoots() const
{
    return m_canonicalRoot.isEmpty() ? QStringList() : QStringList{m_canonicalRoot};
}

bool WebFolderController::accountAllows(const HttpRequest& req, Access access) const
{
    switch (access) {
    case Access::Read:
        return hasAccount(req);
    case Access::Write:
        return mayWrite(req);
    case Access::Execute:
        return mayWrite(req) && req.property("role").toString() == m_adminRole;
    }
    return false;
}

void WebFolderController::index(HttpRequest& req, HttpResponse& resp)
{
    if (admit(req, resp, false, true, Access::Read))
        writeView(QStringLiteral("WebFolder.html"), resp);
}

void WebFolderController::openDlg(HttpRequest& req, HttpResponse& resp)
{
    if (admit(req, resp, false, true, Access::Read))
        writeView(QStringLiteral("OpenSaveDlg.html"), resp);
}

void WebFolderController::saveDlg(HttpRequest& req, HttpResponse& resp)
{
    if (admit(req, resp, false, true, Access::Read))
        writeView(QStringLiteral("OpenSaveDlg.html"), resp);
}

void WebFolderController::Upload(HttpRequest& req, HttpResponse& resp, QString path, bool)
{
    FileManagerController::Upload(req, resp, path, true);
}

void WebFolderController::SaveFile(HttpRequest& req, HttpResponse& resp, QString file, QString content, bool)
{
    FileManagerController::SaveFile(req, resp, file, content, true);
}
