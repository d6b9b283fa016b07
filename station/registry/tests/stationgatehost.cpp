// A station in a process of its own for the two-station tests: the entry client (StationGate) of
// station 5, named "st05", loaded as the data server loads it; its router comes from the
// "ServicePoint" component with the broker of the station settings (the registry shared with the
// test through the inherited environment).
//
//   station_gate_host [--shift-ms N]     N: the server time shift the station starts with
//
// Output lines: "READY" once the client is loaded, then at every change
//   "user=U shift=S stored=T refused=R toolong=L"
// with the process's current user, its server time shift and the shift stored for the next start
// (both in ms), 1 once a refusal stopped the station, and 1 once the entry reported a message too
// long for its buffer.
// Input: "quit" or the end of the input releases the client and ends the process.
#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/dllloaders.h"
#include "runtime/devruntime.h"
#include "runtime/environment/filevar.h"
#include "runtime/records/gid.h"
#include "runtime/tests/tracerecorder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

void say(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

long long storedShiftMs()
{
    CFileVar store;
    LONGLONG shift = 0;
    if (!store.SelectTopic("Time", 0) || !store.Get("shift", &shift, sizeof shift))
        return 0;
    return shift / 10000;
}

} // namespace

int main(int argc, char** argv)
{
    long long shiftMs = 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--shift-ms" && i + 1 < argc)
            shiftMs = std::atoll(argv[++i]);
    win::setCommandLine("station_gate_host /station=5 /nameinst=st05 /project=prj");
    DevRuntimeInstall();
    if (shiftMs)
        CTimeUlvo::SetServerTimeShifting(CTimeUlvo(shiftMs * 10000));
    CDllDevice gate;
    if (!gate.Create("StationGate", nullptr, nullptr, DirectCommonPage)) {
        say("FAILED");
        DevRuntimeUninstall();
        return 1;
    }
    say("READY");

    std::atomic<bool> quit{false};
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        quit = true;
    });
    const std::string refusalText = cp1251::fromUtf8("Запуск станции запрещен сервером конфигурации");
    const std::string tooLongText = cp1251::fromUtf8("сообщение не входит в буфер");
    std::string last;
    while (!quit) {
        const bool refused = tracerecorder::contains(refusalText);
        const bool tooLong = tracerecorder::contains(tooLongText);
        char line[200];
        std::snprintf(line, sizeof line, "user=%u shift=%lld stored=%lld refused=%d toolong=%d",
                      unsigned(CGID_UserUlvo::CurUserUlvo),
                      static_cast<long long>(CTimeUlvo::GetServerTimeShifting().m_Ticks / 10000), storedShiftMs(),
                      refused ? 1 : 0, tooLong ? 1 : 0);
        if (line != last) {
            last = line;
            say(line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    input.join();
    gate.Release(1);
    DevRuntimeUninstall();
    return 0;
}
