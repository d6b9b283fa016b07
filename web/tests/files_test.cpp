// The file controllers over loopback as browsers and tools see them: the file manager and the
// virtual folder (listings, downloads compared byte for byte, uploads with backups, folders,
// deletes, starting a program), the applets, the oscilloscope pages, the repository's uploads and
// the service point's forwarding to a python3 stand-in of the router's HTTP face. Every hostile
// path, key and name leaves a canary outside the roots untouched.
#include "runtime/environment/projectenv.h"
#include "web/controllers/accounts.h"
#include "web/controllers/filemanagercontroller.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/iserver.h"
#include "web/tests/webtesting.h"
#include "dataserver/store/tests/realserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrl>

#include <QProcess>
#include <QThread>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace webtesting;
using testsupport::eventually;

namespace {

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
}

const QByteArray kAdmin = basic("admin", "s3cret");
const QByteArray kWriter = basic("writer", "pen");
const QByteArray kViewer = basic("viewer", "look");

QByteArray enc(const QString& text) { return QUrl::toPercentEncoding(text); }

QJsonDocument json(const Reply& reply) { return QJsonDocument::fromJson(reply.body); }

QStringList names(const Reply& reply)
{
    QStringList list;
    for (const QJsonValue& v : json(reply).array())
        list << v.toObject().value("name").toString();
    return list;
}

// Everything below a folder: relative name and SHA-256 of each file, for "untouched" checks.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size()), QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return files;
}

struct FilesTest : ::testing::Test {
    void SetUp() override
    {
        application();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        pagerecorder::clear();
        port = freePort();
        const QString root = QString::fromStdString(testenv::root()) + "/webroot";
        files = root + "/files";
        outside = root + "/outside";
    }

    // The server with an authentication controller (accounts admin, writer and viewer; roles
    // "admin" and "writer" may write) in front of `handlers`.
    void startWith(const QByteArray& handlers)
    {
        QByteArray all = R"([{"controller":"AuthenticationController","allowAnonimous":true,"writeRoles":["admin","writer"]})";
        all += handlers.trimmed() == "[]" ? QByteArray("]") : "," + handlers.trimmed().mid(1);
        folders = std::make_unique<Folders>(webJson(port, all));
        writeFile(folders->prj + "accounts.json",
                  JsonAccountProvider::toJson(
                      {Account{"Admin", JsonAccountProvider::hashPassword("s3cret"), "admin", {}},
                       Account{"writer", JsonAccountProvider::hashPassword("pen"), "writer", {}},
                       Account{"viewer", JsonAccountProvider::hashPassword("look"), "user", {}}}));
        writeFile(outside + "/canary.txt", "canary");
        QDir().mkpath(files);
        ASSERT_TRUE(server.start(*folders)) << "the server does not listen on " << port;
    }

    QByteArray fileManager(const QByteArray& extra = QByteArray())
    {
        return R"([{"controller":"FileManagerController","roots":[")" + files.toUtf8() + "\"]" + extra + "}]";
    }

    Reply get(const QByteArray& path, const QByteArray& who = kAdmin) { return request(port, "GET", path, who); }
    Reply post(const QByteArray& path, const QByteArray& who = kAdmin, const QByteArray& body = QByteArray())
    {
        QByteArray headers = who;
        if (!body.isEmpty())
            headers += "Content-Type: application/x-www-form-urlencoded\r\n";
        return request(port, "POST", path, headers, body);
    }
    Reply upload(const QByteArray& path, const QList<QPair<QByteArray, QByteArray>>& fields,
                 const QByteArray& who = kAdmin, const QByteArray& fileField = QByteArray())
    {
        QByteArray headers = who;
        const QByteArray body = multipartBody(fields, headers, fileField);
        return request(port, "POST", path, headers, body);
    }

    void TearDown() override
    {
        server.stop();
        session.reset();
    }

    // The real data server, its store in a project folder of the test's own.
    std::optional<realserver::Session> session;
    int port = 0;
    std::unique_ptr<Folders> folders;
    QString files;
    QString outside;
    Server server;
};

} // namespace

TEST_F(FilesTest, TheFileManagerByDefaultListsButRefusesEveryChange)
{
    startWith(fileManager());
    writeFile(files + "/a.txt", "a");
    const QByteArray root = enc(files);
    EXPECT_EQ(get("/filemanager/Dir?path=" + root).status, 200);
    const Reply drives = get("/filemanager/Drive");
    ASSERT_EQ(drives.status, 200);
    ASSERT_EQ(json(drives).array().size(), 1) << "only the volume of its root: " << drives.body.toStdString();
    EXPECT_EQ(json(drives).array().at(0).toObject().value("root").toString(), QFileInfo(files).canonicalFilePath());
    EXPECT_EQ(json(drives).array().at(0).toObject().keys(), (QStringList{"free", "name", "root", "total", "type"}));
    struct Case {
        const char* method;
        QByteArray path;
    };
    const Case refused[] = {
        {"GET", "/filemanager/Download?file=" + root + "%2Fa.txt"},
        {"POST", "/filemanager/AddFolder?path=" + root + "%2Fnew"},
        {"POST", "/filemanager/Delete?path=" + root + "&files=a.txt"},
        {"POST", "/filemanager/Upload?path=" + root},
        {"POST", "/filemanager/Run?arg=" + root + "%2Fa.txt"},
    };
    for (const Case& c : refused) {
        const Reply reply = request(port, c.method, c.path, kAdmin);
        EXPECT_EQ(reply.status, 405) << c.path.toStdString();
        EXPECT_EQ(reply.body, "Action not allowed") << c.path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(files + "/a.txt"));
    EXPECT_FALSE(QFile::exists(files + "/new"));
}

TEST_F(FilesTest, ActionsThatChangeAnswerOnlyPost)
{
    startWith(fileManager(R"(,"allowWrite":true,"allowExecute":true)"));
    for (const char* action : {"Delete", "Upload", "AddFolder", "Rename", "SaveFile", "OpenFile", "Run"}) {
        const Reply reply = get(QByteArray("/filemanager/") + action + "?path=" + enc(files));
        EXPECT_EQ(reply.status, 405) << action;
        EXPECT_EQ(reply.body, "405 Method Not Allowed") << action;
    }
    const QByteArray notImplemented = QByteArray::fromHex("ede520f0e5e0ebe8e7eee2e0edee"); // Windows-1251
    EXPECT_EQ(post("/filemanager/Rename?path=x&newname=y").body, notImplemented);
    EXPECT_EQ(post("/filemanager/SaveFile?file=x&content=y").body, notImplemented);
    EXPECT_EQ(post("/filemanager/OpenFile?file=x").body, notImplemented);
}

