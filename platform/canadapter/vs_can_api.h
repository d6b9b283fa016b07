#pragma once
// vs_can_api: the network CAN adapter's client library, as the CAN bus driver calls it.
//
// Here the adapter is reached over TCP. The port text is "host:port" (port 2001 when missing);
// a serial port name such as "COM1" is refused (VSCAN_ERR_NO_DEVICE), as are names that do not
// resolve or peers that do not answer.
//
// Wire, both directions: messages of 20 bytes, a kind (32-bit little-endian) and a 16-byte body.
//   client -> adapter  1 frame to send (body: one VSCAN_MSG)
//                      2 set the bus speed (body bytes 0..3: the speed code, little-endian)
//                      3 flags query (body ignored)
//                      4 mode (body bytes 0..3: the value of control request 7)
//   adapter -> client  1 frame read from the bus (body: one VSCAN_MSG)
//                      5 flags answer (body bytes 0..3: the flags word, little-endian)
// Received frames wait in a queue of VSCAN_RX_QUEUE records; when it is full the oldest is
// dropped and the flag VSCAN_FLAG_API_RX_FIFO_FULL is raised until the next flags query.
#include "platform/win/wintypes.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// One frame, 16 bytes, little-endian.
#pragma pack(push, 1)
struct VSCAN_MSG {
    uint32_t Id;
    uint8_t Size;
    uint8_t Data[8];
    uint8_t Flags;
    uint16_t Timestamp;
};
#pragma pack(pop)
static_assert(sizeof(VSCAN_MSG) == 16);
static_assert(offsetof(VSCAN_MSG, Size) == 4 && offsetof(VSCAN_MSG, Data) == 5 && offsetof(VSCAN_MSG, Flags) == 13
              && offsetof(VSCAN_MSG, Timestamp) == 14);

typedef int VSCAN_HANDLE;
typedef int VSCAN_STATUS;

constexpr VSCAN_STATUS VSCAN_ERR_OK = 0;
constexpr VSCAN_STATUS VSCAN_ERR_ERR = -1;
constexpr VSCAN_STATUS VSCAN_ERR_NO_DEVICE = -2;
constexpr VSCAN_STATUS VSCAN_ERR_IO = -3;
constexpr VSCAN_STATUS VSCAN_ERR_INVALID_HANDLE = -4;
constexpr VSCAN_STATUS VSCAN_ERR_TIMEOUT = -5;
constexpr VSCAN_STATUS VSCAN_ERR_BAD_PARAM = -6;

constexpr DWORD VSCAN_IOCTL_SET_SPEED = 3;
constexpr DWORD VSCAN_IOCTL_GET_FLAGS = 5;
constexpr DWORD VSCAN_IOCTL_SET_MODE = 7;

constexpr DWORD VSCAN_FLAG_API_RX_FIFO_FULL = 0x10000;
constexpr size_t VSCAN_RX_QUEUE = 8192;

// A handle > 0, or the error status (<= 0).
VSCAN_HANDLE VSCAN_Open(const char* port, DWORD mode);
VSCAN_STATUS VSCAN_Close(VSCAN_HANDLE handle);
// Request 3: `value` is the speed code; 5: `value` points to a DWORD that receives the flags;
// 7: `value` is the mode.
VSCAN_STATUS VSCAN_Ioctl(VSCAN_HANDLE handle, DWORD request, void* value);
VSCAN_STATUS VSCAN_Write(VSCAN_HANDLE handle, const VSCAN_MSG* messages, DWORD count, DWORD* written);
// Returns at once: the frames waiting, at most `count`.
VSCAN_STATUS VSCAN_Read(VSCAN_HANDLE handle, VSCAN_MSG* messages, DWORD count, DWORD* read);
// The text of a status, NUL-terminated, cut to `maxLength` characters.
void VSCAN_GetErrorString(VSCAN_STATUS status, char* text, DWORD maxLength);
// `event` (an event of the platform's handle table, or null) is signalled when frames arrive.
VSCAN_STATUS VSCAN_SetRcvEvent(VSCAN_HANDLE handle, HANDLE event);
}
