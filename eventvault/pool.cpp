// Pools of zipped segments: the files, the searches, zipping a day and utilisation (service
// thread). The readers are in poolread.cpp.
#include "eventvault/pool.h"

#include "eventvault/recordfile.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultfiles_p.h"
#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "runtime/aids/threadheap.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>

using VaultEventSpace::kMaxEventsPerSegment;
namespace text = eventvault::text;
namespace detail = eventvault::detail;

namespace {

constexpr std::size_t kBlockHead = offsetof(PullOfSegment, m_Entries);
constexpr DWORD kHeaderBytes = sizeof(CPoolHeader);
constexpr DWORD kEntryBytes = sizeof(CPoolEntry);
constexpr DWORD kBlobHead = 12;
constexpr DWORD kRecord = sizeof(CValueEvent);
// The most entries a pool may have (a segment a second for a day is 86400).
constexpr DWORD kMaxCapacity = 1000000;

bool stopped(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

bool seekTo(HANDLE h, ULONGLONG offset)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(0);
    const DWORD low = SetFilePointer(h, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
        ReportApiError(GetLastError(), "PullOfSegment::SetFilePointer", nullptr, 3);
        return false;
    }
    return true;
}

bool readAt(HANDLE h, ULONGLONG offset, void* buffer, DWORD bytes)
{
    if (!seekTo(h, offset))
        return false;
    DWORD read = 0;
    if (!ReadFile(h, buffer, bytes, &read, nullptr) || read != bytes) {
        ReportApiError(GetLastError(), "PullOfSegment::Read", nullptr, 3);
        return false;
    }
    return true;
}

// Checks everything the header and the entries say against the file.
bool validPool(const PullOfSegment* pool)
{
    const CPoolHeader& h = pool->m_Header;
    const ULONGLONG dataStart = kHeaderBytes + ULONGLONG(kEntryBytes) * h.m_Capacity;
    if (h.m_Capacity == 0 || h.m_Capacity > kMaxCapacity || dataStart > pool->m_FileSize || h.m_Count > h.m_Capacity)
        return false;
    for (DWORD i = 0; i < h.m_Count; ++i) {
        const CPoolEntry& e = pool->m_Entries[i];
        const unsigned count = e.m_State & 0xFFFF;
        if (e.m_Key == 0 || count == 0 || count > kMaxEventsPerSegment)
            return false;
        if (i > 0 && e.m_Key >= pool->m_Entries[i - 1].m_Key)
            return false;
        if (e.m_Offset < dataStart || ULONGLONG(e.m_Offset) + kBlobHead + ULONGLONG(count) * kRecord > pool->m_FileSize)
            return false;
    }
    return true;
}

// Reads the blob of entry i (header checked against the entry) into `records`.
bool readBlob(const PullOfSegment* pool, DWORD i, std::vector<char>& records)
{
    const CPoolEntry& e = pool->m_Entries[i];
    const unsigned count = e.m_State & 0xFFFF;
    VaultEventSpace::CKey head;
    if (!readAt(pool->m_hFile, e.m_Offset, &head, kBlobHead))
        return false;
    if (head.m_Time.m_Ticks != e.m_Key || head.m_State.Count() != count)
        return false;
    records.resize(std::size_t(count) * kRecord);
    DWORD read = 0;
    if (!ReadFile(pool->m_hFile, records.data(), DWORD(records.size()), &read, nullptr) || read != records.size()) {
        ReportApiError(GetLastError(), "PullOfSegment::Read", nullptr, 3);
        return false;
    }
    // The first record is the segment's first event.
    LONGLONG first;
    std::memcpy(&first, records.data(), sizeof first);
    return first == e.m_Key;
}

// A segment file of the vault folder, checked as a segment file is: 1 read, 0 missing, -1
// refused.
int readSegmentFile(const char* folder, LONGLONG key, std::vector<char>& records)
{
    const CString name = PullOfSegment::SegmentName(folder, key);
    if (!detail::fileExists(name))
        return 0;
    CFileAsArrayRecords_AccessRead file(kMaxEventsPerSegment);
    if (!file.OpenFile(name, kRecord))
        return detail::fileExists(name) ? -1 : 0;
    const DWORD count = file.m_CountRecord;
    if (count == 0)
        return -1;
    records.resize(std::size_t(count) * kRecord);
    DWORD read = count;
    if (!file.ReadRecords(records.data(), read) || read != count) {
        ReportApiError(GetLastError(), name, "PullOfSegment::Read", 3);
        return -1;
    }
    LONGLONG first;
    std::memcpy(&first, records.data(), sizeof first);
    return first == key ? 1 : -1;
}

// Writes a pool of these entries (key -> records, any order) aside and renames it in place.
bool writePool(const char* path, const std::map<LONGLONG, std::vector<char>>& blobs)
{
    const DWORD n = DWORD(blobs.size());
    std::vector<char> head(kHeaderBytes + std::size_t(kEntryBytes) * n);
    CPoolHeader h{n, n, 0, n ? blobs.begin()->first : 0};
    std::memcpy(head.data(), &h, kHeaderBytes);
    ULONGLONG offset = head.size();
    DWORD i = 0;
    // Newest first; blobs follow in entry order.
    for (auto it = blobs.rbegin(); it != blobs.rend(); ++it, ++i) {
        const DWORD count = DWORD(it->second.size() / kRecord);
        if (offset > 0xFFFFFFFFull)
            return false;
        CPoolEntry e{it->first, count, DWORD(offset)};
        std::memcpy(head.data() + kHeaderBytes + std::size_t(kEntryBytes) * i, &e, kEntryBytes);
        offset += kBlobHead + it->second.size();
    }
    CFileAsArrayRecords_AccessWrite file;
    if (!file.OpenFile(path, 1))
        return false;
    bool ok = file.WriteBytes(head.data(), DWORD(head.size()));
    for (auto it = blobs.rbegin(); ok && it != blobs.rend(); ++it) {
        VaultEventSpace::CKey key(it->first, DWORD(it->second.size() / kRecord));
        ok = file.WriteBytes(&key, kBlobHead) && file.WriteBytes(it->second.data(), DWORD(it->second.size()));
    }
    if (!ok) {
        ReportApiError(GetLastError(), path, "PullOfSegment::Write", 3);
        return false;
    }
    return file.Commit();
}

std::filesystem::path nativeOf(const char* path) { return win::toNativePath(cp1251::toUtf8(path)); }

} // namespace

