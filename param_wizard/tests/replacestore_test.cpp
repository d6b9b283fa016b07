// Replace against the data server's store on disk: the names the wizard wrote are read back by a
// store opened again on the same project folder, and a replace over 10,000 records killed again
// and again leaves each record with its old name or its new one, none torn and none lost.
//
// The killed replaces run in a second process (this program with ULVO_TEST_REPLACE_PROJECT
// naming the project folder, the one case WizardReplaceChild.RunsOneReplace).
#include "param_wizard/parameterlist.h"
#include "param_wizard/replacedialog.h"
#include "param_wizard/tests/wizardtesting.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"
#include "tests/support/sanitizer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QByteArray cp(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

// The data server's store of a project folder, opened and closed with the fixture's object.
class StoreSession : public ::testing::Test {
protected:
    void TearDown() override { m_session.reset(); }
    void startStore(const std::string& folder = {})
    {
        m_session = folder.empty() ? std::make_unique<realserver::Session>() : std::make_unique<realserver::Session>(folder);
        ASSERT_TRUE(m_session->ok()) << m_session->reason();
    }
    void addParameter(std::uint16_t number, const QString& name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = CDescribeOfParameter::TypeAnalog;
        r->SetName(cp(name).constData());
        ASSERT_NE(m_session->add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }
    // The parameters' names by number, as the store holds them.
    std::map<int, QString> names()
    {
        std::map<int, QString> byNumber;
        for (CDescribe* record : m_session->records(CGID_List::GID_ListOfParameter)) {
            auto* r = static_cast<CDescribeOfParameter*>(record);
            byNumber[r->gid.GetIdParameter()] = TextCodecWindows1251::instance()->toUnicode(r->GetName());
        }
        return byNumber;
    }
    std::unique_ptr<realserver::Session> m_session;
};

class WizardOnStore : public wizardtest::WizardT<StoreSession> {
protected:
    void SetUp() override
    {
        WizardT::SetUp();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override
    {
        closeWizard();
        win::setDialogSink({});
        win::setMessageBoxSink({});
        WizardT::TearDown();
    }
    void closeWizard() { closeDevice(); }
    // Opens the wizard at level 4 once its list holds `rows` rows.
    void openWithRows(int rows)
    {
        open();
        ASSERT_TRUE(pumpUntil([&] {
            bool ready = false;
            onFrameServing([&](CMainFrame& frame) { ready = frame.List() && frame.List()->count() == rows; });
            return ready;
        }));
        onFrameServing([](CMainFrame& frame) { frame.OnModifyLevelAccess(ERTLevelAccess{4}); });
    }
    void onFrameServing(const std::function<void(CMainFrame&)>& work)
    {
        wizardtest::Job job{work, {}};
        std::future<void> done = job.done.get_future();
        ASSERT_TRUE(PostMessageA(m_device->Link().GetWindow(), wizardtest::TestMainFrame::kRun, 0,
                                 reinterpret_cast<LPARAM>(&job)));
        ASSERT_TRUE(pumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; }, 300s));
    }
    // Answers the replace dialog with these texts (names only); `started` runs after "Выполнить".
    static void answer(const QString& search, const QString& replacement, std::function<void()> started = {})
    {
        win::setDialogSink([=](const win::DialogRequest& request) {
            win::DialogAnswer result;
            auto* dialog = static_cast<ReplaceDlg*>(request.dialog);
            if (request.objectName != QStringLiteral("ReplaceDlg") || !dialog)
                return result;
            dialog->searchEdit()->setText(search);
            dialog->replacementEdit()->setText(replacement);
            if (!dialog->namesBox()->isChecked())
                QTest::mouseClick(dialog->namesBox(), Qt::LeftButton);
            if (dialog->shortNamesBox()->isChecked())
                QTest::mouseClick(dialog->shortNamesBox(), Qt::LeftButton);
            QTest::mouseClick(dialog->runButton(), Qt::LeftButton);
            result.result = dialog->result();
            if (started)
                started();
            return result;
        });
    }
    // Runs the replace command and waits for its summary.
    bool replace(std::chrono::seconds limit = 90s)
    {
        const std::size_t before = win::messageBoxRecord().size();
        PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdReplace, 0);
        return pumpUntil([&] { return win::messageBoxRecord().size() > before; }, limit);
    }
};

TEST_F(WizardOnStore, ReplacedNamesAreReadBackByTheStoreOpenedAgain)
{
    startStore();
    const std::string folder = m_session->folder();
    addParameter(1, u("Насос 1"));
    addParameter(2, u("Насос сетевой насос"));
    addParameter(3, u("Клапан"));
    openWithRows(3);
    answer(u("Насос"), u("Помпа"));
    ASSERT_TRUE(replace());
    EXPECT_EQ(win::messageBoxRecord().back().request.text,
              u("Заменено в параметрах: 2. Без изменений: 1."));
    closeWizard();
    m_session.reset();

    startStore(folder);
    const std::map<int, QString> back = names();
    EXPECT_EQ(back, (std::map<int, QString>{{1, u("Помпа 1")}, {2, u("Помпа сетевой насос")}, {3, u("Клапан")}}))
        << "letter case counts; the store on disk holds what was written";
}

