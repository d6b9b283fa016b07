#pragma once
// ltrapi and LTR11API: the LTR crate maker's client libraries, as the LTR crate driver calls them.
//
// Here the LTR server is reached over TCP: every connection record (TLTR) opened is one TCP
// connection to the record's server address and port. Every call answers 0 or a negative code
// (LTR_GetErrorString / LTR11_GetErrorString give its text), except LTR_Recv (a word count).
//
// Wire, both directions: frames of a header (kind, body length; 32-bit little-endian each) and
// the body. Bodies are at most LTR_WIRE_MAX_BODY bytes; a longer one, or a reply whose length or
// counts do not match its kind, breaks the connection (LTR_ERROR_BAD_ANSWER, then
// LTR_ERROR_CHANNEL_CLOSED).
//   client -> server (one request at a time; the server answers each with kind | 0x80 and a
//   body that starts with the status, int32):
//     1 open        csn[16], channel code u16, slot u16,    (slot from 1; 0 and module 0 for the
//                   module u16                              crate or the control channel)
//     2 version     -                                       -> status, version u32
//     3 discovery   enabled, autoconnect, permanent (u32)
//     4 ip list     max entries u32                         -> status, found u32, returned u32,
//                                                              returned × (address u32,
//                                                              serial[16], status u8)
//     5 add crate   address u32, flags u32, permanent u32
//     6 connect     address u32
//     7 crate info  -                                       -> status, type u8, interface u8
//     8 modules     -                                       -> status, 16 × module id u16
//     9 second mark mode u32
//    20 get config  -                                       -> status, name[16], serial[24],
//                                                              version u16, 4 × (offset, gain)
//                                                              as doubles
//    21 set adc     channel count u32, table[32], prescaler u32, divider u32
//                                                           -> status, rate of one channel
//                                                              (kHz, double)
//    22 start, 23 stop
//   server -> client, unasked:
//    0x200 data     a whole number of raw words (u32), at most LTR_WIRE_MAX_BODY / 4
// A raw LTR11 word here: bits 16..20 the logical channel index, bits 0..15 the ADC code
// (signed, 16384 codes for the full span of the range).
// Received words wait in a queue of at most LTR_RECV_QUEUE_WORDS; when it is full the oldest
// words are dropped.
#include <cstddef>
#include <cstdint>

