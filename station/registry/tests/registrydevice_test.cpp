// The registrator device of the configuration server in a process with the in-memory data server,
// and a station's entry client played by a scripted peer on a second router ("st5").
#include "station/gate/entrymessages.h"
#include "station/registry/tests/registryrecords.h"

#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/inmemory.h"
#include "tests/support/servicepointentry.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

using namespace stationentry;

namespace {

using testsupport::eventually;

class RegistryDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setCommandLine("registry_test /nameinst=serverconfig");
        m_Config.enter("serverconfig", "st5");
        m_Record = m_Config.station;
        AddComplex();
        UlvoRegister("StationRegistry");
        ASSERT_TRUE(m_Holder.OpenInner("StationRegistry"));
        m_pEntry = std::make_unique<testsupport::ServicePointEntry>("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=st5");
        m_pClient = std::make_unique<testsupport::RouterPeer>(m_pEntry->attacher(), kServiceName, "st5");
    }
    void TearDown() override
    {
        // The registrator goes first: its router is released while the library is still in use.
        m_Holder.CloseInner();
        m_Holder.ReleaseInnerDevice();
        m_pClient.reset();
        m_pEntry.reset();
        UlvoUnRegister("StationRegistry");
        m_Config.leave();
    }
    std::uint32_t active() const
    {
        // The registrator writes its live record on its own thread: read the copy it committed.
        const std::vector<std::byte> bytes = inmemory::store().committed(CGID_List::GID_ListOfStation, m_Record);
        if (bytes.size() < sizeof(CDescribeOfStation))
            return 0xFFFFFFFFu;
        return reinterpret_cast<const CDescribeOfStation*>(bytes.data())->isActive;
    }
    bool received(std::size_t size, std::uint8_t type) const
    {
        for (const auto& m : m_pClient->messages())
            if (m.data.size() == size && std::uint8_t(m.data[1]) == type)
                return true;
        return false;
    }
    bool sendToRegistrator(const std::string& bytes)
    {
        return m_pClient->send("serverconfig", kServiceName, bytes, m_pClient->context());
    }

    // Hooks for the tests of the model: the complex named by the device's setting (none here).
    virtual void AddComplex() {}

    registrytest::ConfigServer m_Config;
    DWORD m_Record = 0;
    CUlvoComDevice m_Holder{CUlvoComDevice::Flavor::Core};
    std::unique_ptr<testsupport::ServicePointEntry> m_pEntry;
    std::unique_ptr<testsupport::RouterPeer> m_pClient;
};

TEST_F(RegistryDevice, StationLogsInThenGoesLateAndLost)
{
    // The registrator binds its router on its first tick: repeat until it answers.
    ASSERT_TRUE(eventually([&] {
        sendToRegistrator(registration(5, 77, KindStart, 1000, "st5"));
        return eventually([&] { return received(179, TypePermission); }, std::chrono::milliseconds(300));
    }));
    EXPECT_TRUE(eventually([&] { return active() == 0; }));
    // Silence: late, then lost, and the session's host hears the refusal.
    EXPECT_TRUE(eventually([&] { return active() == 2; }));
    EXPECT_TRUE(eventually([&] { return active() == 1; }));
    EXPECT_TRUE(eventually([&] { return received(7, TypePermission); }));
}

TEST_F(RegistryDevice, ForeignHostIsRefused)
{
    testsupport::ServicePointEntry other("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=intruder");
    testsupport::RouterPeer intruder(other.attacher(), kServiceName, "intruder");
    auto got = [&] {
        for (const auto& m : intruder.messages())
            if (m.data.size() == 7)
                return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] {
        intruder.send("serverconfig", kServiceName, registration(5, 77, KindStart, 1000, "x"), intruder.context());
        return eventually(got, std::chrono::milliseconds(300));
    }));
    for (const auto& m : intruder.messages())
        EXPECT_NE(m.data.size(), 179u) << "a permission went to a foreign host";
}

// ---- the model of the complex

