// The registrator's decisions: sessions, liveness and the time master, step by step.
#include "station/registry/registrar.h"

#include "station/gate/entrymessages.h"

#include "platform/mfc/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace stationregistry;
using namespace stationentry;

namespace {

constexpr std::int64_t kSecond = 10000000;
constexpr std::int64_t kBase = 130000000000000000LL; // some time in 2012

struct Registrator : ::testing::Test {
    Registrar registrar{ServerInfo{1001, "/prj=\"serverconfig\""}};
    Actions out;

    void station(std::uint32_t id, const char* address, bool started = true)
    {
        registrar.setStation(StationInfo{id, address, 1000 + id, "S" + std::to_string(id), started}, out);
    }
    void reg(std::uint32_t id, const char* host, RegistrationKind kind = KindStart, std::uint8_t byteOverride = 0)
    {
        std::string bytes = registration(id, 77, kind, 1000, "inst");
        if (byteOverride)
            bytes[0] = char(byteOverride);
        registrar.message(bytes, host, kBase, out);
    }
    void query(std::uint32_t id, const char* host, std::int64_t client, std::int64_t received)
    {
        registrar.message(timeQuery(id, client, 0), host, received, out);
    }
    // The last message sent to `host`, or empty.
    std::string lastTo(const std::string& host) const
    {
        for (auto it = out.send.rbegin(); it != out.send.rend(); ++it)
            if (it->host == host)
                return it->bytes;
        return {};
    }
    std::uint32_t permittedStation(const std::string& bytes) const
    {
        std::uint32_t id = 0;
        std::memcpy(&id, bytes.data() + 175, 4);
        return id;
    }
    std::vector<std::int64_t> corrections() const
    {
        std::vector<std::int64_t> c;
        for (const auto& s : out.send)
            if (s.bytes.size() == 14 && s.bytes[1] == TypeTimeCorrection) {
                std::int64_t ms;
                std::memcpy(&ms, s.bytes.data() + 2, 8);
                c.push_back(ms);
            }
        return c;
    }
    double input(std::uint32_t station, int id) const
    {
        for (auto it = out.inputs.rbegin(); it != out.inputs.rend(); ++it)
            if (it->station == station && it->input == id)
                return it->value;
        return -12345;
    }
};

TEST_F(Registrator, RegistrationFromTheStationsAddressIsPermitted)
{
    station(5, "10.0.0.5");
    out = {};
    reg(5, "10.0.0.5");
    const std::string answer = lastTo("10.0.0.5");
    ASSERT_EQ(answer.size(), 179u);
    EXPECT_EQ(answer[2], 1);
    EXPECT_EQ(registrar.state(5), 0);
    EXPECT_TRUE(registrar.hasSession(5));
}

TEST_F(Registrator, WhoMayRegister)
{
    struct Case {
        const char* address; // the station record's
        const char* host;    // the sender as the router stamps it
        std::size_t answer;  // 179 permission, 7 refusal
    } cases[] = {
        {"127.0.0.1", "auto", 179},     // anonymous entry of a local station
        {"127.0.0.1", "127.0.0.1", 179},
        {"10.0.0.5", "auto", 7},        // anonymous entries only for local stations
        {"10.0.0.5", "10.0.0.66", 7},   // a foreign host
    };
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        station(id, c.address);
        out = {};
        reg(id, c.host);
        EXPECT_EQ(lastTo(c.host).size(), c.answer) << c.address << " from " << c.host;
        ++id;
    }
}

TEST_F(Registrator, RegistrationIsRedirectedToTheStationOfTheSendersAddress)
{
    station(9, "10.0.0.9");
    out = {};
    reg(7, "10.0.0.9");
    const std::string answer = lastTo("10.0.0.9");
    ASSERT_EQ(answer.size(), 179u);
    EXPECT_EQ(permittedStation(answer), 9u);
}

