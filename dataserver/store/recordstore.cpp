// The store root: opening and closing the whole store, and its lookups.
#include "dataserver/store/recordstore.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/listkinds.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/rootinstances.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storehooks.h"
#include "platform/win/replacefile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<bool> g_open{false};
std::atomic<bool> g_started{false}; // a store opened whole and not closed yet
std::mutex g_failureMutex;
std::string g_lastFailure;

// A start-up file whose only record is zero was made by a creation that a kill cut short before
// anything was committed: the store is made anew.
bool startUpHoldsRecord(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char bytes[CDescribeOfDevice::kSizeInStartUp] = {};
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof bytes))
        return false;
    std::uint32_t type;
    std::memcpy(&type, bytes + 24, 4);
    return type == kTypeDevice;
}

// Whether a file holds nothing but zero bytes (an empty one does). False when it cannot be read.
bool onlyZeros(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char buffer[64 * 1024];
    bool zeros = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            zeros = false;
        if (n <= 0)
            break;
        for (ssize_t i = 0; zeros && i < n; ++i)
            zeros = buffer[i] == 0;
        if (!zeros)
            break;
    }
    ::close(fd);
    return zeros;
}

// Before a store is made: the record files of this station that a making cut short left behind.
// A making commits nothing before its one commit at the end, so what it left holds only zeros
// (files made empty, then filled with zeros); such files are removed, and the making starts over
// on a clean folder (an existing file would otherwise be opened as a file of no records, and the
// store would start without its system files). A file of this station that holds anything else
// belongs to a store whose start-up file was lost or damaged: it is never made anew over, the
// store refuses to start and says which file.
bool clearCutMaking(const std::string& folder, std::string* why)
{
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%04x", static_cast<unsigned>(storeenv::CurrentUser()));
    std::vector<std::string> leftovers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() < 13 || name.compare(name.size() - 4, 4, ".Dev") != 0)
            continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        const std::string path = folder + "/" + name;
        if (!onlyZeros(path)) {
            char startUp[48] = {};
            CGID_Device::GID_DevStartUp.GetNameDevice(startUp);
            *why = "the start-up file " + std::string(startUp) + " holds no store, but the record file " + path +
                   " holds records: the store is not made anew over them (restore the start-up file from a copy,"
                   " or move the store's files away to make a new store)";
            return false;
        }
        leftovers.push_back(path);
    }
    if (error) {
        *why = "cannot read the folder " + folder + ": " + error.message();
        return false;
    }
    for (const std::string& path : leftovers)
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            *why = "cannot remove " + path + ", left by a making of the store cut short: " + std::strerror(errno);
            return false;
        }
    if (!leftovers.empty())
        win::syncFolder(folder);
    return true;
}
} // namespace

struct CRecordStore::Impl {
    int lockFd = -1;
    DescribeRecordBlock* startUpDescription = nullptr;
    CInterDeviceRecords* startUp = nullptr;
};

CRecordStore::CRecordStore() : d(std::make_unique<Impl>()) {}

CRecordStore::~CRecordStore() { Stop(); }

std::unique_ptr<CRecordStore> CRecordStore::Open(StoreDurability durability, std::string* reason)
{
    if (g_open.exchange(true)) {
        if (reason)
            *reason = "a record store is open in this process already";
        return nullptr;
    }
    std::unique_ptr<CRecordStore> store(new CRecordStore);
    std::string why;
    if (!store->Start(durability, &why)) {
        // Whatever stopped it, nothing of this open reaches the files (the replay of the journal
        // is taken back as the journal closes).
        StoreLock().SetDiscard(true);
        store->Stop();
        {
            std::lock_guard hold(g_failureMutex);
            g_lastFailure = why.empty() ? std::string("the store did not open") : why;
        }
        if (reason)
            *reason = why;
        return nullptr;
    }
    {
        std::lock_guard hold(g_failureMutex);
        g_lastFailure.clear();
    }
    g_started = true;
    return store;
}

bool CRecordStore::IsOpenInProcess() { return g_started.load(); }

std::string CRecordStore::LastOpenFailure()
{
    std::lock_guard hold(g_failureMutex);
    return g_lastFailure;
}

