#pragma once
// IDeviceCtrlThread: the thread that runs a device host frame (IDeviceCtrlFrame). It publishes
// itself in the thread slot idx_tls_ThreadPtr (and, when it is a device too, that device through
// SetThreadDeviceImp) and its private heap in idx_tls_HeapThreadPtr, so
// that the subscribers and items made on it take their memory from its heap; it runs the message
// loop of the frame's window and turns an exception that escapes the loop into a critical-error
// notice (the frame's DetectCrash).
//
// A device derives its thread from this class (and usually from IIUDeviceImp too: the frame
// reads the thread's object as the device). Its InitInstance calls the base first, then makes
// the frame (LoadFrame) and keeps it in m_pMainWnd. The thread object does not delete itself: its
// owner waits for the thread's end (WaitForEnd) and deletes it.
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/heap.h"

struct IUlvoUnknown;
class IDeviceCtrlFrame;

// The private heap of a thread (not serialised: one thread uses it).
class DEVICEAIDS_API HeapThread {
public:
    HeapThread() = default;
    HeapThread(const HeapThread&) = delete;
    HeapThread& operator=(const HeapThread&) = delete;
    virtual ~HeapThread();

    Heap m_Heap;
};

class DEVICEAIDS_API IDeviceCtrlThread : public HeapThread {
public:
    IDeviceCtrlThread();
    // Releases the thread heap (reporting blocks still live).
    ~IDeviceCtrlThread() override;

    // Starts the thread: InitInstance, then Run when it answered TRUE (else ExitInstance). FALSE
    // when the thread could not be started.
    BOOL CreateThread();
    // Waits up to `milliseconds` for the thread's end; true when it ended (its exit code in
    // m_nExitCode).
    bool WaitForEnd(DWORD milliseconds);
    // Posts a message to the thread's queue.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const;

    // Publishes the thread object and its heap in the thread slots. TRUE.
    virtual BOOL InitInstance();
    // Clears both slots and releases the second object; answers the quit code.
    virtual int ExitInstance();
    // The message loop until the quit message; answers ExitInstance(). An exception that escapes
    // it: the frame's DetectCrash (when that fails too, the frame's window is destroyed), then
    // -1.
    virtual int Run();
    // Messages 1024 to 1106 never count as idle messages; painting and system timers neither.
    virtual BOOL IsIdleMessage(MSG* message);
    // Idle work after the queue became empty; FALSE: no more wanted.
    virtual BOOL OnIdle(LONG count);

    // The thread object of the calling thread, or null.
    static IDeviceCtrlThread* GetThread();
    // The process's current user.
    unsigned GetId();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    int m_nExitCode = 0;
    IDeviceCtrlFrame* m_pMainWnd = nullptr;
    // An object a derived thread may keep until the thread ends (released then; null here).
    IUlvoUnknown* m_pSecond = nullptr;

protected:
    MSG m_msgCur{};

private:
    static DWORD ThreadProcedure(LPVOID self);
};
