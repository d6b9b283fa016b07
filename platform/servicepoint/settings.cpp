/*
 * Derives from a Settings value the name a router sends under and the key by which routers are
 * shared, and lists the machine's IPv4 addresses.
 */
#include "platform/servicepoint/settings.h"

#include "platform/servicepoint/wire.h"
#include "platform/win/time.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace servicepoint {

Settings Settings::defaults()
{
    Settings s;
    s.registerIntervalMs = static_cast<int>(win::scaled(static_cast<DWORD>(s.registerIntervalMs)));
    return s;
}

std::string Settings::senderName() const
{
    if (configServer)
        return kConfigServerHost;
    return brokerUser.empty() ? instanceName : brokerUser;
}

std::string Settings::key() const
{
    // Sorted and without repeats, so neither the order of the names nor a second copy of one
    // changes the key.
    std::vector<std::string> names;
    for (const std::string& n : hostNames)
        names.push_back(wire::hostKey(n));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string k;
    // The length prefix keeps neighbouring parts apart: "ab", "c" gives 2:ab1:c and "a", "bc"
    // gives 1:a2:bc, where plain joining would make both abc.
    auto add = [&k](const std::string& part) {
        k += std::to_string(part.size());
        k += ':';
        k += part;
    };
    for (const std::string* p : {&instanceName, &serverAddress, &brokerHost, &brokerUser, &brokerPasswordFile,
                                 &brokerCaFile, &brokerCertFile, &brokerKeyFile, &httpAddress})
        add(*p);
    // The reconnect pauses, the connect timeout, the queue bounds and the trace function are left
    // out: settings that differ only there have the same key.
    for (int n : {int(configServer), brokerPort, httpPort, keepAliveSeconds, registerIntervalMs})
        add(std::to_string(n));
    for (const std::string& n : names)
        add(n);
    return k;
}

std::vector<std::string> localAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may come without an address, so the null test is first; the family test
        // must precede the cast to sockaddr_in.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) &&
            std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace servicepoint
