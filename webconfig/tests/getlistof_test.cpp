// The plug-in WebConfig loaded by the web server from its application web folder, over the real
// data server, as curl and jq see it: pages, the page cache, folder subtrees, the three text
// modes, kinds, counts, folders, the view link, and searches that run too long.
#include "core/plugin/tests/pagerecorder.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "web/controller.h"
#include "web/controllersfactory.h"
#include "web/httpgateplugin.h"
#include "web/tests/channeltesting.h"
#include "web/tests/webtesting.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace webtesting;
using testsupport::eventually;

namespace {

// What curl() hands back. An output that is no number leaves the status 0, so a comparison with
// 200 or 503 fails rather than passing by accident.
struct Answer {
    int status = 0;
    QByteArray body;
};

class GetListOfTest : public ::testing::Test {
protected:
    // Only the data server session starts here. The tests fill its lists first and call
    // startServer() themselves.
    void SetUp() override
    {
        application();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
    }
    // The web server stops first, while the session it works over still exists.
    void TearDown() override
    {
        server.stop();
        session.reset();
    }

    // A parent of -1 puts the folder at the root. The name goes into a fixed field in
    // Windows-1251, so it is converted first and copied up to one byte less than the field holds.
    void addFolder(std::int32_t id, std::int32_t parent, const char* name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
        auto* r = static_cast<CDescribeOfFolder*>(image);
        r->gid = CGID_Folder(id);
        r->gidParent = CGID_Folder(parent);
        std::strncpy(r->name, TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name)).constData(),
                     sizeof r->name - 1);
        // EXPECT and not ASSERT: after a failed add the image must still be released below.
        EXPECT_NE(session->add(CGID_List::GID_ListOfFolder, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }
    // Parameter `number` of station 1.
    CDescribe* addParameter(std::uint16_t number, std::uint32_t type, const QString& name, std::int32_t folder = -1,
                            const QString& shortName = QString())
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = type;
        r->gidFolder = CGID_Folder(folder);
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
        r->SetShortName(TextCodecWindows1251::instance()->fromUnicode(shortName).constData());
        // add() hands back the session's own record. The image built here is released right after
        // it, so callers keep the live pointer, and the socket test reads idRecord through it.
        CDescribe* live = session->add(CGID_List::GID_ListOfParameter, image);
        EXPECT_NE(live, nullptr);
        CDescribe::ReleaseDescribe(image);
        return live;
    }

    // The web server with the plug-in copied into its application web folder.
    void startServer()
    {
        // HTTP and Socket.IO listen on separate ports. Both have to be known before the
        // configuration text below is put together.
        port = freePort();
        wsPort = freePort();
        // The plug-in is listed by the name of its file, the handler by the controller class which
        // the plug-in registers. The two names must match WebConfig.so and "GetListOf".
        folders.emplace("{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":" + QByteArray::number(port)
                        + R"(,"maxThreads":64,"plugins":["WebConfig"],"handlers":[{"controller":"GetListOf"}]},"SocketIo":{"port":)"
                        + QByteArray::number(wsPort) + "}}");
        // The copy has to be in place before the server starts, since the configuration already
        // names the plug-in.
        QDir().mkpath(folders->app + "plugins");
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(ULVO_WEBCONFIG_PLUGIN), folders->app + "plugins/WebConfig.so"));
        ASSERT_TRUE(server.start(*folders));
        bodyFile = freshFolder(QStringLiteral("curl")) + QStringLiteral("/body");
    }

    // The body goes to a file and the status to the standard output, so the two never mix. The
    // switch -g turns off curl's own reading of brackets and braces in the address.
    Answer curl(const QString& path)
    {
        QByteArray out;
        // An answer without a body may leave no file behind. Removing the old one keeps the
        // previous answer from being read as this one.
        QFile::remove(bodyFile);
        // The limit given to run() lies above curl's own 60 seconds, so a request that hangs is
        // ended by curl, which still reports a status.
        run(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("-o"), bodyFile, QStringLiteral("-w"),
             QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("60"),
             QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)},
            &out, 90000);
        return Answer{out.toInt(), readFile(bodyFile)};
    }
    // Compact output (-c) without the closing line break lets the tests compare results with
    // literal text. Empty input gives empty output, not "[]".
    QByteArray jq(const QString& filter, const QByteArray& text)
    {
        QByteArray out;
        run(QStringLiteral("jq"), {QStringLiteral("-c"), filter}, &out, 60000, text);
        return out.trimmed();
    }
    // The names of a page.
    QByteArray names(const QString& query) { return jq(QStringLiteral("[.params[][0]]"), curl("/getlistof/params?" + query).body); }

    // Optional, because the session may be built only after application() has run. The folders
    // wait in the same way for the ports that startServer() picks.
    std::optional<realserver::Session> session;
    std::optional<Folders> folders;
    Server server;
    int port = 0;
    int wsPort = 0;
    QString bodyFile;
};

