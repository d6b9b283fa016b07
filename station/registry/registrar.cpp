/*
 * Decides which stations may hold a session, which of them are alive and how far their clocks must
 * be corrected. An incoming message is parsed, matched to a station by its id or, for some
 * registrations, by the sender's host, and answered by appending to the caller's Actions. An
 * accepted registration opens the session that time queries need, and both set back the silence
 * count that the tick raises. Losing a station ends its session and clears its clock history. The
 * calls share their maps without locking, so the caller must not let them overlap.
 */
#include "station/registry/registrar.h"

#include "station/gate/entrymessages.h"

#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/cp1251literal.h"

#include <cstdio>
#include <cstdlib>

namespace stationregistry {

using namespace stationentry;

namespace {
using runtime::detail::cp1251;

// The registrator's traces (Windows-1251).
constexpr auto kPermissionText = cp1251(u8"Выдаю разрешение ");
constexpr auto kRefusalText = cp1251(u8"Выдаю запрет ");
// A printf format: the length must be passed as long long and the host as a C string.
constexpr auto kReceivedText = cp1251(u8"Получено %lld байт от %s байт");
constexpr auto kFaultCaption = cp1251(u8"Р-Сервер времени");
constexpr auto kReadFaultText = cp1251(u8"OnRead Исключительная ситуация");
constexpr auto kAnonymousText = cp1251(u8"Анонимный вход host=%s describe=%s");
constexpr auto kSessionStartText = cp1251(u8"Начало сессии ");
constexpr auto kSessionGoesOnText = cp1251(u8"Продолжение сессии ");
constexpr auto kSessionEndText = cp1251(u8"Конец сессии ");
constexpr auto kSessionQueryText = cp1251(u8"Запрос сессии ");
constexpr auto kCorrectionText = cp1251(u8"Коррекция:Real=%d Soft=%d");

std::string received(std::size_t length, const std::string& host)
{
    // A long host name is cut at 199 characters; snprintf keeps the terminating zero inside the
    // array.
    char text[200];
    std::snprintf(text, sizeof text, kReceivedText.data(), static_cast<long long>(length), host.c_str());
    return text;
}

std::string localTime(std::int64_t ticks)
{
    CString text;
    CTimeUlvo(ticks).StringAsExist(text);
    return text.GetString();
}

constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kLargeLimit = 100000; // ms: beyond it a difference is corrected at once
constexpr std::int64_t kAgreement = 1000;    // ms: two large differences in a row must agree so

// The limits themselves pass unchanged: 1000 stays 1000, while 1001 becomes 999.5.
double clamp(double v) { return v > 1000 ? 999.5 : v < -1000 ? -999.5 : v; }
} // namespace

// ---- the time master

StationClock::Result StationClock::query(std::int64_t c, std::int64_t r)
{
    Result out;
    // A count of zero starts a new collection. The sum may still hold the last mean, or a part
    // collected before a large difference broke in, and must not enter the new mean.
    if (m_Count == 0)
        m_Sum = 0;
    // Both times are cut to whole milliseconds before subtracting, so 20000 and 19999 ticks give 2
    // - 1 = 1 ms although they lie one tick apart.
    const std::int64_t d = c / kTicksPerMs - r / kTicksPerMs;
    out.difference = d;
    // Zero stands for no earlier query. The first query after a reset therefore keeps both
    // intervals at 0 and gets the flags 4 and 8, together 12.
    if (m_PrevClient) {
        out.clientInterval = c / kTicksPerMs - m_PrevClient / kTicksPerMs;
        if (c < m_PrevClient)
            out.flags |= 1;
    }
    m_PrevClient = c;
    if (m_PrevReceive)
        out.receiveInterval = r / kTicksPerMs - m_PrevReceive / kTicksPerMs;
    m_PrevReceive = r;
    // The flags add up: intervals of 1000 ms at the client and 1100 ms here differ by 100, which
    // gives 2, and 1100 lies outside 950 to 1050, which gives 4, so 6 in all.
    if (std::llabs(out.receiveInterval - out.clientInterval) > 50)
        out.flags |= 2;
    if (out.receiveInterval < 950 || out.receiveInterval > 1050)
        out.flags |= 4;
    if (out.clientInterval < 950 || out.clientInterval > 1050)
        out.flags |= 8;

    bool averaged = false;
    std::int64_t base = 0;
    if (d >= -kLargeLimit && d <= kLargeLimit) {
        // A normal difference cancels a waiting large one, so the two large ones must follow each
        // other directly.
        m_PendingLarge.reset();
        m_Sum += d;
        if (++m_Count < 60)
            return out;
        // The division drops the fraction towards zero: a sum of -59 over 60 queries gives 0, and
        // no correction follows.
        base = m_Sum / 60;
        m_Sum = base;
        averaged = true;
    } else {
        // A large difference is corrected only when the next query agrees with it and came as
        // queries come, about as long after its predecessor as the station sent it later: one
        // query that waited in a queue, or a queue of them read at once, must not move a
        // station's clock.
        const bool inStep = out.clientInterval > 0 && 2 * out.receiveInterval >= out.clientInterval;
        // The newest difference replaces the waiting one. After 150000, a query with 150800 that
        // comes in step is corrected by 150800, while 152000 becomes the new candidate. Intervals
        // of 1000 ms at the client and 499 ms here are out of step, 500 ms is just enough. A first
        // query, or a client time that went back, is never in step.
        if (!m_PendingLarge || !inStep || std::llabs(*m_PendingLarge - d) > kAgreement) {
            m_PendingLarge = d;
            // What was collected of small differences is given up as well; the next mean needs 60
            // new queries.
            m_Count = 0;
            return out;
        }
        m_PendingLarge.reset();
        base = d;
    }
    out.base = base;
    if (base != 0) {
        // A mean of 6 to 99 ms is approached in steps of 5: 40 sends 5. A mean of 4 or 250 is sent
        // whole, and so is a confirmed large difference.
        std::int64_t correction = base;
        if (averaged && base >= 6 && base <= 99)
            correction = 5;
        else if (averaged && base <= -6 && base >= -99)
            correction = -5;
        out.correction = correction;
    }
    m_Count = 0;
    return out;
}

// ---- the time module's packets

bool TimePacketEvaluator::isTimePacket(std::string_view bytes)
{
    // The size is tested first, so byte 0 is not read from an empty message.
    return bytes.size() == kSize && bytes[0] == 0;
}

std::optional<TimePacketEvaluator::Result> TimePacketEvaluator::evaluate(std::string_view bytes, std::int64_t r)
{
    if (!isTimePacket(bytes))
        return std::nullopt;
    // The detour through an unsigned byte matters where char is signed: 0xE8 would otherwise turn
    // into a huge unsigned value.
    auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at])); };
    // The low byte comes first: 0xE8 0x03 is 1000.
    auto word = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    const unsigned number = byte(1);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(word(2));
    t.wMonth = static_cast<WORD>(byte(4));
    t.wDay = static_cast<WORD>(byte(5));
    t.wHour = static_cast<WORD>(byte(6));
    t.wMinute = static_cast<WORD>(byte(7));
    t.wSecond = static_cast<WORD>(byte(8));
    t.wMilliseconds = static_cast<WORD>(word(9));
    Result out;
    // Handled before the time is checked, so the fields are traced even when they form no valid
    // time. The result is not marked as accepted.
    if (number >= 60) {
        char text[120];
        std::snprintf(text, sizeof text, "Id=%u Time=%u:%u:%u.%u %u/%u/%u", number, unsigned(t.wHour),
                      unsigned(t.wMinute), unsigned(t.wSecond), unsigned(t.wMilliseconds), unsigned(t.wDay),
                      unsigned(t.wMonth), unsigned(t.wYear));
        out.traces.push_back({text, rgb(255, 0, 0)});
        reset();
        return out;
    }
    FILETIME ft{};
    // A time such as month 13 fails here and leaves the collected sum and count as they were.
    if (!SystemTimeToFileTime(&t, &ft))
        return std::nullopt;
    const auto packet = static_cast<std::int64_t>(win::fileTimeTicks(ft));
    const std::int64_t d = packet / kTicksPerMs - r / kTicksPerMs;
    out.accepted = true;
    out.difference = clamp(double(d));
    // The unclamped difference is summed: 5000 ms is reported as 999.5 but enters the mean as
    // 5000.
    m_Sum += d;
    if (++m_Count >= 60) {
        const std::int64_t mean = m_Sum / 60;
        char text[60];
        std::snprintf(text, sizeof text, "Median:%d", static_cast<int>(mean)); // its low 32 bits
        out.traces.push_back({text, rgb(0, 255, 0)});
        out.mean = clamp(double(mean));
        reset();
    }
    return out;
}

