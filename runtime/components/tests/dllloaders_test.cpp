// Older device libraries (Create and Release) and the data server library's creators and unload.
#include "runtime/components/dllloaders.h"

#include "platform/com/unknown.h"
#include "platform/win/library.h"
#include "runtime/components/tests/componenttesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace componenttesting;

namespace {

// Checks two loaders of component libraries: CDllDevice, which starts and stops an older device
// library, and CDllServer, which unloads a data server once its components are gone. The libraries
// are watched from outside, through whether they are loaded, the messages that Heard catches and
// their own exported functions. A data server has to be loaded before the UlvoCreate functions can
// make anything, and its components have to be released before it can be unloaded. The last test
// turns to the record lock, whose registration is shared by the guards.
struct OlderDevices : ComponentTest {};
struct DataServerLibrary : ComponentTest {};

// The library must be loaded already: GetModuleHandleA neither loads it nor adds a reference. The
// cast does not check the type F, and a missing export gives null, which the callers here would
// call.
template <class F>
F exported(const char* library, const char* name)
{
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA(library), name));
}

} // namespace

TEST_F(OlderDevices, StartAndStop)
{
    Heard heard;
    CDllDevice device;
    EXPECT_EQ(device.Create("TestOldDevice", nullptr, nullptr, DirectCommonPage), 1);
    EXPECT_TRUE(device.IsCreate());
    EXPECT_EQ(exported<int (*)()>("TestOldDevice", "TestOldRunning")(), 1);
    EXPECT_EQ(exported<CContextParentCtrl* (*)()>("TestOldDevice", "TestOldParent")(), nullptr);
    const std::string full = std::string(device.FullName());
    // Only the part from the last slash is compared, as the folder depends on where the plugins
    // lie.
    EXPECT_EQ(full.substr(full.rfind('/')), "/TestOldDevice.so");
    EXPECT_EQ(device.ShortName(), CString("TestOldDevice"));

    EXPECT_EQ(device.Release(0), 1);
    EXPECT_FALSE(device.IsCreate());
    EXPECT_FALSE(loaded("TestOldDevice"));
    EXPECT_EQ(heard.texts(Said::Report), (std::vector<std::string>{"Останавливаю устройство TestOldDevice..."}));
    // After the stop both names give this fixed text, so a name that is needed later has to be
    // read before Release.
    EXPECT_EQ(std::string(device.FullName()), testing_events::cp("Устройство выгружено"));
    EXPECT_EQ(std::string(device.ShortName()), testing_events::cp("Устройство выгружено"));
    EXPECT_EQ(device.Release(0), 0); // nothing to stop

    // The child context receives the parent context.
    auto* parent = reinterpret_cast<CContextParentCtrl*>(&device);
    CContextChildCtrl* child = nullptr;
    // The parent is merely the address of another object, used as a mark. It must reach the
    // library unchanged and come back as the child context.
    CDllDevice second("TestOldDevice", parent, &child, DirectCommonPage);
    EXPECT_EQ(child, reinterpret_cast<CContextChildCtrl*>(parent));
    EXPECT_EQ(exported<CContextParentCtrl* (*)()>("TestOldDevice", "TestOldParent")(), parent);
}

