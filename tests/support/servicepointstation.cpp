// A station in a process of its own: a router made through the "ServicePoint" component (broker
// and HTTP face from the station settings of the registry, shared with the test through the
// inherited environment), with scripted services on it.
//
//   ulvo_servicepoint_station --options "<start arguments>" [--wait-broker]
//                             [--service NAME ...] [--config-answer DATA | --config-refuse ERROR |
//                             --config-silent]
//
// Each --service is played by the scripted peer: data beginning "echo" is answered with the same
// data and body, a "prefix=1" request gets three answers, pings are echoed. With a --config-...
// option the configuration service "rt_tyvela" runs too (the options then name the station
// "serverconfig"). Output lines:
//   READY                       the services are attached (with --wait-broker: and the router
//                               reported its broker connection)
//   MSG <service> <data> <context> <body> <sender host> <sender service>   each message a
//                               service received (hexadecimal, "-" for empty)
//   REQUEST <data>              each registration request (hexadecimal)
// Input lines:
//   send <host> <service> <data> <context> <body>   (hexadecimal) sent by the first service
//   quit
#include "platform/servicepoint/tests/hex.h"
#include "tests/support/configservice.h"
#include "tests/support/servicepointentry.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

std::mutex g_out;

void say(const std::string& line)
{
    std::lock_guard l(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool connected(const PeerMessage& m)
{
    return m.isLoopEvent() && m.data.find("event=onconnect") != std::string::npos &&
           m.data.find("result=1") != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    std::string options = "/server=127.0.0.1 /http=0 /cmd=0";
    bool waitBroker = false;
    std::vector<std::string> services;
    enum class Config { None, Answer, Refuse, Silent } config = Config::None;
    std::string configText;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--options") {
            options = next();
        } else if (a == "--wait-broker") {
            waitBroker = true;
        } else if (a == "--service") {
            services.push_back(next());
        } else if (a == "--config-answer") {
            config = Config::Answer;
            configText = next();
        } else if (a == "--config-refuse") {
            config = Config::Refuse;
            configText = next();
        } else if (a == "--config-silent") {
            config = Config::Silent;
        } else {
            std::fprintf(stderr, "ulvo_servicepoint_station: unknown argument %s\n", a.c_str());
            return 2;
        }
    }

    // The station's name, as its services give it in their replies.
    std::string host = "station";
    if (const auto at = options.find("/nameinst="); at != std::string::npos)
        host = options.substr(at + 10, options.find(' ', at) - (at + 10));


    {
        testsupport::ServicePointEntry entry(options);
        if (!entry.created()) {
            std::fprintf(stderr, "ulvo_servicepoint_station: no router component\n");
            return 1;
        }
        std::unique_ptr<testsupport::ConfigService> configService;
        if (config != Config::None) {
            configService = std::make_unique<testsupport::ConfigService>(entry.attacher());
            if (config == Config::Answer)
                configService->answerWith(configText);
            else if (config == Config::Refuse)
                configService->refuse(configText);
            else
                configService->silent();
            configService->peer().onReceived([](const PeerMessage& m) {
                if (m.data.rfind("ip=", 0) == 0)
                    say("REQUEST " + sptest::toHex(m.data));
            });
        }
        std::vector<std::unique_ptr<RouterPeer>> peers;
        for (const std::string& name : services) {
            auto peer = std::make_unique<RouterPeer>(entry.attacher(), name, host);
            peer->on("echo", [](const PeerMessage& m) { return std::vector<RouterPeer::Reply>{{m.data, m.body}}; });
            peer->on("prefix=1", std::vector<RouterPeer::Reply>{{"vector=1&count=1&idx=0", sptest::bytes("\x01\x00\xE0")},
                                                                {"vector=1&count=1&idx=1", sptest::bytes("\xFF\x00\x02")},
                                                                {"vector=1&count=0&idx=2", ""}});
            peer->onReceived([name](const PeerMessage& m) {
                say("MSG " + name + " " + sptest::toHex(m.data) + " " + sptest::toHex(m.context) + " " +
                    sptest::toHex(m.body) + " " + sptest::toHex(m.senderHost) + " " + sptest::toHex(m.senderService));
            });
            peers.push_back(std::move(peer));
        }
        RouterPeer* first = !peers.empty() ? peers.front().get() : configService ? &configService->peer() : nullptr;
        if (waitBroker && (!first || !first->waitFor(connected, 60s))) {
            std::fprintf(stderr, "ulvo_servicepoint_station: the broker connection did not come up\n");
            return 1;
        }
        say("READY");

        std::string line;
        while (std::getline(std::cin, line)) {
            const auto w = words(line);
            if (w.empty())
                continue;
            if (w[0] == "quit")
                break;
            if (w[0] == "send" && w.size() == 6 && first) {
                const bool ok = first->send(sptest::fromHex(w[1]), sptest::fromHex(w[2]), sptest::fromHex(w[3]),
                                            sptest::fromHex(w[4]), sptest::fromHex(w[5]));
                say(ok ? "SENT" : "REFUSED");
            } else {
                say("? " + line);
            }
        }
        peers.clear();
        configService.reset();
    }
    return 0;
}