extern "C" {

constexpr int LTR_OK = 0;
constexpr int LTR_ERROR_UNKNOWN = -1;
constexpr int LTR_ERROR_PARAMETERS = -2;
constexpr int LTR_ERROR_SERVER_CONNECT = -3;
constexpr int LTR_ERROR_CHANNEL_CLOSED = -4;
constexpr int LTR_ERROR_TIMEOUT = -5;
constexpr int LTR_ERROR_BAD_ANSWER = -6;
constexpr int LTR_ERROR_NOT_FOUND = -7;
constexpr int LTR_ERROR_CRATE_NOT_CONNECTED = -8;
constexpr int LTR_ERROR_INVALID_SLOT = -9;
// The server's control channel is open and in use by another client.
constexpr int LTR_WARNING_CONTROL_CHANNEL_BUSY = -10;

constexpr int LTR11_ERR_BAD_CONFIG = -1005;
// A word out of the logical channel sequence: the values are converted all the same.
constexpr int LTR11_WARN_SEQUENCE = -1011;

constexpr uint32_t LTR_WIRE_MAX_BODY = 1u << 20;
constexpr size_t LTR_RECV_QUEUE_WORDS = size_t(1) << 22;
constexpr unsigned LTR_CRATE_SERIAL_SIZE = 16;
constexpr unsigned LTR_MODULES_PER_CRATE = 16;
constexpr unsigned LTR11_MAX_LCHANNEL = 32;

#pragma pack(push, 1)
// A connection to the server: control channel (serial "#SERVER_CONTROL"), a crate or a module.
struct TLTR {
    uint32_t saddr;      // server address, host byte order
    uint16_t sport;      // server port
    char csn[16];        // crate serial number (not necessarily terminated)
    uint16_t cc;         // channel code: 0 for the crate itself
    int32_t handle;      // the library's connection id (0: none); never an address
    uint32_t reserved;
};
static_assert(sizeof(TLTR) == 32);
static_assert(offsetof(TLTR, sport) == 4 && offsetof(TLTR, csn) == 6 && offsetof(TLTR, cc) == 22);

struct TIPCRATE_ENTRY {
    uint32_t ip_addr;    // host byte order
    uint32_t flags;
    char serial_number[16];
    uint8_t is_dynamic;
    uint8_t status;      // 0 offline, 1 connecting, 2 connected, 3 error
    uint8_t reserved[2];
};
static_assert(sizeof(TIPCRATE_ENTRY) == 28);
static_assert(offsetof(TIPCRATE_ENTRY, serial_number) == 8 && offsetof(TIPCRATE_ENTRY, status) == 25);

struct TLTR_CRATE_INFO {
    uint8_t CrateType;
    uint8_t CrateInterface;
    uint8_t reserved[30];
};
static_assert(sizeof(TLTR_CRATE_INFO) == 32);

struct TLTR11_CBR {
    double Offset;
    double Gain;
};

struct TLTR11 {
    int32_t size;
    TLTR Channel;        // offset 4
    uint32_t reserved0;
    int32_t StartADCMode; // offset 40
    int32_t InpMode;     // offset 44
    int32_t LChQnt;      // offset 48
    uint8_t LChTbl[128]; // offset 52; entries: range << 6 | mode << 4 | physical channel
    int32_t ADCMode;     // offset 180
    int32_t Divider;     // offset 184
    int32_t Prescaler;   // offset 188
    double ChRate;       // offset 192: the rate of one channel, kHz
    char Name[16];       // offset 200
    char Serial[24];     // offset 216
    uint16_t Ver;        // offset 240: major in the high byte
    uint8_t reserved1[14];
    TLTR11_CBR CbrCoef[4]; // offset 256: per range
    int32_t slot;
    int32_t reserved2;
};
#pragma pack(pop)
static_assert(offsetof(TLTR11, Channel) == 4 && offsetof(TLTR11, StartADCMode) == 40 && offsetof(TLTR11, InpMode) == 44);
static_assert(offsetof(TLTR11, LChQnt) == 48 && offsetof(TLTR11, LChTbl) == 52 && offsetof(TLTR11, ADCMode) == 180);
static_assert(offsetof(TLTR11, Divider) == 184 && offsetof(TLTR11, Prescaler) == 188 && offsetof(TLTR11, ChRate) == 192);
static_assert(offsetof(TLTR11, Name) == 200 && offsetof(TLTR11, Serial) == 216 && offsetof(TLTR11, Ver) == 240);
static_assert(offsetof(TLTR11, CbrCoef) == 256 && sizeof(TLTR11) == 328);

// ---- ltrapi. Calls on one record come from one thread at a time; records are independent.
int LTR_Init(TLTR* ltr);
// Connects to saddr:sport and opens the channel named by csn and cc. A record already open is
// refused (LTR_ERROR_PARAMETERS).
int LTR_Open(TLTR* ltr);
int LTR_Close(TLTR* ltr);
int LTR_GetServerVersion(TLTR* ltr, uint32_t* version);
int LTR_SetIPCrateDiscoveryMode(TLTR* ltr, int enabled, int autoconnect, int permanent);
// At most `max_entries` entries (and at most what the server found) are written to `info`.
int LTR_GetListOfIPCrates(TLTR* ltr, uint32_t max_entries, uint32_t ip_net, uint32_t ip_mask, uint32_t* entries_found,
                          uint32_t* entries_returned, TIPCRATE_ENTRY* info);
int LTR_AddIPCrate(TLTR* ltr, uint32_t ip_addr, uint32_t flags, int permanent);
int LTR_ConnectIPCrate(TLTR* ltr, uint32_t ip_addr);
int LTR_GetCrateInfo(TLTR* ltr, TLTR_CRATE_INFO* info);
int LTR_GetCrateModules(TLTR* ltr, uint16_t* mid);
int LTR_StartSecondMark(TLTR* ltr, int mode);
// Up to `size` words received, waiting at most `timeout` ms for the first; the count (0 when
// none came), or a negative code when the connection is lost.
int LTR_Recv(TLTR* ltr, uint32_t* data, uint32_t* tmark, uint32_t size, uint32_t timeout);
// An 8-bit (Windows-1251) text; never null.
const char* LTR_GetErrorString(int error);

// ---- LTR11API
int LTR11_Init(TLTR11* module);
int LTR11_Open(TLTR11* module, uint32_t saddr, uint16_t sport, const char* csn, int slot);
int LTR11_Close(TLTR11* module);
int LTR11_GetConfig(TLTR11* module);
int LTR11_SetADC(TLTR11* module);
int LTR11_Start(TLTR11* module);
int LTR11_Stop(TLTR11* module);
// `size`: in, the words of `src`; out, the values written to `dest`. The word i of a call is
// expected to carry the logical channel i mod LChQnt; another answers LTR11_WARN_SEQUENCE after
// converting everything. With `calibr` the range's calibration pair applies: (code + Offset) ×
// Gain.
int LTR11_ProcessData(TLTR11* module, const uint32_t* src, double* dest, int* size, int calibr, int volt);
const char* LTR11_GetErrorString(int error);
}
