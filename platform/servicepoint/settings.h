#pragma once
// Settings of one router. The component fills them from its start arguments and the registry;
// tests fill them directly.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace servicepoint {

// The word by which the configuration server is named as a host.
inline constexpr const char kConfigServerHost[] = "serverconfig";
// The service name of the router's own messages ("loop" events).
inline constexpr const char kLoopService[] = "loop";
// The default port of the HTTP face.
inline constexpr int kDefaultHttpPort = 10003;
// The path of the HTTP face.
inline constexpr const char kHttpPath[] = "/servicepoint";

struct Settings {
    // This station's instance name: the first name the router answers to and the sender host of
    // its own messages. Required.
    std::string instanceName;
    // Further names of this station: project name, addresses (see localAddresses()).
    std::vector<std::string> hostNames;
    // This station is the configuration server: the router also answers to "serverconfig" and
    // answers the other routers' registration queries.
    bool configServer = false;
    // The configuration server's address: the "target" of the loop events (none when empty).
    std::string serverAddress;

    // The broker; an empty host means no broker (delivery inside this process only).
    std::string brokerHost;
    int brokerPort = 1883;
    // The login: the user name the router logs in as and sends under (see senderName()), and a
    // file whose first line is its password (none when empty). The password is read at each
    // connection attempt and never traced.
    std::string brokerUser;
    std::string brokerPasswordFile;
    // TLS to the broker: on when a CA file is given (the certificates that vouch for the broker);
    // a client certificate and its key where the broker asks for one.
    std::string brokerCaFile;
    std::string brokerCertFile;
    std::string brokerKeyFile;
    int keepAliveSeconds = 10;
    // Pause before a new connection attempt after a failure: doubles from the first value up to
    // the second.
    int reconnectMinMs = 250;
    int reconnectMaxMs = 5000;
    // A connection attempt that has not completed in this time is given up and retried.
    int connectTimeoutMs = 10000;

    // The HTTP face: the first router of the station that binds the port serves it; 0: none. It
    // shows the station's names, broker and services: loopback unless an address is named.
    int httpPort = kDefaultHttpPort;
    std::string httpAddress = "127.0.0.1";

    // Period of the registration in the network ("querynetregister", then "netregister" when the
    // configuration server's router answered).
    int registerIntervalMs = 10000;

    // Bounds: messages and bytes waiting for one client, and for the broker while it is away;
    // the size of one message (data, context and body together).
    std::size_t clientQueueMessages = 10000;
    std::size_t clientQueueBytes = 64u << 20;
    std::size_t outboxMessages = 10000;
    std::size_t outboxBytes = 64u << 20;
    std::size_t maxMessageBytes = 16u << 20;

    // Where the router writes its trace lines (any thread); none when empty.
    std::function<void(std::string_view)> trace;

    // Defaults with the long waits (registration period) divided by the process time scale.
    static Settings defaults();

    // The name this router sends under, logs in to the broker as, and answers to besides its
    // other names: "serverconfig" on the configuration server (a name a broker can reserve for
    // it), else brokerUser, else the instance name. Readers are told it as the sender's host.
    std::string senderName() const;
    // Everything that makes two routers of one process different (Router::obtain shares one
    // router per key).
    std::string key() const;
};

// The IPv4 addresses of this machine's interfaces that are up, loopback included, as dotted
// texts.
std::vector<std::string> localAddresses();

} // namespace servicepoint
