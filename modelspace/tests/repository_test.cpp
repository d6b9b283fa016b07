// The repository's pages in Qt WebEngine under an X server of the test's own, served by a Python
// stand-in (repository_server.py): the page's answer through the bridge, the query as the server
// reads it, cancel, a page of another origin not heard; loading models from the repository and
// saving one into it through the space, the upload parsed by Python's email package.
#include "devicespace.h"

#include "core/plugin/projectconfig.h"
#include "core/types/projectenv.h"
#include "modelspace/repositorydialog.h"
#include "tests/support/jsonlineserver.h"
#include "tests/support/webengineapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include "platform/ui/dialogs.h"
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <unistd.h>

using namespace phm;

namespace {

// Drives the repository dialog and the space's load and save against a local server process, and
// checks both ends: what the dialog or space is left with and which requests the server recorded.
// Each test starts its server on the fixture's temporary folder with a word that selects the
// behaviour, and checks the port before using the address. Modal runs go through a watchdog, while
// other waits serve events until a condition holds. Without a web engine application the fixture
// skips the test before the base set-up.
QApplication* application() { return testsupport::webEngineApplication("schemespace_repository_test"); }

// Some callers drop the result, so a limit that runs out there shows only in the state they look
// at next.
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) { return testsupport::serveEventsUntil(done, limitMs); }

class RepositoryServer : public testsupport::JsonLineServer {
public:
    RepositoryServer(const QString& folder, const char* action)
        : JsonLineServer({QString::fromUtf8(REPOSITORY_SERVER_PY), folder, QString::fromLatin1(action)}, 100)
    {
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/repositorydesktop").arg(port()); }
};

// The dialog run as a user's modal loop, bounded: a page that never answers fails the case with
// what the page got to (its address, title and whether the bridge reached it) instead of hanging.
int execBounded(RepositoryDialog& dialog, int limitMs = 120000)
{
    bool late = false;
    QTimer watchdog;
    // The handler serves events for up to ten seconds, so a repeating timer with a shorter limit
    // could enter it again.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] {
        late = true;
        QWebEnginePage* page = dialog.webView()->page();
        // Shared: an answer later than the wait below still has its string.
        auto state = std::make_shared<QString>();
        // The script's result arrives asynchronously, hence the wait after it. typeof gives the
        // text "undefined" for a name that does not exist instead of throwing, so a page without
        // the bridge still reports how far it got.
        page->runJavaScript(QStringLiteral("(typeof qt) + ' ' + (typeof RepositoryBrowser) + ' ' + document.readyState"),
                            [state](const QVariant& v) { *state = v.toString(); });
        serveUntil([&] { return !state->isEmpty(); }, 10000);
        ADD_FAILURE() << "the page did not answer: " << page->url().toString().toStdString() << " title \""
                      << page->title().toStdString() << "\" qt, bridge, document: " << state->toStdString();
        // -1 is neither Accepted (1) nor Rejected (0), so the caller's comparison fails too.
        dialog.done(-1);
    });
    watchdog.start(limitMs);
    const int result = dialog.exec();
    // The flag decides, so a page that answers while the handler is still collecting its report
    // counts as late all the same.
    return late ? -1 : result;
}

// The server records a list of values for each key. A missing key gives an empty array, whose
// at(0) is an undefined value and so an empty string: the comparison fails without a crash.
QString first(const QJsonObject& query, const char* key) { return query.value(key).toArray().at(0).toString(); }

void screenshot(QWidget* widget, const char* name)
{
    // Without the variable nothing is drawn or written, and the test's outcome does not depend on
    // it.
    const QString folder = qEnvironmentVariable("ULVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget->grab().save(folder + QStringLiteral("/") + QLatin1String(name));
}

class Repository : public testspace::DeviceSpaceTest {
protected:
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server for Qt WebEngine";
        DeviceSpaceTest::SetUp();
        // A fatal failure here keeps the test body from running, so the bodies use files.path()
        // unchecked.
        ASSERT_TRUE(files.isValid());
    }
    QTemporaryDir files;
};

} // namespace