// A module of the complex that stands for no station: its registrations are refused (or
// redirected to the sender's own station), its time queries asked for a session.
TEST_F(Registrator, AModuleWithoutAStationRefusesAndAsksForASession)
{
    station(9, "10.0.0.9");
    registrar.setBareModules({{7, "M7"}});
    out = {};
    reg(7, "10.7.7.7");
    ASSERT_EQ(lastTo("10.7.7.7").size(), 7u);
    EXPECT_EQ(lastTo("10.7.7.7")[0], 7);
    reg(7, "auto"); // no anonymous entry: it has no local station
    EXPECT_EQ(lastTo("auto").size(), 7u);
    query(7, "10.7.7.7", kBase, kBase);
    EXPECT_EQ(lastTo("10.7.7.7").size(), 6u);
    EXPECT_TRUE(out.inputs.empty());
    reg(7, "10.0.0.9");
    ASSERT_EQ(lastTo("10.0.0.9").size(), 179u);
    EXPECT_EQ(permittedStation(lastTo("10.0.0.9")), 9u);
}

TEST_F(Registrator, SecondClientOfAnAliveStationIsRefused)
{
    station(5, "127.0.0.1");
    reg(5, "127.0.0.1");
    out = {};
    reg(5, "auto");
    EXPECT_EQ(lastTo("auto").size(), 7u);
    EXPECT_TRUE(registrar.hasSession(5));
}

TEST_F(Registrator, FullWidthStationIdsAreServed)
{
    station(300, "10.0.1.44");
    out = {};
    reg(300, "10.0.1.44");
    const std::string answer = lastTo("10.0.1.44");
    ASSERT_EQ(answer.size(), 179u);
    EXPECT_EQ(std::uint8_t(answer[0]), 255);
    EXPECT_EQ(permittedStation(answer), 300u);
    // Its time queries count for station 300, not for a station 255.
    station(255, "10.0.1.55");
    reg(255, "10.0.1.55");
    out = {};
    query(300, "10.0.1.44", kBase + 250 * 10000, kBase);
    EXPECT_EQ(input(300, 1), 250);
    EXPECT_EQ(input(255, 1), -12345);
    // An end of session carries no full-width id: with id byte 255 it is dropped, the session stays.
    out = {};
    reg(300, "10.0.1.44", KindEnd);
    EXPECT_TRUE(out.send.empty());
    EXPECT_TRUE(registrar.hasSession(300));
    EXPECT_TRUE(registrar.hasSession(255));
}

TEST_F(Registrator, SilentStationBecomesLateThenLost)
{
    station(5, "10.0.0.5");
    reg(5, "10.0.0.5");
    for (int tick = 1; tick <= 11; ++tick) {
        out = {};
        registrar.tick(out);
        const int expected = tick < 7 ? 0 : tick < 11 ? 2 : 1;
        EXPECT_EQ(registrar.state(5), expected) << "tick " << tick;
    }
    // The session's own host hears the end of it.
    EXPECT_EQ(lastTo("10.0.0.5").size(), 7u);
    EXPECT_FALSE(registrar.hasSession(5));
    out = {};
    query(5, "10.0.0.5", kBase, kBase);
    EXPECT_EQ(lastTo("10.0.0.5").size(), 6u); // a session query
}

TEST_F(Registrator, EndOfSessionAnswersOnlyTheRefusal)
{
    station(5, "10.0.0.5");
    reg(5, "10.0.0.5");
    out = {};
    reg(5, "10.0.0.5", KindEnd);
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(out.send[0].bytes.size(), 7u);
    EXPECT_EQ(registrar.state(5), 1);
}

TEST_F(Registrator, FirstQueryFlagsItsMissingIntervals)
{
    station(5, "10.0.0.5");
    reg(5, "10.0.0.5");
    out = {};
    query(5, "10.0.0.5", kBase + 250 * 10000, kBase);
    EXPECT_EQ(input(5, 1), 250);
    EXPECT_EQ(input(5, 3), 0);
    EXPECT_EQ(input(5, 4), 0);
    EXPECT_EQ(int(input(5, 6)), 4 | 8);
}

