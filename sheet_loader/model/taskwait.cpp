/*
 * Drains the thread's pending Qt events first, then its message queue until no message remains.
 */
#include "sheet_loader/model/taskwait.h"

#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>

void sheetloader::pumpOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
