// The records of the device that a station's service hosts carry the working mark while it runs:
// the service host's marking on a real data server (its store in a fresh project of the test's).
// Only this station's records of that component and of the type the service hosts ("OSService")
// are marked, in any letter case of the component; records of another type, another component or
// a location that excludes this station are left as they are.
#include "dataserver/store/tests/realserver.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "station/service/toolrequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr std::uint16_t kStation = 1;
constexpr std::uint16_t kFirst = 101;

struct Device {
    std::uint16_t number;
    const char* component;
    int type;
    bool here; // its location takes this station
};

void add(realserver::Session& session, const Device& d)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice);
    auto* r = static_cast<CDescribeOfIUDevice*>(image);
    r->gid = CGID_IUDevice(kStation, d.number);
    r->permission.SetAll();
    r->permission.SetNegative(!d.here);
    std::snprintf(r->name, sizeof r->name, "Device %u", d.number);
    std::snprintf(r->nameDevice, sizeof r->nameDevice, "%s", d.component);
    r->type = static_cast<ETypeIUDevice>(d.type);
    r->isEnableExecute = 1;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    ASSERT_NE(session.add(CGID_List::GetGID_ListOfIUDevice(), image), nullptr) << d.number;
    CDescribe::ReleaseDescribe(image);
}

// Device number -> whether its record carries the working mark, for the test's devices (a new
// project has devices of its own, numbered below them).
std::map<std::uint16_t, bool> marks(realserver::Session& session)
{
    std::map<std::uint16_t, bool> out;
    for (CDescribe* d : session.records(CGID_List::GetGID_ListOfIUDevice())) {
        auto* r = static_cast<CDescribeOfIUDevice*>(d);
        if (r->gid.GetIdDevice() >= kFirst)
            out[r->gid.GetIdDevice()] = (r->status & CDescribe::StatusWork) != 0;
    }
    return out;
}

TEST(HostedDeviceMark, TheHostedDevicesRecordsOfThisStationWorkWhileItRuns)
{
    realserver::Session session;
    ASSERT_TRUE(session.ok()) << session.reason();
    // This station's record (a new project has it) decides where the records may run.
    bool station = false;
    for (CDescribe* d : session.records(CGID_List::GetGID_ListOfStation()))
        station = station || static_cast<CDescribeOfStation*>(d)->gid == kStation;
    ASSERT_TRUE(station);
    const Device devices[] = {
        {101, "HttpGate", 3, true},  // the hosted device's record
        {102, "httpgate", 3, true},  // the same component, another letter case
        {103, "HttpGate", 3, false}, // a location that excludes this station
        {104, "HttpGate", 0, true},  // a system service of that component: the supervisor's
        {105, "Other", 3, true},     // another service's record
    };
    for (const Device& d : devices)
        add(session, d);

    stationservice::markHostedDevice("HttpGate", true);
    const std::map<std::uint16_t, bool> running{{101, true}, {102, true}, {103, false}, {104, false}, {105, false}};
    EXPECT_EQ(marks(session), running);
    // Marked again (a second start): nothing changes.
    stationservice::markHostedDevice("HttpGate", true);
    EXPECT_EQ(marks(session), running);

    stationservice::markHostedDevice("HttpGate", false);
    const std::map<std::uint16_t, bool> stopped{{101, false}, {102, false}, {103, false}, {104, false}, {105, false}};
    EXPECT_EQ(marks(session), stopped);
}

TEST(HostedDeviceMark, WithoutADataServerNothingHappens)
{
    // No session: the process has no data server to ask.
    stationservice::markHostedDevice("HttpGate", true);
    stationservice::markHostedDevice("HttpGate", false);
    SUCCEED();
}

} // namespace