// The kinds as the tests store them. In the "type" argument of a query they are the letters a, d,
// s and o.
constexpr std::uint32_t A = CDescribeOfParameter::TypeAnalog;
constexpr std::uint32_t D = CDescribeOfParameter::TypeDiscrete;
constexpr std::uint32_t S = CDescribeOfParameter::TypeString;
constexpr std::uint32_t O = CDescribeOfParameter::TypeOutflow;

TEST_F(GetListOfTest, PagesCountMatchesAndFollowTheCache)
{
    // Every third parameter is a string, the others alternate by odd and even number: 10 strings,
    // 10 analog and 10 discrete, so "ad" has 20 matches.
    for (int i = 1; i <= 30; ++i)
        addParameter(std::uint16_t(i), i % 3 == 0 ? S : (i % 2 ? A : D), QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')));
    startServer();
    // Analog and discrete only; start counts matches, not list positions.
    const QByteArray first = names("folder=-1&count=5&start=0&type=ad");
    EXPECT_EQ(first, R"(["p01","p02","p04","p05","p07"])");
    // The first five matches end at p07, so start=5 must begin with p08. Counted by list position,
    // 5 would be the string p06 and the page would begin with p07.
    const QByteArray second = names("folder=-1&count=5&start=5&type=ad");
    EXPECT_EQ(second, R"(["p08","p10","p11","p13","p14"])");
    // A jump to a later page in a fresh query gives what paging there gives.
    names("folder=-1&count=5&start=0&type=da");
    // Reached straight from a first page under "da", without asking for the "ad" pages at 0 and 5.
    const QByteArray jumped = names("folder=-1&count=5&start=10&type=ad");
    // Another query comes between, then "ad" is stepped through 0, 5 and 10. The last step must
    // equal the jumped page.
    names("folder=-1&count=5&start=0&type=ads");
    names("folder=-1&count=5&start=0&type=ad");
    names("folder=-1&count=5&start=5&type=ad");
    EXPECT_EQ(names("folder=-1&count=5&start=10&type=ad"), jumped);
    EXPECT_EQ(jumped, R"(["p16","p17","p19","p20","p22"])");
    // The count over which the pages run; past the last match there is no body.
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=ad").body, "20");
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=").body, "30"); // no restriction: the list's size
    EXPECT_EQ(names("folder=-1&count=5&start=20&type=ad"), "[]"); // right after the last match
    // With 20 matches, start=20 still gives an empty page, while start=21 gives status 200 and no
    // body at all. The body is checked directly, as jq would print nothing for it.
    const Answer beyond = curl("/getlistof/params?folder=-1&count=5&start=21&type=ad");
    EXPECT_EQ(beyond.status, 200);
    EXPECT_TRUE(beyond.body.isEmpty()) << beyond.body.toStdString();
    // Entries: name, short name, identifier, folder identifier, kind; no kind letters: nothing.
    const Answer one = curl("/getlistof/params?folder=-1&count=1&start=0&type=s");
    EXPECT_EQ(jq(".params[0][4]", one.body), "\"s\"");
    EXPECT_EQ(jq(".params[0] | length", one.body), "5");
    // An empty type means different things to the two requests: countparams gave the whole list of
    // 30 above, a page stays empty.
    EXPECT_EQ(names("folder=-1&count=5&start=0&type="), "[]");
    EXPECT_EQ(names("folder=-1&count=0&start=0&type=ad"), "[]");
}

TEST_F(GetListOfTest, ConcurrentQueriesKeepTheirOwnPages)
{
    for (int i = 1; i <= 400; ++i)
        addParameter(std::uint16_t(i), i % 2 ? A : D, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')));
    startServer();
    // The queries differ in kinds or start, so an answer taken from another query's pages shows at
    // once. The 22nd analog parameter has the number 2 * 21 + 1 = 43, hence p043 first.
    const QByteArray paths[] = {"/getlistof/params?folder=-1&count=7&start=21&type=a",
                                "/getlistof/params?folder=-1&count=7&start=21&type=d",
                                "/getlistof/params?folder=-1&count=7&start=28&type=ad"};
    QByteArray expected[3];
    // The expected pages are fetched one after another before the threads start, which then only
    // read them. This uses request(), because curl() writes to the one bodyFile and cannot serve
    // several threads.
    for (int q = 0; q < 3; ++q)
        expected[q] = request(port, "GET", paths[q]).body;
    EXPECT_EQ(jq("[.params[][0]]", expected[0]), R"(["p043","p045","p047","p049","p051","p053","p055"])");
    // Threads only count differences and keep the last wrong answer under the lock; the verdict
    // falls on the test's own thread.
    std::atomic<int> wrong{0};
    std::mutex seenLock;
    QByteArray seen;
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([&, t] {
            // Each client from an address of its own: the server caps the connections of one.
            const std::string source = "127.0.0." + std::to_string(2 + t);
            for (int i = 0; i < 30; ++i) {
                // In the same round the six clients spread over the three queries, two on each,
                // and a client changes its query with each request.
                const int q = (t + i) % 3;
                const Reply reply = request(port, "GET", paths[q], QByteArray(), QByteArray(), source.c_str());
                if (reply.body != expected[q]) {
                    ++wrong;
                    std::lock_guard<std::mutex> hold(seenLock);
                    seen = reply.statusLine + " " + reply.body;
                }
            }
        });
    // After the joins no thread writes any more, so "seen" is read below without the lock.
    for (std::thread& c : clients)
        c.join();
    EXPECT_EQ(wrong.load(), 0) << seen.toStdString();
}

TEST_F(GetListOfTest, FolderSubtreesAndFolderList)
{
    // A chain F, G, H and a separate folder K. With one parameter in each and one at the root, the
    // names in an answer tell exactly which folders were searched.
    addFolder(1, -1, "F");
    addFolder(2, 1, "G");
    addFolder(3, 2, "H");
    addFolder(4, -1, "K");
    addParameter(1, A, "inF", 1);
    addParameter(2, D, "inG", 2);
    addParameter(3, O, "inH", 3);
    addParameter(4, A, "inK", 4);
    addParameter(5, A, "atRoot");
    startServer();
    EXPECT_EQ(names("folder=1&count=10&start=0&type=ado"), R"(["inF","inG","inH"])");
    EXPECT_EQ(names("folder=2&count=10&start=0&type=ado"), R"(["inG","inH"])");
    // A folder that does not exist gives an empty page, not the whole list.
    EXPECT_EQ(names("folder=99&count=10&start=0&type=ado"), "[]");
    EXPECT_EQ(curl("/getlistof/countparams?folder=1&type=ado").body, "3");
    const Answer list = curl("/getlistof/folders");
    EXPECT_EQ(list.status, 200);
    // Sorted, so that the order of the folder list does not matter here.
    EXPECT_EQ(jq("[.[].name] | sort", list.body), R"(["F","G","H","K"])");
    // The parent is given as a number: 2 is the identifier of G.
    EXPECT_EQ(jq("[.[] | select(.name==\"H\") | .parent]", list.body), "[2]");
    // The outflow parameter's kind reads "o".
    EXPECT_EQ(jq(".params[0][4]", curl("/getlistof/params?folder=3&count=1&start=0&type=o").body), "\"o\"");
}

TEST_F(GetListOfTest, TextModesOverTheServer)
{
    addParameter(1, A, QStringLiteral("Давление пара котла"), -1, QStringLiteral("ДПК"));
    addParameter(2, A, QStringLiteral("Температура котла"));
    addParameter(3, D, QStringLiteral("Pump 12 running"));
    startServer();
    // The letter w in the type asks for word beginnings. Both parts must begin a word, in any
    // order and case: "пара" and "котла" do, while the second name has no word beginning with
    // "пар".
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("КОТ пар"))),
              "[\"Давление пара котла\"]");
    // "отла" occurs only inside "котла", so word mode finds nothing.
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("отла"))), "[]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=ad&filtr=" + QUrl::toPercentEncoding(QStringLiteral("котла"))),
              "[\"Давление пара котла\",\"Температура котла\"]");
    // Found through the short name, in another letter case.
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=ad&filtr=" + QUrl::toPercentEncoding(QStringLiteral("дпк"))),
              "[\"Давление пара котла\"]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adr&filtr=" + QUrl::toPercentEncoding(QStringLiteral("^pump \\d+"))),
              "[\"Pump 12 running\"]");
    // A pattern that does not compile gives an empty page, not an error.
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adr&filtr=" + QUrl::toPercentEncoding(QStringLiteral("(bad"))), "[]");
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("pump run")))
                  .body,
              "1");
}

