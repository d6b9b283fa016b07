#pragma once
// The window classes of the tracer's mailboxes: each is registered by the first window of its
// class, from whichever thread makes it.
#include "platform/win/errors.h"
#include "platform/winmsg/winmsg.h"

namespace traceulvo {

// Registers the class `name` with its procedure and `extraBytes` bytes of each window's own; true
// when it is registered now or was already.
inline bool registerWindowClass(LPCSTR name, WNDPROC proc, int extraBytes = 0)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extraBytes;
    wc.lpszClassName = name;
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace traceulvo
