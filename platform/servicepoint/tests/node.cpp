// A router in a process of its own, for the two-process tests and the benchmark.
//
//   servicepoint_node --instance NAME [--names a,b] [--config-server] [--broker HOST:PORT]
//                     [--password-file PATH] [--http-port N] [--register-ms N]
//                     --service NAME [--service NAME ...]
//
// Each service is played by the scripted peer: "ping=..." gets "echo=...", data beginning "echo"
// is answered with the same data and body, a "prefix=1" request gets three answers. Output lines:
//   READY                              the broker connection and the subscriptions are up
//   MSG <service> <data> <context> <body> <sender host> <sender service>   every message a
//                                      service received (hexadecimal, "-" for empty)
// Input lines:
//   send <host> <service> <data> <context> <body>   (hexadecimal) sent by the first service
//   burst <host> <service> <n>         n messages "seq=<i>" with the first service's context
//   quit
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/tests/hex.h"
#include "tests/support/routerpeer.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::mutex g_out;

void say(const std::string& line)
{
    std::lock_guard l(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    servicepoint::Settings s;
    s.httpPort = 0;
    s.registerIntervalMs = 200;
    std::vector<std::string> services;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--instance") {
            s.instanceName = next();
        } else if (a == "--names") {
            s.hostNames = split(next(), ',');
        } else if (a == "--config-server") {
            s.configServer = true;
        } else if (a == "--broker") {
            std::string b = next();
            auto colon = b.rfind(':');
            s.brokerHost = b.substr(0, colon);
            s.brokerPort = colon == std::string::npos ? 1883 : std::atoi(b.c_str() + colon + 1);
        } else if (a == "--password-file") {
            s.brokerPasswordFile = next();
        } else if (a == "--http-port") {
            s.httpPort = std::atoi(next().c_str());
        } else if (a == "--register-ms") {
            s.registerIntervalMs = std::atoi(next().c_str());
        } else if (a == "--service") {
            services.push_back(next());
        } else {
            std::fprintf(stderr, "servicepoint_node: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (services.empty()) {
        std::fprintf(stderr, "servicepoint_node: no --service\n");
        return 2;
    }
    s.trace = [](std::string_view t) { std::fprintf(stderr, "%.*s\n", int(t.size()), t.data()); };

    servicepoint::Router router(s);
    std::vector<std::unique_ptr<testsupport::RouterPeer>> peers;
    for (const std::string& name : services) {
        auto peer = std::make_unique<testsupport::RouterPeer>(router, name, s.instanceName);
        peer->on("echo", [](const testsupport::PeerMessage& m) {
            return std::vector<testsupport::RouterPeer::Reply>{{m.data, m.body}};
        });
        peer->on("prefix=1", std::vector<testsupport::RouterPeer::Reply>{
                                 {"vector=1&count=1&idx=0", sptest::bytes("\x01\x00\xE0")},
                                 {"vector=1&count=1&idx=1", sptest::bytes("\xFF\x00\x02")},
                                 {"vector=1&count=0&idx=2", ""}});
        peer->onReceived([name](const testsupport::PeerMessage& m) {
            say("MSG " + name + " " + sptest::toHex(m.data) + " " + sptest::toHex(m.context) + " " +
                sptest::toHex(m.body) + " " + sptest::toHex(m.senderHost) + " " + sptest::toHex(m.senderService));
        });
        peers.push_back(std::move(peer));
    }
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!router.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    if (!router.ready()) {
        std::fprintf(stderr, "servicepoint_node: the broker connection did not come up\n");
        return 1;
    }
    say("READY");

    std::string line;
    while (std::getline(std::cin, line)) {
        auto w = split(line, ' ');
        if (w.empty())
            continue;
        if (w[0] == "quit")
            break;
        if (w[0] == "send" && w.size() == 6) {
            bool ok = peers.front()->send(sptest::fromHex(w[1]), sptest::fromHex(w[2]), sptest::fromHex(w[3]),
                                          sptest::fromHex(w[4]), sptest::fromHex(w[5]));
            say(ok ? "SENT" : "REFUSED");
        } else if (w[0] == "burst" && w.size() == 4) {
            int n = std::atoi(w[3].c_str());
            std::string host = sptest::fromHex(w[1]), service = sptest::fromHex(w[2]);
            int accepted = 0;
            for (int k = 0; k < n; ++k)
                accepted += peers.front()->send(host, service, "seq=" + std::to_string(k), peers.front()->context());
            say("BURST " + std::to_string(accepted));
        } else {
            say("? " + line);
        }
    }
    peers.clear();
    return 0;
}
