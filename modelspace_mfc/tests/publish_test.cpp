// Publishing a model to the update server: the multipart request read by Python's http.server and
// email package; a failing and a stalled server; the file removed in every case.
#include "modelspace_mfc/tests/viewerspace.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/upload/httpuploader_p.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <libconfig.h++>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace phm;

namespace {

// An update server: "ok" answers 200 and writes what the email package parsed of the body; "fail"
// answers 500; "stall" reads the request and never answers. Prints its port first.
const char* const kServer = R"PY(
import sys, re, http.server, email.parser, time
mode, out = sys.argv[1], sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        if mode == 'stall':
            time.sleep(3600)
        msg = email.parser.BytesParser().parsebytes(
            b'Content-Type: ' + self.headers['Content-Type'].encode() + b'\r\n\r\n' + body)
        with open(out, 'w', encoding='utf-8') as f:
            f.write(self.path + '\n')
            for part in msg.get_payload():
                payload = part.get_payload(decode=True)
                # The file name as the header carries it (the email package would unquote "\\").
                m = re.search(r'filename="([^"]*)"', part.get('Content-Disposition'))
                name = m.group(1) if m else None
                f.write('%s|%s|%s|%s|%s\n' % (part.get_param('name', header='content-disposition'),
                    name, part.get_content_type(), part.get('Content-Transfer-Encoding'),
                    payload[:8].hex() if name else payload.decode('latin-1')))
        code = 200 if mode == 'ok' else 500
        self.send_response(code)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        reply = ('Принято' if code == 200 else 'broken').encode()
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// Creates the application only if the process has none yet. Qt keeps references to argc and argv,
// so they are static and live as long as the instance, which is never deleted.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "modelspace_mfc_publish_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)instance;
    return *QCoreApplication::instance();
}

class PublishTest : public ViewerSpaceTest {
protected:
    void SetUp() override
    {
        app();
        prepareSpace(11);
        // Answers yes to questions, so publishing goes ahead without a user, and OK to plain
        // messages. Each text is kept in order, which lets the tests tell the question from the
        // result.
        previous = win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return r.type & MB_YESNO ? IDYES : IDOK;
        });
        space.Create(context);
    }
    void TearDown() override
    {
        // The space is destroyed while the sink is still installed, so a message raised on closing
        // does not wait for a user.
        space.Destroy();
        win::setMessageBoxSink(previous);
        // Takes back the global pointer that serve() set, so that it does not outlast the test.
        setApplicationConfig(nullptr);
        // The script serves forever and a stalled request sleeps for an hour, so the process has
        // to be killed; waiting for its end leaves no child behind.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }
    // Starts the server and points the settings at it.
    void serve(const char* mode)
    {
        // Call it once per test: libconfig refuses to add a second "updateServer" group to the
        // same settings.
        const std::string script = oletest::tempPath("server.py");
        oletest::writeFile(script, kServer);
        parsed = oletest::tempPath("parsed.txt");
        server.start(QStringLiteral("/usr/bin/python3"), {QString::fromStdString(script), mode, QString::fromStdString(parsed)});
        // A failed ASSERT leaves only this helper, not the test that called it, which then runs on
        // without a server.
        ASSERT_TRUE(server.waitForStarted());
        // The server binds port 0, lets the system pick a free port and prints it. Reading that
        // line also proves that it is listening before the first request is sent.
        ASSERT_TRUE(testsupport::eventually([&] { return server.canReadLine() || server.waitForReadyRead(100); }));
        const QString port = QString::fromLatin1(server.readLine()).trimmed();
        settings.config().getRoot().add("updateServer", libconfig::Setting::TypeGroup).add("address", libconfig::Setting::TypeString) =
            ("127.0.0.1:" + port).toStdString();
        setApplicationConfig(&settings);
    }
    // Files left in the private temporary folder by publishing.
    static int publishLeftovers()
    {
        int n = 0;
        // rfind with position 0 matches only at the start of the name, and the comparison adds 1
        // or 0: "publish-x" counts, "my-publish-x" does not.
        for (const auto& e : std::filesystem::directory_iterator(win::privateTempFolder()))
            n += e.path().filename().string().rfind("publish-", 0) == 0;
        return n;
    }

    // Path of the server's report. The file appears only once a request has been parsed, so its
    // absence shows that none was.
    std::string parsed;
    QProcess server;
    std::vector<std::string> boxes;
    win::MessageBoxSink previous;
};

