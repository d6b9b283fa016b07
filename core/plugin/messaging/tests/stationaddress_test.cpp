// The router address of a station: the configuration server, this station, server and client
// stations of the configuration, and the records that give no address.
#include "core/plugin/messaging/messageservice.h"
#include "core/plugin/messaging/tests/messagingtesting.h"
#include "core/types/gidnumber.h"
#include "platform/win/cmdline.h"
#include "runtime/records/gid.h"

#include <gtest/gtest.h>

#include <vector>

using namespace messagingtest;

namespace {

QString u8q(const char8_t* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

struct StationAddress : ::testing::Test {
    void SetUp() override
    {
        application();
        // The instance name in Windows-1251: "Пульт".
        startProgram("program /nameinst=\xCF\xF3\xEB\xFC\xF2 /project=prj");
        CGID_UserUlvo::CurUserUlvo = 5;
        stations.add(1, true, "/project=Main");
        stations.add(5, false, "/project=P");
        stations.add(12, false, "/project=P");
        stations.add(20, true, "/project=Plant /location=north");
        stations.add(21, false, "/project=\xD6\xE5\xF5"); // "Цех"
        stations.add(30, false, "/location=south");
        stations.add(31, false, "");
    }

    Stations stations;
};

} // namespace

TEST_F(StationAddress, EachKindOfStationHasItsAddress)
{
    struct Case {
        GID_Station station;
        QString expected;
    };
    const std::vector<Case> cases = {
        {GID_Station(1), QStringLiteral("serverconfig")}, // the configuration server, whatever its record
        {GID_Station(5), u8q(u8"Пульт")},                  // this station
        {GID_Station(0), u8q(u8"Пульт")},
        {GID_Station(12), QStringLiteral("P_4_12")},
        {GID_Station(20), QStringLiteral("Plant")},
        {GID_Station(21), u8q(u8"Цех_4_21")},
    };
    LogLines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station.toString().toStdString());
        EXPECT_EQ(MessageService::addressFromGidStation(c.station), c.expected);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(StationAddress, AStationWithoutAnAddressAnswersEmptyWithTheReason)
{
    struct Case {
        GID_Station station;
        QString line;
    };
    const std::vector<Case> cases = {
        {GID_Station(), QStringLiteral("C GID station is empty")},
        {GID_Station(0xFFFF), QStringLiteral("C GID station is empty")},
        {GID_Station(40), QStringLiteral("C List of station is not contains describe station with gid \"40\"")},
        {GID_Station(30), QStringLiteral("C Describe station with gid \"30\" is not have option 'project'")},
        {GID_Station(31), QStringLiteral("C Describe station with gid \"31\" is not have option 'project'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station.toString().toStdString());
        LogLines log;
        EXPECT_TRUE(MessageService::addressFromGidStation(c.station).isEmpty());
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(c.line)) << log.lines().first().toStdString();
        EXPECT_TRUE(log.lines().first().contains("(file: stationaddress.cpp line:"));
    }
}

TEST_F(StationAddress, OfTwoRecordsWithOneIdentifierTheFirstIsUsedWithAWarning)
{
    stations.add(14, false, "/project=First");
    stations.add(14, true, "/project=Second");
    LogLines log;
    EXPECT_EQ(MessageService::addressFromGidStation(GID_Station(14)), QStringLiteral("First_4_14"));
    EXPECT_TRUE(log.contains(QStringLiteral("W Describe station list has 2 item with gid \"14\"")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().value(0).contains("(file: stationaddress.cpp line:"));
}