TEST_F(GetListOfTest, CatastrophicPatternsAreAnsweredInTime)
{
    // The digits at the end of each name keep the pattern below from matching, so the engine has
    // to try the ways of sharing out 250 letters between the two repetitions.
    for (int i = 1; i <= 2000; ++i)
        addParameter(std::uint16_t(i), A, QString(250, QLatin1Char('a')) + QString::number(i));
    startServer();
    // Nested repetition over long names backtracks without end; the scan stops and says 503.
    const QString evil = QUrl::toPercentEncoding(QStringLiteral("^(a+)+$"));
    // Cleared first, so that the line looked for below comes from these two requests.
    pagerecorder::clear();
    const Answer page = curl("/getlistof/params?folder=-1&count=10&start=0&type=ar&filtr=" + evil);
    const Answer count = curl("/getlistof/countparams?folder=-1&type=ar&filtr=" + evil);
    EXPECT_EQ(page.status, 503) << page.body.toStdString();
    EXPECT_EQ(count.status, 503) << count.body.toStdString();
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("ran longer than 2000 ms and was stopped")));
    // Afterwards the server answers as before.
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=a").body, "2000");
}

TEST(WebConfigPlugin, MetadataInterfaceAndRegistration)
{
    application();
    QPluginLoader loader(QString::fromUtf8(ULVO_WEBCONFIG_PLUGIN));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "org.norvane.WebConfig");
    EXPECT_EQ(meta.value("className").toString(), "WebConfig");
    // Empty, because the plug-in's metadata macro names no JSON file.
    EXPECT_EQ(meta.value("MetaData").toObject(), QJsonObject());
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    // The cast must work by the interface's identifier and by its class name; qobject_cast below
    // relies on the identifier.
    EXPECT_NE(instance->qt_metacast("org.norvane.HttpGatePluginInterface"), nullptr);
    EXPECT_NE(instance->qt_metacast("HttpGatePlugin"), nullptr);
    auto* plugin = qobject_cast<HttpGatePlugin*>(instance);
    ASSERT_NE(plugin, nullptr);
    ControllersFactory factory;
    // The factory's entries are static and shared by the process, so an entry left by another test
    // has to go first.
    plugin->unregisterControllers(factory);
    EXPECT_FALSE(ControllersFactory::contains("GetListOf"));
    // An entry of that name that is there already stays.
    ControllersFactory::add("GetListOf", [](QObject* parent) -> Controller* { return new Controller(parent); });
    plugin->registerControllers(factory);
    Controller* made = ControllersFactory::createObject("GetListOf", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->metaObject()->className(), "Controller");
    delete made;
    plugin->unregisterControllers(factory);
    plugin->registerControllers(factory);
    made = ControllersFactory::createObject("GetListOf", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->metaObject()->className(), "GetListOf");
    delete made;
    // The one instance of the process.
    EXPECT_EQ(QPluginLoader(QString::fromUtf8(ULVO_WEBCONFIG_PLUGIN)).instance(), instance);
}

