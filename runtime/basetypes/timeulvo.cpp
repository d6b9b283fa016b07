// Units, the clock with the server time shift, and the conversion between universal and local
// time.
#include "runtime/basetypes/timeulvo.h"

#include "platform/win/time.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr LONGLONG kMSecond = 10000;

// Times up to this count are never converted between universal and local time: the null time and
// tick counts that callers use as durations stay as they are. 2002-09-17 08:00:00.000.
constexpr LONGLONG kConversionThreshold = 126767232000000000LL;

std::atomic<LONGLONG> g_serverShift{0};

// The zone's standard name, captured once per process at the first conversion or summer test.
struct ZoneName {
    std::once_flag once;
    std::atomic<bool> ready{false};
    char text[64] = {};
};

ZoneName& zoneName()
{
    static ZoneName name;
    return name;
}

void captureZone()
{
    ZoneName& z = zoneName();
    std::call_once(z.once, [&z] {
        ::tzset();
        const char* standard = ::tzname[0] ? ::tzname[0] : "";
        std::strncpy(z.text, standard, sizeof z.text - 1);
        z.ready.store(true, std::memory_order_release);
    });
}

// Whether daylight-saving time is in force at a universal time (after the threshold).
bool summerAt(LONGLONG universal)
{
    const LONGLONG unixTicks = universal - static_cast<LONGLONG>(win::kUnixEpochTicks);
    LONGLONG seconds = unixTicks / static_cast<LONGLONG>(win::kTicksPerSecond);
    if (unixTicks < 0 && unixTicks % static_cast<LONGLONG>(win::kTicksPerSecond) != 0)
        --seconds;
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    ::tzset();
    return ::localtime_r(&t, &tm) && tm.tm_isdst > 0;
}

} // namespace

LONGLONG CTimeUlvoBase::MSecond = kMSecond;
LONGLONG CTimeUlvoBase::Second = kMSecond * 1000;
LONGLONG CTimeUlvoBase::Min = kMSecond * 1000 * 60;
LONGLONG CTimeUlvoBase::Hour = kMSecond * 1000 * 60 * 60;
LONGLONG CTimeUlvoBase::Day = kMSecond * 1000 * 60 * 60 * 24;
CTimeUlvoBase::ETimeView CTimeUlvoBase::DefaultTimeView = CTimeUlvoBase::ViewTimeDate;

namespace {
// The units follow MSecond as it stands when the library starts.
struct UnitsAtLoad {
    UnitsAtLoad()
    {
        CTimeUlvoBase::Second = CTimeUlvoBase::MSecond * 1000;
        CTimeUlvoBase::Min = CTimeUlvoBase::Second * 60;
        CTimeUlvoBase::Hour = CTimeUlvoBase::Min * 60;
        CTimeUlvoBase::Day = CTimeUlvoBase::Hour * 24;
    }
} g_unitsAtLoad;
} // namespace

CTimeUlvo _Now()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return CTimeUlvo(static_cast<LONGLONG>(win::fileTimeTicks(ft)));
}

CTimeUlvo CTimeUlvo::GetServerTime() { return CTimeUlvo(_Now().m_Ticks + g_serverShift.load(std::memory_order_relaxed)); }

CTimeUlvo CTimeUlvo::GetServerTimeShifting() { return CTimeUlvo(g_serverShift.load(std::memory_order_relaxed)); }

void CTimeUlvo::SetServerTimeShifting(CTimeUlvo delta) { g_serverShift.fetch_add(delta.m_Ticks, std::memory_order_relaxed); }

CTimeUlvo& CTimeUlvo::AsLocal(CTimeUlvo& out) const
{
    captureZone();
    LONGLONG result = m_Ticks;
    if (m_Ticks > kConversionThreshold) {
        const FILETIME universal = win::toFileTime(static_cast<ULONGLONG>(m_Ticks));
        FILETIME local{};
        if (FileTimeToLocalFileTime(&universal, &local))
            result = static_cast<LONGLONG>(win::fileTimeTicks(local));
    }
    out.m_Ticks = result;
    return out;
}

CTimeUlvo& CTimeUlvo::AsUniversal(CTimeUlvo& out) const
{
    captureZone();
    LONGLONG result = m_Ticks;
    if (m_Ticks > kConversionThreshold) {
        const FILETIME local = win::toFileTime(static_cast<ULONGLONG>(m_Ticks));
        FILETIME universal{};
        if (LocalFileTimeToFileTime(&local, &universal))
            result = static_cast<LONGLONG>(win::fileTimeTicks(universal));
    }
    out.m_Ticks = result;
    return out;
}

BOOL CTimeUlvo::LocalIsSummer() const
{
    captureZone();
    if (m_Ticks <= kConversionThreshold)
        return FALSE;
    CTimeUlvo universal;
    AsUniversal(universal);
    return universal.m_Ticks > kConversionThreshold && summerAt(universal.m_Ticks) ? TRUE : FALSE;
}

BOOL CTimeUlvo::UniversalIsSummer() const
{
    captureZone();
    if (m_Ticks <= kConversionThreshold)
        return FALSE;
    return summerAt(m_Ticks) ? TRUE : FALSE;
}

const char* CTimeUlvo::LocalIsTime() const
{
    ZoneName& z = zoneName();
    return z.ready.load(std::memory_order_acquire) ? z.text : "";
}

const char* CTimeUlvo::UniversalIsTime() const { return LocalIsTime(); }