// ---- stations and sessions

bool Registrar::isLocal(const std::string& address)
{
    // Searching backwards from position 0 tests only the beginning of the string, so an address
    // with "127." further inside is not local.
    return address == "127.0.0.1" || address == "localhost" || address == "auto" || address.rfind("127.", 0) == 0;
}

int Registrar::state(std::uint32_t id) const
{
    auto it = m_Modules.find(id);
    return it == m_Modules.end() ? -1 : it->second.state;
}

bool Registrar::hasSession(std::uint32_t id) const
{
    auto it = m_Modules.find(id);
    // A start time of zero is the mark for no session throughout this class.
    return it != m_Modules.end() && it->second.sessionStart != 0;
}

void Registrar::setStation(const StationInfo& info, Actions& out)
{
    auto [it, fresh] = m_Modules.try_emplace(info.id);
    Module& m = it->second;
    // Must be read before the new record overwrites the old one, since the change between the two
    // decides whether a state is published. A new station that is disabled publishes nothing and
    // keeps state 1.
    const bool wasStarted = !fresh && m.info.started;
    if (!fresh && m.info.address != info.address)
        m_Hosts.erase(m.info.address);
    m.info = info;
    // When two stations share an address, the one set last is found by it.
    m_Hosts[info.address] = info.id;
    if (info.started && !wasStarted)
        setState(m, 0, out);
    else if (!info.started && wasStarted)
        setState(m, 1, out);
}