TEST_F(FilesTest, TheFileManagerNeedsTheAdminRoleAndWritesAnAccountAllowedToWrite)
{
    startWith(fileManager(R"(,"allowWrite":true,"allowRead":true)"));
    writeFile(files + "/a.txt", "a");
    const QByteArray dir = "/filemanager/Dir?path=" + enc(files);
    EXPECT_EQ(get(dir, QByteArray()).status, 403) << "anonymous";
    EXPECT_EQ(get(dir, kViewer).status, 403) << "a role other than admin, listings too";
    EXPECT_EQ(get(dir, kWriter).status, 403) << "allowed to write, but not admin";
    EXPECT_EQ(get("/filemanager/", kViewer).status, 403) << "the page too";
    EXPECT_EQ(post("/filemanager/AddFolder?path=" + enc(files + "/x"), kViewer).status, 403);
    EXPECT_FALSE(QFile::exists(files + "/x"));
    EXPECT_EQ(get(dir).status, 200);
    EXPECT_EQ(names(get(dir)), QStringList{"a.txt"});
}

TEST_F(FilesTest, ListingsPutFoldersFirstInOrdinalOrderAndFilterFiles)
{
    startWith(fileManager());
    QDir().mkpath(files + "/b");
    QDir().mkpath(files + "/A");
    writeFile(files + "/z.txt", "z");
    writeFile(files + "/a.log", "log");
    writeFile(files + "/.hidden", "h");
    const Reply all = get("/filemanager/Dir?path=" + enc(files + "/"));
    EXPECT_EQ(names(all), (QStringList{"A", "b", "a.log", "z.txt"}));
    const QJsonObject first = json(all).array().at(0).toObject();
    EXPECT_EQ(first.keys(), (QStringList{"date", "name", "size", "type"}));
    EXPECT_EQ(first.value("type").toString(), "dir");
    EXPECT_EQ(json(all).array().at(3).toObject().value("type").toString(), "file");
    EXPECT_EQ(json(all).array().at(3).toObject().value("size").toInt(), 1);
    EXPECT_EQ(json(all).array().at(3).toObject().value("date").toString(),
              QFileInfo(files + "/z.txt").lastModified().toString("yyyy.MM.dd HH:mm:ss"));
    EXPECT_EQ(names(get("/filemanager/Dir?path=" + enc(files) + "&filter=*.txt")), (QStringList{"A", "b", "z.txt"}));
    EXPECT_EQ(names(get("/filemanager/Dir?path=" + enc(files) + "&filter=*.txt,*.log")),
              (QStringList{"A", "b", "a.log", "z.txt"}));
    EXPECT_EQ(get("/filemanager/Dir?path=" + enc(files + "/missing")).body, "[]");
    EXPECT_EQ(get("/filemanager/Dir").body, "[]");
}

TEST_F(FilesTest, DeleteCountsWhatItDeletedAndTakesPlainNamesOnly)
{
    startWith(fileManager(R"(,"allowWrite":true)"));
    writeFile(files + "/a.txt", "a");
    writeFile(files + "/sub/b.txt", "b");
    const Reply reply = post("/filemanager/Delete?path=" + enc(files + "/") + "&files=a.txt%3Bmissing.txt");
    EXPECT_EQ(json(reply).object(), (QJsonObject{{"msg", "Successfully deleted 1 file(s) from 2"}, {"error", 1}}));
    EXPECT_FALSE(QFile::exists(files + "/a.txt"));
    EXPECT_EQ(post("/filemanager/Delete?path=" + enc(files) + "&files=sub%2Fb.txt").body,
              R"j({"error":1,"msg":"Successfully deleted 0 file(s) from 1"})j");
    EXPECT_TRUE(QFile::exists(files + "/sub/b.txt"));
    writeFile(files + "/c.txt", "c");
    EXPECT_EQ(post("/filemanager/Delete?path=" + enc(files) + "&files=c.txt&backup=true").body,
              R"j({"msg":"Successfully deleted 1 file(s)"})j");
    const QStringList backups = QDir(files + "/.backup").entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1) << "a delete with backup copies first";
    EXPECT_TRUE(backups.at(0).startsWith("c_backup_")) << backups.at(0).toStdString();
    EXPECT_TRUE(backups.at(0).endsWith("_127.0.0.1.txt")) << backups.at(0).toStdString();
}