// ---- names

CString PullOfSegment::ZipFolder(const char* folder) { return CString(folder) + "\\zip"; }
CString PullOfSegment::IndexName(const char* folder) { return ZipFolder(folder) + "\\zip.index"; }
LONGLONG PullOfSegment::DayOf(LONGLONG key) { return key / CTimeUlvoBase::Day * CTimeUlvoBase::Day; }
CString PullOfSegment::PoolName(const char* folder, LONGLONG key)
{
    return ZipFolder(folder) + "\\" + detail::hexTime(DayOf(key)) + ".zdt";
}
CString PullOfSegment::SegmentName(const char* folder, LONGLONG key)
{
    return CString(folder) + "\\" + detail::hexTime(key) + ".dat";
}

int MakeFolder(const char* path)
{
    if (detail::folderExists(path))
        return 1;
    std::error_code ec;
    std::filesystem::create_directories(nativeOf(path), ec);
    if (ec || !detail::folderExists(path)) {
        ReportApiError(ec ? DWORD(ERROR_PATH_NOT_FOUND) : GetLastError(), path, text::kCreateFolder.data(), 3);
        return 0;
    }
    return 1;
}

// ---- pools in memory

PullOfSegment* PullOfSegment::Open(const char* folder, LONGLONG key)
{
    if (key == 0) {
        ReportUlvoError(text::kPoolNull.data(), "PullOfSegment", 3);
        return nullptr;
    }
    const CString path = PoolName(folder, key);
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            ReportApiError(error, path, "OpenFile", 3);
        return nullptr;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(h, &high);
    const ULONGLONG size = ULONGLONG(high) << 32 | low;
    if (size == 0) {
        CloseHandle(h);
        return nullptr;
    }
    CPoolHeader header{};
    if (size < kHeaderBytes || !readAt(h, 0, &header, kHeaderBytes) || header.m_Capacity == 0 ||
        header.m_Capacity > kMaxCapacity || kHeaderBytes + ULONGLONG(kEntryBytes) * header.m_Capacity > size) {
        CloseHandle(h);
        ReportUlvoError(path, text::kPoolDamaged.data(), 3);
        return nullptr;
    }
    const std::size_t blockBytes = kBlockHead + std::size_t(kEntryBytes) * header.m_Capacity;
    PullOfSegment* pool = nullptr;
    try {
        pool = static_cast<PullOfSegment*>(deviceaids::threadHeapAlloc(blockBytes));
    } catch (const std::bad_alloc&) {
        CloseHandle(h);
        return nullptr;
    }
    std::memset(static_cast<void*>(pool), 0, blockBytes);
    pool->m_hFile = h;
    pool->m_FileSize = size;
    const bool read = readAt(h, 0, &pool->m_Header, DWORD(kHeaderBytes + std::size_t(kEntryBytes) * header.m_Capacity));
    if (!read || pool->m_Header.m_Capacity != header.m_Capacity || !validPool(pool)) {
        ReportUlvoError(path, text::kPoolDamaged.data(), 3);
        Free(pool);
        return nullptr;
    }
    return pool;
}

