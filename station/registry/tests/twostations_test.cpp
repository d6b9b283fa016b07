// Two stations on loopback through a broker of the test's own: this process is the configuration
// server ("serverconfig") with the registrator device over the in-memory data server; station 5
// ("st05") is a process of its own with the entry client (station_gate_host). Each side's router
// is made by the "ServicePoint" component from the station settings, as the stations make them.
#include "platform/mfc/codepage.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/cmdline.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "station/gate/entrymessages.h"
#include "station/registry/tests/registryrecords.h"
#include "tests/support/inmemory.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// What the station process last said of itself.
struct StationState {
    unsigned user = 0;
    long long shift = 0;
    long long stored = 0;
    int refused = 0;
    int tooLong = 0;
};

class Station {
public:
    explicit Station(long long shiftMs = 0)
    {
        std::vector<std::string> args;
        if (shiftMs)
            args = {"--shift-ms", std::to_string(shiftMs)};
        m_Child = std::make_unique<sptest::Child>(STATION_GATE_HOST, args);
        std::string line;
        m_Ready = m_Child->pid() > 0 && m_Child->readUntil([](const std::string& l) { return l == "READY"; }, line, 60s);
    }
    ~Station()
    {
        if (m_Child && m_Child->pid() > 0) {
            m_Child->writeLine("quit");
            std::string line;
            m_Child->readLine(line, 30s); // the end of its output, or its last words
        }
    }
    bool ready() const { return m_Ready; }
    // Reads its lines until `done` holds for what it said last.
    bool waitFor(const std::function<bool(const StationState&)>& done, std::chrono::milliseconds timeout = 120s)
    {
        if (done(m_State))
            return true;
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!m_Child->readLine(line, std::max(left, std::chrono::milliseconds(1))))
                return false;
            m_Lines.push_back(line);
            if (line.rfind("user=", 0) != 0)
                continue;
            std::sscanf(line.c_str(), "user=%u shift=%lld stored=%lld refused=%d toolong=%d", &m_State.user,
                        &m_State.shift, &m_State.stored, &m_State.refused, &m_State.tooLong);
            if (done(m_State))
                return true;
        }
        return false;
    }
    // Reads its lines until one shows the shift moved by `stepMs` (within `slackMs`) from the line
    // before: one correction obeyed, told apart from the registrator's own, which come at other
    // moments.
    bool waitForStep(long long stepMs, long long slackMs, std::chrono::milliseconds timeout = 120s)
    {
        long long previous = m_State.shift;
        return waitFor(
            [&](const StationState& s) {
                const long long step = s.shift - previous;
                previous = s.shift;
                return step >= stepMs - slackMs && step <= stepMs + slackMs;
            },
            timeout);
    }
    // Every shift it reported, from the first line on (ms).
    std::vector<long long> shifts() const
    {
        std::vector<long long> all;
        for (const std::string& l : m_Lines) {
            long long shift = 0;
            if (std::sscanf(l.c_str(), "user=%*u shift=%lld", &shift) == 1)
                all.push_back(shift);
        }
        return all;
    }
    const StationState& state() const { return m_State; }
    // What it said, for a failure's message.
    std::string said() const
    {
        std::string all;
        for (const std::string& l : m_Lines)
            all += l + "\n";
        return all;
    }
    void killHard()
    {
        m_Child->kill(SIGKILL);
        m_Child.reset();
    }

private:
    std::unique_ptr<sptest::Child> m_Child;
    StationState m_State;
    std::vector<std::string> m_Lines;
    bool m_Ready = false;
};

const CGID_Input kDifference(3, 5, 1);
const CGID_Input kDifferenceMean(3, 5, 2); // the mean of each sixty queries, on which it corrects
const CGID_Input kTimeModule(3, 8, 0xFFFF); // "/extern=0": the time module
const CGID_Input kTimePacketDifference(3, 8, 0);
const CGID_Input kTimePacketMean(3, 8, 1);

