// The interface cache of the component runtime and its background check thread.
#include "runtime/components/components.h"

#include "runtime/environment/filevar.h"
#include "runtime/components/tests/componenttesting.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/components/testdevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace componenttesting;

namespace {

struct Record {
    std::uint32_t marker, reserved4, timeLow, timeHigh, ids[10], count, reserved60;
};
static_assert(sizeof(Record) == 64);

std::uint64_t libraryFileTime(const char* file)
{
    const char* folder = std::getenv("ULVO_PLUGIN_PATH");
    struct stat st {};
    if (!folder || ::stat((std::string(folder) + "/" + file).c_str(), &st) != 0)
        return 0;
    return 116444736000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
}

std::string cacheBytes(const char* key)
{
    CFileVar store;
    store.SelectTopic("CLSIDS", 1);
    char buffer[128] = {};
    DWORD size = sizeof buffer;
    const DWORD got = store.Get(key, buffer, &size);
    return std::string(buffer, got);
}

void writeCacheBytes(const char* key, const std::string& bytes)
{
    CFileVar store;
    store.SelectTopic("CLSIDS", 1);
    ASSERT_NE(store.Set(key, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
}

Record validRecord()
{
    Record r{};
    r.marker = 0x140;
    const std::uint64_t time = libraryFileTime("TestDevice.so");
    r.timeLow = static_cast<std::uint32_t>(time);
    r.timeHigh = static_cast<std::uint32_t>(time >> 32);
    r.ids[0] = 0;
    r.ids[1] = 1;
    r.ids[2] = IID_ITestDeviceNumber;
    r.count = 3;
    return r;
}

std::string bytesOf(const Record& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

struct InterfaceCache : ComponentTest {};

} // namespace

TEST_F(InterfaceCache, IsWrittenOnceAndThenAnswersWithoutLoadingTheLibrary)
{
    Heard heard;
    UlvoRegister("TestDevice");
    const Said announced = heard.first("Требуется перезагрузка кэша интерфейсов!");
    EXPECT_EQ(announced.kind, Said::TracePage);
    EXPECT_EQ(announced.color, 0x000000FFu); // red: interfaces not known

    ULVOIID ids[10] = {};
    unsigned count = 10;
    ASSERT_EQ(UlvoQueryIID("TestDevice", ids, &count, nullptr), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ids[0].number, 0u);
    EXPECT_EQ(ids[1].number, 1u);
    EXPECT_EQ(ids[2].number, IID_ITestDeviceNumber);
    EXPECT_TRUE(loaded("TestDevice")); // the first query had to ask the component

    // The record: 64 bytes, marker 0x140, the library's file time, the ids and their count.
    const std::string written = cacheBytes("testdevice");
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(written, bytesOf(validRecord()));

    UlvoUnRegister("TestDevice");
    ASSERT_FALSE(loaded("TestDevice"));
    heard.clear();
    UlvoRegister("TestDevice");
    const Said reused = heard.first("Проверка кэша интерфейсов!");
    EXPECT_EQ(reused.color, 0x0000FF00u); // green: interfaces known
    EXPECT_TRUE(heard.has(" Проверка кэша интерфейсов! Интерфейсы:0,1,2000001. "));

    count = 2; // room for two
    ASSERT_EQ(UlvoQueryIID("TestDevice", ids, &count, nullptr), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[1].number, 1u);
    EXPECT_FALSE(loaded("TestDevice"));
}

TEST_F(InterfaceCache, ARecordThatDoesNotFitTheLibraryIsRebuilt)
{
    Record otherMarker = validRecord();
    otherMarker.marker = 0x141;
    Record otherTime = validRecord();
    otherTime.timeLow ^= 1;
    Record noTime = validRecord();
    noTime.timeLow = noTime.timeHigh = 0;
    const std::string good = bytesOf(validRecord());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"63 bytes", good.substr(0, 63)},
        {"65 bytes", good + std::string(1, '\0')},
        {"another marker", bytesOf(otherMarker)},
        {"another file time", bytesOf(otherTime)},
        {"no file time", bytesOf(noTime)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        writeCacheBytes("testdevice", bytes);
        Heard heard;
        UlvoRegister("TestDevice");
        EXPECT_TRUE(heard.has("Требуется перезагрузка кэша интерфейсов!"));
        ULVOIID ids[10] = {};
        unsigned count = 10;
        ASSERT_EQ(UlvoQueryIID("TestDevice", ids, &count, nullptr), 1);
        EXPECT_EQ(count, 3u);
        EXPECT_TRUE(loaded("TestDevice"));
        EXPECT_EQ(cacheBytes("testdevice"), good);
        UlvoUnRegister("TestDevice");
        ASSERT_FALSE(loaded("TestDevice"));
    }
}

TEST_F(InterfaceCache, TheCheckThreadLearnsInterfacesAndUnloadsIdleLibraries)
{
    // First check after 300 ms, then one tick per 10 ms: an idle library goes after 110 ms, long
    // after a released device's code has left it.
    win::setTimeScale(100);
    Heard heard;
    UlvoRegister("TestDevice");
    UlvoRegister("TestCompA");
    ASSERT_TRUE(eventually([&] { return heard.has("CLSID=TestDevice выгружен") && heard.has("CLSID=TestCompA выгружен"); }));
    EXPECT_FALSE(loaded("TestDevice"));
    EXPECT_FALSE(loaded("TestCompA"));
    EXPECT_EQ(cacheBytes("testdevice"), bytesOf(validRecord()));

    std::vector<std::string> page = heard.texts(Said::TracePage);
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (page[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    };
    ASSERT_GE(at("Фоновая проверка интерфейсов"), 0);
    EXPECT_LT(at("Фоновая проверка интерфейсов"), at("Проверяю интерфейс TestCompA"));
    EXPECT_LT(at("Проверяю интерфейс TestCompA"), at("Выгружаю TestCompA"));
    EXPECT_LT(at("Проверяю интерфейс TestDevice"), at("Выгружаю TestDevice"));
    // A failed check is reported once; the broken component is not asked again.
    int reported = 0;
    for (const std::string& e : heard.texts(Said::ReportError))
        reported += e.rfind("CLSID=TestCompA проверка интерфейса Запрос. ", 0) == 0;
    EXPECT_EQ(reported, 1);
    // The unload is reported to the common page.
    const Said unloaded = heard.first("CLSID=TestDevice выгружен");
    EXPECT_EQ(unloaded.kind, Said::Report);
    EXPECT_EQ(unloaded.target, 2);

    // A later creation loads the library again (the device's lock keeps it loaded).
    CUlvoComDevice owner;
    ASSERT_EQ(owner.CreateInner("TestDevice"), 1);
    EXPECT_TRUE(loaded("TestDevice"));
}

TEST_F(InterfaceCache, ALockedLibraryStaysLoaded)
{
    win::setTimeScale(100);
    Heard heard;
    UlvoRegister("TestDevice");
    {
        CUlvoComDevice owner;
        ASSERT_EQ(owner.CreateInner("TestDevice"), 1);
        // The interface check runs on the first tick; then many idle ticks would pass.
        ASSERT_TRUE(eventually([&] { return heard.has("CLSID=TestDevice проверка интерфейса"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // 40 ticks
        EXPECT_TRUE(loaded("TestDevice"));
        EXPECT_FALSE(heard.has("Выгружаю TestDevice"));
    }
    ASSERT_TRUE(eventually([&] { return heard.has("CLSID=TestDevice выгружен"); }));
    EXPECT_FALSE(loaded("TestDevice"));
}

TEST_F(InterfaceCache, DestroyingTheRegistryKeepsLibrariesWithInstances)
{
    Heard heard;
    UlvoRegister("TestDevice");
    UlvoRegister("TestCompB");
    auto owner = std::make_unique<CUlvoComDevice>();
    ASSERT_EQ(owner->CreateInner("TestDevice"), 1);
    runtime::destroyComponentRegistry();
    EXPECT_FALSE(runtime::componentRegistryExists());
    EXPECT_TRUE(heard.has("Попытка удалить фабрику при наличии экземпляров"));
    EXPECT_TRUE(heard.has("CUlvoFactories::_Do- Terminating"));
    EXPECT_TRUE(heard.has("CUlvoFactories::_Do- Terminated"));
    EXPECT_TRUE(loaded("TestDevice")); // its device still runs
    owner.reset();                     // the device's lock finds no registered name any more
    // Such a library stays loaded until the process ends; the test lets it go so that the next
    // test starts without it (the device was never opened: it ended on this thread).
    EXPECT_TRUE(loaded("TestDevice"));
    FreeLibrary(GetModuleHandleA("TestDevice"));
}
