// Pictures of the OPC DA server's windows on an X server of the test's own (Xvfb, started by the
// shared controls' test support when ULVO_TEST_XVFB is set), written to ULVO_SCREENSHOT_DIR for a
// person to look at: the project dialog with its menu of recent projects, the tray menu, the
// tooltip's text, the exit question with clients and the about box's page.
#include "opcserver/configdialog.h"
#include "opcserver/mainwindow.h"
#include "opcserver/serverconfig.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "tests/support/testenv.h"
#include "widgets/small/aboutbox.h"
#include "widgets/tests/widgettesting.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Uses ULVO_SCREENSHOT_DIR when it is set and otherwise a folder under the test's root, so the
// test also runs without a place for pictures. The folder is made on demand, which makes the
// result usable at once.
QString shotFolder()
{
    const QByteArray dir = qgetenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir.isEmpty() ? QString::fromStdString(testenv::root()) + QStringLiteral("/screenshots")
                                         : QString::fromUtf8(dir);
    QDir().mkpath(folder);
    return folder;
}

void shoot(QWidget* widget, const QString& name)
{
    widget->show();
    // The event loop has to run between show() and grab(), since layout and painting happen there.
    widgettest::serveFor(200);
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull()) << qPrintable(name);
    // A widget that was never laid out can still give a picture; the width catches one too small
    // to hold the content.
    EXPECT_GT(picture.width(), 50) << qPrintable(name);
    EXPECT_TRUE(picture.save(shotFolder() + QStringLiteral("/opcserver_") + name + QStringLiteral(".png")));
}

void touch(const QString& path)
{
    // section() from 0 to -2 drops the last part: "/a/Plant/plant.tyvproj" gives "/a/Plant".
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

TEST(OpcServerPictures, TheDialogTheTrayMenuTheExitQuestionAndTheAboutPage)
{
    // Qt needs the application object before the first widget is made.
    widgettest::application();
    const QString root = QString::fromStdString(testenv::root());
    const QString plant = root + QStringLiteral("/Projects/Plant/plant.tyvproj");
    // Of the two recent projects set below, this one exists on disk and old.tyvproj doesn't, so
    // the menu is drawn with both kinds.
    touch(plant);
    win::openRegistrySettings(QStringLiteral(u"HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\Тывела"))
        ->setValue(QStringLiteral("recentProjectList"), QStringList{plant, root + QStringLiteral("/Projects/Old/old.tyvproj")});
    ServerConfig config;
    ASSERT_TRUE(config.open());
    config.setPathProject(plant);
    {
        // The dialog works on a pointer to config, which therefore has to outlive it. The block
        // also ends the dialog before the main window is made.
        ConfigDialog dialog(&config);
        shoot(&dialog, QStringLiteral("configdialog"));
        dialog.editName()->setText(root + QStringLiteral("/missing.tyvproj"));
        shoot(&dialog, QStringLiteral("configdialog_missing"));
        shoot(dialog.menu(), QStringLiteral("configdialog_menu"));
    }
    // Both sinks must be in place before MainWindow exists: they answer its dialogs and boxes at
    // once, where a modal window would wait for a person.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{0, {}, {}}; });
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    MainWindow window;
    // The window does its opening work in the event loop, so its menu and status text are taken
    // after it reports the end.
    ASSERT_TRUE(widgettest::waitFor([&] { return window.finished(); }));
    shoot(window.trayIcon()->contextMenu(), QStringLiteral("traymenu"));
    QLabel tooltip(window.statusText());
    shoot(&tooltip, QStringLiteral("tooltip"));
    // The boxes as the message-box service shows them: plain text.
    const auto plainBox = [](QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons) {
        // The caller owns the box and wraps it in a unique_ptr. It is shown with show(), not
        // exec(), so nothing blocks.
        auto* box = new QMessageBox(icon, title, text, buttons);
        box->setTextFormat(Qt::PlainText);
        return box;
    };
    // The text is given here directly, so the picture of two connected clients needs no client.
    std::unique_ptr<QMessageBox> question(plainBox(
        QMessageBox::Question, QStringLiteral("Confirm exit"),
        opcserver::plainBoxText(QStringLiteral("Do you want to stop <b>Tyvela.OpcTagServer</b>?<hr>The server connected 2 "
                                               "client(s)<br>They will be offline.")),
        QMessageBox::Yes | QMessageBox::No));
    shoot(question.get(), QStringLiteral("exitquestion"));
    // Boxes answered by the sink are recorded. front() needs a record, hence the fatal check; it
    // is the first box the main window asked for.
    ASSERT_FALSE(win::messageBoxRecord().empty());
    std::unique_ptr<QMessageBox> notSet(plainBox(QMessageBox::Warning, QStringLiteral("Tyvela.OpcTagServer"),
                                                 win::messageBoxRecord().front().request.text, QMessageBox::Ok));
    // No "<" may be left, because a plain-text box would show markup as characters.
    EXPECT_FALSE(notSet->text().contains(QLatin1Char('<'))) << qPrintable(notSet->text());
    shoot(notSet.get(), QStringLiteral("pathnotset"));
    QMessageBox about(QMessageBox::NoIcon, aboutSystemTitle(QStringLiteral(u"Тывела"), QStringLiteral("OpcTagServer")),
                      aboutSystemText(QStringLiteral("OpcTagServer"), QString()), QMessageBox::Ok);
    shoot(&about, QStringLiteral("about"));
    // The sinks are set through free functions and don't end with this test, so they are taken out
    // again.
    win::setDialogSink({});
    win::setMessageBoxSink({});
}

} // namespace
