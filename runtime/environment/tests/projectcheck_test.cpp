// The project check, the configuration server's readiness and the project lock.
#include "runtime/environment/projectcheck.h"

#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/environment/readiness.h"
#include "runtime/registration/stationregistration.h"
#include "tests/support/testenv.h"

#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Generous: the machine may be loaded; nothing waits this long when things work.
constexpr DWORD kPatience = 30000;

std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }

bool has(const CString& text, const std::string& part) { return text.toStdString().find(part) != std::string::npos; }

// A registration client that answers as it is told and remembers how it was used.
struct Script {
    bool created = true;
    project::RegistrationAnswer answer;
    int clients = 0;
    std::string service;
    unsigned waited = 0;
    std::string instanceDuringWait;
};

class ScriptedRegistration final : public project::StationRegistration {
public:
    explicit ScriptedRegistration(Script& s) : script_(s) { ++script_.clients; }
    bool Create(const char* serviceName) override
    {
        script_.service = serviceName;
        return script_.created;
    }
    bool Wait(unsigned milliseconds) override
    {
        script_.waited = milliseconds;
        script_.instanceDuringWait = project::GetNameInstance();
        return script_.answer.result != 0;
    }
    project::RegistrationAnswer Answer() const override { return script_.answer; }

private:
    Script& script_;
};

struct CheckTest : ::testing::Test {
    void SetUp() override
    {
        runtime::resetProjectEnvironment();
        fs::create_directories(projectFolder);
        useCommandLine("/serverhost=10.0.0.1 /nameinst=st05 /project=prj");
    }
    void TearDown() override
    {
        project::SetStationRegistrationFactory({});
        for (const win::ProcessPtr& p : children) {
            if (!p->hasEnded())
                p->terminate(9);
            p->wait(kPatience);
        }
        win::setTimeScale(1);
    }
    // The process's command line: the given keys and the project's folders.
    void useCommandLine(const std::string& keys)
    {
        win::setCommandLine(("program " + keys + " /pathinstance=" + projectFolder + " /pathstorage=" + storageFolder)
                                .c_str());
    }
    void script(Script& s)
    {
        project::SetStationRegistrationFactory([&s] { return std::make_unique<ScriptedRegistration>(s); });
    }
    win::ProcessPtr start(const std::vector<std::string>& args)
    {
        win::ProcessPtr p = win::startProcess(ULVO_PROJECT_HELPER, args);
        EXPECT_TRUE(p);
        if (p)
            children.push_back(p);
        return p;
    }
    // Starts the helper with a ready event and waits until it has signalled it.
    win::ProcessPtr startReady(std::vector<std::string> args)
    {
        const std::string ready = "ready." + std::to_string(GetCurrentProcessId());
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
        args.push_back("/ready=" + ready);
        win::ProcessPtr p = start(args);
        if (p) {
            win::WaitablePtr objects[2] = {win::waitableFromHandle(event), p};
            EXPECT_EQ(win::waitForObjects(objects, false, kPatience), WAIT_OBJECT_0)
                << "the helper ended early with " << p->exitCode();
        }
        CloseHandle(event);
        return p;
    }

    std::string projectFolder = testenv::root() + "/projects/prj";
    std::string storageFolder = testenv::root() + "/store/prj";
    std::vector<win::ProcessPtr> children;
};

} // namespace

TEST_F(CheckTest, ServerAddressAndFolders)
{
    Script s;
    s.answer.result = 9;
    s.answer.instance = "st09";
    script(s);
    useCommandLine("/serverhost=10.0.0.1,10.0.0.2 /nameinst=st05 /project=prj");
    CString errors("unchanged");
    EXPECT_EQ(project::IsValid(errors), 1);
    EXPECT_EQ(errors, "unchanged");
    EXPECT_TRUE(fs::is_directory(storageFolder)); // created
}

TEST_F(CheckTest, AnUnresolvedServerNameFailsTheAddressCheck)
{
    useCommandLine("/serverhost=srvhost.invalid /nameinst=st05 /project=prj");
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("При открытии проекта prj обнаружены ошибки.\r\n")));
    EXPECT_TRUE(has(errors, cp("Некорректный адрес сервера srvhost.invalid.\r\n")));
}

TEST_F(CheckTest, AnUnsetStorageFolderIsAProblemNotAFolderNamedNull)
{
    win::setCommandLine(("program /serverhost=10.0.0.1 /project=prj /pathinstance=" + projectFolder).c_str());
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("Некорректный путь к хранилищу NULL.\r\n")));
    EXPECT_FALSE(fs::exists("NULL"));
}

