// The mimic-scheme controller over loopback: publishing through a stand-in converter (success,
// warning, crash, failure, missing, two uploads at once, hostile keys), the HTTP actions (info,
// state, pages, content) with the per-scheme user check, and the socket.io namespace /hmi with
// the socket.io client 2 against values fed into the real data server, whose parameter runtime
// works the states out from the parameters' records.
#include "web/controllers/accounts.h"
#include "widgets/transfer/httptransfer.h"
#include "web/schemes/conditionstree.h"
#include "web/schemes/hmicontroller.h"
#include "web/socketio.h"
#include "web/tests/channeltesting.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>
#include <QWebSocket>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/types.h>

using namespace webtesting;
using namespace channeltesting;
using namespace rttesting;
using testsupport::eventually;

namespace {

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
}

const QByteArray kAdmin = basic("admin", "s3cret");
const QByteArray kViewer = basic("viewer", "look");
const QByteArray kBob = basic("bob", "b");

// The converter's stand-in: what it does is named by the file "mode" beside it; it copies
// "parameters.json" beside it into the content folder of the scheme's folder (through a
// temporary name) and notes every call in "calls".
const char kConverter[] = R"(#!/bin/sh
here=$(dirname "$0")
mode=$(cat "$here/mode" 2>/dev/null)
if [ -d "$1" ]; then dir="$1"; else dir=$(dirname "$1"); fi
echo "$1" >> "$here/calls"
case "$mode" in
  crash) kill -SEGV $$ ;;
  fail) exit 3 ;;
  hold) while [ ! -e "$here/release" ]; do sleep 0.05; done ;;
  hang) exec sleep 600 ;;
  warn) echo "warning: <odd> name" >&2 ;;
esac
mkdir -p "$dir/content" && cp "$here/parameters.json" "$dir/content/.parameters.tmp" &&
  mv "$dir/content/.parameters.tmp" "$dir/content/parameters.json"
)";

const QByteArray kSchemes = R"([
 {"id":"100","name":"plan","v":"1","userData":{},"parameters":"1.1","children":[
   {"id":"101","name":"pumpA","parameters":"1.2;;1.1;","links":"201;999","children":[
     {"id":"102","name":"valve","parameters":"1.1"}]}]},
 {"id":"200","name":"secret","v":"1","userData":{"allowUser":"alice,bob "},"children":[{"id":"201","name":"x"}]},
 {"id":"300","name":"open","v":"1","userData":{"allowUser":"alice,bob"}}
])";

struct SchemesTest : ::testing::Test {
    void SetUp() override
    {
        application();
        ASSERT_TRUE(station.ok()) << station.reason();
        // Temp warns beyond 20..80 and alarms beyond 10..90; Pump's values 0, 1, 2 are normal,
        // warning and alarm.
        station.addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 0xFFFFFFFF, nullptr,
                             analogBorders(10, 20, 80, 90));
        station.addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"), 0xFFFFFFFF, nullptr,
                             discreteStates({1, 4, 5}));
        // A plant in its normal state: both hold a value before the server starts.
        ASSERT_TRUE(station.fire(1, 50));
        ASSERT_TRUE(station.fire(2, 0));
        ASSERT_TRUE(eventually([&] {
            CValueEvent temp, pump;
            return station.lastEvent(1, &temp) && station.lastEvent(2, &pump) && temp.m_State.Code() == 1 &&
                   pump.m_State.Code() == 1;
        }));
        port = freePort();
        wsPort = freePort();
    }
    void TearDown() override { server.stop(); }

    void start(bool published = true)
    {
        folders = std::make_unique<Folders>(
            "{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":" + QByteArray::number(port) +
            ",\"handlers\":[{\"controller\":\"AuthenticationController\",\"allowAnonimous\":true,"
            "\"writeRoles\":[\"admin\"]},{\"controller\":\"HMIController\"}]},\"SocketIo\":{\"port\":" +
            QByteArray::number(wsPort) + "}}");
        writeFile(folders->prj + "accounts.json",
                  JsonAccountProvider::toJson({Account{"Admin", JsonAccountProvider::hashPassword("s3cret"), "admin", {}},
                                               Account{"viewer", JsonAccountProvider::hashPassword("look"), "user", {}},
                                               Account{"bob", JsonAccountProvider::hashPassword("b"), "user", {}}}));
        bin = folders->app + "bin/";
        writeFile(bin + "Skemvec", kConverter);
        QFile::setPermissions(bin + "Skemvec", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(bin + "parameters.json", kSchemes);
        hmi = folders->prj + "www/hmi/";
        outside = folders->root + "/outside";
        writeFile(outside + "/canary.txt", "canary");
        if (published)
            writeFile(hmi + "content/parameters.json", kSchemes);
        ASSERT_TRUE(server.start(*folders));
        if (published)
            ASSERT_TRUE(eventually([&] { return treeState() == HMIController::Ready; }));
    }

    int treeState()
    {
        int state = -1;
        server.onThread([&] {
            if (auto* c = qobject_cast<HMIController*>(server.startUp()->controller("hmi")))
                state = c->treeState();
        });
        return state;
    }

    Reply get(const QByteArray& path, const QByteArray& who = QByteArray()) { return request(port, "GET", path, who); }
    Reply post(const QByteArray& path, const QByteArray& who = kAdmin) { return request(port, "POST", path, who); }
    Reply upload(const QList<QPair<QByteArray, QByteArray>>& files, const QByteArray& who = kAdmin)
    {
        QByteArray headers = who;
        const QByteArray body = multipartBody(files, headers);
        return request(port, "POST", "/hmi/upload", headers, body);
    }

    QStringList infoNames(const QByteArray& who)
    {
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(get("/hmi/info", who).body).array())
            names << v.toObject().value("name").toString();
        return names;
    }

    RealStation station; // outlives the server
    int port = 0;
    int wsPort = 0;
    std::unique_ptr<Folders> folders;
    QString bin;
    QString hmi;
    QString outside;
    Server server;
};

const QByteArray kSucceeded = "Publishing to the Web Server  succeeded.";
const QByteArray kFailedLine = "<div style = \"color:'#f00'\">Publish to Web filed</div>";

} // namespace