namespace {
// What the record files of the open store hold that names a list while no ring of it holds it: a
// reason, or empty.
std::string recordsOfNoRing()
{
    std::string reason;
    CInterListItem* main = rootinstances::MainListOfDevice();
    const std::uint32_t count = main ? main->GetCount() : 0;
    CDescribe* rec = count ? main->GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        if (DescribeRecordBlock* b = GetRecordBlock(rec); b && b->runtime[0]) {
            auto* file = static_cast<CDeviceRecordsAsFile*>(static_cast<CInterDeviceRecords*>(b->runtime[0]));
            const std::vector<int> numbers = file->RecordsOfNoRing();
            if (!numbers.empty()) {
                std::string list;
                for (std::size_t k = 0; k < numbers.size() && k < 5; ++k)
                    list += (k ? ", " : "") + std::to_string(numbers[k]);
                if (numbers.size() > 5)
                    list += " and " + std::to_string(numbers.size() - 5) + " more";
                const CGID_List owner = file->CachedBlock(numbers.front())->Record()->gidListOwner;
                reason += (reason.empty() ? "" : "; ") + std::string("the record file ") + file->FileName() +
                          " is damaged: record " + list + " names the list " + CString(owner).GetString() +
                          " as its own, but no ring of that list holds it (its list head lost it)";
            }
        }
        if (i + 1 == count) {
            main->ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = main->GetRecord(rec->idNext);
        main->ReleaseRecord(rec, 0);
        rec = next;
    }
    return reason;
}
} // namespace

