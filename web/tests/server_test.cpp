// The web server over loopback as browsers and tools see it: bytes on the wire, keep-alive and
// pipelining, limits and refusals (413, 408, 503), static files and what is never served, the
// settings pages, logins, CORS and cross-site writes, forwarding, uploads and restarts. Runs under
// a time scale of 10 (the 15-s read time is 1.5 s).
#include "web/controller.h"
#include "web/controllers/accounts.h"
#include "web/controllers/authenticationcontroller.h"
#include "web/controllers/loginguard.h"
#include "web/controllersfactory.h"
#include "web/http/httprequest.h"
#include "web/http/httpconnectionhandlerpool.h"
#include "web/http/httplistener.h"
#include "web/http/httpresponse.h"
#include "web/tests/webtesting.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/time.h"
#include "tests/support/testenv.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace webtesting;

namespace {

// Reports what a multipart form brought: each uploaded file with its size and SHA-256, and the
// parameters. Only tests register it.
class UploadProbeController : public Controller {
    Q_OBJECT
public:
    explicit UploadProbeController(QObject* parent = nullptr) : Controller(parent) {}
    Q_INVOKABLE void files(HttpRequest& request, HttpResponse& response)
    {
        QByteArray text;
        const auto files = request.getUploadedFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QTemporaryFile* file = it.value();
            file->seek(0);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(file);
            text += it.key() + ' ' + QByteArray::number(file->size()) + ' ' + hash.result().toHex() + '\n';
        }
        const auto parameters = request.getParameterMap();
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            text += "param " + it.key() + '=' + it.value() + '\n';
        response.write(text, true);
    }
    Q_INVOKABLE void echo(HttpRequest& request, HttpResponse& response, QString text, int number, bool flag)
    {
        response.write(QStringLiteral("%1|%2|%3|%4")
                           .arg(text)
                           .arg(number)
                           .arg(flag ? "true" : "false")
                           .arg(request.property("user").toString())
                           .toUtf8(),
                       true);
    }
    Q_INVOKABLE void fail(HttpRequest&, HttpResponse& response)
    {
        response.write("partial ", false);
        throw std::runtime_error("the action failed");
    }
    Q_INVOKABLE void write(HttpRequest& request, HttpResponse& response)
    {
        if (!mayWrite(request)) {
            response.writeForbidden();
            return;
        }
        response.write("written", true);
    }
};

Controller* makeProbe(QObject* parent) { return new UploadProbeController(parent); }

struct ServerTest : ::testing::Test {
    void SetUp() override
    {
        application();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        pagerecorder::clear();
        ControllersFactory::add("UploadProbeController", &makeProbe);
        port = freePort();
    }

    // Starts the server with these handlers (and more "serverHttp" keys).
    void startWith(const QByteArray& handlers = "[]", const QByteArray& extra = QByteArray())
    {
        folders = std::make_unique<Folders>(webJson(port, handlers, extra));
        ASSERT_TRUE(server.start(*folders)) << "the server does not listen on " << port;
    }

    void TearDown() override
    {
        server.stop();
        session.reset();
    }

    // Requests from 127.0.0.1 that never end their head: each holds a handler, or waits for one.
    std::vector<std::unique_ptr<RawClient>> unfinishedRequests(int count) const
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<RawClient>(port));
            clients.back()->send("GET /manual HTTP/1.1\r\n");
        }
        return clients;
    }
    // A whole request from another address, 127.0.0.2, is answered.
    void expectAnotherAddressServed() const
    {
        RawClient other(port, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(other.connected());
        other.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
        Reply reply;
        ASSERT_TRUE(other.readReply(reply));
        EXPECT_EQ(reply.status, 200) << "another address is served";
    }

    // The real data server: its store lives in a project folder of the test's own.
    std::optional<realserver::Session> session;
    int port = 0;
    std::unique_ptr<Folders> folders;
    Server server;
};

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
}

void writeAccounts(const QString& path, const QByteArray& password, const QString& role = QStringLiteral("admin"))
{
    Account account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword(password), role, {}};
    writeFile(path, JsonAccountProvider::toJson({account}));
}

} // namespace