TEST_F(SchemesTest, UploadPublishesTheSchemeAndTheTreeFollows)
{
    start(false);
    EXPECT_EQ(get("/hmi/info").body, "[]");
    EXPECT_EQ(upload({{"hmi/plan.xml", "<scheme/>"}}, QByteArray()).status, 403) << "anonymous";
    EXPECT_EQ(upload({{"hmi/plan.xml", "<scheme/>"}}, kViewer).status, 403) << "not allowed to write";
    EXPECT_FALSE(QFile::exists(hmi + "plan.xml"));
    const Reply reply = upload({{"hmi/plan.xml", "<scheme/>"}, {"hmi/plan.png", "picture"}});
    EXPECT_EQ(reply.body, kSucceeded);
    EXPECT_EQ(readFile(hmi + "plan.xml"), "<scheme/>");
    EXPECT_EQ(readFile(hmi + "plan.png"), "picture");
    EXPECT_EQ(readFile(bin + "calls").trimmed(), QFileInfo(hmi + "plan.xml").canonicalFilePath().toUtf8());
    ASSERT_TRUE(eventually([&] { return infoNames(kAdmin) == QStringList{"plan"}; }));
    const QJsonArray info = QJsonDocument::fromJson(get("/hmi/info", kAdmin).body).array();
    EXPECT_EQ(info.at(0).toObject(), (QJsonObject{{"id", "100"}, {"name", "plan"}, {"ver", "1"}, {"screens", 2}}));
    EXPECT_EQ(get("/hmi/info").header("Cache-Control"), "no-cache");
}

TEST_F(SchemesTest, ActionsShowOnlyTheSchemesAUserMaySee)
{
    start();
    EXPECT_EQ(infoNames(kBob), (QStringList{"plan", "open"})) << "\"bob \" with a blank is another name";
    EXPECT_EQ(infoNames(kAdmin), QStringList{"plan"});
    // The parameters' last events are Normal (1); a scheme without parameters is Unknown (0).
    EXPECT_EQ(get("/hmi/state", kBob).body, R"({"open":0,"plan":1})");
    EXPECT_EQ(get("/hmi/state/plan").body, R"({"plan":{"children":{"pumpA":{"children":{"valve":{"state":1}},"state":1}},"state":1}})");
    EXPECT_EQ(get("/hmi/state/nothing").body, "{}");
    EXPECT_EQ(get("/hmi/state/secret", kBob).body, "{}");
    EXPECT_EQ(get("/hmi/pages/1.1").body, R"({"1.1":["/plan","/plan/pumpA","/plan/pumpA/valve"]})");
    EXPECT_EQ(get("/hmi/pages/1.2").body, R"({"1.2":["/plan/pumpA"]})");
    writeFile(hmi + "content/plan/a.svg", "<svg/>");
    writeFile(hmi + "content/secret/b.svg", "<svg/>");
    EXPECT_EQ(get("/hmi/content/plan/a.svg").body, "<svg/>");
    EXPECT_EQ(get("/hmi/content/secret/b.svg", kAdmin).status, 403);
    EXPECT_EQ(get("/hmi/content/plan/missing.svg").status, 404);
    // The scheme parameter list (what the viewer draws the elements from) holds, for a user, the
    // schemes that user may see, nothing of the others.
    const struct {
        QByteArray who;
        QStringList ids;
    } lists[] = {{kBob, {"100", "300"}}, {kAdmin, {"100"}}};
    for (const auto& l : lists) {
        const Reply list = get("/hmi/content/parameters.json", l.who);
        EXPECT_EQ(list.status, 200);
        QStringList ids;
        for (const QJsonValue& v : QJsonDocument::fromJson(list.body).array())
            ids << v.toObject().value("id").toString();
        EXPECT_EQ(ids, l.ids) << list.body.toStdString();
        EXPECT_FALSE(list.body.contains("\"201\"")) << "no element of a hidden scheme";
    }
    EXPECT_EQ(QJsonDocument::fromJson(get("/hmi/content/parameters.json", kBob).body).array().at(0),
              QJsonDocument::fromJson(kSchemes).array().at(0)) << "a scheme's entry as published";
    EXPECT_EQ(get("/hmi/content/plan/..%2F..%2F..%2F..%2Foutside%2Fcanary.txt").status, 404);
}

TEST_F(SchemesTest, ValuesFiredIntoTheDataServerMoveTheStates)
{
    start();
    ASSERT_TRUE(station.fire(2, 1)); // the pump's warning
    EXPECT_TRUE(eventually([&] { return get("/hmi/state").body == R"({"plan":4})"; })) << get("/hmi/state").body.toStdString();
    EXPECT_EQ(get("/hmi/state/plan").body,
              R"({"plan":{"children":{"pumpA":{"children":{"valve":{"state":1}},"state":4}},"state":4}})");
    ASSERT_TRUE(station.fire(2, 0));
    EXPECT_TRUE(eventually([&] { return get("/hmi/state").body == R"({"plan":1})"; })) << get("/hmi/state").body.toStdString();
    ASSERT_TRUE(station.fire(1, 95)); // the valve's temperature beyond its alarm border
    EXPECT_TRUE(eventually([&] { return get("/hmi/state").body == R"({"plan":5})"; })) << get("/hmi/state").body.toStdString();
    EXPECT_EQ(get("/hmi/state/plan").body,
              R"({"plan":{"children":{"pumpA":{"children":{"valve":{"state":5}},"state":5}},"state":5}})");
}

TEST_F(SchemesTest, RebuildAndRemoveArePostByAWriterWithPlainIds)
{
    start();
    writeFile(hmi + "plan.xml", "<scheme/>");
    writeFile(hmi + "content/plan/a.svg", "<svg/>");
    EXPECT_EQ(get("/hmi/rebuild?id=plan", kAdmin).status, 405);
    EXPECT_EQ(post("/hmi/rebuild?id=plan", kViewer).status, 403);
    for (const char* id : {"..", "a/b", "a%5Cb", ""})
        EXPECT_EQ(post(QByteArray("/hmi/rebuild?id=") + id).status, 403) << id;
    EXPECT_EQ(post("/hmi/rebuild?id=plan").body, "Rebuild <b>plan</b><br>" + kSucceeded);
    EXPECT_EQ(post("/hmi/remove?id=..%2F..%2F..%2Foutside").status, 403);
    EXPECT_EQ(post("/hmi/remove?id=plan").body,
              "Remove <b>plan</b><br>delete plan.xml - ok<br>delete plan.png - filed<br>delete content/plan - ok<br>");
    EXPECT_FALSE(QFile::exists(hmi + "plan.xml"));
    EXPECT_FALSE(QFile::exists(hmi + "content/plan"));
    EXPECT_EQ(readFile(outside + "/canary.txt"), "canary");
}