TEST_F(FilesTest, UploadsReplaceWithABackupAndMakeMissingFolders)
{
    startWith(fileManager(R"(,"allowWrite":true,"allowRead":true)"));
    writeFile(files + "/report.txt", "old report");
    const QString before = QDateTime::currentDateTime().toString("yyyyMMdd-HHmm");
    const Reply reply = upload("/filemanager/Upload?backup=1&path=" + enc(files + "/"), {{"report.txt", "new report"}});
    const QString after = QDateTime::currentDateTime().toString("yyyyMMdd-HHmm");
    EXPECT_EQ(reply.body, "<p><b>Upload file:</b> " + (files + "/report.txt").toUtf8() + " - ok<p>");
    EXPECT_EQ(readFile(files + "/report.txt"), "new report");
    const QStringList backups = QDir(files + "/.backup").entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups.at(0) == "report_backup_" + before + "_127.0.0.1.txt" ||
                backups.at(0) == "report_backup_" + after + "_127.0.0.1.txt")
        << backups.at(0).toStdString();
    EXPECT_EQ(readFile(files + "/.backup/" + backups.at(0)), "old report");

    // Into a ".backup" folder: no copy of a copy.
    writeFile(files + "/.backup/keep.txt", "first");
    upload("/filemanager/Upload?backup=1&path=" + enc(files + "/.backup"), {{"keep.txt", "second"}});
    EXPECT_EQ(readFile(files + "/.backup/keep.txt"), "second");
    EXPECT_FALSE(QFile::exists(files + "/.backup/.backup"));

    // Into a folder that does not exist, and a sub-folder from the key.
    const Reply deep = upload("/filemanager/Upload?path=" + enc(files + "/new/deeper"), {{"x/y.bin", "xy"}});
    EXPECT_EQ(readFile(files + "/new/deeper/x/y.bin"), "xy") << deep.body.toStdString();
    EXPECT_TRUE(QDir(files + "/new/deeper").entryList(QStringList{".*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left beside the target";
}

TEST_F(FilesTest, ABackupThatCannotBeMadeKeepsTheOldFile)
{
    startWith(fileManager(R"(,"allowWrite":true)"));
    // A file stands where the backup folder would be made: the copy cannot be made, whoever runs.
    writeFile(files + "/locked/report.txt", "old report");
    writeFile(files + "/locked/.backup", "not a folder");
    const Reply reply = upload("/filemanager/Upload?backup=1&path=" + enc(files + "/locked"), {{"report.txt", "new"}});
    EXPECT_TRUE(reply.body.contains("<b>Backup file:</b> error")) << reply.body.toStdString();
    EXPECT_TRUE(reply.body.contains("report.txt - error")) << reply.body.toStdString();
    EXPECT_EQ(readFile(files + "/locked/report.txt"), "old report");
    writeFile(files + "/locked/other.txt", "old");
    EXPECT_EQ(post("/filemanager/Delete?path=" + enc(files + "/locked") + "&files=other.txt&backup=1").body,
              R"j({"error":1,"msg":"Successfully deleted 0 file(s) from 1"})j");
    EXPECT_EQ(readFile(files + "/locked/other.txt"), "old") << "no delete without its backup";
}

TEST_F(FilesTest, DownloadsWithCurlAreTheFilesByteForByte)
{
    startWith(fileManager(R"(,"allowRead":true)"));
    QByteArray big;
    for (int i = 0; i < 300000; ++i)
        big += char(i * 7 + i / 256);
    writeFile(files + "/data.bin", big);
    writeFile(files + QString::fromUtf8("/отчёт.txt"), "report");
    writeFile(files + "/accounts.json", "[]");
    const QString saved = folders->root + "/saved.bin";
    QByteArray out;
    ASSERT_EQ(run("curl", {"-s", "-u", "admin:s3cret", "-D", folders->root + "/head.txt", "-o", saved,
                           QString("http://127.0.0.1:%1/filemanager/Download?file=%2").arg(port).arg(QString(enc(files + "/data.bin")))},
                  &out),
              0)
        << out.toStdString();
    EXPECT_EQ(run("cmp", {saved, files + "/data.bin"}, &out), 0) << out.toStdString();
    const QByteArray head = readFile(folders->root + "/head.txt");
    EXPECT_TRUE(head.contains("Content-Disposition: attachment; filename=data.bin")) << head.toStdString();
    EXPECT_FALSE(head.contains("Cache-Control")) << head.toStdString();
    const Reply utf = get("/filemanager/Download?file=" + enc(files + QString::fromUtf8("/отчёт.txt")));
    EXPECT_EQ(utf.body, "report");
    EXPECT_EQ(utf.header("Content-Disposition"), QString::fromUtf8("attachment; filename=отчёт.txt").toUtf8());
    EXPECT_EQ(get("/filemanager/Download?file=" + enc(files + "/missing.bin")).status, 404);
    EXPECT_EQ(get("/filemanager/Download?file=" + enc(files + "/accounts.json")).status, 404) << "never served";
    EXPECT_EQ(get("/filemanager/Download?file=" + enc(files)).status, 404) << "a folder";
}

TEST_F(FilesTest, TheFileManagerNeverHandsOutTheProjectsSecretsFromItsDefaultRoot)
{
    // The default root is the project folder, which holds the settings and may hold a clear-text
    // account file an older demonstration left there.
    startWith(R"([{"controller":"FileManagerController","allowRead":true}])");
    const QString project = environmentProjectFolder();
    ASSERT_FALSE(project.isEmpty());
    const struct {
        const char* name;
        int status;
    } cases[] = {
        {"notes.txt", 200},   {"accounts.json", 404}, {"web-account", 404}, {"Web-Account", 404},
        {"solution.cfg", 404}, {".ulvoproj", 404},    {"demo.account", 404}, {"server.key", 404},
    };
    for (const auto& c : cases) {
        const QString file = project + QLatin1Char('/') + QString::fromLatin1(c.name);
        const bool made = !QFile::exists(file);
        if (made)
            writeFile(file, "account operator\npassword sesame\n");
        const Reply got = get("/filemanager/Download?file=" + enc(file));
        EXPECT_EQ(got.status, c.status) << c.name;
        if (c.status != 200)
            EXPECT_FALSE(got.body.contains("sesame")) << c.name;
        if (made)
            QFile::remove(file); // the project folder is the other tests' too
    }
}

namespace {

mode_t modeOf(const QString& file)
{
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(0);
}

void setMode(const QString& file, mode_t mode) { ::chmod(QFile::encodeName(file).constData(), mode); }

// The copies in the ".backup" folder beside `file` that were made of it.
QStringList copiesOf(const QString& file)
{
    const QFileInfo info(file);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    return QDir(info.absolutePath() + "/.backup").entryList(QStringList{base + "_backup_*"}, QDir::Files | QDir::Hidden);
}

} // namespace

// What the server never serves is what a site keeps below its project folder: the project's
// settings, clear-text account files, the web server's accounts and settings, keys. The file
// manager's backup copies of them (a delete with backup makes one) keep the original's mode and
// are served by no controller to any account; an upload never writes over them, nor creates one.
TEST_F(FilesTest, FilesNeverServedKeepTheirSecretsThroughBackupsAndUploads)
{
    const QString project = environmentProjectFolder();
    ASSERT_FALSE(project.isEmpty());
    startWith(R"([{"controller":"FileManagerController","allowRead":true,"allowWrite":true,"allowDir":true,"roots":[")" +
              project.toUtf8() + R"(","WEB"]},{"controller":"OscillographController"}])");
    // The web folder of the server (pages below "www") is a root of the file manager too.
    server.stop();
    const QByteArray config = readFile(folders->app + "web.json").replace("\"WEB\"", "\"" + folders->prj.toUtf8() + "\"");
    for (const QString& copy : {folders->app, folders->prj})
        writeFile(copy + "web.json", config);
    ASSERT_TRUE(server.start(*folders));
    const QString web = folders->prj; // ends with "/"

    struct Case {
        QString file;      // the original
        QByteArray served; // the request path of its copy's folder below a controller ("" for none)
    };
    const QList<Case> cases = {
        {project + "/solution.cfg", "/$prj/.backup/"},
        {project + "/web-account", "/$prj/.backup/"},
        {project + "/demo.ulvoproj", "/$prj/.backup/"},
        {project + "/web/.ulvoproj", "/$prj/web/.backup/"},
        {project + "/web/accounts.json", "/$prj/web/.backup/"},
        {project + "/web/web.json", "/$prj/web/.backup/"},
        {project + "/web/demo.account", "/$prj/web/.backup/"},
        {project + "/web/server.key", "/$prj/web/.backup/"},
        {web + "www/accounts.json", "/.backup/"},
        {web + "www/web-account", "/.backup/"},
        {web + "www/oscillograph/web.json", "/oscillograph/.backup/"},
        {web + "www/oscillograph/registry.db", "/oscillograph/.backup/"},
    };
    // The project folder is the other tests' too: what was there is put back, what was not is
    // removed, however the test ends.
    struct Restore {
        QMap<QString, std::optional<QByteArray>> files;
        QStringList folders;
        ~Restore()
        {
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                if (it.value())
                    writeFile(it.key(), *it.value());
                else
                    QFile::remove(it.key());
            for (const QString& folder : folders)
                QDir(folder).removeRecursively();
        }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QFileInfo info(c.file);
        const QByteArray folder = enc(info.absolutePath() + "/");
        const QByteArray secret = "account operator\npassword sesame-" + info.fileName().toUtf8() + "\n";
        restore.files.insert(c.file, info.exists() ? std::optional<QByteArray>(readFile(c.file)) : std::nullopt);
        const QString backups = info.absolutePath() + "/.backup";
        if (!QFileInfo::exists(backups) && !restore.folders.contains(backups))
            restore.folders << backups;
        ASSERT_TRUE(copiesOf(c.file).isEmpty());
        writeFile(c.file, secret);
        setMode(c.file, 0600);

        // Delete with backup: the copy is the file, with its mode.
        EXPECT_EQ(post("/filemanager/Delete?path=" + folder + "&files=" + enc(info.fileName()) + "&backup=true").body,
                  R"j({"msg":"Successfully deleted 1 file(s)"})j");
        EXPECT_FALSE(QFile::exists(c.file));
        const QStringList copies = copiesOf(c.file);
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        const QString copy = info.absolutePath() + "/.backup/" + copies.at(0);
        EXPECT_EQ(readFile(copy), secret);
        EXPECT_EQ(modeOf(copy), mode_t(0600)) << std::oct << modeOf(copy);

        // No controller hands it out, to no account.
        for (const QByteArray& who : {kAdmin, kViewer, QByteArray()}) {
            const Reply download = get("/filemanager/Download?file=" + enc(copy), who);
            EXPECT_NE(download.status, 200) << "download";
            EXPECT_FALSE(download.body.contains("sesame")) << "download";
            const QByteArray path = c.served + enc(copies.at(0));
            const Reply page = get(path, who);
            EXPECT_NE(page.status, 200) << path.constData();
            EXPECT_FALSE(page.body.contains("sesame")) << path.constData();
        }
        const Reply listing = get("/filemanager/Dir?path=" + enc(info.absolutePath() + "/.backup"));
        EXPECT_EQ(listing.status, 200);
        if (!copies.at(0).startsWith('.'))
            EXPECT_TRUE(names(listing).contains(copies.at(0))) << "names and sizes only";
        EXPECT_FALSE(listing.body.contains("sesame"));

        // An upload with backup over it is refused: the file stays, no copy is made.
        writeFile(c.file, secret);
        setMode(c.file, 0600);
        const Reply over = upload("/filemanager/Upload?backup=1&path=" + folder, {{info.fileName().toUtf8(), "replaced"}});
        const QByteArray target = (info.absolutePath() + "/" + info.fileName()).toUtf8();
        EXPECT_TRUE(over.body.contains("<p style='color:#f00'><b>Refused:</b> " + target)) << over.body.toStdString();
        EXPECT_TRUE(over.body.endsWith("<p style='color:#f00'><b>Upload file:</b> " + target + " - error<p>"))
            << over.body.toStdString();
        EXPECT_EQ(readFile(c.file), secret);
        EXPECT_EQ(modeOf(c.file), mode_t(0600));
        EXPECT_EQ(copiesOf(c.file).size(), 1) << "no further copy";
        // Nor is one made where there was none.
        QFile::remove(c.file);
        const Reply fresh = upload("/filemanager/Upload?backup=1&path=" + folder, {{info.fileName().toUtf8(), "planted"}});
        EXPECT_TRUE(fresh.body.contains("<b>Refused:</b>")) << fresh.body.toStdString();
        EXPECT_FALSE(QFile::exists(c.file));
    }
}

