// The storage segment files of the history controller.
#include "history/feeder/segment.h"

#include "history/feeder/feeder.h"
#include "platform/mfc/codepage.h"
#include "platform/win/paths.h"
#include "platform/win/sync.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/train.h"
#include "runtime/report.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace historyfeeder {

namespace {

namespace fs = std::filesystem;
using runtime::detail::cp1251;

// Writes records into a memory-mapped ring file that a separate reader empties. A record enters
// through DescVault or InsertTrain, and Write reserves an offset, copies the bytes into the
// mapping and commits them. When Reserve finds no room or no open segment, Write calls Reopen
// once, which marks the current file closed and opens another, then tries again. The header words
// are touched under the named mutex, and m_Text gathers the diagnostic text along the way.
constexpr std::uint32_t kHeader = sizeof(SegmentHeader);
constexpr auto kNotReady = cp1251(u8"Поток не готов.");
constexpr auto kNoArea = cp1251(u8"Не предоставлена область.");
constexpr auto kClosing = cp1251(u8"Закрываю сегмент.");
constexpr auto kNotOpened = cp1251(u8"Cегмент не открыт.");
constexpr auto kOpening = cp1251(u8"Открываю:");
constexpr auto kCreated = cp1251(u8"Сегм создан - Init.");
constexpr auto kOpened = cp1251(u8"Сегм открыт.");
constexpr auto kDamaged = cp1251(u8"Поврежден!!!");
constexpr auto kDamagedReport = cp1251(u8"Поврежден сегмент буфера обмена с хранилищем");
constexpr auto kArchive = cp1251(u8"Архив");
constexpr auto kFinished = cp1251(u8"Завершен!!!");
constexpr auto kSegmentClosed = cp1251(u8"Сегм закрыт.");

std::string replaced(std::string text)
{
    for (char& c : text)
        if (c == ':' || c == '\\' || c == ' ' || c == '.' || c == '/')
            c = '_';
    return text;
}

// Holds the segment mutex for a scope.
class Hold {
public:
    explicit Hold(HANDLE mutex) : m_Mutex(mutex)
    {
        const DWORD w = mutex ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
        // An abandoned wait also hands over ownership, so it has to be released like a normal one;
        // after a failed wait the destructor leaves the mutex alone.
        m_Held = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
    }
    ~Hold()
    {
        if (m_Held)
            ReleaseMutex(m_Mutex);
    }
    bool held() const { return m_Held; }

private:
    HANDLE m_Mutex;
    bool m_Held = false;
};

} // namespace

ophysicalstream::~ophysicalstream()
{
    Close();
    if (m_Event)
        CloseHandle(m_Event);
    m_Event = nullptr;
}

void ophysicalstream::Setup(const std::string& folder, const std::string& extension, std::uint32_t size)
{
    m_Folder = win::toNativePath(cp1251::toUtf8(folder));
    m_Extension = extension;
    // m_Size is both the size of new files and the length Close() unmaps, so call Setup while no
    // segment is open. A request for 1000 bytes is raised to 4096.
    m_Size = std::max<std::uint32_t>(size, 4096);
}

void ophysicalstream::Close()
{
    if (m_View)
        ::munmap(m_View, m_Size);
    m_View = nullptr;
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    if (m_Mutex)
        CloseHandle(m_Mutex);
    m_Mutex = nullptr;
    m_Path.clear();
}