TEST_F(OlderDevices, LibrariesThatCannotStartAreUnloadedAndReported)
{
    // Three failures: the library cannot be loaded, it lacks a function, or it refuses to start.
    // The refusal gives two plain reports, the other two one error each.
    struct Case {
        const char* name;
        Said::Kind kind;
        std::vector<std::string> texts;
    } cases[] = {
        {"TestOldMissing", Said::ReportError, {"Не могу запустить устройство TestOldMissing.\n"}},
        {"TestOldHalf", Said::ReportError, {"Устройство TestOldHalf загружено.Не все функции найдены."}},
        {"TestOldRefuse", Said::Report, {"Устройство TestOldRefuse не удалось запустить", "Устройство TestOldRefuse выгружено"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        // Starts as a non-null mark, so the null below shows that a failed Create clears the
        // caller's pointer.
        CContextChildCtrl* child = reinterpret_cast<CContextChildCtrl*>(&heard);
        CDllDevice device;
        EXPECT_EQ(device.Create(c.name, nullptr, &child, DirectThreadPage), 0);
        EXPECT_EQ(child, nullptr);
        EXPECT_FALSE(device.IsCreate());
        EXPECT_FALSE(loaded(c.name));
        std::vector<std::string> said = heard.texts(c.kind);
        ASSERT_EQ(said.size(), c.texts.size());
        // Compares only as many characters as the table gives; a message may go on after them.
        for (std::size_t i = 0; i < said.size(); ++i)
            EXPECT_EQ(said[i].substr(0, c.texts[i].size()), c.texts[i]);
        EXPECT_EQ(heard.all().front().target, int(DirectThreadPage));
    }
}

TEST_F(OlderDevices, ARefusedStopKeepsTheLibraryForTheNextTry)
{
    Heard heard;
    {
        CDllDevice device("TestOldDevice", nullptr, nullptr, DirectCommonPage);
        // The test library refuses to stop on 99 and throws on 98. Both give 0 and leave the
        // device created, so Release can be tried again.
        EXPECT_EQ(device.Release(99), 0);
        EXPECT_TRUE(heard.has("Устройство TestOldDevice остановить не удалось"));
        EXPECT_TRUE(loaded("TestOldDevice"));
        EXPECT_EQ(device.Release(98), 0); // an exception counts as a refusal
        EXPECT_TRUE(heard.has("Искл сит при остановке устройства TestOldDevice..."));
        EXPECT_TRUE(device.IsCreate());
    } // the destructor stops it with 1
    EXPECT_FALSE(loaded("TestOldDevice"));
}

TEST_F(OlderDevices, TheShortNameRemovesOnlyTheExactExtension)
{
    const std::string folder = std::filesystem::temp_directory_path() / ("upper-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The variable must be set already, since a string cannot be built from the null that getenv
    // gives otherwise.
    const std::string plugins = std::getenv("ULVO_PLUGIN_PATH");
    // The same library under an extension in capitals: it is still found and started, but the
    // short name cuts off only ".so".
    std::filesystem::copy_file(plugins + "/TestOldDevice.so", folder + "/TestOldUpper.SO");
    ::setenv("ULVO_PLUGIN_PATH", (plugins + ":" + folder).c_str(), 1);
    {
        CDllDevice device("TestOldUpper", nullptr, nullptr, DirectCommonPage);
        ASSERT_TRUE(device.IsCreate());
        EXPECT_EQ(device.ShortName(), CString("TestOldUpper.SO"));
    }
    // The device has left its scope by now, so its library is unloaded before the file is removed.
    std::filesystem::remove_all(folder);
}

TEST_F(DataServerLibrary, ComponentsComeFromTheRegisteredCreators)
{
    IUnknown* list = reinterpret_cast<IUnknown*>(&list); // callers may leave anything there
    EXPECT_EQ(UlvoCreateList(&list), 1);                 // no data server yet: nothing made
    // A result of 1 leaves the out pointer untouched, so callers have to test the result and not
    // the pointer; 0 means that a component was made.
    EXPECT_EQ(list, reinterpret_cast<IUnknown*>(&list));

    HMODULE module = DevRuntimeLoadServer("TestDataServer");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetRegisteredServer(), module);
    auto kind = exported<int (*)(IUnknown*)>("TestDataServer", "TestDataServerKind");
    IUnknown* server = nullptr;
    IUnknown* parameter = nullptr;
    ASSERT_EQ(UlvoCreateServer(&server), 0);
    ASSERT_EQ(UlvoCreateList(&list), 0);
    ASSERT_EQ(UlvoCreateParameter(&parameter), 0);
    EXPECT_EQ(kind(server), 0);
    EXPECT_EQ(kind(list), 1);
    EXPECT_EQ(kind(parameter), 2);
    for (IUnknown* c : {server, list, parameter})
        c->Release();

    Heard heard;
    // The library pretends to be busy for 25 polls, enough to pass the 22nd, where the waiting
    // message is repeated.
    exported<void (*)(int)>("TestDataServer", "TestDataServerBusyPolls")(25);
    CDllServer unload(module);
    EXPECT_TRUE(unload.Unload());
    EXPECT_FALSE(loaded("TestDataServer"));
    EXPECT_EQ(heard.count("Ожидаем освобождения ссылок на сервер"), 2); // first poll and the 22nd
    EXPECT_TRUE(heard.has("Останавливаю устройство TestDataServer.so..."));
    // The creators went with the library.
    server = nullptr;
    EXPECT_EQ(UlvoCreateServer(&server), 1);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(GetRegisteredServer(), nullptr);
}

TEST_F(DataServerLibrary, TheWaitForItsLastComponentIsBounded)
{
    win::setTimeScale(100); // 30 s become 300 ms
    HMODULE module = DevRuntimeLoadServer("TestDataServer");
    ASSERT_NE(module, nullptr);
    IUnknown* server = nullptr;
    ASSERT_EQ(UlvoCreateServer(&server), 0);

    Heard heard;
    CDllServer unload(module);
    EXPECT_FALSE(unload.Unload());
    EXPECT_TRUE(heard.has("Сервер данных не освободил ссылки за отведенное время"));
    EXPECT_TRUE(loaded("TestDataServer")); // its component still lives in it
    // This call runs code inside the library, so it would crash if the failed Unload had removed
    // the library all the same.
    server->Release();

    IUnknown* again = nullptr;
    ASSERT_EQ(UlvoCreateServer(&again), 0); // still registered: the library stayed
    again->Release();
    CDllServer second(module);
    EXPECT_TRUE(second.Unload());
    EXPECT_FALSE(loaded("TestDataServer"));
}

// Callers of records in place hold the lock the data server registered; without one the guard
// does nothing, and a guard releases the lock it took even when the registration changed meanwhile.
namespace {
// One counter for each lock: a guard that released the wrong one would leave one counter too high
// and the other below zero.
int g_depth = 0;
int g_otherDepth = 0;
const UlvoRecordLock g_lock{[] { ++g_depth; }, [] { --g_depth; }};
const UlvoRecordLock g_other{[] { ++g_otherDepth; }, [] { --g_otherDepth; }};
} // namespace

TEST_F(DataServerLibrary, TheRecordLockIsTheRegisteredOne)
{
    { CRecordLockGuard none; } // nothing registered: nothing to take
    RegisterRecordLock(&g_lock);
    {
        CRecordLockGuard outer;
        EXPECT_EQ(g_depth, 1);
        {
            CRecordLockGuard inner;
            // The guards nest on one thread, so a registered lock has to allow being taken again
            // by its holder.
            EXPECT_EQ(g_depth, 2);
        }
        // Both guards took g_lock. When inner ends, g_depth goes from 2 to 1; had it looked up the
        // current registration instead, g_otherDepth would be -1.
        RegisterRecordLock(&g_other);
        EXPECT_EQ(g_depth, 1);
    }
    EXPECT_EQ(g_depth, 0);
    EXPECT_EQ(g_otherDepth, 0);
    // The registration outlives the test, so it is taken back here.
    RegisterRecordLock(nullptr);
    { CRecordLockGuard none; }
    EXPECT_EQ(g_otherDepth, 0);
}
