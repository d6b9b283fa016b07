#pragma once
// The registrator's decisions, kept apart from its device shell so that they can be checked step
// by step: the stations' sessions and liveness (who may start, who is alive, late or lost) and the
// time master's comparison of each station's server time with this clock.
//
// A Registrar is told the stations of the configuration (id, address, whether the station's record
// is enabled), the entry messages as the router hands them over (bytes, the sender's host as the
// router stamps it, the receive time) and a tick once a second. It answers with Actions: messages
// to send (to a host, on "EntrySystem", extra text "CtrlAccess"), states to publish per station
// (0 alive, 1 lost, 2 late) and values for the inputs of a station's module (ids 1 to 6).
//
// Who may steer a session: a registration is accepted from the station's own address, or as an
// anonymous entry ("127.0.0.1", "auto") only for a station whose own address is local; a station
// id above 254 is taken from the message's full-width field. A lost session's refusal goes only
// to the host that held the session. A correction of more than 100 s is sent only when two
// queries in a row agree on it within 1 s and the second arrived at least half as long after the
// first as the station sent it later, so that queries delayed in a queue (one, or a queue of them
// read at once) move no clock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stationregistry {

// A line for the device's trace page (or the common page, or an error report: text and caption):
// its text and colour (0x00BBGGRR; 0 the page's own).
struct TraceLine {
    enum Target : std::uint8_t { Page, Common, Error };
    std::string text;
    std::uint32_t colour = 0;
    Target target = Page;
    std::string caption;       // of an error report
    std::uint32_t station = 0; // a station module's line (its page), else the registrator's
    bool operator==(const TraceLine&) const = default;
};
constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

struct Outgoing {
    std::string host;
    std::string bytes;
};
struct Published {
    std::uint32_t station;
    int state; // 0 alive, 1 lost, 2 late
};
struct InputValue {
    std::uint32_t station;
    int input;    // 1 to 6
    double value; // floats clamped to +-999.5 beyond +-1000
    bool isFloat;
};
struct Actions {
    std::vector<Outgoing> send;
    std::vector<Published> states;
    std::vector<InputValue> inputs;
    std::vector<TraceLine> traces;
};

// What the configuration says of a station.
struct StationInfo {
    std::uint32_t id = 0;
    std::string address;     // the record's real address
    std::uint32_t port = 0;
    std::string name;
    bool started = true;     // the record is enabled (the module works)
};

// The configuration server's own station information, carried in every permission.
struct ServerInfo {
    std::uint32_t port = 0;
    std::string project;
};

// The time master's arithmetic for one station (ms values are ticks / 10 000, truncated).
class StationClock {
public:
    struct Result {
        std::int64_t difference = 0;
        std::int64_t clientInterval = 0, receiveInterval = 0;
        int flags = 0;
        std::optional<std::int64_t> base;       // set when a correction was considered
        std::optional<std::int64_t> correction; // set when one is to be sent
    };
    // A query with the client's server time C and the receive time R (ticks).
    Result query(std::int64_t clientTicks, std::int64_t receiveTicks);
    void reset() { *this = StationClock(); }

private:
    int m_Count = 0;
    std::int64_t m_Sum = 0;
    std::int64_t m_PrevClient = 0;
    std::int64_t m_PrevReceive = 0;
    std::optional<std::int64_t> m_PendingLarge; // a large difference waiting for its confirmation
};

// The time module's evaluator of a reference clock's time packets. A packet is 11 bytes: station
// id byte 0, a packet number, then a universal time: the year (16-bit), month, day, hour, minute
// and second (a byte each) and the milliseconds (16-bit). Packets numbered below 60 are collected:
// each gives the packet time minus the receive time (ms) for the module's input 0, and every 60th
// the mean of the 60 for its input 1. A packet numbered 60 or more is traced and starts the
// collection again.
class TimePacketEvaluator {
public:
    static constexpr std::size_t kSize = 11;
    struct Result {
        bool accepted = false;            // collected: a sign of life of the time module
        std::optional<double> difference; // input 0, ms (clamped to +-999.5 beyond +-1000)
        std::optional<double> mean;       // input 1, ms (clamped alike)
        std::vector<TraceLine> traces;
    };
    // Whether the bytes have a time packet's form (11 bytes, station id byte 0).
    static bool isTimePacket(std::string_view bytes);
    // A packet received at `receiveTicks`; nothing when the bytes are no time packet (their form,
    // or a time that does not exist).
    std::optional<Result> evaluate(std::string_view bytes, std::int64_t receiveTicks);
    void reset() { *this = TimePacketEvaluator(); }
    int collected() const { return m_Count; }

private:
    int m_Count = 0;
    std::int64_t m_Sum = 0;
};

class Registrar {
public:
    explicit Registrar(ServerInfo server) : m_Server(std::move(server)) {}

    // Adds or updates a station (its module); a station whose record is disabled is stopped.
    void setStation(const StationInfo& info, Actions& out);
    void removeStation(std::uint32_t id, Actions& out);

    // The modules of the complex that stand for no station (module records whose id no station
    // has; the time module, id 0, is not one): a message addressed to one is answered as a
    // station's module answers without its station record: refusals and session queries.
    void setBareModules(std::map<std::uint32_t, std::string> names) { m_Bare = std::move(names); }

    // One message from `host` received at `receiveTicks`.
    void message(const std::string& bytes, const std::string& host, std::int64_t receiveTicks, Actions& out);
    // The once-a-second tick.
    void tick(Actions& out);

    int state(std::uint32_t id) const;
    bool hasSession(std::uint32_t id) const;

private:
    struct Module {
        StationInfo info;
        int state = 1;
        int silent = 10;
        int republish = 0;
        std::int64_t sessionStart = 0;
        std::string sessionHost;
        StationClock clock;
    };
    bool handle(Module& m, const std::string& bytes, const std::string& host, std::int64_t r,
                Actions& out);
    bool redirect(const std::string& bytes, const std::string& host, std::int64_t r, Actions& out);
    bool handleBare(std::uint32_t id, const std::string& bytes, const std::string& host, std::int64_t r,
                    Actions& out);
    void setState(Module& m, int state, Actions& out);
    void answer(Module& m, const std::string& host, bool enable, Actions& out);
    static bool isLocal(const std::string& address);

    ServerInfo m_Server;
    std::map<std::uint32_t, Module> m_Modules;
    std::map<std::string, std::uint32_t> m_Hosts;
    std::map<std::uint32_t, std::string> m_Bare;
    int m_Ticks = 0;
};

} // namespace stationregistry
