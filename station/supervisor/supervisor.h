#pragma once
// The device supervisor's contract with the data server that loads it (DeviceSupervisor.so, an
// older-style device library: `int Create(CContextParentCtrl*)` and `int Release(int)`).
//
// The data server hands Create a control block of four pointer-sized words and keeps it alive
// until Release has returned. When the supervisor's frame is created it copies the block, writes
// its own window and base message into words 0 and 1 and posts (window, 1344, word 2, 2) to the
// data server; an exception that escapes the supervisor's loop posts code 7 the same way. The
// data server then sends the frame 1030 (initialise) and, when it wants them, 1032 (device query
// or, for interface number 4, closing the user tools).
//
//   word  data server writes                 supervisor writes at frame creation
//   0     its window                         the frame's window
//   1     its message number (1344)          its base message (1028)
//   2     a word that names the block        (kept)
//   3     reserved                           (kept)
//
// Release posts the shut-down to the frame and waits (bounded) for the thread to end: every
// device it started is stopped first.
#include "platform/win/wintypes.h"
#include "runtime/components/components.h"

#include <cstdint>

namespace devicesupervisor {

struct ControlBlock {
    UINT_PTR words[4];
};

// The frame writes its words on its own thread while the data server's threads read them: each
// word is read and written whole, and a reader that finds the frame's window also finds the base
// message written before it.
inline UINT_PTR ReadWord(const ControlBlock& block, unsigned index)
{
    return __atomic_load_n(&block.words[index], __ATOMIC_ACQUIRE);
}
inline void WriteWord(ControlBlock& block, unsigned index, UINT_PTR value)
{
    __atomic_store_n(&block.words[index], value, __ATOMIC_RELEASE);
}

enum : UINT {
    kDataServerMessage = 1344, // what the data server expects in word 1 before Create
    kFrameBase = 1028,         // the supervisor's base message, written into word 1
    kInitialise = kFrameBase + 2,  // 1030, posted or sent by the data server after code 2
    kDeviceQuery = kFrameBase + 4, // 1032, sent: wParam the interface number, lParam a DeviceQuery
};

// Codes the supervisor posts to the data server: message 1344 to the saved window, wParam the
// block's word 2, lParam the code.
enum : LPARAM {
    kCodeCreated = 2,
    kCodeException = 7,
};

// The interface number of kDeviceQuery that closes the user tools (devices of type 1 and 2) before
// the data server shuts down; lParam is not read then, the answer is 1 when the tools were closed.
constexpr DWORD kCloseToolsInterface = 4;

// lParam of kDeviceQuery for any other interface number: room for `*count` owner objects in
// `answers` (each answered with one reference, as interface 0; query it for the interface wanted);
// `*count` becomes the number answered, which is also the message's result.
struct DeviceQuery {
    IUlvoUnknown** answers = nullptr;
    unsigned* count = nullptr;
    ISelectorDevice* selector = nullptr;
};

// Device state codes the supervisor publishes as the value of each device's parameter and of its
// diagnostic parameter (0 to 7 are the component runtime's creation failures); 9 and 16 written
// into a device's parameter stop and start it.
enum : std::int32_t {
    StateStopped = 8,
    CommandStop = 9,
    StateError = 10,
    StateCritical = 11,
    StateStarting = 12,
    StateWorking = 13,
    StateSilent = 14,
    StateIdle = 15,
    CommandStart = 16,
    StateHide = 18,
    StateHidden = 19,
};

// Device types (the record's type field).
enum : std::int32_t { TypeSystemService = 0, TypeUserTool = 1, TypeUserService = 2, TypeOsService = 3, TypeIoServer = 4 };

} // namespace devicesupervisor
