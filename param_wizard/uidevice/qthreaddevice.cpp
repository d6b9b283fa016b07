// The threaded device: the slots and the loop of its thread, its bounded end.
#include "param_wizard/uidevice/qthreaddevice.h"

#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

QThreadDeviceBase::QThreadDeviceBase(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter)
    : QThread(nullptr), IIUDeviceImp(outer, clsid, instanceCounter)
{
}

QThreadDeviceBase::~QThreadDeviceBase() = default;

void QThreadDeviceBase::OnDestroyObject()
{
    // The frame posts WM_QUIT when its window goes; a loop still running is asked here too.
    if (const DWORD id = m_ThreadId.load())
        PostThreadMessageA(id, WM_QUIT, 0, 0);
    quit();
    if (!isRunning() || wait(win::scaled(DestroyWait)))
        return;
    m_Abandoned.store(true);
    uidevice::detail::reportAbandoned(GetClsid().GetString());
}

namespace uidevice::detail {

void enterThread(IIUDeviceImp* device, Heap* heap)
{
    // idx_tls_ThreadPtr stays empty: readers of that slot take it for a DeviceAids thread.
    SetThreadDeviceImp(device);
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, heap);
    // A viewer's window thread: what it asks (a box, a dialog) is for the user at its window, also
    // in a service host that answers its own threads' boxes by default.
    win::setThreadAttended(true);
}

void leaveThread()
{
    win::setThreadAttended(false);
    SetThreadDeviceImp(nullptr);
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, nullptr);
}

ulvo::TracePagePtr makeTracePage(IIUDeviceImp* device)
{
    QString name = QStringLiteral("1000");
    CDescribeOfIUDevice* record = nullptr;
    if (device->GetDescribe(&record) && record)
        name = TextCodecWindows1251::instance()->toUnicode(record->name, -1);
    return ulvo::TracePagePtr(ulvo::Tracer::createThreadPage(1000, name, nullptr));
}

QString threadName(const char* clsid)
{
    return QStringLiteral("QThread_%1Thread").arg(TextCodecWindows1251::instance()->toUnicode(clsid ? clsid : "", -1));
}

void runLoop()
{
    // A QThread's dispatcher is Qt's own: the Qt events posted to the thread's objects (the
    // viewers' tab strips and trees hand the user's clicks to the device thread so) are served
    // only by a Qt loop, which serves the thread's mailbox too (platform/winmsg/qtbridge.h). The
    // frame's WM_QUIT ends it as it ends a message loop. Without an application there is no Qt
    // loop: the message loop alone.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        loop.exec();
        return;
    }
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void reportAbandoned(const char* clsid)
{
    CString text;
    text.Format("The thread of device %s did not end in time and is abandoned", clsid ? clsid : "");
    ReportUlvoError(text.GetString(), nullptr, 1);
}

} // namespace uidevice::detail
