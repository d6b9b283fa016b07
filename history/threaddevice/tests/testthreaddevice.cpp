// Test devices on the device thread template, loaded by name through the component runtime:
//   TestThreadDevice      with the data server binding; its ContinueOpenDevice waits for the
//                         initialisation as HistoryFeeder's does
//   TestThreadDeviceBare  without a binding, with the template's own ContinueOpenDevice
#include "history/threaddevice/tests/testthreaddevice.h"
#include "history/threaddevice/threaddevice.h"

#include <functional>
#include <stdexcept>

#ifndef TESTTHREAD_NAME
#error "TESTTHREAD_NAME names the component"
#endif

namespace {

// Builds a device and its frame on the thread template that stamp each step of their life into one
// probe and take a few switches from it. The frame's map sees a message before the template's does
// and mostly answers FALSE, so that the template's own handling follows. The device's overrides
// stamp around the template's InitInstance and ExitInstance. The probe is static in the library,
// so it can still be read after the device is deleted.
ThreadDeviceProbe g_probe;

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
public:
    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        switch (message) {
        case WM_CREATE:
            g_probe.created = g_probe.next();
            // m_hWnd is already set here: the window procedure stores it at WM_NCCREATE, before
            // CreateWindowExA returns.
            g_probe.window = m_hWnd.load();
            return FALSE;
        case WM_DEVICE_INITIALIZE:
            g_probe.initialize = g_probe.next();
            return FALSE;
        case WM_DEVICE_INITIALIZED:
            g_probe.initialized = g_probe.next();
            // With the switch off the device stays open but not initialised until kTestInitialize
            // arrives.
            if (g_probe.markInitialized)
                m_bInitialized = true;
            g_probe.serverHeldInLoop = Device() && Device()->GetServerData() ? 1 : 0;
            // TRUE ends the handling before the template's map, which would have started the
            // heartbeat timer.
            if (g_probe.handle1427) {
                result = 0;
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            g_probe.destroyWindow = g_probe.next();
            return FALSE;
        // The function belongs to the sender, so this message must be sent and not posted: only a
        // waiting sender keeps it alive.
        case kTestRun:
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            result = 1;
            return TRUE;
        case kTestInitialize:
            m_bInitialized = true;
            return TRUE;
        default:
            return FALSE;
        }
    }

    void OnDeviceTimer() override
    {
        // Every tick counts, but only the first takes a sequence number.
        if (g_probe.ticks++ == 0)
            g_probe.firstTick = g_probe.next();
        // Thrown before the owner is notified, so a failing tick never counts as executing.
        if (g_probe.throwOnTick)
            throw std::runtime_error("heartbeat failed");
        Device()->NtfOwner_Executing();
    }
};

#if TESTTHREAD_SERVER
using Adaptor = CServerAdaptor<CServerDataUlvo>;
#else
using Adaptor = CServerAdaptor<CServerEmpty>;
#endif

class CDevice : public CThreadDeviceT<CDevice, Adaptor, CMainFrame, 5000> {
public:
    CDevice(IUlvoUnknown* outer, const char* name, LONG* counter) : CThreadDeviceT(outer, name, counter)
    {
        g_probe.heap = &m_Heap;
        g_probe.constructed = g_probe.next();
    }
    ~CDevice() override { g_probe.deleted = g_probe.next(); }

#if TESTTHREAD_SERVER
    // The answer depends on the window, not on the start-up: a wait that runs out still gives 1
    // when the device is open, and 0 when it is not.
    int ContinueOpenDevice() override
    {
        const BOOL started = Create();
        if (!started)
            return 0;
        int stop = 0;
        WaitInitializeDispatching(5000, stop);
        // A device that did not even open is no device the owner can work with.
        return DeviceIsOpen();
    }
#endif

protected:
    bool InitInstance() override
    {
        g_probe.initInstance = g_probe.next();
        // Taken on the device's thread before the template's InitInstance runs, so it shows
        // whether the slots were filled by then.
        g_probe.slotsPublished = GetThreadDevice() == this && TlsGetValue(idx_tls_HeapThreadPtr) == &m_Heap ? 1 : 0;
        return CThreadDeviceT::InitInstance();
    }
    void ExitInstance() override
    {
        // Both flags are read before the template's ExitInstance, and the step is stamped after
        // it. Whoever sees exitInstance above 0 knows that the template's part has returned.
        g_probe.pageHeldAtExit = GetTracePage() ? 1 : 0;
        g_probe.serverHeldAtExit = GetServerData() ? 1 : 0;
        ++g_probe.exitInstanceCount;
        CThreadDeviceT::ExitInstance();
        g_probe.exitInstance = g_probe.next();
    }
};

} // namespace

// C linkage keeps the name unmangled, so that dlsym finds it by kThreadDeviceProbeSymbol.
extern "C" __attribute__((visibility("default"))) ThreadDeviceProbe* TestThreadDeviceProbe() { return &g_probe; }

ULVO_THREAD_DEVICE_ENTRY(CDevice, TESTTHREAD_NAME)