void Registrar::removeStation(std::uint32_t id, Actions& out)
{
    auto it = m_Modules.find(id);
    if (it == m_Modules.end())
        return;
    // Comes before the erasing, because it still needs the module's name and session host to send
    // a refusal.
    setState(it->second, 1, out);
    m_Hosts.erase(it->second.info.address);
    m_Modules.erase(it);
}

void Registrar::setState(Module& m, int state, Actions& out)
{
    if (state == 1 && m.sessionStart) {
        // The session ends: only the host that held it hears so.
        answer(m, m.sessionHost, false, out);
        // Cleared after the refusal, which needs the host. The clock forgets its history too, so
        // that the next session does not measure intervals from the old one. State 2 skips all
        // this: a late station keeps its session.
        m.sessionStart = 0;
        m.sessionHost.clear();
        m.clock.reset();
    }
    m.state = state;
    // Every publication restarts the count, so the periodic repeat in tick() runs from the latest
    // one. Calling with an unchanged state is therefore the way to repeat it.
    m.republish = 0;
    out.states.push_back({m.info.id, state});
}

void Registrar::answer(Module& m, const std::string& host, bool enable, Actions& out)
{
    out.traces.push_back({(enable ? kPermissionText.data() : kRefusalText.data()) + m.info.name + " " + host,
                          enable ? rgb(128, 255, 128) : rgb(255, 128, 128), TraceLine::Page, {}, m.info.id});
    out.send.push_back({host, enable ? permission(m.info.id, m.info.id, m.info.port, m_Server.port, m.info.name, m_Server.project)
                                     : refusal(m.info.id)});
}

