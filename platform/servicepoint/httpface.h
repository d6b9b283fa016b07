#pragma once
// The router's HTTP face: GET (or HEAD) of "/servicepoint" answers a plain-text status page.
// One per station: the first router that binds the port serves it; a router that finds the port
// taken goes on without and tries again from time to time, so the face moves on when its holder
// ends. It only reads: nothing sent to it changes the router.
//
// It keeps at most 16 connections; a request is read as soon as its connection is taken, and when
// the table is full the connection that has waited longest without a complete request is closed,
// so idle connections cannot lock a real request out.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace servicepoint {

class HttpFace {
public:
    HttpFace(std::string address, int port, std::function<std::string()> page,
             std::function<void(std::string_view)> trace);
    ~HttpFace();
    HttpFace(const HttpFace&) = delete;
    HttpFace& operator=(const HttpFace&) = delete;

    void start();
    void stop();
    bool serving() const { return m_serving; }

private:
    void run();
    int tryListen();
    // Answers a complete (or oversized) request: true when the connection is done.
    bool answer(int fd, const std::string& request);
    void serve(int fd, const std::string& request);

    const std::string m_address;
    const int m_port;
    const std::function<std::string()> m_page;
    const std::function<void(std::string_view)> m_trace;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_serving{false};
    std::thread m_thread;
};

} // namespace servicepoint