void PullOfSegment::Free(PullOfSegment* pool)
{
    if (!pool)
        return;
    if (pool->m_hFile && pool->m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(pool->m_hFile);
    deviceaids::threadHeapFree(pool);
}

namespace {

// The greatest key not after t among n keys given in ascending order by key(i); -1 when t is
// before all. Writes "[n/...]" as the searches of the pools do.
template <class Key>
int searchAscending(int n, Key key, LONGLONG t, std::ostream* trace)
{
    if (trace)
        *trace << "[" << n << "/";
    if (n <= 0 || t < key(0)) {
        if (trace)
            *trace << "0#]";
        return -1;
    }
    if (t >= key(n - 1)) {
        if (trace)
            *trace << "0]";
        return n - 1;
    }
    int lo = 0, hi = n - 1; // key(lo) <= t < key(hi)
    int steps = 0;
    if (n >= 6) {
        while (hi - lo >= 5) {
            const int mid = lo + (hi - lo) / 2;
            ++steps;
            if (key(mid) == t) {
                if (trace)
                    *trace << steps << "]";
                return mid;
            }
            if (key(mid) < t)
                lo = mid;
            else
                hi = mid;
        }
    }
    int found = -1;
    for (int i = lo; i <= hi; ++i) {
        if (key(i) <= t)
            found = i;
        else
            break;
    }
    if (trace) {
        if (found < 0)
            *trace << "#";
        *trace << steps << "]";
    }
    return found;
}

} // namespace

int PullOfSegment::Search(const PullOfSegment* pool, LONGLONG t, std::ostream* trace)
{
    const int n = pool ? int(pool->m_Header.m_Count) : 0;
    // Entries are newest first: ascending position j is entry n - 1 - j.
    const int j = searchAscending(n, [&](int i) { return pool->m_Entries[n - 1 - i].m_Key; }, t, trace);
    return j < 0 ? -1 : n - 1 - j;
}

int PullOfSegment::Search(const std::vector<LONGLONG>& records, LONGLONG t, std::ostream* trace)
{
    return searchAscending(int(records.size()), [&](int i) { return records[std::size_t(i)]; }, t, trace);
}

// ---- index

int PullOfSegment::ReadZipIndex(const char* folder, std::vector<LONGLONG>& records, bool* damaged)
{
    records.clear();
    if (damaged)
        *damaged = false;
    std::vector<char> bytes;
    const CString name = IndexName(folder);
    if (detail::readWholeFile(name, kMaxIndexBytes, bytes, "PullOfSegment::Read") != 1)
        return 0;
    if (bytes.empty() || bytes.size() % 8 != 0)
        return 0;
    records.resize(bytes.size() / 8);
    std::memcpy(records.data(), bytes.data(), bytes.size());
    bool ok = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i] == 0 || (i > 0 && records[i] <= records[i - 1]))
            ok = false;
    }
    if (!ok) {
        ReportUlvoError(name, text::kIndexDamaged.data(), 3);
        if (damaged)
            *damaged = true;
    }
    return 1;
}

