// A small program that the named-object, mapping, process and shell tests start as another
// process. The first argument names what it does; it answers through its exit code, named
// objects or a file.
#include "platform/win/errors.h"
#include "platform/win/filemap.h"
#include "platform/win/replacefile.h"
#include "platform/win/sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr DWORD kLongWait = 60000;

// Tells the parent that this process is ready: one count of the named semaphore.
void ready(const char* semaphore)
{
    HANDLE s = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, semaphore);
    if (!s || !ReleaseSemaphore(s, 1, nullptr))
        std::exit(90);
    CloseHandle(s);
}

void sleepForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Writes through a temporary file, so a reader never sees half of it.
bool writeFile(const char* path, const std::string& text) { return win::replaceFile(path, text); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string what = argv[1];

    if (what == "hold-mutex" && argc == 4) { // name readySemaphore: own the mutex until killed
        HANDLE m = CreateMutex(nullptr, FALSE, argv[2]);
        if (!m || WaitForSingleObject(m, kLongWait) != WAIT_OBJECT_0)
            return 3;
        ready(argv[3]);
        sleepForever();
    }
    if (what == "take-mutex" && argc == 3) { // name: take and release; 0, or 7 when told it was abandoned
        HANDLE m = OpenMutex(SYNCHRONIZE, FALSE, argv[2]);
        if (!m)
            return 3;
        DWORD r = WaitForSingleObject(m, kLongWait);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED)
            return 1;
        if (!ReleaseMutex(m))
            return 4;
        return r == WAIT_ABANDONED ? 7 : 0;
    }
    if (what == "hold-event" && argc == 4) { // name readySemaphore: keep an event open until killed
        HANDLE e = CreateEvent(nullptr, TRUE, FALSE, argv[2]);
        if (!e)
            return 3;
        ready(argv[3]);
        sleepForever();
    }
    if (what == "try-mutex" && argc == 3) { // name: 0 when the mutex can be taken at once
        HANDLE m = OpenMutex(SYNCHRONIZE, FALSE, argv[2]);
        if (!m)
            return 3;
        DWORD r = WaitForSingleObject(m, 0);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED)
            return 1;
        return ReleaseMutex(m) ? 0 : 4;
    }
    if (what == "wait-event" && argc == 4) { // name readySemaphore: 0 once the event is signalled
        HANDLE e = OpenEvent(SYNCHRONIZE, FALSE, argv[2]);
        if (!e)
            return 3;
        ready(argv[3]);
        return WaitForSingleObject(e, kLongWait) == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (what == "write-mapping" && argc == 5) { // name offset text
        HANDLE m = OpenFileMapping(FILE_MAP_WRITE, FALSE, argv[2]);
        if (!m)
            return 3;
        char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        if (!view)
            return 4;
        std::memcpy(view + std::atoi(argv[3]), argv[4], std::strlen(argv[4]) + 1);
        FlushViewOfFile(view, 0);
        UnmapViewOfFile(view);
        CloseHandle(m);
        return 0;
    }
    if (what == "args" && argc >= 3) { // outFile args...: writes the arguments, each ended by '\0'
        std::string text;
        for (int i = 3; i < argc; ++i) {
            text += argv[i];
            text += '\0';
        }
        return writeFile(argv[2], text) ? 0 : 5;
    }
    if (what == "where" && argc == 4) { // outFile variable: writes the working folder, '\0', the variable
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return 5;
        const char* value = std::getenv(argv[3]);
        return writeFile(argv[2], std::string(cwd) + '\0' + (value ? value : "<unset>")) ? 0 : 5;
    }
    if (what == "fd-closed" && argc == 3) // fd: 0 when that descriptor is not open here
        return ::fcntl(std::atoi(argv[2]), F_GETFD) == -1 ? 0 : 1;
    if (what == "ready-sleep" && argc >= 3) { // readySemaphore [marker...]: running, until killed
        ready(argv[2]);
        sleepForever();
    }
    if (what == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (what == "sleep" && argc >= 3) { // milliseconds [marker...]
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    return 2;
}