// Any backup copy keeps the mode of its file, and one of an ordinary file is served as that file.
TEST_F(FilesTest, BackupCopiesKeepTheModeOfTheirFile)
{
    startWith(fileManager(R"(,"allowWrite":true,"allowRead":true)"));
    writeFile(files + "/notes.txt", "notes");
    setMode(files + "/notes.txt", 0640);
    EXPECT_EQ(post("/filemanager/Delete?path=" + enc(files + "/") + "&files=notes.txt&backup=true").body,
              R"j({"msg":"Successfully deleted 1 file(s)"})j");
    ASSERT_EQ(copiesOf(files + "/notes.txt").size(), 1);
    const QString deleted = files + "/.backup/" + copiesOf(files + "/notes.txt").at(0);
    EXPECT_EQ(modeOf(deleted), mode_t(0640)) << std::oct << modeOf(deleted);
    EXPECT_EQ(get("/filemanager/Download?file=" + enc(deleted)).body, "notes");

    writeFile(files + "/private.txt", "mine");
    setMode(files + "/private.txt", 0600);
    const Reply reply = upload("/filemanager/Upload?backup=1&path=" + enc(files + "/"), {{"private.txt", "new"}});
    EXPECT_EQ(reply.body, "<p><b>Upload file:</b> " + (files + "/private.txt").toUtf8() + " - ok<p>");
    ASSERT_EQ(copiesOf(files + "/private.txt").size(), 1);
    const QString replaced = files + "/.backup/" + copiesOf(files + "/private.txt").at(0);
    EXPECT_EQ(readFile(replaced), "mine");
    EXPECT_EQ(modeOf(replaced), mode_t(0600)) << std::oct << modeOf(replaced);
}

