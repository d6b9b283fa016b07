#pragma once
// InfluxDB 1.6 (Debian's influxdb) as the storage benchmark's peer: a server this program starts
// with folders of its own (meta, data, WAL in a temporary folder) on free loopback ports (HTTP
// and its RPC port), and stops at the end. Spoken to over one kept-alive HTTP/1.1 connection:
// writes in line protocol, queries in InfluxQL with JSON answers. When it cannot start, `skip()`
// says why and `ready()` is false.
//
// Durability: the WAL is synced at every write (wal-fsync-delay 0, its default): a write that was
// answered survives a power loss. Compaction runs as soon as a shard is one second cold, so that
// the bytes a database holds can be counted once it has settled (`settle`).
#include "tests/support/freeport.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace lgstbench {

// Disk blocks used by the files below `path` (st_blocks, not apparent size: sparse preallocated
// files count only what they hold).
inline std::int64_t used_bytes(const std::string& path)
{
    std::int64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return total;
}

// One HTTP/1.1 connection to a loopback port, opened again when the server closed it.
class http_connection {
public:
    explicit http_connection(int port) : m_port(port) {}
    ~http_connection() { close_socket(); }
    http_connection(const http_connection&) = delete;
    http_connection& operator=(const http_connection&) = delete;

    // Sends the request and reads the whole answer; false when no answer came.
    bool request(const char* method, const std::string& target, const std::string& body, int& status, std::string& answer)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && !open_socket())
                return false;
            std::string head = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                               + std::to_string(body.size()) + "\r\n";
            if (!body.empty())
                head += "Content-Type: text/plain\r\n";
            head += "\r\n";
            if (send_all(head) && send_all(body) && read_answer(status, answer))
                return true;
            close_socket();
        }
        return false;
    }

private:
    bool open_socket()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close_socket();
            return false;
        }
        m_buffer.clear();
        return true;
    }
    void close_socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send_all(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool fill()
    {
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // A line ending in CRLF taken from the buffer.
    bool line(std::string& out)
    {
        std::size_t end;
        while ((end = m_buffer.find("\r\n")) == std::string::npos)
            if (!fill())
                return false;
        out = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 2);
        return true;
    }
    bool take(std::size_t n, std::string& out)
    {
        while (m_buffer.size() < n)
            if (!fill())
                return false;
        out.append(m_buffer, 0, n);
        m_buffer.erase(0, n);
        return true;
    }
    bool read_answer(int& status, std::string& answer)
    {
        answer.clear();
        std::string l;
        if (!line(l) || l.size() < 12 || l.compare(0, 5, "HTTP/") != 0)
            return false;
        status = std::atoi(l.c_str() + 9);
        long long length = -1;
        bool chunked = false, closes = false;
        while (line(l) && !l.empty()) {
            std::string lower = l;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.rfind("content-length:", 0) == 0)
                length = std::atoll(l.c_str() + 15);
            else if (lower.rfind("transfer-encoding:", 0) == 0 && lower.find("chunked") != std::string::npos)
                chunked = true;
            else if (lower.rfind("connection:", 0) == 0 && lower.find("close") != std::string::npos)
                closes = true;
        }
        if (!l.empty())
            return false;
        if (status == 204 || status == 304 || (status >= 100 && status < 200)) {
            // No body, whatever the headers say.
        } else if (chunked) {
            for (;;) {
                if (!line(l))
                    return false;
                const std::size_t n = std::strtoull(l.c_str(), nullptr, 16);
                if (n == 0) {
                    while (line(l) && !l.empty()) {
                    }
                    break;
                }
                std::string crlf;
                if (!take(n, answer) || !take(2, crlf))
                    return false;
            }
        } else if (length >= 0) {
            if (!take(static_cast<std::size_t>(length), answer))
                return false;
        } else {
            while (fill()) {
            }
            answer.swap(m_buffer);
            closes = true;
        }
        if (closes)
            close_socket();
        return true;
    }

    int m_port;
    int m_fd = -1;
    std::string m_buffer;
};

