// The project and solution files and the migration flag file.
#include "runtime/environment/projectfile.h"

#include "runtime/environment/atomicfile_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/nativepath_p.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectstate_p.h"
#include "runtime/environment/sharedfolders.h"
#include "tracing/tracer.h"

#include "platform/mfc/codepage.h"

#include <libconfig.h++>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

using project::detail::env;
using project::detail::kNotSet;
using project::detail::lock;
using runtime::detail::cp1251;
using runtime::detail::nativePath;

constexpr unsigned kFirstUnusableStation = 255;
constexpr const char kProjectFileName[] = ".ulvoproj";
constexpr const char kMigrationFileName[] = "migrationTospRelay";

constexpr auto kMigrationHead = cp1251(u8"Oперации с ");
constexpr auto kMigrationTail = cp1251(u8" осуществляются посредством spRelay");
constexpr auto kParameters = cp1251(u8"параметрами");
constexpr auto kStationsAndParameters = cp1251(u8"станциями,параметрами");

bool isSeparator(char c) { return c == '/' || c == '\\'; }

CString converted(const libconfig::Setting& setting)
{
    const std::string text = setting;
    return CString(cp1251::fromUtf8(text));
}

CString asStored(const libconfig::Setting& setting)
{
    const std::string text = setting;
    return CString(text);
}

void readDocument(libconfig::Config& config, const char* path)
{
    std::string native;
    if (!path || std::string_view(path) == "NULL" || !nativePath(path, native))
        throw libconfig::FileIOException();
    config.readFile(native.c_str());
}

CString programFolder()
{
    CString folder;
    CString file;
    return GetModuleFolder(folder, file);
}

CString expandStoragePath(CString path)
{
    path.Replace("$(solution)", solution::GetName());
    path.Replace("$(project)", project::GetName());
    if (path.Left(2) == "..")
        path = programFolder() + "/" + path;
    return path;
}

void readSolutionFile(const char* path)
{
    libconfig::Config config;
    readDocument(config, path);
    const CString name = converted(config.lookup("common.name"));
    {
        std::lock_guard guard(lock());
        env().solutionName = name;
    }
    solution::SetTitleName(config.exists("common.title") ? converted(config.lookup("common.title")) : CString("ulvo"));
    if (config.exists("common.guids"))
        solution::SetScada(converted(config.lookup("common.guids")));
    if (config.exists("common.alias"))
        solution::SetAlias(asStored(config.lookup("common.alias")));
}

void readProjectFile(const CString& folder, const CString& fileName)
{
    ulvo::Tracer::traceCommonPage(folder, fileName, ulvo::TraceColor{0});
    project::detail::resetForFileRead();
    CString full;
    full.Format("%s/%s", folder, fileName.IsEmpty() ? CString(kProjectFileName) : fileName);

    libconfig::Config config;
    readDocument(config, full);

    const CString name = converted(config.lookup("common.name"));
    {
        std::lock_guard guard(lock());
        env().name = name;
        env().instance = name;
    }
    const unsigned idStation = config.lookup("common.idStation");
    {
        std::lock_guard guard(lock());
        env().idStation = idStation >= kFirstUnusableStation ? kNotSet : idStation;
    }
    if (config.exists("common.wks9compatible")) {
        const unsigned v = config.lookup("common.wks9compatible");
        std::lock_guard guard(lock());
        env().wks9 = static_cast<int>(v);
    }
    if (config.exists("common.wks10compatible")) {
        const unsigned v = config.lookup("common.wks10compatible");
        std::lock_guard guard(lock());
        env().wks10 = static_cast<int>(v);
    }
    if (config.exists("common.erase"))
        project::SetErase(converted(config.lookup("common.erase")));

    char subst[MAX_PATH] = {};
    GetAllUserFolderApplicationData(subst, "subst", 1);

    CString devices = config.exists("common.devices") ? asStored(config.lookup("common.devices")) : CString();
    if (devices.Find("/SyncRelay=") < 0)
        devices = "/SyncRelay=2 " + devices;
    project::SetDevices(devices);

    if (config.exists("common.type")) {
        const CString type = asStored(config.lookup("common.type"));
        std::lock_guard guard(lock());
        env().type = project::detail::projectTypeOf(type);
    } else {
        std::lock_guard guard(lock());
        env().type = kNotSet;
    }

    const bool offline = config.lookup("network.offline");
    (void)offline; // read for its presence and kind; the offline flag stays 0

    auto both = [&](const char* group) {
        return config.exists(group) && config.lookup(group).exists("address") && config.lookup(group).exists("port");
    };
    if (both("network.hostServer")) {
        const libconfig::Setting& g = config.lookup("network.hostServer");
        const CString address = converted(g["address"]);
        const unsigned port = g["port"];
        project::detail::applyServerHost(address);
        std::lock_guard guard(lock());
        env().serverPort = port;
    }
    if (both("network.localServer")) {
        const libconfig::Setting& g = config.lookup("network.localServer");
        const CString address = converted(g["address"]);
        const unsigned port = g["port"];
        project::detail::applyNetInterface(address);
        std::lock_guard guard(lock());
        env().localPort = port;
    }
    if (config.exists("network.hostIServer")) {
        const libconfig::Setting& g = config.lookup("network.hostIServer");
        if (g.exists("address"))
            project::SetIServerHost(converted(g["address"]));
        if (g.exists("port"))
            project::SetIServerPort(static_cast<unsigned>(g["port"]));
    }

    const CString storage = expandStoragePath(converted(config.lookup("storage.path")));
    std::lock_guard guard(lock());
    env().storage = storage;
}

