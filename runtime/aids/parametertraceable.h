#pragma once
// DeviceAids_ICmdDevice::CParameterTraceAble: a subscriber that knows its command device, lives
// in the private heap of the thread that made it, fires events into its object and writes trace
// lines under the object's name. The command device's device and station items derive from it.
//
// Its memory comes from the calling thread's heap (threadheap.h), so an object of this class or
// of a subclass is created and destroyed on one thread.
#include "platform/mfc/cstring.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/aids/parameter.h"
#include "tracing/tracecolor.h"

#include <cstddef>

class CValueEvent;
class CVectorEvent;
struct ICmdDevice;

namespace DeviceAids_ICmdDevice {

class DEVICEAIDS_API CParameterTraceAble : public CParameter {
public:
    // Flag bits: the item exists in the command device's subclass; the item is set and may fire.
    enum : unsigned { FlagCreated = 0x1, FlagSet = 0x2 };

    explicit CParameterTraceAble(ICmdDevice* cmdDevice = nullptr);
    // Copies share the component, the command device and the flags.
    CParameterTraceAble(const CParameterTraceAble&) = default;
    CParameterTraceAble& operator=(const CParameterTraceAble&) = default;
    ~CParameterTraceAble() override;

    // The bound record's name (GetName(record) of the record the component answers), or
    // "Нет интерфейса" without component or record.
    virtual CString GetName();
    // "Кто его знает" here; subclasses answer the record's name.
    virtual CString GetName(CDescribe* record);
    // Lines in the calling thread's trace page: the name and the text (colour 0 or the one given);
    // the third form passes its arguments unchanged.
    virtual void Trace(const char* text);
    virtual void Trace(const char* text, ulvo::TraceColor color);
    virtual void Trace(const char* page, const char* text, ulvo::TraceColor color);

    // Hands the event (the vector) to the object when there is a component and FlagSet is set
    // (the vector: when there is a component); otherwise traces the refusal.
    void Fire(CValueEvent& event);
    void Fire(CVectorEvent& events);

    // From the calling thread's heap.
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const char* file, int line);
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const char* file, int line) noexcept;

    ICmdDevice* m_pCmdDevice = nullptr; // not owned; may be null
    unsigned m_Flags = 0;
};

} // namespace DeviceAids_ICmdDevice
