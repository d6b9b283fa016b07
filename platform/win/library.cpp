#include "platform/win/library.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/win/handletable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#endif

namespace win {
namespace {

class ModuleObject : public HandleObject {
public:
    ObjectKind kind() const override { return ObjectKind::Module; }

    std::string path; // absolute, canonical
    std::string stem; // the file name without ".so"
    void* dl = nullptr;
    DWORD id = 0;
    long references = 0;
    bool program = false;
};

struct Modules {
    std::recursive_mutex lock; // recursive: a library's constructors may load other libraries
    std::map<std::string, std::shared_ptr<ModuleObject>> byPath;
    std::shared_ptr<ModuleObject> program;
};

std::atomic<bool> g_keepReleased{false};

#if defined(__SANITIZE_THREAD__)
// The loader maps and unmaps libraries without the calls the thread sanitizer watches, so the
// history the sanitizer keeps of an address range outlives what was mapped there: a library
// loaded where an unloaded one lay (often a former copy of itself) had its first accesses (its
// static guards, its globals) met as races with the old occupant's accesses of other threads, and
// its mutexes taken for the old ones. Before a library is loaded, the span the loader will map is
// mapped and unmapped here through the watched calls, which starts that span's history afresh:
// the loader asks the kernel for one span of the library's size, and the kernel gives the same
// free span to the same request made just before. A span taken meanwhile by another thread is
// only a lost chance, never harm: nothing is unmapped that was not mapped here.
void forgetTheSpanTheLoaderWillMap(const std::string& path)
{
    // A library loaded already (another name of it, or a dependency of one) is not mapped again.
    if (void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        ::dlclose(loaded);
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ElfW(Ehdr) header{};
    std::vector<ElfW(Phdr)> segments;
    if (::pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_phentsize == sizeof(ElfW(Phdr)) &&
        header.e_phnum > 0 && header.e_phnum <= 64) {
        segments.resize(header.e_phnum);
        const ssize_t bytes = ssize_t(segments.size() * sizeof(ElfW(Phdr)));
        if (::pread(fd, segments.data(), size_t(bytes), off_t(header.e_phoff)) != bytes)
            segments.clear();
    }
    ::close(fd);
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (const ElfW(Phdr)& segment : segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        low = std::min<uintptr_t>(low, segment.p_vaddr & ~(page - 1));
        high = std::max<uintptr_t>(high, (segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1));
    }
    if (low >= high)
        return;
    const size_t size = high - low;
    void* span = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span != MAP_FAILED)
        ::munmap(span, size);
}
#else
void forgetTheSpanTheLoaderWillMap(const std::string&) {}
#endif

Modules& modules()
{
    static auto* m = new Modules; // libraries stay loaded through static teardown
    return *m;
}

std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string canonical(const char* path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path, buffer))
        return {};
    return buffer;
}

std::string programPath()
{
    // Never destroyed, as the folder below: threads still loading libraries while the program
    // exits (the component registry's check thread) read it after static teardown has begun.
    static const std::string& path = *new std::string([] {
        char buffer[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }());
    return path;
}

bool endsWithNoCase(const std::string& s, const char* suffix)
{
    std::size_t n = std::strlen(suffix);
    return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// A component name must be a bare file name.
bool isValidName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// "Name.dll" and "Name.so" stand for the component "Name".
std::string stemOf(const char* fileName)
{
    std::string name = fileName ? fileName : "";
    if (endsWithNoCase(name, ".dll"))
        name.resize(name.size() - 4);
    else if (endsWithNoCase(name, ".so"))
        name.resize(name.size() - 3);
    return name;
}

std::vector<std::string> trustedFolders()
{
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        if (!f.empty() && f[0] == '/' && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    add(platformFolder());
    add(moduleFolder());
    if (const char* list = std::getenv(env::kPluginPath)) {
        std::string all = list;
        std::size_t start = 0;
        while (start <= all.size()) {
            std::size_t colon = all.find(':', start);
            if (colon == std::string::npos)
                colon = all.size();
            std::string entry = all.substr(start, colon - start);
            while (entry.size() > 1 && entry.back() == '/')
                entry.pop_back();
            add(entry);
            start = colon + 1;
        }
    }
    return folders;
}

// The file "<stem>.so" of a folder, found without regard to case (an exact match first).
std::string findInFolder(const std::string& folder, const std::string& fileName)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (struct dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, fileName.c_str()) != 0)
            continue;
        std::string candidate = e->d_name;
        if (candidate == fileName) {
            best = candidate;
            break;
        }
        if (best.empty() || candidate < best)
            best = candidate;
    }
    ::closedir(dir);
    if (best.empty())
        return {};
    std::string path = folder + "/" + best;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return path;
}