bool PullOfSegment::WriteZipIndex(const char* folder, const std::vector<LONGLONG>& records)
{
    MakeFolder(ZipFolder(folder));
    return detail::writeWholeFile(IndexName(folder), records.data(), records.size() * sizeof(LONGLONG),
                                  "PullOfSegment::Write");
}

int PullOfSegment::AppendZipIndex(CTimeUlvoRange& range, const char* folder, LONGLONG key)
{
    std::vector<LONGLONG> records;
    ReadZipIndex(folder, records);
    LONGLONG last = 0;
    if (!records.empty()) {
        range.m_Begin = records.front();
        last = records.back();
    } else {
        range.m_Begin = key;
    }
    range.m_End = last;
    if (last >= key)
        return 0;
    records.push_back(key);
    if (!WriteZipIndex(folder, records))
        return 0;
    range.m_End = key;
    return 1;
}

int PullOfSegment::RebuildZipIndex(const char* folder)
{
    const CString zip = ZipFolder(folder);
    std::vector<LONGLONG> records;
    for (const std::string& name : detail::listFiles(zip, ".zdt")) {
        LONGLONG day = 0;
        const CString path = zip + "\\" + name.c_str();
        if (!detail::parseHexTime(name.substr(0, name.size() - 4), day) || day == 0 || DayOf(day) != day) {
            detail::moveAside(path, zip + "\\aside", text::kPoolDamaged.data());
            continue;
        }
        PullOfSegment* pool = Open(folder, day);
        if (!pool) {
            detail::moveAside(path, zip + "\\aside", text::kPoolDamaged.data());
            continue;
        }
        if (pool->m_Header.m_Count > 0)
            records.push_back(LONGLONG{pool->m_Entries[pool->m_Header.m_Count - 1].m_Key});
        Free(pool);
    }
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return WriteZipIndex(folder, records) ? 1 : 0;
}

int PullOfSegment::RecoverZipIndex(const char* folder, DWORD& work)
{
    const CString zip = ZipFolder(folder);
    const std::vector<std::string> pools = detail::listFiles(zip, ".zdt");
    if (pools.empty())
        return 1;
    std::vector<LONGLONG> records;
    bool damaged = false;
    ReadZipIndex(folder, records, &damaged);
    // A damaged index says nothing about which days are gone: every pool is named again.
    bool unnamed = damaged;
    for (const std::string& name : pools) {
        LONGLONG day = 0;
        if (damaged || !detail::parseHexTime(name.substr(0, name.size() - 4), day))
            continue; // a name no pool of the vault has: left to the zip of its day
        if (!records.empty() && day < DayOf(records.front())) {
            // Utilisation had dropped the day from the index and ended before the file went.
            work |= 1;
            const CString path = zip + "\\" + name.c_str();
            if (!detail::removeFile(path))
                ReportApiError(GetLastError(), path, text::kDeleteFile.data(), 1);
            continue;
        }
        // A zip renamed the pool in place and ended before the index named it. The day's segment
        // files are all still there (they go only once the index names the pool), so naming the
        // pool gives what the zip would have left a moment later: readers take from a pool only
        // what lies before the first segment of the map, and the next zip of the day merges it.
        if (std::none_of(records.begin(), records.end(), [&](LONGLONG r) { return DayOf(r) == day; }))
            unnamed = true;
    }
    if (!unnamed)
        return 1;
    work |= 1;
    return RebuildZipIndex(folder);
}

// ---- zipping a day

