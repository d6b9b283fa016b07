// Boxes and dialogs of a service on a display that shows windows (Xvfb of the test's own, the xcb
// platform): the desktop tools' host. Its GUI thread and a tool's window thread show theirs to the
// user at the display; its other threads never wait for one.
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/qtapp.h"
#include "tests/support/xvfb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class XApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
        m_app = uitest::makeApp<QApplication>();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new XApplication);

// Plays the user at the display: presses the first button of every box shown, accepts every
// dialog shown, and counts them.
class User {
public:
    User()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    ++boxes;
                    box->buttons().front()->click();
                } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                    ++dialogs;
                    dialog->accept();
                }
            }
        });
        m_timer.start();
    }
    int boxes = 0;
    int dialogs = 0;

private:
    QTimer m_timer;
};

class ServiceOnADisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        win::setUnattended(true);
        win::clearMessageBoxRecord();
    }
    void TearDown() override { win::setUnattended(false); }
};

TEST_F(ServiceOnADisplay, AServiceThreadsBoxIsAnsweredAtOnceAndAToolThreadsBoxIsShown)
{
    User user;
    int service = 0;
    uitest::onWorker([&] { service = win::messageBox(nullptr, "restore?", "store", MB_YESNO | MB_DEFBUTTON2); });
    EXPECT_EQ(service, IDNO) << "the default: nobody waits for the service's box";
    EXPECT_EQ(user.boxes, 0) << "the service's box was shown to nobody";
    int tool = 0;
    uitest::onWorker([&] {
        win::setThreadAttended(true);
        EXPECT_FALSE(win::unattended());
        tool = win::messageBox(nullptr, "Заменено в параметрах: 1.", "Заменить", MB_OKCANCEL);
        win::setThreadAttended(false);
        EXPECT_TRUE(win::unattended());
    });
    EXPECT_EQ(tool, IDOK);
    EXPECT_EQ(user.boxes, 1) << "the tool's box was shown to its user";
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_TRUE(record[0].byDefault);
    EXPECT_FALSE(record[1].byDefault);
}

TEST_F(ServiceOnADisplay, ADialogOfTheGuiThreadIsShownAndOneAskedByAServiceThreadTakesItsDefault)
{
    User user;
    EXPECT_FALSE(win::unattended()) << "the GUI thread runs the tools' windows";
    QDialog shown;
    shown.setWindowTitle(QStringLiteral("Заменить"));
    EXPECT_EQ(win::execDialog(&shown), QDialog::Accepted);
    EXPECT_EQ(user.dialogs, 1);
    int asked = -1;
    auto hidden = std::make_unique<QDialog>();
    hidden->setWindowTitle(QStringLiteral("Свойства"));
    uitest::onWorker([&] { asked = win::execDialog(hidden.get()); });
    EXPECT_EQ(asked, QDialog::Rejected);
    EXPECT_EQ(user.dialogs, 1) << "a service thread's dialog was shown to nobody";
}

// The process's end (the service host asked to stop) while a box or a dialog stands on the GUI
// thread, raised there by a device's work: it is closed with its default answer from another
// thread, so that the work waiting in it goes on; no box is shown after.
class EndingOnADisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        win::clearMessageBoxRecord();
        win::clearDialogRecord();
    }
    void TearDown() override { win::setProcessEnding(false); }

    // Marks the process ending from another thread once a window titled `title` stands.
    void endOnceShown(const QString& title)
    {
        auto* timer = new QTimer(&m_owner);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, timer, title] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && widget->windowTitle() == title) {
                    timer->stop();
                    m_ender = std::thread([] { win::setProcessEnding(); });
                    return;
                }
        });
        timer->start();
    }
    void joinEnder()
    {
        if (m_ender.joinable())
            m_ender.join();
    }

private:
    QObject m_owner;
    std::thread m_ender;
};

TEST_F(EndingOnADisplay, AStandingBoxTakesItsDefaultAndNoLaterBoxIsShown)
{
    endOnceShown(QStringLiteral("Error"));
    EXPECT_FALSE(win::unattended());
    const int answer = win::messageBox(nullptr, "File .space is damaged", "Error", MB_YESNO | MB_DEFBUTTON2);
    joinEnder();
    EXPECT_EQ(answer, IDNO) << "the default button";
    EXPECT_TRUE(win::processEnding());
    EXPECT_TRUE(win::unattended());
    User user;
    EXPECT_EQ(win::messageBox(nullptr, "Save the changes?", "Closing", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    QDialog later;
    EXPECT_EQ(win::execDialog(&later), QDialog::Rejected);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(user.boxes + user.dialogs, 0) << "nothing is shown once the process ends";
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_TRUE(record[0].byDefault) << "the standing box was answered by the end, not by a user";
    EXPECT_EQ(record[0].answer, IDNO);
    EXPECT_TRUE(record[1].byDefault);
}

TEST_F(EndingOnADisplay, AStandingDialogIsRejectedAndABoxNotOfTheServiceTakesItsDefaultButton)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Свойства"));
    endOnceShown(dialog.windowTitle());
    EXPECT_EQ(win::execDialog(&dialog), QDialog::Rejected);
    joinEnder();
    const auto dialogs = win::dialogRecord();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].byDefault);

    // A tool's own box, shown without the service, once the end is marked again.
    win::setProcessEnding(false);
    QMessageBox own(QMessageBox::Question, QStringLiteral("Заменить"), QStringLiteral("Заменить модель?"),
                    QMessageBox::Yes | QMessageBox::No);
    own.setDefaultButton(QMessageBox::No);
    endOnceShown(own.windowTitle());
    EXPECT_EQ(own.exec(), QMessageBox::No);
    joinEnder();
}

} // namespace