TEST_F(ServerTest, UntouchedAndErrorAnswersHaveTheirExactBytes)
{
    startWith();
    RawClient client(port);
    client.send("GET /img/missing.png HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.head + "\r\n" + reply.body, QByteArray("HTTP/1.1 404 not found\r\nContent-Length: 13\r\n\r\n404 Not found"));
}

TEST_F(ServerTest, StaticFilesAreServedAsTheFoldersSay)
{
    startWith();
    writeFile(folders->prj + "www/manual.html", "project manual");
    writeFile(folders->app + "www/accounts.json", "[]");
    writeFile(folders->app + "www/server.key", "secret");
    writeFile(folders->app + "www/web.json", "{}");
    // The same secrets under other letter cases, the registry's journal, and a name that is not
    // ASCII, beside a page of such a name: each would be served but for its name.
    writeFile(folders->app + "www/Accounts.JSON", "[]");
    writeFile(folders->app + "www/SERVER.Key", "secret");
    writeFile(folders->app + "www/registry.db-wal.html", "journal"); // what "/registry.db-wal" looks up
    writeFile(folders->app + QStringLiteral("www/ключ.Key"), "secret");
    writeFile(folders->app + QStringLiteral("www/страница.html"), "page");
    struct Case {
        const char* path;
        int status;
        const char* body;
        const char* location;
    };
    const Case cases[] = {
        {"/", 200, "app index", nullptr},
        {"/manual", 200, "project manual", nullptr}, // the project folder first
        {"/sub", 303, "Redirect", "/sub/"},
        {"/sub/", 200, "sub index", nullptr},
        {"/img/missing.png", 404, "404 Not found", nullptr},
        {"/../web.json", 404, "404 Not found", nullptr},
        {"/%2e%2e/web.json", 404, "404 Not found", nullptr},
        {"/sub/..%2f..%2fweb.json", 404, "404 Not found", nullptr},
        {"/sub%5c..%5c..%5cweb.json", 404, "404 Not found", nullptr},
        {"/accounts.json", 404, "404 Not found", nullptr},
        {"/server.key", 404, "404 Not found", nullptr},
        {"/web.json", 404, "404 Not found", nullptr},
        {"/Accounts.JSON", 404, "404 Not found", nullptr}, // never served in any letter case
        {"/SERVER.Key", 404, "404 Not found", nullptr},
        {"/registry.db-wal", 303, "Redirect", "/registry.db-wal/"}, // not the page of that name
        {"/%D0%BA%D0%BB%D1%8E%D1%87.Key", 404, "404 Not found", nullptr},
        {"/%D1%81%D1%82%D1%80%D0%B0%D0%BD%D0%B8%D1%86%D0%B0.html", 200, "page", nullptr},
        {"/sub/./", 200, "sub index", nullptr},        // names are cleaned before the look-up
        {"/sub//", 200, "sub index", nullptr},
        {"/./sub/", 200, "sub index", nullptr},
        {"/img/missing.png%0a", 404, "404 Not found", nullptr}, // a suffix, so no redirect
        {"/$app/web/web.json", 403, "403 Forbidden", nullptr},
        {"/$prj/web/web.json", 403, "403 Forbidden", nullptr},
        {"//evil.example/page", 303, "Redirect", "/evil.example/page/"},
        {"/:/webtest/page.html", 200, "resource page", nullptr}, // a Qt resource of the test program
        {"/:/webtest/missing.html", 404, "404 Not found", nullptr},
        {"/:/webtest/web.json", 404, "404 Not found", nullptr},
        {"/:/webtest/site.key", 404, "404 Not found", nullptr},
    };
    for (const Case& c : cases) {
        const Reply reply = request(port, "GET", c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, QByteArray(c.body)) << c.path;
        if (c.location) {
            EXPECT_EQ(reply.header("Location"), QByteArray(c.location)) << c.path;
        }
    }
    const Reply index = request(port, "GET", "/");
    EXPECT_EQ(index.header("Cache-Control"), "max-age=3600");
    EXPECT_EQ(index.header("Content-Type"), "text/html");
    EXPECT_TRUE(index.chunked) << "a file goes out as a part that is not the last";
    EXPECT_EQ(request(port, "GET", "/UPPER.PNG").header("Content-Type"), "image/png") << "suffixes ignore case";
    EXPECT_EQ(request(port, "GET", "/img/logo.png").body.size(), 4096);
}

TEST_F(ServerTest, KeepAliveServesPipelinedRequestsInOrderAndHttp10Closes)
{
    startWith();
    RawClient client(port);
    client.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\nGET /sub/ HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply first;
    Reply second;
    ASSERT_TRUE(client.readReply(first));
    ASSERT_TRUE(client.readReply(second));
    EXPECT_EQ(first.body, "app manual");
    EXPECT_EQ(second.body, "sub index");
    client.send("GET /setting/main HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply third;
    ASSERT_TRUE(client.readReply(third)) << "the connection stays open";
    EXPECT_EQ(third.header("Content-Type"), "application/json; charset=utf-8");

    RawClient old(port);
    old.send("GET /manual HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(old.readReply(reply));
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_FALSE(reply.hasHeader("Transfer-Encoding")) << "a closing answer is sent plain";
    EXPECT_EQ(reply.body, "app manual");
    EXPECT_TRUE(old.closedWithin(5000));
}

// An answer goes to the kernel directly while nothing waits in the socket's buffer, and the rest
// the buffered way: an answer far larger than the kernel takes at once, followed by pipelined
// small ones, still arrives whole and in order, with the JSON answers among them.
TEST_F(ServerTest, AnAnswerLargerThanTheKernelTakesArrivesWholeBeforeTheNextOnes)
{
    startWith();
    QByteArray big(24 << 20, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 7 + i / 4093) % 26);
    writeFile(folders->prj + "www/big.txt", big);
    RawClient client(port);
    client.send("GET /big.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /manual HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /setting/main HTTP/1.1\r\nHost: x\r\n\r\nGET /big.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply first;
    Reply second;
    Reply third;
    Reply fourth;
    ASSERT_TRUE(client.readReply(first, 60000));
    ASSERT_TRUE(client.readReply(second, 60000));
    ASSERT_TRUE(client.readReply(third, 60000));
    ASSERT_TRUE(client.readReply(fourth, 60000));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body.size(), big.size());
    EXPECT_TRUE(first.body == big) << "the bytes of the large answer, in order";
    EXPECT_EQ(second.body, "app manual");
    EXPECT_EQ(third.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(third.body.startsWith("{")) << third.body.left(80).toStdString();
    EXPECT_TRUE(fourth.body == big);
}

TEST_F(ServerTest, HeadAnswersCarryTheHeadOnly)
{
    startWith();
    const QByteArray missing = "HTTP/1.1 404 not found\r\nConnection: close\r\nContent-Length: 13\r\n\r\n404 Not found";
    struct Case {
        const char* path;
        const char* head; // the exact head, or null when only the status line is checked
    };
    const Case cases[] = {
        {"/img/missing.png", "HTTP/1.1 404 not found\r\nContent-Length: 13\r\n\r\n"}, // one last part
        {"/", nullptr},                                                              // a file, in parts
        {"/img/logo.png", nullptr},
    };
    for (const Case& c : cases) {
        // The HEAD answer, then on the same connection a GET whose answer must follow the head at
        // once: any body byte of the HEAD answer would stand between them.
        RawClient client(port);
        client.send(QByteArray("HEAD ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                    "GET /img/missing.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray all;
        ASSERT_TRUE(client.readToClose(all)) << c.path;
        const int end = all.indexOf("\r\n\r\n");
        ASSERT_GT(end, 0) << c.path;
        const QByteArray head = all.left(end + 4);
        if (c.head)
            EXPECT_EQ(head, QByteArray(c.head)) << c.path;
        else
            EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n")) << head.toStdString();
        EXPECT_EQ(all.mid(end + 4), missing) << c.path;
    }
}

TEST_F(ServerTest, RefusedRequestsGetThe413TextAndTheConnectionCloses)
{
    startWith();
    const QByteArray k413 = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
    const QByteArray cases[] = {
        "GET / HTTP/1.1\r\nX-Long: " + QByteArray(17000, 'a') + "\r\n\r\n",
        "POST /x HTTP/1.1\r\n" + QByteArray(450, 'h').prepend("X-Pad: ") + "\r\nContent-Length: 16000\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
        "POST /x HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello",
        "POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\nhello",
        "GET /\r\n\r\n",
        "GET / FTP\r\n\r\n",
    };
    for (const QByteArray& text : cases) {
        RawClient client(port);
        client.send(text);
        QByteArray all;
        EXPECT_TRUE(client.readToClose(all, 5000)) << text.left(60).toStdString();
        EXPECT_EQ(all, k413) << text.left(60).toStdString();
    }
    // Bytes of a header that arrives in pieces count once: 15000 bytes in 100 pieces pass.
    RawClient slow(port);
    slow.send("GET /manual HTTP/1.1\r\nX-Pad: ");
    for (int i = 0; i < 100; ++i)
        slow.send(QByteArray(150, 'b'));
    slow.send("\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(slow.readReply(reply));
    EXPECT_EQ(reply.status, 200);
}

TEST_F(ServerTest, SilentAndSlowClientsGetThe408Text)
{
    startWith();
    const QByteArray k408 = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\n408 request timeout\r\n";
    RawClient silent(port);
    QByteArray all;
    ASSERT_TRUE(silent.readToClose(all, 10000));
    EXPECT_EQ(all, k408);

    // Headers that keep coming do not restart the time.
    RawClient slow(port);
    slow.send("GET / HTTP/1.1\r\n");
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    QByteArray got;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // The answer may come in one look and the close in the next; nothing more is sent once
        // it came (a send after the close would reset the connection).
        if (got.isEmpty())
            slow.send("X-A: b\r\n");
        QByteArray part;
        closed = slow.readToClose(part, 200);
        got += part;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, k408);
}

// On a kept connection the read time begins anew with every answer: a client that asks again
// before it ran out has the whole read time after the last answer, not what was left of the
// first, and then gets the 408 text.
TEST_F(ServerTest, AKeptConnectionsReadTimeBeginsAtItsLastAnswer)
{
    startWith();
    const QByteArray k408 = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\n408 request timeout\r\n";
    const auto readTime = std::chrono::milliseconds(win::scaled(15000));
    RawClient client(port);
    for (int i = 0; i < 3; ++i) {
        client.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
        Reply reply;
        ASSERT_TRUE(client.readReply(reply)) << "request " << i;
        EXPECT_EQ(reply.body, "app manual");
        if (i < 2)
            std::this_thread::sleep_for(readTime * 2 / 3);
    }
    const auto answered = std::chrono::steady_clock::now();
    QByteArray all;
    ASSERT_TRUE(client.readToClose(all, 30000));
    // The server began the read time before the answer reached the client: a tenth of it allows
    // for the way.
    EXPECT_GE(std::chrono::steady_clock::now() - answered, readTime * 9 / 10);
    EXPECT_EQ(all, k408);
}

TEST_F(ServerTest, ABusyPoolAnswers503AndAStalledReaderFreesItsHandler)
{
    startWith("[]", ",\"maxThreads\":1");
    writeFile(folders->app + "www/big.bin", QByteArray(32 * 1024 * 1024, 'z'));
    RawClient first(port);
    first.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(first.readReply(reply));
    RawClient second(port);
    QByteArray all;
    ASSERT_TRUE(second.readToClose(all, 5000));
    EXPECT_EQ(all, QByteArray("HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n"));
    first.close();

    // A client that asks for a large file and never reads holds the one handler only for a while.
    RawClient stalled(port);
    stalled.send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            const Reply r = request(port, "GET", "/manual");
            return r.status == 200;
        },
        std::chrono::seconds(30)))
        << "the handler was never freed";
}

TEST_F(ServerTest, AThrowingActionStillAnswersWholeAndIdleHandlersAreTrimmed)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])");
    RawClient client(port);
    client.send("GET /probe/fail HTTP/1.1\r\nHost: x\r\n\r\nGET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply failed;
    Reply next;
    ASSERT_TRUE(client.readReply(failed));
    EXPECT_EQ(failed.body, "partial ") << "completed by the empty last part";
    ASSERT_TRUE(client.readReply(next)) << "the handler thread keeps serving";
    EXPECT_EQ(next.body, "app manual");
    client.close();

    // Three connections at once make three handlers; idle, they shrink to one, one per tick.
    {
        RawClient a(port), b(port), c(port);
        for (RawClient* r : {&a, &b, &c}) {
            r->send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
            Reply reply;
            ASSERT_TRUE(r->readReply(reply));
        }
        int size = 0;
        server.onThread([&] { size = server.startUp()->listener()->pool()->size(); });
        EXPECT_GE(size, 3);
    }
    EXPECT_TRUE(testsupport::eventually([&] {
        int size = 0;
        server.onThread([&] { size = server.startUp()->listener()->pool()->size(); });
        return size == 1;
    })) << "idle handlers above minThreads are removed";
}

