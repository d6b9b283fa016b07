// CDeviceRecordsAsFile: a record file of the store.
#include "dataserver/store/recordfile.h"
#include "dataserver/store/restoredump.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "platform/win/replacefile.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/uio.h>
#include <climits>
#include <algorithm>

using runtime::detail::cp1251;

namespace {
// The most records a new file's description may ask for, and the most a file grows by at once.
constexpr std::uint32_t kMostGrowStep = 100;
// The largest record a file without a kind of its own may be made with (the largest kind's is
// 1,316 bytes).
constexpr std::uint32_t kMostRecordSize = 64 * 1024;
} // namespace

// ---- construction

CDeviceRecordsAsFile::CDeviceRecordsAsFile() : m_page(storetrace::NewFilePage()) {}

CDeviceRecordsAsFile::~CDeviceRecordsAsFile()
{
    CStoreLockGuard hold;
    if (IsOpen())
        CDeviceRecordsAsFile::Close(1);
    CloseFile();
}

int CDeviceRecordsAsFile::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == kIdInterDeviceRecords || id == kIdDeviceRecordsAsFile || id == kInterSelf ||
        (id != 0 && id == KindInterfaceId()))
        return Answer(static_cast<CInterDeviceRecords*>(this), out);
    return Refuse(out);
}

unsigned CDeviceRecordsAsFile::RecordSize() const { return m_desc ? m_desc->recordSize : 0; }

std::string CDeviceRecordsAsFile::PathOf(const CGID_Device& device)
{
    char name[48] = {};
    device.GetNameDevice(name);
    return storeenv::ProjectPath() + "/" + name;
}

void CDeviceRecordsAsFile::Trace(const char* line, std::uint32_t color, bool alsoCommon)
{
    storetrace::Page(m_page.get(), m_name.c_str(), line, color);
    if (alsoCommon)
        storetrace::Common(line, color);
}

void CDeviceRecordsAsFile::TitleFromDescription(CDescribeOfDevice* desc)
{
    char name[48] = {};
    desc->device.GetNameDevice(name);
    m_name = name;
    m_path = storeenv::ProjectPath() + "/" + m_name;
    if (m_page)
        m_page->setName(m_name.substr(0, 64).c_str());
}

DescribeRecordBlock* CDeviceRecordsAsFile::CachedBlock(int id) const
{
    return id >= 0 && static_cast<std::size_t>(id) < m_cache.size() ? m_cache[static_cast<std::size_t>(id)] : nullptr;
}

DescribeRecordBlock* CDeviceRecordsAsFile::PeekHeldBlock(int id) const
{
    DescribeRecordBlock* block = CachedBlock(id);
    // Held by someone and hashed: a reference taken and given back here would neither open nor
    // close the record, nor hash its image.
    if (!block || block->retired || !block->owner || block->number != id || block->imageHash == kImageNotHashed ||
        block->refs.load(std::memory_order_acquire) <= 0)
        return nullptr;
    return block;
}

void CDeviceRecordsAsFile::ResetCache(std::uint32_t count)
{
    m_cache.assign(count, nullptr);
}

int CDeviceRecordsAsFile::OpenFile(bool create)
{
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    m_fd = ::open(m_path.c_str(), flags, 0644);
    return m_fd >= 0;
}

bool CDeviceRecordsAsFile::EmptyFile(std::uint64_t length)
{
    // A file made again (the connection file at each start) is overwritten with zeros in place:
    // cutting a file's blocks away costs the file system milliseconds, writing a few kilobytes
    // does not. The result is the same bytes as a new file.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return false;
    const std::uint64_t old = static_cast<std::uint64_t>(st.st_size);
    if (old != length && ::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        return false;
    static const std::vector<unsigned char> zeros(64 * 1024, 0);
    for (std::uint64_t at = 0, end = std::min(old, length); at < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), end - at));
        if (!StoreWriteAll(m_fd, zeros.data(), n, static_cast<off_t>(at)))
            return false;
        at += n;
    }
    return true;
}

void CDeviceRecordsAsFile::CloseFile()
{
    if (m_fd >= 0) {
        StoreLock().ForgetFile(this);
        ::close(m_fd);
    }
    m_fd = -1;
}

// ---- description and lists

int CDeviceRecordsAsFile::SaveDeviceRecord()
{
    CStoreLockGuard hold;
    if (m_desc) {
        AddRefDescribeRecord(m_desc);
        recordtype::ReleaseDescribeRecord(m_desc);
    }
    return 1;
}

