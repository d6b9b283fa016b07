#pragma once
// libnodave, the S7 communication library, as the redundant S7 driver calls it: one socket per
// CPU, an interface over that socket, a connection (rack, slot) over the interface, and the
// requests made on a connection: the controller's system status list, its list of blocks and
// byte ranges of its data areas.
//
// Here the controller is reached in a framing of our own on TCP (port 102 by custom; each CPU of
// a pair listens on its own address), spoken by the simulated controller of the tests
// (platform/s7/tests/s7_sim.py). One request at a time per socket; every call that talks to the
// controller is bounded by kDaveCallTimeoutMs (the connect of openSocket as well) and answers a
// negative code on failure (daveStrerror gives its text).
//
// Wire, both directions: a 12-byte header, then the body (little-endian unless said otherwise):
//   OFFSET  SIZE  FIELD
//   0       2     magic 0x3753 (the bytes "S7")
//   2       1     kind (request); an answer carries kind | 0x80
//   3       1     status: 0 in requests; in answers 0 done, 1 no such object, 2 address out of
//                 range, anything else refused
//   4       4     sequence: the answer repeats its request's
//   8       4     body length, at most kDaveWireMaxBody
// Requests and the bodies of their answers (status 0):
//   1 connect     rack u8, slot u8, MPI address u8, 0         -> (empty)
//   2 SZL         list id u16, index u16                      -> the list as the controller
//                 keeps it: id BE16, index BE16, record length BE16, record count BE16, then
//                 count x length bytes
//   3 blocks      block type u8, 0, 0, 0                      -> entries of 4 bytes: block
//                 number BE16, block type u8, language u8
//   4 read        area u8, 0, block number u16, start u32,    -> exactly `length` bytes
//                 length u32
// Nothing from the controller is trusted as a length or a count: an answer whose kind, sequence,
// length or counts do not match its request is refused (daveErrBadAnswer) and the interface given
// up (every later call daveErrClosed): after such an answer the stream cannot be trusted to be in
// step. A good answer that does not fit the caller's buffer is refused (daveErrBufferTooSmall).
//
// Threads: an interface and its connections belong to the thread that uses them; calls on
// different interfaces may run on different threads at once.
#include <cstdint>

#define NODAVE_API __attribute__((visibility("default")))

extern "C" {

struct daveInterface;
struct daveConnection;

// The socket an interface reads from and writes to (the same one for TCP).
struct daveFileDescriptors {
    int rfd;
    int wfd;
};

// One entry of a block list as daveListBlocksOfType fills the caller's buffer.
struct daveBlockEntry {
    std::uint16_t number; // in the machine's order
    std::uint8_t type[2];
};
static_assert(sizeof(daveBlockEntry) == 4);

constexpr int daveProtoISOTCP = 122;
constexpr int daveBlockTypeDB = 0x41;
constexpr int daveAreaInputs = 0x81;
constexpr int daveAreaOutputs = 0x82;
constexpr int daveAreaFlags = 0x83;
constexpr int daveAreaDB = 0x84;
constexpr int daveAreaDI = 0x85;

constexpr int kDaveCallTimeoutMs = 1000;
constexpr std::uint32_t kDaveWireMaxBody = 65536 + 16;

constexpr int daveOK = 0;
constexpr int daveErrParameters = -1;     // a null object, a negative size, an unknown protocol
constexpr int daveErrNotConnected = -2;   // daveConnectPLC did not succeed on this connection
constexpr int daveErrTimeout = -3;        // no whole answer within kDaveCallTimeoutMs
constexpr int daveErrClosed = -4;         // the socket closed, or the interface was given up
constexpr int daveErrBadAnswer = -5;      // an answer that does not match its request
constexpr int daveErrBufferTooSmall = -6; // an answer longer than the caller's buffer
constexpr int daveErrNoObject = -7;       // the controller has no such block or list
constexpr int daveErrAddressRange = -8;   // the range lies outside the area
constexpr int daveErrRefused = -9;        // the controller refused the request or the connection

// A TCP connection to `address` (dotted IPv4 only) and `port`: the socket, or -1 when it cannot
// be made within kDaveCallTimeoutMs.
NODAVE_API int openSocket(int port, const char* address);
// Closes a socket of openSocket (0, or -1 for a bad one).
NODAVE_API int closeSocket(int socket);

// An interface over the socket; null for a protocol other than daveProtoISOTCP or a bad socket.
// The interface does not own the socket.
NODAVE_API daveInterface* daveNewInterface(daveFileDescriptors fds, const char* name, int localMpi, int protocol, int speed);
// A connection through the interface to the CPU in (rack, slot); null without an interface.
NODAVE_API daveConnection* daveNewConnection(daveInterface* di, int mpi, int rack, int slot);
// 0 when the controller accepted the connection.
NODAVE_API int daveConnectPLC(daveConnection* dc);
// The system status list `id`/`index` into `buffer` (at most `size` bytes, the rest left alone):
// 0 on success.
NODAVE_API int daveReadSZL(daveConnection* dc, int id, int index, void* buffer, int size);
// The blocks of `type` as daveBlockEntry items into `buffer` (at most `size` bytes): the number of
// entries, or a negative code.
NODAVE_API int daveListBlocksOfType(daveConnection* dc, int type, void* buffer, int size);
// `length` bytes of the area from byte `start` into `buffer` (which must hold `length` bytes): 0
// on success; the buffer is left alone on failure.
NODAVE_API int daveReadManyBytes(daveConnection* dc, int area, int dbNumber, int start, int length, void* buffer);
// Ends the connection (later requests daveErrNotConnected); 0.
NODAVE_API int daveDisconnectPLC(daveConnection* dc);
// Ends the interface (later requests daveErrClosed); 0. The socket stays open.
NODAVE_API int daveDisconnectAdapter(daveInterface* di);
// Free a connection (before its interface) and an interface; null does nothing.
NODAVE_API void daveFreeConnection(daveConnection* dc);
NODAVE_API void daveFreeInterface(daveInterface* di);
// The text of a code of the calls above; never null.
NODAVE_API const char* daveStrerror(int code);

} // extern "C"
