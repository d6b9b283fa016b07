/*
 * Serves the status page from one thread that polls a wake descriptor, the listening socket and
 * the open connections. run() binds the port or retries later, collects request bytes with
 * readSome() and passes them to answer(), which calls serve() once the header block is complete.
 * Each connection gets one response and is then closed. stop() sets a flag and writes to the wake
 * descriptor, so the thread leaves its poll at once. The page callback runs on this thread.
 */
#include "platform/servicepoint/httpface.h"

#include "platform/servicepoint/settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace servicepoint {
namespace {

using Clock = std::chrono::steady_clock;

// Checked after each read of up to 2048 bytes, so a buffer can reach 10240 bytes before reading
// stops.
constexpr std::size_t kMaxRequest = 8192;
constexpr std::size_t kMaxConnections = 16;
// Counted from the accept and not extended by later bytes, so a request that trickles in still
// ends on time.
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kRetryBind = std::chrono::seconds(5);

// Holds a plain descriptor with no destructor to close it: whoever drops a connection from the
// table must close fd.
struct Connection {
    int fd;
    std::string request;
    Clock::time_point deadline;
    Clock::time_point accepted; // the table keeps the newest when it is full
};

// Reads what waits on a connection: false when the peer closed it or it failed.
bool readSome(Connection& c)
{
    // Reads until the socket has no more, which needs a non-blocking descriptor; on a blocking one
    // the last recv() would stall the whole face.
    for (;;) {
        char buf[2048];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.request.append(buf, static_cast<std::size_t>(n));
            if (c.request.size() > kMaxRequest)
                return true;
            continue;
        }
        if (n == 0)
            return false;
        // These errors mean only that nothing can be read now; poll() reports the connection again
        // when there is more.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// `extra` holds whole header lines, each with its own line end. Content-Length is that of the body
// even when the body is left out, as a HEAD answer needs.
std::string response(int code, const char* reason, const std::string& body, bool withBody, const char* extra = "")
{
    std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    r += "Content-Type: text/plain; charset=windows-1251\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Cache-Control: no-store\r\nConnection: close\r\n";
    r += extra;
    r += "\r\n";
    if (withBody)
        r += body;
    return r;
}

void sendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    // Bounds how long one slow reader can hold the only serving thread.
    auto until = Clock::now() + std::chrono::seconds(2);
    while (done < data.size() && Clock::now() < until) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end
        // the process.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 200);
        } else {
            return;
        }
    }
}

} // namespace

