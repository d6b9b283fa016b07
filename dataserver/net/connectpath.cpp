// The choice of an outgoing link's path and its connection lines.
#include "dataserver/net/connectpath.h"

#include "dataserver/net/stationoneport.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/errors.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/filevar.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Works out where an outgoing link connects and which line it sends first. GatherConnectInputs
// collects the project, station, settings and deployment values into a ConnectInputs, and
// ChooseConnectPath decides from that structure, apart from translating host names and asking for
// station 1's port. A relay rule wins over a router, and a router over the direct connection. An
// empty host, or "NULL" where isNone is asked, stands for a source that has nothing to offer, so
// the choice moves on to the next.
constexpr unsigned kRelayPort = 10002;
constexpr unsigned kServicePort = 10003;

bool isNone(const CString& host) { return host.IsEmpty() || host == "NULL"; }

// An empty part matches nothing, so a deployment setting left empty switches its rule off instead
// of matching every host.
bool contains(const CString& text, const CString& part) { return !part.IsEmpty() && text.Find(part) >= 0; }

// The address of the station named by the option `key` of station `station`'s record.
CString gatewayOf(unsigned station, const char* key)
{
    CTreeObject* tree = TreeObject();
    if (!tree)
        return CString();
    CTreeObjectNode* node = tree->GetStationNode(station);
    if (!node)
        return CString();
    unsigned gateway = 0;
    {
        // The lock covers the reading of this record; only the gateway number leaves the scope,
        // and the second record is read under its own lock below.
        TreeLockGuard hold;
        const auto* s = static_cast<const CDescribeOfStation*>(node->Record());
        if (!s || s->typeDescribe != IDI_EDescribeOfStation)
            return CString();
        // One zeroed byte more than the field, so options that fill it completely still end in a
        // terminator for GetValueString.
        char options[sizeof s->options + 1] = {};
        std::memcpy(options, s->options, sizeof s->options);
        if (!GetValueString(options, key, gateway) || gateway == 0)
            return CString();
    }
    CTreeObjectNode* other = tree->GetStationNode(gateway);
    if (!other)
        return CString();
    TreeLockGuard hold;
    const auto* g = static_cast<const CDescribeOfStation*>(other->Record());
    if (!g || g->typeDescribe != IDI_EDescribeOfStation)
        return CString();
    return g->GetRealIPAddress();
}

} // namespace

// Other stations keep the low 16 bits of the record's port: 70000 becomes 4464.
unsigned FarPortOf(unsigned farStation, unsigned recordPort) { return farStation == 1 ? StationOnePort() : (recordPort & 0xFFFF); }

CString ParseConnectSetting(const CString& value)
{
    CString text = value;
    text.Remove('\r');
    text.Remove('\n');
    unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
    char tail = 0;
    char printed[64];
    const std::string s = text.GetString();
    if (std::sscanf(s.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &tail) == 5)
        std::snprintf(printed, sizeof printed, "%u.%u.%u.%u:%u", a, b, c, d, port);
    else if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4)
        std::snprintf(printed, sizeof printed, "%u.%u.%u.%u", a, b, c, d);
    else
        return CString();
    if (a > 255 || b > 255 || c > 255 || d > 255 || port > 65535 || s != printed)
        return CString();
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", a, b, c, d);
    return CString(address);
}

CString ServiceLine(const CString& serviceHost, const CString& farAddress, unsigned farPort)
{
    in_addr a{};
    std::int32_t provider = 0;
    if (inet_pton(AF_INET, farAddress.GetString(), &a) == 1)
        std::memcpy(&provider, &a, 4); // the four bytes of the address read as a little-endian word
    CString line;
    line.Format("SERVICE %s:%d HTTP/1.1\r\nHost: %s:%d\r\ntransport: tyvela\r\nprovider: %d\r\nroot: %d\r\n\r\n",
                serviceHost.GetString(), static_cast<int>(kServicePort), serviceHost.GetString(),
                static_cast<int>(kServicePort), static_cast<int>(provider), static_cast<int>(farPort));
    return line;
}

