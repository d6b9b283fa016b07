#pragma once
// The scripted configuration service: plays "rt_tyvela" on the host "serverconfig" and answers
// the stations' registration requests ("ip=...&net=...&id=...&type=...&name=...") as the test
// tells it: with the station's data, with a refusal, with any data at all (hostile answers), or
// not at all. Pings are echoed unless switched off. Every request is recorded.
//
// It attaches through whatever router the test gives (RouterPeer::Attach): the router component
// (servicepointentry.h, with "/nameinst=serverconfig") or a router of the core.
#include "tests/support/routerpeer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A registration request as the service received it.
struct RegistrationRequest {
    std::string data;
    std::string context;
    // Its keys, as they stand.
    std::string ip, net, id, type, name;
};

class ConfigService {
public:
    // The station's data in a successful answer. Texts left empty and a port of 0 are left out;
    // "erase", "devices" and "alias" travel percent-encoded.
    struct Station {
        std::string ip = "10.0.0.5";
        int port = 0;
        std::string name = "st05";
        std::string instance = "st05";
        int id = 5;
        std::string erase;
        std::string guids;
        std::string devices;
        std::string alias;
        std::string tm; // the server time: hexadecimal ticks (see hexTime)
    };

    static constexpr const char* kService = "rt_tyvela";
    static constexpr const char* kHost = "serverconfig";

    explicit ConfigService(RouterPeer::Attach attach, std::string echoName = "prj");
    bool attached() const { return m_peer.attached(); }

    // What the following requests get.
    void answer(const Station& station);
    void refuse(std::string error, std::string log = {});
    void answerWith(std::string data);
    // No answer to requests; pings are still echoed unless `echoPings` is false.
    void silent(bool echoPings = true);

    std::vector<RegistrationRequest> requests() const;
    // Waits until a request has come (true), or the time ran out.
    bool waitForRequest(std::chrono::milliseconds timeout, RegistrationRequest* first = nullptr) const;

    RouterPeer& peer() { return m_peer; }

    // The data of a successful answer.
    static std::string answerData(const Station& station);
    // A time as "tm" carries it: the 64-bit tick count in hexadecimal.
    static std::string hexTime(long long ticks);

private:
    std::vector<RouterPeer::Reply> onRequest(const PeerMessage& request);

    mutable std::mutex m_mutex;
    bool m_answers = true;
    std::string m_reply;
    std::vector<RegistrationRequest> m_requests;
    std::string m_echoName;
    RouterPeer m_peer; // last: it may call back as soon as it is attached
};

} // namespace testsupport