// The names of the file manager's copies are read back to the file they were made of, so that
// what is never served stays so under another name.
TEST(NeverServed, BackupCopiesAreWhatTheirOriginalIs)
{
    const struct {
        const char* name;
        const char* original;
        bool never;
    } cases[] = {
        {"/p/.backup/accounts_backup_20270101-1120_127.0.0.1.json", "/p/accounts.json", true},
        {"/p/.backup/web-account_backup_20270101-1120_10.0.0.2.", "/p/web-account", true},
        {"/p/.backup/.ulvoproj_backup_20270101-1120_0.0.0.0.", "/p/.ulvoproj", true},
        {"/p/.backup/solution_backup_20270101-1120_127.0.0.1.cfg", "/p/solution.cfg", true},
        {"web/.backup/WEB_BACKUP_20270101-1120_127.0.0.1.JSON", "web/WEB.JSON", true},
        {".backup/web_backup_20270101-1120_127.0.0.1.json", "web.json", true},
        {"/.backup/web_backup_20270101-1120_127.0.0.1.json", "/web.json", true},
        // A copy of a copy, a copy outside a ".backup" folder (moved there by hand).
        {"/p/.backup/accounts_backup_20270101-1120_127.0.0.1_backup_20270102-0000_127.0.0.1.json",
         "/p/accounts_backup_20270101-1120_127.0.0.1.json", true},
        {"/p/accounts_backup_20270101-1120_127.0.0.1.json", "/p/accounts.json", true},
        {"/p/.backup/report_backup_20270101-1120_127.0.0.1.txt", "/p/report.txt", false},
        {"/p/.backup/report_backup_yesterday.txt", "", false},
        {"/p/accounts.txt", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StaticFileController::backupOriginal(QString::fromLatin1(c.name)), QString::fromLatin1(c.original)) << c.name;
        EXPECT_EQ(StaticFileController::isNeverServed(QString::fromLatin1(c.name)), c.never) << c.name;
    }
    // The TLS files in use, by their place.
    const QStringList tls{"/etc/site/server.crt"};
    EXPECT_TRUE(StaticFileController::isNeverServed("/etc/site/.backup/server_backup_20270101-1120_127.0.0.1.crt", tls));
    EXPECT_FALSE(StaticFileController::isNeverServed("/etc/other/.backup/server_backup_20270101-1120_127.0.0.1.crt", tls));
}

TEST_F(FilesTest, RunStartsAProgramWithAnArgumentVector)
{
    startWith(fileManager(R"(,"allowExecute":true)"));
    const QString script = files + "/probe.sh";
    writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/$MARK\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("MARK", "marker.txt");
    const Reply reply = post("/filemanager/Run?arg=" + enc(script) + "&par=" + enc("one \"two words\" ;rm"));
    EXPECT_EQ(json(reply).object(), (QJsonObject{{"file", script}, {"msg", QString::fromUtf8("выполнено успешно")}}));
    ASSERT_TRUE(eventually([&] { return readFile(files + "/marker.txt").endsWith('|'); }));
    EXPECT_EQ(readFile(files + "/marker.txt"), "one|two words|;rm|") << "no shell saw the parameters";
    QFile::remove(files + "/marker.txt");
    post("/filemanager/Run?arg=" + enc(script));
    ASSERT_TRUE(eventually([&] { return readFile(files + "/marker.txt").endsWith('|'); }));
    EXPECT_EQ(readFile(files + "/marker.txt"), "|") << "an empty par gives no arguments";
    const Reply missing = post("/filemanager/Run?arg=" + enc(files + "/missing"));
    EXPECT_EQ(json(missing).object().value("msg").toString(), QString::fromUtf8("ошибка выполнения"));
    EXPECT_GT(json(missing).object().value("error").toInt(), 0);
    EXPECT_EQ(post("/filemanager/Run?arg=" + enc(script), kWriter).status, 403) << "admin only";
    qunsetenv("MARK");
}

TEST_F(FilesTest, TheVirtualFolderWorksBelowItsRootAndNeedsAccounts)
{
    startWith(R"([{"controller":"WebFolderController"}])");
    const QString root = folders->prj + "WebFolder/";
    EXPECT_TRUE(QFileInfo(root).isDir()) << "an empty root is WebFolder of the project web folder";
    writeFile(root + "doc.txt", "doc");
    EXPECT_EQ(get("/webfolder/Dir?path=", QByteArray()).status, 403) << "reads need an account";
    EXPECT_EQ(names(get("/webfolder/Dir?path=", kViewer)), QStringList{"doc.txt"});
    EXPECT_EQ(get("/webfolder/Download?file=doc.txt", kViewer).body, "doc");
    EXPECT_EQ(upload("/webfolder/Upload?path=", {{"up.txt", "up"}}, kViewer).status, 403) << "writes need a writer";
    const Reply up = upload("/webfolder/Upload?path=sub/&backup=0", {{"doc.txt", "one"}}, kWriter);
    EXPECT_EQ(readFile(root + "sub/doc.txt"), "one") << up.body.toStdString();
    upload("/webfolder/Upload?path=sub/&backup=0", {{"doc.txt", "two"}}, kWriter);
    EXPECT_EQ(readFile(root + "sub/doc.txt"), "two");
    EXPECT_EQ(QDir(root + "sub/.backup").entryList(QDir::Files).size(), 1) << "the virtual folder always backs up";
    EXPECT_EQ(json(post("/webfolder/AddFolder?path=made/here", kWriter)).object().value("error").toInt(), 0);
    EXPECT_TRUE(QFileInfo(root + "made/here").isDir());
    EXPECT_EQ(post("/webfolder/Delete?path=&files=doc.txt", kWriter).body, R"j({"msg":"Successfully deleted 1 file(s)"})j");
    EXPECT_EQ(get("/webfolder/Drive", kWriter).body, "Action not allowed");
    EXPECT_EQ(post("/webfolder/Run?arg=x", kAdmin).body, "Action not allowed");
    const Reply up2 = get("/webfolder/Dir?path=../", kAdmin);
    EXPECT_EQ(up2.status, 405);
    EXPECT_EQ(up2.body, "Action not allowed");
}

