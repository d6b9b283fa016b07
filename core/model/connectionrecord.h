#pragma once
// The data server's connection record (kind 104): one link of this station's data server (its
// listener, a connection to another station's server, or a station connected to it). The data
// server's network layer keeps its address, its list of clients and its traffic counters up to
// date; the object model reads them through DescribeConnection.
//
// The device runtime's record header (runtime/records/describe.h) carries no layout of this kind, so it is
// given here, in the data server's order and sizes (380 bytes, packed, little-endian, texts
// Windows-1251 terminated inside their fields). The words between 36 and 63 hold the data server's
// in-memory objects of the link and mean nothing outside it.
#include "runtime/records/describe.h"

#include <cstdint>

#pragma pack(push, 1)

class CDescribeOfComputer : public CDescribe {
public:
    // Connection kinds of the `type` word.
    enum : std::int32_t {
        KindIncoming = 2, // a station connected to this server
        KindListener = 6, // this station's server, listening
        KindOutgoing = 8, // this station connected to another station's server
        KindNotSet = 0xFFF3,
    };

    std::int32_t type;                // 32  connection kind
    std::uint8_t runtimeWords[28];    // 36  the data server's objects of the link (in memory only)
    std::uint32_t stamp;              // 64  stamped by the owning list
    CGID_List gidListClients;         // 68  the listener's list of client connections
    std::int32_t ipPort;              // 76  the port in the low 16 bits
    std::uint32_t gid;                // 80  the station of the connection
    char ipAddress[30];               // 84  address, at most 29 characters
    char name[80];                    // 114 name, at most 79 characters
    char secondName[80];              // 194
    std::uint8_t reserved274[6];      // 274
    std::uint32_t receivedBytes;      // 280
    std::uint32_t sentBytes;          // 284
    std::uint32_t testMessages;       // 288 keep-alive messages received
    std::uint32_t durationSilent;     // 292 seconds without traffic
    std::uint32_t lastErrorCode;      // 296
    char lastError[80];               // 300 text of the last error
};
static_assert(sizeof(CDescribeOfComputer) == 380);

#pragma pack(pop)