constexpr std::uint8_t kComplex = 3;
const CGID_Input kModuleOfStation(kComplex, 7, 0xFFFF); // "/extern=5": station 5's module
const CGID_Input kTimeModule(kComplex, 8, 0xFFFF);      // "/extern=0": the server time module
CGID_Input inputOf(std::uint16_t input) { return CGID_Input(kComplex, 7, input); }
CGID_Input timeInputOf(std::uint16_t input) { return CGID_Input(kComplex, 8, input); }

// A complex with the module of station 5 (inputs 1 to 6) and the server time module, named by the
// device's setting "Комплекс".
class RegistryModel : public RegistryDevice {
protected:
    void AddComplex() override
    {
        using registrytest::addRecord;
        const CGID_List modules = m_Modules = inmemory::store().createList(IDI_EDescribeOfModul);
        const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
        const CGID_List timeInputs = m_TimeInputs = inmemory::store().createList(IDI_EDescribeOfInput);
        addRecord<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& c) {
            c.gid = CGID_Input(kComplex, 0xFF, 0xFFFF);
            c.gidListModule = modules;
            std::strcpy(c.name, "Registrator");
            c.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
        for (const auto& module : {std::pair{kModuleOfStation, "/extern=5"}, std::pair{kTimeModule, "/extern=0"}})
            addRecord<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& m) {
                const auto& [gid, options] = module;
                m.gid = gid;
                m.gidListInput = gid == kModuleOfStation ? inputs : timeInputs;
                std::strcpy(m.options, options);
                std::strcpy(m.name, gid == kModuleOfStation ? "station module" : "time module");
                m.SetStatusBit(CDescribe::StatusEnableWork, true);
            });
        for (std::uint16_t i = 1; i <= 6; ++i)
            addRecord<CDescribeOfInput>(inputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& in) {
                in.gid = inputOf(i);
                in.SetName(("input " + std::to_string(i)).c_str());
                in.SetStatusBit(CDescribe::StatusEnableWork, i != 6); // input 6 stays off
            });
        for (std::uint16_t i = 0; i <= 1; ++i)
            addRecord<CDescribeOfInput>(timeInputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& in) {
                in.gid = timeInputOf(i);
                in.SetName(("time input " + std::to_string(i)).c_str());
                in.SetStatusBit(CDescribe::StatusEnableWork, true);
            });
        registrytest::nameComplex(m_Holder, kComplex);
        std::strcpy(m_Holder.Describe().name, "Registrator"); // its trace page's name
    }
    // The last value the object's subscribers heard, or nothing.
    std::optional<CValueEvent> last(const CGID_Input& id) const
    {
        CValueEvent e;
        if (!inmemory::store().lastEvent(inmemory::ObjectKind::Input, id.AsValue(), &e) || e.m_Time.m_Ticks == 0)
            return std::nullopt;
        return e;
    }
    // Where the object's record is kept (its list and number), read under the record lock: the
    // registrator writes the live record on its thread.
    std::optional<std::pair<CGID_List, DWORD>> placeOf(const CGID_Input& id) const
    {
        CRecordLockGuard hold;
        const CDescribe* r = inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue());
        if (!r)
            return std::nullopt;
        return std::pair{r->gidListOwner, r->idRecord};
    }
    bool working(const CGID_Input& id) const
    {
        const auto place = placeOf(id);
        if (!place)
            return false;
        const std::vector<std::byte> bytes = inmemory::store().committed(place->first, place->second);
        return bytes.size() >= sizeof(CDescribe) && (reinterpret_cast<const CDescribe*>(bytes.data())->status & CDescribe::StatusWork);
    }
    // A module record of the complex, enabled, with its own list of enabled inputs.
    void addModule(const CGID_Input& gid, const char* options, std::initializer_list<std::uint16_t> inputs)
    {
        using registrytest::addRecord;
        const CGID_List list = inmemory::store().createList(IDI_EDescribeOfInput);
        for (std::uint16_t i : inputs)
            addInput(list, CGID_Input(gid.GetIdComplex(), gid.GetIdModule(), i));
        addRecord<CDescribeOfModul>(m_Modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& m) {
            m.gid = gid;
            m.gidListInput = list;
            std::strcpy(m.options, options);
            std::snprintf(m.name, sizeof m.name, "module %d", int(gid.GetIdModule()));
            m.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    }
    void addInput(const CGID_List& list, const CGID_Input& gid)
    {
        registrytest::addRecord<CDescribeOfInput>(list, IDI_EDescribeOfInput, [&](CDescribeOfInput& in) {
            in.gid = gid;
            in.SetName("added input");
            in.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    }
    bool stationWorking(DWORD record) const
    {
        const std::vector<std::byte> bytes = inmemory::store().committed(CGID_List::GID_ListOfStation, record);
        return bytes.size() >= sizeof(CDescribe) && (reinterpret_cast<const CDescribe*>(bytes.data())->status & CDescribe::StatusWork);
    }

    CGID_List m_Modules;
    CGID_List m_TimeInputs;

    void logIn()
    {
        ASSERT_TRUE(eventually([&] {
            sendToRegistrator(registration(5, 77, KindStart, 1000, "st5"));
            return eventually([&] { return received(179, TypePermission); }, std::chrono::milliseconds(300));
        }));
    }
};

TEST_F(RegistryModel, StartedObjectsCarryTheWorkingMarkAndTheStationsModuleItsLiveness)
{
    EXPECT_TRUE(eventually([&] { return working(CGID_Input(kComplex, 0xFF, 0xFFFF)); }));
    EXPECT_TRUE(eventually([&] { return working(kModuleOfStation) && working(inputOf(1)); }));
    EXPECT_FALSE(working(inputOf(6))) << "a disabled input was started";
    logIn();
    EXPECT_TRUE(eventually([&] { auto e = last(kModuleOfStation); return e && e->m_Value == 0; }));
    // The server time module hears no station: lost after its first tick.
    EXPECT_TRUE(eventually([&] { auto e = last(kTimeModule); return e && e->m_Value == 1; }));
    // Silence: the station's module goes late and then lost.
    EXPECT_TRUE(eventually([&] { auto e = last(kModuleOfStation); return e && e->m_Value == 2; }));
    EXPECT_TRUE(eventually([&] { auto e = last(kModuleOfStation); return e && e->m_Value == 1; }));
}

TEST_F(RegistryModel, TimeQueriesArePublishedIntoTheModulesInputs)
{
    logIn();
    // The station's server time runs 250 ms ahead of this clock.
    const LONGLONG ahead = 250 * CTimeUlvoBase::MSecond;
    const LONGLONG sent = _Now().m_Ticks; // the first query's; a repeated one waited less
    ASSERT_TRUE(eventually([&] {
        sendToRegistrator(timeQuery(5, _Now().m_Ticks + ahead, 0));
        return eventually([&] { return last(inputOf(1)).has_value(); }, std::chrono::milliseconds(300));
    }));
    const float took = static_cast<float>(_Now().m_Ticks - sent) / CTimeUlvoBase::MSecond;
    const CValueEvent difference = *last(inputOf(1));
    // Ahead, less what the query took to arrive (at most the time since the first was sent).
    EXPECT_GE(difference.GetFloat(), 250.0f - took - 1.0f);
    EXPECT_LE(difference.GetFloat(), 250.0f);
    // The first query of a session has no intervals: inputs 3 and 4 get 0.
    EXPECT_TRUE(eventually([&] { return last(inputOf(3)).has_value() && last(inputOf(4)).has_value(); }));
    EXPECT_EQ(std::uint32_t{last(inputOf(3))->m_Value}, 0u);
    EXPECT_EQ(std::uint32_t{last(inputOf(4))->m_Value}, 0u);
    // The flags go to input 6, which is not started: nothing is published there.
    EXPECT_FALSE(last(inputOf(6)).has_value());
}

TEST_F(RegistryModel, AnInputWhoseRecordGivesAnotherIdIsFiledUnderIt)
{
    logIn();
    auto query = [&] {
        const LONGLONG before = last(inputOf(1)) ? last(inputOf(1))->m_Time.m_Ticks : 0;
        return eventually([&] {
            sendToRegistrator(timeQuery(5, _Now().m_Ticks, 0));
            return eventually([&] { return last(inputOf(1)) && last(inputOf(1))->m_Time.m_Ticks > before; },
                              std::chrono::milliseconds(300));
        });
    };
    ASSERT_TRUE(query());
    ASSERT_TRUE(last(inputOf(3)).has_value());
    // Input 3's record now says it is input 9: the client intervals (id 3) go nowhere any more.
    const auto place = placeOf(inputOf(3));
    ASSERT_TRUE(place.has_value());
    inmemory::store().change(place->first, place->second,
                             [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfInput&>(d).options, "/extern=9"); });
    const LONGLONG refiled = _Now().m_Ticks;
    // The change reaches the registrator before the next query (both on its thread, in order).
    ASSERT_TRUE(eventually([&] {
        inmemory::store().change(place->first, place->second, [](CDescribe&) {});
        return query() && last(inputOf(3))->m_Time.m_Ticks < refiled;
    }));
}

// A reference clock's packet: number, then the universal time `ticks` plus `aheadMs`.
std::string timePacket(unsigned number, LONGLONG ticks, int aheadMs)
{
    const LONGLONG at = ticks + aheadMs * CTimeUlvoBase::MSecond;
    const std::time_t seconds = static_cast<std::time_t>(at / 10000000 - 11644473600LL);
    std::tm t{};
    gmtime_r(&seconds, &t);
    const unsigned ms = static_cast<unsigned>(at / CTimeUlvoBase::MSecond % 1000);
    const unsigned year = static_cast<unsigned>(t.tm_year + 1900);
    const unsigned char b[11] = {0, static_cast<unsigned char>(number), static_cast<unsigned char>(year & 0xFF),
                                 static_cast<unsigned char>(year >> 8), static_cast<unsigned char>(t.tm_mon + 1),
                                 static_cast<unsigned char>(t.tm_mday), static_cast<unsigned char>(t.tm_hour),
                                 static_cast<unsigned char>(t.tm_min), static_cast<unsigned char>(t.tm_sec),
                                 static_cast<unsigned char>(ms & 0xFF), static_cast<unsigned char>(ms >> 8)};
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// The configuration server's own station sends the time module a reference clock's packets: each
// gives its difference on input 0, sixty their mean on input 1, and they keep the module alive.
// The same packets from a station are not the time module's.
TEST_F(RegistryModel, TheTimeModuleTakesTimePacketsOfTheConfigurationServersStationOnly)
{
    testsupport::ServicePointEntry entry; // this process's router: the configuration server's
    testsupport::RouterPeer source(entry.attacher(), "TimeSource", "serverconfig");
    ASSERT_TRUE(source.attached());
    // The time module is lost once its first tick has passed without packets.
    ASSERT_TRUE(eventually([&] { auto e = last(kTimeModule); return e && e->m_Value == 1; }));

    // A station's packets: traced as unhandled, nothing published, the module stays lost.
    for (unsigned i = 0; i < 5; ++i)
        sendToRegistrator(timePacket(i, _Now().m_Ticks, 3000));
    logIn(); // after the packets, on the same way: they have been read
    EXPECT_FALSE(last(timeInputOf(0)).has_value()) << "a station's packet was taken";

    // The reference clock runs 3 s ahead of this one (the router is bound: the login came back).
    ASSERT_TRUE(source.send("serverconfig", kServiceName, timePacket(0, _Now().m_Ticks, 3000), source.context()));
    ASSERT_TRUE(eventually([&] { return last(timeInputOf(0)).has_value(); }));
    EXPECT_EQ(last(timeInputOf(0))->GetFloat(), 999.5f); // clamped beyond a second
    EXPECT_TRUE(eventually([&] { auto e = last(kTimeModule); return e && e->m_Value == 0; }));
    EXPECT_FALSE(last(timeInputOf(1)).has_value());
    // 59 more, 20 ms ahead: the mean of the sixty counts the first one whole (3000 + 59 x 20,
    // less what each took to arrive, over 60: at most 69).
    for (unsigned i = 1; i < 60; ++i)
        ASSERT_TRUE(source.send("serverconfig", kServiceName, timePacket(i, _Now().m_Ticks, 20), source.context()));
    ASSERT_TRUE(eventually([&] { return last(timeInputOf(1)).has_value(); }));
    const float mean = last(timeInputOf(1))->GetFloat();
    EXPECT_LE(mean, 69.0f);
    EXPECT_GT(mean, -999.5f);
    // A packet numbered 60 starts the collection again: it publishes nothing.
    const LONGLONG before = last(timeInputOf(0))->m_Time.m_Ticks;
    ASSERT_TRUE(source.send("serverconfig", kServiceName, timePacket(60, _Now().m_Ticks, 20), source.context()));
    ASSERT_TRUE(source.send("serverconfig", kServiceName, timePacket(0, _Now().m_Ticks, 3000), source.context()));
    ASSERT_TRUE(eventually([&] { return last(timeInputOf(0))->m_Time.m_Ticks > before; }));
    EXPECT_EQ(last(timeInputOf(0))->GetFloat(), 999.5f) << "the packet numbered 60 was published";
}

// Records added while the registrator works get their objects as at a start: a module record its
// module and inputs, an input record its input, a station its module (on the station's record);
// a module record added for a station that had no module record takes that station over, and
// the station's time figures go to the new record's inputs.
TEST_F(RegistryModel, RecordsAddedWhileItWorksGetTheirObjects)
{
    ASSERT_TRUE(eventually([&] { return working(kModuleOfStation); }));

    const CGID_Input added(kComplex, 9, 0xFFFF);
    addModule(added, "", {1});
    EXPECT_TRUE(eventually([&] { return working(added) && working(CGID_Input(kComplex, 9, 1)); }));
    // It hears no station: lost on its first tick; a stranger registering as it is refused.
    EXPECT_TRUE(eventually([&] { auto e = last(added); return e && e->m_Value == 1; }));
    {
        testsupport::ServicePointEntry other("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=intruder");
        testsupport::RouterPeer intruder(other.attacher(), kServiceName, "intruder");
        EXPECT_TRUE(eventually([&] {
            intruder.send("serverconfig", kServiceName, registration(9, 77, KindStart, 1000, "x"), intruder.context());
            return eventually([&] {
                for (const auto& m : intruder.messages())
                    if (m.data.size() == 7 && m.data[0] == 9)
                        return true;
                return false;
            }, std::chrono::milliseconds(300));
        }));
    }

    addInput(m_TimeInputs, timeInputOf(2));
    EXPECT_TRUE(eventually([&] { return working(timeInputOf(2)); }));

    // Station 6 comes: its module stands on its record, and it may log in.
    const DWORD station6 = registrytest::addRecord<CDescribeOfStation>(
        CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& st) {
            st.gid = 6;
            st.SetIPAddress("st6");
            std::strcpy(st.name, "Station6");
            st.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    EXPECT_TRUE(eventually([&] { return stationWorking(station6); }));
    testsupport::ServicePointEntry entry6("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=st6");
    testsupport::RouterPeer peer6(entry6.attacher(), kServiceName, "st6");
    auto permitted6 = [&] {
        for (const auto& m : peer6.messages())
            if (m.data.size() == 179 && std::uint8_t(m.data[1]) == TypePermission)
                return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] {
        peer6.send("serverconfig", kServiceName, registration(6, 78, KindStart, 1000, "st6"), peer6.context());
        return eventually(permitted6, std::chrono::milliseconds(300));
    }));

    // Its module record comes: the module is made again for it, and station 6's queries reach its
    // input 1.
    const CGID_Input module6(kComplex, 10, 0xFFFF);
    addModule(module6, "/extern=6", {1});
    ASSERT_TRUE(eventually([&] { return working(module6) && working(CGID_Input(kComplex, 10, 1)); }));
    EXPECT_TRUE(eventually([&] {
        peer6.send("serverconfig", kServiceName, timeQuery(6, _Now().m_Ticks, 0), peer6.context());
        // A query without a session (the registrator lost it meanwhile) asks for a new login.
        peer6.send("serverconfig", kServiceName, registration(6, 78, KindContinue, 1000, "st6"), peer6.context());
        return eventually([&] { return last(CGID_Input(kComplex, 10, 1)).has_value(); }, std::chrono::milliseconds(300));
    }));
    // The module of station 6 is alive there.
    EXPECT_TRUE(eventually([&] { auto e = last(module6); return e && e->m_Value == 0; }));
}

// Each module traces on a page of its own under the registrator's, named after its record: its
// creation, its station's sessions and answers.
TEST_F(RegistryModel, EachModuleHasItsOwnTracePage)
{
    ASSERT_TRUE(eventually([&] { return working(kModuleOfStation); }));
    if (!ulvo::TracePagePtr(ulvo::Tracer::findPage("Registrator", '/')))
        GTEST_SKIP() << "no trace thread in this environment";
    logIn();
    for (const char* page : {"Registrator/station module", "Registrator/time module"})
        EXPECT_TRUE(eventually([&] { return bool(ulvo::TracePagePtr(ulvo::Tracer::findPage(page, '/'))); })) << page;
}

// Records deleted while the registrator works take their objects along: a module record's module
// no longer answers for its id, and a module whose station's record is gone leaves the station
// (a registration as that station is then refused, as for any module without a station).
TEST_F(RegistryModel, RecordsDeletedWhileItWorksTakeTheirObjectsAlong)
{
    ASSERT_TRUE(eventually([&] { return working(kModuleOfStation); }));
    testsupport::ServicePointEntry other("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=intruder");
    testsupport::RouterPeer intruder(other.attacher(), kServiceName, "intruder");
    auto refusals = [&](char station) {
        int n = 0;
        for (const auto& m : intruder.messages())
            if (m.data.size() == 7 && m.data[0] == station)
                ++n;
        return n;
    };
    // Registrations as 9 and then as 5 (refused: a foreign host); true when 9 was refused too.
    auto nineRefused = [&] {
        const int nine = refusals(9), five = refusals(5);
        intruder.send("serverconfig", kServiceName, registration(9, 77, KindStart, 1000, "x"), intruder.context());
        intruder.send("serverconfig", kServiceName, registration(5, 77, KindStart, 1000, "x"), intruder.context());
        eventually([&] { return refusals(5) > five; }, std::chrono::seconds(2));
        return refusals(9) > nine;
    };
    const CGID_Input added(kComplex, 9, 0xFFFF);
    addModule(added, "", {1});
    ASSERT_TRUE(eventually([&] { return working(added); }));
    ASSERT_TRUE(eventually(nineRefused));
    const auto place = placeOf(added);
    ASSERT_TRUE(place.has_value());
    ASSERT_TRUE(inmemory::store().remove(place->first, place->second));
    EXPECT_TRUE(eventually([&] { return !nineRefused(); }));

    // Station 6 with a module record of its own; it logs in, then its record is deleted.
    const DWORD station6 = registrytest::addRecord<CDescribeOfStation>(
        CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& st) {
            st.gid = 6;
            st.SetIPAddress("st6");
            std::strcpy(st.name, "Station6");
            st.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    const CGID_Input module6(kComplex, 10, 0xFFFF);
    addModule(module6, "/extern=6", {1});
    ASSERT_TRUE(eventually([&] { return working(module6); }));
    testsupport::ServicePointEntry entry6("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=st6");
    testsupport::RouterPeer peer6(entry6.attacher(), kServiceName, "st6");
    auto answers6 = [&](std::size_t size) {
        int n = 0;
        for (const auto& m : peer6.messages())
            if (m.data.size() == size && m.data[0] == 6 && std::uint8_t(m.data[1]) == TypePermission)
                ++n;
        return n;
    };
    ASSERT_TRUE(eventually([&] {
        peer6.send("serverconfig", kServiceName, registration(6, 78, KindStart, 1000, "st6"), peer6.context());
        return eventually([&] { return answers6(179) > 0; }, std::chrono::milliseconds(300));
    }));
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfStation, station6));
    // The end of its session: the host that held it hears so.
    ASSERT_TRUE(eventually([&] { return answers6(7) > 0; }));
    EXPECT_TRUE(eventually([&] {
        const int before = answers6(7);
        peer6.send("serverconfig", kServiceName, registration(6, 78, KindContinue, 1000, "st6"), peer6.context());
        return eventually([&] { return answers6(7) > before; }, std::chrono::milliseconds(300));
    }));
}

} // namespace