// The second process of the kill test: one replace over the project it is given, saying
// "replacing" once "Выполнить" was pressed.
TEST_F(WizardOnStore, ChildRunsOneReplace)
{
    const char* folder = std::getenv("ULVO_TEST_REPLACE_PROJECT");
    if (!folder)
        GTEST_SKIP() << "the second process of KilledReplacesLeaveEachRecordOldOrNew";
    startStore(folder);
    openWithRows(static_cast<int>(m_session->records(CGID_List::GID_ListOfParameter).size()));
    answer(qEnvironmentVariable("ULVO_TEST_REPLACE_FROM"), qEnvironmentVariable("ULVO_TEST_REPLACE_TO"), [] {
        std::printf("replacing\n");
        std::fflush(stdout);
    });
    ASSERT_TRUE(replace(300s));
    std::printf("replaced\n");
    std::fflush(stdout);
}

TEST_F(WizardOnStore, KilledReplacesLeaveEachRecordOldOrNew)
{
    // The sanitizers multiply the cost of every record: fewer keep the thirty kills within the limit.
    constexpr int kRecords = testsupport::kUnderSanitizer ? 2000 : 10000;
    constexpr int kKills = 30;
    startStore();
    const std::string folder = m_session->folder();
    for (int i = 1; i <= kRecords; ++i)
        addParameter(static_cast<std::uint16_t>(i), QStringLiteral("Насос %1").arg(i));
    m_session.reset();

    // Each replace turns one word into the other; once every record has the new word, the next
    // turns it back.
    QString from = u("Насос"), to = u("Помпа");
    int done = 0; // records with `to`
    int midway = 0;
    const auto check = [&](const QString& when) {
        startStore(folder);
        const std::map<int, QString> back = names();
        m_session.reset();
        ASSERT_EQ(back.size(), std::size_t(kRecords)) << when.toStdString() << ": no record lost";
        int now = 0;
        for (const auto& [number, name] : back) {
            const bool before = name == QStringLiteral("%1 %2").arg(from).arg(number);
            const bool after = name == QStringLiteral("%1 %2").arg(to).arg(number);
            ASSERT_TRUE(before || after) << when.toStdString() << ": record " << number << " reads '"
                                         << name.toStdString() << "'";
            now += after ? 1 : 0;
        }
        EXPECT_GE(now, done) << when.toStdString() << ": a written name went back";
        if (now > done && now < kRecords)
            ++midway;
        done = now;
        if (done == kRecords) {
            std::swap(from, to);
            done = 0;
        }
    };
    const auto child = [&](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ULVO_TEST_REPLACE_PROJECT"), QString::fromStdString(folder));
        environment.insert(QStringLiteral("ULVO_TEST_REPLACE_FROM"), from);
        environment.insert(QStringLiteral("ULVO_TEST_REPLACE_TO"), to);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=WizardOnStore.ChildRunsOneReplace")});
        return process.waitForStarted(30000);
    };
    // Waits until the child says `line` (or ends).
    const auto until = [](QProcess& process, QByteArray& said, const char* line) {
        return pumpUntil([&] {
            process.waitForReadyRead(10);
            said += process.readAllStandardOutput();
            return said.contains(line) || process.state() != QProcess::Running;
        }, 300s) && said.contains(line);
    };

    // One whole replace first: how long one takes here and now spreads the kills over it.
    std::chrono::milliseconds span{};
    {
        QProcess whole;
        ASSERT_TRUE(child(whole));
        QByteArray said;
        ASSERT_TRUE(until(whole, said, "replacing")) << said.toStdString();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(until(whole, said, "replaced")) << said.toStdString();
        span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(whole.waitForFinished(60000));
        check(QStringLiteral("after the whole replace"));
    }
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess process;
        ASSERT_TRUE(child(process));
        QByteArray said;
        ASSERT_TRUE(until(process, said, "replacing")) << said.toStdString();
        // The moment of the kill is what varies: somewhere in the replace's span.
        std::this_thread::sleep_for(span * ((kill * 7) % kKills + 1) / (kKills + 1));
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(60000));
        check(QStringLiteral("after kill %1").arg(kill + 1));
        if (HasFatalFailure())
            return;
    }
    std::printf("replace of %d records took %lld ms; %d of %d kills fell inside a replace\n", kRecords,
                static_cast<long long>(span.count()), midway, kKills);
    EXPECT_GE(midway, 1) << "no kill fell inside a replace";
}

} // namespace