CString RelayLine(const CString& farHost, unsigned farPort)
{
    CString line;
    line.Format("CONNECT %s:%d tyvela\r\nhost: %s:%d\r\nuser-agent: Tyvela2000\r\n\r\n", farHost.GetString(),
                static_cast<int>(farPort), farHost.GetString(), static_cast<int>(farPort));
    return line;
}

ConnectPath ChooseConnectPath(const ConnectInputs& in)
{
    ConnectPath path;
    const unsigned farPort = FarPortOf(in.farStation, in.farPort);
    const CString far = TCPIP_Space::translate_ifdns(in.farHost);
    CString router;
    for (const CString& candidate : {in.routerHost, in.ownGatewayHost, in.farGatewayHost}) {
        if (isNone(candidate))
            continue;
        const CString address = TCPIP_Space::translate_ifdns(candidate);
        // A router that is the far host itself, by address or by the same text, is passed over and
        // the next candidate gets its turn.
        if (address == far || candidate == in.farHost)
            continue;
        router = address;
        break;
    }
    if (router.IsEmpty())
        router = ParseConnectSetting(in.settingsValue);
    // Tested before the router, so a relay rule wins even when a router was found; with both rules
    // set, wks9 decides the host.
    if (in.wks9Relay || in.personalRelay) {
        path.kind = ConnectPath::Relay;
        path.host = TCPIP_Space::translate_ifdns(in.wks9Relay ? in.wks9RelayHost : in.personalRelayHost);
        path.port = kRelayPort;
        // The line carries the far host as it was given, not the translated address, so a name
        // reaches the relay as a name.
        path.line = RelayLine(in.farHost, farPort);
        return path;
    }
    if (!router.IsEmpty()) {
        path.kind = ConnectPath::Router;
        path.host = router;
        path.port = in.routerPort;
        path.line = ServiceLine(isNone(in.serviceHost) ? router : in.serviceHost, far, farPort);
        return path;
    }
    path.kind = ConnectPath::Direct;
    path.host = far;
    path.port = farPort;
    return path;
}

ConnectInputs GatherConnectInputs(const CString& farHost, unsigned farStation, unsigned recordPort)
{
    ConnectInputs in;
    in.farHost = farHost;
    in.farStation = farStation;
    in.farPort = recordPort;
    in.routerHost = project::GetIServerHost();
    in.routerPort = project::GetIServerPort();
    in.serviceHost = project::GetIServerIp();
    in.ownGatewayHost = gatewayOf(ThisStation(), "gp");
    in.farGatewayHost = gatewayOf(farStation, "lp");
    if (TCPIP_Space::CHost::sm_This.address() != 0 && !farHost.IsEmpty()) {
        CFileVar settings;
        if (settings.SelectTopic("Connect", 0)) {
            char value[128] = {};
            // Goes in as the room, one byte short of the buffer, and is read back below as the
            // length of the value.
            DWORD size = sizeof value - 1;
            if (settings.Get(farHost.GetString(), value, &size))
                in.settingsValue = CString(value, static_cast<int>(size));
        }
    }
    const CString wks9Net = project::DeploymentSetting("RelayNetworkWKS9");
    in.wks9Relay = project::Getwks9compatible() && contains(farHost, wks9Net);
    in.wks9RelayHost = project::const_server_wks9();
    CString solutionName = solution::GetName();
    solutionName.MakeLower();
    in.personalRelay = solutionName.Find("personal") >= 0 &&
                       contains(project::GetServerHost(), project::DeploymentSetting("PersonalServer")) &&
                       contains(farHost, project::DeploymentSetting("PersonalFar"));
    in.personalRelayHost = project::DeploymentSetting("PersonalRelay");
    // A rule without a relay host is dropped here; otherwise ChooseConnectPath would pick the
    // relay with no host to connect to.
    if (in.personalRelay && in.personalRelayHost.IsEmpty())
        in.personalRelay = false;
    if (in.wks9Relay && isNone(in.wks9RelayHost))
        in.wks9Relay = false;
    return in;
}
