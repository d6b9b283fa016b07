#pragma once
// What the test Qt device plug-ins ("TestQtDevice": a device in its own thread; "TestQtUiDevice":
// a device in the GUI thread) tell the tests, through the exported function TestQtDeviceProbe of
// each library.
#include <atomic>
#include <initializer_list>

struct QtDeviceProbe {
    // Numbers the steps below in the order they happened (0: not yet).
    std::atomic<int> sequence{0};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> threadFinished{0}; // the device thread's last signal, from that thread
    std::atomic<int> deviceDestroyed{0};
    std::atomic<int> deviceFreed{0}; // the device object's memory given back, after every destructor
    std::atomic<int> pluginDestroyed{0};
    std::atomic<int> plugins{0}; // plug-in objects alive

    // Seen at open().
    char openThreadName[64] = {};
    std::atomic<bool> openOffTheGuiThread{false};
    std::atomic<bool> serverCreated{false};
    std::atomic<int> syncState{-1};

    // Set by the test: close() sleeps this long, and waits while `blockClose` holds.
    std::atomic<int> closeDelayMs{0};
    std::atomic<bool> blockClose{false};
    // Set by the test: the threaded device's deallocation (the last code of its library that the
    // deleting thread runs) sleeps this long.
    std::atomic<int> freeDelayMs{0};
    // Set by the test: the UI device asks to be closed (releaseDevice) once it is open.
    std::atomic<bool> uiEndsItself{false};
    // Set by the test: the UI device's close leaves its object alive, as the suite's viewers do.
    std::atomic<bool> uiStaysAfterClose{false};

    int next() { return ++sequence; }

    // Back to a fresh state for the next test of the same process (the library stays loaded).
    void reset()
    {
        for (std::atomic<int>* n : {&sequence, &opened, &closed, &threadFinished, &deviceDestroyed, &deviceFreed,
                                    &pluginDestroyed, &closeDelayMs, &freeDelayMs})
            *n = 0;
        syncState = -1;
        openThreadName[0] = 0;
        openOffTheGuiThread = false;
        serverCreated = false;
        blockClose = false;
        uiEndsItself = false;
        uiStaysAfterClose = false;
    }
};

using QtDeviceProbeFunction = QtDeviceProbe* (*)();
inline constexpr char kQtDeviceProbeSymbol[] = "TestQtDeviceProbe";
