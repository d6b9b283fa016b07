// IPv4 addresses of the station.
#include "runtime/environment/netaddress.h"

#include "runtime/environment/projectenv.h"
#include "tracing/tracer.h"

#include "platform/mfc/codepage.h"
#include "platform/win/sysinfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Settles which IPv4 address the station goes by and turns host names into dotted addresses.
// Addresses are kept in network byte order, as inet_addr delivers them, and 0xFFFFFFFF is its
// answer for unreadable text. CHost::Install derives sm_This from the machine name once, with
// chooseAddress deciding between several, and applies the configured interface on each call. The
// project getters send their host text through translate_ifdns and each keep the last answer in a
// cache of their own.
constexpr ULONG kNoAddress = 0xFFFFFFFFu;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kComputerNameRead = 128;

ULONG loopback() { return inet_addr("127.0.0.1"); }

CString dotted(ULONG address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return CString(text);
}

// The IPv4 addresses a host name resolves to, in the resolver's order; false when it does not
// resolve at all.
bool resolve(const char* name, std::vector<ULONG>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from listing an address once per type; the
    // check below drops repeats that remain.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(cp1251::toUtf8(name).c_str(), nullptr, &hints, &result) != 0)
        return false;
    for (const addrinfo* p = result; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr)
            continue;
        const ULONG a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (ULONG b : addresses)
            seen = seen || a == b;
        if (!seen)
            addresses.push_back(a);
    }
    freeaddrinfo(result);
    return true;
}

bool onlyOf(const CString& text, const char* allowed)
{
    // Empty text passes, so ifdns answers 0 and iflistip answers 1 for it.
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!std::strchr(allowed, text[i]))
            return false;
    }
    return true;
}

// The first local address, or nothing.
bool firstLocalAddress(TCPIP_Space::CHost& host)
{
    const CString first = TCPIP_Space::select_list_interfaces(1);
    if (first.IsEmpty())
        return false;
    host << first;
    return true;
}

std::mutex& installLock()
{
    static std::mutex m;
    return m;
}

char g_thisName[kMaxNameLength + 1];

// One address cache of the project getters.
struct AddressCache {
    std::mutex lock;
    CString host;
    CString address;

    CString get(const char* source)
    {
        std::lock_guard guard(lock);
        const CString text(source);
        // The name is resolved again only when the host text changes. The lock is held meanwhile,
        // so other callers of the same getter wait for the answer.
        if (text != host) {
            host = text;
            address = TCPIP_Space::translate_ifdns(text);
        }
        return address;
    }
};

} // namespace

