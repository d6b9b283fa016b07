#pragma once
// Helpers of the router's tests: free loopback ports, a Mosquitto broker of the test's own,
// child processes with pipes, hexadecimal texts, waiting for a condition.
#include "platform/servicepoint/tests/hex.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sptest {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Waits until `done` answers true, polling; false when the time ran out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);


// A child process with its standard input and output on pipes; killed and reaped when it goes.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    bool writeLine(const std::string& line);
    // The next line of its output (without the line end); false when none came in time or the
    // output ended.
    bool readLine(std::string& line, std::chrono::milliseconds timeout = 20s);
    // Reads lines until one satisfies `match` (true, the line in `line`).
    bool readUntil(const std::function<bool(const std::string&)>& match, std::string& line,
                   std::chrono::milliseconds timeout = 20s);
    // Sends the signal and reaps the process.
    void kill(int signal);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A Mosquitto broker on 127.0.0.1 with a generated configuration; started and stopped by pid.
class Broker {
public:
    explicit Broker(int port = 0); // 0: a free port
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return m_port; }
    // Starts it (again, on the same port); false when it does not accept connections in time.
    bool start();
    // Kills it at once (the broker "goes away").
    void kill();

private:
    int m_port;
    std::string m_config;
    pid_t m_pid = -1;
};

// A message a helper process printed as "MSG <service> <data> <context> <body>" (hex fields).
struct ChildMessage {
    std::string service, data, context, body;
};
// The next such message that is no loop event of the router; false when none came in time.
bool nextMessage(Child& child, ChildMessage& m, std::chrono::milliseconds timeout = 20s);

// Runs a program with an argument vector and gives its standard output.
std::string runAndRead(const std::string& program, const std::vector<std::string>& args);

} // namespace sptest