TEST_F(Registrator, MeanOfAMinuteIsCorrected)
{
    struct Case {
        std::int64_t ms;
        std::vector<std::int64_t> corrections;
    } cases[] = {{250, {250}}, {40, {5}}, {-40, {-5}}, {3, {3}}, {0, {}}, {100000, {100000}}};
    for (const Case& c : cases) {
        Registrar r{ServerInfo{1001, "p"}};
        out = {};
        r.setStation(StationInfo{5, "10.0.0.5", 1000, "S5", true}, out);
        r.message(registration(5, 77, KindStart, 1000, "i"), "10.0.0.5", kBase, out);
        for (int i = 0; i < 60; ++i) {
            const std::int64_t received = kBase + i * kSecond;
            r.message(timeQuery(5, received + c.ms * 10000, 0), "10.0.0.5", received, out);
            if (i < 59) {
                EXPECT_TRUE(corrections().empty()) << c.ms << " at " << i;
            }
        }
        EXPECT_EQ(corrections(), c.corrections) << c.ms;
    }
}

TEST_F(Registrator, LargeDifferenceNeedsTwoAgreeingQueries)
{
    station(5, "10.0.0.5");
    reg(5, "10.0.0.5");
    out = {};
    query(5, "10.0.0.5", kBase + 150000LL * 10000, kBase);
    EXPECT_TRUE(corrections().empty());
    EXPECT_EQ(input(5, 1), 999.5);
    // A queued query that disagrees by more than a second starts over.
    query(5, "10.0.0.5", kBase + kSecond + 152000LL * 10000, kBase + kSecond);
    EXPECT_TRUE(corrections().empty());
    query(5, "10.0.0.5", kBase + 2 * kSecond + 152300LL * 10000, kBase + 2 * kSecond);
    EXPECT_EQ(corrections(), std::vector<std::int64_t>{152300});
    EXPECT_EQ(input(5, 2), 999.5);
}

// The registrator was held up for 150 s: the station's queries of that time waited in the queue
// and are read at once, each looking 150 s and less behind. None moves its clock; once queries
// come in step again, a station that is really off is corrected.
TEST_F(Registrator, QueriesReadFromAQueueAtOnceMoveNoClock)
{
    station(5, "10.0.0.5");
    reg(5, "10.0.0.5");
    out = {};
    const std::int64_t read = kBase + 150 * kSecond;
    for (int i = 0; i < 5; ++i) // sent a second apart, read a millisecond apart
        query(5, "10.0.0.5", kBase + i * kSecond, read + i * 10000);
    EXPECT_TRUE(corrections().empty());
    // In step (a second apart on both clocks), the station 120 s behind: the second query corrects.
    const std::int64_t later = read + 10 * kSecond;
    query(5, "10.0.0.5", later - 120000LL * 10000, later);
    EXPECT_TRUE(corrections().empty());
    query(5, "10.0.0.5", later + kSecond - 120000LL * 10000, later + kSecond);
    EXPECT_EQ(corrections(), std::vector<std::int64_t>{-120000});
}

TEST_F(Registrator, QueriesFromAnotherHostDoNotSteerTheSession)
{
    station(5, "127.0.0.1");
    reg(5, "auto");
    out = {};
    query(5, "10.9.9.9", kBase + 200000LL * 10000, kBase);
    query(5, "10.9.9.9", kBase + kSecond + 200000LL * 10000, kBase + kSecond);
    EXPECT_TRUE(corrections().empty());
    EXPECT_EQ(lastTo("10.9.9.9").size(), 7u);
}

