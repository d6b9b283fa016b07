#include "tests/support/configservice.h"

#include "platform/servicepoint/envelope.h"

#include <cstdio>
#include <thread>

namespace testsupport {

ConfigService::ConfigService(RouterPeer::Attach attach, std::string echoName)
    : m_reply(answerData(Station{})), m_echoName(echoName), m_peer(std::move(attach), kService, kHost)
{
    m_peer.answerPings(true, m_echoName);
    m_peer.on("ip=", [this](const PeerMessage& m) { return onRequest(m); });
}

void ConfigService::answer(const Station& station)
{
    answerWith(answerData(station));
}

void ConfigService::refuse(std::string error, std::string log)
{
    std::string data = "error=" + servicepoint::encodeValue(error);
    if (!log.empty())
        data += "&log=" + servicepoint::encodeValue(log);
    answerWith(std::move(data));
}

void ConfigService::answerWith(std::string data)
{
    std::lock_guard l(m_mutex);
    m_answers = true;
    m_reply = std::move(data);
}

void ConfigService::silent(bool echoPings)
{
    {
        std::lock_guard l(m_mutex);
        m_answers = false;
    }
    m_peer.answerPings(echoPings, m_echoName);
}

std::vector<RegistrationRequest> ConfigService::requests() const
{
    std::lock_guard l(m_mutex);
    return m_requests;
}

bool ConfigService::waitForRequest(std::chrono::milliseconds timeout, RegistrationRequest* first) const
{
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard l(m_mutex);
            if (!m_requests.empty()) {
                if (first)
                    *first = m_requests.front();
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<RouterPeer::Reply> ConfigService::onRequest(const PeerMessage& m)
{
    const std::string q = "?" + m.data;
    auto key = [&](const char* k) { return servicepoint::queryValue(q, k).value_or(""); };
    RegistrationRequest r{m.data, m.context, key("ip"), key("net"), key("id"), key("type"), key("name")};
    std::lock_guard l(m_mutex);
    m_requests.push_back(std::move(r));
    if (!m_answers)
        return {};
    return {{m_reply, {}}};
}

std::string ConfigService::answerData(const Station& s)
{
    std::string d;
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty())
            return;
        if (!d.empty())
            d += '&';
        d += key;
        d += '=';
        d += value;
    };
    add("ip", s.ip);
    if (s.port != 0)
        add("port", std::to_string(s.port));
    add("name", s.name);
    add("instance", s.instance);
    add("id", std::to_string(s.id));
    add("erase", servicepoint::encodeValue(s.erase));
    add("guids", s.guids);
    add("devices", servicepoint::encodeValue(s.devices));
    add("alias", servicepoint::encodeValue(s.alias));
    add("tm", s.tm);
    return d;
}

std::string ConfigService::hexTime(long long ticks)
{
    char text[20];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(ticks));
    return text;
}

} // namespace testsupport
