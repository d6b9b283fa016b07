// A second process for the tests of the project lock, the configuration server's readiness and
// the migration mode (read once per process). The first argument is the role; the keys of the
// project environment come from the command line as in any process of the suite.
//
//   lock      /serverhost=H /nameinst=I /ready=E   takes the project lock, signals the event E
//                                                  and holds the lock until it is killed (exit 3
//                                                  when the lock is refused)
//   signal    /serverhost=H /delay=MS              after MS milliseconds signals the readiness of
//                                                  the configuration server of host H, as its data
//                                                  server would, and holds it until killed
//   migration /pathinstance=F                      exits with the migration mode of folder F
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectcheck.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/environment/readiness.h"

#include "platform/win/sync.h"
#include "platform/win/time.h"

#include <cstdio>
#include <string>

namespace {

void signalReady()
{
    const CString ready = GetStringEnvironment("ready");
    if (ready.IsEmpty())
        return;
    if (HANDLE h = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready)) {
        SetEvent(h);
        CloseHandle(h);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "lock") {
        CString errors;
        if (!project::Lock(errors)) {
            std::fprintf(stderr, "lock refused: %s\n", errors.GetString());
            return 3;
        }
        signalReady();
        Sleep(INFINITE);
    }
    if (role == "signal") {
        unsigned delay = 0;
        GetValueEnvironment("delay", delay);
        Sleep(delay);
        HANDLE event = project::OpenReadinessEvent(project::GetServerHost(), project::const_serverconfig());
        if (!event || !SetEvent(event))
            return 4;
        signalReady();
        Sleep(INFINITE);
    }
    if (role == "migration")
        return static_cast<int>(project::GetMigrationTospRelay());
    std::fprintf(stderr, "usage: project_helper lock|signal|migration /key=value...\n");
    return 2;
}