// The traces are the registrator's own texts (Windows-1251), in their colours (0 the page's own),
// on their pages: an anonymous entry on the common page, a dropped message as an error report.
TEST_F(Registrator, TracesUseTheRegistratorsTexts)
{
    auto traced = [&](const char* utf8, std::uint32_t colour, TraceLine::Target target = TraceLine::Page) {
        const std::string text = cp1251::fromUtf8(utf8);
        for (const TraceLine& t : out.traces)
            if (t.text.find(text) != std::string::npos)
                return t.colour == colour && t.target == target;
        return false;
    };
    station(5, "127.0.0.1");
    reg(5, "auto");
    EXPECT_TRUE(traced("Анонимный вход host=127.0.0.1 describe=auto", 0, TraceLine::Common));
    EXPECT_TRUE(traced("Начало сессии ", rgb(255, 255, 128)));
    EXPECT_TRUE(traced("Выдаю разрешение S5 auto", rgb(128, 255, 128)));
    for (int i = 0; i < 60; ++i)
        query(5, "auto", kBase + i * kSecond + 40 * 10000, kBase + i * kSecond);
    EXPECT_TRUE(traced("Коррекция:Real=40 Soft=5", 0));
    reg(5, "10.1.1.1", KindStart);
    EXPECT_TRUE(traced("Выдаю запрет S5 10.1.1.1", rgb(255, 128, 128)));
    registrar.message(std::string(3, '\x01'), "10.1.1.1", kBase, out);
    EXPECT_TRUE(traced("Получено 3 байт от 10.1.1.1 байт", rgb(255, 128, 128)));
    reg(5, "auto", KindEnd);
    EXPECT_TRUE(traced("Конец сессии ", rgb(255, 255, 128)));
    out = {};
    registrar.message(registration(300, 1, KindEnd, 0, ""), "10.1.1.1", kBase, out);
    EXPECT_TRUE(traced("OnRead Исключительная ситуация", rgb(255, 0, 0), TraceLine::Error));
    EXPECT_EQ(out.traces.back().caption, cp1251::fromUtf8("Р-Сервер времени"));
}

// ---- the time module's packets