int CDeviceRecordsAsFile::IsOpen() { return m_allocator != nullptr; }

int CDeviceRecordsAsFile::GetDeviceId(CGID_Device* out)
{
    if (out && m_desc)
        *out = m_desc->device;
    return m_desc != nullptr;
}

std::uint32_t CDeviceRecordsAsFile::GetRecordCount() { return m_desc ? m_desc->recordCount : 0; }

int CDeviceRecordsAsFile::GetDeviceRecord(CDescribeOfDevice** out)
{
    if (!out)
        return 0;
    *out = m_desc;
    if (!m_desc)
        return 0;
    AddRefDescribeRecord(m_desc);
    return 1;
}

int CDeviceRecordsAsFile::OpenListOfLists()
{
    CStoreLockGuard hold;
    if (!m_desc)
        return 0;
    auto* list = CreateInterObjAs<CInterListItem>(IDO_ListOfList, kIdInterListItem);
    if (!list)
        return 0;
    m_listOfLists = list;
    return list->Open(HeadRef{m_desc, CDescribeOfDevice::kListsHeadOffset});
}

int CDeviceRecordsAsFile::CloseListOfLists()
{
    CStoreLockGuard hold;
    if (CInterListItem* list = m_listOfLists) {
        m_listOfLists = nullptr;
        list->Close(1);
        list->ReleaseObject();
    }
    return 0;
}

// ---- Create and Open

int CDeviceRecordsAsFile::Create(CDescribeOfDevice* desc)
{
    CStoreLockGuard hold;
    NoteChange();
    if (IsOpen() || !desc)
        return 0;
    TitleFromDescription(desc);
    if (!OpenFile(true)) {
        Trace(("Fail Create device " + m_path).c_str(), storetrace::kFailure);
        return 0;
    }
    Trace(("Create device " + m_path).c_str(), storetrace::kCreated);
    StoreHooks().CreationStep();
    // The record size is read from a file too (the connection file is made anew from its
    // description at every start): a new file has the records of its kind, and never records of
    // a size no kind has.
    const unsigned kindSize = GetKindRecordSize();
    if (kindSize && desc->recordSize != kindSize) {
        char line[512];
        std::snprintf(line, sizeof line, "%s: the record size %u is corrected to %u", m_path.c_str(), desc->recordSize,
                      kindSize);
        Trace(line, storetrace::kFailure);
        desc->recordSize = kindSize;
        desc->fileSize = static_cast<std::int32_t>(std::uint64_t(desc->recordCount) * kindSize);
    } else if (!kindSize && (desc->recordSize < sizeof(CDescribe) || desc->recordSize > kMostRecordSize)) {
        Trace(("Fail Create device " + m_path + ": a record size of " + std::to_string(desc->recordSize) + " bytes").c_str(),
              storetrace::kFailure);
        CloseFile();
        return 0;
    }
    AddRefDescribeRecord(desc);
    m_desc = desc;
    if (desc->recordCount > kMostGrowStep || desc->growStep > kMostGrowStep) {
        char line[512];
        std::snprintf(line, sizeof line, "%s%s Records=10(%u) SizeRecord=%u  Resize=10(%u) SizeFile=%u(%d)",
                      cp1251(u8"Коррекция таблицы описания устройства!").data(), m_path.c_str(), desc->recordCount,
                      desc->recordSize, desc->growStep, 10 * desc->recordSize, desc->fileSize);
        Trace(line, storetrace::kFailure);
        desc->recordCount = 10;
        desc->growStep = 10;
        desc->fileSize = static_cast<std::int32_t>(10 * desc->recordSize);
    }
    if (!EmptyFile(static_cast<std::uint64_t>(std::max(0, desc->fileSize))))
        Trace(("Fail Create device " + m_path).c_str(), storetrace::kFailure);
    StoreHooks().CreationStep();
    ResetCache(desc->recordCount);
    desc->allocatorHead.kind = static_cast<std::uint32_t>(GetAllocatorClass());
    desc->allocatorHead.last = -1;
    desc->allocatorHead.count = 0;
    desc->listsHead.last = -1;
    desc->listsHead.count = 0;
    DescribeRecordBlock* descBlock = GetRecordBlock(desc);
    if (descBlock && !descBlock->runtime[0]) {
        AddRef();
        descBlock->runtime[0] = static_cast<CInterDeviceRecords*>(this);
    }
    auto* allocator = CreateInterObjAs<CInterListItem>(GetAllocatorClass(), kIdInterListItem);
    if (!allocator) {
        CloseFile();
        CDescribeOfDevice* d = std::exchange(m_desc, nullptr);
        recordtype::ReleaseDescribeRecord(d);
        m_cache.clear();
        return 0;
    }
    m_allocator = allocator;
    m_creating = true;
    const int created = allocator->Create(HeadRef{desc, CDescribeOfDevice::kAllocatorHeadOffset});
    m_creating = false;
    OpenListOfLists();
    InitNewFile();
    return created;
}