TEST_F(SchemesTest, AConverterThatWarnsCrashesFailsOrIsMissingFails)
{
    start();
    struct Case {
        const char* mode;
        QByteArray error;
    };
    const Case cases[] = {
        {"warn", "warning: &lt;odd&gt; name\n"},
        {"crash", "the converter crashed"},
        {"fail", "the converter ended with code 3"},
    };
    for (const Case& c : cases) {
        writeFile(bin + "mode", c.mode);
        EXPECT_EQ(upload({{"hmi/plan.xml", "<scheme/>"}}).body,
                  "Publishing to the Web Server  filed!<br><div style=\"color:'#f00'\">" + c.error + "</div>")
            << c.mode;
    }
    QFile::remove(bin + "Skemvec");
    EXPECT_EQ(upload({{"hmi/plan.xml", "<scheme/>"}}).body,
              "Publishing to the Web Server  filed!<br><div style=\"color:'#f00'\">" + (bin + "Skemvec").toUtf8() +
                  " - process not started!</div>");
}

TEST_F(SchemesTest, UploadKeysStayBelowTheControllersFolder)
{
    start();
    for (const QByteArray key : {QByteArray("../outside/canary.txt"), QByteArray("hmi/../../../outside/canary.txt"),
                                 QByteArray("hmi\\..\\..\\..\\outside\\canary.txt"), QByteArray("other/x.xml"),
                                 ("/" + outside.toUtf8() + "/canary.txt")}) {
        const Reply reply = upload({{key, "x"}});
        EXPECT_TRUE(reply.body.endsWith(" upload filed!<br>" + kFailedLine)) << key.toStdString() << reply.body.toStdString();
    }
    EXPECT_EQ(readFile(outside + "/canary.txt"), "canary");
    EXPECT_FALSE(QFile::exists(folders->prj + "www/other/x.xml"));
    EXPECT_EQ(upload({{"hmi/PLAN.XML", "x"}}).body, kFailedLine) << "copied, but no scheme to publish";
    EXPECT_EQ(readFile(hmi + "PLAN.XML"), "x");
}

TEST_F(SchemesTest, OnePublicationAtATime)
{
    start();
    writeFile(bin + "mode", "hold");
    Reply first;
    std::thread holder([&] { first = upload({{"hmi/plan.xml", "<one/>"}}); });
    ASSERT_TRUE(eventually([&] { return readFile(bin + "calls").contains("plan.xml"); }));
    EXPECT_EQ(upload({{"hmi/other.xml", "<two/>"}}, kAdmin).body, "Server is in update mode, retry later.");
    EXPECT_EQ(post("/hmi/rebuild?id=plan").body, "Server is in update mode, retry later.");
    writeFile(bin + "release", "");
    holder.join();
    EXPECT_EQ(first.body, kSucceeded);
    EXPECT_FALSE(QFile::exists(hmi + "other.xml"));
}

TEST_F(SchemesTest, TheRepositoryHandsSchemesToTheMimicSchemeController)
{
    start();
    QByteArray headers = kAdmin;
    const QByteArray body = multipartBody({{"Mnemoscheme4\\plan.xml", "<scheme/>"}}, headers, "file");
    const Reply reply = request(port, "POST", "/repository/upload", headers, body);
    EXPECT_EQ(reply.body, kSucceeded);
    EXPECT_EQ(readFile(hmi + "plan.xml"), "<scheme/>");
}

// ---- the socket.io namespace

namespace {

struct SchemesChannelTest : SchemesTest {
    void SetUp() override
    {
        QString why;
        if (!nodeAvailable(&why))
            GTEST_SKIP() << why.toStdString();
        SchemesTest::SetUp();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/hmi").arg(wsPort); }
    std::unique_ptr<NodePeer> peer(const QByteArray& who = QByteArray())
    {
        auto p = std::make_unique<NodePeer>();
        QJsonObject headers;
        if (!who.isEmpty())
            headers.insert("Authorization", QString::fromLatin1(who.mid(15).trimmed()));
        p->connect(url(), headers);
        EXPECT_GE(p->waitForEvent("connect"), 0);
        return p;
    }
    void fire(std::uint16_t number, double value) { ASSERT_TRUE(station.fire(number, value)); }
};

} // namespace

TEST_F(SchemesChannelTest, WatchersReceiveStatesTreesAndBatchedValues)
{
    start();
    auto p = peer();
    p->emitEvent("root_on", QJsonObject{{"id", "100"}});
    p->emitEvent("root_add", QJsonObject{{"id", "100"}});
    const int root = p->waitForEvent("root");
    ASSERT_GE(root, 0);
    EXPECT_EQ(p->event(root).value("data").toObject(), (QJsonObject{{"id", "100"}, {"state", 1}}));
    fire(2, 1); // the pump's warning
    const int tree = p->waitForEvent("tree", root + 1);
    ASSERT_GE(tree, 0);
    EXPECT_EQ(p->event(tree).value("data").toObject(), (QJsonObject{{"101", 4}}));
    const int raised = p->waitFor([](const QJsonObject& e) { return e.value("ev") == "root" && e.value("data").toObject().value("state") == 4; }, root + 1);
    EXPECT_GE(raised, 0) << "the scheme's state reaches its watchers";
    // A second browser opening the scheme is told its state at once, not at its next change.
    auto second = peer();
    second->emitEvent("root_on", QJsonObject{{"id", "100"}});
    second->emitEvent("root_add", QJsonObject{{"id", "100"}});
    const int joined = second->waitForEvent("root");
    ASSERT_GE(joined, 0);
    EXPECT_EQ(second->event(joined).value("data").toObject(), (QJsonObject{{"id", "100"}, {"state", 4}}));

    p->emitEvent("node_on", QJsonObject{{"id", "101"}});
    p->emitValue("node_init", "101");
    const int desc = p->waitForEvent("desc");
    ASSERT_GE(desc, 0);
    EXPECT_EQ(p->event(desc).value("data").toArray().size(), 2);
    const int links = p->waitForEvent("tree", desc);
    ASSERT_GE(links, 0);
    EXPECT_EQ(p->event(links).value("data").toObject(), (QJsonObject{{"201", 0}})) << "999 names no node";
    const int from = p->events().size();
    for (std::uint32_t i = 0; i < 10; ++i)
        fire(2, 10 + i);
    const int evt = p->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "evt" && e.value("data").toObject().value("1.2").toArray().at(0).toInt() == 19;
    }, from);
    ASSERT_GE(evt, 0);
    int evts = 0;
    for (int i = from; i <= evt; ++i)
        if (p->event(i).value("ev") == "evt")
            ++evts;
    EXPECT_LE(evts, 2) << "ten values fired at once are sent in one batch (two when a flush fell between)";

    p->emitValue("node_on", "101");
    p->emitValue("node_off", "101");
    p->emitEvent("node_off", QJsonObject{{"id", "101"}});
    bool realtime = false;
    server.onThread([&] {
        auto* c = qobject_cast<HMIController*>(server.startUp()->controller("hmi"));
        realtime = c->tree().findNode(101)->isRealtime();
    });
    EXPECT_TRUE(realtime) << "a bare text for node_on and an object for node_off find nothing";
}

