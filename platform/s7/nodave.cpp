/*
 * Runs blocking request/answer calls over a non-blocking TCP socket. A caller goes from openSocket
 * through daveNewInterface and daveNewConnection to daveConnectPLC. Each data request then passes
 * through ask, which checks the connection, and exchange, which sends the request and reads header
 * and body, before an s7wire decoder fills the caller's buffer. Connections on one interface share
 * its socket, sequence counter and closed flag, so one failed exchange ends them all. Closing the
 * socket and freeing both objects is left to the caller.
 */
#include "platform/s7/nodave.h"
#include "platform/s7/s7wire_p.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Once `closed` is set nothing here resets it, so going on takes a new interface. `sequence` is
// incremented before use, so the first request carries 1.
struct daveInterface {
    int fd = -1;
    std::string name;
    bool closed = false;
    std::uint32_t sequence = 0;
};

// Holds a plain pointer to the interface, which must outlive it. Rack, slot and MPI address are
// just stored until daveConnectPLC sends them.
struct daveConnection {
    daveInterface* di = nullptr;
    int mpi = 0;
    int rack = 0;
    int slot = 0;
    bool connected = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: with 0.6 ms left the result is 0, which waitFor takes as
// expired.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on the socket until the deadline: daveOK, daveErrTimeout or daveErrClosed.
int waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Worked out anew in each round, so a poll interrupted by a signal does not restart the
        // time-out.
        const int left = msLeft(deadline);
        if (left == 0)
            return daveErrTimeout;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return daveErrClosed;
        if (ready == 0)
            return daveErrTimeout;
        // A hang-up or socket error also counts as ready; the caller's next socket call then
        // reports what happened.
        if (p.revents & (events | POLLHUP | POLLERR))
            return daveOK;
    }
}

int sendAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (const int rc = waitFor(fd, POLLOUT, deadline); rc != daveOK)
            return rc;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the process. A partial send is normal, and the loop goes on from `done`.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return daveErrClosed;
        done += static_cast<std::size_t>(n);
    }
    return daveOK;
}

int receiveAll(int fd, std::uint8_t* out, std::size_t size, Clock::time_point deadline)
{
    std::size_t done = 0;
    // A size of 0 skips the loop, so an empty body succeeds without waiting for data that will not
    // come.
    while (done < size) {
        if (const int rc = waitFor(fd, POLLIN, deadline); rc != daveOK)
            return rc;
        const ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // A result of 0 means the peer closed its side, so the remaining bytes cannot arrive.
        if (n <= 0)
            return daveErrClosed;
        done += static_cast<std::size_t>(n);
    }
    return daveOK;
}

// One request and its answer within the call's time-out. On daveOK `body` holds the answer's
// body and `status` its status. Anything that leaves the stream out of step gives the interface
// up.
int exchange(daveInterface* di, std::uint8_t kind, const std::vector<std::uint8_t>& requestBody, std::uint8_t& status,
             std::vector<std::uint8_t>& body)
{
    if (di->closed || di->fd < 0)
        return daveErrClosed;
    // One deadline covers sending, header and body: if sending takes 300 ms, about 700 ms remain
    // for the whole answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDaveCallTimeoutMs);
    const std::uint32_t sequence = ++di->sequence;
    // After a failure, part of an answer may still arrive and would be read as the start of the
    // next one, so the interface is closed for good.
    auto fail = [di](int code) {
        di->closed = true;
        return code;
    };
    if (const int rc = sendAll(di->fd, s7wire::request(kind, sequence, requestBody), deadline); rc != daveOK)
        return fail(rc);
    std::uint8_t head[s7wire::kHeaderSize];
    if (const int rc = receiveAll(di->fd, head, sizeof head, deadline); rc != daveOK)
        return fail(rc);
    s7wire::Header header;
    if (const int rc = s7wire::parseHeader(head, kind, sequence, header); rc != daveOK)
        return fail(rc);
    // parseHeader has already capped the length, so this allocates at most 65552 bytes.
    body.assign(header.length, 0);
    if (const int rc = receiveAll(di->fd, body.data(), body.size(), deadline); rc != daveOK)
        return fail(rc);
    // A non-zero status is not a failure here: the answer was read to its end, the stream is still
    // in step and the interface stays usable.
    status = header.status;
    return daveOK;
}

// An exchange on a connected connection whose answer status is 0.
int ask(daveConnection* dc, std::uint8_t kind, const std::vector<std::uint8_t>& requestBody, std::vector<std::uint8_t>& body)
{
    if (!dc || !dc->di)
        return daveErrParameters;
    if (!dc->connected)
        return daveErrNotConnected;
    std::uint8_t status = 0;
    if (const int rc = exchange(dc->di, kind, requestBody, status, body); rc != daveOK)
        return rc;
    return s7wire::statusCode(status);
}

// A controller that answers what was not asked is not trusted with the next request either.
int giveUpOnBadAnswer(daveConnection* dc, int rc)
{
    // Other results pass through unchanged. With daveErrBufferTooSmall the whole answer has been
    // read, so the next request can follow; block counts from decodeBlocks are not negative and
    // cannot match.
    if (rc == daveErrBadAnswer)
        dc->di->closed = true;
    return rc;
}

} // namespace