TEST_F(ServerTest, SettingsPagesAnswerAsTheirAccessSays)
{
    startWith();
    const Reply page = request(port, "GET", "/setting/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<title>Settings</title>"));
    EXPECT_EQ(request(port, "GET", "/setting").status, 303);
    const Reply main = request(port, "GET", "/setting/main");
    EXPECT_TRUE(main.body.contains("\"title\":\"Test title\"")) << main.body.toStdString();
    EXPECT_FALSE(main.body.contains("\"user\"")) << "no authentication controller in front";
    EXPECT_TRUE(main.body.contains("\"url\":\"setting/\"")) << "loopback sees the settings link";
    const Reply core = request(port, "GET", "/setting/core", "X_WS_PORT: 9001\r\n");
    EXPECT_TRUE(core.body.startsWith("window.setting=window.setting||{};window.setting.core={"));
    EXPECT_TRUE(core.body.contains("\"socketPort\":9001"));
    EXPECT_TRUE(request(port, "GET", "/setting/core").body.contains("\"socketPort\":" + QByteArray::number(port + 1)));
    const Reply help = request(port, "GET", "/setting/help");
    EXPECT_TRUE(help.body.contains("\"/setting/theme/{arg:QString}\"")) << help.body.toStdString();
    EXPECT_TRUE(help.body.contains("\"controller\":\"StaticFileController\""));
    const Reply states = request(port, "GET", "/setting/states");
    EXPECT_TRUE(states.body.contains("\"themes\":[\"default\",\"dark\"]")) << states.body.toStdString();
    EXPECT_EQ(request(port, "GET", "/setting/theme/site.css").status, 404) << "no theme is set";
    EXPECT_EQ(request(port, "GET", "/setting/config").body, readFile(folders->prj + "web.json"));
    EXPECT_EQ(request(port, "GET", "/setting/nothing").body, "Not found method 'setting/nothing'");
}

TEST_F(ServerTest, RequestTextsInPagesAreEscaped)
{
    startWith();
    const Reply method = request(port, "GET", "/setting/%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    EXPECT_EQ(method.status, 404);
    EXPECT_FALSE(method.body.contains("<script>"));
    EXPECT_TRUE(method.body.contains("&lt;script&gt;"));
}

TEST_F(ServerTest, WritesNeedAnAllowedAccountAndAnObject)
{
    startWith(R"([{"controller":"AuthenticationController","allowAnonimous":true,"writeRoles":["admin"]},
                 {"controller":"UploadProbeController","route":"probe"}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "s3cret");
    writeFile(folders->prj + "accounts.json",
              JsonAccountProvider::toJson({Account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword("s3cret"),
                                                   QStringLiteral("admin"), {}},
                                           Account{QStringLiteral("viewer"), JsonAccountProvider::hashPassword("look"),
                                                   QStringLiteral("user"), {}}}));
    ASSERT_TRUE(server.start(*folders));
    EXPECT_EQ(request(port, "GET", "/probe/write").status, 403) << "anonymous";
    EXPECT_EQ(request(port, "GET", "/probe/write", basic("viewer", "look")).status, 403) << "a role not allowed";
    EXPECT_EQ(request(port, "GET", "/probe/write", basic("admin", "s3cret")).body, "written");
    EXPECT_EQ(request(port, "GET", "/probe/echo?text=a&number=5&flag=1", basic("admin", "s3cret")).body, "a|5|true|Admin");
    EXPECT_EQ(request(port, "POST", "/setting/config", QByteArray(), "{}").status, 403);
    EXPECT_EQ(request(port, "POST", "/setting/config", basic("admin", "s3cret"), "[1,2]").status, 400);
    EXPECT_EQ(request(port, "POST", "/setting/config", basic("admin", "s3cret"), "not json").status, 400);
    EXPECT_EQ(readFile(folders->prj + "web.json"), readFile(folders->app + "web.json")) << "nothing was stored";
}

TEST_F(ServerTest, TheProgramAndProjectFoldersServeOnlyTheFilesOfTheirWebFolder)
{
    startWith(R"([{"controller":"AuthenticationController","allowAnonimous":true}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "look", QStringLiteral("user"));
    ASSERT_TRUE(server.start(*folders));
    // Files below the program's folder, named for this process so that parallel runs do not meet.
    const QString program = QCoreApplication::applicationDirPath();
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QString page = QStringLiteral("web/www/page-%1.txt").arg(tag);
    const QString library = QStringLiteral("web/plugins/lib-%1.so").arg(tag);
    const QString log = QStringLiteral("web/www/trace-%1.log").arg(tag);
    const QString registry = QStringLiteral("web/www/registry.db");
    const bool hadRegistry = QFile::exists(program + '/' + registry);
    writeFile(program + '/' + page, "page text");
    writeFile(program + '/' + library, "library");
    writeFile(program + '/' + log, "log line");
    if (!hadRegistry)
        writeFile(program + '/' + registry, "registry");
    const QByteArray user = basic("admin", "look");
    struct Case {
        QString path;
        int status;
    };
    const Case cases[] = {
        {"/$app/" + page, 200},
        {"/$app/" + QCoreApplication::applicationFilePath().section('/', -1), 403},
        {"/$app/" + library, 403},
        {"/$app/" + log, 403},
        {"/$app/" + registry, 403},
        {"/$app/web/web.json", 403},
        {"/$app/web/../" + QCoreApplication::applicationFilePath().section('/', -1), 404},
        {"/$app/webx/" + page.mid(4), 403},
        {"/$prj/registry.db", 403},
        {"/$prj/logs/trace.log", 403},
    };
    for (const Case& c : cases) {
        const Reply reply = request(port, "GET", c.path.toUtf8(), user);
        EXPECT_EQ(reply.status, c.status) << c.path.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(reply.body, "page text");
        }
    }
    EXPECT_EQ(request(port, "GET", ("/$app/" + page).toUtf8()).status, 403) << "anonymous";
    QFile::remove(program + '/' + page);
    QFile::remove(program + '/' + library);
    QFile::remove(program + '/' + log);
    if (!hadRegistry)
        QFile::remove(program + '/' + registry);
}

TEST_F(ServerTest, TheShippedConfigurationListensOnLoopbackOnly)
{
    // The file as shipped, on a free port: a station started without a configuration of its own
    // is not reachable from the network until its user says so.
    QJsonObject root = QJsonDocument::fromJson(readFile(QString::fromUtf8(ULVO_SHIPPED_WEB_JSON))).object();
    QJsonObject http = root.value("serverHttp").toObject();
    ASSERT_FALSE(http.isEmpty());
    http.insert("port", port);
    root.insert("serverHttp", http);
    folders = std::make_unique<Folders>(QJsonDocument(root).toJson());
    ASSERT_TRUE(server.start(*folders));
    QString host;
    QString channelHost;
    server.onThread([&] {
        host = server.startUp()->property("host").toString();
        channelHost = server.startUp()->socketIo()->host();
    });
    EXPECT_TRUE(QHostAddress(host).isLoopback()) << host.toStdString();
    EXPECT_TRUE(QHostAddress(channelHost).isLoopback()) << channelHost.toStdString();
    EXPECT_EQ(request(port, "GET", "/").status, 200);
}