TEST_F(CheckTest, TheConfigurationServerItselfNeitherWaitsNorRegisters)
{
    Script s;
    script(s);
    std::ofstream(testenv::root() + "/projects/sol.cfg") << "common = { name = \"sol\"; };\n";
    std::ofstream(projectFolder + "/.ulvoproj")
        << "common = { name = \"prj\"; idStation = 5; type = \"server_configuration\"; };\n"
           "network = { offline = false; hostServer = { address = \"10.0.0.1\"; port = 1001; }; };\n"
           "storage = { path = \"" + storageFolder + "\"; };\n";
    solution::SetConfig((testenv::root() + "/projects/sol.cfg").c_str());
    project::SetPath(projectFolder.c_str());
    ASSERT_EQ(project::GetType(), 1u);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1);
    EXPECT_STREQ(project::GetNameInstance(), "serverconfig");
    EXPECT_EQ(project::GetIdStation(), 1u);
    EXPECT_EQ(s.clients, 0);
}

TEST_F(CheckTest, RegisteredAnswerFillsTheEnvironment)
{
    Script s;
    s.answer = {7, "", "", "10.9.9.9", 3000, "st07", 7};
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(s.service, "rt_registration");
    EXPECT_EQ(s.waited, 150000u);
    EXPECT_EQ(s.instanceDuringWait.rfind("query_", 0), 0u); // the temporary name during the request
    EXPECT_TRUE(s.instanceDuringWait.ends_with("_" + std::to_string(GetCurrentProcessId())));
    EXPECT_STREQ(project::GetNameInstance(), "st07");
    EXPECT_EQ(project::GetIdStation(), 7u);
    EXPECT_STREQ(project::GetNetInterface(), "10.9.9.9");
    EXPECT_EQ(project::GetLocalPort(), 3000u);
}

TEST_F(CheckTest, TheRegistrationWaitFollowsTheTimeScale)
{
    win::setTimeScale(100);
    Script s;
    s.answer = {7, "", "", "10.9.9.9", 0, "st07", 7};
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1);
    EXPECT_EQ(s.waited, 1500u);
    EXPECT_EQ(project::GetLocalPort(), 1000u); // port 0: the configured one stays
}

TEST_F(CheckTest, AnUnsafeInstanceNameFromTheServerIsRefused)
{
    Script s;
    s.answer = {7, "", "", "10.9.9.9", 3000, "../etc", 7};
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("Не удалось выполнить регистрацию на сервере <10.0.0.1>\r\n")));
    EXPECT_TRUE(has(errors, "<../etc>"));
    EXPECT_EQ(std::string(project::GetNameInstance()).rfind("query_", 0), 0u);
}

TEST_F(CheckTest, RefusedRegistration)
{
    Script s;
    s.answer.result = -1;
    s.answer.error = "denied;log";
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("Не удалось выполнить регистрацию на сервере <10.0.0.1>\r\ndenied;log")));
}

TEST_F(CheckTest, WithoutARouterThereIsNoEntryPoint)
{
    Script s;
    s.created = false; // the client's Create fails as it does when no router can be made
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("Не удалось создать точку входа в сервисы \r\nпри автоматической регистрации на сервере ")));
    EXPECT_EQ(std::string(project::GetNameInstance()).rfind("query_", 0), 0u);
}

TEST_F(CheckTest, SilenceFallsBackToTheOfflineProfileOfThisStation)
{
    for (const char* name : {"0003fffe StartUp.Dev", "0004fffe StartUp.Dev", "zzzzfffe StartUp.Dev"})
        std::ofstream(projectFolder + "/" + name) << "x";
    useCommandLine("/serverhost=10.0.0.1 /nameinst=st05 /project=prj /station=3");
    Script s; // no answer: result 0
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1);
    EXPECT_STREQ(project::GetNameInstance(), "client3");
    EXPECT_EQ(project::GetIdStation(), 3u);
    EXPECT_EQ(std::string(project::GetNetInterface()), TCPIP_Space::select_list_interfaces(1).GetString());
    EXPECT_TRUE(has(errors, cp("Cервер <10.0.0.1> не ответил. ")));
    EXPECT_TRUE(has(errors, cp("Режим запуска <Offline> по профилю 3.")));
}

TEST_F(CheckTest, SilenceWithoutAProfileFails)
{
    std::ofstream(projectFolder + "/0004fffe StartUp.Dev") << "x";
    useCommandLine("/serverhost=10.0.0.1 /nameinst=st05 /project=prj /station=3");
    Script s;
    script(s);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_TRUE(has(errors, cp("Не удалось выполнить регистрацию на сервере <10.0.0.1>\r\nCервер <10.0.0.1> не ответил. ")));
}

// ---- The readiness of a configuration server on this computer

TEST_F(CheckTest, ReadinessSignalledInTime)
{
    const CString local = TCPIP_Space::select_list_interfaces(1);
    if (local.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    const std::string host = local.GetString();
    useCommandLine("/serverhost=" + host + " /nameinst=st05 /project=prj");
    Script s;
    s.answer = {5, "", "", host.c_str(), 0, "st05", 5};
    script(s);
    // The configuration server's data server comes up a little after the check starts waiting;
    // the wait is the full 20 s, so a loaded machine has time enough.
    start({"signal", "/serverhost=" + host, "/delay=300"});
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1) << errors.GetString();
    EXPECT_EQ(s.clients, 1);
}

