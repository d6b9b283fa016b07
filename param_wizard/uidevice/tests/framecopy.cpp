// A library that carries its own copy of the static frame, as every viewer does: it makes one
// frame window and tells where the window's procedure and its own code lie.
#include "param_wizard/uidevice/deviceframewindowimpl.h"

extern "C" __attribute__((visibility("default"))) bool frameCopyMakeWindow(void** procedure, void** ownCode,
                                                                          const char** className)
{
    CDeviceFrameWindowImpl frame;
    HWND hwnd = frame.CreateEx("Copy");
    if (!hwnd)
        return false;
    *procedure = reinterpret_cast<void*>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    *ownCode = reinterpret_cast<void*>(&frameCopyMakeWindow);
    *className = CDeviceFrameWindowImpl::WindowClassName();
    frame.DestroyWindow();
    // The frame's end tells the thread's loop to quit: this thread runs none.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return true;
}