// A flood of values into a parameter the scheme shows: the browser watching an element gets them
// as batches (at most one each quarter second, so a few for thousands of values), the last one
// carrying the last value; the states, which the runtime judges unchanged, send nothing meanwhile,
// and a value beyond the borders after the flood still reaches the scheme's watchers.
TEST_F(SchemesChannelTest, AFloodOfValuesReachesAWatcherAsFewBatchesEndingWithTheLastValue)
{
    start();
    auto p = peer();
    p->emitEvent("root_on", QJsonObject{{"id", "100"}});
    p->emitEvent("root_add", QJsonObject{{"id", "100"}});
    ASSERT_GE(p->waitForEvent("root"), 0);
    p->emitEvent("node_on", QJsonObject{{"id", "102"}});
    p->emitValue("node_init", "102");
    ASSERT_GE(p->waitForEvent("evt"), 0) << "node_init answers with the element's values";

    const int from = p->events().size();
    QElapsedTimer flooding;
    flooding.start();
    constexpr int kValues = 20000;
    // All within Temp's normal band (20..80), the last one a value not fired before.
    for (int i = 0; i < kValues; ++i)
        fire(1, 30 + i % 40);
    fire(1, 75.25);
    const int last = p->waitFor(
        [](const QJsonObject& e) {
            return e.value("ev") == "evt" && e.value("data").toObject().value("1.1").toArray().at(0).toDouble() == 75.25;
        },
        from, 120000);
    ASSERT_GE(last, 0) << "the last value reaches the watcher";
    const qint64 elapsed = flooding.elapsed();
    int batches = 0;
    for (int i = from; i <= last; ++i) {
        const QJsonObject e = p->event(i);
        if (e.value("ev") == "evt")
            ++batches;
        EXPECT_NE(e.value("ev"), "tree") << "no state changed: " << QJsonDocument(e).toJson().constData();
        EXPECT_NE(e.value("ev"), "root") << "no state changed: " << QJsonDocument(e).toJson().constData();
    }
    EXPECT_GE(batches, 1);
    EXPECT_LE(batches, elapsed / 250 + 2) << kValues << " values in " << elapsed << " ms";

    fire(1, 95); // beyond the alarm border
    EXPECT_GE(p->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "root" && e.value("data").toObject().value("state") == 5;
    }, last), 0) << "the scheme's alarm reaches its watchers after the flood";
}

// Over the socket too a user sees only the schemes whose "allowUser" names them.
TEST_F(SchemesChannelTest, ABrowserOfAUserWatchesOnlyTheSchemesItMaySee)
{
    start();
    auto bob = peer(kBob);
    for (const char* id : {"200", "201", "300"}) {
        bob->emitEvent("root_on", QJsonObject{{"id", id}});
        bob->emitEvent("root_add", QJsonObject{{"id", id}});
    }
    // The connection's requests are handled in order: once "open" answers, "secret" has been refused.
    const int open = bob->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "root" && e.value("data").toObject().value("id") == "300";
    });
    ASSERT_GE(open, 0) << "\"alice,bob\" names bob";
    for (int i = 0; i < open; ++i)
        EXPECT_NE(bob->event(i).value("ev"), "root") << "\"alice,bob \" does not: " << i;
    // Elements alike: one of "secret" gives nothing, one of "plan" (no list) its descriptions.
    bob->emitEvent("node_on", QJsonObject{{"id", "201"}});
    bob->emitValue("node_init", "201");
    bob->emitEvent("node_on", QJsonObject{{"id", "101"}});
    bob->emitValue("node_init", "101");
    const int desc = bob->waitForEvent("desc", open + 1);
    ASSERT_GE(desc, 0);
    EXPECT_EQ(bob->event(desc).value("data").toArray().size(), 2) << "pumpA's two parameters";
    int descs = 0;
    for (int i = open + 1; i <= desc; ++i)
        descs += bob->event(i).value("ev") == "desc" ? 1 : 0;
    EXPECT_EQ(descs, 1) << "nothing of the element bob may not see";
}

// A browser that opens the page before the scheme list can be read is served once it is.
TEST_F(SchemesChannelTest, ABrowserThatConnectsWhileTheListIsReadIsServedOnceItIsReady)
{
    start(false);
    ASSERT_NE(treeState(), HMIController::Ready) << "no list published yet";
    auto early = peer();
    // The controller reads the list again every 5 s (scaled) until it finds one.
    writeFile(hmi + "content/parameters.json", kSchemes);
    ASSERT_TRUE(eventually([&] { return treeState() == HMIController::Ready; }));
    early->emitEvent("root_on", QJsonObject{{"id", "100"}});
    early->emitEvent("root_add", QJsonObject{{"id", "100"}});
    const int root = early->waitForEvent("root");
    ASSERT_GE(root, 0) << "the early browser is served";
    EXPECT_EQ(early->event(root).value("data").toObject(), (QJsonObject{{"id", "100"}, {"state", 1}}));
    ASSERT_TRUE(station.fire(2, 2)); // the pump's alarm
    EXPECT_GE(early->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "root" && e.value("data").toObject().value("state") == 5;
    }, root + 1), 0) << "and follows the scheme's changes";
}