inline std::string url_encoded(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class influx_server {
public:
    influx_server()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/influxd"))) {
            m_skip = "InfluxDB is not installed (package influxdb)";
            return;
        }
        if (!m_dir.isValid()) {
            m_skip = "no temporary folder";
            return;
        }
        m_port = testsupport::freePort();
        const int rpc = testsupport::freePort();
        const std::string root = m_dir.path().toStdString();
        const std::string config = "reporting-disabled = true\n"
                                   "bind-address = \"127.0.0.1:" + std::to_string(rpc) + "\"\n"
                                   "[meta]\n  dir = \"" + root + "/meta\"\n  logging-enabled = false\n"
                                   "[data]\n  dir = \"" + root + "/data\"\n  wal-dir = \"" + root + "/wal\"\n"
                                   "  wal-fsync-delay = \"0s\"\n  query-log-enabled = false\n"
                                   "  cache-snapshot-write-cold-duration = \"1s\"\n  compact-full-write-cold-duration = \"1s\"\n"
                                   "  max-series-per-database = 0\n  max-values-per-tag = 0\n"
                                   "[monitor]\n  store-enabled = false\n"
                                   "[shard-precreation]\n  enabled = false\n"
                                   "[http]\n  bind-address = \"127.0.0.1:" + std::to_string(m_port) + "\"\n"
                                   "  log-enabled = false\n  max-row-limit = 0\n  max-body-size = 0\n"
                                   "[logging]\n  level = \"warn\"\n  suppress-logo = true\n";
        QFile file(m_dir.path() + QStringLiteral("/influxdb.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.data(), static_cast<qint64>(config.size())) != static_cast<qint64>(config.size())) {
            m_skip = "cannot write its configuration";
            return;
        }
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.path() + QStringLiteral("/log"));
        m_process.start(QStringLiteral("/usr/bin/influxd"), {QStringLiteral("-config"), file.fileName()});
        if (!m_process.waitForStarted(30000)) {
            m_skip = "influxd did not start";
            return;
        }
        m_http = std::make_unique<http_connection>(m_port);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && m_process.state() == QProcess::Running) {
            int status = 0;
            std::string answer;
            if (m_http->request("GET", "/ping", {}, status, answer) && status == 204) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_skip = "influxd did not answer /ping within 60 s";
    }
    ~influx_server()
    {
        m_http.reset();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }
    }
    influx_server(const influx_server&) = delete;
    influx_server& operator=(const influx_server&) = delete;

    bool ready() const { return m_ready; }
    const std::string& skip() const { return m_skip; }

    // An InfluxQL statement; `answer` gets the JSON. False unless it was answered 200 without an
    // "error" in it.
    bool query(const std::string& statement, std::string* answer = nullptr, const std::string& db = {})
    {
        std::string target = "/query?epoch=s&q=" + url_encoded(statement);
        if (!db.empty())
            target += "&db=" + url_encoded(db);
        int status = 0;
        std::string body;
        if (!m_http->request("POST", target, {}, status, body))
            return false;
        const bool ok = status == 200 && body.find("\"error\"") == std::string::npos;
        if (answer)
            answer->swap(body);
        return ok;
    }
    // One write of lines in line protocol, times in seconds; true when answered 204 (stored and
    // its WAL synced).
    bool write(const std::string& db, const std::string& lines)
    {
        int status = 0;
        std::string body;
        return m_http->request("POST", "/write?precision=s&db=" + url_encoded(db), lines, status, body) && status == 204;
    }
    // The disk blocks a database uses: its shards and its WAL.
    std::int64_t bytes_of(const std::string& db) const
    {
        const std::string root = m_dir.path().toStdString();
        return used_bytes(root + "/data/" + db) + used_bytes(root + "/wal/" + db);
    }
    // Waits until the database's WAL is written into its shards and their compaction has ended
    // (no WAL bytes, no compaction's temporary files, the blocks used the same over two looks a
    // second apart); false when that took more than `limit`.
    bool settle(const std::string& db, std::chrono::seconds limit)
    {
        const std::string root = m_dir.path().toStdString();
        const auto until = std::chrono::steady_clock::now() + limit;
        std::int64_t last = -1;
        while (std::chrono::steady_clock::now() < until) {
            std::int64_t wal = 0;
            bool compacting = false;
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(root + "/wal/" + db, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec))
                    wal += static_cast<std::int64_t>(it->file_size(ec));
            for (auto it = std::filesystem::recursive_directory_iterator(root + "/data/" + db, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                compacting = compacting || it->path().extension() == ".tmp";
            const std::int64_t now = bytes_of(db);
            if (wal == 0 && !compacting && now == last)
                return true;
            last = wal == 0 && !compacting ? now : -1;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<http_connection> m_http;
    std::string m_skip;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace lgstbench
