// A service's GUI mode on a real display (an X server of the test's own): the service is marked
// unattended, and its desktop attended. What the desktop tools ask on the GUI thread is shown to
// their user; what any other thread of the service asks is answered at once, so that no thread of
// the service waits for a user.
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "qtapp.h"
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own"; }
};
[[maybe_unused]] ::testing::Environment* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A dialog that tells whether it was ever shown.
class ShownDialog : public QDialog {
public:
    ShownDialog() { setWindowTitle("Create set"); }
    std::atomic<bool> shown{false};

protected:
    void showEvent(QShowEvent* event) override
    {
        shown = true;
        QDialog::showEvent(event);
    }
};

class AttendedDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = uitest::makeApp<QApplication>();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        win::clearDialogRecord();
        win::clearMessageBoxRecord();
        win::setUnattended(true);
    }
    void TearDown() override
    {
        win::setDesktopAttended(false);
        win::setUnattended(false);
    }

    // Runs the dialog on the GUI thread; a user accepts it once it is on the screen.
    static int runWithAUser(ShownDialog& dialog)
    {
        QPointer<ShownDialog> guard(&dialog);
        auto* user = new QTimer(qApp);
        QObject::connect(user, &QTimer::timeout, user, [guard, user] {
            if (!guard || guard->isVisible()) {
                if (guard)
                    guard->accept();
                user->deleteLater();
            }
        });
        user->start(20);
        return win::execDialog(&dialog);
    }

    std::unique_ptr<QApplication> m_app;
};

} // namespace

TEST_F(AttendedDesktop, TheGuiThreadOfTheDesktopShowsItsDialogsToItsUser)
{
    win::setDesktopAttended(true);
    EXPECT_FALSE(win::unattended()) << "the GUI thread has a user";
    ShownDialog dialog;
    EXPECT_EQ(runWithAUser(dialog), QDialog::Accepted);
    EXPECT_TRUE(dialog.shown);
    const auto record = win::dialogRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_FALSE(record[0].byDefault);
}

TEST_F(AttendedDesktop, AnyOtherThreadOfTheServiceIsAnsweredAtOnceWithoutWaitingForTheUser)
{
    win::setDesktopAttended(true);
    ShownDialog dialog;
    bool unattendedThere = false;
    int answer = -1, box = -1;
    uitest::onWorker([&] {
        unattendedThere = win::unattended();
        answer = win::execDialog(&dialog);
        box = win::messageBox(nullptr, "restore?", "store", MB_OKCANCEL | MB_DEFBUTTON2);
    });
    EXPECT_TRUE(unattendedThere);
    EXPECT_EQ(answer, QDialog::Rejected);
    EXPECT_FALSE(dialog.shown) << "nobody waits for a dialog a service's thread asks";
    EXPECT_EQ(box, IDCANCEL);
    const auto dialogs = win::dialogRecord();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].byDefault);
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].byDefault);
}

TEST_F(AttendedDesktop, AServiceWithoutItsDesktopAnswersTheGuiThreadToo)
{
    EXPECT_TRUE(win::unattended());
    ShownDialog dialog;
    EXPECT_EQ(win::execDialog(&dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.shown);
}
