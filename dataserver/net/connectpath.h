#pragma once
// How an outgoing link reaches the far data server: directly, through a relay with a CONNECT
// line, or through the service router with a SERVICE line. The relay or router answers nothing to
// the line: the first bytes that come back are the far data server's first packet.
//
// The far port is 1001 for station 1, else the port of the link's record. The router host is the
// first of these that names a host other than the far host:
//   a. the project's router host (project::GetIServerHost; empty or "NULL" is none);
//   b. the option "gp" of this station's record (a station number): that station's address;
//   c. the option "lp" of the far station's record: that station's address;
//   d. when this computer has an address: the settings file's topic "Connect", value named after
//      the far host: "a.b.c.d" or "a.b.c.d:port", taken only when it prints back the same.
// Relay rules (deployment settings, HKEY_LOCAL_MACHINE "Software\ulvo\Deployment", all empty by
// default, which switches them off):
//   - wks9: with the project in its wks9-compatible mode and the far host containing
//     "RelayNetworkWKS9", the link goes to the wks9 server ("ServerWKS9") at port 10002;
//   - personal: with the solution's name containing "personal", the project's server host
//     containing "PersonalServer" and the far host containing "PersonalFar", it goes to
//     "PersonalRelay" at port 10002.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"

struct ConnectPath {
    CString host;        // the address connected to
    unsigned port = 0;
    CString line;        // sent first, before any packet; empty: none
    enum Kind { Direct, Relay, Router } kind = Direct;
};

struct ConnectInputs {
    CString farHost;            // the far server's host text
    unsigned farStation = 0;
    unsigned farPort = 0;       // as the record says (station 1 is 1001 whatever it says)
    CString routerHost;         // a. (empty or "NULL": none)
    unsigned routerPort = 10003;
    CString ownGatewayHost;     // b. the address of the station named by this station's "gp"
    CString farGatewayHost;     // c. the address of the station named by the far station's "lp"
    CString settingsValue;      // d. the "Connect" value for the far host (empty: none)
    CString serviceHost;        // the router host the SERVICE line names (station settings)
    bool wks9Relay = false;     // the wks9 rule applies
    bool personalRelay = false; // the personal rule applies
    CString wks9RelayHost;
    CString personalRelayHost;
};

// The far port of a station (StationOnePort() for station 1: 1001 unless moved).
DATANEXUS_API unsigned FarPortOf(unsigned farStation, unsigned recordPort);
// The path the inputs give (names are translated to addresses by the caller).
DATANEXUS_API ConnectPath ChooseConnectPath(const ConnectInputs& in);
// The address part of a "Connect" setting when the value prints back as itself ("a.b.c.d" or
// "a.b.c.d:port", CR and LF removed), else empty.
DATANEXUS_API CString ParseConnectSetting(const CString& value);
// "SERVICE %s:%d HTTP/1.1 ..." for the far host's IPv4 address and port.
DATANEXUS_API CString ServiceLine(const CString& serviceHost, const CString& farAddress, unsigned farPort);
DATANEXUS_API CString RelayLine(const CString& farHost, unsigned farPort);
// The inputs of this station's environment for a far host, station and record port.
DATANEXUS_API ConnectInputs GatherConnectInputs(const CString& farHost, unsigned farStation, unsigned recordPort);