int CDeviceRecordsAsFile::Open(CDescribeOfDevice* desc)
{
    CStoreLockGuard hold;
    NoteChange();
    if (IsOpen() || !desc)
        return 0;
    TitleFromDescription(desc);
    if (!CheckRecordSize(desc)) {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) == 0)
            Trace(("Fail Open device " + m_path + ": not a record file").c_str(), storetrace::kFailure);
        return 0;
    }
    if (!OpenFile(false)) {
        Trace(("Fail Open device " + m_path + ": " + std::strerror(errno)).c_str(), storetrace::kFailure);
        return 0;
    }
    struct stat st {};
    ::fstat(m_fd, &st);
    const auto real = static_cast<std::int64_t>(st.st_size);
    const std::int64_t whole = std::int64_t(desc->recordCount) * desc->recordSize;
    // The count is read from a file too: a file grows before its description counts the new
    // records, so a count past the file's end is damage, and it must not decide what is allocated.
    const std::int64_t held = desc->recordSize ? (real + desc->recordSize - 1) / desc->recordSize : 0;
    if (std::int64_t(desc->recordCount) > held) {
        char line[768];
        std::snprintf(line, sizeof line,
                      "the record file %s holds %lld of the %u records its description counts: records %lld-%u are missing",
                      m_path.c_str(), static_cast<long long>(held), desc->recordCount, static_cast<long long>(held),
                      desc->recordCount - 1);
        Trace(line, storetrace::kFailure);
        if (!IsRecreatedAtEveryStart())
            StoreHooks().ReportFatal(line);
        CloseFile();
        return 0;
    }
    AddRefDescribeRecord(desc);
    m_desc = desc;
    if (real > whole && desc->fileSize == whole) {
        // A growth that a kill interrupted: the records behind the count were never committed.
        char line[512];
        std::snprintf(line, sizeof line, "%s: %lld bytes behind the %u records of the description are cut off",
                      m_path.c_str(), static_cast<long long>(real - whole), desc->recordCount);
        Trace(line, storetrace::kFailure);
        if (::ftruncate(m_fd, whole) == 0)
            ::fstat(m_fd, &st);
    } else if (real != desc->fileSize) {
        char line[512];
        std::snprintf(line, sizeof line,
                      cp1251(u8"В устройстве %s фактический размер файла(%d) отличается от учтенного размера (%d)!").data(),
                      m_path.c_str(), static_cast<int>(real), desc->fileSize);
        Trace(line, storetrace::kFailure);
        std::snprintf(line, sizeof line,
                      cp1251(u8"В устройстве %s коррекция учтенного размер (%d) по фактическому размеру файла(%d).").data(),
                      m_path.c_str(), desc->fileSize, static_cast<int>(real));
        Trace(line, storetrace::kInfo);
        desc->fileSize = static_cast<std::int32_t>(real);
    }
    ResetCache(desc->recordCount);
    // Every record present is read at once, straight into its block.
    LoadRecords(static_cast<std::uint32_t>(std::min<std::int64_t>(st.st_size, whole) / std::max(1u, desc->recordSize)));
    DescribeRecordBlock* descBlock = GetRecordBlock(desc);
    if (descBlock && !descBlock->runtime[0]) {
        AddRef();
        descBlock->runtime[0] = static_cast<CInterDeviceRecords*>(this);
    }
    auto* allocator = CreateInterObjAs<CInterListItem>(GetAllocatorClass(), kIdInterListItem);
    if (!allocator || !allocator->Open(HeadRef{desc, CDescribeOfDevice::kAllocatorHeadOffset})) {
        if (allocator) {
            allocator->Close(0);
            allocator->ReleaseObject();
        }
        CloseFile();
        CDescribeOfDevice* d = std::exchange(m_desc, nullptr);
        recordtype::ReleaseDescribeRecord(d);
        m_cache.clear();
        return 0;
    }
    m_allocator = allocator;
    restoredump::DumpRecordFile(this, desc);
    const int opened = OpenListOfLists();
    if (!opened) {
        Close(0);
        return 0;
    }
    return 1;
}