class TwoStations : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setCommandLine("two_stations /nameinst=serverconfig /project=prj");
        m_Broker.addLogin("intruder"); // the hostile peer's login
        ASSERT_TRUE(m_Broker.start());
        ASSERT_TRUE(testsupport::useBroker(m_Broker.port(), m_Broker.passwordFile()));
        // A login only by the registrator's answer: the station never logs in by default.
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        RegSetValueExA(key, "EntryDefaultLogin", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
        RegCloseKey(key);

        m_Config.enter("prj", "st05");
        m_Record = m_Config.station;
        addStation(6, "st06", "Station6", 1006);
        addComplex();
        UlvoRegister("StationRegistry");
    }
    void TearDown() override
    {
        stopRegistrator();
        UlvoUnRegister("StationRegistry");
        m_Config.leave();
    }
    // Another enabled station of the configuration, played by a peer of the test.
    void addStation(std::uint32_t id, const char* address, const char* name, int port)
    {
        registrytest::addRecord<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation,
                                                    [&](CDescribeOfStation& s) {
                                                        s.gid = id;
                                                        s.SetIPAddress(address);
                                                        s.ipPort = port;
                                                        std::strcpy(s.name, name);
                                                        s.SetStatusBit(CDescribe::StatusEnableWork, true);
                                                    });
    }
    // The registrator's complex (its setting "Комплекс"): station 5's module with the input of
    // the time difference (input 1).
    void addComplex()
    {
        using registrytest::addRecord;
        const CGID_List modules = inmemory::store().createList(IDI_EDescribeOfModul);
        const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
        addRecord<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& c) {
            c.gid = CGID_Input(3, 0xFF, 0xFFFF);
            c.gidListModule = modules;
            c.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
        addRecord<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& m) {
            m.gid = CGID_Input(3, 5, 0xFFFF);
            m.gidListInput = inputs;
            m.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
        for (const CGID_Input& gid : {kDifference, kDifferenceMean})
            addRecord<CDescribeOfInput>(inputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& in) {
                in.gid = gid;
                in.SetStatusBit(CDescribe::StatusEnableWork, true);
            });
        // The time module, with the inputs of a reference clock's differences and their mean.
        const CGID_List timeInputs = inmemory::store().createList(IDI_EDescribeOfInput);
        addRecord<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& m) {
            m.gid = kTimeModule;
            m.gidListInput = timeInputs;
            std::strcpy(m.options, "/extern=0");
            m.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
        for (const CGID_Input& gid : {kTimePacketDifference, kTimePacketMean})
            addRecord<CDescribeOfInput>(timeInputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& in) {
                in.gid = gid;
                in.SetStatusBit(CDescribe::StatusEnableWork, true);
            });
        registrytest::nameComplex(m_Holder, 3);
    }
    // The last value published for the object, or nothing.
    std::optional<CValueEvent> last(const CGID_Input& id) const
    {
        CValueEvent e;
        if (!inmemory::store().lastEvent(inmemory::ObjectKind::Input, id.AsValue(), &e) || e.m_Time.m_Ticks == 0)
            return std::nullopt;
        return e;
    }
    // The time of the last difference the registrator published for station 5 (0: none yet).
    LONGLONG lastDifference() const
    {
        CValueEvent e;
        return inmemory::store().lastEvent(inmemory::ObjectKind::Input, kDifference.AsValue(), &e) ? e.m_Time.m_Ticks : 0;
    }
    void startRegistrator() { ASSERT_TRUE(m_Holder.OpenInner("StationRegistry")); }
    void stopRegistrator()
    {
        m_Holder.CloseInner();
        m_Holder.ReleaseInnerDevice();
    }
    // The station record's "active" field as the registrator last committed it.
    std::uint32_t active() const
    {
        const std::vector<std::byte> bytes = inmemory::store().committed(CGID_List::GID_ListOfStation, m_Record);
        if (bytes.size() < sizeof(CDescribeOfStation))
            return 0xFFFFFFFFu;
        return reinterpret_cast<const CDescribeOfStation*>(bytes.data())->isActive;
    }
    bool activeBecomes(std::uint32_t value) { return sptest::waitUntil([&] { return active() == value; }, 120s); }

    sptest::Broker m_Broker;
    registrytest::ConfigServer m_Config;
    DWORD m_Record = 0;
    CUlvoComDevice m_Holder{CUlvoComDevice::Flavor::Core};
};

} // namespace

