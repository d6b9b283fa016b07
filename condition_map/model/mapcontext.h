#pragma once
// The thread-local device slot of the condition map: what the model, its components and its
// queries reach of their device on the device thread (the map space, the main frame's window, the
// device's trace page). The device sets it when its thread starts and clears it when it ends;
// tests set one of their own. Objects used on a thread without a slot find nothing and do
// nothing that needs one (no messages, no receiver host).
#include "platform/win/wintypes.h"
#include "tracing/itracepage.h"

class ReceiverHost;
#include "modelspace_mfc/generation.h"
PHM_BEGIN_NAMESPACE
class Space;
PHM_END_NAMESPACE

namespace cmap {

class IMapHost {
public:
    // The map space; null before the device made it.
    virtual phm::Space* Space() = 0;
    // The receiver host of that name (the space's own by default).
    virtual ReceiverHost* GetReceiverHost(const char* name);
    // The main frame's window, or null while there is none.
    virtual HWND FrameWindow() = 0;
    // The device's trace page (the parent of the models' pages); empty when none.
    virtual ulvo::TracePagePtr TracePage() = 0;

protected:
    ~IMapHost() = default;
};

// The slot of the calling thread.
IMapHost* CurrentHost();
void SetCurrentHost(IMapHost* host);

// Sets the slot for a scope and restores the previous one.
class HostScope {
public:
    explicit HostScope(IMapHost* host) : m_previous(CurrentHost()) { SetCurrentHost(host); }
    ~HostScope() { SetCurrentHost(m_previous); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    IMapHost* m_previous;
};

} // namespace cmap