std::vector<int> CDeviceRecordsAsFile::RecordsOfNoRing() const
{
    std::vector<int> out;
    for (const DescribeRecordBlock* block : m_cache) {
        if (!block || block->owner || block->retired)
            continue;
        const CGID_List& list = const_cast<DescribeRecordBlock*>(block)->Record()->gidListOwner;
        if (!list.IsNull() && !list.IsAllocator())
            out.push_back(block->number);
    }
    return out;
}

int CDeviceRecordsAsFile::CheckRecordSize(CDescribeOfDevice* desc)
{
    const std::string path = PathOf(desc->device);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const unsigned kindSize = GetKindRecordSize();
    if (kindSize == 0 || kindSize <= desc->recordSize)
        return 1;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    bool widened = false;
    if (length == std::uint64_t(desc->recordCount) * kindSize && desc->recordCount > 0) {
        // Widened before a kill kept the description from saying so.
        widened = true;
    } else {
        widened = ResizeRecords(path, desc->recordSize, kindSize) != 0;
    }
    if (widened) {
        desc->recordSize = kindSize;
        desc->fileSize = static_cast<std::int32_t>(std::uint64_t(desc->recordCount) * kindSize);
        AddRefDescribeRecord(desc);
        recordtype::ReleaseDescribeRecord(desc);
    }
    return 1;
}

int CDeviceRecordsAsFile::ResizeRecords(const std::string& path, unsigned oldSize, unsigned newSize)
{
    const std::string temporary = path + ".ResizeRecord";
    char caption[512];
    std::snprintf(caption, sizeof caption, cp1251(u8"Расширение %s ").data(), path.c_str());
    const int in = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (in < 0) {
        ReportApiError(static_cast<DWORD>(errno), path.c_str(), caption, 3 | 4);
        return 0;
    }
    const int out = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ReportApiError(static_cast<DWORD>(errno), temporary.c_str(), caption, 3 | 4);
        ::close(in);
        return 0;
    }
    struct stat st {};
    ::fstat(in, &st);
    bool copied = oldSize > 0 && st.st_size % oldSize == 0;
    std::vector<unsigned char> buffer(newSize);
    const std::uint64_t count = copied ? static_cast<std::uint64_t>(st.st_size) / oldSize : 0;
    for (std::uint64_t i = 0; copied && i < count; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0);
        std::size_t got = 0;
        if (!StoreReadAll(in, buffer.data(), oldSize, static_cast<off_t>(i * oldSize), &got)) {
            copied = false;
            break;
        }
        ConvertRecord(buffer.data());
        if (!StoreWriteAll(out, buffer.data(), newSize, static_cast<off_t>(i * newSize)))
            copied = false;
    }
    // The widened file replaces the old one whole, or not at all.
    if (copied && ::fsync(out) != 0)
        copied = false;
    ::close(in);
    ::close(out);
    if (copied && ::rename(temporary.c_str(), path.c_str()) != 0)
        copied = false;
    if (copied) {
        win::syncFolder(path.substr(0, path.find_last_of('/')));
        ReportUlvo(cp1251(u8"выполнено успешно").data(), caption, 3);
        return 1;
    }
    ::unlink(temporary.c_str());
    ReportApiError(static_cast<DWORD>(errno), cp1251(u8"не выполнено").data(), caption, 3 | 4);
    return 0;
}

int CDeviceRecordsAsFile::Close(int mode)
{
    CStoreLockGuard hold;
    NoteChange();
    if (!IsOpen())
        return 0;
    CloseListOfLists();
    if (CInterListItem* allocator = std::exchange(m_allocator, nullptr)) {
        allocator->Close(mode);
        allocator->ReleaseObject();
    }
    // The records that changed while the lists closed are committed and written into the file
    // while the description still gives their size: without it a commit would take them as empty
    // images, replacing what the file is due to get.
    CloseFile();
    if (CDescribeOfDevice* d = std::exchange(m_desc, nullptr)) {
        // Written through its owning list (in another file): committed at the outermost Unlock.
        recordtype::ReleaseDescribeRecord(d);
    }
    m_cache.clear();
    m_retired.clear();
    return 1;
}