TEST_F(FilesTest, AVirtualFolderRootBeginningWithASlashLiesInTheProjectWww)
{
    startWith(R"([{"controller":"WebFolderController","route":"docs","root":"\\shared\\docs"}])");
    writeFile(folders->prj + "www/shared/docs/a.txt", "a");
    EXPECT_EQ(names(get("/docs/Dir?path=/", kViewer)), QStringList{"a.txt"});
}

TEST_F(FilesTest, HostilePathsKeysAndNamesNeverReachOutsideTheRoots)
{
    startWith(R"([{"controller":"FileManagerController","roots":[")" + files.toUtf8() +
              R"("],"allowWrite":true,"allowRead":true,"allowExecute":true},
                 {"controller":"WebFolderController","root":"\\wf"}])");
    writeFile(outside + "/run.sh", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n");
    QFile::setPermissions(outside + "/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(outside, files + "/link"));
    ASSERT_TRUE(QFile::link(outside, folders->prj + "www/wf/link"));
    const QMap<QString, QByteArray> before = snapshot(outside);
    const QString rel = "../outside";
    const QString wfRel = "../../../outside"; // from prj/www/wf to the test root
    const QStringList managerPaths = {files + "/" + rel,       files + "/..%2Foutside", files + "\\..\\outside",
                                      outside,                files + "/link",        files + "/link/",
                                      files + "/./../outside", "/" + rel,              "outside"};
    const QStringList folderPaths = {wfRel, "..%2F..%2F..%2Foutside", "..\\..\\..\\outside", outside, "link", "link/",
                                     "/" + wfRel};
    auto hostile = [&](const QByteArray& route, const QString& path, const QByteArray& who) {
        const QByteArray p = enc(path);
        const QByteArray f = enc(path + "/canary.txt");
        const QString what = QString::fromUtf8(route) + " " + path;
        EXPECT_NE(get(route + "/Dir?path=" + p, who).body, get(route + "/Dir?path=" + p + "&filter=*", who).body + "x");
        EXPECT_FALSE(get(route + "/Dir?path=" + p, who).body.contains("canary")) << what.toStdString();
        EXPECT_NE(get(route + "/Download?file=" + f, who).body, "canary") << what.toStdString();
        post(route + "/Delete?path=" + p + "&files=canary.txt", who);
        post(route + "/Delete?path=" + p + "&files=canary.txt&backup=1", who);
        post(route + "/AddFolder?path=" + enc(path + "/new"), who);
        upload(route + "/Upload?path=" + p, {{"canary.txt", "overwritten"}, {"fresh.txt", "fresh"}}, who);
        post(route + "/Run?arg=" + enc(path + "/run.sh"), who);
    };
    for (const QString& path : managerPaths)
        hostile("/filemanager", path, kAdmin);
    for (const QString& path : folderPaths)
        hostile("/webfolder", path, kAdmin);
    // Keys of the uploads themselves.
    const QList<QPair<QByteArray, QByteArray>> keys = {
        {"../outside/canary.txt", "k1"},         {"..\\outside\\canary.txt", "k2"}, {"/" + outside.toUtf8() + "/canary.txt", "k3"},
        {"link/canary.txt", "k4"},               {"link/fresh.txt", "k5"},          {"sub/../../outside/canary.txt", "k6"},
        {"../../../outside/canary.txt", "k7"},   {"..%2Foutside%2Fcanary.txt", "k8"}};
    upload("/filemanager/Upload?path=" + enc(files), keys, kAdmin);
    upload("/filemanager/Upload?path=" + enc(files), keys, kAdmin, "file");
    upload("/webfolder/Upload?path=", keys, kAdmin);
    upload("/webfolder/Upload?path=", keys, kAdmin, "file");
    // Names of deletes.
    for (const char* name : {"../outside/canary.txt", "..%2Foutside%2Fcanary.txt", "link/canary.txt", "..\\outside\\canary.txt"})
        post("/filemanager/Delete?path=" + enc(files) + "&files=" + enc(QString::fromUtf8(name)), kAdmin);
    EXPECT_TRUE(eventually([] { return true; }));
    EXPECT_EQ(snapshot(outside), before) << "the canary's folder is untouched";
    EXPECT_FALSE(QFile::exists(outside + "/ran.txt"));
    EXPECT_FALSE(QFile::exists(folders->root + "/new"));
}

TEST_F(FilesTest, FilesControllerPagesAreServedByTheirPathForm)
{
    startWith(R"([{"controller":"OscillographController"}])");
    EXPECT_TRUE(QFileInfo(folders->prj + "www/oscillograph").isDir()) << "made at start";
    writeFile(folders->app + "www/oscillograph/index.html", "osc index");
    writeFile(folders->app + "www/oscillograph/trend.html", "trend page");
    writeFile(folders->prj + "www/oscillograph/js/app.js", "app script");
    EXPECT_EQ(get("/oscillograph/", QByteArray()).body, "osc index");
    EXPECT_EQ(get("/oscillograph/trend", QByteArray()).body, "trend page");
    EXPECT_EQ(get("/oscillograph/js/app.js", QByteArray()).body, "app script");
    const Reply missing = get("/oscillograph/none.js", QByteArray());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 Not found");
    EXPECT_EQ(get("/oscillograph/%2e%2e/%2e%2e/web.json", QByteArray()).status, 404);
    const Reply states = get("/setting/viewlinks", QByteArray());
    EXPECT_TRUE(states.body.contains(R"({"description":"Просмотр Графиков","img":"img/oscillator.svg","title":"Осциллограф","url":"oscillograph/#"})"))
        << states.body.toStdString();
}

TEST_F(FilesTest, AppletsMarkedForTheWebAreListedAndServed)
{
    startWith(R"([{"controller":"AppletsController","root":"ROOT","path":"PATH"}])");
    server.stop();
    const QString system = folders->root + "/sysapplets";
    const QString project = folders->root + "/prjapplets";
    QByteArray config = readFile(folders->app + "web.json");
    config.replace("ROOT", system.toUtf8()).replace("PATH", project.toUtf8());
    writeFile(folders->app + "web.json", config);
    QFile::remove(folders->prj + "web.json");
    writeFile(project + "/demo/manifest.json", R"({"name":"Demo","main":"index.html","allowInWeb":true,"img":"i.png","icon":"c.png","description":"d"})");
    writeFile(project + "/demo/index.html", "demo index");
    writeFile(project + "/demo/js/app.js", "demo app");
    writeFile(system + "/demo/manifest.json", R"({"name":"System demo","main":"index.html","allowInWeb":true})");
    writeFile(system + "/hidden/manifest.json", R"({"name":"Hidden","main":"h.html","allowInWeb":true,"enumerable":false})");
    writeFile(system + "/local/manifest.json", R"({"name":"Local","main":"l.html"})");
    writeFile(system + "/Setting/manifest.json", R"({"name":"Setting","main":"s.html","allowInWeb":true})");
    writeFile(system + "/broken/manifest.json", "{not json");
    // Hidden entries of the applet folders (an older applet host kept its browser profiles in
    // ".cache"), each where a page would be served.
    writeFile(project + "/.cache/demo/Cookies", "cookie jar");
    writeFile(project + "/demo/.cache/index.html", "cached");
    writeFile(project + "/demo/js/.secret.js", "hidden");
    writeFile(folders->app + "www/scada/lib.js", "scada lib");
    writeFile(project + "/scada/lib.js", "project lib");
    ASSERT_TRUE(server.start(*folders));
    const Reply list = get("/applets/", QByteArray());
    QStringList titles;
    for (const QJsonValue& v : json(list).array())
        titles << v.toObject().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"Setting", "Demo", "Hidden"})) << list.body.toStdString();
    EXPECT_EQ(json(list).array().at(1).toObject(),
              (QJsonObject{{"title", "Demo"}, {"description", "d"}, {"url", "/applets/demo/index.html"},
                           {"icon", "/applets/demo/c.png"}, {"img", "/applets/demo/i.png"}}));
    EXPECT_EQ(get("/applets/Setting", QByteArray()).body, "{}");
    EXPECT_EQ(get("/applets/demo/", QByteArray()).body, "demo index");
    EXPECT_EQ(get("/applets/demo/js/app.js", QByteArray()).body, "demo app");
    EXPECT_EQ(get("/applets/demo/js/app.js", QByteArray()).header("Cache-Control"), "max-age=3600");
    EXPECT_EQ(get("/applets/scada/lib.js", QByteArray()).body, "scada lib");
    EXPECT_EQ(get("/applets/local/l.html", QByteArray()).status, 404);
    EXPECT_EQ(get("/applets/demo/..%2F..%2Fsysapplets/demo/manifest.json", QByteArray()).status, 404);
    for (const char* hidden : {"/applets/.cache/demo/Cookies", "/applets/demo/.cache/index.html", "/applets/demo/.cache/",
                               "/applets/demo/js/.secret.js", "/applets/demo/js/%2Esecret.js"}) {
        const Reply got = get(hidden, QByteArray());
        EXPECT_EQ(got.status, 404) << hidden;
        EXPECT_FALSE(got.body.contains("cookie jar") || got.body.contains("cached") || got.body.contains("hidden")) << hidden;
    }
    EXPECT_EQ(get("/applets/demo/./js/app.js", QByteArray()).body, "demo app") << "a \".\" segment hides nothing";
    const Reply states = get("/setting/viewlinks", QByteArray());
    EXPECT_TRUE(states.body.contains("/applets/demo/index.html")) << states.body.toStdString();
    EXPECT_FALSE(states.body.contains("/applets/hidden/")) << "not enumerable: no view link";
}

