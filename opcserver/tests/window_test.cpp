// The tray window and the project dialog without a display (offscreen): the opening steps that
// end the program, the tray menu and tooltip, the exit question with and without clients, and the
// dialog's path check, recent projects, Escape question and save.
#include "opcserver/configdialog.h"
#include "opcserver/mainwindow.h"
#include "opcserver/serverconfig.h"

#include "platform/com/runtime.h"
#include "platform/opc/opcda.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"
#include "platform/winreg/regsettings.h"
#include "tests/support/freeport.h"
#include "tests/support/linepeer.h"
#include "tests/support/testenv.h"
#include "widgets/warningstyles.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using testsupport::waitUntil;

void application()
{
    // Qt allows one application object per process, so the first test that gets here creates it
    // and the later ones find it.
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so all three
    // are static rather than locals.
    static int argc = 1;
    static char name[] = "opcserver_window_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the tracing's exit routines run in its destructor, after their own statics.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

QString root() { return QString::fromStdString(testenv::root()); }

void touch(const QString& path)
{
    // The section up to the last but one part is the folder: "/r/p/plant.tyvproj" gives "/r/p". It
    // must be there before the file is opened, as opening makes no folders.
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// The records and sinks belong to the process, not to a test. The records are emptied before each
// test so that indexes into them count from its start.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        win::clearMessageBoxRecord();
        win::clearDialogRecord();
    }
    // Sinks hold references to the locals of the test body, so they must not outlive it. This also
    // runs when an ASSERT has left the body early.
    void TearDown() override
    {
        win::setMessageBoxSink({});
        win::setDialogSink({});
    }
    static QStringList boxes()
    {
        QStringList out;
        for (const auto& r : win::messageBoxRecord())
            out << r.request.text;
        return out;
    }
};

TEST_F(Window, WithoutAProjectTheSettingsAreAskedForAndCancellingEndsTheProgram)
{
    bool asked = false;
    // The sink stands in for the user and has to be set before the window exists, as the opening
    // steps ask on their own. The 0 it answers is a cancelled dialog.
    win::setDialogSink([&](const win::DialogRequest& r) {
        asked = r.objectName == QLatin1String("ConfigDialog");
        return win::DialogAnswer{0, {}, {}};
    });
    MainWindow window;
    ASSERT_TRUE(waitUntil([&] { return !boxes().isEmpty() && asked; }));
    // The box shows plain text: no markup of its rich source.
    EXPECT_EQ(boxes().front(), QStringLiteral("Path of project is not setting in config file %1").arg(ServerConfig::fileName()));
    EXPECT_FALSE(window.projectOpen());
    // The tray menu without a device panel starts with "Tracer".
    const QList<QAction*> actions = window.trayIcon()->contextMenu()->actions();
    // An ASSERT, because the lines below index up to 4 and a shorter list would be read past its
    // end.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Tracer"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("About"));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Exit"));
}

TEST_F(Window, AcceptingAPathThatIsGoneShowsItsBoxWithThePathAsItIs)
{
    // A path with characters of markup in it comes out in the plain box as the user wrote it.
    for (const QString& folder : {QStringLiteral("p"), QStringLiteral("<b>a&amp;b</b> <i>")}) {
        // Without this the second round would find the two boxes of the first: the wait for two
        // would end at once and boxes()[1] would name the folder "p".
        win::clearMessageBoxRecord();
        // The slash inside "</b>" is a real path separator, so the second name makes two nested
        // folders, "<b>a&amp;b<" and "b> <i>".
        const QString project = root() + QLatin1Char('/') + folder + QStringLiteral("/plant.tyvproj");
        touch(project);
        win::setDialogSink([&](const win::DialogRequest& r) {
            // The cast is unchecked. It holds as long as the project dialog is the one dialog that
            // reaches this sink.
            auto* dialog = static_cast<ConfigDialog*>(r.dialog);
            dialog->editName()->setText(project);
            QFile::remove(project); // gone between the choice and the opening
            dialog->accept();
            return win::DialogAnswer{1, {}, {}};
        });
        {
            // The first round leaves its accepted path in the settings. Blanking it makes the next
            // window start without a project again, which is what brings up the dialog.
            ServerConfig config;
            ASSERT_TRUE(config.open());
            config.setPathProject(QString());
            ASSERT_TRUE(config.save());
        }
        MainWindow window;
        // Two boxes are due in this order: the path is not set, then, after the dialog, the chosen
        // file is missing. The second is the one compared.
        ASSERT_TRUE(waitUntil([&] { return boxes().size() >= 2; })) << qPrintable(folder);
        EXPECT_EQ(boxes()[1], QStringLiteral("File of project %1 do not exist").arg(project));
        ServerConfig stored;
        ASSERT_TRUE(stored.open());
        EXPECT_EQ(stored.pathProject(), project) << "the path accepted is kept for the next start";
        ASSERT_TRUE(waitUntil([&] { return window.finished(); }));
    }
}

