// The project environment: lazy command-line values, setters, modes of the device option string,
// aliases, registry paths and deployment settings. Each test starts from the environment's initial
// values (resetProjectEnvironment) and without deployment settings.
#include "runtime/environment/projectenv.h"

#include "runtime/environment/projectfile.h"
#include "runtime/tests/tracerecorder.h"

#include "platform/win/cmdline.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

const std::string kEarlyServerHost = "\xEE\xE1\xF0\xE0\xF9\xE5\xED\xE8\xE5 \xEA <ServerHost>"; // "обращение к <ServerHost>"

void setDeployment(const char* name, const char* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

struct EnvironmentTest : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment");
        runtime::resetProjectEnvironment();
        tracerecorder::clear();
    }
};

} // namespace

TEST_F(EnvironmentTest, InitialValuesWithoutAnySource)
{
    EXPECT_STREQ(project::GetPath(), "NULL");
    EXPECT_STREQ(project::GetName(), "NULL");
    EXPECT_STREQ(project::GetNameInstance(), "NULL");
    EXPECT_STREQ(project::GetServerHost(), "NULL");
    EXPECT_STREQ(project::GetNetInterface(), "NULL");
    EXPECT_STREQ(project::GetPathStorage(), "NULL");
    EXPECT_STREQ(project::GetIServerHost(), "NULL");
    EXPECT_EQ(project::GetServerPort(), 1001u);
    EXPECT_EQ(project::GetLocalPort(), 1000u);
    EXPECT_EQ(project::GetIServerPort(), 10003u);
    EXPECT_EQ(project::GetIdStation(), 0xFFFFFFFFu);
    EXPECT_EQ(project::GetType(), 0u);
    EXPECT_EQ(project::GetDevices(), "");
    EXPECT_EQ(project::GetErase(), "");
    EXPECT_EQ(project::GetOffline(), 0u);
    EXPECT_EQ(project::GetRTIDPOINT(), 0u);
    EXPECT_EQ(project::GetHwndMainWindow(), nullptr);
    EXPECT_STREQ(solution::GetName(), "NULL");
    EXPECT_STREQ(solution::GetScada(), "NULL");
    EXPECT_STREQ(solution::GetAlias(), "NULL");
    EXPECT_STREQ(solution::GetConfig(), "NULL");
    EXPECT_EQ(solution::GetServerPort(), 1001u);
}

TEST_F(EnvironmentTest, GettersReadTheCommandLineWhileNotSetAndKeepWhatTheyFind)
{
    win::setCommandLine("program /nameinst=st05 /Station=12 /serverhost=srv /netinterface=auto "
                        "/pathinstance=/p /pathstorage=/s /project=pr /solution=so");
    EXPECT_STREQ(project::GetNameInstance(), "st05");
    EXPECT_EQ(project::GetIdStation(), 12u);
    EXPECT_STREQ(project::GetServerHost(), "srv");
    EXPECT_STREQ(project::GetNetInterface(), "auto");
    EXPECT_STREQ(project::GetPath(), "/p");
    EXPECT_STREQ(project::GetPathStorage(), "/s");
    EXPECT_STREQ(project::GetName(), "pr");
    EXPECT_STREQ(solution::GetName(), "so");
    // Found values are kept: a later command line does not change them.
    win::setCommandLine("program /nameinst=other /station=13");
    EXPECT_STREQ(project::GetNameInstance(), "st05");
    EXPECT_EQ(project::GetIdStation(), 12u);
}

TEST_F(EnvironmentTest, SolutionServerHostReportsEveryAccessBeforeInitialisation)
{
    EXPECT_STREQ(solution::GetServerHost(), "NULL");
    EXPECT_STREQ(solution::GetServerHost(), "NULL");
    int reports = 0;
    for (const auto& m : tracerecorder::messages()) {
        if (m.text2.find(kEarlyServerHost) == 0)
            ++reports;
    }
    EXPECT_EQ(reports, 4); // two calls, both pages
    EXPECT_STREQ(solution::GetVarStorage(), "NULL");

    tracerecorder::clear();
    win::setCommandLine("program /serverhost=h1");
    EXPECT_STREQ(solution::GetServerHost(), "h1");
    EXPECT_FALSE(tracerecorder::contains(kEarlyServerHost));
}