TEST_F(FilesTest, TheRepositoryStoresModelsAndSchemesAndNeedsAWriter)
{
    startWith("[]");
    QDir().mkpath(folders->prj + "www/hmi");
    EXPECT_EQ(upload("/repository/upload", {{"models/pump.phm", "pump"}}, QByteArray()).status, 403);
    EXPECT_EQ(upload("/repository/upload", {{"models/pump.phm", "pump"}}, kViewer).status, 403);
    EXPECT_FALSE(QFile::exists(folders->prj + "repository/models/pump.phm"));
    const Reply model = upload("/repository/upload", {{"models/pump.phm", "pump"}}, kWriter);
    EXPECT_EQ(model.body, "upload file: models/pump.phm - success<br>");
    EXPECT_EQ(readFile(folders->prj + "repository/models/pump.phm"), "pump");
    const Reply scheme = upload("/repository/upload", {{"Mnemoscheme4\\plan.xml", "<scheme/>"}}, kWriter, "file");
    EXPECT_EQ(scheme.status, 200);
    EXPECT_EQ(readFile(folders->prj + "www/hmi/plan.xml"), "<scheme/>");
    const Reply hostile = upload("/repository/upload",
                                 {{"../outside/canary.txt", "x"}, {"Mnemoscheme4/../../../outside/canary.txt", "x"},
                                  {"models\\..\\..\\..\\outside\\canary.txt", "x"}},
                                 kWriter);
    EXPECT_EQ(readFile(outside + "/canary.txt"), "canary");
    EXPECT_EQ(hostile.body.count("- filed<br>"), 2) << hostile.body.toStdString();
    EXPECT_EQ(upload("/repository/upload", {}, kWriter).body, "");
}