std::shared_ptr<ModuleObject> moduleOf(HMODULE module)
{
    auto object = HandleTable::getAs<ModuleObject>(handleId(module), ObjectKind::Module);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HMODULE toModule(DWORD id) { return reinterpret_cast<HMODULE>(toHandle(id)); }

// Requires the modules lock.
std::shared_ptr<ModuleObject> programModuleLocked()
{
    Modules& m = modules();
    if (!m.program) {
        auto object = std::make_shared<ModuleObject>();
        object->program = true;
        object->path = programPath();
        object->dl = ::dlopen(nullptr, RTLD_NOW);
        object->id = HandleTable::add(object);
        m.program = object;
    }
    return m.program;
}

} // namespace

std::string moduleFolder() { return parentOf(programPath()); }

std::string platformFolder()
{
    // Never destroyed: a library found while the program exits (the component registry's check
    // thread runs until the runtime's own teardown) must not read a freed name.
    static const std::string& folder = *new std::string([] {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&platformFolder), &info) || !info.dli_fname)
            return std::string();
        return parentOf(canonical(info.dli_fname));
    }());
    return folder;
}

std::string findComponent(const char* name)
{
    const std::string stem = name ? name : "";
    if (!isValidName(stem)) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    for (const std::string& folder : trustedFolders()) {
        std::string found = findInFolder(folder, stem + ".so");
        if (!found.empty())
            return found;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
}

std::string findComponentIn(const std::string& folder, const char* name)
{
    const std::string stem = name ? name : "";
    return isValidName(stem) ? findInFolder(folder, stem + ".so") : std::string();
}

HMODULE loadComponent(const char* name)
{
    const std::string found = findComponent(name);
    if (found.empty())
        return nullptr;
    const std::string path = canonical(found.c_str());
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    Modules& m = modules();
    std::lock_guard guard(m.lock);
    auto it = m.byPath.find(path);
    if (it != m.byPath.end()) {
        ++it->second->references;
        return toModule(it->second->id);
    }
    ::dlerror();
    forgetTheSpanTheLoaderWillMap(path);
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "loading %s: %s\n", path.c_str(), reason ? reason : "unknown error");
        // A library it needs is missing, or the file itself cannot be loaded.
        const bool missing = reason && std::strstr(reason, "cannot open shared object file");
        SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // The library's constructors may have loaded it again already.
    it = m.byPath.find(path);
    if (it != m.byPath.end()) {
        ::dlclose(dl);
        ++it->second->references;
        return toModule(it->second->id);
    }
    auto object = std::make_shared<ModuleObject>();
    object->path = path;
    std::string file = path.substr(path.rfind('/') + 1);
    object->stem = file.substr(0, file.size() - 3);
    object->dl = dl;
    object->references = 1;
    object->id = HandleTable::add(object);
    if (!object->id) {
        ::dlclose(dl);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    m.byPath[path] = object;
    SetLastError(ERROR_SUCCESS);
    return toModule(object->id);
}

} // namespace win

using namespace win;

HMODULE LoadLibraryA(LPCSTR fileName)
{
    const std::string stem = stemOf(fileName);
    return loadComponent(stem.c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) { // null or an ordinal
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    Modules& m = modules();
    std::lock_guard guard(m.lock); // keeps the library loaded during the lookup
    auto object = moduleOf(module);
    if (!object)
        return nullptr;
    void* symbol = object->dl ? ::dlsym(object->dl, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    Modules& m = modules();
    std::lock_guard guard(m.lock);
    auto object = moduleOf(module);
    if (!object)
        return FALSE;
    if (object->program)
        return TRUE;
    if (--object->references > 0)
        return TRUE;
    m.byPath.erase(object->path);
    HandleTable::remove(object->id);
    void* dl = object->dl;
    object->dl = nullptr;
    // Marked as never to be unloaded, the library outlives the dlclose below, which then only
    // drops the references.
    if (g_keepReleased.load())
        if (void* kept = ::dlopen(object->path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(kept);
    ::dlclose(dl);
    return TRUE;
}

void win::keepReleasedLibrariesLoaded()
{
    g_keepReleased = true;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    Modules& m = modules();
    std::lock_guard guard(m.lock);
    if (!moduleName)
        return toModule(programModuleLocked()->id);
    const std::string stem = stemOf(moduleName);
    if (isValidName(stem)) {
        for (const auto& [path, object] : m.byPath)
            if (::strcasecmp(object->stem.c_str(), stem.c_str()) == 0)
                return toModule(object->id);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    std::string path;
    if (!module) {
        path = programPath();
    } else {
        auto object = moduleOf(module);
        if (!object)
            return 0;
        path = object->path;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