TEST_F(TwoStations, AStationLogsInGoesLateAndLostWhenKilledAndLogsInAgain)
{
    startRegistrator();
    {
        Station station;
        ASSERT_TRUE(station.ready());
        ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; }));
        EXPECT_TRUE(activeBecomes(0));
        station.killHard();
        EXPECT_TRUE(activeBecomes(2)) << "not late";
        EXPECT_TRUE(activeBecomes(1)) << "not lost";
    }
    Station again;
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(again.waitFor([](const StationState& s) { return s.user == 5; }));
    EXPECT_TRUE(activeBecomes(0));
}

TEST_F(TwoStations, TheStationLogsInAgainAfterTheRegistratorRestarts)
{
    startRegistrator();
    Station station;
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; }));
    // Its time queries count while it holds a session: each publishes its time difference.
    ASSERT_TRUE(sptest::waitUntil([&] { return lastDifference() != 0; }, 120s));
    stopRegistrator();
    const LONGLONG restarted = _Now().m_Ticks;
    startRegistrator();
    // The new registrator holds no session: it answers the station's next query with a session
    // query, the station registers again, and its queries count again.
    EXPECT_TRUE(sptest::waitUntil([&] { return lastDifference() > restarted; }, 120s));
    EXPECT_TRUE(activeBecomes(0));
    EXPECT_EQ(station.state().user, 5u);
}

TEST_F(TwoStations, AStationAheadByAQuarterSecondIsCorrectedAndKeepsItsShift)
{
    startRegistrator();
    Station station(250);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; }));
    EXPECT_GE(station.state().shift, 200);
    // A minute of queries (on the test's time scale) brings the mean of 250 ms back: what is left
    // is the time a query takes to arrive, and the shift is stored for the next start.
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.shift < 100 && s.stored == s.shift; }))
        << "shift " << station.state().shift << " stored " << station.state().stored;
    EXPECT_GT(station.state().shift, -100);
}

TEST_F(TwoStations, ADisabledStationIsRefused)
{
    inmemory::store().change(CGID_List::GID_ListOfStation, m_Record,
                             [](CDescribe& d) { d.SetStatusBit(CDescribe::StatusEnableWork, false); });
    startRegistrator();
    Station station;
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.refused == 1; }, 30s)) << station.said();
    EXPECT_EQ(station.state().user, 0u);
}

// A hostile peer on the broker (hostile_peer.py, paho-mqtt) sends malformed, cut, oversized,
// forged, replayed and random entry messages and a flood at both readers, the registrator and
// station 5's entry client, while a good station (6, played by the same script) registers before
// and after. Both stay up: the registrator answers the intruder with refusals and session queries
// only (the script checks each answer with struct) and gives the good station its permission
// after it all; station 5 keeps its login and its clock, obeys the configuration server's next
// correction (sent after the last hostile message) and goes on with its time queries.
TEST_F(TwoStations, AHostilePeerOnTheBrokerIsRefusedAndBothReadersWorkOn)
{
    startRegistrator();
    Station station;
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; }));
    ASSERT_TRUE(activeBecomes(0));

    {
        sptest::Child peer("/usr/bin/python3",
                           {HOSTILE_PEER, std::to_string(m_Broker.port()), m_Broker.passwordFile()});
        std::string line;
        ASSERT_TRUE(peer.readUntil([](const std::string& l) { return l.rfind("PEER ", 0) == 0; }, line, 300s))
            << "the peer said nothing";
        ASSERT_EQ(line.rfind("PEER OK", 0), 0u) << line;
        std::cout << line << std::endl;
    }
    // The station's time queries that waited behind the flood in the registrator's queue came
    // late, and the registrator may have corrected the station's clock by that delay (seconds on a
    // loaded machine), as it corrects any mean difference of 100 ms and more; the queries after
    // show the clock that far ahead and it is corrected back. Once the mean of sixty queries made
    // after the intruder is within 100 ms, the registrator corrects by 5 ms at most, so that the
    // configuration server's correction below shows as a step of its own.
    const LONGLONG peerDone = _Now().m_Ticks;
    ASSERT_TRUE(sptest::waitUntil(
        [&] {
            const auto mean = last(kDifferenceMean);
            return mean && mean->m_Time.m_Ticks > peerDone && std::fabs(mean->GetFloat()) < 100;
        },
        240s))
        << "the registrator never saw station 5's clock within 100 ms again\n" << station.said();

    // The configuration server's own correction, sent after everything of the intruder reached
    // the broker: once station 5 has obeyed it, it has read (and dropped) what came before.
    testsupport::ServicePointEntry entry;
    ASSERT_TRUE(entry.created());
    testsupport::RouterPeer server(entry.attacher(), "EntryCheck", "serverconfig");
    ASSERT_TRUE(server.attached());
    ASSERT_TRUE(server.send("st05", stationentry::kServiceName, stationentry::timeCorrection(5, 300), "CtrlAccess"));
    // Its clock goes back by 300 ms (give or take a soft correction of the registrator's at once).
    ASSERT_TRUE(station.waitForStep(-300, 5)) << station.said();
    // Nothing of the intruder moved it (its corrections were of 50 s, an hour and more): what the
    // registrator corrected stays within the delays of its queue.
    for (long long shift : station.shifts())
        EXPECT_LT(std::llabs(shift), 40000) << station.said();
    // Nor took its login.
    EXPECT_EQ(station.state().user, 5u);
    EXPECT_EQ(station.state().refused, 0);
    // Its oversized messages were dropped as foreign, never reported as the entry's error.
    EXPECT_EQ(station.state().tooLong, 0);
    // Its time queries still count at the registrator, and it is alive there.
    const LONGLONG after = _Now().m_Ticks;
    EXPECT_TRUE(sptest::waitUntil([&] { return lastDifference() > after; }, 120s));
    EXPECT_TRUE(activeBecomes(0));
    // The time packets of the intruder and of station 6 were not the time module's.
    EXPECT_FALSE(last(kTimePacketDifference).has_value());
}

