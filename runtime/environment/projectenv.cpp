// The project environment: project, station, servers and the device option string.
#include "runtime/environment/projectenv.h"

#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectstate_p.h"
#include "tracing/tracer.h"

#include <shared_mutex>

namespace project::detail {

// Keeps the process-wide project settings in one Environment object under one recursive lock, so a
// function that holds the lock can still call the getters. Several text getters, and the one for
// the station id, fill a value that is still unset from the command line and keep what they find.
// The apply functions turn a given host or interface text into the stored one, replacing "all" and
// aliases. The RTIDPOINT link lives apart under a reader-writer lock of its own, so that it can be
// held steady during a callback without blocking the settings.
std::recursive_mutex& lock()
{
    static std::recursive_mutex m;
    return m;
}

// The reference is to be used only while lock() is held, as the object has no protection of its
// own.
Environment& env()
{
    static Environment e;
    return e;
}

namespace {

// The value, or the command-line key while the value is "NULL".
const char* lazyText(CString& value, const char* key)
{
    // "NULL" is the mark for unset. A failed lookup leaves it in place, so callers can receive the
    // text "NULL", and the next call looks again.
    if (value == "NULL") {
        CString found;
        if (GetValueEnvironment(key, found) != 0)
            value = found;
    }
    return value;
}

// The alias of `given` (keys without regard to case), else `given` itself.
CString aliasOf(const char* given)
{
    CString value;
    const CString aliases = env().aliasText;
    if (GetValueString(aliases, given, value) != 0 && !value.IsEmpty())
        return value;
    return CString(given);
}

void traceChange(const char* format, const CString& before, const char* given, const CString& after)
{
    CString text;
    text.Format(format, before, given, after);
    ulvo::Tracer::traceCommonPage(text, ulvo::TraceColor{0});
}

} // namespace

// Puts the listed fields back to their defaults; path, name and alias data are not listed and keep
// their values. A new setting keeps its previous value unless it is added here.
void resetForFileRead()
{
    std::lock_guard guard(lock());
    Environment& e = env();
    const Environment initial;
    e.instance = initial.instance;
    e.serverHost = initial.serverHost;
    e.serverPort = initial.serverPort;
    e.netInterface = initial.netInterface;
    e.localPort = initial.localPort;
    e.storage = initial.storage;
    e.idStation = initial.idStation;
    e.offline = initial.offline;
    e.wks9 = initial.wks9;
    e.wks10 = initial.wks10;
    e.iServerHost = initial.iServerHost;
    e.devices = initial.devices;
    e.erase = initial.erase;
    e.type = initial.type;
    e.enableCopyParameter = initial.enableCopyParameter;
    e.enableTraceServicePoint = initial.enableTraceServicePoint;
}

void applyServerHost(const char* given)
{
    if (!given)
        given = "";
    std::lock_guard guard(lock());
    Environment& e = env();
    const CString before = e.serverHost;
    CString host = std::string_view(given) == "all" ? TCPIP_Space::select_list_interfaces(1) : aliasOf(given);
    const CString wks10 = const_server_wks10();
    const CString wks9 = const_server_wks9();
    // Compared after alias replacement, so an alias for one of these hosts clears the flag too.
    // Nothing here sets a flag again; resetForFileRead restores the defaults.
    if (!wks10.IsEmpty() && host == wks10)
        e.wks10 = 0;
    else if (!wks9.IsEmpty() && host == wks9)
        e.wks9 = 0;
    e.serverHost = host;
    traceChange("SetServerHost:%s set(%s) result=%s", before, given, host);
}

void applyNetInterface(const char* given)
{
    if (!given)
        given = "";
    std::lock_guard guard(lock());
    Environment& e = env();
    const CString before = e.netInterface;
    CString result;
    // "all" is tested before the type, so it works for type 4 too, where any other text is dropped
    // in favour of "auto". The type therefore has to be set before this call.
    if (std::string_view(given) == "all")
        result = TCPIP_Space::select_list_interfaces(1);
    else if (e.type == 4)
        result = "auto";
    else
        result = aliasOf(given);
    e.netInterface = result;
    traceChange("SetNetInterface:%s set(%s) result=%s", before, given, result);
}

unsigned projectTypeOf(const char* text)
{
    const std::string_view t(text ? text : "");
    // The order decides: "server_configuration" also contains "server_" and would become 2, and
    // "server_client" is 2, not 4. A null or unmatched text gives 3.
    if (t == "server_configuration")
        return 1;
    if (t.find("server_") != std::string_view::npos)
        return 2;
    if (t.find("client") != std::string_view::npos)
        return 4;
    return 3;
}

} // namespace project::detail

namespace project {

using detail::env;
using detail::lock;

const char* const_lgst() { return "lgst"; }
const char* const_rt_tyvela() { return "rt_tyvela"; }
const char* const_rt_registration() { return "rt_registration"; }
const char* const_serverconfig() { return "serverconfig"; }
const char* const_SyncRelay() { return "SyncRelay"; }

// The pointer leads into the environment's own string and holds until that value is next assigned,
// so copy the text to keep it. The other getters that return environment text as const char* do
// the same.
const char* GetPath()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().path, "pathinstance");
}