TEST_F(GetListOfTest, PluginRegistersItsControllerAndViewLink)
{
    addParameter(1, A, "x");
    startServer();
    EXPECT_TRUE(ControllersFactory::contains("GetListOf"));
    // The server shipped the parameter manager's page below the application web folder.
    EXPECT_TRUE(QFile::exists((QString::fromUtf8(ULVO_OUTPUT_WEB) + QStringLiteral("/www/manageparams/index.html"))));
    QJsonArray links;
    // The controller is made, used and deleted on the server's thread. A failed ASSERT in here
    // leaves only the lambda; links then stays empty and the size check below ends the test.
    server.onThread([&] {
        Controller* controller = ControllersFactory::createObject("GetListOf", nullptr);
        ASSERT_NE(controller, nullptr);
        controller->appendViewLink(links);
        delete controller;
    });
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].toObject().value("url").toString(), QStringLiteral("/manageparams/index.html"));
    EXPECT_EQ(links[0].toObject().value("title").toString(), QStringLiteral("Менеджер параметров"));
    EXPECT_EQ(links[0].toObject().value("img").toString(), QStringLiteral("/img/manageparams.svg"));
}

TEST_F(GetListOfTest, TenThousandParametersPageAlikeWhetherSteppedOrJumped)
{
    addFolder(1, -1, "Boiler");
    addFolder(2, 1, "Burner");
    for (int i = 1; i <= 10000; ++i) {
        // The four kinds take turns, 2500 of each. Multiples of 3 go to Burner (3333), remainder 1
        // to Boiler (3334) and the rest to the root, so the subtree of Boiler holds 6667.
        const std::uint32_t type = i % 4 == 0 ? D : (i % 4 == 1 ? A : (i % 4 == 2 ? S : O));
        addParameter(std::uint16_t(i), type, QStringLiteral("Parameter %1 %2").arg(i % 7 == 0 ? "pump" : "valve").arg(i),
                     i % 3 == 0 ? 2 : (i % 3 == 1 ? 1 : -1));
    }
    startServer();
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=adso").body, "10000");
    EXPECT_EQ(curl("/getlistof/countparams?folder=1&type=adso").body, "6667");
    EXPECT_EQ(curl("/getlistof/countparams?folder=2&type=adso").body, "3333");
    int pumps = 0;
    // Multiples of 7 are pumps, and only remainders 0 and 1 by 4 are discrete or analog, which
    // makes 714.
    for (int i = 7; i <= 10000; i += 7)
        pumps += i % 4 == 0 || i % 4 == 1;
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=adw&filtr=pump").body, QByteArray::number(pumps));
    // Every page of the pump parameters of the boiler, stepped, and the same pages jumped to
    // under a fresh query: together they are the whole set, each once, in list order.
    const QString q = QStringLiteral("folder=1&count=100&type=adsow&filtr=PUMP");
    const QByteArray total = curl("/getlistof/countparams?" + q).body;
    QByteArray stepped;
    // There are 952 such pumps, so ten pages are fetched and the last holds 52 names.
    for (int start = 0; start < total.toInt(); start += 100)
        stepped += names(q + QStringLiteral("&start=%1").arg(start));
    // The pages lie end to end as separate arrays. For example ["a"]["b"] becomes [["a"],["b"]]
    // and, flattened, ["a","b"].
    const QByteArray all = jq("flatten", "[" + stepped.replace("][", "],[") + "]");
    EXPECT_EQ(jq("length", all), total);
    // As many different names as names in all: no parameter came twice at a page border.
    EXPECT_EQ(jq("unique | length", all), total);
    EXPECT_EQ(jq("[.[] | select(test(\"pump\") | not)] | length", all), "0");
    // A query with other kinds comes between, so start=900 is not the continuation of the stepping
    // above.
    names(QStringLiteral("folder=1&count=100&type=adw&filtr=pump&start=0"));
    EXPECT_EQ(names(q + "&start=900"), jq(".[900:1000]", all));
    // A regular expression over the identifiers' numbers in names.
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=ar&filtr=" + QUrl::toPercentEncoding("valve 1\\d{3}$")).body,
              QByteArray::number([] {
                  // Analog valves from 1000 to 1999: 250 numbers leave remainder 1 by 4, and 36 of
                  // them are multiples of 7, which leaves 214.
                  int n = 0;
                  for (int i = 1000; i <= 9999; ++i)
                      n += (i % 4 == 1 && i % 7 != 0) && i < 2000;
                  return n;
              }()));
}