void Registrar::message(const std::string& bytes, const std::string& host, std::int64_t r, Actions& out)
{
    const auto msg = parseEntryMessage(bytes);
    if (!msg) {
        out.traces.push_back({received(bytes.size(), host), rgb(255, 128, 128)});
        return;
    }
    // The full-width id where the record has one; the id byte otherwise.
    std::uint32_t station = msg->stationByte;
    if (msg->registration)
        station = msg->registration->station;
    else if (msg->timeQuery)
        station = msg->timeQuery->station;
    else if (station == 255) {
        // Id byte 255 without a full-width id: dropped, reported as an error.
        out.traces.push_back({kReadFaultText.data(), rgb(255, 0, 0), TraceLine::Error, kFaultCaption.data()});
        return;
    }
    bool handled = false;
    auto it = m_Modules.find(station);
    if (it != m_Modules.end() && station != 0)
        handled = handle(it->second, bytes, host, r, out);
    else if (station != 0 && m_Bare.count(station))
        handled = handleBare(station, bytes, host, r, out);
    // Covers ids that no module took. If unknown id 9 registers from the address of station 5,
    // station 5 handles it and its permission carries id 5. End registrations are left out, so
    // they cannot end another station's session this way.
    if (!handled && msg->type == TypeRegistration && !msg->end && station >= 2)
        handled = redirect(bytes, host, r, out);
    if (!handled)
        out.traces.push_back({received(bytes.size(), host), rgb(255, 128, 128)});
}

bool Registrar::redirect(const std::string& bytes, const std::string& host, std::int64_t r, Actions& out)
{
    auto it = m_Hosts.find(host);
    const long long found = it == m_Hosts.end() ? -1 : it->second;
    {
        const auto msg = parseEntryMessage(bytes);
        char text[200];
        std::snprintf(text, sizeof text, "RedirectOnSession %s Id(Query)=%d Id(Result)=%lld", host.c_str(),
                      msg ? int(msg->stationByte) : -1, found);
        out.traces.push_back({text});
    }
    // Ids 0 and 1 are not accepted as targets of a redirection.
    if (found <= 1)
        return false;
    auto module = m_Modules.find(static_cast<std::uint32_t>(found));
    // The module found has this host as its address, so handle() accepts the sender or refuses it,
    // and does not redirect a second time.
    return module != m_Modules.end() && handle(module->second, bytes, host, r, out);
}

bool Registrar::handleBare(std::uint32_t id, const std::string& bytes, const std::string& host, std::int64_t r,
                           Actions& out)
{
    const auto msg = parseEntryMessage(bytes);
    if (!msg)
        return false;
    // The caller has checked that the id exists; otherwise this access would add an empty name.
    const std::string& name = m_Bare[id];
    if (msg->type == TypeRegistration) {
        // Nobody registers as a module that has no station: a sender that is a station of its
        // own is redirected to it, any other refused.
        if (!msg->end) {
            auto it = m_Hosts.find(host);
            if (it != m_Hosts.end() && it->second != id && it->second > 1)
                return redirect(bytes, host, r, out);
        }
        out.traces.push_back({kRefusalText.data() + name + " " + host, rgb(255, 128, 128), TraceLine::Page, {}, id});
        out.send.push_back({host, refusal(id)});
        return true;
    }
    if (msg->type == TypeTimeQuery) {
        out.traces.push_back({kSessionQueryText.data() + name, rgb(128, 255, 128), TraceLine::Page, {}, id});
        out.send.push_back({host, sessionQuery(id)});
        return true;
    }
    out.traces.push_back({received(bytes.size(), host), rgb(255, 0, 0)});
    return false;
}