// The value written by a toggle is read back over REST, with the state the runtime gives it.
TEST_F(SchemesChannelTest, ToggleNeedsAnAccountAllowedToWrite)
{
    start();
    const auto value = [&] { return QJsonDocument::fromJson(get("/api/event/1.2").body).object(); };
    ASSERT_EQ(value().value("value").toInt(-1), 0);
    auto anonymous = peer();
    anonymous->emitEvent("command", QJsonObject{{"action", "toggle-parameter"}, {"gid", "1.2"}, {"value", 2.7}});
    // The connection's next request is answered after its refused toggle was handled.
    anonymous->emitEvent("root_on", QJsonObject{{"id", "100"}});
    anonymous->emitEvent("root_add", QJsonObject{{"id", "100"}});
    ASSERT_GE(anonymous->waitForEvent("root"), 0);
    EXPECT_EQ(value().value("value").toInt(-1), 0) << "no account: nothing written";
    auto viewer = peer(kViewer);
    viewer->emitEvent("command", QJsonObject{{"action", "toggle-parameter"}, {"gid", "1.2"}, {"value", 2.0}});
    viewer->emitEvent("root_on", QJsonObject{{"id", "100"}});
    viewer->emitEvent("root_add", QJsonObject{{"id", "100"}});
    ASSERT_GE(viewer->waitForEvent("root"), 0);
    EXPECT_EQ(value().value("value").toInt(-1), 0) << "an account that may not write: nothing written";

    auto admin = peer(kAdmin);
    admin->emitEvent("command", QJsonObject{{"action", "toggle-parameter"}, {"gid", "1.2"}, {"value", 1.9}});
    EXPECT_TRUE(eventually([&] { return value().value("value").toInt(-1) == 1; })) << "written, fraction cut off";
    EXPECT_EQ(value().value("state").toInt(), 4) << "the runtime judges the pump's value 1 a warning";
    EXPECT_TRUE(eventually([&] { return get("/hmi/state").body == R"({"plan":4})"; })) << get("/hmi/state").body.toStdString();
}

TEST_F(SchemesChannelTest, ReloadsAreAnnouncedAndRestartsCutOnlyThisNamespace)
{
    start();
    auto p = peer(kAdmin);
    p->emitEvent("root_on", QJsonObject{{"id", "100"}});
    QByteArray changed = kSchemes;
    changed.replace(R"("id":"100","name":"plan","v":"1")", R"("id":"100","name":"plan","v":"2")");
    changed.replace(R"(,
 {"id":"300","name":"open","v":"1","userData":{"allowUser":"alice,bob"}})", "");
    writeFile(hmi + "content/parameters.json", changed);
    p->emitEvent("command", QJsonObject{{"action", "update"}});
    const int update = p->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "command" && e.value("data").toObject().value("action") == "updateRootNode";
    });
    ASSERT_GE(update, 0);
    EXPECT_EQ(p->event(update).value("data").toObject(), (QJsonObject{{"action", "updateRootNode"}, {"id", "100"}, {"name", "plan"}}));
    EXPECT_GE(p->waitFor([](const QJsonObject& e) {
        return e.value("ev") == "command" && e.value("data").toObject().value("action") == "delRootNode";
    }), 0);
    EXPECT_TRUE(eventually([&] { return infoNames(kBob) == QStringList{"plan"}; }));
    p->emitEvent("command", QJsonObject{{"action", "restart"}});
    EXPECT_TRUE(eventually([&] { return treeState() == HMIController::Stopped || treeState() == HMIController::Ready; }));
    EXPECT_TRUE(eventually([&] { return treeState() == HMIController::Ready && infoNames(kAdmin) == QStringList{"plan"}; }));
}


TEST_F(SchemesTest, TheRealConverterPublishesWhatPython3Reads)
{
    start(false);
    QFile::remove(bin + "Skemvec");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(ULVO_SKEMVEC), bin + "Skemvec"));
    const QByteArray scheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xml>
<ulvo>
    <node id="500" name="План" lastModified="1">
        <node id="501" name="Насос" lastModified="1">
            <Component refs="1" gid="1.2" name="Pump"/>
            <node id="502" name="Клапан" lastModified="1"><Component refs="1" gid="1.1" name="Temp"/></node>
        </node>
    </node>
    <resource/>
