// The controller base and the registry without a server: action dispatch and argument typing,
// properties from JSON, socket.io frame texts, the registry, the mapper's refusals, and the
// address and CORS filters on requests from chosen addresses.
#include "web/addressmatch.h"
#include "web/controller.h"
#include "web/controllers/corscontroller.h"
#include "web/controllers/ipfiltercontroller.h"
#include "web/controllersfactory.h"
#include "web/controllersrequestmapper.h"
#include "web/http/httpresponse.h"
#include "web/socketio.h"
#include "web/tests/webtesting.h"

#include <QDateTime>
#include <QHostInfo>
#include <QPoint>
#include <QJsonArray>
#include <QJsonDocument>

using namespace webtesting;

namespace {

// Gives the controller base actions and properties of differing types to work on. The actions are
// found through the meta-object, so they must be Q_INVOKABLE. Q_OBJECT inside a .cpp file also
// needs the include of controller_test.moc at the end, or the meta-object's code is not compiled
// in.
class NotesController : public Controller {
    Q_OBJECT
    Q_PROPERTY(bool flag MEMBER m_flag)
    Q_PROPERTY(int count MEMBER m_count)
    Q_PROPERTY(double ratio MEMBER m_ratio)
    Q_PROPERTY(QString text MEMBER m_text)
    Q_PROPERTY(QByteArray bytes MEMBER m_bytes)
    Q_PROPERTY(QStringList list MEMBER m_list)
public:
    explicit NotesController(QObject* parent = nullptr) : Controller(parent) {}
    Q_INVOKABLE void index(HttpRequest&, HttpResponse& response) { response.write("index", true); }
    // The parameter names are part of the test: the request's query keys are matched to them, so
    // renaming `number` here would break "?number=42".
    Q_INVOKABLE void typed(HttpRequest&, HttpResponse& response, int number, bool flag, double real, QString arg,
                           QDate day, QDateTime when)
    {
        // The last three texts are filled in by one arg() call, which replaces them in a single
        // pass. Chained calls would treat a "%5" inside `arg` as a place to fill.
        response.write(QStringLiteral("%1 %2 %3 %4 %5 %6")
                           .arg(number)
                           .arg(flag ? "true" : "false")
                           .arg(real)
                           .arg(arg, day.toString(Qt::ISODate), when.toString(Qt::ISODate))
                           .toUtf8(),
                       true);
    }
    // Two overloads under one name: the one declared first answers, even when the query has a
    // value for `more`.
    Q_INVOKABLE void twice(HttpRequest&, HttpResponse& response) { response.write("first", true); }
    Q_INVOKABLE void twice(HttpRequest&, HttpResponse& response, int more) { response.write("second", true); }
    // A QPoint cannot be made from the request, so the answer is a 500 and this body does not run.
    Q_INVOKABLE void untyped(HttpRequest&, HttpResponse& response, QPoint point) { response.write("never", true); }
    // Invokable but without the request and response parameters, so a request for it is told that
    // there is no such method.
    Q_INVOKABLE void live(QWebSocket*, QJsonValue&) {}

    bool m_flag = false;
    int m_count = 0;
    double m_ratio = 0;
    QString m_text;
    QByteArray m_bytes;
    QStringList m_list;
};

// What `controller` answers to `bytes` (through a mapper that holds only it).
QByteArray answer(Controller* controller, const QByteArray& bytes, const QHostAddress& peer = QHostAddress::LocalHost)
{
    // The callers pass a new controller on each call and do not touch it afterwards.
    ControllersRequestMapper mapper;
    mapper.addController(controller);
    SocketPair pair;
    auto request = parsed(bytes, peer);
    HttpResponse response(pair.server);
    mapper.service(*request, response);
    // A response the controller left open is finished here with an empty last part, so that the
    // bytes read below are a whole answer.
    if (!response.hasSentLastPart())
        response.write(QByteArray(), true);
    return pair.sent();
}

QByteArray get(const QByteArray& path, const QByteArray& headers = QByteArray())
{
    // The empty line that ends the head follows `headers` directly, so each header passed in must
    // bring its own \r\n.
    return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n";
}

// Expects a whole head in `sent`; the 4 skips the \r\n\r\n that ends it.
QByteArray bodyOf(const QByteArray& sent) { return sent.mid(sent.indexOf("\r\n\r\n") + 4); }

NotesController* notes(const QString& route = QStringLiteral("notes"))
{
    auto* c = new NotesController;
    c->setRoute(route);
    return c;
}

} // namespace