bool Registrar::handle(Module& m, const std::string& bytes, const std::string& host, std::int64_t r, Actions& out)
{
    const auto msg = parseEntryMessage(bytes);
    if (!msg)
        return false;
    // A started station that holds a session talks only through the session's host; a station
    // that was just started holds none yet and takes a registration by the rules below.
    if (!m.info.started || (m.state == 0 && m.sessionStart && host != m.sessionHost)) {
        answer(m, host, false, out);
        return true;
    }
    if (msg->type == TypeRegistration) {
        const bool anonymous = host == "127.0.0.1" || host == "auto";
        bool accepted = false;
        if (anonymous && isLocal(m.info.address)) {
            char text[300];
            // The text's host= gets the station's configured address and describe= the sender's
            // host.
            std::snprintf(text, sizeof text, kAnonymousText.data(), m.info.address.c_str(), host.c_str());
            out.traces.push_back({text, 0, TraceLine::Common});
            accepted = true;
        } else if (host == m.info.address) {
            accepted = true;
        }
        const bool ending = msg->end.has_value();
        if (!accepted) {
            if (!ending && host != m.info.address) {
                auto it = m_Hosts.find(host);
                // The sender's address belongs to another station, so that one takes the
                // registration. An end registration never gets here and is refused below.
                if (it != m_Hosts.end() && it->second != m.info.id && it->second > 1)
                    return redirect(bytes, host, r, out);
            }
            answer(m, host, false, out);
            return true;
        }
        if (ending) {
            out.traces.push_back({kSessionEndText.data(), rgb(255, 255, 128), TraceLine::Page, {}, m.info.id});
            // An orderly end takes the same path as a loss: if a session was open, its host is
            // sent a refusal.
            setState(m, 1, out);
            return true;
        }
        const auto& reg = *msg->registration;
        if (reg.kind > KindContinue) {
            setState(m, 1, out);
            return true;
        }
        out.traces.push_back({(reg.kind == KindStart ? kSessionStartText.data() : kSessionGoesOnText.data()) +
                                  localTime(reg.sessionStart),
                              rgb(255, 255, 128), TraceLine::Page, {}, m.info.id});
        if (m.info.started) {
            m.sessionStart = reg.sessionStart;
            // The host is kept as it arrived. For an anonymous entry it may differ from the
            // configured address, and later messages are compared with this value.
            m.sessionHost = host;
            m.silent = 0;
            if (m.state != 0)
                setState(m, 0, out);
        } else {
            setState(m, 1, out);
        }
        answer(m, host, m.info.started, out);
        return true;
    }
    if (msg->type == TypeTimeQuery) {
        // Without a session, or from a host that does not hold it, the query does not reach the
        // clock, so strange times cannot enter the mean.
        if (!m.sessionStart || host != m.sessionHost) {
            out.traces.push_back({kSessionQueryText.data() + m.info.name, rgb(128, 255, 128), TraceLine::Page, {}, m.info.id});
            out.send.push_back({host, sessionQuery(m.info.id)});
            return true;
        }
        const StationClock::Result t = m.clock.query(msg->timeQuery->serverTime, r);
        const std::uint32_t id = m.info.id;
        out.inputs.push_back({id, 1, clamp(double(t.difference)), true});
        out.inputs.push_back({id, 3, double(t.clientInterval), false});
        out.inputs.push_back({id, 4, double(t.receiveInterval), false});
        out.inputs.push_back({id, 5, double(t.receiveInterval - t.clientInterval), false});
        out.inputs.push_back({id, 6, double(t.flags), false});
        // Tests whether a base was set, not its value: a mean of 0 is still published on input 2,
        // though no correction is sent.
        if (t.base) {
            out.inputs.push_back({id, 2, clamp(double(*t.base)), true});
            if (t.correction) {
                out.send.push_back({host, timeCorrection(id, *t.correction)});
                // Small corrections sent whole stay untraced: 4 ms is not traced, while 40 ms sent
                // as 5 is, and so is 250 ms.
                if (*t.correction != *t.base || *t.correction > 10 || *t.correction < -10)
                {
                    char text[100]; // the low 32 bits of each, as the trace always showed them
                    std::snprintf(text, sizeof text, kCorrectionText.data(), static_cast<int>(*t.base),
                                  static_cast<int>(*t.correction));
                    out.traces.push_back({text, 0, TraceLine::Page, {}, id});
                }
            }
        }
        m.silent = 0;
        // A station with a session can only be late here, since state 1 would have ended the
        // session.
        if (m.state != 0)
            setState(m, 0, out);
        return true;
    }
    // Other types, such as a correction, end here. Returning false makes message() trace a line of
    // its own as well.
    out.traces.push_back({received(bytes.size(), host), rgb(255, 0, 0)});
    return false;
}

void Registrar::tick(Actions& out)
{
    ++m_Ticks;
    for (auto& [id, m] : m_Modules) {
        // The count is tested before it is raised. After a sign of life sets it to 0, the 7th tick
        // finds 6 and publishes state 2, and the 11th finds 10 and publishes state 1. Lost
        // stations are no longer counted.
        if (m.state == 0 || m.state == 2) {
            if (m.silent > 9)
                setState(m, 1, out);
            else if (m.silent > 5)
                setState(m, 2, out);
            ++m.silent;
        }
        // Lost stations are repeated too; their session is already cleared, so no second refusal
        // goes out.
        if (++m.republish >= 20)
            setState(m, m.state, out);
    }
}

} // namespace stationregistry