// ---- records

void CDeviceRecordsAsFile::LoadRecords(std::uint32_t count)
{
    const unsigned size = RecordSize();
    if (!size || count == 0)
        return;
    constexpr std::uint32_t kGroup = 4096;
    std::vector<DescribeRecordBlock*> blocks;
    std::vector<iovec> vectors;
    for (std::uint32_t first = 0; first < count; first += kGroup) {
        const std::uint32_t n = std::min(kGroup, count - first);
        blocks.clear();
        if (!NewRecordBlocks(m_arena, size, static_cast<std::int32_t>(first), n, blocks))
            return;
        // preadv of at most IOV_MAX records at a time.
        std::uint32_t done = 0;
        while (done < n) {
            const std::uint32_t batch = std::min<std::uint32_t>(n - done, IOV_MAX);
            vectors.resize(batch);
            for (std::uint32_t i = 0; i < batch; ++i)
                vectors[i] = iovec{blocks[done + i]->Record(), size};
            const off_t at = static_cast<off_t>(std::uint64_t(first + done) * size);
            const ssize_t got = ::preadv(m_fd, vectors.data(), static_cast<int>(batch), at);
            if (got < static_cast<ssize_t>(std::uint64_t(batch) * size))
                return; // the rest is read one by one (and reported) when asked for
            for (std::uint32_t i = 0; i < batch; ++i) {
                DescribeRecordBlock* block = blocks[done + i];
                block->file = this;
                block->refs.store(0, std::memory_order_relaxed); // nobody holds it yet
                CDescribe* rec = block->Record();
                // A record whose file image differs from what it reads as (its number, a pointer
                // slot) is written back at its first write.
                const bool asRead = rec->idRecord == static_cast<std::uint32_t>(block->number) && !rec->reserved28;
                block->imageHash = asRead ? kImageNotHashed : 0;
                rec->idRecord = static_cast<std::uint32_t>(block->number);
                rec->reserved28 = 0;
                block->next = rec->idNext;
                block->list = rec->gidListOwner;
                m_cache[static_cast<std::size_t>(block->number)] = block;
            }
            done += batch;
        }
    }
}

DescribeRecordBlock* CDeviceRecordsAsFile::ReadBlock(int id)
{
    const unsigned size = RecordSize();
    DescribeRecordBlock* block = NewRecordBlock(m_arena, size, id);
    char line[256];
    if (!block) {
        std::snprintf(line, sizeof line, "fail %s alloc record id=%d sz=%u", m_name.c_str(), id, size);
        Trace(line, storetrace::kRecordFailure, true);
        return nullptr;
    }
    block->file = this;
    const std::uint64_t position = std::uint64_t(id) * size;
    if (m_creating) {
        // A new file: its records are zero.
    } else {
        std::size_t got = 0;
        if (!StoreReadAll(m_fd, block->Record(), size, static_cast<off_t>(position), &got)) {
            std::snprintf(line, sizeof line, "fail %s read record id=%d len=%d", m_name.c_str(), id, int(got));
            Trace(line, storetrace::kRecordFailure, true);
            return nullptr; // the arena keeps the block until the file goes
        }
    }
    block->imageHash = RecordImageHash(block->Record(), size);
    CDescribe* rec = block->Record();
    rec->idRecord = static_cast<std::uint32_t>(id);
    rec->reserved28 = 0;
    if (m_creating) {
        // A record of a new file belongs to no list yet.
        rec->idNext = -1;
        rec->gidListOwner = CGID_List();
    }
    block->next = rec->idNext;
    block->list = rec->gidListOwner;
    return block;
}

CDescribe* CDeviceRecordsAsFile::GetRecord(int id, CInterListItem* list)
{
    if (id < 0 || !m_desc || static_cast<std::uint32_t>(id) >= m_desc->recordCount)
        return nullptr;
    CStoreLockGuard hold;
    DescribeRecordBlock* block = CachedBlock(id);
    if (block) {
        block->refs.fetch_add(1, std::memory_order_relaxed);
        if (block->imageHash == kImageNotHashed && !block->dirty)
            block->imageHash = RecordImageHash(block->Record(), RecordSize());
    } else {
        if (m_fd < 0)
            return nullptr;
        block = ReadBlock(id);
        if (!block)
            return nullptr;
        m_cache[static_cast<std::size_t>(id)] = block;
    }
    // A record that no list holds as its own yet is bound to the list that asks for it.
    if (list && !block->owner)
        list->OnOpenRecord(block->Record());
    return block->Record();
}

