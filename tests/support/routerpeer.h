#pragma once
// The scripted router peer: plays one service on the service point router (for instance
// "rt_tyvela" on the host "serverconfig") and answers requests as the test tells it.
//
// Requests are matched by the beginning of their data; the first rule that matches gives the
// answers. An ordinary request is answered to its sender as the router reports it (never to the
// host or service its context names), with the context "?host=<own host>&service=<own service>"
// followed by the asker's other keys. A request whose data begins "prefix=1" is answered to its
// "rethost" and "retpoint", with the request's context followed by the answer's keys, "HTTPEOF" on
// the last answer. "ping=..." is answered with "echo=<name>" unless switched off. The router's
// "loop" events and every other message are only recorded.
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/servicepoint.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace servicepoint {
class Router;
}

namespace testsupport {

struct PeerMessage {
    std::string data;
    std::string context;
    std::string body;
    // Who sent it, as the router reports it (ServicePointSender).
    std::string senderHost;
    std::string senderService;
    bool routerEvent = false;
    // One of the router's own loop events.
    bool isLoopEvent() const { return routerEvent; }
};

class RouterPeer final : public IServicePointClient {
public:
    struct Reply {
        std::string data;
        std::string body;
    };
    using Script = std::function<std::vector<Reply>(const PeerMessage& request)>;
    using Attach = std::function<BOOL(IServicePointClient*, IServicePointRouter**)>;

    // Attaches through `attach` (an entry's AttachClient) as `service`; `ownHost` is the host
    // named in the answers' context.
    RouterPeer(Attach attach, std::string service, std::string ownHost);
    RouterPeer(servicepoint::Router& router, std::string service, std::string ownHost);
    // Detaches.
    ~RouterPeer();
    RouterPeer(const RouterPeer&) = delete;
    RouterPeer& operator=(const RouterPeer&) = delete;

    bool attached() const;

    // Requests whose data begins with `dataPrefix` get these answers (none: no answer).
    void on(std::string dataPrefix, std::vector<Reply> replies);
    // ... or the answers the script gives for each request.
    void on(std::string dataPrefix, Script script);
    // Answers "ping=..." with "echo=<name>" (the own host when empty); on from the start.
    void answerPings(bool answer, std::string name = {});

    // Also tells `observer` of every message received (on the router's thread, in order).
    void onReceived(std::function<void(const PeerMessage&)> observer);

    // Everything received, oldest first; a request is here before its answer is sent.
    std::vector<PeerMessage> received() const;
    // The same without the router's own loop events.
    std::vector<PeerMessage> messages() const;
    // Waits until a message received so far or later satisfies `match` and has been answered;
    // false when the time ran out. `found` gets the first such message.
    bool waitFor(const std::function<bool(const PeerMessage&)>& match, std::chrono::milliseconds timeout,
                 PeerMessage* found = nullptr) const;
    // Sends a message of its own; false when it was not accepted.
    bool send(const std::string& host, const std::string& service, const std::string& data,
              const std::string& context, const std::string& body = {});
    bool send(const servicepoint::Outgoing& message);
    // The reply address of this peer: "?host=<own host>&service=<own service>".
    std::string context() const;
    const std::string& service() const { return m_service; }

    // IServicePointClient
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

private:
    struct Rule {
        std::string prefix;
        Script script;
    };
    void handle(const PeerMessage& m);

    const std::string m_service;
    const std::string m_host;
    IServicePointRouter* m_router = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Rule> m_rules;
    bool m_answerPings = true;
    std::string m_pingName;
    std::vector<PeerMessage> m_received;
    std::size_t m_handled = 0; // the first m_handled of m_received have been answered
    std::function<void(const PeerMessage&)> m_observer;
    std::mutex m_readMutex; // one reader at a time keeps the order of the answers
};

} // namespace testsupport