namespace {

// The router's HTTP face, stood in by python3: answers "<method> <path>" and the body in
// Windows-1251; a path below "/servicepoint/error/<code>" answers that HTTP error with a page of
// its own.
const char kRouterStub[] = R"(
import http.server, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n else b''
        if self.path.startswith('/servicepoint/error/'):
            code = int(self.path.split('/')[3])
            page = b'router error page'
            self.send_response(code)
            self.send_header('Content-Length', str(len(page)))
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(page)
            return
        text = ('%s %s %s ' % (self.command, self.path, self.headers.get('Authorization'))).encode('cp1251') + 'ответ '.encode('cp1251') + body
        self.send_response(200)
        self.send_header('Content-Length', str(len(text)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(text)
    do_GET = do_POST = do_PUT = do_HEAD = answer
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

} // namespace

TEST_F(FilesTest, TheServicePointForwardsToTheRouterAndTimesOut)
{
    const int routerPort = freePort();
    QProcess router;
    router.start("python3", {"-c", kRouterStub, QString::number(routerPort)});
    ASSERT_TRUE(router.waitForStarted());
    ASSERT_TRUE(eventually([&] {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", quint16(routerPort));
        return probe.waitForConnected(200);
    }));
    project::SetIServerHost("127.0.0.1");
    project::SetIServerPort(unsigned(routerPort));
    startWith(R"([{"controller":"ServicepointController"}])");
    const Reply got = get("/servicepoint/state?host=a&service=b", kViewer);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(QString::fromUtf8(got.body), QString::fromUtf8("GET /servicepoint/state?host=a&service=b None ответ "));
    EXPECT_EQ(get("/servicepoint/state", QByteArray()).status, 403) << "an account";
    EXPECT_EQ(post("/servicepoint/cmd", kViewer, "x=1").status, 403) << "changes need a writer";
    const Reply posted = post("/servicepoint/cmd?x", kWriter, "a=1");
    EXPECT_EQ(QString::fromUtf8(posted.body), QString::fromUtf8("POST /servicepoint/cmd?x None ответ a=1"));
    // The router's own HTTP errors fail as the forwarding does: 404 with the failure's text, not
    // the router's page passed on as the service's answer.
    for (const char* code : {"404", "500", "503"}) {
        const Reply failed = get(QByteArray("/servicepoint/error/") + code, kViewer);
        EXPECT_EQ(failed.status, 404) << code;
        EXPECT_FALSE(failed.body.contains("router error page")) << code << ' ' << failed.body.toStdString();
        EXPECT_FALSE(failed.body.isEmpty()) << code;
        // What failed, without the router's address (the trace keeps that).
        EXPECT_TRUE(failed.body.contains(code)) << code << ' ' << failed.body.toStdString();
        EXPECT_FALSE(failed.body.contains("127.0.0.1")) << code << ' ' << failed.body.toStdString();
        EXPECT_FALSE(failed.body.contains(QByteArray::number(routerPort))) << code << ' ' << failed.body.toStdString();
        const Reply postedFailure = post(QByteArray("/servicepoint/error/") + code, kWriter, "a=1");
        EXPECT_EQ(postedFailure.status, 404) << code;
    }
    router.kill();
    router.waitForFinished();

    // A router that accepts and never answers: 408; a closed port: 404 with the error text.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    server.stop();
    project::SetIServerPort(silent.serverPort());
    ASSERT_TRUE(server.start(*folders));
    const Reply slow = get("/servicepoint/state", kViewer);
    EXPECT_EQ(slow.status, 408);
    EXPECT_EQ(slow.body, "408 Request Timeout");
    silent.close();
    server.stop();
    project::SetIServerPort(unsigned(freePort()));
    ASSERT_TRUE(server.start(*folders));
    const Reply closed = get("/servicepoint/state", kViewer);
    EXPECT_EQ(closed.status, 404);
    EXPECT_TRUE(closed.body.contains("refused")) << closed.body.toStdString();
    EXPECT_FALSE(closed.body.contains("127.0.0.1")) << closed.body.toStdString();
    project::SetIServerPort(10003);
}

TEST_F(FilesTest, AHostKilledMidUploadLeavesTheTargetOldOrNewAndWhole)
{
    startWith(R"([{"controller":"WebFolderController"}])");
    server.stop();
    const QString root = folders->prj + "WebFolder/";
    QByteArray old(3 * 1024 * 1024, 'o');
    QByteArray fresh(3 * 1024 * 1024, 'n');
    writeFile(root + "big.bin", old);
    const QString upload = folders->root + "/fresh.bin";
    writeFile(upload, fresh);
    // The host's data server: the store of a station folder of its own, killed with the host
    // and opened again by the next one.
    const QString station = folders->root + "/station";
    writeFile(station + "/.ulvoproj", QByteArray());
    for (int round = 0; round < 8; ++round) {
        QProcess host;
        host.start(QString::fromUtf8(ULVO_WEBHOST), {folders->app, folders->prj, station});
        ASSERT_TRUE(host.waitForStarted());
        ASSERT_TRUE(host.waitForReadyRead(30000));
        const QByteArray line = host.readLine();
        ASSERT_TRUE(line.startsWith("listening ")) << line.toStdString();
        QProcess curl;
        curl.start("curl", {"-s", "-u", "writer:pen", "-F", "file=@" + upload + ";filename=big.bin",
                            QString("http://127.0.0.1:%1/webfolder/Upload?path=").arg(port)});
        ASSERT_TRUE(curl.waitForStarted());
        // Kill at a different moment each round: while the body arrives, while it is stored, after.
        QThread::msleep(unsigned(15 * round));
        ::kill(pid_t(host.processId()), SIGKILL);
        host.waitForFinished();
        curl.waitForFinished();
        const QByteArray now = readFile(root + "big.bin");
        EXPECT_TRUE(now == old || now == fresh) << "round " << round << ": " << now.size() << " bytes, a part of a file";
        for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith('.'))
                QFile::remove(root + name); // a temporary file a kill left behind is never the target
    }
    // The same host, left to finish, stores the new file.
    QProcess host;
    host.start(QString::fromUtf8(ULVO_WEBHOST), {folders->app, folders->prj, station});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(host.waitForReadyRead(30000));
    ASSERT_TRUE(host.readLine().startsWith("listening ")) << "the store a kill left behind opens again";
    QByteArray out;
    EXPECT_EQ(run("curl", {"-s", "-u", "writer:pen", "-F", "file=@" + upload + ";filename=big.bin",
                           QString("http://127.0.0.1:%1/webfolder/Upload?path=").arg(port)},
                  &out),
              0);
    EXPECT_TRUE(out.contains("big.bin - ok")) << out.toStdString();
    EXPECT_EQ(readFile(root + "big.bin"), fresh);
    ::kill(pid_t(host.processId()), SIGKILL);
    host.waitForFinished();
}