void CDeviceRecordsAsFile::Reconcile(DescribeRecordBlock* block, CDescribe* rec, const char* prefix)
{
    if (!(rec->gidListOwner == block->list)) {
        const CGID_List& from = block->list;
        const CGID_List& to = rec->gidListOwner;
        const bool normal = (from.IsNull() && to.IsAllocator()) || (from.IsAllocator() && !to.IsAllocator()) ||
                            (!from.IsAllocator() && to.IsAllocator());
        if (!normal) {
            char line[512];
            std::snprintf(line, sizeof line, "%s%s", prefix,
                          cp1251(u8"аномальное перемещение записи Id=%d из %s в %s").data());
            char full[600];
            std::snprintf(full, sizeof full, line, block->number, CString(from).GetString(),
                          CString(to).GetString());
            std::string out = full;
            char nextText[64];
            if (block->next == -1)
                std::snprintf(nextText, sizeof nextText, " next %d", rec->idNext);
            else if (block->next != rec->idNext)
                std::snprintf(nextText, sizeof nextText, " next %d->%d", block->next, rec->idNext);
            else
                nextText[0] = '\0';
            out += nextText;
            Trace(out.c_str(), storetrace::kRecordFailure);
        }
        block->list = rec->gidListOwner;
    }
    block->next = rec->idNext;
}

int CDeviceRecordsAsFile::ReleaseRecord(CDescribe* rec, int write, CInterListItem* list)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    if (!block)
        return 0;
    CStoreLockGuard hold;
    const std::int32_t left = block->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    const int result = write ? WriteRecord(rec) : 1;
    if (left == 0 && !block->retired) {
        if (list)
            list->OnCloseRecord(rec);
        Reconcile(block, rec, "release:");
    }
    return result;
}

int CDeviceRecordsAsFile::WriteRecord(CDescribe* rec)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    if (m_fd < 0 || !block || block->retired || rec->idRecord != static_cast<std::uint32_t>(block->number) ||
        CachedBlock(block->number) != block)
        return 0;
    CStoreLockGuard hold;
    Reconcile(block, rec, "update:");
    rec->reserved28 = 0;
    // A record whose image is what the file holds needs no write.
    if (block->dirty || !block->imageHash || RecordImageHash(rec, RecordSize()) != block->imageHash) {
        NoteChange();
        StoreLock().MarkDirty(this, block);
    }
    return 1;
}

CDescribe* CDeviceRecordsAsFile::AllocRecord()
{
    CStoreLockGuard hold;
    NoteChange();
    if (!m_allocator)
        return nullptr;
    int next = -1;
    CDescribe* rec = m_allocator->DetachFirst(&next);
    if (!rec && m_allocator->IsEmpty()) {
        Grow();
        rec = m_allocator->DetachFirst(&next);
    }
    return rec;
}

DescribeRecordBlock* CDeviceRecordsAsFile::TakeRetiredBlock(std::int32_t number)
{
    // A few of the oldest are looked at; one still held goes to the back, so a block held for
    // long never makes each deletion walk every block retired behind it.
    for (int looked = 0; looked < 4 && !m_retired.empty(); ++looked) {
        DescribeRecordBlock* block = m_retired.front();
        m_retired.pop_front();
        const bool free = block->refs.load(std::memory_order_acquire) == 0 && !block->dirty && !block->owner &&
                          !block->runtime[0] && !block->runtime[1] && !block->runtime[2] && !block->runtime[3] &&
                          !block->headObject[0] && !block->headObject[1];
        if (free)
            return RecycleRecordBlock(block, RecordSize(), number);
        m_retired.push_back(block);
    }
    return nullptr;
}