// Both configurations shipped (the application's and the demonstration's) list the mimic-scheme
// and oscilloscope controllers switched on, the other optional controllers switched off, and they
// start with those routes.
TEST_F(ServerTest, TheShippedConfigurationsServeMimicSchemesAndTheOscilloscope)
{
    for (const char* path : {ULVO_SHIPPED_WEB_JSON, ULVO_DEMO_WEB_JSON}) {
        SCOPED_TRACE(path);
        QJsonObject root = QJsonDocument::fromJson(readFile(QString::fromUtf8(path))).object();
        QJsonObject http = root.value("serverHttp").toObject();
        ASSERT_FALSE(http.isEmpty());
        QMap<QString, bool> enabled;
        for (const QJsonValue& entry : http.value("handlers").toArray()) {
            const QJsonObject handler = entry.toObject();
            enabled.insert(handler.value("controller").toString(), handler.value("enable").toBool(true));
        }
        EXPECT_TRUE(enabled.value("HMIController", false));
        EXPECT_TRUE(enabled.value("OscillographController", false));
        for (const char* off : {"FileManagerController", "WebFolderController", "AppletsController",
                                "ServicepointController"}) {
            EXPECT_TRUE(enabled.contains(off)) << off;
            EXPECT_FALSE(enabled.value(off, true)) << off;
        }

        http.insert("port", port);
        root.insert("serverHttp", http);
        folders = std::make_unique<Folders>(QJsonDocument(root).toJson());
        ASSERT_TRUE(server.start(*folders));
        bool schemes = false;
        bool oscillograph = false;
        bool servicePoint = true;
        server.onThread([&] {
            schemes = server.startUp()->controller("hmi") != nullptr;
            oscillograph = server.startUp()->controller("oscillograph") != nullptr;
            servicePoint = server.startUp()->controller("servicepoint") != nullptr;
        });
        EXPECT_TRUE(schemes);
        EXPECT_TRUE(oscillograph);
        EXPECT_FALSE(servicePoint);
        server.stop();
    }
}

TEST_F(ServerTest, LoginsAnswerAsTheAccountsSay)
{
    startWith(R"([{"controller":"AuthenticationController"}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "pa:ss:word");
    ASSERT_TRUE(server.start(*folders));
    const Reply refused = request(port, "GET", "/manual");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("WWW-Authenticate"), "Basic realm=\"Norvene Access\"");
    EXPECT_EQ(refused.body, "Unauthorized");
    EXPECT_EQ(request(port, "GET", "/manual", basic("admin", "wrong")).status, 401);
    EXPECT_EQ(request(port, "GET", "/manual", "Authorization: basic " + QByteArray("admin:pa:ss:word").toBase64() + "\r\n").status,
              401);
    const Reply ok = request(port, "GET", "/manual", basic("ADMIN", "pa:ss:word"));
    EXPECT_EQ(ok.body, "app manual");
    const QByteArray cookie = ok.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("sessionid={")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("; HttpOnly; SameSite=Strict")) << cookie.toStdString();
    const Reply login = request(port, "GET", "/login", basic("admin", "pa:ss:word"));
    EXPECT_EQ(login.status, 303);
    EXPECT_EQ(login.header("Location"), "/");
    EXPECT_TRUE(request(port, "GET", "/login").body.contains("url=/"));
    for (const char* path : {"/logout", "/logout/", "/logout/any/thing"}) {
        const Reply logout = request(port, "GET", path, basic("admin", "pa:ss:word"));
        EXPECT_EQ(logout.status, 401) << path;
        EXPECT_TRUE(logout.body.contains("<h1>Unauthorized</h1>")) << path;
    }
}

TEST_F(ServerTest, GuessedPasswordsMakeTheNextLoginsWaitAndAreLoggedWithoutThePassword)
{
    startWith(R"([{"controller":"AuthenticationController"}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "right");
    ASSERT_TRUE(server.start(*folders));
    // The guard's clock stands still unless the test moves it: waits are state, not time.
    auto clock = std::make_shared<std::atomic<qint64>>(5000000);
    AuthenticationController* authentication = nullptr;
    server.onThread([&] {
        authentication = qobject_cast<AuthenticationController*>(server.startUp()->controller(QStringLiteral("authentication")));
        if (authentication)
            authentication->loginGuard().setClock([clock] { return clock->load(); });
    });
    ASSERT_NE(authentication, nullptr);
    pagerecorder::clear();
    for (int i = 1; i <= LoginGuard::kFreeFailures; ++i) {
        const Reply wrong = request(port, "GET", "/manual", basic("admin", "guess-" + QByteArray::number(i)));
        EXPECT_EQ(wrong.status, 401);
        EXPECT_FALSE(wrong.hasHeader("Retry-After")) << "a few mistakes cost nothing";
    }
    EXPECT_EQ(request(port, "GET", "/manual", basic("admin", "right")).body, "app manual") << "and a login clears them";
    for (int i = 1; i <= LoginGuard::kFreeFailures + 1; ++i)
        EXPECT_EQ(request(port, "GET", "/manual", basic("admin", "guess-" + QByteArray::number(i))).status, 401);
    const Reply waiting = request(port, "GET", "/manual", basic("admin", "right"));
    EXPECT_EQ(waiting.status, 401) << "even the right password waits: it is not checked";
    EXPECT_EQ(waiting.header("Retry-After"), "1");
    EXPECT_EQ(request(port, "GET", "/manual", basic("someone", "x")).header("Retry-After"), "1") << "so does the address";
    *clock += LoginGuard::kFirstDelayMs;
    EXPECT_EQ(request(port, "GET", "/manual", basic("admin", "right")).body, "app manual") << "the wait is over";

    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("login failed: 'admin' from 127.0.0.1")));
    for (const pagerecorder::Line& line : pagerecorder::lines())
        EXPECT_FALSE(line.text.contains(QStringLiteral("guess-"))) << line.text.toStdString();
}

TEST_F(ServerTest, CorsAnswersOnlyConfiguredOriginsAndCrossSiteWritesAreRefused)
{
    startWith(R"([{"controller":"CORSController","origin":"http://good.example"},
                 {"controller":"UploadProbeController","route":"probe"}])");
    const Reply good = request(port, "GET", "/manual", "Origin: http://good.example\r\n");
    EXPECT_EQ(good.header("Access-Control-Allow-Origin"), "http://good.example");
    const Reply evil = request(port, "GET", "/manual", "Origin: http://evil.example\r\n");
    EXPECT_FALSE(evil.hasHeader("Access-Control-Allow-Origin")) << "an origin is never echoed";
    const Reply preflight = request(port, "OPTIONS", "/probe/files",
                                    "Origin: http://good.example\r\nAccess-Control-Request-Method: POST\r\n"
                                    "Access-Control-Request-Headers: X-A\r\n");
    EXPECT_EQ(preflight.status, 200);
    EXPECT_TRUE(preflight.body.isEmpty());
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "X-A");
    const QByteArray form = "a=1";
    EXPECT_EQ(request(port, "POST", "/probe/files", "Origin: http://evil.example\r\n", form).status, 403);
    EXPECT_EQ(request(port, "POST", "/probe/files", "Origin: null\r\n", form).status, 403);
    EXPECT_EQ(request(port, "POST", "/probe/files", "Origin: http://good.example\r\n", form).body, "param a=1\n");
    EXPECT_EQ(request(port, "POST", "/probe/files",
                      "Origin: http://127.0.0.1:" + QByteArray::number(port) + "\r\n", form)
                  .body,
              "param a=1\n")
        << "the server's own pages may post";
    EXPECT_EQ(request(port, "POST", "/probe/files", QByteArray(), form).body, "param a=1\n") << "no browser, no origin";
}