</ulvo>
)";
    EXPECT_EQ(upload({{"hmi/plan.xml", scheme}}).body, kSucceeded);
    EXPECT_TRUE(QFileInfo(hmi + "plan.png").size() > 0);
    EXPECT_TRUE(QFileInfo(hmi + "content/plan").isDir());
    ASSERT_TRUE(eventually([&] { return infoNames(kAdmin) == QStringList{"plan"}; }));
    EXPECT_EQ(get("/hmi/pages/1.1").body, R"({"1.1":["/plan/Насос/Клапан"]})");
    QByteArray out;
    ASSERT_EQ(run("python3", {"-c", "import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(d[0]['name'], d[0]['id'], d[0]['children'][0]['parameters'], len(d[0]['v']))",
                              hmi + "content/parameters.json"},
                  &out),
              0);
    EXPECT_EQ(out.trimmed(), "plan 500 1.2 40");

    // An entity bomb and an external entity naming a canary are refused, nothing is expanded.
    const QByteArray bomb = R"(<?xml version="1.0"?><!DOCTYPE z [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><ulvo><node id="9" name="&b;"/></ulvo>)";
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE z [<!ENTITY c SYSTEM \"file://" + outside.toUtf8() +
                                "/canary.txt\">]><ulvo><node id=\"10\" name=\"&c;\"/></ulvo>";
    for (const QByteArray& hostile : {bomb, external}) {
        const Reply reply = upload({{"hmi/hostile.xml", hostile}});
        EXPECT_TRUE(reply.body.contains("filed!")) << reply.body.toStdString();
        EXPECT_TRUE(reply.body.contains("refused")) << reply.body.toStdString();
    }
    EXPECT_FALSE(readFile(hmi + "content/parameters.json").contains("canary"));
    EXPECT_EQ(QDir(hmi + "content").entryList(QStringList{".*"}, QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file is left";
    QFile::remove(hmi + "hostile.xml");
    EXPECT_EQ(post("/hmi/remove?id=plan").body,
              "Remove <b>plan</b><br>delete plan.xml - ok<br>delete plan.png - ok<br>delete content/plan - ok<br>");
    EXPECT_TRUE(eventually([&] { return infoNames(kAdmin).isEmpty(); }));
    EXPECT_EQ(readFile(hmi + "content/parameters.json").trimmed(), "[\n]");
}

TEST_F(SchemesTest, ReloadsWhileReadersHammerTheViews)
{
    start();
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            const char* paths[] = {"/hmi/info", "/hmi/state", "/hmi/state/plan", "/hmi/pages/1.1"};
            while (!stop) {
                const Reply reply = request(port, "GET", paths[r], QByteArray(), QByteArray(), "127.0.0.2");
                if (reply.status == 200)
                    ++answers;
            }
        });
    QByteArray list = kSchemes;
    for (int i = 2; i < 30; ++i) {
        QByteArray next = kSchemes;
        next.replace(R"("id":"100","name":"plan","v":"1")", "\"id\":\"100\",\"name\":\"plan\",\"v\":\"" + QByteArray::number(i) + "\"");
        if (i % 3 == 0)
            next.replace(R"("id":"200","name":"secret","v":"1")", "\"id\":\"200\",\"name\":\"secret\",\"v\":\"" + QByteArray::number(i) + "\"");
        if (i % 5 == 0)
            next = "[]";
        writeFile(bin + "parameters.json", next);
        const QByteArray key = "hmi/s" + QByteArray::number(i) + ".xml";
        const Reply reply = upload({{key, "<x/>"}});
        EXPECT_TRUE(reply.body == kSucceeded || reply.body == "Server is in update mode, retry later.") << reply.body.toStdString();
        const double temperatures[] = {50, 85, 95, 5};
        ASSERT_TRUE(station.fire(1, temperatures[i % 4]));
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(answers.load(), 0);
    writeFile(bin + "parameters.json", kSchemes);
    writeFile(bin + "mode", "");
    // The server may still rebuild the tree after the last change: it asks to retry, as a
    // publisher does.
    QByteArray last;
    EXPECT_TRUE(eventually([&] {
        last = upload({{"hmi/last.xml", "<x/>"}}).body;
        return last != "Server is in update mode, retry later.";
    }));
    EXPECT_EQ(last, kSucceeded);
    // A rebuilt scheme takes its place at the end of the tree's order.
    EXPECT_TRUE(eventually([&] {
        QStringList names = infoNames(kBob);
        names.sort();
        return names == QStringList({"open", "plan"});
    })) << infoNames(kBob).join(',').toStdString();
}

TEST_F(SchemesTest, AConverterKilledMidWriteLeavesTheListOldOrNewAndWhole)
{
    // A scheme large enough that the converter is still writing when it is killed.
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE xml><ulvo><node id=\"1\" name=\"big\">";
    for (int i = 2; i < 60000; ++i)
        xml += "<node id=\"" + QByteArray::number(i) + "\" name=\"element " + QByteArray::number(i) + "\"><c gid=\"1.1\"/></node>";
    xml += "</node></ulvo>";
    const QString folder = freshFolder("killed") + "/hmi";
    writeFile(folder + "/big.xml", xml);
    writeFile(folder + "/content/parameters.json", "[]");
    for (int round = 0; round < 12; ++round) {
        QProcess converter;
        converter.start(QString::fromUtf8(ULVO_SKEMVEC), {folder + "/big.xml"});
        ASSERT_TRUE(converter.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        ::kill(pid_t(converter.processId()), SIGKILL);
        converter.waitForFinished();
        const QByteArray list = readFile(folder + "/content/parameters.json");
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(list, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round << ": a part of a file";
        EXPECT_TRUE(document.array().isEmpty() || document.array().at(0).toObject().value("name") == "big");
    }
}

namespace {

const QStringList& chromiumFlags(const QString& profile)
{
    static QStringList flags;
    flags = QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile, "--virtual-time-budget=5000"};
    return flags;
}

// Headless Chromium that stays open (in its own network namespace, tests/support/isolated-
// chromium) and is asked over its debugging protocol, so that a page is read while it lives.
class LiveChromium {
public:
    ~LiveChromium()
    {
        m_socket.abort();
        if (m_browser.state() != QProcess::NotRunning) {
            m_browser.terminate(); // the wrapper ends the browser and its helpers with it
            if (!m_browser.waitForFinished(30000)) {
                m_browser.kill();
                m_browser.waitForFinished();
            }
        }
    }

    bool start(const QList<int>& reach, const QString& profile, QString* why)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int debugging = freePort();
            QStringList arguments;
            for (const int port : reach)
                arguments << "--reach" << QString::number(port);
            arguments << "--expose" << QString::number(debugging) << "--"
                      << "--headless" << "--no-sandbox" << "--disable-gpu" << "--no-first-run"
                      << "--disable-background-networking" << "--disable-component-update" << "--disable-sync"
                      << "--window-size=900,700" << QStringLiteral("--remote-debugging-port=%1").arg(debugging)
                      << "--user-data-dir=" + profile << "about:blank";
            m_browser.setProcessChannelMode(QProcess::MergedChannels);
            m_browser.start(QString::fromUtf8(ULVO_ISOLATED_CHROMIUM), arguments);
            if (!m_browser.waitForStarted()) {
                *why = "the browser did not start";
                return false;
            }
            QString address;
            eventually(
                [&] {
                    if (m_browser.state() == QProcess::NotRunning)
                        return true;
                    QByteArray list;
                    run("curl", {"-s", "--max-time", "5", QStringLiteral("http://127.0.0.1:%1/json/list").arg(debugging)}, &list);
                    for (const QJsonValue& target : QJsonDocument::fromJson(list).array())
                        if (target.toObject().value("type") == "page")
                            address = target.toObject().value("webSocketDebuggerUrl").toString();
                    return !address.isEmpty();
                },
                std::chrono::seconds(120));
            if (m_browser.state() == QProcess::NotRunning && m_browser.exitCode() == 4)
                continue; // the debugging port was taken meanwhile: another one
            if (address.isEmpty()) {
                *why = "no page to drive: " + QString::fromUtf8(m_browser.readAll());
                return false;
            }
            QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message.contains("id"))
                    m_answers.insert(message.value("id").toInt(), message);
            });
            m_socket.open(QUrl(address));
            if (!serve([&] { return m_socket.state() == QAbstractSocket::ConnectedState; })) {
                *why = "the debugging channel did not open";
                return false;
            }
            return true;
        }
        *why = "no free debugging port";
        return false;
    }

    QJsonObject call(const QString& method, const QJsonObject& params = {})
    {
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        serve([&] { return m_answers.contains(id); });
        return m_answers.take(id);
    }

    // The value of a script's expression (undefined while the page navigates or when it throws).
    QJsonValue evaluate(const QString& expression)
    {
        const QJsonObject answer =
            call("Runtime.evaluate", QJsonObject{{"expression", expression}, {"returnByValue", true}}).value("result").toObject();
        if (answer.contains("exceptionDetails"))
            return QJsonValue(QJsonValue::Undefined);
        return answer.value("result").toObject().value("value");
    }