int CDeviceRecordsAsFile::FreeRecord(CDescribe* rec)
{
    DescribeRecordBlock* old = GetRecordBlock(rec);
    if (!old || !m_allocator)
        return 0;
    CStoreLockGuard hold;
    NoteChange();
    // The deleted record keeps its block (frozen, marked deleted); its number gets a new one: a
    // block retired earlier that nobody holds any more, or a new one.
    DescribeRecordBlock* fresh = TakeRetiredBlock(old->number);
    if (!fresh)
        fresh = NewRecordBlock(m_arena, RecordSize(), old->number);
    if (!fresh)
        return 0;
    fresh->file = this;
    std::memcpy(fresh->Record(), rec, RecordSize());
    fresh->next = old->next;
    fresh->list = old->list;
    fresh->dirty = 0;
    if (old->dirty) {
        // Its pending write now comes from the new block.
        StoreLock().MarkDirty(this, fresh);
    }
    old->retired = 1;
    old->owner = nullptr;
    rec->status |= 0x3u;
    rec->gidListOwner = CGID_List();
    m_cache[static_cast<std::size_t>(old->number)] = fresh;
    // The caller's reference is consumed here: once nobody else holds the old block, it may be
    // taken again.
    ReleaseDescribeRecordRef(rec);
    m_retired.push_back(old);
    CDescribe* live = fresh->Record();
    live->status &= ~0x3u;
    const int attached = m_allocator->Attach(live);
    if (attached)
        m_allocator->ReleaseRecord(live, 1);
    return attached;
}

int CDeviceRecordsAsFile::Grow()
{
    CStoreLockGuard hold;
    NoteChange();
    if (!m_desc || !m_allocator || m_fd < 0)
        return 1;
    const std::uint32_t oldCount = m_desc->recordCount;
    if (m_desc->growStep > kMostGrowStep) {
        // The step is read from the file: a damaged one would make billions of records at once.
        // Corrected as a new file's description is.
        char line[512];
        std::snprintf(line, sizeof line, "%s: the growth step %u is corrected to 10", m_name.c_str(), m_desc->growStep);
        Trace(line, storetrace::kFailure, true);
        m_desc->growStep = 10;
    }
    const std::uint32_t newCount = oldCount + m_desc->growStep;
    if (newCount == oldCount)
        return 1;
    const std::uint64_t length = std::uint64_t(newCount) * m_desc->recordSize;
    if (length > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        // Its description counts the file's bytes in a signed 32-bit word.
        Trace(("fail grow " + m_name + ": the file is full").c_str(), storetrace::kRecordFailure, true);
        return 1;
    }
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        Trace(("fail grow " + m_name + ": " + std::strerror(errno)).c_str(), storetrace::kRecordFailure, true);
        return 1;
    }
    // The file is longer on the disk before its description (which goes through the journal)
    // counts the new records: a description never counts records past the file's end, so the
    // open takes such a count for damage.
    if (StoreLock().Durability() == StoreDurability::Full && ::fdatasync(m_fd) != 0) {
        Trace(("fail grow " + m_name + ": " + std::strerror(errno)).c_str(), storetrace::kRecordFailure, true);
        return 1;
    }
    m_desc->fileSize = static_cast<std::int32_t>(length);
    m_desc->recordCount = newCount;
    m_cache.resize(newCount, nullptr);
    for (std::uint32_t id = oldCount; id < newCount; ++id) {
        DescribeRecordBlock* block = NewRecordBlock(m_arena, RecordSize(), static_cast<std::int32_t>(id));
        if (!block)
            break;
        block->file = this;
        block->imageHash = 0;
        block->Record()->idRecord = id;
        block->Record()->idNext = -1;
        block->Record()->gidListOwner = CGID_List();
        m_cache[id] = block;
        if (m_allocator->Attach(block->Record()))
            m_allocator->ReleaseRecord(block->Record(), 1);
    }
    SaveDeviceRecord();
    return 1;
}

int CDeviceRecordsAsFile::CreateListRecord(std::uint32_t kind, CDescribe** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    CStoreLockGuard hold;
    if (!m_listOfLists)
        return 0;
    CDescribe* rec = m_listOfLists->NewRecord();
    if (!rec)
        return 0;
    auto* list = static_cast<CDescribeOfList*>(rec);
    list->head.kind = kind;
    list->head.device = m_desc->device;
    CGID_Device listsDevice;
    m_listOfLists->GetDeviceId(&listsDevice);
    list->head.list = CGID_List(listsDevice, rec->idRecord);
    recordtype::CreateRuntimeObject(rec);
    *out = rec;
    return 1;
}

// ---- the plain record file (class 17)
namespace {
int createDeviceRecordsAsFile(int id, int, CDescribe*, void** out) { return CreateOnHeap<CDeviceRecordsAsFile>(id, out); }
const InterClassRegistrar g_register(IDO_DeviceRecordsAsFile, &createDeviceRecordsAsFile);
} // namespace
