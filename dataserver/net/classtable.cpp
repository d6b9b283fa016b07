// The class table: creators by class number, filled by each part of the data server at load.
#include "dataserver/net/classtable.h"

#include <atomic>

namespace {
// Constant-initialised, so that registrars of any translation unit find it ready.
std::atomic<InterCreator> g_table[kInterClassCount];
} // namespace

bool RegisterInterClass(int classNumber, InterCreator creator)
{
    if (classNumber < 0 || classNumber >= kInterClassCount)
        return false;
    // The release store pairs with the acquire load in InterClassCreator: a thread that sees the
    // creator also sees what the registering thread wrote before it.
    g_table[classNumber].store(creator, std::memory_order_release);
    return true;
}

InterCreator InterClassCreator(int classNumber)
{
    if (classNumber < 0 || classNumber >= kInterClassCount)
        return nullptr;
    return g_table[classNumber].load(std::memory_order_acquire);
}

int CreateInterObj(int classNumber, int id, int arg, CDescribe* record, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    InterCreator creator = InterClassCreator(classNumber);
    if (!creator)
        return 0;
    const int created = creator(id, arg, record, out);
    // Clears whatever a refusing creator left behind, so a caller never gets a pointer together
    // with 0.
    if (!created)
        *out = nullptr;
    return created;
}

// ---- CInterObj

int CInterObj::Init()
{
    // The state climbs 0, 1, 2 through Init and Open. It is stored after the hook succeeded, so a
    // refused Init leaves the object at 0.
    if (GetState() != 0 || !OnInit())
        return 0;
    m_state.store(1, std::memory_order_release);
    return 1;
}

int CInterObj::Open()
{
    if (GetState() != 1 || !OnOpen())
        return 0;
    m_state.store(2, std::memory_order_release);
    return 1;
}

int CInterObj::Close(int wait)
{
    // Closing an object that is not open counts as done; 0 means OnClose refused and the object
    // stays open.
    if (GetState() != 2)
        return 1;
    if (!OnClose(wait))
        return 0;
    m_state.store(1, std::memory_order_release);
    return 1;
}

int CInterObj::Shutdown()
{
    if (GetState() == 0)
        return 0;
    // An open object must close first; if that is refused, the state stays 2.
    if (GetState() == 2 && !Close(1))
        return 0;
    m_state.store(0, std::memory_order_release);
    return 1;
}