TEST_F(ServerTest, ForwardingReachesOnlyListedTargetsWithoutCredentials)
{
    // A canary that writes every request it hears to a file.
    const QString heard = freshFolder(QStringLiteral("canary")) + QStringLiteral("/heard.txt");
    const int canaryPort = freePort();
    QProcess canary;
    canary.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[2], 'a') as f:
            f.write(self.path + '\n' + str(self.headers) + '\n')
        body = b'canary'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Set-Cookie', 'stolen=1')
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)"),
                  QString::number(canaryPort), heard});
    ASSERT_TRUE(canary.waitForStarted());
    ASSERT_TRUE(testsupport::eventually([&] { return RawClient(canaryPort).connected(); }));

    const QByteArray target = "/~/127.0.0.1:" + QByteArray::number(canaryPort) + "/x";
    startWith("[]");
    EXPECT_EQ(request(port, "GET", target).status, 403) << "nothing is listed by default";
    server.stop();
    writeFile(folders->prj + "web.json",
              webJson(port, R"([{"controller":"StaticFileController","route":"~","forward":["http://127.0.0.1:)" +
                                QByteArray::number(canaryPort) + "/\"]}]"));
    ASSERT_TRUE(server.start(*folders));
    EXPECT_EQ(request(port, "GET", "/~/127.0.0.1:1/x").status, 403) << "another port is another target";
    EXPECT_FALSE(QFile::exists(heard)) << "the canary heard something it should not";
    const Reply forwarded =
        request(port, "GET", target, basic("admin", "secret") + "Cookie: sessionid=abc\r\nX-Keep: 1\r\n");
    EXPECT_EQ(forwarded.body, "canary");
    EXPECT_FALSE(forwarded.hasHeader("Set-Cookie"));
    const QByteArray log = readFile(heard);
    EXPECT_TRUE(log.contains("/x")) << log.toStdString();
    EXPECT_TRUE(log.contains("X-Keep: 1"));
    EXPECT_FALSE(log.contains("Authorization"));
    EXPECT_FALSE(log.contains("Cookie"));
    canary.kill();
    canary.waitForFinished();
}

TEST_F(ServerTest, CurlSeesHttp10BasicLoginsAndLargeUploads)
{
    startWith(R"([{"controller":"AuthenticationController","allowAnonimous":true},
                 {"controller":"UploadProbeController","route":"probe"}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "pw");
    ASSERT_TRUE(server.start(*folders));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("curl"), {QStringLiteral("-s0i"), base + QStringLiteral("/manual")}, &out), 0);
    EXPECT_TRUE(out.startsWith("HTTP/1.1 200 OK")) << out.toStdString();
    EXPECT_TRUE(out.contains("Connection: close"));
    ASSERT_EQ(run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("admin:pw"),
                                           base + QStringLiteral("/probe/echo?text=x")},
                  &out),
              0);
    EXPECT_EQ(out, "x|0|false|Admin");

    // Just under the multipart limit passes whole; over it gets 413.
    const QString folder = freshFolder(QStringLiteral("upload"));
    const QString small = folder + QStringLiteral("/a.bin");
    const QString large = folder + QStringLiteral("/large.bin");
    writeFile(small, QByteArray(1000, 'a'));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'L');
        for (int i = 0; i < 99; ++i)
            file.write(block);
        file.write(QByteArray(1000000, 'M'));
    }
    ASSERT_EQ(run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-F"), QStringLiteral("file=@") + small,
                                           QStringLiteral("-F"), QStringLiteral("big=@") + large, QStringLiteral("-F"),
                                           QStringLiteral("note=hello"), base + QStringLiteral("/probe/files")},
                  &out, 120000),
              0);
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    EXPECT_TRUE(out.contains("big " + QByteArray::number(file.size()) + ' ' + hash.result().toHex())) << out.toStdString();
    EXPECT_TRUE(out.contains("a.bin 1000 ")) << "a field named file is kept under its file name";
    EXPECT_TRUE(out.contains("param big=large.bin"));
    EXPECT_TRUE(out.contains("param note=hello"));
    file.close();
    {
        QFile more(large);
        ASSERT_TRUE(more.open(QIODevice::Append));
        more.write(QByteArray(1 << 20, 'X'));
    }
    ASSERT_EQ(run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-F"), QStringLiteral("big=@") + large,
                                           base + QStringLiteral("/probe/files")},
                  &out, 120000),
              0);
    EXPECT_TRUE(out.startsWith("413 Entity too large")) << out.left(200).toStdString();
}

