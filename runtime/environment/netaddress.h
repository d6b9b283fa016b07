#pragma once
// IPv4 addresses of the station: the choice of this station's own address, tests that tell host
// names, addresses and address lists apart, the machine's addresses, and name resolution; and
// the addresses of the project's configured hosts.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

#include <cstddef>

namespace TCPIP_Space {

// One IPv4 address in network byte order; 0xFFFFFFFF stands for a text that is no address.
class DEVRUNTIME_API CHost {
public:
    CHost() = default;
    explicit CHost(ULONG address) : m_Address(address) {}

    // "127.0.0.1" and "local" (exactly) give sm_Local; any other text is parsed as a dotted
    // address by the socket library's rules (0xFFFFFFFF when it is none).
    CHost& operator<<(const char* text);

    ULONG address() const { return m_Address; }
    // The dotted form.
    CString text() const;
    bool operator==(const CHost&) const = default;

    // Chooses sm_This: on the first call from this computer's name and its resolved addresses,
    // then on every call by the configured interface (project::GetNetInterface(): "auto" or an
    // unusable address: the first local address; empty: unchanged; else that address). Traces
    // "select interface=" and the address on the common page. Calls are serialised.
    static void Install();

    static CHost sm_Local;           // 127.0.0.1 once installed
    static CHost sm_This;            // the address chosen for this station
    static const char* sm_ThisName;  // this computer's name (upper case), "local" without one
    static bool sm_Installed;

private:
    ULONG m_Address = 0;
};
static_assert(sizeof(CHost) == 4);

// Nonzero when the text has a character other than digits and "." (a host name).
DEVRUNTIME_API int ifdns(CString text);
// Nonzero when the text is digits, "." and "," only (an address list; the empty text counts).
DEVRUNTIME_API int iflistip(CString text);
// Nonzero when the text is no host name and parses as an address other than 0xFFFFFFFF.
DEVRUNTIME_API int ifip(CString text);
// This machine's IPv4 interface addresses (loopback and interfaces that are down excluded), in
// the order the system lists them, joined by ",", at most `count` of them ((unsigned)-1: all).
DEVRUNTIME_API CString select_list_interfaces(unsigned count);
// An address text for a host text: an address (digits and dots, or empty) is returned as it is,
// "NULL" gives "127.0.0.1", a name gives its first resolved address, or itself when it does not
// resolve.
DEVRUNTIME_API CString translate_ifdns(CString text);

namespace detail {
// The choice among the addresses of this computer's name (at most 10 are considered): the
// configured interface when it is among them, else the last one in the server's /24 network,
// else the first.
DEVRUNTIME_API ULONG chooseAddress(const ULONG* addresses, std::size_t count, ULONG configured, ULONG server);
inline constexpr std::size_t kMaxNameAddresses = 10;
} // namespace detail

} // namespace TCPIP_Space

namespace project {
// The addresses of the configured hosts (translate_ifdns of GetServerHost, GetNetInterface,
// GetIServerHost), each resolved again only when its host text changes. An empty host gives an
// empty address.
DEVRUNTIME_API CString GetServerIp();
DEVRUNTIME_API CString GetLocalIp();
DEVRUNTIME_API CString GetIServerIp();
} // namespace project