TEST_F(GetListOfTest, SocketClientsHearAppendsAndChanges)
{
    QString why;
    if (!channeltesting::nodeAvailable(&why))
        GTEST_SKIP() << why.toStdString();
    CDescribe* first = addParameter(1, A, "first");
    startServer();
    EXPECT_EQ(names("folder=-1&count=10&start=0&type=a"), R"(["first"])");
    channeltesting::NodePeer peer;
    peer.connect(QStringLiteral("http://127.0.0.1:%1/getlistof").arg(wsPort));
    ASSERT_GE(peer.waitForEvent("connect"), 0) << QJsonDocument(QJsonArray::fromVariantList([&] {
        QVariantList all;
        for (const QJsonObject& e : peer.events())
            all.append(e.toVariantMap());
        return all;
    }())).toJson().toStdString();
    // The connection is counted on the server's thread; an append after that is heard.
    ASSERT_TRUE(eventually([&] {
        addParameter(std::uint16_t(100 + peer.events().size()), A, "probe");
        return peer.waitForEvent("describeAppended", 0, 500) >= 0;
    }));
    const int appended = peer.waitForEvent("describeAppended");
    EXPECT_TRUE(peer.event(appended).value("data").toObject().value("index").isString());
    // Waiting from this position on skips the events that came before the change.
    const int before = peer.events().size();
    ASSERT_TRUE(session->change(CGID_List::GID_ListOfParameter, first->idRecord, [](CDescribe& r) {
        static_cast<CDescribeOfParameter&>(r).SetName("renamed");
    }));
    const int changed = peer.waitForEvent("describeChanged", before);
    ASSERT_GE(changed, 0);
    // The renamed parameter was added first, so its index is 0, sent as text and with nothing
    // beside it.
    EXPECT_EQ(peer.event(changed).value("data").toObject(), (QJsonObject{{"index", "0"}}));
    // The pages follow: the renamed parameter and the appended ones are found.
    EXPECT_TRUE(eventually([&] { return jq(".[0]", names("folder=-1&count=10&start=0&type=a")) == "\"renamed\""; }));
    EXPECT_EQ(names("folder=-1&count=10&start=0&type=a&filtr=first"), "[]");
    // Compared with zero only, since the number of probes depends on how often the append had to
    // be repeated.
    EXPECT_NE(curl("/getlistof/countparams?folder=-1&type=a&filtr=probe").body, "0");
}

