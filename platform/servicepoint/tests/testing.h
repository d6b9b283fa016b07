#pragma once
// Helpers of the router's tests: free loopback ports, a Mosquitto broker of the test's own,
// child processes with pipes, hexadecimal texts, waiting for a condition.
#include "platform/servicepoint/servicepoint.h"
#include "platform/servicepoint/tests/hex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sptest {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Waits until `done` answers true, polling; false when the time ran out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// Empties a client's queue one Read at a time and checks what a client relies on: the data of
// the messages (loop events of the router may come in between and are left out) is `expected`
// in order, every read but the last tells that more wait, and the read of the empty queue fails
// with empty texts and no more waiting.
void expectReadOneByOne(IServicePointRouter* router, const std::vector<std::string>& expected);

// A client's call that the test holds inside the client (hold(), from the call) until it lets it
// go; `returned` is the last the call touches of the test.
class HeldCall {
public:
    // In the client's call: marks it held and waits until the test lets it go.
    void hold();
    // Lets the held call (and any later one) go on.
    void letGo();
    // On another thread `end` makes the router go away while the call is held: the router must be
    // gone before the call is let go (checked); then the call is let go and awaited (checked).
    void endRouterWhileHeld(const std::function<void()>& end);

    std::atomic<bool> held{false};
    std::atomic<bool> returned{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_released = false;
};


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

// A Mosquitto broker on 127.0.0.1, in a private folder of the test, started and stopped by pid.
// It is run as stations that share a broker should run it: every router logs in (one password for
// all logins of the test, in passwordFile()), and a router may publish only under its own name
// ("pattern write servicepoint/+/+/%u", the same for the registration topics); it accepts no
// larger message than a router with the default settings sends (message_size_limit).
class Broker {
public:
    // The logins of the test stations; more with addLogin().
    static const std::vector<std::string>& defaultLogins();

    explicit Broker(int port = 0); // 0: a free port
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return m_port; }
    // The broker's process while it runs, else -1.
    pid_t pid() const { return m_pid; }
    // The file whose first line is the password of every login (a router's brokerPasswordFile).
    const std::string& passwordFile() const { return m_secret; }
    // The folder of its files.
    const std::string& folder() const { return m_folder; }
    // Another login, taken at the next start.
    void addLogin(const std::string& name);
    // More lines for its configuration (TLS listeners and the like), taken at the next start;
    // `replaceListener` leaves out the plain listener.
    void configure(const std::string& lines, bool replaceListener = false);
    // Starts it (again, on the same port); false when it does not accept connections in time.
    // The broker is killed when the thread that started it ends (so with a killed test process):
    // start it on the thread that runs the test.
    bool start();
    // Kills it at once (the broker "goes away").
    void kill();

private:
    bool writeFiles();

    int m_port;
    std::string m_folder;
    std::string m_secret;
    std::string m_password;
    std::vector<std::string> m_logins;
    std::string m_extra;
    bool m_plainListener = true;
    pid_t m_pid = -1;
};

// A bare MQTT client on a test's broker (libmosquitto with its own thread), to play a station
// that does not follow the rules: it publishes any payload on any topic.
class RawMqtt {
public:
    // Logs in as `login` with the password of `passwordFile` (none when empty).
    RawMqtt(int port, const std::string& login, const std::string& passwordFile);
    ~RawMqtt();
    RawMqtt(const RawMqtt&) = delete;
    RawMqtt& operator=(const RawMqtt&) = delete;

    // Connected and acknowledged by the broker (false when it refused the login).
    bool connected(std::chrono::milliseconds timeout = 20s);
    bool publish(const std::string& topic, const std::string& payload);
    // Subscribes and waits for the broker's acknowledgement.
    bool subscribe(const std::string& filter);
    struct Record {
        std::string topic;
        std::string payload;
    };
    // The next record that arrived on a subscription; false when none came in time.
    bool next(Record& out, std::chrono::milliseconds timeout = 20s);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// A message a helper process printed as
// "MSG <service> <data> <context> <body> <sender host> <sender service>" (hex fields).
struct ChildMessage {
    std::string service, data, context, body, senderHost, senderService;
};
// The next such message that is no loop event of the router; false when none came in time.
bool nextMessage(Child& child, ChildMessage& m, std::chrono::milliseconds timeout = 20s);

// Runs a program with an argument vector and gives its standard output (its error output goes
// nowhere when `quiet`).
std::string runAndRead(const std::string& program, const std::vector<std::string>& args, bool quiet = false);

} // namespace sptest