bool CRecordStore::Start(StoreDurability durability, std::string* reason)
{
    const std::string folder = storeenv::ProjectPath();
    auto fail = [&](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const std::string lockPath = folder + "/store.lock";
    d->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (d->lockFd < 0)
        return fail("cannot open " + lockPath + ": " + std::strerror(errno));
    if (::flock(d->lockFd, LOCK_EX | LOCK_NB) != 0)
        return fail("the store in " + folder + " is open in another process");
    CreateObjectHeap();
    StoreHooks().TakeFatal();
    const std::string erase = storeenv::EraseText();
    StoreHooks().eraseEnabled = !erase.empty() && erase.find("<disable>") == std::string::npos;
    std::string why;
    if (!StoreLock().OpenJournal(folder, durability, &why))
        return fail(why);

    char name[48] = {};
    CGID_Device::GID_DevStartUp.GetNameDevice(name);
    const bool exists = startUpHoldsRecord(folder + "/" + name);
    if (!exists && !clearCutMaking(folder, &why))
        return fail(why);

    CStoreLockGuard hold;
    d->startUpDescription = NewMemoryBlock(CDescribeOfDevice::kSizeInStartUp);
    if (!d->startUpDescription)
        return fail("out of memory");
    auto* desc = static_cast<CDescribeOfDevice*>(d->startUpDescription->Record());
    recordtype::InitStartUpDeviceRecord(desc, exists);
    d->startUp = CreateInterObjAs<CInterDeviceRecords>(IDO_StartUpDevice, kIdDeviceRecordsAsFile);
    if (!d->startUp)
        return fail("the start-up file object cannot be made");
    const int started = exists ? d->startUp->Open(desc) : d->startUp->Create(desc);
    std::vector<std::string> fatal = StoreHooks().TakeFatal();
    if (!started && fatal.empty())
        fatal.push_back("the start-up file " + std::string(name) + " cannot be opened");
    if (!rootinstances::MainListOfDevice() || !rootinstances::MainListOfList())
        if (fatal.empty())
            fatal.push_back("the root of the store (the file of record files) did not open");
    if (!fatal.empty()) {
        // Nothing of this open reaches the files: they stay as they were found.
        StoreLock().SetDiscard(true);
        std::string all;
        for (const std::string& f : fatal)
            all += (all.empty() ? "" : "; ") + f;
        return fail(all);
    }
    // A record that names a list as its own while no ring of that list holds it was lost by its
    // list (a head that was overwritten opens as an empty list): a commit changes a record's list
    // and the rings together, so a whole store has none.
    const std::string lost = recordsOfNoRing();
    if (!lost.empty()) {
        StoreLock().SetDiscard(true);
        return fail(lost);
    }
    // Whole: what the journal's replay wrote into the files stays (a failed open takes it back).
    StoreLock().KeepReplay();
    return true;
}

void CRecordStore::Stop()
{
    g_started = false;
    {
        CStoreLockGuard hold;
        if (CInterDeviceRecords* startUp = std::exchange(d->startUp, nullptr)) {
            startUp->Close(1);
            startUp->UnregisterInstance();
            startUp->ReleaseObject();
        }
        if (DescribeRecordBlock* b = d->startUpDescription) {
            for (CInterListItem*& head : b->headObject)
                if (CInterListItem* list = std::exchange(head, nullptr))
                    list->ReleaseObject();
            for (CInter*& r : b->runtime)
                if (CInter* o = std::exchange(r, nullptr))
                    o->ReleaseObject();
            FreeMemoryBlock(std::exchange(d->startUpDescription, nullptr));
        }
    }
    StoreLock().CloseJournal();
    StoreLock().SetDiscard(false);
    StoreHooks().TakeFatal();
    if (d->lockFd >= 0) {
        ::flock(d->lockFd, LOCK_UN);
        ::close(d->lockFd);
        d->lockFd = -1;
    }
    g_open.store(false);
}

CInterListItem* CRecordStore::FindList(const CGID_List& list) { return FindOpenList(list); }

namespace {
CDescribe* findIn(const CGID_List& list, std::uint32_t key)
{
    CInterListItem* l = FindOpenList(list);
    if (!l)
        return nullptr;
    CDescribe* rec = l->FindByKey(key);
    l->ReleaseObject();
    return rec;
}
} // namespace

CDescribe* CRecordStore::FindObject(std::uint32_t id, int kind)
{
    switch (kind) {
    case 0: return findIn(CGID_List::GetGID_ListOfParameter(), id);
    case 1: {
        const std::uint32_t complexNumber = id & 0xFFu, module = (id >> 8) & 0xFFu, input = id >> 16;
        CDescribe* complex = findIn(CGID_List::GetGID_ListOfComplex(), complexNumber | 0xFFFFFF00u);
        if (!complex || module == 0xFF)
            return module == 0xFF && input == 0xFFFF ? complex : nullptr;
        CDescribe* mod = findIn(static_cast<CDescribeOfComplex*>(complex)->gidListModule, (id & 0xFFFFu) | 0xFFFF0000u);
        if (!mod || input == 0xFFFF)
            return mod;
        return findIn(static_cast<CDescribeOfModul*>(mod)->gidListInput, id);
    }
    case 2: return findIn(CGID_List::GetGID_ListOfStation(), id);
    case 3: return findIn(CGID_List::GetGID_ListOfIUDevice(), id);
    case 4: return findIn(CGID_List::GetGID_ListOfGroupUser(), id);
    case 5: return findIn(CGID_List::GetGID_ListOfFolder(), id);
    default: return nullptr;
    }
}

std::vector<std::string> CRecordStore::FileNames()
{
    std::vector<std::string> names;
    CStoreLockGuard hold;
    CInterListItem* main = rootinstances::MainListOfDevice();
    if (!main)
        return names;
    const std::uint32_t count = main->GetCount();
    CDescribe* rec = count ? main->GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        char name[48] = {};
        static_cast<CDescribeOfDevice*>(rec)->device.GetNameDevice(name);
        names.push_back(name);
        if (i + 1 == count) {
            main->ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = main->GetRecord(rec->idNext);
        main->ReleaseRecord(rec, 0);
        rec = next;
    }
    return names;
}

std::size_t CRecordStore::MemoryBytes()
{
    std::size_t bytes = 0;
    CStoreLockGuard hold;
    CInterListItem* main = rootinstances::MainListOfDevice();
    if (!main)
        return 0;
    const std::uint32_t count = main->GetCount();
    CDescribe* rec = count ? main->GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        if (DescribeRecordBlock* b = GetRecordBlock(rec); b && b->runtime[0])
            bytes += static_cast<CDeviceRecordsAsFile*>(static_cast<CInterDeviceRecords*>(b->runtime[0]))->MemoryBytes();
        if (i + 1 == count) {
            main->ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = main->GetRecord(rec->idNext);
        main->ReleaseRecord(rec, 0);
        rec = next;
    }
    return bytes;
}
