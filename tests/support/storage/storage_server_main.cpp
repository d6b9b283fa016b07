// The test storage server as a process of its own, for tests that need more than one process or
// kill one.
//
//   ulvo_storage_server writer --root DIR [--per N] [--train N] [--flush K] [--step TICKS] [--base TICKS]
//       A primary vault (parameter 1.1) with the vault service, written without end: trains of N
//       events (default 20), flushed every K trains (default 5), each event's value its sequence
//       number and its time BASE (default: a day 400 days ago) plus the number times TICKS. At start it
//       reads its vault back through GetSegment (after the service has rebuilt a failed index)
//       and writes the numbers found, one a line, to DIR/readback.txt, then prints
//       "ready <next number>". It prints "flushed <number>" after each flush (every event up to
//       it is in the files), "work" when the service starts file work on the vault, "index" when
//       an index write follows.
//
//   ulvo_storage_server serve --root DIR --number N --port P [--config-port P] [--copy]
//                             [--source N:PORT] [--peers LIST] [--per N]
//       A storage server with the storage proxy listening on P (station "station<N>" on
//       127.0.0.1). Prints "ready". Commands on its input, one a line, each answered by one line:
//         insert <gid> <count> <start> <step>   events into a primary vault, then flushed: "ok"
//         read <gid>                            "events <n> <sum of values> <first time> <last time>"
//         dump <gid>                            "event <time> <value>" lines, then "end"
//         stats                                 the storage interface's counters
//         counters                              the server's counters
//         quit                                  ends cleanly
#include "tests/support/storage/storageserver.h"

#include "platform/storewire/storewire.h"
#include "platform/win/time.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::map<std::string, std::string> options(int argc, char** argv)
{
    std::map<std::string, std::string> o;
    for (int i = 2; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0)
            continue;
        key = key.substr(2);
        if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
            o[key] = argv[++i];
        else
            o[key] = "1";
    }
    return o;
}

void say(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(1, text.data(), text.size());
}

constexpr DWORD kGid = 0x00010001; // parameter 1.1

// ---- writer