TEST_F(PublishTest, TheRequestCarriesTheFileAndTheInfoPart)
{
    serve("ok");
    RootModel* root = addRoot("Boiler");
    ASSERT_TRUE(space.publishModelToServerUpdate(root));
    // One box asks for confirmation and the second shows the reply; in the "ok" mode that is the
    // body the server sent.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Отправить набор \"Boiler\" на сервер обновлений?");
    EXPECT_EQ(boxes[1], "Принято");
    const std::string text = oletest::readFile(parsed);
    // A compound file begins with d0cf11e0a1b11ae1.
    EXPECT_EQ(text, "/upload\n"
                    "file|TestViewer\\Boiler.TestViewer|application/octet-stream|binary|d0cf11e0a1b11ae1\n"
                    "info|None|text/plain|None|upload 1 file(s)\n");
    EXPECT_EQ(publishLeftovers(), 0) << "the publish file is removed";
}

TEST_F(PublishTest, AFailingAnswerIsAFailure)
{
    serve("fail");
    RootModel* root = addRoot("Boiler");
    EXPECT_FALSE(space.publishModelToServerUpdate(root));
    ASSERT_EQ(boxes.size(), 2u);
    // The user sees the reason phrase that belongs to status 500. The confirmation was still asked
    // first, hence two boxes.
    EXPECT_NE(boxes[1].find("Internal Server Error"), std::string::npos) << boxes[1];
    // The temporary file has to go on the failure path as well, or each failed attempt would leave
    // one behind.
    EXPECT_EQ(publishLeftovers(), 0);
}

TEST_F(PublishTest, AStalledServerEndsAtTheTimeLimit)
{
    serve("stall");
    // Cuts the time limit to 2 seconds, before publishing starts. The server sleeps for an hour,
    // so the test would otherwise wait for the normal limit.
    win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdString(GetPathRegistry().toStdString()) +
                              QStringLiteral("\\ModelSpace"))
        ->setValue(QStringLiteral("PublishTimeoutSeconds"), 2);
    RootModel* root = addRoot("Boiler");
    EXPECT_FALSE(space.publishModelToServerUpdate(root));
    // Running out of time is reported to the user too: the second box follows the question.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(publishLeftovers(), 0);
}

TEST_F(PublishTest, TheStarRootAndHostileNamesAreNotPublished)
{
    serve("ok");
    // The root named "*" is turned down before the question is asked, so not a single box appears.
    EXPECT_FALSE(space.publishModelToServerUpdate(addRoot("*")));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(space.publishModelToServerUpdate(addRoot("..")));
    // For ".." the test makes no claim about boxes, only that no request reached the server.
    EXPECT_FALSE(std::filesystem::exists(parsed));
}

TEST(HttpUploaderNames, FormFileNamesCarryNoQuoteOrLineBreak)
{
    using phm_upload::HttpUploader;
    // With an empty first argument only the last part of the path is sent, so local folders stay
    // out of the request.
    EXPECT_EQ(HttpUploader::formFileName(QString(), QStringLiteral("/tmp/x/Boiler.sets")), QStringLiteral("Boiler.sets"));
    // The first argument is put in front with a single backslash, which the literal spells as two.
    EXPECT_EQ(HttpUploader::formFileName(QStringLiteral("sets"), QStringLiteral("/tmp/x/Boiler.sets")), QStringLiteral("sets\\Boiler.sets"));
    // The name stands between quotes in a header line, where a quote would end it and a line break
    // would start a new header. Each such character becomes one underscore, so the CR LF pair
    // gives two.
    EXPECT_EQ(HttpUploader::formFileName(QString(), QStringLiteral("/tmp/a\"b\r\nc.sets")), QStringLiteral("a_b__c.sets"));
}

} // namespace
