#include "runtime/aids/parametertraceable.h"

#include "dataserver/store/ulvoparameter.h"
#include "runtime/aids/threadheap.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/events/vector.h"
#include "tracing/tracer.h"

namespace DeviceAids_ICmdDevice {

namespace {
using runtime::detail::cp1251;
constexpr auto kNobodyKnows = cp1251(u8"Кто его знает");
constexpr auto kNoInterface = cp1251(u8"Нет интерфейса");
constexpr auto kIgnoreEvent = cp1251(u8"Игнорирую событие");
constexpr auto kIgnoreVector = cp1251(u8"Игнорирую вектор событий");
constexpr ulvo::TraceColor kRefusalColor{0x8080FF};
} // namespace

CParameterTraceAble::CParameterTraceAble(ICmdDevice* cmdDevice) : m_pCmdDevice(cmdDevice) {}

CParameterTraceAble::~CParameterTraceAble() = default;

CString CParameterTraceAble::GetName()
{
    CDescribe* record = nullptr;
    if (m_pParameter)
        m_pParameter->GetDescribe(&record);
    if (!record)
        return kNoInterface.data();
    return GetName(record);
}

CString CParameterTraceAble::GetName(CDescribe*) { return kNobodyKnows.data(); }

void CParameterTraceAble::Trace(const char* text)
{
    const CString name = GetName();
    ulvo::Tracer::traceThreadPage(name.GetString(), text, ulvo::TraceColor{0});
}

void CParameterTraceAble::Trace(const char* text, ulvo::TraceColor color)
{
    const CString name = GetName();
    ulvo::Tracer::traceThreadPage(name.GetString(), text, color);
}

void CParameterTraceAble::Trace(const char* page, const char* text, ulvo::TraceColor color)
{
    ulvo::Tracer::traceThreadPage(page, text, color);
}

void CParameterTraceAble::Fire(CValueEvent& event)
{
    if (m_pParameter && (m_Flags & FlagSet))
        m_pParameter->FireValueEvent(&event);
    else
        Trace(kIgnoreEvent.data(), kRefusalColor);
}

void CParameterTraceAble::Fire(CVectorEvent& events)
{
    if (m_pParameter)
        m_pParameter->FireEvent(&events);
    else
        Trace(kIgnoreVector.data(), kRefusalColor);
}

void* CParameterTraceAble::operator new(std::size_t bytes) { return deviceaids::threadHeapAlloc(bytes); }

void* CParameterTraceAble::operator new(std::size_t bytes, const char*, int)
{
    return deviceaids::threadHeapAlloc(bytes);
}

void CParameterTraceAble::operator delete(void* block) noexcept { deviceaids::threadHeapFree(block); }

void CParameterTraceAble::operator delete(void* block, const char*, int) noexcept
{
    deviceaids::threadHeapFree(block);
}

} // namespace DeviceAids_ICmdDevice