bool ophysicalstream::Open(const std::string& path, bool create)
{
    m_Text += kOpening.data();
    m_Text += cp1251::fromUtf8(path) + ".";
    if (!m_Event) {
        const std::string name = replaced(cp1251::fromUtf8(m_Folder) + "\\" + m_Extension + "\\_EventNewDataInStream_");
        m_Event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    }
    m_Fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0600);
    if (m_Fd < 0) {
        m_Text += " OpenFile.";
        return false;
    }
    struct stat st{};
    ::fstat(m_Fd, &st);
    const bool fresh = create;
    if (fresh && ::ftruncate(m_Fd, m_Size) != 0) {
        Close();
        return false;
    }
    const std::uint64_t size = fresh ? m_Size : std::uint64_t(st.st_size);
    // The header is read through the mapping, so an existing file shorter than 24 bytes is refused
    // before it is mapped.
    if (size < kHeader) {
        m_Text += kDamaged.data();
        Close();
        return false;
    }
    void* v = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, 0);
    if (v == MAP_FAILED) {
        m_Text += " View.";
        Close();
        return false;
    }
    m_View = static_cast<std::uint8_t*>(v);
    m_Size = static_cast<std::uint32_t>(size);
    m_Path = path;
    m_Mutex = CreateMutexA(nullptr, FALSE, replaced(cp1251::fromUtf8(path) + "\\_Mutex_").c_str());
    // Taken before the header is filled or judged, so that a process sharing the mutex does not
    // meet a half-written one.
    Hold hold(m_Mutex);
    auto* h = reinterpret_cast<SegmentHeader*>(m_View);
    if (fresh) {
        *h = SegmentHeader{kHeader, kHeader, kHeader, m_Size, 0, 0};
        m_Text += kCreated.data();
    } else {
        m_Text += kOpened.data();
        // A segment already marked closed counts as finished, not damaged, so its offsets are not
        // checked.
        const bool damaged = !h->closed && !segmentSane(*h, size);
        if (damaged) {
            // A damaged segment is reported and left as it is: not a byte of it is written.
            m_Text += kDamaged.data();
            ReportUlvoError(kDamagedReport.data(), kArchive.data(), 3);
        }
        if (damaged || h->closed) {
            if (!damaged)
                m_Text += kFinished.data();
            m_Text += kSegmentClosed.data();
            ::munmap(m_View, m_Size);
            m_View = nullptr;
            ::close(m_Fd);
            m_Fd = -1;
            m_Path.clear();
            return false;
        }
    }
    return true;
}

bool ophysicalstream::Reopen()
{
    if (m_View) {
        m_Text += kClosing.data();
        {
            // The inner block ends the hold before Close() closes the mutex handle, which the hold
            // still needs for its release.
            Hold hold(m_Mutex);
            reinterpret_cast<SegmentHeader*>(m_View)->closed = 1;
        }
        Close();
    }
    if (m_Folder.empty())
        return false;
    std::error_code ec;
    // Only the first call looks for files left in the folder; later calls go straight to a new one
    // and so do not pick up a segment just given up.
    if (m_FirstOpen) {
        m_FirstOpen = false;
        fs::create_directories(m_Folder, ec);
        fs::permissions(m_Folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        std::vector<std::pair<unsigned long long, std::string>> found;
        for (const auto& e : fs::directory_iterator(m_Folder, ec)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file(ec) || name.size() <= m_Extension.size() ||
                name.compare(name.size() - m_Extension.size(), m_Extension.size(), m_Extension) != 0)
                continue;
            // strtoull stops at the dot. Sorting by number keeps creation order where names differ
            // in length: ff is 255 and comes before 100, which is 256, though as text it would
            // come after.
            found.push_back({std::strtoull(name.c_str(), nullptr, 16), e.path().string()});
        }
        std::sort(found.begin(), found.end());
        if (!found.empty() && Open(found.front().second, false))
            return true;
    }
    fs::create_directories(m_Folder, ec);
    char name[64];
    std::snprintf(name, sizeof name, "%llx", static_cast<unsigned long long>(LONGLONG(_Now())));
    std::string path = m_Folder + "/" + name + m_Extension;
    for (int i = 1; fs::exists(path, ec) && i < 100; ++i) {
        std::snprintf(name, sizeof name, "%llx", static_cast<unsigned long long>(LONGLONG(_Now()) + i));
        path = m_Folder + "/" + name + m_Extension;
    }
    if (Open(path, true))
        return true;
    m_Text += kNotOpened.data();
    return false;
}