int PullOfSegment::ZipDay(CTimeUlvoRange& range, const char* folder, const std::vector<LONGLONG>& keysIn,
                          std::vector<LONGLONG>& consumed, HANDLE stop, DWORD& work, LONGLONG& poolKey,
                          std::ostream* trace)
{
    std::vector<LONGLONG> keys(keysIn);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.erase(std::remove(keys.begin(), keys.end(), LONGLONG(0)), keys.end());
    if (keys.empty())
        return 1;
    const CString zip = ZipFolder(folder);
    const CString aside = CString(folder) + "\\aside";
    MakeFolder(zip);
    const LONGLONG day = DayOf(keys.front());
    const CString path = PoolName(folder, day);

    // What the day's pool holds already: kept whole (a day file with entries is merged).
    std::map<LONGLONG, std::vector<char>> blobs;
    bool havePool = false;
    if (detail::fileExists(path)) {
        PullOfSegment* pool = Open(folder, day);
        bool whole = pool != nullptr;
        for (DWORD i = 0; whole && i < pool->m_Header.m_Count; ++i)
            whole = readBlob(pool, i, blobs[LONGLONG{pool->m_Entries[i].m_Key}]);
        Free(pool);
        if (whole) {
            havePool = true;
        } else {
            blobs.clear();
            detail::moveAside(path, zip + "\\aside", text::kPoolDamaged.data());
            work |= 1;
        }
    }

    std::vector<LONGLONG> records;
    bool damaged = false;
    ReadZipIndex(folder, records, &damaged);
    if (damaged) {
        RebuildZipIndex(folder);
        ReadZipIndex(folder, records, &damaged);
    }
    LONGLONG firstKey = keys.front();
    if (havePool && !blobs.empty())
        firstKey = std::min(firstKey, blobs.begin()->first);
    int dayRecord = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (DayOf(records[i]) == day)
            dayRecord = int(i);
    }
    const bool accepted = dayRecord >= 0 || records.empty() || records.back() < firstKey;
    if (!accepted) {
        // No pool may be made behind the newest one: the day's segments are put aside.
        ReportUlvoError(path, text::kPoolBackdated.data(), 3);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            work |= 1;
            if (detail::moveAside(SegmentName(folder, *it), aside, text::kPoolBackdated.data()))
                consumed.push_back(*it);
            if (stopped(stop))
                return 0;
        }
        return 1;
    }

    // The day's segment files, newest first.
    std::vector<LONGLONG> held;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const LONGLONG key = *it;
        work |= 1;
        std::vector<char> records14;
        const int r = readSegmentFile(folder, key, records14);
        if (r == 0) {
            consumed.push_back(key); // no file: nothing for the vault to keep
        } else if (r < 0) {
            if (detail::moveAside(SegmentName(folder, key), aside, text::kSegmentRefused.data()))
                consumed.push_back(key);
        } else {
            auto& blob = blobs[key];
            if (records14.size() > blob.size())
                blob.swap(records14);
            held.push_back(key);
        }
        if (stopped(stop))
            return 0;
    }
    if (blobs.empty())
        return 1;
    if (!writePool(path, blobs))
        return 1;
    poolKey = blobs.begin()->first;

    // The index names the day by its oldest key.
    bool indexed = true;
    if (dayRecord >= 0) {
        if (poolKey < records[std::size_t(dayRecord)] && (dayRecord == 0 || poolKey > records[std::size_t(dayRecord) - 1])) {
            records[std::size_t(dayRecord)] = poolKey;
            indexed = WriteZipIndex(folder, records);
        }
    } else {
        records.push_back(poolKey);
        indexed = WriteZipIndex(folder, records);
    }
    if (!records.empty())
        range = CTimeUlvoRange(records.front(), records.back());
    if (!indexed)
        return 1; // the segment files stay: the next zip of the day merges and indexes again

    // Only now that the renamed pool holds them do the segment files go, the oldest first: should
    // the process end on the way, the files left are the newest of the day, so the vault's map
    // holds the later part of the day and its readers find the earlier part in the pool, before
    // the map's first segment (where they look in the pools), never between two mapped segments.
    std::sort(held.begin(), held.end());
    for (LONGLONG key : held) {
        const CString name = SegmentName(folder, key);
        if (detail::removeFile(name))
            consumed.push_back(key);
        else
            ReportApiError(GetLastError(), name, text::kDeleteFile.data(), 1);
        if (stopped(stop))
            return 0;
    }
    return 1;
}

// ---- utilisation

