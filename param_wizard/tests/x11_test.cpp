// The wizard's clipboard between programs on an X server of the test's own (Xvfb, the xcb
// platform): after "Копировать" the template's lines are read back by xclip and the parameter
// list by another program through the Clipboard library.
#include "param_wizard/clipboardformats.h"
#include "param_wizard/parameterlist.h"
#include "param_wizard/tests/wizardtesting.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparametercontainer.h"
#include "core/types/stringconvert.h"
#include "platform/clipboard/clipboard.h"
#include "tests/support/pump.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QByteArray cp(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(u(utf8)); }

// A program's standard output once it ended; this process serves the clipboard meanwhile.
QByteArray outputOf(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForStarted(30000))
        return "<not started>";
    pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 60s);
    return p.readAllStandardOutput();
}

QByteArray xclip(const QString& target)
{
    return outputOf(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                     QStringLiteral("-o")});
}

class WizardX11 : public wizardtest::WizardT<kindstest::KindsTest> {
protected:
    void SetUp() override
    {
        WizardT::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on its own Xvfb";
    }
    static void parameter(std::uint16_t number, const char* name, const char* shortName)
    {
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(1, number);
            r.type = CDescribeOfParameter::TypeAnalog;
            r.SetName(cp(name).constData());
            r.SetShortName(cp(shortName).constData());
        });
    }
    // Runs `work` on the wizard thread and waits, serving this (the GUI) thread meanwhile.
    void onFrameServing(const std::function<void(CMainFrame&)>& work)
    {
        wizardtest::Job job{work, {}};
        std::future<void> done = job.done.get_future();
        ASSERT_TRUE(PostMessageA(m_device->Link().GetWindow(), wizardtest::TestMainFrame::kRun, 0,
                                 reinterpret_cast<LPARAM>(&job)));
        ASSERT_TRUE(pumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; }));
    }
    // Opens the wizard and waits until its list shows the `rows` parameters made before.
    void openListing(int rows)
    {
        open();
        bool ready = false;
        ASSERT_TRUE(pumpUntil([&] {
            onFrameServing([&](CMainFrame& frame) { ready = frame.List() && frame.List()->count() == rows; });
            return ready;
        }));
    }
};

TEST_F(WizardX11, ACopyIsReadByXclipAsTheTemplatesLinesAndByAnotherProgramAsTheList)
{
    parameter(7, "Давление", "P1");
    parameter(9, "Насос 2", "N2");
    parameter(4, "Клапан", "K");
    ASSERT_NO_FATAL_FAILURE(openListing(3));
    onFrameServing([&](CMainFrame& frame) {
        const CString key = frame.CustomKey();
        ASSERT_TRUE(clipboardformats::writeTemplate(key.GetString(), u("{SName} = {Name} ({Gid})")));
        // Sorted by name: "Давление", "Клапан", "Насос 2"; the first and the last chosen.
        frame.SetSelectedRows({0, 2});
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdCopy, 0);
    const QString expected = u("P1 = Давление (1.7)\r\nN2 = Насос 2 (1.9)\r\n");
    QByteArray text;
    ASSERT_TRUE(pumpUntil([&] { return QString::fromUtf8(text = xclip(QStringLiteral("UTF8_STRING"))) == expected; }, 60s))
        << text.toStdString();
    const QByteArray targets = xclip(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("application/x-ulvo-ulvo.describeparameter")) << targets.toStdString();

    const QString reader = QCoreApplication::applicationDirPath() + QStringLiteral("/paramfinder_clipboard_reader");
    EXPECT_EQ(outputOf(reader, {}).trimmed(), QByteArray("1.7 1.9"));

    // "Копировать форматированный текст" alone: the text is replaced and the list goes.
    onFrameServing([&](CMainFrame& frame) {
        frame.SetSelectedRows({1});
        EXPECT_TRUE(frame.CopyFormatted());
    });
    ASSERT_TRUE(pumpUntil([&] { return QString::fromUtf8(text = xclip(QStringLiteral("UTF8_STRING"))) == u("K = Клапан (1.4)\r\n"); }, 60s))
        << text.toStdString();
    EXPECT_EQ(outputOf(reader, {}).trimmed(), QByteArray("none"));
}

// What a tool that follows the clipboard (an oscilloscope set's "Вставить графики") sees of
// "Копировать": at each change it is told of, on the GUI thread, it asks the Clipboard library
// whether a parameter list is there. After the wizard's last write (its texts, from its own
// thread) the list must still be there for it, and it reads the wizard's parameters.
TEST_F(WizardX11, AfterACopyTheListIsThereForWhoFollowsTheClipboardsChanges)
{
    parameter(7, "Давление", "P1");
    parameter(9, "Насос 2", "N2");
    ASSERT_NO_FATAL_FAILURE(openListing(2));
    onFrameServing([&](CMainFrame& frame) { frame.SetSelectedRows({0, 1}); });
    QGuiApplication::clipboard()->clear();
    QList<bool> seen;
    const QMetaObject::Connection following = QObject::connect(
        QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { seen.append(Clipboard::isDescribeParameterAvailable()); });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdCopy, 0);
    const QString expected = QStringLiteral("GID:1.7 ");
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text().startsWith(expected); }, 60s))
        << QGuiApplication::clipboard()->text().toStdString();
    // The wizard's thread is done with the clipboard once it answers a job.
    onFrameServing([](CMainFrame&) {});
    QObject::disconnect(following);
    ASSERT_GE(seen.size(), 2) << "the list and the texts are two changes";
    EXPECT_TRUE(seen.last()) << "the list beside the texts";
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), 2);
    QStringList gids;
    for (const DescribeParameter& p : read)
        gids << p.gid().toString();
    EXPECT_EQ(gids, (QStringList{QStringLiteral("1.7"), QStringLiteral("1.9")}));
}

} // namespace