std::uint32_t ophysicalstream::Reserve(std::uint32_t n)
{
    if (!m_View)
        return 0;
    Hold hold(m_Mutex);
    const auto* h = reinterpret_cast<const SegmentHeader*>(m_View);
    const std::uint32_t r = h->read, w = h->write, S = h->size;
    std::uint32_t at = 0;
    // Here the ring is empty or the unread records lie between read and write, so the free room is
    // the tail up to size and then the stretch from 24 to read. With read 5000, write 131000 and
    // size 131072, 100 bytes do not fit the tail and go to 24; a record is not split across the
    // end.
    if (r < w || (r == w && !h->round)) {
        if (std::uint64_t(w) + n <= S)
            at = w;
        else if (r >= kHeader && std::uint64_t(n) + kHeader <= r)
            at = kHeader;
    } else if (w < r) {
        if (std::uint64_t(w) + n <= r)
            at = w;
    }
    // read equal to write with round set means full, and neither branch takes it. Records start at
    // 24 or later, so 0 is free to mean no room.
    if (!at)
        m_Text += kNoArea.data();
    return at;
}

void ophysicalstream::Commit(std::uint32_t at, std::uint32_t n)
{
    {
        Hold hold(m_Mutex);
        auto* h = reinterpret_cast<SegmentHeader*>(m_View);
        if (at == h->write) {
            h->write += n;
            // While write is still behind read after a wrap, dataEnd has to keep marking the end
            // of the earlier lap and round stays 1. A record that fills the gap exactly, making
            // write equal to read, therefore shows as full and not as empty.
            if (h->read < h->write) {
                h->dataEnd = h->write;
                h->round = 0;
            }
        } else if (at == kHeader) {
            // For the 100 bytes of the example in Reserve, write becomes 124, round becomes 1 and
            // dataEnd stays at 131000.
            h->write = kHeader + n;
            if (h->read < h->write)
                h->dataEnd = h->write;
            else
                h->round = 1;
        } else {
            return;
        }
    }
    if (m_Event && !SetEvent(m_Event))
        ReportApiError(GetLastError(), "SetEvent", "HistoryFeeder", 3);
}

bool ophysicalstream::Write(const char* what, std::uint32_t size, std::uint32_t type, const void* a, std::uint32_t la,
                            const void* b, std::uint32_t lb)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s querystream size=%u", what, size);
    m_Text = text;
    std::uint32_t at = Reserve(size);
    // A full segment is given up at once instead of waiting for the reader. A record too big even
    // for a new segment fails the second Reserve and is reported.
    if (!at && Reopen())
        at = Reserve(size);
    if (!at) {
        m_Text += kNotReady.data();
        ReportUlvoError(m_Text.c_str(), "HistoryFeeder", 3);
        return false;
    }
    // These bytes are copied without the mutex, because the record does not count as written until
    // Commit moves write. The size passed in must equal 8 + la + lb.
    std::uint8_t* p = m_View + at;
    std::memcpy(p, &size, 4);
    std::memcpy(p + 4, &type, 4);
    std::memcpy(p + 8, a, la);
    if (lb)
        std::memcpy(p + 8 + la, b, lb);
    Commit(at, size);
    return true;
}

bool ophysicalstream::DescVault(const CVaultDescription& vault)
{
    return Write("DescVault", 72, 1, &vault, sizeof vault, nullptr, 0);
}

bool ophysicalstream::InsertTrain(std::uint32_t gid, CShortTrainVectorEvent& train)
{
    const std::uint32_t n = train.SizeBinaryStream();
    std::vector<unsigned char> stream(n);
    Binary::stream out(stream.data(), stream.size());
    out << train;
    // The 12 covers size, type and gid at 4 bytes each: a train of 88 stream bytes makes a record
    // of 100.
    return Write("InsertTrain", n + 12, 2, &gid, 4, stream.data(), n);
}

} // namespace historyfeeder