TEST_F(ServerTest, TlsServesWithTheConfiguredCertificate)
{
    const QString folder = freshFolder(QStringLiteral("tls"));
    const QString key = folder + QStringLiteral("/server.key");
    const QString cert = folder + QStringLiteral("/server.crt");
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=ulvo-test")},
                  &out),
              0)
        << out.toStdString();
    startWith("[]", ",\"sslKeyFile\":\"" + key.toUtf8() + "\",\"sslCertFile\":\"" + cert.toUtf8() + "\"");
    ASSERT_EQ(run(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("https://127.0.0.1:%1/manual").arg(port)}, &out),
              0);
    EXPECT_EQ(out, "app manual");
    // The exit code tells how the peer ended the TLS session; what matters is what was seen.
    run(QStringLiteral("openssl"),
        {QStringLiteral("s_client"), QStringLiteral("-ign_eof"), QStringLiteral("-connect"),
         QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-servername"), QStringLiteral("localhost")},
        &out, 20000, "GET /sub/ HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(out.contains("CN = ulvo-test")) << out.toStdString();
    EXPECT_TRUE(out.contains("sub index"));
}

TEST_F(ServerTest, ASettingsSaveUnderLoadRestartsTheServer)
{
    startWith(R"([{"controller":"AuthenticationController","allowAnonimous":true}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "pw");
    ASSERT_TRUE(server.start(*folders));
    std::atomic<bool> running{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i)
        load.emplace_back([&] {
            while (running) {
                const Reply r = request(port, "GET", "/manual");
                if (r.status == 200)
                    ++answered;
            }
        });
    ASSERT_TRUE(testsupport::eventually([&] { return answered > 20; }));
    const QByteArray changed =
        webJson(port, R"([{"controller":"AuthenticationController","allowAnonimous":true}])").replace("Test title", "After restart");
    // The load comes from 127.0.0.1 and may hold that address's share of the pool: what the test
    // checks comes from another address.
    const Reply saved = request(port, "POST", "/setting/config", basic("admin", "pw"), changed, "127.0.0.2");
    EXPECT_EQ(saved.body, "saved ok!");
    EXPECT_TRUE(testsupport::eventually(
        [&] { return request(port, "GET", "/setting/main", QByteArray(), QByteArray(), "127.0.0.2").body.contains("After restart"); },
        std::chrono::seconds(30)));
    const int before = answered;
    EXPECT_TRUE(testsupport::eventually([&] { return answered > before + 20; })) << "the load is served again";
    running = false;
    for (std::thread& t : load)
        t.join();
    EXPECT_EQ(readFile(folders->prj + "web.json"), changed);
    int starts = 0;
    server.onThread([&] { starts = server.startUp()->starts(); });
    EXPECT_EQ(starts, 2);
}

namespace {

// A multipart form of `files` small files.
QByteArray formOfFiles(int files)
{
    QByteArray body;
    for (int i = 0; i < files; ++i)
        body += "--B\r\nContent-Disposition: form-data; name=\"f" + QByteArray::number(i) +
                "\"; filename=\"f.txt\"\r\n\r\nx\r\n";
    return body + "--B--\r\n";
}

QByteArray formRequest(const QByteArray& body, const QByteArray& headers = QByteArray())
{
    return "POST /probe/files HTTP/1.1\r\nHost: x\r\n" + headers +
           "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

const QByteArray k503 = "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n";
const QByteArray k408 = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\n408 request timeout\r\n";

} // namespace

TEST_F(ServerTest, AnUploadThatNeedsAnAccountIsRefusedBeforeItsBodyIsSent)
{
    startWith(R"([{"controller":"AuthenticationController"},{"controller":"UploadProbeController","route":"probe"}])");
    server.stop();
    writeAccounts(folders->prj + "accounts.json", "pw");
    ASSERT_TRUE(server.start(*folders));
    RawClient client(port);
    client.send("POST /probe/files HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                "Content-Length: 50000000\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(client.readReply(reply)) << "no answer without the body";
    EXPECT_EQ(reply.status, 401) << reply.head.toStdString();
    EXPECT_EQ(reply.body, "Unauthorized");
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_TRUE(client.closedWithin(10000));

    // With an account the same form is read and served.
    RawClient allowed(port);
    allowed.send(formRequest(formOfFiles(2), basic("admin", "pw")));
    ASSERT_TRUE(allowed.readReply(reply));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains("param f1=f.txt")) << reply.body.toStdString();
}

TEST_F(ServerTest, AFormOfThousandsOfFilesIsRefusedAndHoldsNoDescriptors)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])");
    ASSERT_EQ(request(port, "GET", "/manual").status, 200);
    const int files = HttpRequest::openUploadFiles();
    const int descriptors = openDescriptors();
    RawClient client(port);
    client.send(formRequest(formOfFiles(2000)));
    QByteArray all;
    ASSERT_TRUE(client.readToClose(all, 20000));
    EXPECT_TRUE(all.startsWith("HTTP/1.1 413 entity too large")) << all.left(200).toStdString();
    client.close();
    EXPECT_TRUE(testsupport::eventually([&] { return HttpRequest::openUploadFiles() == files; }));
    EXPECT_TRUE(testsupport::eventually([&] { return openDescriptors() <= descriptors + 4; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
    // A form within the bounds is served whole.
    RawClient fits(port);
    fits.send(formRequest(formOfFiles(HttpRequest::kMaxFileParts)));
    Reply reply;
    ASSERT_TRUE(fits.readReply(reply));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.count("param f"), HttpRequest::kMaxFileParts);
}

TEST_F(ServerTest, ALineBreakInTheTargetOrAHeaderIsRefusedWith400)
{
    startWith(R"([{"controller":"CORSController","origin":"http://good.example"}])");
    const QByteArray k400 = "HTTP/1.1 400 bad request\r\nConnection: close\r\n\r\n400 Bad request\r\n";
    // The target would come back in a redirect's Location, the header in the CORS answer.
    const QByteArray requests[] = {
        "GET /sub\rSet-Cookie: a=b HTTP/1.1\r\nHost: x\r\n\r\n",
        "OPTIONS /sub/ HTTP/1.1\r\nHost: x\r\nOrigin: http://good.example\r\nAccess-Control-Request-Method: GET\r\n"
        "Access-Control-Request-Headers: X-A\rSet-Cookie: a=b\r\n\r\n",
    };
    for (const QByteArray& text : requests) {
        RawClient client(port);
        client.send(text);
        QByteArray all;
        ASSERT_TRUE(client.readToClose(all));
        EXPECT_EQ(all, k400) << text.left(40).toStdString();
    }
    EXPECT_EQ(request(port, "GET", "/sub").header("Location"), "/sub/") << "a folder still redirects";
}

// Malformed requests through the server, one row each: the bytes sent and the whole answer. The
// 413 rows are the parser's limit and its request line of three words; the others follow HTTP.
TEST_F(ServerTest, MalformedRequestsGetTheirAnswers)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])");
    const QByteArray k400 = "HTTP/1.1 400 bad request\r\nConnection: close\r\n\r\n400 Bad request\r\n";
    const QByteArray k413 = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
    const QByteArray k501 = "HTTP/1.1 501 not implemented\r\nConnection: close\r\n\r\n501 Not implemented\r\n";
    const QByteArray k505 =
        "HTTP/1.1 505 HTTP version not supported\r\nConnection: close\r\n\r\n505 HTTP version not supported\r\n";
    const QByteArray chunked = "POST /probe/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n";
    struct Row {
        QByteArray bytes;
        QByteArray answer;
    };
    const Row rows[] = {
        // A raw TAB in a folder's path would come back in the redirect's Location.
        {"GET /sub\tx HTTP/1.1\r\nHost: x\r\n\r\n", k400},
        {"GET /sub\t HTTP/1.1\r\nHost: x\r\n\r\n", k400},
        {"GET /sub\x01 HTTP/1.1\r\nHost: x\r\n\r\n", k400},
        {"GET /sub\x1b HTTP/1.1\r\nHost: x\r\n\r\n", k400},
        {"GET /sub\x7f HTTP/1.1\r\nHost: x\r\n\r\n", k400},
        {webtesting::literalBytes("GET /sub\0 HTTP/1.1\r\nHost: x\r\n\r\n"), k400},
        {webtesting::literalBytes("GET /manual HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n"), k400},
        {"GET /manual HTTP/1.1\r\nHost : x\r\n\r\n", k400},
        {"GETTINGEVERYTHINGNOW /manual HTTP/1.1\r\nHost: x\r\n\r\n", k501},
        {QByteArray(200, 'G') + " /manual HTTP/1.1\r\nHost: x\r\n\r\n", k501},
        {"GET /manual HTTP/2.0\r\nHost: x\r\n\r\n", k505},
        {"GET /manual HTTP/3.1\r\nHost: x\r\n\r\n", k505},
        {"GET /manual HTTP/1.1\r\nX-Big: " + QByteArray(17000, 'a') + "\r\n\r\n", k413},
        {[] {
             QByteArray many = "GET /manual HTTP/1.1\r\n";
             for (int i = 0; i < 400; ++i)
                 many += "X-Header-" + QByteArray::number(i) + ": " + QByteArray(40, 'v') + "\r\n";
             return many + "\r\n";
         }(),
         k413},
        {"GET /" + QByteArray(17000, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n", k413},
        {"GET /manual\r\n\r\n", k413},
        {chunked + "Content-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n", k400},
        {"POST /probe/echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", k400},
        {"POST /probe/echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc", k400},
        {"POST /probe/echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", k501},
        {chunked + "\r\nhello\r\n", k400},
        {chunked + "\r\n3\r\nhello\r\n0\r\n\r\n", k400},
        {chunked + "\r\n5000\r\n", k413},
    };
    for (const Row& row : rows) {
        RawClient client(port);
        client.send(row.bytes);
        QByteArray all;
        EXPECT_TRUE(client.readToClose(all, 10000)) << row.bytes.left(60).toStdString();
        EXPECT_EQ(all, row.answer) << row.bytes.left(60).toStdString();
    }
    // A chunked body is read, and the connection serves the request behind it.
    RawClient client(port);
    client.send(chunked + "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                          "9\r\ntext=abc&\r\n12;x=y\r\nnumber=5&flag=true\r\n0\r\n\r\n"
                          "GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "abc|5|true|");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.body, "app manual");
}

// curl sends a form in chunks when asked to: the files arrive whole.
TEST_F(ServerTest, CurlsChunkedUploadArrivesWhole)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])");
    const QString file = freshFolder(QStringLiteral("chunked")) + QStringLiteral("/c.bin");
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content += char('a' + i % 26);
    writeFile(file, content);
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                   QStringLiteral("-F"), QStringLiteral("doc=@") + file, QStringLiteral("-F"), QStringLiteral("note=hi"),
                   QStringLiteral("http://127.0.0.1:%1/probe/files").arg(port)},
                  &out),
              0);
    EXPECT_TRUE(out.contains("doc 300000 " + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()))
        << out.toStdString();
    EXPECT_TRUE(out.contains("param note=hi")) << out.toStdString();
    ASSERT_EQ(run(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                   QStringLiteral("--data"), QStringLiteral("text=plain&number=7"),
                   QStringLiteral("http://127.0.0.1:%1/probe/echo").arg(port)},
                  &out),
              0);
    EXPECT_EQ(out, "plain|7|false|");
}

// A client that sends `head`, reads the whole answer `expected`, then sends `body`: a server that
// closed over unread bytes has reset the connection, so the body's send or the next read fails
// with a reset, and a client that writes before it reads never sees the answer. Expects the
// answer, the body taken and the server's orderly close.
void expectAnswerWithoutReset(int port, const QByteArray& head, const QByteArray& body, const QByteArray& expected,
                              const std::string& what)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << what;
    ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size()) << what;
    QByteArray got;
    int error = 0;
    const auto readSome = [&](int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -2;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0)
            error = errno;
        if (n > 0)
            got.append(buffer, int(n));
        return int(n);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < expected.size() && readSome(100) != 0 && error == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(got, expected) << what << ", error " << error;
    // Time for a reset to arrive, if one comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::send(fd, body.constData(), size_t(body.size()), MSG_NOSIGNAL), body.size())
        << what << ": " << std::strerror(errno);
    int n = 0;
    while ((n = readSome(10000)) > 0) {
    }
    EXPECT_EQ(n, 0) << what << ": the connection ends with " << (error ? std::strerror(error) : "a time-out")
                    << " instead of the server's close";
    EXPECT_EQ(got, expected) << what;
    ::close(fd);
}