TEST(ControllerTest, ActionsAreChosenByNameAndTypedFromTheRequest)
{
    application();
    struct Case {
        QByteArray path;
        QByteArray body;
    };
    // Names match in any case, and the rest of the path fills `arg` unless the query gives it.
    // Dates are read as 20240229 and 20240301123456. In the fourth case "x" is no number and gives
    // 0, "yes" is not true, and the two missing dates print as nothing, which leaves the two
    // spaces at the end.
    const Case cases[] = {
        {"/notes/", "index"},
        {"/NOTES/INDEX", "index"},
        {"/notes/typed/rest/of/it?number=42&flag=1&real=2.5&day=20240229&when=20240301123456",
         "42 true 2.5 rest/of/it 2024-02-29 2024-03-01T12:34:56"},
        {"/notes/typed?arg=q&number=x&flag=yes", "0 false 0 q  "},
        {"/notes/Twice?more=1", "first"},
        {"/notes/nothing", "Not found method 'notes/nothing'"},
        {"/notes/live", "Not found method 'notes/live'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(answer(notes(), get(c.path))), c.body) << c.path.toStdString();
    EXPECT_TRUE(answer(notes(), get("/notes/untyped")).startsWith("HTTP/1.1 500 Internal Error")) << "an argument without a type";
    // Without the closing slash the controller's path is redirected instead of running `index`.
    const QByteArray redirect = answer(notes(), get("/notes?x=1"));
    EXPECT_TRUE(redirect.startsWith("HTTP/1.1 303 See Other"));
    EXPECT_TRUE(redirect.contains("Location: /notes/\r\n")) << "the query is not carried over";
    // The first path part is skipped even though it is not the route's name, and "typed" is still
    // taken as the action. `arg` and both dates are empty, hence three spaces after the last 0.
    EXPECT_EQ(bodyOf(answer(notes(QStringLiteral("/")), get("/anything/typed?number=1"))), "1 false 0   ")
        << "route / takes every request";
    EXPECT_TRUE(answer(notes(), get("/other/")).startsWith("HTTP/1.1 404 not found"));
}

TEST(ControllerTest, TheMapperRefusesClimbingPathsAndEscapesItsText)
{
    // %2e%2e is "..", so the path is judged after decoding.
    EXPECT_EQ(bodyOf(answer(notes(), get("/notes/%2e%2e/x"))), "404 Not found");
    EXPECT_EQ(bodyOf(answer(notes(), "POST /a<b> HTTP/1.1\r\n\r\n")), "Cannot POST /a&lt;b&gt;");
    // The text is decoded first and escaped afterwards; in the other order %3C would come out as a
    // bare "<".
    EXPECT_EQ(bodyOf(answer(notes(), get("/x%3Cscript%3E"))), "Cannot GET /x&lt;script&gt;");
}

TEST(ControllerTest, PropertiesComeFromJsonByTheirTypes)
{
    NotesController c;
    // Each entry tests one rule: "count" and "text" carry the wrong JSON type and leave the
    // property at its initial value, while "objectName" and "unknown" are passed over without an
    // error. The "é" relies on this source being stored as UTF-8.
    readPropertiesFromJson(QJsonDocument::fromJson(R"({"flag":true,"count":"7","ratio":1.5,"text":5,"bytes":"é",
        "list":["a","b"],"route":"r","objectName":"no","unknown":1})")
                               .object(),
                           &c, true);
    EXPECT_TRUE(c.m_flag);
    EXPECT_EQ(c.m_count, 0) << "a text is not a number";
    EXPECT_EQ(c.m_ratio, 1.5);
    EXPECT_EQ(c.m_text, QString()) << "a number is not a text";
    EXPECT_EQ(c.m_bytes, QByteArray("\xC3\xA9")) << "byte texts are UTF-8, as the pages that show them";
    EXPECT_EQ(c.m_list, (QStringList{"a", "b"}));
    EXPECT_EQ(c.route(), QStringLiteral("r"));
    EXPECT_TRUE(c.objectName().isEmpty());
    // Replaces the "r" read from JSON with a route made from the class name: NotesController gives
    // "notes".
    c.setDefaultRoute();
    EXPECT_EQ(c.route(), QStringLiteral("notes"));
}

TEST(ControllerTest, SocketIoFrameTexts)
{
    NotesController c;
    c.setRoute(QStringLiteral("rt"));
    // The 4 is the engine.io message type and the 2 the socket.io event type, followed by the
    // namespace and a comma.
    EXPECT_EQ(c.msgPack(QStringLiteral("time"), 5), QStringLiteral("42/rt,[\"time\",5]"));
    QJsonObject data{{"data", 1}, {"rt", 9}};
    // 5 is the binary event type and "1-" announces one attachment. The value of "data" gives way
    // to placeholder 0, which stands for that attachment.
    EXPECT_EQ(c.msgPackPreBin(QStringLiteral("chgValue"), data),
              QStringLiteral("451-/rt,[\"chgValue\",{\"data\":{\"_placeholder\":true,\"num\":0},\"rt\":9}]"));
    // A caller that still needs the original "data" has to take it before the call.
    EXPECT_TRUE(data.value("data").isObject()) << "the caller's object is changed";
}

TEST(ControllerTest, TheChannelAdmitsOriginsOfTheServersOwnNamesOnly)
{
    const QStringList loopback = socketio::ownHostNames(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(loopback.contains(QStringLiteral("localhost")));
    EXPECT_TRUE(socketio::originAdmitted("http://127.0.0.1:8080", loopback, 8080, {}));
    EXPECT_TRUE(socketio::originAdmitted("http://LOCALHOST:8080", loopback, 8080, {}));
    // The long form of ::1 is admitted too, so addresses are not compared as bare text.
    EXPECT_TRUE(socketio::originAdmitted("http://[0:0:0:0:0:0:0:1]:8080", loopback, 8080, {}));
    // An origin without a port counts as its scheme's default, 443 for https.
    EXPECT_TRUE(socketio::originAdmitted("https://localhost", loopback, 443, {}));
    EXPECT_TRUE(socketio::originAdmitted("", loopback, 8080, {})) << "programs send no origin";
    // An origin in the extra list is admitted as a whole, although neither its name nor its port
    // is the server's.
    EXPECT_TRUE(socketio::originAdmitted("https://console.example", loopback, 8080, {QStringLiteral("https://console.example")}));
    // The refusals cover one departure each: a foreign name, another port, the origin "null", and
    // a path after the port.
    EXPECT_FALSE(socketio::originAdmitted("http://rebind.example:8080", loopback, 8080, {}));
    EXPECT_FALSE(socketio::originAdmitted("http://127.0.0.1:8081", loopback, 8080, {}));
    EXPECT_FALSE(socketio::originAdmitted("null", loopback, 8080, {}));
    EXPECT_FALSE(socketio::originAdmitted("http://127.0.0.1:8080/x", loopback, 8080, {}));
    const QStringList bound = socketio::ownHostNames(QStringLiteral("192.0.2.7"));
    EXPECT_TRUE(socketio::originAdmitted("http://192.0.2.7:8080", bound, 8080, {}));
    EXPECT_FALSE(socketio::originAdmitted("http://192.0.2.8:8080", bound, 8080, {}));
    // "*" stands for the machine's own names, not for any name a client may send.
    const QStringList every = socketio::ownHostNames(QStringLiteral("*"));
    EXPECT_TRUE(every.contains(QHostInfo::localHostName().toLower()));
    EXPECT_FALSE(socketio::originAdmitted("http://rebind.example:8080", every, 8080, {}));

    EXPECT_TRUE(socketio::isChannelPath("/socket.io/?EIO=3&transport=websocket"));
    EXPECT_TRUE(socketio::isChannelPath("/socket.io/"));
    // The closing slash is required, and the path must start at the root.
    EXPECT_FALSE(socketio::isChannelPath("/socket.io"));
    EXPECT_FALSE(socketio::isChannelPath("/"));
    EXPECT_FALSE(socketio::isChannelPath("/rt/socket.io/"));
    // Repeated Origin lines are counted, so that a caller can tell two origins from one.
    const socketio::Handshake twice =
        socketio::readHandshake("GET /socket.io/ HTTP/1.1\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n");
    EXPECT_EQ(twice.originCount, 2);
    EXPECT_EQ(twice.path, "/socket.io/");
}

TEST(ControllerTest, TheRegistryKeepsTheFirstCreatorAndExactNames)
{
    registerBuiltInControllers();
    for (const char* name : {"StaticFileController", "CORSController", "IpFilterController", "AuthenticationController"}) {
        // Made without a parent, so the unique_ptr is the owner.
        std::unique_ptr<Controller> made(ControllersFactory::createObject(name, nullptr));
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->metaObject()->className(), name);
    }
    EXPECT_EQ(ControllersFactory::createObject("staticfilecontroller", nullptr), nullptr);
    EXPECT_EQ(ControllersFactory::createObject("SettingController", nullptr), nullptr) << "cannot be named";
    const auto creator = [](QObject* parent) -> Controller* { return new NotesController(parent); };
    EXPECT_TRUE(ControllersFactory::add("NotesControllerForTest", creator));
    // This creator returns null, so the object made below can only come from the first one, which
    // shows that the refused add replaced nothing.
    EXPECT_FALSE(ControllersFactory::add("NotesControllerForTest", [](QObject*) -> Controller* { return nullptr; }));
    std::unique_ptr<Controller> made(ControllersFactory::createObject("NotesControllerForTest", nullptr));
    EXPECT_NE(made, nullptr);
    // The registry is shared by the whole process, so the test takes its entry out again. The
    // second call shows that removing an absent name is allowed.
    ControllersFactory::remove("NotesControllerForTest");
    ControllersFactory::remove("NotesControllerForTest");
    EXPECT_FALSE(ControllersFactory::contains("NotesControllerForTest"));
}

TEST(ControllerTest, TheAddressFilterJudgesPeersByTheirRealAddress)
{
    struct Case {
        const char* allow;
        const char* deny;
        const char* peer;
        bool admitted;
    };
    const Case cases[] = {
        {"198.51.100.0/24", "", "198.51.100.20", true},
        {"198.51.100.0/24", "", "127.0.0.1", true},
        {"198.51.100.0/24", "", "203.0.113.1", false},
        {"", "203.0.113.0/24", "203.0.113.4", false},
        {"", "203.0.113.0/24", "198.51.100.1", true},
        {"198.51.100.0/24", "198.51.100.0/255.255.255.128", "198.51.100.5", false},
        {"198.51.100.0/24", "", "::ffff:198.51.100.9", true},
        {"198.51.100.0/24", "", "2001:db8::1", false},
        {"2001:db8::/32", "", "2001:db8::1", true},
        {"0.0.0.0/0", "", "2001:db8::1", false},
        {"", "", "::1", true},
        {"", "0.0.0.0/0", "::1", true},
        {"", "0.0.0.0/0", "::ffff:127.0.0.1", true},
        {"\"\"", "", "198.51.100.1", false},
    };
    for (const Case& c : cases) {
        IpFilterController filter;
        // A case written as two quote marks puts an allow entry without any subnet into the
        // configuration. A case with nothing in it leaves the entry out, which admits everyone not
        // denied.
        const QByteArray allow = QByteArray(c.allow) == "\"\"" ? QByteArray("\"\"") : "\"" + QByteArray(c.allow) + "\"";
        QJsonObject entry;
        if (qstrlen(c.allow))
            entry.insert("allow", QJsonDocument::fromJson("[" + allow + "]").array().at(0));
        if (qstrlen(c.deny))
            entry.insert("deny", QString::fromLatin1(c.deny));
        filter.readConfig(entry);
        EXPECT_EQ(filter.admits(QHostAddress(QString::fromLatin1(c.peer))), c.admitted)
            << c.allow << " / " << c.deny << " / " << c.peer;
    }
    IpFilterController quiet;
    quiet.readConfig(QJsonObject{{"deny", "203.0.113.0/24"}});
    // The filter lets the request pass, and since the mapper holds no other controller, it ends in
    // the mapper's own 404.
    EXPECT_TRUE(answer(new IpFilterController, get("/x"), QHostAddress("203.0.113.4")).startsWith("HTTP/1.1 404"))
        << "an empty filter admits";
    auto* refusing = new IpFilterController;
    refusing->readConfig(QJsonObject{{"deny", "203.0.113.0/24"}});
    // Compared in full, so status line, length and body are all fixed; 13 is the length of "403
    // Forbidden".
    EXPECT_EQ(answer(refusing, get("/x"), QHostAddress("203.0.113.4")),
              "HTTP/1.1 403 forbidden\r\nContent-Length: 13\r\n\r\n403 Forbidden")
        << "a refusal is never an empty 200";
    auto* message = new IpFilterController;
    message->readConfig(QJsonObject{{"deny", "203.0.113.0/24"}, {"message", "Нет доступа"}});
    // Only the end is compared: the configured message replaces the default body and goes out as
    // UTF-8.
    EXPECT_TRUE(answer(message, get("/x"), QHostAddress("203.0.113.4")).endsWith(QString::fromUtf8("Нет доступа").toUtf8()));
}

TEST(ControllerTest, CorsNamesOnlyConfiguredOrigins)
{
    auto* cors = new CORSController;
    // Entries are split at commas and the blank after a comma is dropped, or the second origin
    // would not match below.
    cors->setProperty("origin", QByteArray("http://a.example, http://b.example"));
    const QByteArray good = answer(cors, get("/x", "Origin: http://b.example\r\n"));
    EXPECT_TRUE(good.contains("Access-Control-Allow-Origin: http://b.example\r\n"));
    // The answer depends on the request's origin, so caches must not reuse it for another one.
    EXPECT_TRUE(good.contains("Vary: Origin\r\n"));
    auto* other = new CORSController;
    other->setProperty("origin", QByteArray("http://a.example"));
    // Looks for the common start of the header names, so that no CORS header of any kind slips in.
    EXPECT_FALSE(answer(other, get("/x", "Origin: http://evil.example\r\n")).contains("Access-Control"));
    auto* empty = new CORSController;
    EXPECT_FALSE(answer(empty, get("/x", "Origin: http://evil.example\r\n")).contains("Access-Control"))
        << "nothing configured, nothing reflected";
    auto* preflight = new CORSController;
    // An OPTIONS request is answered with an empty 200 even when no origin is configured.
    EXPECT_EQ(answer(preflight, "OPTIONS /x HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

TEST(ControllerTest, SubnetTexts)
{
    const auto list = webaddress::parseSubnetList(QJsonValue(QStringLiteral("198.51.100.0/24,,bad,2001:db8::/32,198.51.100.7")));
    // The empty part and "bad" keep their places as invalid entries, so five parts give five
    // entries. This must hold before the list is indexed below.
    ASSERT_EQ(list.size(), 5);
    EXPECT_TRUE(list[0].valid);
    EXPECT_FALSE(list[1].valid);
    EXPECT_FALSE(list[2].valid);
    EXPECT_EQ(webaddress::toText(list[3]), QStringLiteral("2001:db8::/32"));
    // A single address without a prefix becomes a subnet of exactly that address.
    EXPECT_EQ(webaddress::toText(list[4]), QStringLiteral("198.51.100.7/32"));
    // A JSON value that is not a text gives an empty list, not an invalid entry.
    EXPECT_TRUE(webaddress::parseSubnetList(QJsonValue(5)).isEmpty());
}

#include "controller_test.moc"
