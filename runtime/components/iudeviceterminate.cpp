// The end of a device: the last Release, the owner's consent, and the destruction of an open
// device on a terminator thread that is awaited within the termination delays.
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/cp1251literal.h"
#include "runtime/components/iudevice.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

using runtime::detail::cp1251;

constexpr auto kTerminatorException = cp1251(u8"Искл сит ");
constexpr auto kRegistryException = cp1251(u8"Искл сит при чтении реестра");
constexpr auto kKillThread = cp1251(u8"Время ожидания истекло! Убиваем поток...");
constexpr auto kTerminatorLeft = cp1251(u8"Время ожидания истекло! Поток завершения устройства оставлен.");

constexpr ULONGLONG kMaxDelay = 0x7FFFFFFF;

DWORD readDelay(CRegVar& reg, const char* name, ULONGLONG fallback)
{
    reg.m_Default = static_cast<unsigned int>(std::min(fallback, kMaxDelay));
    reg.SelectVar(name);
    return static_cast<unsigned int>(reg.m_Value);
}

} // namespace

DelayTerminate IIUDeviceImp::GetDelayTerminate(const char* clsid)
{
    const char* name = clsid ? clsid : "";
    ULONGLONG passive = std::strcmp(name, "StorageServer") == 0 ? 10000 : 2000;
    ULONGLONG active = 5 * passive;
    ULONGLONG common = passive + active;
    try {
        CString key = project::GetPathRegistry();
        CString topic;
        topic.Format("CLSID_%s", name);
        key += "\\";
        key += topic;
        CRegVar reg(HKEY_CURRENT_USER, key);
        passive = readDelay(reg, "PassiveDelayTerminate", passive);
        active = 5 * passive;
        active = readDelay(reg, "ActiveDelayTerminate", active);
        common = passive + active;
        common = readDelay(reg, "CommonDelayTerminate", common);
    } catch (...) {
        runtime::events::reportError(kRegistryException.data(), name, 3);
    }
    if (std::strcmp(name, "lgst") == 0) {
        const ULONGLONG old = passive;
        passive = 30 * old;
        active = 150 * old;
        common = passive + active;
    }
    passive = std::max<ULONGLONG>(passive, 2000);
    active = std::max<ULONGLONG>(active, 30000);
    common = std::max<ULONGLONG>(common, 30000);
    if (common >= passive + active)
        active = common;
    DelayTerminate d;
    d.passive = static_cast<DWORD>(std::min(passive, kMaxDelay));
    d.active = static_cast<DWORD>(std::min(active, kMaxDelay));
    d.common = static_cast<DWORD>(std::min(common, kMaxDelay));
    return d;
}

int IIUDeviceImp::Release()
{
    if (--m_Refs != 0)
        return 0;
    if (IOwnerIUDevice* owner = m_pOwner) {
        try {
            IUlvoUnknown* answer = nullptr;
            if (owner->QueryInterface(ULVOIID{IID_IOutterCreatorNumber}, &answer) && answer) {
                auto* creator = static_cast<IOutterCreator*>(answer);
                const int allowed = creator->ReleaseInner(this);
                creator->Release();
                if (!allowed || m_Refs.load() != 0)
                    return 0; // the owner keeps the device, or a reference was taken meanwhile
            }
        } catch (...) {
            m_pOwner = nullptr; // an owner that fails is dropped; the device ends all the same
        }
    }
    if (!DeviceIsOpen()) {
        OnDestroyObject();
        DeleteObject();
        return 1;
    }
    CloseDevice();
    DestroyOnTerminator();
    return 1;
}

DWORD IIUDeviceImp::Terminator(LPVOID self)
{
    win::setCurrentThreadName("DeviceTerminat");
    auto* device = static_cast<IIUDeviceImp*>(self);
    const CString clsid = device->m_Clsid;
    // The terminator's own lock keeps the library loaded while the device's code runs here.
    UlvoLockInstance(clsid);
    try {
        device->OnDestroyObject();
        device->DeleteObject();
    } catch (...) {
        CString source;
        source.Format("%s:%s", "DeviceTerminator ", clsid.GetString());
        runtime::events::reportError(kTerminatorException.data(), source, 2);
    }
    UlvoFreeInstance(clsid);
    return 0;
}

void IIUDeviceImp::DestroyOnTerminator()
{
    const DelayTerminate delays = GetDelayTerminate(m_Clsid);
    const CString clsid = m_Clsid; // the device may be gone as soon as the thread runs
    HANDLE thread = CreateThread(nullptr, 0, &IIUDeviceImp::Terminator, this, 0, nullptr);
    if (!thread) {
        Terminator(this);
        return;
    }
    bool ended = WaitForSingleObject(thread, win::scaled(delays.passive)) == WAIT_OBJECT_0;
    if (!ended) {
        // The device may need this thread's windows to finish: serve them while waiting.
        SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
        const ULONGLONG deadline = GetTickCount64() + win::scaled(delays.active);
        bool quit = false;
        WPARAM quitCode = 0;
        // On the Qt application's thread the mailbox wait does not see the Qt events posted to
        // it (on Windows they come through the same queue): a Qt device that ends in this thread
        // needs them, so they are served in short slices between the waits.
        QCoreApplication* app = QCoreApplication::instance();
        const bool serveQt = app && QThread::currentThread() == app->thread();
        constexpr DWORD kQtSliceMs = 10;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                break;
            const DWORD remaining = static_cast<DWORD>(deadline - now);
            const DWORD slice = serveQt ? std::min(remaining, kQtSliceMs) : remaining;
            const DWORD woke = quit ? WaitForSingleObject(thread, remaining)
                                    : MsgWaitForMultipleObjects(1, &thread, FALSE, slice, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0) {
                ended = true;
                break;
            }
            if (!quit && serveQt && woke == WAIT_TIMEOUT) {
                // Objects deleted later by the events served here go in a later slice; those the
                // caller's own code deleted later are left to its loop.
                QCoreApplication::processEvents(QEventLoop::AllEvents, int(kQtSliceMs));
                continue;
            }
            if (quit || woke != WAIT_OBJECT_0 + 1)
                break;
            MSG msg{};
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true; // handed back to the thread's own loop below
                    quitCode = msg.wParam;
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (quit)
            PostQuitMessage(static_cast<int>(quitCode));
        if (!ended)
            runtime::events::traceCommon(clsid + " " + kTerminatorLeft.data(), 0x008080FF);
    }
    CloseHandle(thread);
}

void IIUDeviceImp::DelayTerminateThread(HANDLE& thread)
{
    if (!thread)
        return;
    const DelayTerminate delays = GetDelayTerminate(m_Clsid);
    if (WaitForSingleObject(thread, win::scaled(delays.common)) != WAIT_OBJECT_0) {
        runtime::events::traceCommon(m_Clsid + " " + kKillThread.data(), 0);
        // The platform never kills a thread: it abandons it and reports it.
        TerminateThread(thread, static_cast<DWORD>(-1));
    }
    CloseHandle(thread);
    thread = nullptr;
}