TEST_F(GetListOfTest, TheParameterManagerInABrowser)
{
    if (!QFile::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    addFolder(1, -1, "Котельная");
    addFolder(2, 1, "Горелка");
    for (int i = 1; i <= 120; ++i)
        addParameter(std::uint16_t(i), i % 2 ? A : D, QStringLiteral("Параметр %1").arg(i), i % 2 ? 1 : 2,
                     QStringLiteral("П%1").arg(i));
    startServer();
    const QString shipped = (QString::fromUtf8(ULVO_OUTPUT_WEB) + QStringLiteral("/"));
    // The shipped pages are copied into this test's own web folder, from which its server answers.
    ASSERT_EQ(run("cp", {"-r", shipped + "www/.", folders->app + "www/"}), 0);
    const QString profile = folders->root + "/profile";
    // The virtual time lets the page's scripts and requests run before the document is dumped, and
    // the profile lies in the test's own folder.
    const QStringList flags{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--user-data-dir=" + profile, "--virtual-time-budget=5000"};
    const QString page = QStringLiteral("http://127.0.0.1:%1/manageparams/index.html").arg(port);
    QByteArray dom;
    ASSERT_EQ(runChromium({port, wsPort}, flags + QStringList{"--dump-dom", page}, &dom), 0) << dom.toStdString();
    const QString text = QString::fromUtf8(dom);
    EXPECT_TRUE(text.contains(QStringLiteral("<td>Параметр 50</td>"))) << dom.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<td>Параметр 51</td>"))) << "one page of 50";
    EXPECT_TRUE(text.contains(QStringLiteral("1–50 из 120")));
    EXPECT_TRUE(text.contains(QStringLiteral("Горелка")));
    const QString shot = (QString::fromUtf8(ULVO_SHOT_DIR) + QStringLiteral("/manageparams.png"));
    // An old picture is removed first, so the size check below can only pass on a new one.
    QFile::remove(shot);
    runChromium({port, wsPort}, flags + QStringList{"--window-size=1000,700", "--screenshot=" + shot, page});
    EXPECT_GT(QFileInfo(shot).size(), 1000);
}

} // namespace
