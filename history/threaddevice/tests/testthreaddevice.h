#pragma once
// What the test devices on the device thread template ("TestThreadDevice" with the data server
// binding, "TestThreadDeviceBare" without it) tell the tests, through the exported function
// TestThreadDeviceProbe of each library, and what the tests steer in them.
#include "platform/win/wintypes.h"

#include <atomic>
#include <initializer_list>

class Heap;

struct ThreadDeviceProbe {
    // Numbers the steps in the order they happened (0: not yet).
    std::atomic<int> sequence{0};
    std::atomic<int> constructed{0};
    std::atomic<int> initInstance{0};
    std::atomic<int> created{0};      // WM_CREATE seen by the device's map
    std::atomic<int> initialize{0};   // 1425 seen by the device's map
    std::atomic<int> initialized{0};  // 1427 seen by the device's map
    std::atomic<int> firstTick{0};    // the first heartbeat
    std::atomic<int> destroyWindow{0}; // WM_DESTROY seen by the device's map
    std::atomic<int> exitInstance{0};
    std::atomic<int> deleted{0};      // the device's destructor

    std::atomic<int> exitInstanceCount{0};
    std::atomic<int> ticks{0};
    std::atomic<int> pageHeldAtExit{0};    // the trace page existed when ExitInstance began
    std::atomic<int> serverHeldAtExit{0};  // the server data existed when ExitInstance began
    std::atomic<int> serverHeldInLoop{0};  // the server data existed while the frame ran
    std::atomic<int> slotsPublished{0};    // both thread slots named the device and its heap
    std::atomic<HWND> window{nullptr};
    std::atomic<Heap*> heap{nullptr};      // the device's heap (valid while the device lives)

    // Steered by the test.
    std::atomic<bool> handle1427{false};      // the device's map marks 1427 handled
    std::atomic<bool> markInitialized{true};  // the device's start-up sets m_bInitialized
    std::atomic<bool> throwOnTick{false};     // the heartbeat raises an exception

    int next() { return ++sequence; }

    void reset()
    {
        for (std::atomic<int>* n : {&sequence, &constructed, &initInstance, &created, &initialize, &initialized,
                                    &firstTick, &destroyWindow, &exitInstance, &deleted, &exitInstanceCount, &ticks,
                                    &pageHeldAtExit, &serverHeldAtExit, &serverHeldInLoop, &slotsPublished})
            *n = 0;
        window = nullptr;
        heap = nullptr;
        handle1427 = false;
        markInitialized = true;
        throwOnTick = false;
    }
};

// Messages of the test frame.
constexpr UINT kTestRun = 0x8001;        // SendMessage: lParam a std::function<void()>* run on the thread
constexpr UINT kTestInitialize = 0x8002; // post: sets m_bInitialized

using ThreadDeviceProbeFunction = ThreadDeviceProbe* (*)();
inline constexpr char kThreadDeviceProbeSymbol[] = "TestThreadDeviceProbe";