TEST_F(ServerTest, ARefusedClientReadsTheRefusalInsteadOfAReset)
{
    startWith("[]", ",\"maxThreads\":1");
    RawClient first(port);
    first.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(first.readReply(reply));
    for (int i = 0; i < 3; ++i)
        expectAnswerWithoutReset(port, "POST /manual HTTP/1.1\r\nHost: x\r\nContent-Length: 3000\r\n\r\n",
                                 QByteArray(3000, 'b'), k503, "503, attempt " + std::to_string(i));
    first.close();

    // The same for a request the handler refuses before its body (on a pool with room: the one
    // handler of the first part is busy until it has seen each client go).
    server.stop();
    folders = std::make_unique<Folders>(webJson(port));
    ASSERT_TRUE(server.start(*folders));
    const QByteArray k413 = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
    const QByteArray head = "POST /manual HTTP/1.1\r\nHost: x\r\nContent-Length: 600000\r\n\r\n";
    for (int i = 0; i < 3; ++i)
        expectAnswerWithoutReset(port, head, QByteArray(20000, 'b'), k413, "413, attempt " + std::to_string(i));
    // A body that is on its way while the refusal is written: the server reads it and drops it.
    for (int i = 0; i < 3; ++i)
        expectAnswerWithoutReset(port, head + QByteArray(600000, 'b'), QByteArray(), k413,
                                 "413 with the body at once, attempt " + std::to_string(i));
}

TEST_F(ServerTest, OneAddressCannotTakeThePool)
{
    startWith("[]", ",\"maxThreads\":4");
    // Unfinished requests from 127.0.0.1 hold handlers: two of them, half the pool.
    std::vector<std::unique_ptr<RawClient>> holders = unfinishedRequests(4);
    ASSERT_NO_FATAL_FAILURE(expectAnotherAddressServed());
    QByteArray all;
    EXPECT_TRUE(holders.at(2)->readToClose(all));
    EXPECT_EQ(all, k503);
    EXPECT_TRUE(holders.at(3)->readToClose(all));
    EXPECT_EQ(all, k503);
}

// Clients that connect at once beyond the listen queue wait for their SYN to be sent again (1 s,
// then 2 s): the queue is the system's limit (net.core.somaxconn), not Qt's 50.
TEST_F(ServerTest, TheListenQueueIsTheSystemsLimit)
{
    startWith();
    const int limit = systemListenQueueLimit();
    ASSERT_GT(limit, 0);
    EXPECT_EQ(listenQueueOf(port), limit);
}

// Four an address: three addresses fill the pool of eight with requests whose heads never end. A
// whole request from a fourth address is still answered, by a handler that one of them gave up
// (dropped without an answer), not the 408 that ends them after the read time.
TEST_F(ServerTest, UnfinishedRequestsOfSeveralAddressesCannotHoldThePool)
{
    startWith("[]", ",\"maxThreads\":8");
    std::vector<std::unique_ptr<RawClient>> holders;
    for (const char* from : {"127.0.0.1", "127.0.0.3", "127.0.0.4"})
        for (int i = 0; i < 4; ++i) {
            holders.push_back(std::make_unique<RawClient>(port, "127.0.0.1", from));
            ASSERT_TRUE(holders.back()->connected());
            holders.back()->send("GET /manual HTTP/1.1\r\n");
        }
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    while (!answered && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        RawClient other(port, "127.0.0.1", "127.0.0.2");
        other.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
        Reply reply;
        answered = other.readReply(reply) && reply.status == 200;
    }
    ASSERT_TRUE(answered) << "the fourth address is not served";
    int dropped = 0;
    for (const auto& holder : holders) {
        QByteArray all;
        if (holder->readToClose(all, 100) && all.isEmpty())
            ++dropped;
    }
    EXPECT_GE(dropped, 1) << "no unfinished request gave its handler up";
}

// Connections of several addresses without a whole request head, in a pool of eight: while
// handlers are to spare they are left alone (each ends with the 408 after the read time); once a
// connection leaves fewer than a quarter of the pool free, those beyond a quarter (two) are
// dropped, oldest first, without an answer.
TEST_F(ServerTest, UnfinishedHeadsHoldAtMostAQuarterOfAShortPool)
{
    struct Case {
        int perAddress;
        int dropped;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 4}}) {
        startWith("[]", ",\"maxThreads\":8");
        std::vector<std::unique_ptr<RawClient>> holders;
        for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
            for (int i = 0; i < c.perAddress; ++i) {
                holders.push_back(std::make_unique<RawClient>(port, "127.0.0.1", from));
                ASSERT_TRUE(holders.back()->connected());
                holders.back()->send("GET /manual HTTP/1.1\r\n");
            }
        // Past the second (scaled) after which a head is overdue, well within the read time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_NO_FATAL_FAILURE(expectAnotherAddressServed()) << c.perAddress << " an address";
        int dropped = 0;
        int timedOut = 0;
        for (const auto& holder : holders) {
            QByteArray all;
            ASSERT_TRUE(holder->readToClose(all, 60000)) << c.perAddress << " an address";
            dropped += all.isEmpty();
            timedOut += all == k408;
        }
        EXPECT_EQ(dropped, c.dropped) << c.perAddress << " an address";
        EXPECT_EQ(timedOut, int(holders.size()) - c.dropped) << c.perAddress << " an address";
        server.stop();
    }
}