HttpFace::HttpFace(std::string address, int port, std::function<std::string()> page,
                   std::function<void(std::string_view)> trace)
    : m_address(std::move(address)), m_port(port), m_page(std::move(page)), m_trace(std::move(trace))
{
    // If this fails the descriptor is -1, which poll() ignores; stop() is then noticed at the next
    // poll timeout, within about a second.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpFace::~HttpFace()
{
    // The thread must be joined before the descriptor it polls is closed.
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void HttpFace::start()
{
    // A thread that ended over a bad address stays joinable, so start() does nothing until stop()
    // has joined it.
    if (m_thread.joinable() || m_port <= 0)
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void HttpFace::stop()
{
    // Set before the write, so that the woken thread finds the flag already up.
    m_stop = true;
    if (m_wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_serving = false;
}

int HttpFace::tryListen()
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    // An empty address means loopback only. The result -2 is final, while -1 makes run() try
    // again.
    if (::inet_pton(AF_INET, m_address.empty() ? "127.0.0.1" : m_address.c_str(), &addr.sin_addr) != 1) {
        if (m_trace)
            m_trace("servicepoint: the HTTP face's address \"" + m_address + "\" is no IPv4 address");
        return -2;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a restarted router take the port while old connections linger; two listeners on one
    // port are still refused.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void HttpFace::run()
{
    int listenFd = -1;
    auto nextBind = Clock::now();
    bool reportedBusy = false;
    std::vector<Connection> conns;
    while (!m_stop) {
        auto now = Clock::now();
        if (listenFd < 0 && now >= nextBind) {
            listenFd = tryListen();
            if (listenFd == -2)
                break; // a bad address does not get better
            if (listenFd >= 0) {
                m_serving = true;
                if (m_trace)
                    m_trace("servicepoint: HTTP face on port " + std::to_string(m_port));
            } else {
                if (!reportedBusy && m_trace)
                    m_trace("servicepoint: HTTP port " + std::to_string(m_port) + " is taken; no HTTP face here");
                reportedBusy = true;
                nextBind = now + kRetryBind;
            }
        }
        // Rebuilt each turn as wake descriptor, listener if there is one, then the connections in
        // table order; the index arithmetic below relies on this.
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        if (listenFd >= 0)
            fds.push_back({listenFd, POLLIN, 0});
        for (const Connection& c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        // Also the clock for deadlines and bind retries when nothing arrives, so either can come
        // up to a second late.
        int timeout = 1000;
        ::poll(fds.data(), fds.size(), timeout);
        if (fds[0].revents & POLLIN) {
            std::uint64_t v;
            // Resets the counter; otherwise each later poll() would return at once.
            [[maybe_unused]] auto k = ::read(m_wakeFd, &v, sizeof v);
        }
        now = Clock::now();
        // Requests that came on the connections already open: read, and answer a complete one.
        std::vector<Connection> keep;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            Connection& c = conns[i];
            // With a listener conns[0] is fds[2], without one it is fds[1].
            const std::size_t idx = (listenFd >= 0 ? 2 : 1) + i;
            bool open = true;
            if (idx < fds.size() && fds[idx].fd == c.fd && (fds[idx].revents & (POLLIN | POLLERR | POLLHUP)))
                open = readSome(c);
            // answer() comes before the deadline test, so a request completed in this very turn is
            // still answered.
            if (open && !answer(c.fd, c.request) && now < c.deadline)
                keep.push_back(std::move(c));
            else
                ::close(c.fd);
        }
        conns.swap(keep);
        // New connections. A well-formed request is read the moment its connection is taken, so
        // it is answered at once; a connection that has sent nothing holds a place only until the
        // table is full, when the longest idle one gives way (a few idle connections lock no
        // one out).
        if (listenFd >= 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                // Accepts until none waits, so a burst is taken in one turn.
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                Connection c{fd, {}, now + kRequestTime, now};
                if (!readSome(c) || answer(c.fd, c.request)) {
                    ::close(fd);
                    continue;
                }
                if (conns.size() >= kMaxConnections) {
                    // Connections taken in the same turn have equal times; min_element then picks
                    // the first, which was accepted first.
                    auto oldest = std::min_element(conns.begin(), conns.end(), [](const Connection& a, const Connection& b) {
                        return a.accepted < b.accepted;
                    });
                    ::close(oldest->fd);
                    conns.erase(oldest);
                }
                conns.push_back(std::move(c));
            }
        }
    }
    for (const Connection& c : conns)
        ::close(c.fd);
    if (listenFd >= 0)
        ::close(listenFd);
    m_serving = false;
}

bool HttpFace::answer(int fd, const std::string& request)
{
    // Tested before the size, so a request over the limit is still served if its header block is
    // complete.
    if (request.find("\r\n\r\n") != std::string::npos) {
        serve(fd, request);
        return true;
    }
    if (request.size() > kMaxRequest) {
        sendAll(fd, response(431, "Request Header Fields Too Large", "request too large\n", true));
        return true;
    }
    return false;
}

void HttpFace::serve(int fd, const std::string& request)
{
    std::string line = request.substr(0, request.find("\r\n"));
    std::size_t sp1 = line.find(' ');
    // For "GET /servicepoint?x HTTP/1.1" the spaces are at 3 and 19, which gives a target of 15
    // bytes from position 4.
    std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) {
        sendAll(fd, response(400, "Bad Request", "bad request\n", true));
        return;
    }
    std::string method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string path = target.substr(0, target.find_first_of("?#"));
    // The path is judged before the method, so a POST to an unknown path gets 404, not 405.
    if (path != kHttpPath && path != std::string(kHttpPath) + "/") {
        sendAll(fd, response(404, "Not Found", "not found\n", method != "HEAD"));
        return;
    }
    if (method != "GET" && method != "HEAD") {
        sendAll(fd, response(405, "Method Not Allowed", "method not allowed\n", true, "Allow: GET, HEAD\r\n"));
        return;
    }
    // The page is made for HEAD too, because its length goes into the header.
    sendAll(fd, response(200, "OK", m_page ? m_page() : std::string(), method == "GET"));
}

} // namespace servicepoint