int writer(const std::map<std::string, std::string>& o)
{
    teststorage::Options options;
    options.root = o.at("root");
    options.eventsPerSegment = o.count("per") ? unsigned(std::stoul(o.at("per"))) : 50;
    options.maxDays = 100000; // nothing is utilised: every event must stay
    const unsigned train = o.count("train") ? unsigned(std::stoul(o.at("train"))) : 20;
    const unsigned flushEvery = o.count("flush") ? unsigned(std::stoul(o.at("flush"))) : 5;
    const LONGLONG step = o.count("step") ? std::stoll(o.at("step")) : 3 * 60 * 10000000LL;
    teststorage::StorageServer server(options);
    if (!server.started())
        return 2;
    server.m_OnServiceFolder = [] { say("work"); };
    server.m_OnIndexWrite = [] { say("index"); };
    const LONGLONG base = o.count("base") ? std::stoll(o.at("base"))
                                          : (_Now().m_Ticks / CTimeUlvoBase::Day - 400) * CTimeUlvoBase::Day;

    // Back after a crash: the service builds a failed index again first.
    bool failed = true;
    for (int i = 0; i < 30000 && failed; ++i) {
        // Touched while it waits, so that the service does not close it as idle.
        server.call([&] {
            CVaultEvents* v = server.vault(kGid);
            v->Touch();
            failed = v->IsIndexFail() != 0;
        });
        if (failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<CValueEvent> events;
    std::string log;
    server.call([&] {
        server.vault(kGid);
        events = server.readAll(kGid, &log);
    });
    std::ofstream(options.root + "/readback.log") << log;
    DWORD next = 1;
    {
        std::ofstream out(options.root + "/readback.txt");
        for (const CValueEvent& e : events) {
            out << e.m_Value << " " << e.m_Time.m_Ticks << "\n";
            next = std::max<DWORD>(next, e.m_Value + 1);
        }
    }
    say("ready " + std::to_string(next) + (failed ? " failed" : ""));
    // Ends with the test that started it.
    const pid_t parent = ::getppid();
    for (unsigned round = 0; ::getppid() == parent; ++round) {
        server.call([&] {
            CVectorEvent* v = CVectorEvent::Create(train, "writer");
            for (unsigned i = 0; i < train; ++i, ++next)
                v->Put(CValueEvent(base + LONGLONG(next) * step, next));
            CShortTrainVectorEvent t;
            t.insert(v);
            server.primary(kGid)->Insert(t);
            if ((round + 1) % flushEvery == 0) {
                server.primary(kGid)->FlushData();
                say("flushed " + std::to_string(next - 1));
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// ---- serve

void setSetting(DWORD number, const char* name, DWORD value)
{
    CString path;
    path.Format("%s\\StoreProxy\\%u", project::GetPathRegistry().GetString(), number);
    CRegVar reg(HKEY_CURRENT_USER, path);
    reg.m_Value = value;
    reg.m_VarName = name;
    reg.Save();
}

void setSetting(DWORD number, const char* name, const std::string& value)
{
    CString path;
    path.Format("%s\\StoreProxy\\%u", project::GetPathRegistry().GetString(), number);
    CRegVar reg(HKEY_CURRENT_USER, path);
    reg.m_Value = value.c_str();
    reg.m_VarName = name;
    reg.Save();
}

CRegInfoStation station(DWORD number, unsigned port)
{
    CRegInfoStation s{};
    s.Ид = INT(number);
    s.m_Port = INT(port);
    std::snprintf(s.m_Name, sizeof s.m_Name, "station%u", number);
    std::snprintf(s.m_Address, sizeof s.m_Address, "127.0.0.1");
    return s;
}

int serve(const std::map<std::string, std::string>& o)
{
    const DWORD number = DWORD(std::stoul(o.at("number")));
    const unsigned port = unsigned(std::stoul(o.at("port")));
    setSetting(number, "Port", DWORD(port));
    if (o.count("config-port"))
        setSetting(number, "ConfigPort", DWORD(std::stoul(o.at("config-port"))));
    setSetting(number, "Peers", o.count("peers") ? o.at("peers") : std::string());
    const CRegInfoStation self = station(number, port);
    const CRegInfoStation config = station(1, o.count("config-port") ? unsigned(std::stoul(o.at("config-port"))) : port);
    CGID_UserUlvo::SetUser(number, &self, &config);

    teststorage::Options options;
    options.root = o.at("root");
    options.copy = o.count("copy") != 0;
    options.proxy = true;
    options.number = number;
    options.eventsPerSegment = o.count("per") ? unsigned(std::stoul(o.at("per"))) : 100;
    if (o.count("source")) {
        const std::string source = o.at("source");
        const auto colon = source.find(':');
        options.source.m_Number = DWORD(std::stoul(source.substr(0, colon)));
        options.source.m_Port = htons(WORD(std::stoul(source.substr(colon + 1))));
        inet_pton(AF_INET, "127.0.0.1", &options.source.m_Address);
        std::snprintf(options.source.m_Name, sizeof options.source.m_Name, "station%u", options.source.m_Number);
    }
    teststorage::StorageServer server(options);
    if (!server.started()) {
        say("failed");
        return 2;
    }
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        if (command == "insert") {
            DWORD gid = 0;
            unsigned count = 0;
            LONGLONG start = 0, step = 0;
            in >> gid >> count >> start >> step;
            server.call([&] {
                CVaultEventsOrig* v = server.primary(gid);
                for (unsigned done = 0; done < count;) {
                    const unsigned n = std::min(count - done, 1000u);
                    CVectorEvent* e = CVectorEvent::Create(n, "serve");
                    for (unsigned i = 0; i < n; ++i, ++done)
                        e->Put(CValueEvent(start + LONGLONG(done) * step, done + 1));
                    v->Insert(e);
                }
                v->FlushData();
            });
            say("ok");
        } else if (command == "read" || command == "dump") {
            DWORD gid = 0;
            in >> gid;
            std::vector<CValueEvent> events;
            server.call([&] { events = server.readThrough(gid); });
            if (command == "dump") {
                for (const CValueEvent& e : events)
                    say("event " + std::to_string(e.m_Time.m_Ticks) + " " + std::to_string(e.m_Value));
                say("end");
            } else {
                unsigned long long sum = 0;
                for (const CValueEvent& e : events)
                    sum += e.m_Value;
                say("events " + std::to_string(events.size()) + " " + std::to_string(sum) + " " +
                    std::to_string(events.empty() ? 0 : events.front().m_Time.m_Ticks) + " " +
                    std::to_string(events.empty() ? 0 : events.back().m_Time.m_Ticks));
            }
        } else if (command == "stats") {
            const RootUDP::CStatistics s = RootUDP::Statistics();
            std::ostringstream out;
            out << "stats received=" << s.received << " strangers=" << s.strangers << " truncated=" << s.truncated
                << " oversized=" << s.oversized << " malformed=" << s.malformed << " badkind=" << s.badKind
                << " unasked=" << s.unasked << " fragments=" << s.fragments << " full=" << s.channelsFull
                << " sent=" << s.sent << " sendfailed=" << s.sendFailed;
            say(out.str());
        } else if (command == "counters") {
            const teststorage::Counters c = server.counters();
            std::ostringstream out;
            out << "counters requests=" << c.requests << " answers=" << c.answersSent << " inserts=" << c.inserts
                << " fails=" << c.fails << " descriptions=" << c.descriptions << " channels=" << c.channels
                << " lists=" << c.lists;
            say(out.str());
        } else {
            say("unknown");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s writer|serve ...\n", argv[0]);
        return 2;
    }
    DevRuntimeInstall();
    const auto o = options(argc, argv);
    int code = 2;
    try {
        const std::string mode = argv[1];
        if (mode == "writer")
            code = writer(o);
        else if (mode == "serve")
            code = serve(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    DevRuntimeUninstall();
    return code;
}