TEST_F(EnvironmentTest, TitleAndRegistryPaths)
{
    // Without a title key or a solution title: the program's base name.
    EXPECT_STREQ(solution::GetTitleName(), "runtime_projectenv_tests");
    EXPECT_EQ(GetPathRegistry(), "Software\\runtime_projectenv_tests");
    solution::SetTitleName("Norvane");
    win::setCommandLine("program /solution=sol /project=prj");
    EXPECT_EQ(GetPathRegistry(), "Software\\Norvane");
    EXPECT_EQ(solution::GetPathRegistry(), "Software\\Norvane\\sol");
    EXPECT_EQ(project::GetPathRegistry(), "Software\\Norvane\\sol\\prj");
}

TEST_F(EnvironmentTest, TitleFromTheCommandLine)
{
    win::setCommandLine("program /titlename=Station");
    EXPECT_STREQ(solution::GetTitleName(), "Station");
}

TEST_F(EnvironmentTest, SettersTraceAndMaskSecrets)
{
    project::SetIServerHost("ihost");
    project::SetIServerPort(12000);
    EXPECT_STREQ(project::GetIServerHost(), "ihost");
    EXPECT_EQ(project::GetIServerPort(), 12000u);
    EXPECT_TRUE(tracerecorder::contains("SetIServerHost:NULL set(ihost) result=ihost"));
    EXPECT_TRUE(tracerecorder::contains("SetIServerPort:10003 set(12000) result=12000"));

    project::SetDevices("/lgst=1 /password=s3cret /sp=2");
    EXPECT_EQ(project::GetDevices(), "/lgst=1 /password=s3cret /sp=2");
    EXPECT_TRUE(tracerecorder::contains("/lgst=1 /password=*** /sp=2"));
    EXPECT_FALSE(tracerecorder::contains("s3cret"));

    project::SetErase("anything");
    EXPECT_EQ(project::GetErase(), "<disable>");
    project::SetStatusLgst("ok");
    EXPECT_EQ(project::GetStatusLgst(), "ok");
    project::SetRTIDPOINT(0x1234);
    EXPECT_EQ(project::GetRTIDPOINT(), 0x1234u);
}

// The router link is used under the lock its owner withdraws it with: once the withdrawal
// returns, no use of it is in progress, so the owner may release it.
TEST_F(EnvironmentTest, TheRouterLinkIsUsedOnlyWhilePublishedAndAWithdrawalWaitsForAUseInProgress)
{
    UINT_PTR seen = 0;
    auto record = [](UINT_PTR link, void* context) { *static_cast<UINT_PTR*>(context) = link; };
    project::SetRTIDPOINT(0);
    EXPECT_FALSE(project::UseRTIDPOINT(record, &seen));
    EXPECT_EQ(seen, 0u) << "no call without a link";
    project::SetRTIDPOINT(0x1234);
    EXPECT_TRUE(project::UseRTIDPOINT(record, &seen));
    EXPECT_EQ(seen, 0x1234u);
    project::WithdrawRTIDPOINT(0x9999);
    EXPECT_EQ(project::GetRTIDPOINT(), 0x1234u) << "another owner's withdrawal leaves the link";

    struct Use {
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> ended{false};
    } use;
    std::promise<void> release;
    use.release = release.get_future().share();
    std::thread user([&] {
        project::UseRTIDPOINT(
            [](UINT_PTR, void* context) {
                auto* u = static_cast<Use*>(context);
                u->entered.set_value();
                u->release.wait();
                u->ended = true;
            },
            &use);
    });
    use.entered.get_future().wait();
    std::atomic<bool> endedAtWithdrawal{false};
    std::thread owner([&] {
        project::WithdrawRTIDPOINT(0x1234);
        endedAtWithdrawal = use.ended.load();
    });
    // Some time for a withdrawal that did not wait to return first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
    owner.join();
    user.join();
    EXPECT_TRUE(endedAtWithdrawal) << "the withdrawal returned while the link was in use";
    EXPECT_EQ(project::GetRTIDPOINT(), 0u);
    EXPECT_FALSE(project::UseRTIDPOINT(record, &seen));
}

