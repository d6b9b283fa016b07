// The plug-in WebConfig loaded by the web server from its application web folder, over the real
// data server, as curl and jq see it: pages, the page cache, folder subtrees, the three text
// modes, kinds, counts, folders, the view link, and searches that run too long.
#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "web/controller.h"
#include "web/controllersfactory.h"
#include "web/tests/webtesting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstring>
#include <optional>

using namespace webtesting;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

class GetListOfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
    }
    void TearDown() override
    {
        server.stop();
        session.reset();
    }

    void addFolder(std::int32_t id, std::int32_t parent, const char* name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
        auto* r = static_cast<CDescribeOfFolder*>(image);
        r->gid = CGID_Folder(id);
        r->gidParent = CGID_Folder(parent);
        std::strncpy(r->name, TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name)).constData(),
                     sizeof r->name - 1);
        EXPECT_NE(session->add(CGID_List::GID_ListOfFolder, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }
    // Parameter `number` of station 1.
    void addParameter(std::uint16_t number, std::uint32_t type, const QString& name, std::int32_t folder = -1,
                      const QString& shortName = QString())
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = type;
        r->gidFolder = CGID_Folder(folder);
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
        r->SetShortName(TextCodecWindows1251::instance()->fromUnicode(shortName).constData());
        EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }

    // The web server with the plug-in copied into its application web folder.
    void startServer()
    {
        port = freePort();
        folders.emplace(webJson(port, R"([{"controller":"GetListOf"}])", R"(,"plugins":["WebConfig"])"));
        QDir().mkpath(folders->app + "plugins");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ULVO_WEBCONFIG_PLUGIN), folders->app + "plugins/WebConfig.so"));
        ASSERT_TRUE(server.start(*folders));
        bodyFile = freshFolder(QStringLiteral("curl")) + QStringLiteral("/body");
    }

    Answer curl(const QString& path)
    {
        QByteArray out;
        QFile::remove(bodyFile);
        run(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("-o"), bodyFile, QStringLiteral("-w"),
             QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("60"),
             QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)},
            &out, 90000);
        return Answer{out.toInt(), readFile(bodyFile)};
    }
    QByteArray jq(const QString& filter, const QByteArray& text)
    {
        QByteArray out;
        run(QStringLiteral("jq"), {QStringLiteral("-c"), filter}, &out, 60000, text);
        return out.trimmed();
    }
    // The names of a page.
    QByteArray names(const QString& query) { return jq(QStringLiteral("[.params[][0]]"), curl("/getlistof/params?" + query).body); }

    std::optional<realserver::Session> session;
    std::optional<Folders> folders;
    Server server;
    int port = 0;
    QString bodyFile;
};

constexpr std::uint32_t A = CDescribeOfParameter::TypeAnalog;
constexpr std::uint32_t D = CDescribeOfParameter::TypeDiscrete;
constexpr std::uint32_t S = CDescribeOfParameter::TypeString;
constexpr std::uint32_t O = CDescribeOfParameter::TypeOutflow;