// Connections from loopback addresses that send a request's beginning and then a byte now and
// then, or nothing more: each is opened again as soon as the server drops or refuses it, until
// the object goes.
class SlowClients {
public:
    // `perAddress` connections from each of `addresses`; each sends `head`, then `trickle` every
    // `everyMs` (nothing when `trickle` is empty).
    SlowClients(int port, std::vector<const char*> addresses, int perAddress, QByteArray head,
                QByteArray trickle = QByteArray(), int everyMs = 0)
        : m_thread([=] { run(port, addresses, perAddress, head, trickle, everyMs); })
    {
    }
    ~SlowClients()
    {
        m_stop = true;
        m_thread.join();
    }
    // Connections the server closed (dropped, refused or timed out) and that were opened again.
    int reopened() const { return m_reopened; }

private:
    void run(int port, const std::vector<const char*>& addresses, int perAddress, const QByteArray& head,
             const QByteArray& trickle, int everyMs)
    {
        std::vector<pollfd> slow(addresses.size() * std::size_t(perAddress), pollfd{-1, POLLIN, 0});
        const auto open = [&](std::size_t i) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, addresses[i % addresses.size()], &local.sin_addr);
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(quint16(port));
            ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
                ::send(fd, head.constData(), std::size_t(head.size()), MSG_NOSIGNAL) != head.size()) {
                ::close(fd);
                slow[i].fd = -1;
                return;
            }
            slow[i].fd = fd;
        };
        for (std::size_t i = 0; i < slow.size(); ++i)
            open(i);
        auto lastTrickle = std::chrono::steady_clock::now();
        while (!m_stop) {
            ::poll(slow.data(), nfds_t(slow.size()), 5);
            for (std::size_t i = 0; i < slow.size(); ++i) {
                char buffer[4096];
                if (slow[i].fd >= 0 && !(slow[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (slow[i].fd >= 0 && ::recv(slow[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                    continue;
                // Dropped, refused or never connected: opened again at once.
                if (slow[i].fd >= 0) {
                    ::close(slow[i].fd);
                    ++m_reopened;
                }
                slow[i].revents = 0;
                open(i);
            }
            if (!trickle.isEmpty() && std::chrono::steady_clock::now() - lastTrickle >= std::chrono::milliseconds(everyMs)) {
                lastTrickle = std::chrono::steady_clock::now();
                for (const pollfd& p : slow)
                    if (p.fd >= 0)
                        ::send(p.fd, trickle.constData(), std::size_t(trickle.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        for (const pollfd& p : slow)
            if (p.fd >= 0)
                ::close(p.fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

// The normal client from 127.0.0.2, `count` requests one at a time, each with a generous
// deadline: how many were answered 200.
int normalClientAnswered(int port, int count)
{
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        RawClient other(port, "127.0.0.1", "127.0.0.2");
        other.send("GET /manual HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        Reply reply;
        const bool ok = other.readReply(reply, 20000) && reply.status == 200;
        answered += ok;
        if (!ok)
            std::cout << "request " << i << " of the normal client: " << reply.statusLine.toStdString() << std::endl;
    }
    return answered;
}

// Three addresses keep eight connections each open with request heads that never end, each
// reopened as soon as the server drops or refuses it: more than the pool of eight holds. A client
// of a fourth address, one request at a time, is answered every time: handlers that come free go
// to the connections that waited for one before any newer connection.
TEST_F(ServerTest, ClientsThatReopenEveryDroppedConnectionLeaveAnotherAddressServed)
{
    startWith("[]", ",\"maxThreads\":8");
    SlowClients attackers(port, {"127.0.0.3", "127.0.0.4", "127.0.0.5"}, 8, "GET /manual HTTP/1.1\r\n");
    // The pool is taken and the first heads are overdue.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    constexpr int kRequests = 10;
    EXPECT_EQ(normalClientAnswered(port, kRequests), kRequests);
    EXPECT_GT(attackers.reopened(), 0) << "the server dropped no slow connection";
}

// Three addresses hold the pool of eight with whole heads and bodies that trickle in a byte at a
// time, well within the read time each, and reopen whatever the server drops; the request's
// deadline is far off, so only the pool can end them. The normal client of a fourth address is
// answered every time: a body that comes slower than the least rate gives its handler up as a
// head that never ends does, the one held longest first.
TEST_F(ServerTest, SlowBodiesOfSeveralAddressesCannotHoldThePool)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])",
              ",\"maxThreads\":8,\"requestTimeout\":600000");
    SlowClients attackers(port, {"127.0.0.3", "127.0.0.4", "127.0.0.5"}, 4,
                          "POST /probe/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", "a", 50);
    // The pool is taken and the first bodies have come slowly for longer than the scaled second.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    constexpr int kRequests = 10;
    EXPECT_EQ(normalClientAnswered(port, kRequests), kRequests);
    EXPECT_GT(attackers.reopened(), 0) << "the server dropped no slow body";
}

// The queue of connections that wait for a handler is full of one address's when another
// address's request comes to a full pool: the greedy address gives its newest place up (503),
// and the other address waits and is served by a handler that an unfinished head gives up.
TEST_F(ServerTest, AFullWaitingQueueIsSharedWithAnotherAddress)
{
    startWith("[]", ",\"maxThreads\":8");
    std::vector<std::unique_ptr<RawClient>> holders;
    for (const char* from : {"127.0.0.1", "127.0.0.3"})
        for (int i = 0; i < 4; ++i) {
            holders.push_back(std::make_unique<RawClient>(port, "127.0.0.1", from));
            ASSERT_TRUE(holders.back()->connected());
            holders.back()->send("GET /manual HTTP/1.1\r\n");
        }
    // 127.0.0.1 holds its share: these wait for a handler, as many as may wait.
    std::vector<std::unique_ptr<RawClient>> flood = unfinishedRequests(64);
    // Past the second (scaled) after which the holders' heads are overdue.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    RawClient other(port, "127.0.0.1", "127.0.0.2");
    other.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply;
    ASSERT_TRUE(other.readReply(reply, 20000));
    EXPECT_EQ(reply.status, 200) << "another address is served";
    QByteArray all;
    EXPECT_TRUE(flood.back()->readToClose(all));
    EXPECT_EQ(all, k503) << "the newest waiting connection of the greedy address gave its place up";
}

TEST_F(ServerTest, TheDefaultPoolServesTheSixConnectionsOfABrowser)
{
    // The default pool of ten: a browser fetches a page's files over six connections at once.
    startWith("[]");
    std::vector<std::unique_ptr<RawClient>> holders = unfinishedRequests(7);
    for (int i = 0; i < 6; ++i) {
        holders.at(i)->send("Host: x\r\n\r\n");
        Reply reply;
        ASSERT_TRUE(holders.at(i)->readReply(reply)) << "connection " << i;
        EXPECT_EQ(reply.status, 200) << "connection " << i;
    }
    QByteArray all;
    EXPECT_TRUE(holders.at(6)->readToClose(all));
    EXPECT_EQ(all, k503) << "a seventh would leave the others fewer than four handlers";
}

TEST_F(ServerTest, AConnectionOpenedAsAnotherClosesIsServed)
{
    // The address holds its six handlers with open connections; a seventh comes, then one of the
    // six closes: the seventh gets the handler the closed one leaves, not a refusal.
    startWith("[]");
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 6; ++i) {
        holders.push_back(std::make_unique<RawClient>(port));
        holders.back()->send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
        Reply reply;
        ASSERT_TRUE(holders.back()->readReply(reply));
        ASSERT_EQ(reply.status, 200);
    }
    RawClient next(port);
    next.send("GET /manual HTTP/1.1\r\nHost: x\r\n\r\n");
    holders.front()->close();
    Reply reply;
    ASSERT_TRUE(next.readReply(reply));
    EXPECT_EQ(reply.status, 200);
}

TEST_F(ServerTest, ConnectionsOfOneAddressWaitingForHandlersLeaveAnotherAddressServed)
{
    // One address holds its six handlers and has more connections than may wait for one.
    startWith("[]");
    std::vector<std::unique_ptr<RawClient>> flood = unfinishedRequests(6 + 70);
    ASSERT_NO_FATAL_FAILURE(expectAnotherAddressServed());
    QByteArray all;
    EXPECT_TRUE(flood.back()->readToClose(all));
    EXPECT_EQ(all, k503);
}

TEST_F(ServerTest, ATrickledBodyEndsAtTheRequestDeadline)
{
    startWith(R"([{"controller":"UploadProbeController","route":"probe"}])");
    RawClient slow(port);
    slow.send("POST /probe/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
    // One byte well within the read time each, so that only the whole request's deadline ends it.
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    QByteArray got;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        if (got.isEmpty())
            slow.send("a");
        QByteArray part;
        closed = slow.readToClose(part, 300);
        got += part;
    }
    EXPECT_TRUE(closed) << "the trickle keeps its connection";
    EXPECT_EQ(got, k408);
}

TEST_F(ServerTest, SlowClientsOfOneAddressLeaveOthersServed)
{
    if (run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v slowhttptest")}) != 0)
        GTEST_SKIP() << "slowhttptest is not installed (scripts/install-deps)";
    startWith();
    writeFile(folders->app + "www/big.bin", QByteArray(4 * 1024 * 1024, 'z'));
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    struct Attack {
        const char* name;
        QStringList arguments;
    };
    const QStringList common{QStringLiteral("-c"), QStringLiteral("60"), QStringLiteral("-r"), QStringLiteral("60"),
                             QStringLiteral("-l"), QStringLiteral("6"),  QStringLiteral("-i"), QStringLiteral("1")};
    const Attack attacks[] = {
        {"slowloris", common + QStringList{QStringLiteral("-H"), QStringLiteral("-u"), url + QStringLiteral("manual")}},
        {"slow body", common + QStringList{QStringLiteral("-B"), QStringLiteral("-s"), QStringLiteral("8000"),
                                           QStringLiteral("-u"), url + QStringLiteral("manual")}},
        {"slow read", common + QStringList{QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("1"),
                                           QStringLiteral("-y"), QStringLiteral("64"), QStringLiteral("-n"),
                                           QStringLiteral("1"), QStringLiteral("-z"), QStringLiteral("32"),
                                           QStringLiteral("-u"), url + QStringLiteral("big.bin")}},
    };
    for (const Attack& attack : attacks) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("slowhttptest"), attack.arguments);
        ASSERT_TRUE(tool.waitForStarted()) << attack.name << ": " << testenv::processReport(tool.processId());
        int probes = 0;
        while (tool.state() != QProcess::NotRunning) {
            // The normal client comes from another address; each probe has a generous deadline.
            RawClient probe(port, "127.0.0.1", "127.0.0.2");
            ASSERT_TRUE(probe.connected()) << attack.name;
            probe.send("GET /manual HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            Reply reply;
            EXPECT_TRUE(probe.readReply(reply, 20000)) << attack.name << ", probe " << probes;
            EXPECT_EQ(reply.status, 200) << attack.name << ", probe " << probes;
            ++probes;
            tool.waitForFinished(300);
        }
        const QByteArray out = tool.readAll();
        EXPECT_GT(probes, 0) << attack.name;
        EXPECT_TRUE(out.contains("test type:") && out.contains("Exit status:"))
            << attack.name << " did not run: " << out.toStdString();
        std::cout << attack.name << ": " << probes << " probes answered; "
                  << out.mid(out.lastIndexOf("Test ended")).simplified().toStdString() << std::endl;
    }
}

#include "server_test.moc"