// A reference clock on the configuration server's own station (a process of its own on the
// broker, logged in as the configuration server) sends the time module sixty packets half a second
// ahead: their differences and their mean are published on the time module's inputs.
TEST_F(TwoStations, TheConfigurationServersReferenceClockReachesTheTimeModule)
{
    startRegistrator();
    Station station; // once it is logged in, the registrator hears the broker
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; }));
    {
        sptest::Child source("/usr/bin/python3", {HOSTILE_PEER, std::to_string(m_Broker.port()), m_Broker.passwordFile(),
                                                  "time-source"});
        std::string line;
        ASSERT_TRUE(source.readUntil([](const std::string& l) { return l.rfind("PEER ", 0) == 0; }, line, 300s))
            << "the source said nothing";
        ASSERT_EQ(line.rfind("PEER OK", 0), 0u) << line;
    }
    ASSERT_TRUE(sptest::waitUntil([&] { return last(kTimePacketMean).has_value(); }, 120s));
    // Half a second ahead, less what each packet took to arrive.
    EXPECT_LE(last(kTimePacketMean)->GetFloat(), 500.0f);
    EXPECT_GT(last(kTimePacketMean)->GetFloat(), -999.5f);
    ASSERT_TRUE(last(kTimePacketDifference).has_value());
    EXPECT_LE(last(kTimePacketDifference)->GetFloat(), 500.0f);
}

// Before its login a station obeys a refusal: one forged by a peer on the broker (under its own
// name, or claiming the configuration server's) is dropped, as are its permission, correction and
// session query; the station then logs in at the registrator's answer, unrefused, its clock as it was.
TEST_F(TwoStations, ForgedAnswersBeforeTheLoginAreNotObeyed)
{
    Station station;
    ASSERT_TRUE(station.ready());
    {
        sptest::Child peer("/usr/bin/python3",
                           {HOSTILE_PEER, std::to_string(m_Broker.port()), m_Broker.passwordFile(), "before-login"});
        std::string line;
        ASSERT_TRUE(peer.readUntil([](const std::string& l) { return l.rfind("PEER ", 0) == 0; }, line, 300s))
            << "the peer said nothing";
        ASSERT_EQ(line.rfind("PEER OK", 0), 0u) << line;
    }
    EXPECT_EQ(station.state().user, 0u);
    startRegistrator();
    ASSERT_TRUE(station.waitFor([](const StationState& s) { return s.user == 5; })) << station.said();
    EXPECT_EQ(station.state().refused, 0) << station.said();
    EXPECT_LT(std::llabs(station.state().shift), 100) << station.said();
}
