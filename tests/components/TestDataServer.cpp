// A stand-in for the data server library in the runtime's tests: when it is loaded it registers
// its three component creators with the runtime, and its DllCanUnloadNow answers 0 (S_OK) only
// while none of its components lives.
#include "platform/com/unknown.h"
#include "runtime/components/dllloaders.h"

#include <atomic>

#define TESTDS_API extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_live{0};
std::atomic<int> g_busyPolls{0};

// One component: the kind (0 server, 1 list, 2 parameter) is all it knows.
class Component : public IUnknown {
public:
    explicit Component(int kind) : m_kind(kind) { ++g_live; }
    virtual ~Component() { --g_live; }

    STDMETHODIMP QueryInterface(REFIID, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    int kind() const { return m_kind; }

private:
    std::atomic<long> m_refs{1};
    int m_kind;
};

long create(int kind, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = new Component(kind);
    return S_OK;
}

long createServer(IUnknown** out) { return create(0, out); }
long createList(IUnknown** out) { return create(1, out); }
long createParameter(IUnknown** out) { return create(2, out); }

// The library's start in a process.
struct Start {
    Start()
    {
        RegisterCreatorServer(&createServer);
        RegisterCreatorList(&createList);
        RegisterCreatorParameter(&createParameter);
    }
} g_start;

} // namespace

TESTDS_API long DllCanUnloadNow()
{
    if (g_busyPolls.load() > 0) {
        --g_busyPolls;
        return S_FALSE;
    }
    return g_live.load() == 0 ? S_OK : S_FALSE;
}
// Makes the next `polls` calls of DllCanUnloadNow answer "not yet".
TESTDS_API void TestDataServerBusyPolls(int polls) { g_busyPolls = polls; }
// The kind of a component of this library (tests check which creator made it).
TESTDS_API int TestDataServerKind(IUnknown* component) { return static_cast<Component*>(component)->kind(); }
