// Models sent to the web server (as XML) and to the update server (as a packed model file): one
// multipart upload each, parsed on the server side by Python's email package (a stand-in server
// on a loopback port of its own choosing); the server's answer shown to the user; nothing sent
// without an address, a model or a Yes.
#include "devicespace.h"

#include "core/plugin/applicationconfig.h"

#include "platform/win/time.h"
#include "tests/support/jsonlineserver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <libconfig.h++>

using namespace phm;

namespace {

// The stand-in server; its requests as JSON objects.
class UploadServer : public testsupport::JsonLineServer {
public:
    // The mode, when given, becomes a second argument after the script's path. Without one the
    // script runs with its path alone.
    explicit UploadServer(const char* mode = nullptr)
        : JsonLineServer(mode ? QStringList{QString::fromUtf8(UPLOAD_SERVER_PY), QString::fromLatin1(mode)}
                              : QStringList{QString::fromUtf8(UPLOAD_SERVER_PY)},
                         200)
    {
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
};

// The script hands the contents over in base64, so that binary parts survive the JSON. A part
// without a body gives an empty array.
QByteArray body(const QJsonObject& part) { return QByteArray::fromBase64(part.value("body").toString().toLatin1()); }

class Exchange : public testspace::DeviceSpaceTest {
protected:
    // The base fixture is set up first. The server is a member and already exists here, and a
    // failed assertion in SetUp keeps the test body from running.
    void SetUp() override
    {
        DeviceSpaceTest::SetUp();
        ASSERT_GT(server.port(), 0) << "the stand-in server did not start";
    }
    UploadServer server;
};

// xmllint's verdict on a document.
int xmllint(const QByteArray& xml)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    p.write(xml);
    // The lone dash makes xmllint read its standard input. Closing the channel marks the end of
    // the document; without it the tool would go on waiting for more.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Zero means well-formed, and a crash of the tool counts as -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST_F(Exchange, TheWebServerGetsTheXmlExportAndTheFurtherFileInOneUpload)
{
    auto s = space();
    s->load();
    RootModelPtr pump(new RootModel(QString::fromUtf8("Насос 1"), UniqueId(5)));
    s->_slotCreateModel(pump, nullptr);
    // The name holds characters that XML must escape. If the export wrote them raw, xmllint would
    // reject the document.
    ModelPtr part(new Model(QStringLiteral("a<b & \"c\""), UniqueId(6)));
    s->_slotCreateModel(part, pump);
    const QString further = file("extra.txt");
    {
        // The block closes the file, so its bytes are on disk before the upload reads them.
        QFile f(further);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("further bytes");
    }
    answer = IDOK;
    s->saveModelToHttpGate(server.address(), pump, further);
    // The open content is saved once for the upload, so unsaved edits are part of what is sent.
    EXPECT_EQ(s->savedOpenContent, 1);
    const QList<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject r = requests.first();
    EXPECT_EQ(r.value("path").toString(), QStringLiteral("/repository/upload"));
    EXPECT_EQ(r.value("agent").toString(), QStringLiteral("Tyvela.OscViewer/1.0"));
    const QJsonArray parts = r.value("parts").toArray();
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject xml = parts.at(0).toObject();
    EXPECT_EQ(xml.value("name").toString(), QStringLiteral("file"));
    // The name in the upload is a fixed prefix and the model's name with its suffix. The further
    // file likewise loses its folder and keeps only "extra.txt".
    EXPECT_EQ(xml.value("filename").toString(), QString::fromUtf8("OscViewer\\Насос 1.xml"));
    EXPECT_EQ(xml.value("type").toString(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(xml.value("encoding").toString(), QStringLiteral("binary"));
    EXPECT_EQ(xmllint(body(xml)), 0) << body(xml).toStdString();
    EXPECT_EQ(parts.at(1).toObject().value("filename").toString(), QStringLiteral("OscViewer\\extra.txt"));
    EXPECT_EQ(body(parts.at(1).toObject()), QByteArray("further bytes"));
    const QJsonObject info = parts.at(2).toObject();
    EXPECT_EQ(info.value("name").toString(), QStringLiteral("info"));
    // Counts the files alone: the XML and the further file make two, and this info part is left
    // out.
    EXPECT_EQ(body(info), QByteArray("upload 2 file(s)"));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last(), QStringLiteral("stored 2 file(s) & <ok>")) << "the server's answer";
    // A copy went, the caller's file stays.
    QFile kept(further);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the further file is the caller's";
    EXPECT_EQ(kept.readAll(), QByteArray("further bytes"));

    // Without an address or a model: nothing sent, nothing shown.
    const int shown = boxes.size();
    s->saveModelToHttpGate(QString(), pump, QString());
    s->saveModelToHttpGate(server.address(), nullptr, QString());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(boxes.size(), shown);
}

TEST_F(Exchange, TheUpdateServerGetsThePackedModelAfterAYes)
{
    ApplicationConfig settings;
    libconfig::Setting& group = settings.config().getRoot().add("updateServer", libconfig::Setting::TypeGroup);
    // The setting ends in "/update", yet the address read back below stops at the port. The upload
    // then goes to "/upload" on that server, so the configured path is not used for it.
    group.add("address", libconfig::Setting::TypeString) = ("http://" + server.address() + "/update").toStdString();
    setApplicationConfig(&settings);
    // Declared after the settings and so destroyed before them: the published pointer is cleared
    // while its target still exists, also when an assertion leaves the test early.
    struct Unpublish {
        ~Unpublish() { setApplicationConfig(nullptr); }
    } unpublish;
    EXPECT_EQ(Space::getAddressUpdateServer(), QStringLiteral("http://") + server.address());

    auto s = space();
    s->load();
    RootModelPtr pump(new RootModel(QString::fromUtf8("Насос 1"), UniqueId(5)));
    s->_slotCreateModel(pump, nullptr);
    answer = IDNO;
    s->saveModelToUpdateServer(pump);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QString::fromUtf8("Отправить Насос 1 на сервер обновления?"));
    EXPECT_TRUE(server.requests().isEmpty()) << "No sends nothing";

    answer = IDYES;
    s->saveModelToUpdateServer(pump);
    const QList<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonArray parts = requests.first().value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(requests.first().value("path").toString(), QStringLiteral("/upload"));
    EXPECT_EQ(parts.at(0).toObject().value("filename").toString(), QString::fromUtf8("OscViewer\\Насос 1.oscx"));
    // These four bytes open a ZIP archive's first entry.
    EXPECT_TRUE(body(parts.at(0).toObject()).startsWith("PK\x03\x04")) << "a packed model file";
    EXPECT_EQ(body(parts.at(1).toObject()), QByteArray("upload 1 file(s)"));
}

TEST_F(Exchange, AStalledServerEndsTheUploadAtTheTimeLimitAsAFailure)
{
    // A second server beside the fixture's own, started in the mode that leaves a request without
    // an answer.
    UploadServer stalled("stall");
    ASSERT_GT(stalled.port(), 0);
    // The minute's limit follows the time scale: a thirtieth of it here.
    win::setTimeScale(30);
    // Restores the scale at every exit from the test, so that later tests run at normal speed.
    struct Unscale {
        ~Unscale() { win::setTimeScale(1); }
    } unscale;
    auto s = space();
    s->load();
    RootModelPtr pump(new RootModel(QStringLiteral("Pump"), UniqueId(5)));
    s->_slotCreateModel(pump, nullptr);
    answer = IDOK;
    const int shown = boxes.size();
    s->saveModelToHttpGate(stalled.address(), pump, QString());
    ASSERT_EQ(boxes.size(), shown + 1) << boxes.join(QStringLiteral(" | ")).toStdString();
    // The message names the nominal limit and not the two seconds really waited.
    EXPECT_EQ(boxes.last(), QStringLiteral("The server did not answer within 60 s."));
    EXPECT_TRUE(stalled.requests().isEmpty()) << "nothing was answered";
}
