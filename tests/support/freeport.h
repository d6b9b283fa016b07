#pragma once
// A TCP port on the loopback address that nothing listens on at this moment, for a test or
// benchmark server to listen on next.
//
// The port is taken below the kernel's range of ephemeral ports: every outgoing connection of the
// machine takes its local port from that range, so a port found free there can be taken by some
// other test's client before our server binds it. Below the range only programs that name a port
// compete, and the other callers of this function are kept off by a lock file per port, held until
// this process ends: two test processes never get the same port, and neither does one process
// twice.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

namespace testsupport {

namespace detail {

// Whether a listening socket can be bound to the loopback port now; 0 asks the system for one,
// and the port bound is returned (0 when none could be).
inline int bindLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof a;
    int bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        bound = ntohs(a.sin_port);
    ::close(fd);
    return bound;
}

inline int firstEphemeralPort()
{
    int low = 32768;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    return low;
}

} // namespace detail

inline int freePort()
{
    const int low = detail::firstEphemeralPort();
    const int first = low > 12000 ? 10000 : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-test-ports";
    ::mkdir(folder.c_str(), 0700);
    std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    if (low - first > 100) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int port = first + static_cast<int>(random() % static_cast<unsigned>(low - first));
            const std::string lockPath = folder + "/" + std::to_string(port);
            const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0)
                break; // no lock folder of ours: the system's pick below
            if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                continue; // another caller holds it
            }
            if (detail::bindLoopback(port) == port)
                return port; // the lock stays held until the process ends
            ::close(lock);
        }
    }
    return detail::bindLoopback(0);
}

// Gives this process and the programs it starts a station 1 link port of their own: station 1
// listens, and every station looks for it, at 1001 unless ULVO_STATION1_PORT moves it. Called
// before a test's first station starts; the port found free first stays this process's. The
// variable is set at every call: the shared test main gives each test the environment as it was
// before the test, so a test after the first had none and its stations listened on 1001, beside
// the demonstration's two-station cases that hold the machine's lock of that port. Returns the
// port.
inline int ownStationOnePort()
{
    static std::mutex once;
    static int port = 0;
    std::lock_guard guard(once);
    if (port == 0)
        port = freePort();
    ::setenv("ULVO_STATION1_PORT", std::to_string(port).c_str(), 1);
    return port;
}

} // namespace testsupport