// ---- Migration mode

// Serialises the reads and writes of the migration flag file; the mode itself is kept in the
// environment (under its lock, taken inside this one).
std::mutex g_migrationLock;

void traceMigration(unsigned mode)
{
    CString text(kMigrationHead.data());
    if (mode >= 4)
        text += kStationsAndParameters.data();
    else if (mode == 3)
        text += kParameters.data();
    text += kMigrationTail.data();
    ulvo::Tracer::traceCommonPage(text, ulvo::TraceColor{0x00FFFF00});
}

// The flag file's Linux path; false when there is no project folder.
bool migrationFile(std::string& native)
{
    const CString folder = project::GetPath();
    if (folder == "NULL")
        return false;
    CString path;
    path.Format("%s/%s", folder, kMigrationFileName);
    return nativePath(path, native);
}

void writeMode(const std::string& native, unsigned mode)
{
    const std::string text = std::to_string(mode);
    runtime::detail::WriteStep failed{};
    runtime::detail::writeFileAtomically(native, text.data(), text.size(), 0660, failed);
}

unsigned readMode()
{
    std::string native;
    if (!migrationFile(native))
        return 0;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char head[3] = {};
    const ssize_t n = ::read(fd, head, 2);
    off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    unsigned mode;
    if (end == 0) {
        mode = 3;
        writeMode(native, mode);
    } else if (n <= 0) {
        mode = 3;
    } else {
        // A stored 1 or 2 is a migration asked for and not yet made (the copy raises the mode to
        // 3 when it is whole): it is kept, so that a restarted data server asks for it again
        // instead of taking lists the service never received as its own.
        mode = static_cast<unsigned>(std::atoi(head));
    }
    traceMigration(mode);
    return mode;
}

} // namespace

namespace project {

void SetPath(const char* path)
{
    CString given(path ? path : "");
    if (IsFolderPath(given, nullptr, nullptr)) {
        while (given.GetLength() > 1 && isSeparator(given[given.GetLength() - 1]))
            given.Delete(given.GetLength() - 1);
        given += "/";
        given += kProjectFileName;
    }
    CString folder;
    CString fileName;
    if (IsFilePath(given, nullptr, nullptr)) {
        int cut = given.GetLength() - 1;
        while (cut >= 0 && !isSeparator(given[cut]))
            --cut;
        fileName = given.Mid(cut + 1);
        folder = cut > 0 ? given.Left(cut) : CString(cut == 0 ? "/" : ".");
    } else {
        folder = given;
        std::lock_guard guard(lock());
        fileName = env().name;
    }
    {
        std::lock_guard guard(lock());
        env().path = folder;
    }
    readSolutionFile(solution::GetConfig());
    if (folder != "NULL")
        readProjectFile(folder, fileName);
}

unsigned GetMigrationTospRelay() { return SetMigrationTospRelay(0); }

unsigned SetMigrationTospRelay(unsigned mode)
{
    std::lock_guard guard(g_migrationLock);
    const auto known = [] {
        std::lock_guard envGuard(lock());
        return env().migrationMode;
    };
    const auto keep = [](unsigned value) {
        std::lock_guard envGuard(lock());
        env().migrationMode = value;
    };
    const std::optional<unsigned> current = known();
    if (mode == 0) {
        if (current)
            return *current;
        const unsigned read = readMode();
        keep(read);
        return read;
    }
    if (!current || mode != *current) {
        keep(mode);
        traceMigration(mode);
        std::string native;
        if (migrationFile(native))
            writeMode(native, mode);
    }
    return mode;
}

} // namespace project

namespace solution {

const char* GetConfig()
{
    std::lock_guard guard(lock());
    return env().solutionConfig;
}

void SetConfig(const char* path)
{
    {
        std::lock_guard guard(lock());
        env().solutionConfig = path ? path : "NULL";
    }
    if (!path || std::string_view(path) == "NULL")
        return;
    readSolutionFile(path);
}

} // namespace solution