TEST_F(CheckTest, ReadinessSignalledLateTimesOut)
{
    const CString local = TCPIP_Space::select_list_interfaces(1);
    if (local.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    const std::string host = local.GetString();
    useCommandLine("/serverhost=" + host + " /nameinst=st05 /project=prj");
    Script s;
    script(s);
    win::setTimeScale(200); // 20 s become 100 ms
    start({"signal", "/serverhost=" + host, "/delay=10000"});
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_EQ(errors, CString(cp("При открытии проекта \"prj\" обнаружены ошибки.\r\nНе найден сервер конфигурации \"") +
                              host + cp("\". Дождитесь запуска сервера конфигурации и повторите попытку.\r\n")));
    EXPECT_EQ(s.clients, 0); // no registration
}

TEST_F(CheckTest, ReadinessAbsentTimesOut)
{
    const CString local = TCPIP_Space::select_list_interfaces(1);
    if (local.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    useCommandLine("/serverhost=" + std::string(local) + " /nameinst=st05 /project=prj");
    win::setTimeScale(200);
    CString errors;
    const ULONGLONG began = GetTickCount64();
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_LT(GetTickCount64() - began, 15000u); // nowhere near the real 20 s
    EXPECT_TRUE(has(errors, cp("Не найден сервер конфигурации")));
}

TEST_F(CheckTest, TheConfigurationServersOwnDataServerDoesNotWaitForItself)
{
    const CString local = TCPIP_Space::select_list_interfaces(1);
    if (local.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    useCommandLine("/serverhost=" + std::string(local) + " /nameinst=serverconfig /project=prj");
    Script s;
    s.answer = {1, "", "", local, 0, "serverconfig", 1};
    script(s);
    win::setTimeScale(200);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1) << errors.GetString();
}

TEST_F(CheckTest, AnAddressThatMerelyBeginsLikeALocalOneIsNotLocal)
{
    const CString local = TCPIP_Space::select_list_interfaces(1);
    if (local.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    // "92.0.2.2" is a part of the text "192.0.2.2" but another address: a remote server, whose
    // readiness the check does not wait for.
    const std::string part = std::string(local).substr(1);
    useCommandLine("/serverhost=" + part + " /nameinst=st05 /project=prj");
    Script s;
    s.answer = {5, "", "", "10.0.0.5", 0, "st05", 5};
    script(s);
    win::setTimeScale(200);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1) << errors.GetString();
}

TEST_F(CheckTest, ReadinessEventName)
{
    EXPECT_EQ(project::ReadinessEventName("10.0.0.1", "serverconfig"), "Global\\10.0.0.1.serverconfig.rt_tyvela");
    EXPECT_EQ(project::MakeGlobalEventName("a\\b/c:d?e", "x<slash>y", "Project"),
              "Global\\a_b_c_d_e.x<slash>y.Project");
}

// ---- The lock

TEST_F(CheckTest, LockHeldByAnotherProcessIsRefusedAndReleasedWhenItDies)
{
    win::ProcessPtr holder = startReady({"lock", "/serverhost=10.0.0.1", "/nameinst=st05"});
    ASSERT_TRUE(holder);
    CString errors("before.");
    EXPECT_EQ(project::Lock(errors), nullptr);
    EXPECT_EQ(errors, CString("before." + cp("Проект 10.0.0.1\\prj уже открыт.\r\n")));
    EXPECT_EQ(project::GetEventControl(), nullptr);

    // The check ends with the lock test too.
    Script s;
    s.answer = {5, "", "", "10.0.0.5", 0, "st05", 5};
    script(s);
    CString checkErrors;
    EXPECT_EQ(project::IsValid(checkErrors), 0);
    EXPECT_TRUE(has(checkErrors, cp("Проект 10.0.0.1\\prj уже открыт.\r\n")));

    ASSERT_TRUE(holder->terminate(9));
    ASSERT_TRUE(holder->wait(kPatience));
    errors.Empty();
    HANDLE lock = project::Lock(errors);
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(project::GetEventControl(), lock);

    // While this process holds it, another process is refused.
    win::ProcessPtr second = start({"lock", "/serverhost=10.0.0.1", "/nameinst=st05"});
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->wait(kPatience));
    EXPECT_EQ(second->exitCode(), 3u);

    // A second call in this process answers the held handle and says so.
    EXPECT_EQ(project::Lock(errors), lock);
    EXPECT_TRUE(has(errors, cp("уже открыт")));

    project::Free();
    EXPECT_EQ(project::GetEventControl(), nullptr);
    project::Free(); // nothing held: nothing happens
}

TEST_F(CheckTest, LocksOfOtherInstancesAreIndependent)
{
    win::ProcessPtr holder = startReady({"lock", "/serverhost=10.0.0.1", "/nameinst=st06"});
    ASSERT_TRUE(holder);
    CString errors;
    EXPECT_NE(project::Lock(errors), nullptr);
    EXPECT_EQ(errors, "");
    project::Free();
}
