// The access dialogs: the password closes the dialog by itself on its last character; Enter and
// Escape cancel; the level dialog checks the level it is given. The Qt forms are driven under
// the offscreen platform, also from a device thread that waits for them.
#include "runtime/aids/tests/aidstesting.h"

#include "platform/ui/messagebox.h"

#include "runtime/aids/accessdialogs.h"
#include "runtime/aids/accessdialogwidgets.h"
#include "runtime/environment/projectenv.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <future>
#include <thread>

using namespace aidstest;

namespace {

// Types `text` character by character into the logic of the password dialog.
CDlgRequestPassword typed(const char* text)
{
    CDlgRequestPassword dialog;
    const std::string all = text;
    for (std::size_t n = 1; n <= all.size(); ++n)
        dialog.OnChangePassword(all.substr(0, n).c_str());
    return dialog;
}

class AccessDialogs : public ::testing::Test {
protected:
    void TearDown() override
    {
        solution::SetScada("NULL");
        deviceaids::setPasswordDialogSink({});
        deviceaids::setLevelDialogSink({});
    }
};

} // namespace

// The access password: the solution identifiers when they are configured, the default one when
// they are "NULL".
TEST_F(AccessDialogs, WhichPasswordOpens)
{
    struct Case {
        const char* scada;
        const char* text;
        bool opens;
    };
    const Case cases[] = {
        {"NULL", "5834", true},
        {"NULL", "583", false},
        {"NULL", "58340", true}, // the prefix matched first: typing stops counting there
        {"{A1B2}", "5834", false},
        {"{A1B2}", "{A1B2}", true},
        {"{A1B2}", "{a1b2}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scada) + " " + c.text);
        solution::SetScada(c.scada);
        CDlgRequestPassword dialog = typed(c.text);
        EXPECT_EQ(dialog.IsEnded(), c.opens);
        if (c.opens) {
            EXPECT_EQ(dialog.GetResult(), IDOK);
        }
    }
    solution::SetScada("NULL");
    CDlgRequestPassword prefix = typed("58340");
    EXPECT_EQ(prefix.m_Password, "5834");
}

// Enter cancels whatever the text; so does Escape.
TEST_F(AccessDialogs, EnterAndEscapeCancel)
{
    CDlgRequestPassword enter = typed("58");
    enter.OnOK();
    EXPECT_EQ(enter.GetResult(), IDCANCEL);
    CDlgRequestPassword escape = typed("");
    escape.OnCancel();
    EXPECT_EQ(escape.GetResult(), IDCANCEL);
    CDlgRequestPassword late = typed("5834");
    late.OnOK();
    EXPECT_EQ(late.GetResult(), IDOK);
}

// A sink answers in place of the user; a sink that leaves the dialog open cancels it; without
// a sink and without an application nothing is shown and the answer is Cancel.
TEST_F(AccessDialogs, ModalAnswers)
{
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& d) { d.OnChangePassword("5834"); });
    EXPECT_EQ(CDlgRequestPassword().DoModal(), IDOK);
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& d) { d.OnChangePassword("1"); });
    EXPECT_EQ(CDlgRequestPassword().DoModal(), IDCANCEL);
    deviceaids::setPasswordDialogSink({});
    EXPECT_EQ(CDlgRequestPassword().DoModal(), IDCANCEL);

    deviceaids::setLevelDialogSink([](CDlgChangeAccessLevel& d) {
        EXPECT_EQ(d.GetChecked(), 3);
        d.CheckLevel(1);
        d.OnOK();
    });
    CDlgChangeAccessLevel chosen(3);
    EXPECT_EQ(chosen.DoModal(), IDOK);
    EXPECT_EQ(chosen.m_Level, 1);
    deviceaids::setLevelDialogSink([](CDlgChangeAccessLevel& d) {
        d.CheckLevel(0);
        d.OnCancel();
    });
    CDlgChangeAccessLevel cancelled(3);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.m_Level, 3);
    deviceaids::setLevelDialogSink({});
    EXPECT_EQ(CDlgChangeAccessLevel(2).DoModal(), IDCANCEL);
}

// The Qt forms, and DoModal from a device thread that waits for the GUI thread.
TEST_F(AccessDialogs, QtForms)
{
    int argc = 1;
    char name[] = "aids_dialog_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    {
        deviceaids::PasswordDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Введите пароль :"));
        EXPECT_EQ(dialog.field()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dialog.findChildren<QPushButton*>().isEmpty());
        dialog.show();
        QTest::keyClicks(dialog.field(), "583");
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(dialog.field(), Qt::Key_4);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_FALSE(dialog.isVisible());
    }
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        deviceaids::PasswordDialog dialog;
        dialog.show();
        QTest::keyClicks(dialog.field(), "12");
        QTest::keyClick(dialog.field(), key);
        EXPECT_EQ(dialog.result(), IDCANCEL);
    }
    {
        deviceaids::AccessLevelDialog dialog(3);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Доступ"));
        EXPECT_EQ(dialog.checkedLevel(), 3);
        EXPECT_EQ(dialog.levels()->button(3)->text(), QString::fromUtf8("Главный редактор"));
        dialog.show();
        dialog.findChild<QRadioButton*>(QStringLiteral("level4"))->click();
        dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(dialog.checkedLevel(), 4);
    }

    // A device thread asks; the user types on the GUI thread while the device thread waits.
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = dynamic_cast<deviceaids::PasswordDialog*>(w); d && d->isVisible())
                QTest::keyClicks(d->field(), "5834");
            if (auto* d = dynamic_cast<deviceaids::AccessLevelDialog*>(w); d && d->isVisible()) {
                d->findChild<QRadioButton*>(QStringLiteral("level1"))->click();
                d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
            }
        }
    });
    typist.start(20);
    std::promise<std::pair<int, int>> answers;
    auto done = answers.get_future();
    std::thread device([&] {
        CDlgRequestPassword password;
        const int first = password.DoModal();
        CDlgChangeAccessLevel level(2);
        level.DoModal();
        answers.set_value({first, level.m_Level});
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    device.join();
    EXPECT_EQ(done.get(), std::make_pair(IDOK, 1));
}