extern "C" {

int openSocket(int port, const char* address)
{
    if (!address || port <= 0 || port > 65535)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDaveCallTimeoutMs);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A non-blocking connect usually reports EINPROGRESS. The socket turning writable shows that
    // the attempt has ended, not that it succeeded, so SO_ERROR has to be read for the outcome.
    if (rc != 0 && errno == EINPROGRESS) {
        int error = 0;
        socklen_t length = sizeof error;
        if (waitFor(fd, POLLOUT, deadline) == daveOK && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
            && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Lets small requests leave at once instead of being held back for merging. The result is
    // ignored because the connection works without the option.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int closeSocket(int socket) { return socket >= 0 ? ::close(socket) : -1; }

daveInterface* daveNewInterface(daveFileDescriptors fds, const char* name, int, int protocol, int)
{
    // Both descriptors must be equal because the interface stores one and uses it in both
    // directions.
    if (protocol != daveProtoISOTCP || fds.rfd < 0 || fds.rfd != fds.wfd)
        return nullptr;
    auto* di = new daveInterface;
    di->fd = fds.rfd;
    di->name = name ? name : "";
    return di;
}

daveConnection* daveNewConnection(daveInterface* di, int mpi, int rack, int slot)
{
    if (!di)
        return nullptr;
    auto* dc = new daveConnection;
    dc->di = di;
    dc->mpi = mpi;
    dc->rack = rack;
    dc->slot = slot;
    return dc;
}

int daveConnectPLC(daveConnection* dc)
{
    if (!dc || !dc->di)
        return daveErrParameters;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> body;
    // Calls exchange directly, since ask refuses a connection that is not yet connected.
    if (const int rc = exchange(dc->di, s7wire::Connect, s7wire::connectBody(dc->rack, dc->slot, dc->mpi), status, body);
        rc != daveOK)
        return rc;
    if (status != 0)
        return daveErrRefused;
    if (!body.empty()) {
        dc->di->closed = true;
        return daveErrBadAnswer;
    }
    dc->connected = true;
    return daveOK;
}

int daveReadSZL(daveConnection* dc, int id, int index, void* buffer, int size)
{
    if (!buffer || size < 0)
        return daveErrParameters;
    std::vector<std::uint8_t> body;
    if (const int rc = ask(dc, s7wire::Szl, s7wire::szlBody(id, index), body); rc != daveOK)
        return rc;
    // `dc` can be dereferenced from here on, because ask has already returned an error for a null
    // connection or interface.
    return giveUpOnBadAnswer(dc, s7wire::decodeSzl(body.data(), body.size(), id, index, buffer, size));
}

int daveListBlocksOfType(daveConnection* dc, int type, void* buffer, int size)
{
    if (!buffer || size < 0)
        return daveErrParameters;
    std::vector<std::uint8_t> body;
    if (const int rc = ask(dc, s7wire::Blocks, s7wire::blocksBody(type), body); rc != daveOK)
        return rc;
    return giveUpOnBadAnswer(dc, s7wire::decodeBlocks(body.data(), body.size(), buffer, size));
}

int daveReadManyBytes(daveConnection* dc, int area, int dbNumber, int start, int length, void* buffer)
{
    // A length of 65552 still passes and 65553 is refused, as no answer body may be longer. A
    // length of 0 is allowed and still makes a round trip to the controller.
    if (!buffer || start < 0 || length < 0 || static_cast<std::uint32_t>(length) > kDaveWireMaxBody)
        return daveErrParameters;
    std::vector<std::uint8_t> body;
    if (const int rc = ask(dc, s7wire::Read,
                           s7wire::readBody(area, dbNumber, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)),
                           body);
        rc != daveOK)
        return rc;
    return giveUpOnBadAnswer(dc, s7wire::decodeRead(body.data(), body.size(), static_cast<std::size_t>(length), buffer));
}

// Sends nothing to the controller. The interface stays open, so daveConnectPLC may be called again
// on the same connection.
int daveDisconnectPLC(daveConnection* dc)
{
    if (dc)
        dc->connected = false;
    return daveOK;
}

// Sets the shared flag, which stops every connection on this interface at its next exchange.
int daveDisconnectAdapter(daveInterface* di)
{
    if (di)
        di->closed = true;
    return daveOK;
}

void daveFreeConnection(daveConnection* dc) { delete dc; }
void daveFreeInterface(daveInterface* di) { delete di; }

const char* daveStrerror(int code)
{
    switch (code) {
    case daveOK: return "ok";
    case daveErrParameters: return "bad arguments";
    case daveErrNotConnected: return "not connected to the controller";
    case daveErrTimeout: return "no answer within the time-out";
    case daveErrClosed: return "the connection is closed";
    case daveErrBadAnswer: return "malformed answer";
    case daveErrBufferTooSmall: return "answer longer than the buffer";
    case daveErrNoObject: return "no such object in the controller";
    case daveErrAddressRange: return "address out of range";
    case daveErrRefused: return "refused by the controller";
    default: return "unknown error";
    }
}

} // extern "C"