private:
    // Runs this thread's events (the debugging channel's) until `done`, at most 60 s.
    bool serve(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 60000 || (m_socket.state() == QAbstractSocket::UnconnectedState && clock.elapsed() > 10000))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QProcess m_browser;
    QWebSocket m_socket;
    int m_lastId = 0;
    QMap<int, QJsonObject> m_answers;
};

} // namespace

TEST_F(SchemesTest, TheSchemeViewerInABrowserColoursASchemeByItsState)
{
    if (!QFile::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    start();
    // The shipped pages beside the test's configuration.
    const QString shipped = QString::fromStdString(testenv::binDir()) + "/web/";
    ASSERT_TRUE(QFileInfo(shipped + "www/hmi/index.html").exists()) << "the application web folder beside the programs";
    ASSERT_EQ(run("cp", {"-r", shipped + "www/.", folders->app + "www/"}), 0);
    const QString profile = folders->root + "/profile";
    const QString page = QStringLiteral("http://127.0.0.1:%1/hmi/").arg(port);
    QByteArray dom;
    ASSERT_EQ(runChromium({port, wsPort}, chromiumFlags(profile) + QStringList{"--dump-dom", page}, &dom), 0) << dom.toStdString();
    const QRegularExpression box(QStringLiteral("class=\"scheme s(\\d)\" id=\"scheme-100\""));
    EXPECT_EQ(box.match(QString::fromUtf8(dom)).captured(1), "1") << dom.toStdString();
    ASSERT_TRUE(station.fire(2, 1)); // the pump's warning
    ASSERT_TRUE(eventually([&] { return get("/hmi/state").body == R"({"plan":4})"; }));
    ASSERT_EQ(runChromium({port, wsPort}, chromiumFlags(profile) + QStringList{"--dump-dom", page}, &dom), 0);
    EXPECT_EQ(box.match(QString::fromUtf8(dom)).captured(1), "4") << "the colour follows the value: " << dom.toStdString();
    const QString shot = folders->root + "/hmi.png";
    runChromium({port, wsPort}, chromiumFlags(profile) + QStringList{"--window-size=800,600", "--screenshot=" + shot, page});
    EXPECT_GT(QFileInfo(shot).size(), 1000);
}

TEST_F(SchemesTest, TheSchemeViewerShowsEveryElementsValuesAndStateLiveAsThePlantChanges)
{
    if (!QFile::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    start();
    const QString shipped = QString::fromStdString(testenv::binDir()) + "/web/";
    ASSERT_EQ(run("cp", {"-r", shipped + "www/.", folders->app + "www/"}), 0);
    LiveChromium browser;
    QString why;
    ASSERT_TRUE(browser.start({port, wsPort}, folders->root + "/live-profile", &why)) << why.toStdString();
    browser.call("Page.enable");
    browser.call("Page.navigate", QJsonObject{{"url", QStringLiteral("http://127.0.0.1:%1/hmi/").arg(port)}});
    ASSERT_TRUE(eventually([&] { return browser.evaluate("!!document.getElementById('scheme-100')") == true; }));
    browser.evaluate("document.getElementById('scheme-100').click(); true");

    // What the page shows: per element its state, name, and per parameter cell its name, value,
    // state and units, read from the page itself.
    const QString read = QStringLiteral(
        "JSON.stringify([...document.querySelectorAll('#elements .element')].map(e => ({"
        "id: e.id, state: e.dataset.state, name: e.querySelector(':scope > .head > .name').textContent,"
        "label: e.querySelector(':scope > .head > .state').textContent,"
        "cells: [...e.querySelectorAll(':scope > .parameter')].map(c => [c.dataset.gid, c.querySelector('.pname').textContent,"
        "c.dataset.value, c.dataset.state, c.querySelector('.value').textContent])})))");
    QJsonArray shown;
    auto element = [&](const QString& id) {
        for (const QJsonValue& e : shown)
            if (e.toObject().value("id") == "node-" + id)
                return e.toObject();
        return QJsonObject();
    };
    auto cell = [&](const QString& id, const QString& gid) {
        for (const QJsonValue& c : element(id).value("cells").toArray())
            if (c.toArray().at(0) == gid)
                return c.toArray();
        return QJsonArray();
    };
    // Waits until every condition holds on what the page shows.
    auto shows = [&](const std::function<bool()>& wanted) {
        return eventually([&] {
            shown = QJsonDocument::fromJson(browser.evaluate(read).toString().toUtf8()).array();
            return wanted();
        }, std::chrono::seconds(60));
    };
    auto dump = [&] { return QJsonDocument(shown).toJson().toStdString(); };

    // The plant as it is: every element with its name, state and its parameters' values.
    ASSERT_TRUE(shows([&] {
        return cell("100", "1.1").at(2) == "50" && cell("101", "1.2").at(2) == "0" && cell("101", "1.1").at(2) == "50" &&
               cell("102", "1.1").at(2) == "50" && element("101").value("state") == "1";
    })) << dump();
    EXPECT_EQ(shown.size(), 3) << dump();
    EXPECT_EQ(element("101").value("name"), "pumpA");
    EXPECT_EQ(element("101").value("label"), QString::fromUtf8("Нормальное состояние"));
    EXPECT_EQ(cell("101", "1.2").at(1), "Pump") << "named by its description";
    EXPECT_EQ(cell("102", "1.1").at(1), "Temp");
    EXPECT_EQ(element("101").value("cells").toArray().size(), 2) << "empty parts of the list name nothing";

    // The plant changes while the page stays open: each change shows where its parameter is used.
    struct Change {
        std::uint16_t number;
        double value;
        const char* gid;
        const char* text;
        QStringList cells; // elements whose cell of the parameter shows the value
        QMap<QString, QString> states; // element id -> state code shown
    };
    const Change changes[] = {
        {1, 60, "1.1", "60", {"100", "101", "102"}, {{"100", "1"}, {"101", "1"}, {"102", "1"}}},
        {2, 1, "1.2", "1", {"101"}, {{"100", "4"}, {"101", "4"}, {"102", "1"}}}, // the pump's warning
        {2, 0, "1.2", "0", {"101"}, {{"100", "1"}, {"101", "1"}, {"102", "1"}}},
        {1, 95, "1.1", "95", {"100", "101", "102"}, {{"100", "5"}, {"101", "5"}, {"102", "5"}}}, // beyond the alarm border
    };
    for (const Change& c : changes) {
        ASSERT_TRUE(station.fire(c.number, c.value));
        EXPECT_TRUE(shows([&] {
            for (const QString& id : c.cells)
                if (cell(id, c.gid).at(2) != c.text)
                    return false;
            for (auto s = c.states.cbegin(); s != c.states.cend(); ++s)
                if (element(s.key()).value("state") != s.value())
                    return false;
            return true;
        })) << c.gid << " = " << c.text << "\n" << dump();
    }
    EXPECT_EQ(browser.evaluate("document.getElementById('scheme-100').dataset.state"), "5") << "the scheme list follows too";
    EXPECT_EQ(cell("102", "1.1").at(3), "5") << dump();

    const QByteArray png = QByteArray::fromBase64(
        browser.call("Page.captureScreenshot", QJsonObject{{"format", "png"}}).value("result").toObject().value("data").toString().toLatin1());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString shots = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + "/screenshots";
    QDir().mkpath(shots);
    writeFile(shots + "/hmi-live-values.png", png);
}

TEST_F(SchemesTest, TheFileManagerPageInABrowser)
{
    if (!QFile::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    start();
    server.stop();
    const QString shipped = QString::fromStdString(testenv::binDir()) + "/web/";
    ASSERT_EQ(run("cp", {"-r", shipped + "www/.", folders->app + "www/"}), 0);
    ASSERT_EQ(run("cp", {"-r", shipped + "views/.", folders->app + "views/"}), 0);
    const QString files = folders->root + "/shown";
    writeFile(files + "/report-visible.txt", "r");
    QDir().mkpath(files + "/folder-visible");
    QByteArray config = readFile(folders->prj + "web.json");
    config.replace(R"({"controller":"HMIController"})",
                   "{\"controller\":\"FileManagerController\",\"roots\":[\"" + files.toUtf8() + "\"]}");
    // No anonymous requests: the browser is asked (401) and answers with the credentials of the URL.
    config.replace(R"("allowAnonimous":true)", R"("allowAnonimous":false)");
    writeFile(folders->prj + "web.json", config);
    ASSERT_TRUE(server.start(*folders));
    const QString page = QStringLiteral("http://admin:s3cret@127.0.0.1:%1/filemanager/").arg(port);
    QByteArray dom;
    // The page starts in the root the drive list offers.
    ASSERT_EQ(runChromium({port}, chromiumFlags(folders->root + "/profile2") + QStringList{"--dump-dom", page}, &dom), 0);
    // The browser's own messages come first in what it printed; the page follows them.
    const std::string shown = dom.mid(qMax(0, dom.indexOf("<html"))).toStdString();
    EXPECT_TRUE(dom.contains(QFileInfo(files).canonicalFilePath().toUtf8())) << shown;
    EXPECT_TRUE(dom.contains(">report-visible.txt</a>")) << shown;
    EXPECT_TRUE(dom.contains(">folder-visible</a>")) << shown;

    // Where the drive list is switched off, the page says what the server answered.
    server.stop();
    config.replace(R"("controller":"FileManagerController",)", R"("controller":"FileManagerController","allowDrive":false,)");
    writeFile(folders->prj + "web.json", config);
    ASSERT_TRUE(server.start(*folders));
    ASSERT_EQ(runChromium({port}, chromiumFlags(folders->root + "/profile3") + QStringList{"--dump-dom", page}, &dom), 0);
    EXPECT_TRUE(dom.contains("<p id=\"status\">405 ")) << dom.mid(qMax(0, dom.indexOf("<html"))).toStdString();
    EXPECT_FALSE(dom.contains(">report-visible.txt</a>"));
}

TEST_F(SchemesTest, TheModelSpaceUploaderPublishesThroughTheAddressLogin)
{
    start();
    server.stop();
    // The model space sends no credentials: its station's address logs it in.
    QByteArray config = readFile(folders->prj + "web.json");
    config.replace(R"("allowAnonimous":true)", R"("allowAnonimous":true,"allowAutologinIp":true)");
    writeFile(folders->prj + "web.json", config);
    writeFile(folders->prj + "accounts.json",
              QJsonDocument(QJsonArray{QJsonObject{{"name", "Modeller"},
                                                   {"pass", JsonAccountProvider::hashPassword("unused")},
                                                   {"role", "admin"},
                                                   {"autoLoginIp", "127.0.0.1/32"}}})
                  .toJson());
    ASSERT_TRUE(server.start(*folders));
    const QString source = folders->root + "/export/plan.xml";
    writeFile(source, "<scheme/>");
    HttpUploader uploader(QStringLiteral("http://127.0.0.1:%1/repository/upload").arg(port), source,
                          QStringLiteral("Mnemoscheme4"));
    QString answer;
    QObject::connect(&uploader, &HttpUploader::progressFinished, [&](const QString& text) { answer = text; });
    uploader.exec();
    EXPECT_TRUE(uploader.succeeded()) << answer.toStdString();
    EXPECT_EQ(readFile(hmi + "plan.xml"), "<scheme/>") << "Mnemoscheme4\\plan.xml is hmi/plan.xml";
    EXPECT_TRUE(answer.contains(QString::fromUtf8(kSucceeded))) << answer.toStdString();
}

TEST_F(SchemesTest, AConverterThatHangsIsKilledAfterItsLimit)
{
    start();
    // The limit is two minutes unless web.json sets another; a few seconds here.
    server.stop();
    constexpr int kLimitMs = 3000;
    QByteArray config = readFile(folders->prj + "web.json");
    config.replace(R"({"controller":"HMIController"})",
                   R"({"controller":"HMIController","converterTimeout":)" + QByteArray::number(kLimitMs) + "}");
    writeFile(folders->prj + "web.json", config);
    ASSERT_TRUE(server.start(*folders));
    writeFile(bin + "mode", "hang");
    QElapsedTimer waited;
    waited.start();
    QByteArray headers = kAdmin;
    const QByteArray body = multipartBody({{"hmi/plan.xml", "<scheme/>"}}, headers);
    RawClient client(port);
    client.send("POST /hmi/upload HTTP/1.1\r\nHost: x\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body);
    Reply reply;
    ASSERT_TRUE(client.readReply(reply, 200000));
    EXPECT_EQ(reply.body, "Publishing to the Web Server  filed!<br><div style=\"color:'#f00'\">timeout for process work</div>");
    EXPECT_GE(waited.elapsed(), kLimitMs) << "the converter's own time does not follow the time scale";
}