const char* GetName()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().name, "project");
}

const char* GetNameInstance()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().instance, "nameinst");
}

const char* GetServerHost()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().serverHost, "serverhost");
}

unsigned GetServerPort()
{
    std::lock_guard guard(lock());
    return env().serverPort;
}

const char* GetNetInterface()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().netInterface, "netinterface");
}

unsigned GetLocalPort()
{
    std::lock_guard guard(lock());
    return env().localPort;
}

const char* GetPathStorage()
{
    std::lock_guard guard(lock());
    return detail::lazyText(env().storage, "pathstorage");
}

unsigned GetIdStation()
{
    std::lock_guard guard(lock());
    unsigned& id = env().idStation;
    if (id == detail::kNotSet) {
        unsigned found = detail::kNotSet;
        if (GetValueEnvironment("station", found) != 0)
            id = found;
    }
    return id;
}

const char* GetIServerHost()
{
    std::lock_guard guard(lock());
    return env().iServerHost;
}

void SetIServerHost(const char* host)
{
    std::lock_guard guard(lock());
    const CString before = env().iServerHost;
    env().iServerHost = host;
    detail::traceChange("SetIServerHost:%s set(%s) result=%s", before, host ? host : "", env().iServerHost);
}

unsigned GetIServerPort()
{
    std::lock_guard guard(lock());
    return env().iServerPort;
}

void SetIServerPort(unsigned port)
{
    std::lock_guard guard(lock());
    const unsigned before = env().iServerPort;
    env().iServerPort = port;
    CString text;
    text.Format("SetIServerPort:%u set(%u) result=%u", before, port, port);
    ulvo::Tracer::traceCommonPage(text, ulvo::TraceColor{0});
}

CString GetDevices()
{
    std::lock_guard guard(lock());
    return env().devices;
}

void SetDevices(const CString& devices)
{
    {
        std::lock_guard guard(lock());
        env().devices = devices;
    }
    // The stored text stays complete; only the copy for the trace is masked, and it is made after
    // the lock is released.
    ulvo::Tracer::traceCommonPage("devices=", MaskSecretValues(devices), ulvo::TraceColor{0});
}

CString GetErase()
{
    std::lock_guard guard(lock());
    return env().erase;
}

// The argument is ignored: each call stores the same text, whatever is passed.
void SetErase(const char*)
{
    std::lock_guard guard(lock());
    env().erase = "<disable>";
}

unsigned GetType()
{
    std::lock_guard guard(lock());
    return env().type;
}

int Getwks9compatible()
{
    std::lock_guard guard(lock());
    return env().wks9;
}

int Getwks10compatible()
{
    std::lock_guard guard(lock());
    return env().wks10;
}

unsigned GetOffline()
{
    std::lock_guard guard(lock());
    return env().offline;
}

HWND GetHwndMainWindow()
{
    std::lock_guard guard(lock());
    return env().mainWindow;
}

void SetHwndMainWindow(HWND window)
{
    std::lock_guard guard(lock());
    env().mainWindow = window;
}

namespace {
std::shared_mutex& linkLock()
{
    static std::shared_mutex m;
    return m;
}
UINT_PTR g_link = 0;
} // namespace

UINT_PTR GetRTIDPOINT()
{
    std::shared_lock guard(linkLock());
    return g_link;
}

void SetRTIDPOINT(UINT_PTR link)
{
    std::unique_lock guard(linkLock());
    g_link = link;
}

// The shared lock is held while `use` runs, so a withdrawal waits for it and the link stays set
// for the whole call. `use` must not call the link functions here, since the same thread may not
// take this lock again.
bool UseRTIDPOINT(void (*use)(UINT_PTR link, void* context), void* context)
{
    std::shared_lock guard(linkLock());
    if (!g_link || !use)
        return false;
    use(g_link, context);
    return true;
}

void WithdrawRTIDPOINT(UINT_PTR link)
{
    std::unique_lock guard(linkLock());
    // Clears the link only while it is still the caller's, so a late withdrawal cannot remove a
    // successor's. The exclusive lock also means that callbacks started earlier have ended.
    if (g_link == link)
        g_link = 0;
}

CString GetStatusLgst()
{
    std::lock_guard guard(lock());
    return env().statusLgst;
}

void SetStatusLgst(const char* status)
{
    std::lock_guard guard(lock());
    env().statusLgst = status;
}

CString GetPathRegistry()
{
    CString path;
    path.Format("%s\\%s", solution::GetPathRegistry(), GetName());
    return path;
}

void GetAlias(std::map<CString, CString>& aliases)
{
    std::lock_guard guard(lock());
    aliases = env().aliasTable;
}

} // namespace project

void runtime::resetProjectEnvironment()
{
    {
        // Released before SetRTIDPOINT, which waits for running callbacks: one that reads the
        // environment would otherwise wait for this thread, and this thread for it.
        std::lock_guard guard(project::detail::lock());
        project::detail::env() = project::detail::Environment{};
    }
    project::SetRTIDPOINT(0);
}
