// The mimic-scheme publishing read by its other reader: a scheme uploaded to the web server is
// converted by the real converter into the project's "web/www/hmi/content/parameters.json", and
// the Outflows device, loaded by name into the same station process on the real data server,
// reads that file and makes one outflow parameter for the scheme that follows the scheme's
// parameters. Republishing with another parameter is read again.
//
// One test: Outflows fixes its file's path when it is first loaded, so the project folder is
// that of the one data-server session of this process.
#include "core/plugin/tests/devicetesting.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/environment/projectenv.h"
#include "web/controllers/accounts.h"
#include "web/schemes/hmicontroller.h"
#include "web/tests/webtesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <optional>

using namespace webtesting;
using devicetesting::CountingOwner;
using testsupport::pumpUntil;

namespace {

const QByteArray kAdmin = "Authorization: Basic " + QByteArray("admin:s3cret").toBase64() + "\r\n";
const QString kOutflowPrefix = QStringLiteral("Нештатные ситуации. ");

// A scheme as the model space exports it: the pump shows parameter 1.2, its valve the
// parameters `valve` names.
QByteArray schemeXml(const QList<QByteArray>& valve)
{
    QByteArray components;
    for (const QByteArray& gid : valve)
        components += "<Component refs=\"1\" gid=\"" + gid + "\" name=\"Valve\"/>";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ulvo>
    <node id="500" name="План" lastModified="1">
        <node id="501" name="Насос" lastModified="1">
            <Component refs="1" gid="1.2" name="Pump"/>
            <node id="502" name="Клапан" lastModified="1">)" +
           components + R"(</node>
        </node>
    </node>
    <resource/>
</ulvo>
)";
}

QString allLines()
{
    QStringList texts;
    for (const pagerecorder::Line& line : pagerecorder::lines())
        texts.append(line.text);
    return texts.join('\n');
}

// How many sources the device's last reading gave the scheme ("<name> [<count>]"); -1 when it
// has not read it since the lines were cleared.
int sources(const QString& scheme)
{
    int count = -1;
    const QString head = scheme + QStringLiteral(" [");
    for (const pagerecorder::Line& line : pagerecorder::lines())
        if (line.text.startsWith(head) && line.text.endsWith(QLatin1Char(']')))
            count = line.text.mid(head.size(), line.text.size() - head.size() - 1).toInt();
    return count;
}

bool traced(const QString& text)
{
    for (const pagerecorder::Line& line : pagerecorder::lines())
        if (line.text == text)
            return true;
    return false;
}

struct OutflowsReadingTest : ::testing::Test {
    void SetUp() override
    {
        devicetesting::application();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        pagerecorder::clear();
        for (std::uint16_t number : {1, 2, 3}) {
            CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
            auto* r = static_cast<CDescribeOfParameter*>(image);
            r->gid = CGID_Par(1, number);
            r->type = CDescribeOfParameter::TypeDiscrete;
            r->status |= CDescribe::StatusEnableWork;
            r->SetName(("P" + std::to_string(number)).c_str());
            EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr);
            CDescribe::ReleaseDescribe(image);
        }
    }
    void TearDown() override
    {
        server.stop();
        session.reset();
    }

    // The names of the outflow parameters in the store.
    QStringList outflowNames()
    {
        QStringList names;
        for (CDescribe* record : session->records(CGID_List::GID_ListOfParameter)) {
            const QString name = TextCodecWindows1251::instance()->toUnicode(
                static_cast<CDescribeOfParameter*>(record)->GetName());
            if (name.startsWith(kOutflowPrefix))
                names.append(name);
        }
        return names;
    }

    std::optional<realserver::Session> session;
    Server server;
};

TEST_F(OutflowsReadingTest, TheOutflowsDeviceReadsWhatTheWebServerPublishes)
{
    // The web server's project web folder is the project's "web/", where Outflows looks.
    const QString project = QString::fromStdString(session->folder());
    const int port = freePort();
    Folders folders("{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":" + QByteArray::number(port) +
                    ",\"handlers\":[{\"controller\":\"AuthenticationController\",\"writeRoles\":[\"admin\"]},"
                    "{\"controller\":\"HMIController\"}]},\"SocketIo\":{\"port\":" +
                    QByteArray::number(freePort()) + "}}");
    folders.prj = project + "/web/";
    QDir().mkpath(folders.prj);
    writeFile(folders.prj + "accounts.json",
              JsonAccountProvider::toJson({Account{"Admin", JsonAccountProvider::hashPassword("s3cret"), "admin", {}}}));
    writeFile(folders.app + "bin/.keep", "");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(ULVO_SKEMVEC), folders.app + "bin/Skemvec"));
    ASSERT_TRUE(server.start(folders));

    auto publish = [&](const QList<QByteArray>& valve) {
        QByteArray headers = kAdmin;
        const QByteArray body = multipartBody({{"hmi/plan.xml", schemeXml(valve)}}, headers);
        const Reply reply = request(port, "POST", "/hmi/upload", headers, body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body.contains("succeeded")) << reply.body.toStdString();
    };
    publish({"1.1"});
    const QString file = project + "/web/www/hmi/content/parameters.json";
    ASSERT_TRUE(QFileInfo(file).size() > 0);

    // The device of the station process, loaded by name as the station loads it.
    ASSERT_EQ(UlvoRegister("Outflows"), 1) << devicetesting::pluginFile("Outflows");
    CountingOwner owner;
    ASSERT_EQ(owner.OpenInner("Outflows"), 1);
    ASSERT_TRUE(pumpUntil([&] { return owner.initialized > 0; }));

    // It read the file the web server wrote: scheme "plan" and the parameters of its nodes, one
    // outflow parameter made for it with the archive and folder of outflows.
    EXPECT_TRUE(pumpUntil([&] { return sources("plan") >= 0; })) << allLines().toStdString();
    const int first = sources("plan");
    EXPECT_GE(first, 2) << "1.2 and 1.1";
    EXPECT_TRUE(traced(QStringLiteral("end read mnemoscheme")));
    EXPECT_FALSE(pagerecorder::anyLineContains(QStringLiteral("file not open")));
    EXPECT_FALSE(traced(QStringLiteral("empty file created"))) << "the published file was there";
    EXPECT_TRUE(pumpUntil([&] { return outflowNames() == QStringList{kOutflowPrefix + "plan"}; }))
        << outflowNames().join(',').toStdString();

    // Republished with a third parameter beside the two: read again (10 s after the change, in
    // server time), the same outflow parameter now follows one more.
    pagerecorder::clear();
    publish({"1.1", "1.3"});
    EXPECT_TRUE(QFile(file).open(QIODevice::ReadOnly) && QFile(file).size() > 0);
    EXPECT_TRUE(pumpUntil([&] { return sources("plan") >= 0; }, std::chrono::seconds(60))) << allLines().toStdString();
    EXPECT_EQ(sources("plan"), first + 1);
    EXPECT_EQ(outflowNames(), QStringList{kOutflowPrefix + "plan"}) << "one outflow parameter per scheme";

    // Let go, the device closes its manager before the data server goes.
    owner.ReleaseInnerDevice();
    EXPECT_TRUE(pumpUntil([] { return traced(QStringLiteral("close")); }));
    server.stop();
}

} // namespace
