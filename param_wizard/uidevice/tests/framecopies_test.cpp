// Two libraries that each carry the static frame, loaded into one process as two viewers are:
// each frame window must run the code of the library that made it, also once the other library
// is unloaded (its code then is no longer mapped).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using MakeWindow = bool (*)(void**, void**, const char**);

struct Copy {
    void* library = nullptr;
    MakeWindow make = nullptr;
};

// Loads the libraries the copies share before either copy comes, and keeps them, as a host
// holds them before it loads its viewers. A shared library that the dynamic loader brings in with
// a copy binds its weak template functions to that copy when it needs them (the copy comes first
// in its scope); such a library that stays loaded (one with a unique symbol cannot be unloaded,
// which a build without inlining has) then kept the copy loaded after its dlclose. Brought in with
// the second copy and held, they never bind to the first.
void holdSharedLibraries(const std::string& folder)
{
    static const bool held = [&] {
        void* second = dlopen((folder + "/framecopy_b.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!second)
            return false;
        link_map* map = nullptr;
        if (dlinfo(second, RTLD_DI_LINKMAP, &map) == 0 && map)
            for (link_map* l = map->l_next; l; l = l->l_next)
                if (l->l_name && *l->l_name)
                    dlopen(l->l_name, RTLD_NOW | RTLD_NOLOAD); // one more reference, never closed
        dlclose(second);
        return true;
    }();
    (void)held;
}

Copy load(const char* name)
{
    const char* folder = std::getenv("ULVO_TEST_FRAMECOPIES");
    Copy copy;
    if (!folder)
        return copy;
    holdSharedLibraries(folder);
    const std::string path = std::string(folder) + "/" + name;
    copy.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (copy.library)
        copy.make = reinterpret_cast<MakeWindow>(dlsym(copy.library, "frameCopyMakeWindow"));
    return copy;
}

// The base address of the library that holds `address`, null when none does.
const void* libraryOf(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The extent of the loaded library whose base is `base` (its loadable segments), 0 when none.
std::size_t extentOf(const void* base)
{
    struct Search {
        const void* base;
        std::size_t extent;
    } search{base, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (reinterpret_cast<const void*>(info->dlpi_addr) != s->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    s->extent = std::max<std::size_t>(s->extent, info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
            return 1;
        },
        &search);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (search.extent + page - 1) / page * page;
}

struct Made {
    void* procedure = nullptr;
    void* ownCode = nullptr;
    std::string className;
};

Made make(const Copy& copy)
{
    Made made;
    const char* name = nullptr;
    EXPECT_TRUE(copy.make(&made.procedure, &made.ownCode, &name));
    if (name)
        made.className = name;
    return made;
}

} // namespace

TEST(FrameCopies, EachLibraryCarryingTheFrameRunsItsOwnWindowProcedure)
{
    Copy first = load("framecopy_a.so");
    Copy second = load("framecopy_b.so");
    ASSERT_TRUE(first.make) << dlerror();
    ASSERT_TRUE(second.make) << dlerror();

    const Made a = make(first);
    const Made b = make(second);
    EXPECT_NE(a.className, b.className) << "both copies registered one class";
    EXPECT_EQ(a.className.rfind("UlvoUIDeviceFrame", 0), 0u) << a.className;
    EXPECT_EQ(libraryOf(a.procedure), libraryOf(a.ownCode));
    EXPECT_EQ(libraryOf(b.procedure), libraryOf(b.ownCode))
        << "the second library's frame runs the first library's procedure";

    dlclose(second.library);
    dlclose(first.library);
}

TEST(FrameCopies, AFrameMadeAfterAnotherCopyWasUnloadedRunsCodeThatIsMapped)
{
    Copy first = load("framecopy_a.so");
    ASSERT_TRUE(first.make) << dlerror();
    const Made a = make(first);
    void* base = const_cast<void*>(libraryOf(a.ownCode));
    const std::size_t extent = extentOf(base);
    ASSERT_GT(extent, 0u);
    dlclose(first.library);
    const std::string path = std::string(std::getenv("ULVO_TEST_FRAMECOPIES")) + "/framecopy_a.so";
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the first copy stayed loaded";
    // The first copy's place stays taken, so the second copy lies elsewhere: a class left by the
    // first copy would now point at memory that holds no code.
    void* hole = mmap(base, extent, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(hole, base);

    Copy second = load("framecopy_b.so");
    ASSERT_TRUE(second.make) << dlerror();
    const Made b = make(second);
    ASSERT_NE(libraryOf(b.procedure), nullptr) << "the window's procedure lies in no loaded library";
    EXPECT_EQ(libraryOf(b.procedure), libraryOf(b.ownCode));
    dlclose(second.library);
    munmap(hole, extent);
}
