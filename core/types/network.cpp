/*
 * Checks dotted IPv4 text and probes such an address with a single ICMP echo request. pingHost
 * validates the text before it opens a socket, then sends the request and classifies incoming
 * packets until one settles the answer or the deadline passes, blocking its thread meanwhile. The
 * socket's raw flag goes along to the request and to the classification.
 */
#include "core/types/network.h"

#include "core/types/corelog.h"
#include "core/types/icmp_p.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QRegularExpression& ipAddressPattern()
{
    // \z: the end of the text itself ("$" would also match before a final line break).
    static const QRegularExpression pattern(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])){3}\\z"));
    return pattern;
}

// The request data: the same 20 bytes in every request.
constexpr char kEchoData[] = "Check TCP connection";
constexpr std::size_t kEchoDataSize = sizeof(kEchoData) - 1;
constexpr int kTimeoutMs = 100;

// Owns the descriptor and closes it once; a copy would close the same number again. raw_ becomes
// true only when the datagram socket failed and the raw one opened.
class Socket {
public:
    Socket()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            raw_ = fd_ >= 0;
        }
    }
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool raw() const { return raw_; }

private:
    int fd_ = -1;
    bool raw_ = false;
};

} // namespace

bool isValidIpAddress(const QString& text)
{
    return ipAddressPattern().match(text).hasMatch();
}

bool pingHost(const QString& host)
{
    in_addr address{};
    if (!isValidIpAddress(host) || ::inet_pton(AF_INET, host.toLatin1().constData(), &address) != 1) {
        ulvoCritical("pingHost") << "Not a dotted IPv4 address, nothing sent:" << host;
        return false;
    }
    Socket socket;
    if (socket.fd() < 0) {
        ulvoCritical("pingHost") << "Unable to open icmp file";
        return false;
    }

    ulvo::icmp::Request request;
    request.target = address.s_addr;
    // One draw fills both fields: 0x12345678 gives id 0x5678 and sequence 0x1234.
    const quint32 random = QRandomGenerator::global()->generate();
    request.id = static_cast<std::uint16_t>(random);
    request.sequence = static_cast<std::uint16_t>(random >> 16);
    // Linux puts its own identifier into requests sent through a datagram ICMP socket, so
    // comparing it there would reject the real reply. A raw socket also sees other programs' ICMP
    // traffic and needs the check.
    request.checkId = socket.raw();
    const std::vector<std::uint8_t> message =
        ulvo::icmp::echoRequest(request.id, request.sequence, kEchoData, kEchoDataSize);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    if (::sendto(socket.fd(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) !=
        static_cast<ssize_t>(message.size()))
        return false;

    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so unrelated packets cannot prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::uint8_t buffer[1500];
    for (;;) {
        // Rounded down to whole milliseconds; stopping at 0 also keeps a negative timeout, which
        // means waiting forever, away from poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd poll{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&poll, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t size = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false; // an error the system reported for the request (unreachable)
        }
        switch (ulvo::icmp::classify(buffer, static_cast<std::size_t>(size), socket.raw(), request)) {
        case ulvo::icmp::Answer::Reply:
            return true;
        case ulvo::icmp::Answer::Error:
            return false;
        // Not an answer to this request: leaves the switch, and the loop waits out the remaining
        // time.
        case ulvo::icmp::Answer::None:
            break;
        }
    }
}
