// The entry client loaded as the data server loads it, against a scripted registrator on the
// configuration server's router ("serverconfig") in the same process.
#include "station/gate/entrymessages.h"

#include "platform/mfc/codepage.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/dllloaders.h"
#include "runtime/devruntime.h"
#include "runtime/environment/filevar.h"
#include "runtime/records/gid.h"
#include "runtime/tests/tracerecorder.h"
#include "platform/win/cmdline.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace stationentry;


namespace {

constexpr unsigned kStation = 5;
using testsupport::eventually;


// Runs the gate, the router and the scripted registrator in one process. The user, the time shift
// and the trace record outlive a single test, so SetUp puts them back before anything is created.
class Gate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The station number must equal kStation, and the instance name is the one send()
        // addresses, so these values change together.
        win::setCommandLine("gate_test /station=5 /nameinst=st5");
        DevRuntimeInstall();
        runtime::forgetProcessUser();
        resetShift();
        tracerecorder::clear();
        config = std::make_unique<testsupport::ServicePointEntry>("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=serverconfig");
        ASSERT_TRUE(config->created());
        registrator = std::make_unique<testsupport::RouterPeer>(config->attacher(), kServiceName, "serverconfig");
        ASSERT_TRUE(registrator->attached());
    }
    void TearDown() override
    {
        // The gate goes first, while the registrator can still receive its last message; then the
        // registrator, which is attached through config, and config last. TearDown also runs when
        // SetUp failed half way, so the gate may not exist and the pointers may be null.
        if (gate.IsCreate())
            gate.Release(1);
        registrator.reset();
        config.reset();
        runtime::forgetProcessUser();
        resetShift();
        DevRuntimeUninstall();
    }
    // Passes the negated present shift, because the setter adds its argument: with a shift of
    // 2500000 it gets -2500000, which leaves 0.
    static void resetShift() { CTimeUlvo::SetServerTimeShifting(CTimeUlvo(-CTimeUlvo::GetServerTimeShifting().m_Ticks)); }
    // A failed assertion returns from this function only; the test body goes on.
    void start() { ASSERT_TRUE(gate.Create("StationGate", nullptr, nullptr, DirectCommonPage)); }
    static bool userIs(unsigned user) { return CGID_UserUlvo::CurUserUlvo == user; }
    // Entry messages the registrator received, by type (and registration kind).
    int count(std::uint8_t type, int kind = -1) const
    {
        // The kind stands in byte 10, hence the minimum of 11 bytes, which is just the size of an
        // end registration. With kind -1 the type alone decides.
        int n = 0;
        for (const auto& m : registrator->messages())
            if (m.data.size() >= 11 && std::uint8_t(m.data[1]) == type && (kind < 0 || std::uint8_t(m.data[10]) == kind))
                ++n;
        return n;
    }
    bool send(const std::string& bytes) { return registrator->send("st5", kServiceName, bytes, registrator->context()); }
    // SetUp does not touch this value, so a test that switches the login off before start() puts
    // "1" back itself. The stored size includes the string's terminating zero.
    static void setDefaultLogin(const char* on)
    {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, "EntryDefaultLogin", 0, REG_SZ, reinterpret_cast<const BYTE*>(on), DWORD(std::strlen(on) + 1));
        RegCloseKey(key);
    }

    std::unique_ptr<testsupport::ServicePointEntry> config;
    std::unique_ptr<testsupport::RouterPeer> registrator;
    CDllDevice gate;
};

TEST_F(Gate, PermissionLogsInAndTimeQueriesFollow)
{
    // Station 5 and type 0, the first two bytes of its registrations. The explicit length 2 is
    // needed because the second byte is zero and would end a plain literal.
    registrator->on(std::string("\x05\x00", 2), {{permission(kStation, kStation, 1000, 1001, "Station5", "/prj=\"serverconfig\""), ""}});
    start();
    ASSERT_TRUE(eventually([] { return userIs(kStation); }));
    // Two queries show that they repeat; one could be a single query sent at login.
    EXPECT_TRUE(eventually([&] { return count(TypeTimeQuery) >= 2; }));
    // A second permission is only traced: the user stays and the time queries go on.
    const int before = count(TypeTimeQuery);
    EXPECT_TRUE(send(permission(kStation, kStation, 1000, 1001, "Station5", "p")));
    // One more query might already have been under way when the permission was sent, so two are
    // awaited.
    EXPECT_TRUE(eventually([&] { return count(TypeTimeQuery) >= before + 2; }));
    EXPECT_TRUE(userIs(kStation));
}