int PullOfSegment::EraseBefore(const char* folder, PullOfSegment* pool, LONGLONG t, LONGLONG& oldest,
                               std::ostream* trace)
{
    if (!pool)
        return 0;
    const int count = int(pool->m_Header.m_Count);
    const int i = Search(pool, t, trace);
    int result = 0;
    if (i >= 0 && i < count - 1) {
        std::map<LONGLONG, std::vector<char>> blobs;
        bool whole = true;
        for (int k = 0; whole && k <= i; ++k)
            whole = readBlob(pool, DWORD(k), blobs[LONGLONG{pool->m_Entries[k].m_Key}]);
        if (whole && writePool(PoolName(folder, pool->m_Entries[0].m_Key), blobs)) {
            if (trace)
                *trace << "erase:" << count << "-" << (count - 1 - i) << "=" << (i + 1);
            pool->m_Header.m_Count = DWORD(i + 1);
            pool->m_Header.m_Key = pool->m_Entries[i].m_Key;
            result = 1;
        }
    }
    if (pool->m_Header.m_Count > 0)
        oldest = pool->m_Entries[pool->m_Header.m_Count - 1].m_Key;
    return result;
}

int PullOfSegment::Utilise(const char* folder, unsigned days, HANDLE stop, CTimeUlvoRange& range, LONGLONG& oldest,
                           DWORD& work, std::ostream* trace)
{
    if (trace)
        *trace << text::kLimit.data() << days;
    std::vector<LONGLONG> records;
    bool damaged = false;
    if (!ReadZipIndex(folder, records, &damaged))
        return 1;
    if (damaged) {
        RebuildZipIndex(folder);
        if (!ReadZipIndex(folder, records, &damaged) || damaged || records.empty())
            return 1;
    }
    const CTimeUlvoRange remembered = range;
    range = CTimeUlvoRange(records.front(), records.back());
    const CTimeUlvoRange all = detail::unite(remembered, range);
    const LONGLONG cut = all.m_End.m_Ticks - LONGLONG(days) * CTimeUlvoBase::Day;
    if (trace) {
        *trace << " ~";
        detail::streamLocal(*trace, cut);
    }
    const int found = Search(records, cut, trace);
    if (found < 0) {
        oldest = records.front();
        return 1;
    }
    bool halted = false;
    if (found > 0) {
        const std::vector<LONGLONG> dropped(records.begin(), records.begin() + found);
        records.erase(records.begin(), records.begin() + found);
        // The index first: a pool file it no longer names is at worst an orphan, never a hole.
        if (!WriteZipIndex(folder, records))
            return 1;
        range.m_Begin = records.front();
        int deleted = 0;
        for (LONGLONG key : dropped) {
            work |= 1;
            const CString name = PoolName(folder, key);
            if (detail::removeFile(name))
                ++deleted;
            else
                ReportApiError(GetLastError(), name, text::kDeleteFile.data(), 1);
            if (stopped(stop)) {
                halted = true;
                break;
            }
        }
        if (deleted && trace)
            *trace << text::kDeleted.data() << deleted << text::kFiles.data();
    }
    if (!halted) {
        // Orphans of an earlier stop or crash: pool files of days before the first pool.
        const CString zip = ZipFolder(folder);
        for (const std::string& name : detail::listFiles(zip, ".zdt")) {
            LONGLONG d = 0;
            if (detail::parseHexTime(name.substr(0, name.size() - 4), d) && d < DayOf(records.front())) {
                work |= 1;
                detail::removeFile(zip + "\\" + name.c_str());
            }
        }
    }
    if (halted || stopped(stop))
        return 0;
    PullOfSegment* pool = Open(folder, records.front());
    if (!pool)
        return 1;
    if (EraseBefore(folder, pool, cut, oldest, trace))
        work |= 1;
    if (pool->m_Header.m_Count > 0 && pool->m_Header.m_Key == records.front()) {
        if (trace)
            *trace << text::kIndexUnchanged.data();
    } else if (pool->m_Header.m_Count > 0) {
        records.front() = pool->m_Header.m_Key;
        if (records.size() < 2 || records[0] < records[1]) {
            WriteZipIndex(folder, records);
            range.m_Begin = records.front();
        }
    }
    Free(pool);
    return 1;
}
