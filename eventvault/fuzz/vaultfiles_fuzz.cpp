// The vault's readers on arbitrary files: the first byte chooses the file (a segment file, the
// vault's index, the pools' index or a pool), the rest is its content. Whatever the bytes, the
// readers neither crash nor allocate beyond the file's size, a segment loaded holds 1 to 4999
// events starting at its key, a map read from an index holds no entry of more than 4999 events,
// zipping a day over the file leaves a pool that reads back, and no event vector is left behind.
#include "eventvault/pool.h"
#include "eventvault/segmentevents.h"
#include "eventvault/vaultorig.h"
#include "runtime/events/vectorregistry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr LONGLONG kDay = 864000000000LL;
constexpr LONGLONG kKey = 130000000000000000LL; // a day start in 2012
const LONGLONG kDayStart = kKey / kDay * kDay;

// A folder of random name for the files, removed at the end (kept alive for the exit handler).
const std::string& folder()
{
    static const std::string* f = [] {
        auto* pattern = new std::string((std::filesystem::temp_directory_path() / "ulvo-fuzz-vault-XXXXXX").string());
        if (!::mkdtemp(pattern->data()))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder(), ec);
        });
        return pattern;
    }();
    return *f;
}

std::string hexName(LONGLONG t)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(t));
    return b;
}

void write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

class Controller : public CControllerVaultEvents {
public:
    void CloseVault(DWORD) override {}
    void OnVaultCreated(CVaultEvents*) override {}
    void GetFolder(CVaultEvents*, CString& f) override { f = (folder() + "/v").c_str(); }
    void GetSecondFolder(CVaultEvents*, CString& f) override { f = ""; }
    int RequestSegment(CVaultEvents*, VaultEventSpace::CContextVaultEvents*) override { return 0; }
    void OnSegmentDone(CVaultEvents*, VaultEventSpace::CContextVaultEvents*) override {}
};

void checkTrain(const CShortTrainVectorEvent& train, LONGLONG key)
{
    if (train.IsEmpty())
        return;
    const CVectorEvent* v = train.Newest();
    if (train.Oldest() != v || v->Count() < 1 || v->Count() > VaultEventSpace::kMaxEventsPerSegment || v->Start() != key)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = [] {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
        return true;
    }();
    (void)installed;
    if (size < 1)
        return 0;
    const std::string root = folder() + "/v";
    std::filesystem::remove_all(root);
    std::filesystem::remove(root + ".Index");
    std::filesystem::remove(root + ".~Index");
    std::filesystem::create_directories(root + "/zip");
    const std::uint8_t* body = data + 1;
    const std::size_t n = size - 1;
    Controller controller;
    switch (data[0] % 4) {
    case 0: { // a segment file
        write(root + "/" + hexName(kKey) + ".dat", body, n);
        CVaultEventsOrig vault(100);
        vault.Create(&controller);
        CSegmentEvents segment;
        if (segment.Open(&vault, kKey))
            checkTrain(segment.m_Train, kKey);
        segment.Release();
        vault.m_pController = nullptr;
        break;
    }
    case 1: { // the vault's index
        write(root + ".Index", body, n);
        CVaultEventsOrig vault(100);
        vault.Create(&controller);
        for (const auto& [time, state] : vault.Map())
            if ((state & 0xFFFF) > VaultEventSpace::kMaxEventsPerSegment || time == 0)
                std::abort();
        vault.OpenSegment().Release();
        vault.m_pController = nullptr;
        break;
    }
    case 2: { // the pools' index
        write(root + "/zip/zip.index", body, n);
        CTimeUlvoRange range;
        PullOfSegment::ReadZipRange(root.c_str(), range);
        VaultEventSpace::CContextVaultEvents context;
        context.m_Want = VaultEventSpace::CKey(kKey, 0);
        PullOfSegment::FindInPools(range, root.c_str(), "", &context, 0);
        context.m_Train.Release();
        LONGLONG oldest = 0;
        DWORD work = 0;
        range = CTimeUlvoRange();
        PullOfSegment::Utilise(root.c_str(), 2, nullptr, range, oldest, work, nullptr);
        break;
    }
    case 3: { // a pool of the key's day
        char name[32];
        std::snprintf(name, sizeof name, "%llx.zdt", static_cast<unsigned long long>(kDayStart));
        write(root + "/zip/" + name, body, n);
        const LONGLONG record = kDayStart + 1;
        write(root + "/zip/zip.index", reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
        VaultEventSpace::CContextVaultEvents context;
        context.m_Want = VaultEventSpace::CKey(kKey, 0);
        CTimeUlvoRange range;
        PullOfSegment::FindInPools(range, root.c_str(), "", &context, 0);
        context.m_Train.Release();
        if (CVectorEvent* v = PullOfSegment::LoadExact(root.c_str(), kKey)) {
            if (v->Start() != kKey || v->Count() < 1 || v->Count() > VaultEventSpace::kMaxEventsPerSegment)
                std::abort();
            CVectorEvent::Release(&v, "Pull");
        }
        // Zipping a new segment of that day merges into the pool or puts it aside; what is
        // written reads back.
        std::vector<CValueEvent> events{CValueEvent(kKey + 5, 1), CValueEvent(kKey + 6, 2)};
        const std::string segment = hexName(kKey + 5) + ".dat";
        std::ofstream(root + "/" + segment, std::ios::binary).write(reinterpret_cast<const char*>(events.data()), 28);
        std::vector<LONGLONG> consumed;
        DWORD work = 0;
        LONGLONG poolKey = 0;
        PullOfSegment::ZipDay(range, root.c_str(), {kKey + 5}, consumed, nullptr, work, poolKey, nullptr);
        CVectorEvent* v = PullOfSegment::LoadExact(root.c_str(), kKey + 5);
        if (v) {
            if (v->Count() != 2)
                std::abort();
            CVectorEvent::Release(&v, "Pull");
        } else if (!std::filesystem::exists(root + "/" + segment) && !std::filesystem::exists(root + "/aside/" + segment)) {
            std::abort(); // neither pooled nor kept: lost
        }
        break;
    }
    }
    if (runtime::registeredVectorCount() != 0)
        std::abort();
    return 0;
}