TEST_F(Gate, CorrectionMovesAndStoresTheShift)
{
    registrator->on(std::string("\x05\x00", 2), {{permission(kStation, kStation, 1000, 1001, "S", "p"), ""}});
    start();
    ASSERT_TRUE(eventually([] { return userIs(kStation); }));
    ASSERT_TRUE(send(timeCorrection(kStation, -250)));
    // The shift takes the opposite sign, in ticks of 10000 per ms: -250 ms becomes +2500000.
    ASSERT_TRUE(eventually([] { return CTimeUlvo::GetServerTimeShifting().m_Ticks == 2500000; }));
    LONGLONG stored = 0;
    // The stored value is polled on its own, since it need not be written at the moment the shift
    // changes. Each attempt opens the store anew.
    EXPECT_TRUE(eventually([&] {
        CFileVar store;
        return store.SelectTopic("Time", 0) && store.Get("shift", &stored, sizeof stored) && stored == 2500000;
    }));
    // More than a day is refused.
    ASSERT_TRUE(send(timeCorrection(kStation, -25LL * 3600 * 1000)));
    // This small correction marks the point where the refused one has been passed. Had the 25
    // hours been applied, the shift would stand near 900000000000 ticks instead of 1500000.
    ASSERT_TRUE(send(timeCorrection(kStation, 100)));
    EXPECT_TRUE(eventually([] { return CTimeUlvo::GetServerTimeShifting().m_Ticks == 2500000 - 1000000; }));
}

TEST_F(Gate, RefusalBeforeLoginIsObeyed)
{
    registrator->on(std::string("\x05\x00", 2), {{refusal(kStation), ""}});
    start();
    // The refusal is reported as one that stops the station's start.
    ASSERT_TRUE(eventually([] {
        return tracerecorder::contains(cp1251::fromUtf8("Запуск станции запрещен сервером конфигурации"));
    }));
    // No default login after a refusal (the default one would come at the fourth tick, before the
    // third repeated registration).
    ASSERT_TRUE(eventually([&] { return count(TypeRegistration, KindContinue) >= 3; }));
    EXPECT_TRUE(userIs(0));
}

TEST_F(Gate, SilenceLogsInByDefaultAtTheFourthTick)
{
    // Nothing is scripted for the registrator, so the registration stays unanswered.
    start();
    ASSERT_TRUE(eventually([] { return userIs(kStation); }));
    // Repeated registrations go out as KindContinue, so waiting must not produce a second start.
    EXPECT_EQ(count(TypeRegistration, KindStart), 1);
    EXPECT_TRUE(eventually([&] { return count(TypeTimeQuery) >= 1; }));
}

TEST_F(Gate, DefaultLoginCanBeSwitchedOff)
{
    setDefaultLogin("0");
    start();
    // Four repeats lie beyond the moment at which the default login would have come, so its
    // absence means something here.
    ASSERT_TRUE(eventually([&] { return count(TypeRegistration, KindContinue) >= 4; }));
    EXPECT_FALSE(userIs(kStation));
    setDefaultLogin("1");
}

TEST_F(Gate, OnlyTheConfigurationServerIsObeyed)
{
    // With the default login off, user 5 could come only from one of the permissions sent below.
    setDefaultLogin("0");
    testsupport::ServicePointEntry other("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=intruder");
    testsupport::RouterPeer intruder(other.attacher(), kServiceName, "intruder");
    start();
    // A registration received shows that the gate is up before the permissions are sent to it.
    ASSERT_TRUE(eventually([&] { return count(TypeRegistration) >= 1; }));
    // A permission from another host, and one for another station from the right host.
    EXPECT_TRUE(intruder.send("st5", kServiceName, permission(kStation, kStation, 1, 1, "x", "y"), intruder.context()));
    EXPECT_TRUE(send(permission(kStation + 1, kStation + 1, 1, 1, "x", "y")));
    // Further registrations show that the gate still asks for a permission after both messages had
    // time to arrive.
    ASSERT_TRUE(eventually([&] { return count(TypeRegistration, KindContinue) >= 3; }));
    EXPECT_FALSE(userIs(kStation));
    setDefaultLogin("1");
}

TEST_F(Gate, LogoutOnRelease)
{
    registrator->on(std::string("\x05\x00", 2), {{permission(kStation, kStation, 1000, 1001, "S", "p"), ""}});
    start();
    ASSERT_TRUE(eventually([] { return userIs(kStation); }));
    gate.Release(1);
    // The end registration arrives through the router, so it is awaited rather than expected at
    // once.
    EXPECT_TRUE(eventually([&] { return count(TypeRegistration, KindEnd) == 1; }));
}

} // namespace