TEST_F(EnvironmentTest, ModesAreReadOncePerProcess)
{
    project::SetDevices("/lgst=3 /SyncRelay=1");
    EXPECT_EQ(project::get_mode_sp(5), 5u); // absent: the fallback, every call
    EXPECT_EQ(project::get_mode_lgst(9), 3u);
    EXPECT_EQ(project::get_mode_syncrelay(), 1u);
    EXPECT_TRUE(tracerecorder::contains("mode SyncRelay=1"));
    project::SetDevices("/sp=1 /lgst=4 /SyncRelay=3");
    EXPECT_EQ(project::get_mode_sp(5), 5u);
    EXPECT_EQ(project::get_mode_sp(6), 6u);
    EXPECT_EQ(project::get_mode_lgst(9), 3u);
    EXPECT_EQ(project::get_mode_syncrelay(), 1u);
}

TEST_F(EnvironmentTest, SyncRelayModeIsTwoWhenAbsent)
{
    project::SetDevices("/a=1");
    EXPECT_EQ(project::get_mode_syncrelay(), 2u);
}

TEST_F(EnvironmentTest, SwitchesOfTheDeviceOptionString)
{
    project::SetDevices("/enablecopyparameter=1 /enabletraceservicepoint=1");
    EXPECT_EQ(project::GetEnableCopyParameter(), 1u);
    EXPECT_EQ(project::GetEnableTraceServicePoint(), 1u);
    project::SetDevices("/enabletraceservicepoint=0");
    EXPECT_EQ(project::GetEnableCopyParameter(), 1u);     // kept until made unread
    EXPECT_EQ(project::GetEnableTraceServicePoint(), 1u); // read again only after 15 s
    project::SetEnableCopyParameter(0xFFFFFFFF);
    EXPECT_EQ(project::GetEnableCopyParameter(), 0u);
    project::SetEnableCopyParameter(7);
    EXPECT_EQ(project::GetEnableCopyParameter(), 7u);
}

TEST_F(EnvironmentTest, AliasTable)
{
    solution::SetAlias("/Srv1=10.0.0.5 --srv 2=host2 /srv1=other /empty= /tok=\"a b\" /apikey=k");
    std::map<CString, CString> aliases{{"stale", "x"}};
    project::GetAlias(aliases);
    // A key written with a blank ("srv 2") is never found in the text, so it has no entry.
    const std::map<CString, CString> expected{{"srv1", "10.0.0.5"}, {"tok", "a b"}, {"apikey", "k"}};
    EXPECT_EQ(aliases, expected);
    EXPECT_STREQ(solution::GetAlias(), "/Srv1=10.0.0.5 --srv 2=host2 /srv1=other /empty= /tok=\"a b\" /apikey=k");
    EXPECT_TRUE(tracerecorder::contains("alias(3)="));
    EXPECT_TRUE(tracerecorder::contains("/apikey=***"));
}

TEST_F(EnvironmentTest, AccessPasswordIsASettingWithTheShippedDefault)
{
    EXPECT_EQ(solution::GetAccessPassword(), "5834");
    setDeployment("AccessPassword", "2718");
    EXPECT_EQ(solution::GetAccessPassword(), "2718");
    solution::SetScada("{guid-1}");
    EXPECT_EQ(solution::GetAccessPassword(), "{guid-1}");
}

