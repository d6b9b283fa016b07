#pragma once
// CUnknown: the aggregatable reference-counting base of the data server's three components (server
// data, list of records, parameter), and what the component library offers: the runtime creators
// and the in-process COM classes (componentserver.cpp).
//
// A component has two faces:
//   - its component interface (IUlvoServerData, IUlvoListOfItems, IUlvoParameter), whose root is
//     the suite's IUlvoUnknown (ULVOIID numbers): what every client of the suite calls. Its
//     AddRef, QueryInterface and Release delegate to the controlling unknown;
//   - the nondelegating unknown (a COM IUnknown, NonDelegating()), which holds the count and
//     answers COM interface ids: IID_IUnknown, and the component's IIDs (the GUIDs below) with the
//     component interface pointer. The COM class factories hand it out.
//
// Counting: a component starts with one reference (its creator's). At zero FinalRelease runs (the
// count is set back to 1, so releases made during destruction cannot destroy it twice), then the
// object is destroyed. A process-wide counter of living components feeds DllCanUnloadNow.
//
// Threads: counts are atomic; components may be made and released on any thread.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/heaps.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/mfc/cstring.h"
#include "runtime/components/ulvounknown.h"

#include <atomic>
#include <cstddef>
#include <new>

// GUIDs of the components' COM classes and interfaces.
inline constexpr CLSID CLSID_UlvoServerData = com::guid("9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr CLSID CLSID_UlvoListOfItems = com::guid("9A0EFEC3-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr CLSID CLSID_UlvoParameter = com::guid("9A0EFEC4-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr IID IIDG_IUlvoServerData = com::guid("9A0EFEC5-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr IID IIDG_IUlvoObject = com::guid("9A0EFEC6-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr IID IIDG_IUlvoListOfItems = com::guid("9A0EFEC8-3D6A-11D2-B9DB-00A0242CDC7B");
inline constexpr IID IIDG_IUlvoParameter = com::guid("9A0EFEC9-3D6A-11D2-B9DB-00A0242CDC7B");

class DATANEXUS_API CUnknown {
public:
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The nondelegating unknown: answers IID_IUnknown with itself, other ids through
    // NondelegatingQueryInterface.
    IUnknown* NonDelegating() { return &m_inner; }

    // Asks the component for a COM interface id (one reference added): IID_IUnknown, or what
    // FindInterface answers; E_NOINTERFACE and null otherwise.
    HRESULT NondelegatingQueryInterface(REFIID iid, void** out);
    ULONG NondelegatingAddRef();
    ULONG NondelegatingRelease();
    // Second-stage construction (COM classes only); S_OK here.
    virtual HRESULT Init() { return S_OK; }
    virtual void FinalRelease();

    // The component's name: the label it was made with, unless the component names itself.
    virtual CString Name() const { return CString(m_label); }

    // Living components of the process.
    static long LiveCount();

protected:
    CUnknown(const char* name, IUnknown* outer);
    virtual ~CUnknown();

    // The component's own interfaces by COM id (no reference added), or null.
    virtual void* FindInterface(REFIID iid) = 0;
    // The component interface's root operations, delegating to the controlling unknown.
    int DelegateAddRef();
    int DelegateRelease();
    // Answers the suite's interface numbers: `self` for the numbers in `numbers` (and 0).
    int DelegateQuery(const ULVOIID& iid, IUlvoUnknown** out, IUlvoUnknown* self, const DWORD* numbers, int count);

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override { return m_owner.NondelegatingQueryInterface(iid, out); }
        ULONG AddRef() override { return m_owner.NondelegatingAddRef(); }
        ULONG Release() override { return m_owner.NondelegatingRelease(); }

    private:
        CUnknown& m_owner;
    };

    const char* m_label; // a text that outlives the component
    std::atomic<long> m_refs{1};
    IUnknown* m_outer;
    Inner m_inner{*this};
};

// ---- what the component library offers (componentserver.cpp)

namespace components {

// The heaps of the list and parameter components (32 KB to start, growable): made when the library
// loads, so that their live-block counts tell how many of each component live; given back when it
// unloads, unless a component still lives on one (its later release frees into it).
DATANEXUS_API CInterHeap& ListComponentHeap();
DATANEXUS_API CInterHeap& ParameterComponentHeap();
// What the library's unload does with them: the parameter heap, then the list heap, each destroyed
// when no component lives on it (a heap with a living component stays).
DATANEXUS_API void ReleaseComponentHeaps();

// The runtime creators: a new component (no Init) in *out as its component interface, with one
// reference; S_OK, or E_POINTER / E_NOINTERFACE.
DATANEXUS_API long CreateServer(IUnknown** out);
DATANEXUS_API long CreateList(IUnknown** out);
DATANEXUS_API long CreateParameter(IUnknown** out);

// Registers the three creators and the library's module with the device runtime (what the
// library does when it loads); false clears the creators.
DATANEXUS_API void RegisterWithRuntime(bool on = true);

// The synchronisation service's mode as the components read it (project::get_mode_syncrelay),
// unless a test or a host has set it here (a negative value returns to the project's).
DATANEXUS_API unsigned SyncRelayMode();
DATANEXUS_API void SetSyncRelayMode(int mode);

// The longest wait of the process server's Create for the station gate, in milliseconds of the
// process time scale (default 60000).
DATANEXUS_API void SetStationGateWait(unsigned milliseconds);
DATANEXUS_API unsigned StationGateWait();

} // namespace components

// Puts a component class on one of the heaps above (inside the class's declaration). A component
// that cannot be allocated is a null from new (std::nothrow), std::bad_alloc from plain new.
#define ULVO_COMPONENT_ON_HEAP(heap)                                                                         \
    static void* operator new(std::size_t size)                                                              \
    {                                                                                                        \
        if (void* block = (heap)().AllocObject(size))                                                        \
            return block;                                                                                    \
        throw std::bad_alloc();                                                                              \
    }                                                                                                        \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return (heap)().AllocObject(size); } \
    static void operator delete(void* block) noexcept { CInterHeap::FreeObject(block); }
