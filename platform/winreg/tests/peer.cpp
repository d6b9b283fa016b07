// The second process of the registry tests: "winreg_peer <command> <key path below
// HKEY_CURRENT_USER> [arguments]". Exits 0 when the command did what it should, else prints why
// and exits 1 (try-write answers its own codes).
#include "platform/win/errors.h"
#include "platform/winreg/regsettings.h"
#include "platform/winreg/winreg.h"
#include "platform/winreg/tests/regtest.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns 1 so that a caller can report and leave in one statement. The number printed is not
// always a registry error: the loops in main pass their counter, and places that only have a bool
// pass 0.
int failWith(const char* what, LSTATUS rc)
{
    std::fprintf(stderr, "winreg_peer: %s: error %d\n", what, static_cast<int>(rc));
    return 1;
}

// Reduces the result to a bool, so the registry's own error code is lost to callers.
bool setDword(HKEY key, const char* name, DWORD v)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

// A missing value, one of another type and one that is not exactly four bytes all give false; use
// `v` only after true.
bool getDword(HKEY key, const char* name, DWORD& v)
{
    DWORD type = 0, size = sizeof v;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof v;
}

// Waits until the value holds `want`; false after 30 s.
bool waitFor(HKEY key, const char* name, DWORD want)
{
    // The steady clock keeps the limit at 30 s even if the system time is changed meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DWORD v = 0;
    // A value that does not exist yet counts as not there yet, so the other process may create it
    // later. The test is for equality, so a value that passes `want` between two polls is missed.
    while (!(getDword(key, name, v) && v == want)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stops at the first value that fails. check-types must be given the same tag, since both sides
// build their data from typedValues(tag).
int writeTypes(HKEY key, const char* tag)
{
    for (const regtest::Typed& v : regtest::typedValues(tag))
        if (LSTATUS rc = RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                                        static_cast<DWORD>(v.data.size())))
            return failWith(v.name, rc);
    return 0;
}

int checkTypes(HKEY key, const char* tag)
{
    for (const regtest::Typed& v : regtest::typedValues(tag)) {
        DWORD type = 0, size = 0;
        // The first query passes no buffer and only asks for the size; the second fills a buffer
        // of that size.
        if (LSTATUS rc = RegQueryValueExA(key, v.name, nullptr, &type, nullptr, &size))
            return failWith(v.name, rc);
        std::string data(size, '\0');
        if (LSTATUS rc = RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size))
            return failWith(v.name, rc);
        // Comparing std::string objects covers the length and any NUL bytes inside, so a lost
        // terminator shows up as a difference.
        if (type != v.type || data != v.data) {
            std::fprintf(stderr, "winreg_peer: %s differs (type %u)\n", v.name, type);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: winreg_peer <command> <key> [args]\n");
        return 2;
    }
    const std::string command = argv[1];
    const char* path = argv[2];
    // Never null: without a fourth argument it is empty, which atoi and atoll turn into 0.
    const char* arg = argc > 3 ? argv[3] : "";

    if (command == "qsettings-write") {
        auto s = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromUtf8(path));
        s->setValue(QStringLiteral("Qt/Text"), QString::fromUtf8("Привет из Qt"));
        s->setValue(QStringLiteral("Qt/Number"), 42);
        s->setValue(QStringLiteral("Qt/Bytes"), QByteArray("\x01\x02\x03", 3));
        s->setValue(QStringLiteral("Qt/Real"), 2.5);
        // The values are written here, so status() has to be read afterwards to show a failed
        // write.
        s->sync();
        return s->status() == QSettings::NoError ? 0 : failWith("sync", static_cast<LSTATUS>(s->status()));
    }

    if (command == "write-at") {
        // Waits for the given wall-clock time (ms since 1970), so that several peers make their
        // first call together, then writes one value: 0, or 1 with the error printed.
        const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(std::atoll(arg)));
        // Must come before the first registry call, or the peers would not start together. A time
        // already past does not wait.
        std::this_thread::sleep_until(start);
        HKEY key = nullptr;
        if (LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return failWith("create", rc);
        const bool ok = setDword(key, "Started", 1);
        RegCloseKey(key);
        return ok ? 0 : failWith("write", 0);
    }
    if (command == "try-write") {
        // One write: 0, 10 when the database cannot be opened, 11 on any other error.
        HKEY key = nullptr;
        LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc == ERROR_SUCCESS) {
            // setDword gives no code, so any failed write becomes ERROR_CANTWRITE and exits with
            // 11; 10 can only come from the create call.
            rc = setDword(key, "v", 1) ? ERROR_SUCCESS : ERROR_CANTWRITE;
            RegCloseKey(key);
        }
        return rc == ERROR_SUCCESS ? 0 : rc == ERROR_CANTOPEN ? 10 : 11;
    }

    HKEY key = nullptr;
    // The commands below share this key. Those above return earlier because they need their own
    // timing, exit codes or way of opening it.
    if (LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return failWith("create", rc);
    int result = 0;
    if (command == "write-types") {
        result = writeTypes(key, arg);
    } else if (command == "check-types") {
        result = checkTypes(key, arg);
    } else if (command == "pong") {
        // Answers each "Ping" n with "Pong" n, for n = 1..count.
        int count = std::atoi(arg);
        // The other side must wait for "Pong" n before it writes "Ping" n+1. If "Ping" went from 1
        // to 3 between two polls, the wait for 2 would run out.
        for (int n = 1; n <= count && result == 0; ++n) {
            if (!waitFor(key, "Ping", static_cast<DWORD>(n)))
                result = failWith("no ping", static_cast<LSTATUS>(n));
            else if (!setDword(key, "Pong", static_cast<DWORD>(n)))
                result = failWith("pong", static_cast<LSTATUS>(n));
        }
    } else if (command == "hammer") {
        // Writes and reads its own values and a shared one while the other process does the same.
        for (DWORD i = 0; i < 200 && result == 0; ++i) {
            // The argument keeps the processes' own names apart: "a" gives "a-0" to "a-199". Those
            // are read back and must match, while "Shared" is only written, since the other
            // process may replace it at any moment.
            std::string name = std::string(arg) + "-" + std::to_string(i);
            DWORD back = 0;
            if (!setDword(key, name.c_str(), i) || !getDword(key, name.c_str(), back) || back != i)
                result = failWith("own value", static_cast<LSTATUS>(i));
            else if (!setDword(key, "Shared", i))
                result = failWith("shared value", static_cast<LSTATUS>(i));
        }
    } else if (command == "set-dword") { // name=value
        std::string a(arg);
        std::size_t eq = a.find('=');
        // Splits at the first "=": "Width=640" has it at 5, giving the name "Width" and the number
        // 640.
        if (eq == std::string::npos || !setDword(key, a.substr(0, eq).c_str(), static_cast<DWORD>(std::stoul(a.substr(eq + 1)))))
            result = failWith("set", 0);
    } else if (command == "delete-value") {
        if (LSTATUS rc = RegDeleteValueA(key, arg))
            result = failWith("delete value", rc);
    } else if (command == "delete-tree") {
        HKEY parent = nullptr;
        std::string p(path);
        // Splits "Software\\A\\B" into the parent "Software\\A" and the subkey "B", as the tree is
        // deleted through its parent.
        std::size_t cut = p.rfind('\\');
        RegCloseKey(key);
        // Cleared so that the close at the end of main does not close the handle a second time.
        key = nullptr;
        if (LSTATUS rc = RegOpenKeyExA(HKEY_CURRENT_USER, p.substr(0, cut).c_str(), 0, KEY_ALL_ACCESS, &parent))
            return failWith("open parent", rc);
        if (LSTATUS rc = RegDeleteTreeA(parent, p.substr(cut + 1).c_str()))
            result = failWith("delete", rc);
        RegCloseKey(parent);
    } else {
        std::fprintf(stderr, "winreg_peer: unknown command %s\n", command.c_str());
        result = 2;
    }
    if (key)
        RegCloseKey(key);
    return result;
}