TEST(BoxText, MarkupIsDroppedAndEscapedNamesComeBackAsTheyWere)
{
    // Tags have to go before entities are decoded. The escaped path holds "&lt;b&gt;", which is no
    // tag yet; decoded first, it would become "<b>" and be dropped from the user's path. The
    // fourth case fixes the line breaks: <hr> gives two, <br> gives one.
    const struct {
        QString rich;
        QString shown;
    } cases[] = {
        {QStringLiteral("Can't open config file <b>/opt/OpcTagServer.cfg</b>."),
         QStringLiteral("Can't open config file /opt/OpcTagServer.cfg.")},
        {QStringLiteral("File of project <b>%1</b> do not exist").arg(QStringLiteral("/a/<b>&x;</b>").toHtmlEscaped()),
         QStringLiteral("File of project /a/<b>&x;</b> do not exist")},
        {QStringLiteral("No <b>'%1'</b> setting in project file <b>%2</b>.").arg(QStringLiteral("common.pathProject"), QStringLiteral("p")),
         QStringLiteral("No 'common.pathProject' setting in project file p.")},
        {QStringLiteral("Do you want to stop <b>Tyvela.OpcTagServer</b>?<hr>The server connected 2 client(s)<br>They will be offline."),
         QStringLiteral("Do you want to stop Tyvela.OpcTagServer?\n\nThe server connected 2 client(s)\nThey will be offline.")},
        {QStringLiteral("To exit the application <b>Tyvela OpcTagServer</b>, press <b>Ok</b>"),
         QStringLiteral("To exit the application Tyvela OpcTagServer, press Ok")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opcserver::plainBoxText(c.rich), c.shown) << qPrintable(c.rich);
}

TEST_F(Window, TheTooltipAndTheExitQuestionFollowTheClients)
{
    // Cancelling the dialog ends the opening steps with no project, so the test alone decides when
    // the driver thread starts and stops.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{0, {}, {}}; });
    // The time scale outlives the test, as TearDown resets just the sinks; the last line puts it
    // back to 1.
    win::setTimeScale(50);
    const int port = testsupport::freePort();
    // The port is set before the driver thread is started below, and the clients are told the same
    // number.
    opcda::setPort(quint16(port));
    MainWindow window;
    ASSERT_TRUE(waitUntil([&] { return window.finished(); })) << "no project: the window is closed";
    // With no client the question has no <hr> part. exitQuestion() gives the rich text, so the
    // tags are expected here, unlike in the recorded boxes.
    EXPECT_EQ(window.exitQuestion(), QStringLiteral("Do you want to stop <b>Tyvela.OpcTagServer</b>?"));
    // The OPC side on its own, as an opened project starts it.
    window.driverThread().start();
    testsupport::LinePeer py;
    ASSERT_TRUE(py.start(QString::fromUtf8(OPC_CLIENT_SCRIPT), {}));
    // The thread may not be listening yet when the first attempt is made, so each poll sends the
    // connect again until the peer reports success.
    ASSERT_TRUE(waitUntil([&] {
        py.command(QStringLiteral("connect a %1").arg(port));
        return py.all().contains(QStringLiteral("connected a"));
    }));
    ASSERT_TRUE(py.command(QStringLiteral("call a {\"op\":\"hello\",\"clsid\":\"{43A83C49-8711-46DD-9965-7DE21C57B0F3}\"}")));
    // No retry is needed for the second client: the first connection has shown that the server is
    // listening.
    ASSERT_TRUE(py.command(QStringLiteral("connect b %1").arg(port)));
    ASSERT_TRUE(py.command(QStringLiteral("call b {\"op\":\"hello\",\"clsid\":\"{43A83C49-8711-46DD-9965-7DE21C57B0F3}\"}")));
    // The tooltip changes some time after the clients arrive, so it is polled; a failure prints
    // the last text seen.
    ASSERT_TRUE(waitUntil([&] { return window.trayIcon()->toolTip().contains(QStringLiteral("Connected: 2 client(s)")); }))
        << qPrintable(window.trayIcon()->toolTip());
    EXPECT_EQ(window.trayIcon()->toolTip().split('\n').size(), 6);
    EXPECT_EQ(window.exitQuestion(), QStringLiteral("Do you want to stop <b>Tyvela.OpcTagServer</b>?<hr>The server "
                                                    "connected 2 client(s)<br>They will be offline."));
    // One client leaves so that the count is also seen going down, and one stays connected for the
    // stop below.
    ASSERT_TRUE(py.command(QStringLiteral("close b")));
    ASSERT_TRUE(waitUntil([&] { return window.trayIcon()->toolTip().contains(QStringLiteral("Connected: 1 client(s)")); }));
    // The user stops the server with a client still there: it is asked to go, then let go.
    window.driverThread().stop();
    // There is no wait here: the shutdown callback must have reached the peer by the time stop()
    // returns, and once only, since just client a is left. The closing of its connection may come
    // later and is waited for.
    EXPECT_TRUE(py.all().filter(QStringLiteral("\"cb\":\"shutdown\"")).size() == 1);
    EXPECT_TRUE(waitUntil([&] { return py.all().contains(QStringLiteral("closed a")); }));
    win::setTimeScale(1);
}

TEST_F(Window, TheDialogChecksThePathListsRecentProjectsAndAsksBeforeLosingAChange)
{
    const QString first = root() + QStringLiteral("/Projects/Plant/plant.tyvproj");
    const QString second = root() + QStringLiteral("/Projects/Other/other.tyvproj");
    touch(first);
    touch(second);
    {
        // The list is stored before the dialog is built, since its menu is looked at straight
        // after construction.
        auto recent = win::openRegistrySettings(QStringLiteral(u"HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\Тывела"));
        recent->setValue(QStringLiteral("recentProjectList"), QStringList{first, second});
    }
    ServerConfig config;
    ASSERT_TRUE(config.open());
    // Set in memory and not saved. This is the value against which the later choice of the second
    // project counts as a change.
    config.setPathProject(first);
    ConfigDialog dialog(&config);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Config OpcTagServer"));
    const QList<QAction*> actions = dialog.menu()->actions();
    // One entry to browse, a separator, then one entry for each of the two recent projects.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Select project..."));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), root() + QStringLiteral("/Projects/Plant"));
    // A recent entry shows the folder alone, but choosing it must fill in the full path of the
    // project file.
    actions[3]->trigger();
    EXPECT_EQ(dialog.editName()->text(), second);

    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    dialog.editName()->setText(root() + QStringLiteral("/missing.tyvproj"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(dialog.editName()->styleSheet(), styleWarningWidget());
    // Going back to an existing file must undo both signs of the bad path, the disabled button and
    // the warning style. It also leaves a valid, changed path for the Escape question.
    dialog.editName()->setText(second);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog.editName()->styleSheet().isEmpty());

    // Escape with a changed, existing path asks; Yes saves it.
    QString asked;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        // Text and caption are joined so that one comparison covers both; an empty string would
        // mean that nothing was asked.
        asked = r.text + QLatin1Char('|') + r.caption;
        return IDYES;
    });
    // QDialog calls reject() for Escape. Answering Yes turns it into an acceptance, hence the
    // result Accepted below.
    dialog.reject();
    EXPECT_EQ(asked, QStringLiteral("Apply change before exit?|Confirm exit"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.saved());
    // A fresh object reads the stored settings, so this proves the save and not just the value
    // held by config.
    ServerConfig stored;
    ASSERT_TRUE(stored.open());
    EXPECT_EQ(stored.pathProject(), second);
}

TEST_F(Window, AFailedSaveAfterAcceptanceIsToldAndTheChoiceStillHolds)
{
    ServerConfig config;
    ASSERT_TRUE(config.open());
    const QString project = root() + QStringLiteral("/p/plant.tyvproj");
    touch(project);
    // The settings root moved below a plain file: the save cannot make its folder.
    touch(root() + QStringLiteral("/blocker"));
    // Changed after config.open(), so opening still worked and the failure falls on the save: no
    // folder can be made below "blocker", which is a file.
    qputenv("ULVO_APPDATA", (root() + QStringLiteral("/blocker/settings")).toUtf8());
    ConfigDialog dialog(&config);
    dialog.editName()->setText(project);
    dialog.accept();
    EXPECT_FALSE(dialog.saved());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Guards back(), which must not be called on an empty record.
    ASSERT_FALSE(win::messageBoxRecord().empty());
    EXPECT_EQ(win::messageBoxRecord().back().request.text,
              QStringLiteral("I/O error while writing file %1").arg(ServerConfig::fileName()));
    EXPECT_EQ(config.pathProject(), project) << "the choice is still used for this run";
}

TEST_F(Window, TheRussianTextsCarryTheirPluralForms)
{
    QTranslator russian;
    // The translations are built in as a resource; where they are absent the test is skipped, not
    // failed.
    if (!russian.load(QStringLiteral(":/translations/opctagserver_ru.qm")))
        GTEST_SKIP() << "built without lrelease";
    QCoreApplication::installTranslator(&russian);
    // Russian has three plural forms, and the last argument picks one as well as replacing %n: 1,
    // then 2 to 4, then 5 and up, with 21 counting like 1 again. The numbers 1, 2 and 5 touch each
    // form once.
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "%n client(s)", nullptr, 1), QStringLiteral(u"1 клиент"));
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "%n client(s)", nullptr, 2), QStringLiteral(u"2 клиента"));
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "%n tag(s)", nullptr, 5), QStringLiteral(u"5 тэгов"));
    EXPECT_EQ(QCoreApplication::translate("ConfigDialog", "Config OpcTagServer"), QStringLiteral(u"Настройка OPC DA сервера"));
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "Exit"), QStringLiteral(u"Выход"));
    // The other tests compare English texts, so the translator must not stay installed.
    QCoreApplication::removeTranslator(&russian);
}

} // namespace