// A packet of number `number` for a universal time.
std::string timePacket(unsigned number, unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second, unsigned ms)
{
    const unsigned char b[11] = {0,
                                 static_cast<unsigned char>(number),
                                 static_cast<unsigned char>(year & 0xFF),
                                 static_cast<unsigned char>(year >> 8),
                                 static_cast<unsigned char>(month),
                                 static_cast<unsigned char>(day),
                                 static_cast<unsigned char>(hour),
                                 static_cast<unsigned char>(minute),
                                 static_cast<unsigned char>(second),
                                 static_cast<unsigned char>(ms & 0xFF),
                                 static_cast<unsigned char>(ms >> 8)};
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// 2012-03-04 05:06:07.000 UTC in ticks.
constexpr std::int64_t kPacketBase = 129753111670000000LL;

TEST(TimePackets, EachGivesItsDifferenceAndEverySixtiethTheMean)
{
    struct Case {
        std::int64_t ms;     // how far the packets' clock is ahead of the receive time
        double difference;   // input 0
        double mean;         // input 1 at the 60th packet
        const char* traced;  // the mean's trace
    } cases[] = {
        {250, 250, 250, "Median:250"},
        {-40, -40, -40, "Median:-40"},
        {0, 0, 0, "Median:0"},
        {5000, 999.5, 999.5, "Median:5000"},
        {-7000, -999.5, -999.5, "Median:-7000"},
    };
    for (const Case& c : cases) {
        TimePacketEvaluator evaluator;
        for (int i = 0; i < 60; ++i) {
            // The packet says 05:06:07 plus i seconds; it arrives c.ms earlier by this clock.
            const auto result = evaluator.evaluate(timePacket(i, 2012, 3, 4, 5, 6 + (7 + i) / 60, (7 + i) % 60, 0),
                                                   kPacketBase + i * kSecond - c.ms * 10000);
            ASSERT_TRUE(result.has_value()) << c.ms << " at " << i;
            EXPECT_TRUE(result->accepted);
            EXPECT_EQ(result->difference, c.difference) << c.ms << " at " << i;
            if (i < 59) {
                EXPECT_FALSE(result->mean.has_value()) << c.ms << " at " << i;
                EXPECT_TRUE(result->traces.empty());
                continue;
            }
            ASSERT_TRUE(result->mean.has_value()) << c.ms;
            EXPECT_EQ(*result->mean, c.mean) << c.ms;
            EXPECT_EQ(result->traces, (std::vector<TraceLine>{{c.traced, rgb(0, 255, 0)}}));
        }
        EXPECT_EQ(evaluator.collected(), 0) << "the collection starts again";
    }
}

TEST(TimePackets, TheMeanIsTruncatedAndTheMillisecondsCount)
{
    TimePacketEvaluator evaluator;
    std::optional<TimePacketEvaluator::Result> last;
    for (int i = 0; i < 60; ++i) // 59 packets 10 ms ahead, one 69 ms ahead: a mean of 10.98
        last = evaluator.evaluate(timePacket(1, 2012, 3, 4, 5, 6, 7, i == 59 ? 69 : 10), kPacketBase);
    ASSERT_TRUE(last && last->mean);
    EXPECT_EQ(*last->difference, 69);
    EXPECT_EQ(*last->mean, 10);
}

TEST(TimePackets, ANumberOfSixtyOrMoreIsTracedAndStartsTheCollectionAgain)
{
    TimePacketEvaluator evaluator;
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(evaluator.evaluate(timePacket(i, 2012, 3, 4, 5, 6, 7, 0), kPacketBase));
    const auto traced = evaluator.evaluate(timePacket(60, 2012, 3, 4, 5, 6, 7, 8), kPacketBase);
    ASSERT_TRUE(traced.has_value());
    EXPECT_FALSE(traced->accepted);
    EXPECT_FALSE(traced->difference.has_value());
    EXPECT_EQ(traced->traces, (std::vector<TraceLine>{{"Id=60 Time=5:6:7.8 4/3/2012", rgb(255, 0, 0)}}));
    EXPECT_EQ(evaluator.collected(), 0);
    // Sixty more make the next mean: the thirty before do not count.
    std::optional<TimePacketEvaluator::Result> last;
    for (int i = 0; i < 59; ++i) {
        last = evaluator.evaluate(timePacket(i, 2012, 3, 4, 5, 6, 7, 0), kPacketBase);
        ASSERT_FALSE(last->mean.has_value()) << i;
    }
    last = evaluator.evaluate(timePacket(59, 2012, 3, 4, 5, 6, 7, 0), kPacketBase);
    EXPECT_TRUE(last->mean.has_value());
}

TEST(TimePackets, WhatIsNoTimePacketIsLeftToTheOthers)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"ten bytes", timePacket(1, 2012, 3, 4, 5, 6, 7, 0).substr(0, 10)},
        {"twelve bytes", timePacket(1, 2012, 3, 4, 5, 6, 7, 0) + '\0'},
        {"station 5", "\x05" + timePacket(1, 2012, 3, 4, 5, 6, 7, 0).substr(1)},
        {"month 13", timePacket(1, 2012, 13, 4, 5, 6, 7, 0)},
        {"31 February", timePacket(1, 2012, 2, 31, 5, 6, 7, 0)},
        {"hour 24", timePacket(1, 2012, 3, 4, 24, 6, 7, 0)},
        {"1000 ms", timePacket(1, 2012, 3, 4, 5, 6, 7, 1000)},
        {"year 1600", timePacket(1, 1600, 3, 4, 5, 6, 7, 0)},
        {"empty", std::string()},
    };
    TimePacketEvaluator evaluator;
    for (const Case& c : cases)
        EXPECT_FALSE(evaluator.evaluate(c.bytes, kPacketBase).has_value()) << c.what;
    EXPECT_EQ(evaluator.collected(), 0);
}

} // namespace