namespace TCPIP_Space {

CHost CHost::sm_Local;
CHost CHost::sm_This;
const char* CHost::sm_ThisName = nullptr;
bool CHost::sm_Installed = false;

CHost& CHost::operator<<(const char* text)
{
    const std::string_view t(text ? text : "");
    if (t == "127.0.0.1" || t == "local") {
        m_Address = loopback();
        return *this;
    }
    // Host names are not resolved here; text that inet_addr cannot read gives kNoAddress.
    m_Address = inet_addr(std::string(t).c_str());
    return *this;
}

CString CHost::text() const { return dotted(m_Address); }

void CHost::Install()
{
    std::lock_guard guard(installLock());
    // The machine name is resolved on the first call only; the interface choice after this block
    // is made again on every call.
    if (!sm_Installed) {
        // The socket library needs no start here.
        sm_Local = CHost(loopback());
        sm_This = sm_Local;
        std::string name = win::hostName().substr(0, kComputerNameRead);
        const std::size_t dot = name.find('.');
        // "pc7.plant" becomes "pc7" and then "PC7"; a name that begins with a dot is kept whole.
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        if (name.empty()) {
            sm_ThisName = "local";
        } else {
            CString upper(name.substr(0, kMaxNameLength));
            upper.MakeUpper();
            std::memcpy(g_thisName, upper.GetString(), static_cast<std::size_t>(upper.GetLength()) + 1);
            sm_ThisName = g_thisName;
            std::vector<ULONG> addresses;
            if (!resolve(sm_ThisName, addresses)) {
                sm_This = sm_Local;
            } else if (addresses.empty()) {
                sm_This = CHost(0);
            } else if (addresses.size() == 1) {
                sm_This = CHost(addresses.front());
            } else {
                CHost configured;
                configured << project::GetNetInterface();
                CHost server;
                server << project::GetServerIp();
                const std::size_t count = std::min(addresses.size(), detail::kMaxNameAddresses);
                sm_This = CHost(detail::chooseAddress(addresses.data(), count, configured.address(), server.address()));
            }
        }
        sm_Installed = true;
    }

    const CString configured = project::GetNetInterface();
    // Without a usable local interface sm_This keeps the address it had, as it does when nothing
    // is configured.
    if (configured == "auto") {
        firstLocalAddress(sm_This);
    } else if (!configured.IsEmpty()) {
        CHost host;
        host << configured;
        // Text that is not an address, such as a host name, falls back to the first local
        // interface.
        if (host.address() != kNoAddress)
            sm_This = host;
        else
            firstLocalAddress(sm_This);
    }
    ulvo::Tracer::traceCommonPage("select interface=", sm_This.text(), ulvo::TraceColor{0});
}

int ifdns(CString text) { return onlyOf(text, "0123456789.") ? 0 : 1; }

int iflistip(CString text) { return onlyOf(text, "0123456789.,") ? 1 : 0; }

int ifip(CString text)
{
    // Names are turned away first because the << operator would accept "local" as the loopback
    // address.
    if (ifdns(text))
        return 0;
    CHost host;
    host << text;
    return host.address() != kNoAddress ? 1 : 0;
}

CString select_list_interfaces(unsigned count)
{
    CString list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    unsigned listed = 0;
    // The limit counts listed addresses, not interfaces looked at, so skipped ones use none of it.
    for (const ifaddrs* p = all; p && listed < count; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        if ((p->ifa_flags & IFF_LOOPBACK) || !(p->ifa_flags & IFF_UP))
            continue;
        if (listed > 0)
            list += ",";
        list += dotted(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        ++listed;
    }
    freeifaddrs(all);
    return list;
}

CString translate_ifdns(CString text)
{
    if (onlyOf(text, "0123456789."))
        return text;
    if (text == "NULL")
        return CString("127.0.0.1");
    std::vector<ULONG> addresses;
    // An unresolved name comes back unchanged, so a caller may receive a name instead of an
    // address.
    if (!resolve(text, addresses) || addresses.empty())
        return text;
    return dotted(addresses.front());
}

namespace detail {

ULONG chooseAddress(const ULONG* addresses, std::size_t count, ULONG configured, ULONG server)
{
    count = std::min(count, kMaxNameAddresses);
    if (count == 0)
        return 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (addresses[i] == configured)
            return configured;
    }
    // The first three octets: the first three bytes of the network-order word.
    auto network = [](ULONG a) {
        unsigned char b[4];
        std::memcpy(b, &a, 4);
        return (static_cast<unsigned>(b[0]) << 16) | (static_cast<unsigned>(b[1]) << 8) | b[2];
    };
    const ULONG* chosen = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        // The loop runs to the end, so the last match wins when several addresses share the
        // server's network.
        if (network(addresses[i]) == network(server))
            chosen = &addresses[i];
    }
    return chosen ? *chosen : addresses[0];
}

} // namespace detail

} // namespace TCPIP_Space

namespace project {

CString GetServerIp()
{
    static AddressCache cache;
    return cache.get(GetServerHost());
}

CString GetLocalIp()
{
    static AddressCache cache;
    return cache.get(GetNetInterface());
}

CString GetIServerIp()
{
    static AddressCache cache;
    return cache.get(GetIServerHost());
}

} // namespace project
