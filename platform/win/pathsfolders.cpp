#include "platform/win/pathsfolders.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/win/pathsprivate.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057u);

std::string fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

// "$XDG_<kind>_HOME/ulvo<suffix>", else "~/<fallback>/ulvo<suffix>".
std::string xdgFolder(const char* variable, const char* fallback, const char* suffix)
{
    std::string base = fromEnvironment(variable);
    if (base.empty() || base[0] != '/') {
        std::string home = priv::homeFolder();
        if (home.empty())
            return {};
        base = home + "/" + fallback;
    }
    return base + "/ulvo" + suffix;
}

std::string ready(const std::string& folder, mode_t mode, bool privateFolder)
{
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    DWORD error = ERROR_SUCCESS;
    bool ok = privateFolder ? priv::makePrivateFolder(folder, error) : priv::makeFolders(folder, mode, error);
    if (!ok) {
        SetLastError(error);
        return {};
    }
    return folder;
}

std::string defaultUserFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share", ""); }

} // namespace

std::string commonAppDataFolder()
{
    std::string configured = fromEnvironment(env::kAppData);
    if (!configured.empty())
        return ready(configured, 0755, false);
    static const char kSystem[] = "/var/lib/ulvo";
    if (::access(kSystem, W_OK) == 0 || ::mkdir(kSystem, 0755) == 0)
        return kSystem;
    return ready(defaultUserFolder(), 0700, false);
}

std::string userDataFolder()
{
    std::string configured = fromEnvironment(env::kUserData);
    return ready(configured.empty() ? defaultUserFolder() : configured, 0700, false);
}

std::string privateTempFolder()
{
    std::string configured = fromEnvironment(env::kTemp);
    if (!configured.empty())
        return ready(configured, 0700, true);
    std::string folder = xdgFolder("XDG_CACHE_HOME", ".cache", "/tmp");
    if (!folder.empty()) {
        DWORD error = ERROR_SUCCESS;
        if (priv::makePrivateFolder(folder, error))
            return folder;
    }
    // No usable home: one folder of random name for this process.
    static std::mutex lock;
    static std::string fallback;
    std::lock_guard guard(lock);
    if (fallback.empty()) {
        std::string base = fromEnvironment("TMPDIR");
        std::string pattern = (base.empty() || base[0] != '/' ? std::string("/tmp") : base) + "/ulvo-tmp-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            priv::lastErrorFromErrno();
            return {};
        }
        fallback = pattern;
    }
    return fallback;
}

} // namespace win

using namespace win;

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path)
{
    if (!path)
        return kInvalidArgument;
    path[0] = '\0';
    std::string folder;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_COMMON_APPDATA:
        folder = commonAppDataFolder();
        break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        folder = userDataFolder();
        break;
    case CSIDL_PERSONAL: {
        std::string home = priv::homeFolder();
        struct stat st{};
        std::string documents = home + "/Documents";
        folder = !home.empty() && ::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? documents : home;
        break;
    }
    default:
        return kInvalidArgument;
    }
    if (folder.empty())
        return kFail;
    DWORD n = priv::copyPathOut(folder, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        path[0] = '\0';
        return kFail;
    }
    return kOk;
}

namespace {
int createFolders(LPCSTR path)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return static_cast<int>(GetLastError());
    if (native[0] != '/')
        return ERROR_BAD_PATHNAME;
    struct stat st{};
    if (::stat(native.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    DWORD error = ERROR_SUCCESS;
    if (!priv::makeFolders(native, 0775, error))
        return static_cast<int>(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
    return ERROR_SUCCESS;
}
} // namespace

int SHCreateDirectoryExA(HWND, LPCSTR path, const SECURITY_ATTRIBUTES*)
{
    int result = createFolders(path);
    SetLastError(static_cast<DWORD>(result));
    return result;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    std::string folder = privateTempFolder();
    if (folder.empty())
        return 0;
    return priv::copyPathOut(folder + "/", buffer, size);
}