TEST_F(GetListOfTest, PagesCountMatchesAndFollowTheCache)
{
    for (int i = 1; i <= 30; ++i)
        addParameter(std::uint16_t(i), i % 3 == 0 ? S : (i % 2 ? A : D), QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')));
    startServer();
    // Analog and discrete only; start counts matches, not list positions.
    const QByteArray first = names("folder=-1&count=5&start=0&type=ad");
    EXPECT_EQ(first, R"(["p01","p02","p04","p05","p07"])");
    const QByteArray second = names("folder=-1&count=5&start=5&type=ad");
    EXPECT_EQ(second, R"(["p08","p10","p11","p13","p14"])");
    // A jump to a later page in a fresh query gives what paging there gives.
    names("folder=-1&count=5&start=0&type=da");
    const QByteArray jumped = names("folder=-1&count=5&start=10&type=ad");
    names("folder=-1&count=5&start=0&type=ads");
    names("folder=-1&count=5&start=0&type=ad");
    names("folder=-1&count=5&start=5&type=ad");
    EXPECT_EQ(names("folder=-1&count=5&start=10&type=ad"), jumped);
    EXPECT_EQ(jumped, R"(["p16","p17","p19","p20","p22"])");
    // The count over which the pages run; past the last match there is no body.
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=ad").body, "20");
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=").body, "30"); // no restriction: the list's size
    EXPECT_EQ(names("folder=-1&count=5&start=20&type=ad"), "[]"); // right after the last match
    const Answer beyond = curl("/getlistof/params?folder=-1&count=5&start=21&type=ad");
    EXPECT_EQ(beyond.status, 200);
    EXPECT_TRUE(beyond.body.isEmpty()) << beyond.body.toStdString();
    // Entries: name, short name, identifier, folder identifier, kind; no kind letters: nothing.
    const Answer one = curl("/getlistof/params?folder=-1&count=1&start=0&type=s");
    EXPECT_EQ(jq(".params[0][4]", one.body), "\"s\"");
    EXPECT_EQ(jq(".params[0] | length", one.body), "5");
    EXPECT_EQ(names("folder=-1&count=5&start=0&type="), "[]");
    EXPECT_EQ(names("folder=-1&count=0&start=0&type=ad"), "[]");
}

TEST_F(GetListOfTest, FolderSubtreesAndFolderList)
{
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
    EXPECT_EQ(names("folder=99&count=10&start=0&type=ado"), "[]");
    EXPECT_EQ(curl("/getlistof/countparams?folder=1&type=ado").body, "3");
    const Answer list = curl("/getlistof/folders");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(jq("[.[].name] | sort", list.body), R"(["F","G","H","K"])");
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
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("КОТ пар"))),
              "[\"Давление пара котла\"]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("отла"))), "[]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=ad&filtr=" + QUrl::toPercentEncoding(QStringLiteral("котла"))),
              "[\"Давление пара котла\",\"Температура котла\"]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=ad&filtr=" + QUrl::toPercentEncoding(QStringLiteral("дпк"))),
              "[\"Давление пара котла\"]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adr&filtr=" + QUrl::toPercentEncoding(QStringLiteral("^pump \\d+"))),
              "[\"Pump 12 running\"]");
    EXPECT_EQ(names("folder=-1&count=9&start=0&type=adr&filtr=" + QUrl::toPercentEncoding(QStringLiteral("(bad"))), "[]");
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=adw&filtr=" + QUrl::toPercentEncoding(QStringLiteral("pump run")))
                  .body,
              "1");
}

TEST_F(GetListOfTest, CatastrophicPatternsAreAnsweredInTime)
{
    for (int i = 1; i <= 2000; ++i)
        addParameter(std::uint16_t(i), A, QString(250, QLatin1Char('a')) + QString::number(i));
    startServer();
    // Nested repetition over long names backtracks without end; the scan stops and says 503.
    const QString evil = QUrl::toPercentEncoding(QStringLiteral("^(a+)+$"));
    const Answer page = curl("/getlistof/params?folder=-1&count=10&start=0&type=ar&filtr=" + evil);
    const Answer count = curl("/getlistof/countparams?folder=-1&type=ar&filtr=" + evil);
    for (const Answer& a : {page, count})
        EXPECT_TRUE(a.status == 503 || (a.status == 200 && (a.body == "0" || a.body == R"({"params":[]})")))
            << a.status << " " << a.body.toStdString();
    // Afterwards the server answers as before.
    EXPECT_EQ(curl("/getlistof/countparams?folder=-1&type=a").body, "2000");
}

TEST_F(GetListOfTest, PluginRegistersItsControllerAndViewLink)
{
    addParameter(1, A, "x");
    startServer();
    EXPECT_TRUE(ControllersFactory::contains("GetListOf"));
    // The server shipped the parameter manager's page below the application web folder.
    EXPECT_TRUE(QFile::exists(QStringLiteral(ULVO_OUTPUT_WEB "/www/manageparams/index.html")));
    QJsonArray links;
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

} // namespace