TEST_F(Repository, ThePageAnswersThroughTheBridgeWithTheQueryAsGiven)
{
    RepositoryServer server(files.path(), "apply");
    ASSERT_GT(server.port(), 0);
    RepositoryDialog dialog(nullptr, QStringLiteral("Save to repository..."), server.address().mid(7),
                            QStringLiteral("saveDlg"), QStringLiteral("OscViewer"),
                            QString::fromUtf8("plant & co/Насос #1.oscx"), QStringLiteral("*.oscx,*.x"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save to repository..."));
    // The dialog is not shown yet, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the button would appear once the dialog does.
    EXPECT_FALSE(dialog.repositoryButton()->isVisibleTo(&dialog)) << "no repository hosts";
    EXPECT_EQ(dialog.addressLabel()->text(), QStringLiteral(": <b>%1</b>").arg(server.address()));
    EXPECT_EQ(dialog.currentAddress(), server.address());
    // The timer fires only once exec() runs its loop, when the dialog is already on screen.
    QTimer::singleShot(0, &dialog, [&] { screenshot(&dialog, "repository_dialog.png"); });
    EXPECT_EQ(execBounded(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.files, QStringList{QStringLiteral("plant/boiler")});
    const QList<QJsonObject> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    const QJsonObject page = requests.first();
    EXPECT_EQ(page.value("page").toString(), QStringLiteral("saveDlg"));
    const QJsonObject query = page.value("query").toObject();
    EXPECT_EQ(first(query, "root"), QStringLiteral("OscViewer"));
    // An & left as it is would start another parameter and a # would end the query, so this name
    // shows whether the path was encoded.
    EXPECT_EQ(first(query, "path"), QString::fromUtf8("plant & co/Насос #1.oscx")) << "percent-encoded on the way";
    EXPECT_EQ(first(query, "filter"), QStringLiteral("*.oscx,*.x"));
}

// A load whose request is lost (Qt WebEngine cancels one begun before the new profile's network
// context is renewed, and the page then neither finishes nor fails) is asked for again.
TEST_F(Repository, APageWhoseRequestIsNeverAnsweredIsAskedForAgain)
{
    RepositoryServer server(files.path(), "stallfirst");
    ASSERT_GT(server.port(), 0);
    RepositoryDialog dialog(nullptr, QStringLiteral("Save"), server.address(), QStringLiteral("saveDlg"),
                            QStringLiteral("OscViewer"), QStringLiteral("Pump.oscx"), QStringLiteral("*.oscx"));
    EXPECT_EQ(execBounded(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.files, QStringList{QStringLiteral("plant/boiler")});
    int pages = 0;
    // The comparison adds 0 or 1, so requests for anything but the dialog's page do not count.
    for (const QJsonObject& request : server.requests())
        pages += request.value("page").toString() == QLatin1String("saveDlg");
    EXPECT_EQ(pages, 2) << "the held request and the one asked again";
}

TEST_F(Repository, CancelEndsTheDialogAndAPageOfAnotherOriginIsNotHeard)
{
    RepositoryServer server(files.path(), "cancel");
    ASSERT_GT(server.port(), 0);
    {
        RepositoryDialog dialog(nullptr, QStringLiteral("Load"), server.address(), QStringLiteral("openDlg"),
                                QStringLiteral("OscViewer"), QString(), QStringLiteral("*.oscx"));
        // A value set beforehand shows that cancel leaves the list alone; an empty list could not
        // tell that from clearing it.
        dialog.files = QStringList{QStringLiteral("kept")};
        EXPECT_EQ(execBounded(dialog), QDialog::Rejected);
        EXPECT_EQ(dialog.files, QStringList{QStringLiteral("kept")});
    }
    RepositoryDialog dialog(nullptr, QStringLiteral("Load"), server.address(), QStringLiteral("openDlg"),
                            QStringLiteral("OscViewer"), QString(), QStringLiteral("*.oscx"));
    // Shown without exec(), so the test keeps control and can see that the dialog is still open
    // afterwards.
    dialog.show();
    QWebEnginePage* page = dialog.webView()->page();
    page->setHtml(QStringLiteral("<script>function go() {"
                                 " if (typeof RepositoryBrowser === 'undefined' || !RepositoryBrowser) {"
                                 "  setTimeout(go, 50); return; }"
                                 " RepositoryBrowser.apply('http://127.0.0.9/x.oscx'); RepositoryBrowser.cancel();"
                                 " setTimeout(function() { document.title = 'asked'; }, 200); }"
                                 "go();</script>"),
                  QUrl(QStringLiteral("http://127.0.0.9/")));
    ASSERT_TRUE(serveUntil([&] { return page->title() == QLatin1String("asked"); })) << page->title().toStdString();
    EXPECT_TRUE(dialog.isVisible()) << "neither apply nor cancel of another origin ends the dialog";
    EXPECT_TRUE(dialog.files.isEmpty());
    dialog.reject();
}

TEST_F(Repository, ModelsComeFromTheRepositoryAndGoIntoIt)
{
    RepositoryServer server(files.path(), "apply");
    ASSERT_GT(server.port(), 0);
    // The project names the repository.
    const QString projectFile = file("plant.tyvproj");
    {
        ProjectConfig config(projectFile);
        ASSERT_TRUE(config.create());
        config.setName(QStringLiteral("Plant"));
        // Only host and port are stored; the space is expected to return the full address with
        // scheme and path.
        config.setAddressRepositoryServer(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        ASSERT_TRUE(config.store());
    }
    project::setProjectFileName(projectFile);
    // The project name outlives the test unless reset, and the destructor does that even when an
    // ASSERT returns early. It is declared before the space, so it runs after the space is gone.
    struct Forget {
        ~Forget() { project::setProjectFileName(QString()); }
    } forget;

    auto s = space();
    s->load();
    EXPECT_EQ(s->getAddressRepositoryServer(), server.address()) << boxes.join(QStringLiteral(" | ")).toStdString();
    // Two packed models in the repository's folder.
    for (const char* name : {"Boiler", "Pump"}) {
        RootModelPtr m(new RootModel(QString::fromUtf8(name), UniqueId::generate()));
        s->_slotCreateModel(m, nullptr);
        ASSERT_TRUE(s->saveToFile(files.filePath(QString::fromUtf8(name) + QStringLiteral(".oscx")), m));
        // Each model leaves the space once packed, so the models found after the load can only
        // have come from the repository.
        s->deleteModel(m, true);
    }
    // Removal may finish only through the event loop, so the test waits, and the assertion below
    // reports a wait that ran out.
    serveUntil([&] { return s->children().isEmpty(); });
    ASSERT_TRUE(s->children().isEmpty());

    answer = IDOK;
    // The repository's page answers by itself; the timed box of the server's answer is read.
    QStringList timedBoxes;
    // Message boxes are recorded and accepted at once. Any other dialog is served events until it
    // is no longer visible, and its own result is passed on, so the page decides how the
    // repository dialog ends.
    win::setDialogSink([&](const win::DialogRequest& r) {
        win::DialogAnswer a;
        if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
            timedBoxes << box->text();
            a.result = QDialog::Accepted;
            return a;
        }
        serveUntil([&] { return !r.dialog->isVisible(); });
        a.result = r.dialog->result();
        return a;
    });
    // The sink refers to locals of this test. This object is declared after them and destroyed
    // first, so the sink is removed while they still exist.
    struct NoSink {
        ~NoSink() { win::setDialogSink({}); }
    } noSink;
    ASSERT_TRUE(s->loadModelFromRepository(nullptr));
    QStringList names;
    for (const ModelPtr& m : s->children())
        names << m->name();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Boiler"), QStringLiteral("Pump")}));
    int gets = 0;
    for (const QJsonObject& r : server.requests())
        if (r.contains("get")) {
            ++gets;
            EXPECT_EQ(r.value("agent").toString(), QStringLiteral("Tyvela.OscViewer/1.0"));
        }
    EXPECT_EQ(gets, 2) << "the address of another host is not fetched";

    // Boxes shown earlier in the test stay in the list, so only growth during the save counts as a
    // failure.
    const int shown = boxes.size();
    // The second child is Pump, yet the upload is expected under the name boiler: the target name
    // comes from the page's answer, not from the model.
    s->saveModelToRepository(s->children().at(1), QString());
    QJsonObject upload;
    for (const QJsonObject& r : server.requests())
        if (r.value("path").toString() == QLatin1String("/repositorydesktop/upload"))
            upload = r;
    ASSERT_FALSE(upload.isEmpty());
    const QJsonArray parts = upload.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value("filename").toString(), QStringLiteral("plant\\boiler.oscx"));
    // The recorded bodies are base64 so that binary data fits into JSON. "PK" is how a zip archive
    // begins, so this part is the packed model.
    EXPECT_TRUE(QByteArray::fromBase64(parts.at(0).toObject().value("body").toString().toLatin1()).startsWith("PK"));
    EXPECT_EQ(QByteArray::fromBase64(parts.at(1).toObject().value("body").toString().toLatin1()),
              QByteArray("upload 1 file(s)"));
    EXPECT_EQ(boxes.size(), shown) << "no failure shown";
    EXPECT_EQ(timedBoxes, QStringList{QStringLiteral("upload accepted")}) << "the server's answer";
}