TEST_F(EnvironmentTest, ADeploymentSettingIsReadAtEachCallWithItsFallback)
{
    EXPECT_EQ(project::DeploymentSetting("ReportHost"), "");
    EXPECT_EQ(project::DeploymentSetting("ReportHost", "none"), "none");
    setDeployment("ReportHost", "reports.plant");
    EXPECT_EQ(project::DeploymentSetting("ReportHost", "none"), "reports.plant");
    setDeployment("ReportHost", "");
    EXPECT_EQ(project::DeploymentSetting("ReportHost", "none"), "");
    // A value that is not a text is not a setting.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExA(key, "ReportHost", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(project::DeploymentSetting("ReportHost", "none"), "none");
}

TEST_F(EnvironmentTest, WksServerAddressesAreDeploymentSettings)
{
    setDeployment("ServerWKS9", "10.9.9.9");
    EXPECT_STREQ(project::const_server_wks9(), "10.9.9.9");
    EXPECT_STREQ(project::const_server_wks10(), "");
}

TEST_F(EnvironmentTest, AResetEnvironmentIsTheOneOfALoadedLibrary)
{
    win::setCommandLine("program /nameinst=st05 /serverhost=srv");
    EXPECT_STREQ(project::GetNameInstance(), "st05");
    project::SetIServerPort(10100);
    project::SetDevices("/SyncRelay=1 /lgst=3");
    EXPECT_EQ(project::get_mode_syncrelay(), 1u);
    EXPECT_EQ(project::get_mode_lgst(9), 3u);
    solution::SetAlias("/srv1=10.0.0.5");
    solution::SetTitleName("Plant");
    setDeployment("ServerWKS9", "10.9.9.9");
    EXPECT_STREQ(project::const_server_wks9(), "10.9.9.9");
    project::SetRTIDPOINT(5);

    runtime::resetProjectEnvironment();
    win::setCommandLine("program /nameinst=st07");
    EXPECT_STREQ(project::GetNameInstance(), "st07"); // read from the command line again
    EXPECT_STREQ(project::GetPath(), "NULL");
    EXPECT_EQ(project::GetIServerPort(), 10003u);
    EXPECT_EQ(project::GetDevices(), "");
    EXPECT_EQ(project::get_mode_syncrelay(), 2u); // read again, from an empty option string
    EXPECT_EQ(project::get_mode_lgst(9), 9u);
    std::map<CString, CString> aliases;
    project::GetAlias(aliases);
    EXPECT_TRUE(aliases.empty());
    EXPECT_STREQ(solution::GetAlias(), "NULL");
    EXPECT_STREQ(solution::GetTitleName(), "runtime_projectenv_tests");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment");
    EXPECT_STREQ(project::const_server_wks9(), "");
    EXPECT_EQ(project::GetRTIDPOINT(), 0u);
}

TEST_F(EnvironmentTest, TheServicesPageOutlivesARestartOfTheTraceThread)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The trace thread runs while a root page exists and ends with its release.
        ulvo::ITracePage* root = ulvo::Tracer::createRootPage(100, "test", nullptr);
        if (!root)
            GTEST_SKIP() << "no trace thread in this environment";
        auto* services = reinterpret_cast<ulvo::ITracePage*>(project::GetLGRTIDPOINT());
        ASSERT_NE(services, nullptr);
        EXPECT_EQ(services->name(), QString::fromUtf8("Cервисы")) << "a page of an ended trace thread";
        ulvo::ITracePage* child = services->createPage(10, "ServicePoint", nullptr);
        ASSERT_NE(child, nullptr);
        child->release();
        root->release();
    }
}

TEST_F(EnvironmentTest, Constants)
{
    EXPECT_STREQ(project::const_lgst(), "lgst");
    EXPECT_STREQ(project::const_rt_tyvela(), "rt_tyvela");
    EXPECT_STREQ(project::const_rt_registration(), "rt_registration");
    EXPECT_STREQ(project::const_serverconfig(), "serverconfig");
    EXPECT_STREQ(project::const_SyncRelay(), "SyncRelay");
}
