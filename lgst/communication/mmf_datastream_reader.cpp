#include "lgst/communication/mmf_datastream_reader.h"

#include "core/types/stringconvert.h"
#include "lgst/common/lgst_common.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/sync.h"
#include "tracing/tracer.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvane::communication::mmf {

namespace {

constexpr int kBadRetries = 3;
std::atomic<int> g_retry_pause_ms{100};
std::atomic<int> g_file_retry_ms{1000};
constexpr int kPollMs = 100; // the header is polled even without the write event
constexpr long long kReadLogLimit = 134217728;
constexpr auto kCheckpointEvery = std::chrono::milliseconds(1000);
constexpr std::size_t kDeliverBatch = 64; // records read under one hold of the ring mutex

std::mutex& instance_lock()
{
    static std::mutex lock;
    return lock;
}
mmf_datastream_reader*& instance_pointer()
{
    static mmf_datastream_reader* reader = nullptr;
    return reader;
}

std::string utf8_of_1251(const char* text)
{
    if (!text)
        return {};
    return TextCodecWindows1251::instance()->toUnicode(text, -1).toUtf8().toStdString();
}

std::atomic_ref<std::uint32_t> word(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w); }

std::uint32_t get_u32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

void mmf_datastream_reader::set_retry_pause_ms(int ms) { g_retry_pause_ms.store(ms); }
int mmf_datastream_reader::retry_pause_ms() { return g_retry_pause_ms.load(); }
void mmf_datastream_reader::set_file_retry_ms(int ms) { g_file_retry_ms.store(ms > 0 ? ms : 1000); }

struct mmf_datastream_reader::mapped_file {
    int fd = -1;
    char* view = nullptr;
    std::size_t size = 0;
    datastream_header* header = nullptr;
    char* data = nullptr;
    std::uint32_t end = 0;
    ~mapped_file()
    {
        if (view)
            ::munmap(view, size);
        if (fd >= 0)
            ::close(fd);
    }
    std::uint32_t wc() const { return word(header->wc).load(std::memory_order_acquire); }
    std::uint32_t rc() const { return word(header->rc).load(std::memory_order_acquire); }
    std::uint32_t next() const { return word(header->next).load(std::memory_order_acquire); }
    bool round() const { return std::atomic_ref<std::uint8_t>(header->round).load(std::memory_order_acquire) != 0; }
};

mmf_datastream_reader* mmf_datastream_reader::instance(servicepoint_receiver_eif* receiver, const char* storage_path,
                                                       const char* project_name)
{
    std::lock_guard guard(instance_lock());
    if (!instance_pointer())
        instance_pointer() = new mmf_datastream_reader(receiver, storage_path, project_name);
    return instance_pointer();
}

void mmf_datastream_reader::forget_instance(mmf_datastream_reader* reader)
{
    std::lock_guard guard(instance_lock());
    if (instance_pointer() == reader)
        instance_pointer() = nullptr;
}

mmf_datastream_reader::mmf_datastream_reader(servicepoint_receiver_eif* receiver, const char* storage_path,
                                             const char* project_name)
    : m_project(project_name ? project_name : "")
    , m_receiver(receiver)
    , m_checkpoint(dynamic_cast<ring_checkpoint_eif*>(receiver))
{
    if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
        m_page = common->createPage(1000, "MMF", nullptr);
        common->release();
    }
    m_event_name = eventName(m_project);
    m_write_event = CreateEventA(nullptr, FALSE, FALSE, m_event_name.c_str());
    m_stop_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The writer's rule: the folder in its Windows form, then its Linux path.
    m_folder = win::toNativePath(utf8_of_1251(bufferFolder(storage_path ? storage_path : "", m_project).c_str()));
    const QString project = QString::fromUtf8(utf8_of_1251(project_name).c_str());
    line(QStringLiteral("create mmf reader for project %1").arg(project), lgst::color_info);
    line(QStringLiteral("working directory %1").arg(QString::fromUtf8(m_folder.c_str())), lgst::color_info);
    line(QStringLiteral("connect to event %1").arg(QString::fromUtf8(utf8_of_1251(m_event_name.c_str()).c_str())),
         lgst::color_info);
}

mmf_datastream_reader::~mmf_datastream_reader()
{
    stop();
    close_file();
    if (m_write_event)
        CloseHandle(m_write_event);
    if (m_stop_event)
        CloseHandle(m_stop_event);
    forget_instance(this);
}

void mmf_datastream_reader::start()
{
    std::lock_guard guard(m_stop_lock);
    if (m_running.exchange(true))
        return;
    m_thread = std::thread([this] { run(); });
}

void mmf_datastream_reader::stop()
{
    std::lock_guard guard(m_stop_lock);
    m_running = false;
    if (m_stop_event)
        SetEvent(m_stop_event);
    if (m_thread.joinable())
        m_thread.join();
    if (m_page) {
        m_page->release();
        m_page = nullptr;
    }
    if (m_read_log) {
        std::fclose(m_read_log);
        m_read_log = nullptr;
    }
}

void mmf_datastream_reader::line(const QString& text, ulvo::TraceColor color)
{
    if (m_page)
        m_page->trace(text, color);
}

void mmf_datastream_reader::log(const char* format, ...)
{
    if (!m_logging)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_log_buffer, sizeof m_log_buffer, format, args);
    va_end(args);
    if (m_read_log) {
        rotate_read_log();
        if (m_read_log) {
            std::fputs(m_log_buffer, m_read_log);
            std::fflush(m_read_log);
        }
    }
    if (m_page)
        m_page->trace(m_log_buffer, lgst::color_log);
}

void mmf_datastream_reader::open_read_log()
{
    if (m_read_log) {
        std::fclose(m_read_log);
        m_read_log = nullptr;
    }
    m_read_log_path = m_path + ".rlog";
    if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
        common->trace(QString::fromUtf8(m_read_log_path.c_str()), lgst::color_info);
        common->release();
    }
    m_read_log = std::fopen(m_read_log_path.c_str(), "ab");
    if (!m_read_log)
        log("error create log[%u]\r\n", static_cast<unsigned>(errno));
}

void mmf_datastream_reader::rotate_read_log()
{
    long long size = -1;
    struct stat st {};
    if (::fstat(::fileno(m_read_log), &st) == 0)
        size = st.st_size;
    if (size >= 0 && size <= kReadLogLimit)
        return;
    std::fclose(m_read_log);
    m_read_log = nullptr;
    if (size < 0 && m_page)
        m_page->trace("error get size log file", lgst::color_log);
    const std::string old = m_read_log_path + ".1";
    ::unlink(old.c_str());
    ::rename(m_read_log_path.c_str(), old.c_str());
    m_read_log = std::fopen(m_read_log_path.c_str(), "ab");
}

bool mmf_datastream_reader::open_next_file()
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, kExtension) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    if (names.empty())
        return false;
    std::sort(names.begin(), names.end());
    if (open_file(names.front())) {
        m_open_failures = 0;
        return true;
    }
    // The writer has moved on to a newer file: an oldest file that keeps failing to open is set
    // aside rather than holding the ring for good.
    if (names.front() != m_failed_name) {
        m_failed_name = names.front();
        m_open_failures = 0;
    }
    if (names.size() > 1 && ++m_open_failures >= 3) {
        const std::string aside = m_folder + "/" + names.front() + ".bad";
        if (::rename((m_folder + "/" + names.front()).c_str(), aside.c_str()) == 0)
            log("datastream file %s set aside as %s\r\n", names.front().c_str(), aside.c_str());
        m_open_failures = 0;
    }
    return false;
}

bool mmf_datastream_reader::open_file(const std::string& name)
{
    close_file();
    m_path = m_folder + "/" + name;
    open_read_log();
    auto file = std::make_unique<mapped_file>();
    file->fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file->fd < 0) {
        log("error create datastream file[%u]\r\n", static_cast<unsigned>(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log("error get size data file[%u]\r\n", static_cast<unsigned>(errno));
        return false;
    }
    if (st.st_size < kHeaderSize + 8 || st.st_size > 0xFFFFFFFFLL) {
        log("bad size of datastream file %s[%lld]\r\n", m_path.c_str(), static_cast<long long>(st.st_size));
        return false;
    }
    file->size = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, file->size, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
    if (view == MAP_FAILED) {
        log("error MapViewOfFile[%u]\r\n", static_cast<unsigned>(errno));
        return false;
    }
    file->view = static_cast<char*>(view);
    file->header = reinterpret_cast<datastream_header*>(file->view);
    file->data = file->view + kHeaderSize;
    // A header the writer has not finished, or one that is not ours, is not read: its words
    // bound every access below. The cursors are taken as the writer publishes them; the reader
    // also needs a read cursor inside the data area.
    datastream_header h{};
    std::memcpy(h.magic, file->header->magic, sizeof h.magic);
    h.file_size = file->header->file_size;
    h.data_offset = file->header->data_offset;
    h.end_offset = file->header->end_offset;
    h.wc = file->wc();
    h.rc = file->rc();
    h.next = file->next();
    h.round = std::atomic_ref<std::uint8_t>(file->header->round).load(std::memory_order_acquire);
    if (!headerSane(h, file->size)) {
        log("bad header of datastream file %s\r\n", m_path.c_str());
        return false;
    }
    file->end = h.end_offset;
    if (!m_mutex)
        m_mutex = CreateMutexA(nullptr, FALSE, m_project.c_str());
    m_file = std::move(file);
    m_pos = m_file->rc();
    m_pages.reset(m_file->view, m_file->size, std::size_t(kHeaderSize) + m_pos);
    m_wrapped = false;
    m_end_reached = false;
    m_bad_pos = 0xFFFFFFFFu;
    m_bad_tries = 0;
    log("open datastream file %s\r\n", m_path.c_str());
    return true;
}

void mmf_datastream_reader::close_file()
{
    let_ring_go();
    m_pages.reset(nullptr, 0, 0);
    m_file.reset();
    if (m_mutex) {
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
}

bool mmf_datastream_reader::close_current_file()
{
    let_ring_go();
    m_pages.reset(nullptr, 0, 0);
    m_file.reset();
    if (::unlink(m_path.c_str()) != 0) {
        log("don't delete file %s[%i]\r\n", m_path.c_str(), errno);
        return false;
    }
    if (m_read_log) {
        std::fclose(m_read_log);
        m_read_log = nullptr;
    }
    for (const char* suffix : {".wlog.1", ".wlog", ".rlog.1", ".rlog"}) {
        const std::string path = m_path + suffix;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const bool write_log = suffix[1] == 'w';
            log(write_log ? "don't delete write log file %s[%i]\r\n" : "don't delete read log file %s[%i]\r\n",
                path.c_str(), errno);
        }
    }
    return true;
}

// Bytes the writer has published beyond the private read position.
//
// Positions: the reader may stand at end itself (m_pos == end) when the writer left wc there
// after a record that ended exactly at end, which the format allows (our writer sets wc to 0 and
// the round flag instead): the reader then waits at end until the writer wraps, so the round flag
// it clears at its own wrap is the writer's.
//
// A file given up with next = end (the writer's final position was the end of a lap) whose wc is
// 0 with the round flag clear, while the reader stands at 0 without having come there by a wrap
// since the file was given up, holds a whole lap that may be unread: a format writer that found
// 4 bytes or fewer before end sets wc to 0 at once and then gives the file up when the record does
// not fit below rc. It is read whole; what the storage already holds is dropped by its early-time
// and duplicate rules.
std::uint32_t mmf_datastream_reader::readable_bytes() const
{
    const std::uint32_t wc = m_file->wc();
    const std::uint32_t end = m_file->end;
    if (m_pos < wc)
        return wc - m_pos;
    if (m_pos > wc)
        return m_wrapped ? 0 : end - m_pos + wc; // behind us only when we have not wrapped yet
    if (m_file->round() && !m_wrapped)
        return end; // equal with the round flag: a full lap
    if (wc == 0 && m_pos == 0 && !m_wrapped && !m_end_reached && m_file->next() == end)
        return end; // a given-up lap ending at end
    return 0;
}

bool mmf_datastream_reader::data_available() const { return readable_bytes() > 0; }

// A given-up file is left once the reader stands at its final position (next, with end standing
// for 0) with nothing more to read: at end itself, or at 0 after a wrap.
bool mmf_datastream_reader::finished_file() const { return m_file->next() != 0 && !data_available(); }

bool mmf_datastream_reader::sleep_unless_stopped(int ms)
{
    if (!m_running)
        return false;
    if (WaitForSingleObject(m_stop_event, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) {
        m_running = false;
        return false;
    }
    return m_running;
}

mmf_datastream_reader::read_result mmf_datastream_reader::read_record(std::string& why, std::uint32_t& skip_to,
                                                                     bool& skip_wraps)
{
    const std::uint32_t end = m_file->end;
    std::uint32_t available = readable_bytes();
    if (available == 0)
        return read_result::none;
    skip_wraps = false;
    if (m_pos + 4 >= end && m_file->wc() > m_pos) {
        // The writer wraps before a length could start in the last four bytes, so a write
        // position there is damage: going round would read the same records again for ever.
        skip_to = m_file->wc();
        why = "write position " + std::to_string(skip_to) + " in the last bytes of file " + std::to_string(end);
        return read_result::bad;
    }
    if (m_pos + 4 >= end) {
        log("go to 0 offset\r\n");
        available -= end - m_pos;
        m_pos = 0;
        note_wrap();
        if (available == 0)
            return read_result::none;
    }
    const std::uint32_t start = m_pos;
    const std::uint32_t length = get_u32(m_file->data + start);
    // Where a bad record is left for: past it when its length is within what was written, else
    // everything written so far.
    const bool fits = length > 0 && length <= end - 4 && std::uint64_t(length) + 4 <= available;
    if (fits) {
        const std::uint64_t after = std::uint64_t(start) + 4 + length;
        skip_to = static_cast<std::uint32_t>(after >= end ? after - end : after);
        skip_wraps = after >= end;
    } else {
        skip_to = m_file->wc();
        skip_wraps = skip_to <= start;
    }
    if (!fits) {
        why = "size is " + std::to_string(length) + " at " + std::to_string(start) + " in file " + std::to_string(end);
        return read_result::bad;
    }
    if (length < kMinMessage) {
        why = "body of " + std::to_string(length) + " bytes at " + std::to_string(start);
        return read_result::bad;
    }

    // One buffer for every record: it only grows, to the longest record read.
    std::vector<char>& body = m_body;
    body.resize(length);
    std::uint32_t after = 0;
    bool two_pieces = false;
    if (!hold_ring())
        return read_result::wait;
    if (std::uint64_t(start) + 4 + length < end) {
        std::memcpy(body.data(), m_file->data + start + 4, length);
        after = start + 4 + length;
    } else if (std::uint64_t(start) + 4 + length == end && m_file->wc() == end) {
        // Ends exactly at end where the writer still stands: wait there until it wraps.
        std::memcpy(body.data(), m_file->data + start + 4, length);
        after = end;
    } else {
        const std::uint32_t first_block = end - (start + 4);
        const std::uint32_t second_block = length - first_block;
        std::memcpy(body.data(), m_file->data + start + 4, first_block);
        std::memcpy(body.data() + first_block, m_file->data, second_block);
        after = second_block;
        two_pieces = true;
    }
    if (two_pieces)
        log("round(rc: %u, wc: %u, end: %u, round: %u, next: %u, first_block: %u, second_block: %u)\r\n", start,
            m_file->wc(), end, m_file->round() ? 1u : 0u, m_file->next(), end - (start + 4), after);

    const std::uint32_t stored_crc = get_u32(body.data());
    const std::uint32_t crc = messageCrc(reinterpret_cast<const std::uint8_t*>(body.data()));
    if (stored_crc != crc) {
        char text[160];
        std::snprintf(text, sizeof text, "crc32 wrong(rc: %u, wc: %u, read_crc: %u, calc_crc: %u)", start,
                      m_file->wc(), stored_crc, crc);
        why = text;
        return read_result::bad;
    }
    const std::uint64_t a = get_u32(body.data() + 4);
    if (8 + a + 4 > length) {
        why = "mmfile corrupt (first part)";
        return read_result::bad;
    }
    const std::uint64_t b = get_u32(body.data() + 8 + a);
    if (12 + a + b + 4 > length) {
        why = "mmfile corrupt (second part)";
        return read_result::bad;
    }
    const std::uint64_t c = get_u32(body.data() + 12 + a + b);
    if (16 + a + b + c != length) {
        why = "mmfile corrupt (lengths)";
        return read_result::bad;
    }
    // The first part names the parameter and the second part's length: anything else is not a
    // record of ours. Its values are read from the bytes by the rule of the key/value texts.
    const char* first = nullptr;
    int first_size = 0;
    lgst::communication::parsed_bytes(body.data() + 8, static_cast<int>(a), first, first_size);
    using lgst::communication::uint_of;
    using lgst::communication::value_of;
    int cmd_at = 0, cmd_size = 0;
    const bool write = lgst::communication::find_pair(first, first_size, QLatin1String("cmd"), cmd_at, cmd_size)
                       && QLatin1String(first + cmd_at, cmd_size) == QLatin1String("write");
    bool gid_ok = false;
    std::uint32_t gid = uint_of(first, first_size, QLatin1String("gid"), &gid_ok);
    if (!gid_ok) {
        const QString gid_text = value_of(first, first_size, QLatin1String("gid"));
        if (gid_text.startsWith(QLatin1Char('-'))) {
            const qlonglong negative = gid_text.toLongLong(&gid_ok);
            gid_ok = gid_ok && negative >= INT32_MIN;
            gid = static_cast<std::uint32_t>(static_cast<std::int32_t>(negative));
        }
    }
    bool size_ok = false;
    const std::uint32_t szstream = uint_of(first, first_size, QLatin1String("szstream"), &size_ok);
    if (!write || !gid_ok || !size_ok || szstream != b || b % lgst::record_size != 0) {
        why = "mmfile corrupt (first part " + std::string(body.data() + 8, static_cast<std::size_t>(std::min<std::uint64_t>(a, 80)))
              + ")";
        return read_result::bad;
    }

    if (m_receiver) {
        char data[64];
        const int data_size = std::snprintf(data, sizeof data, "cmd=write&gid=%u&szstream=%u", gid, szstream);
        auto task = std::make_unique<lgst::communication::lgst_task>(static_cast<std::size_t>(data_size), data,
                                                                     static_cast<std::size_t>(b), body.data() + 12 + a, 0, "");
        const std::uint32_t number = m_sequence == 0xFFFFFFFFu ? 0 : m_sequence;
        m_sequence = m_sequence == 0xFFFFFFFFu ? 0 : m_sequence + 1;
        task->set_number(0, number);
        m_ready.push_back(std::move(task));
    }
    if (two_pieces)
        note_wrap();
    m_pos = after;
    return read_result::delivered;
}

bool mmf_datastream_reader::hold_ring()
{
    if (m_ring_held)
        return true;
    if (WaitForSingleObject(m_mutex, INFINITE) == WAIT_FAILED)
        return false;
    m_ring_held = true;
    return true;
}

void mmf_datastream_reader::let_ring_go()
{
    if (!m_ring_held)
        return;
    ReleaseMutex(m_mutex);
    m_ring_held = false;
}

void mmf_datastream_reader::deliver_ready()
{
    // The writer gets the ring back before the receiver may hold us (its queue is long).
    let_ring_go();
    for (std::unique_ptr<lgst::communication::lgst_task>& task : m_ready) {
        m_receiver->receive(std::move(task));
        ++m_delivered;
    }
    m_ready.clear();
}

void mmf_datastream_reader::note_wrap()
{
    m_wrapped = true;
    if (m_file->next() != 0)
        m_end_reached = true;
}

void mmf_datastream_reader::skip_record(std::uint32_t to, bool wraps)
{
    if (wraps)
        note_wrap();
    m_pos = to;
    ++m_skipped;
}

bool mmf_datastream_reader::checkpoint()
{
    // rc may only pass records the receiver has been given.
    deliver_ready();
    if (!m_file)
        return true;
    if (m_pos == m_file->rc() && !m_wrapped)
        return true;
    if (m_checkpoint && !m_checkpoint->settle())
        return false;
    if (WaitForSingleObject(m_mutex, INFINITE) == WAIT_FAILED)
        return false;
    // The round flag goes before rc moves, as the format wants: a reader that dies between the
    // two stores leaves rc behind in the old lap with the flag clear, which still reads as the
    // writer being one lap ahead. The other order would leave rc in the new lap with the flag
    // set, a full lap to read again once rc met wc.
    if (m_wrapped)
        std::atomic_ref<std::uint8_t>(m_file->header->round).store(0, std::memory_order_release);
    word(m_file->header->rc).store(m_pos, std::memory_order_release);
    ReleaseMutex(m_mutex);
    m_wrapped = false;
    ++m_checkpoints;
    return true;
}

void mmf_datastream_reader::run()
{
    bool waited_file = false;
    while (m_running && !m_file) {
        if (open_next_file())
            break;
        if (!waited_file)
            log("wait file\r\n");
        waited_file = true;
        if (!sleep_unless_stopped(g_file_retry_ms.load()))
            break;
    }
    auto last_checkpoint = std::chrono::steady_clock::now();
    while (m_running && m_file) {
        // A given-up file is left once everything in it is stored and acknowledged.
        if (finished_file()) {
            if (!checkpoint()) {
                sleep_unless_stopped(1000);
                continue;
            }
            log("go to next file\r\n");
            close_current_file();
            close_file();
            while (m_running && !open_next_file())
                sleep_unless_stopped(g_file_retry_ms.load());
            continue;
        }

        const auto now = std::chrono::steady_clock::now();
        if (now - last_checkpoint >= kCheckpointEvery) {
            checkpoint();
            last_checkpoint = now;
        }

        if (!data_available()) {
            deliver_ready();
            // Idle: what was read is acknowledged before we sleep.
            if (m_pos != m_file->rc() || m_wrapped) {
                checkpoint();
                last_checkpoint = std::chrono::steady_clock::now();
            }
            m_idle = !data_available() && m_pos == m_file->rc() && !m_wrapped;
            HANDLE events[2] = {m_stop_event, m_write_event};
            const DWORD got = WaitForMultipleObjects(m_write_event ? 2 : 1, events, FALSE, kPollMs);
            if (got == WAIT_OBJECT_0) {
                m_running = false;
                break;
            }
            if (got == WAIT_TIMEOUT) {
                if (!data_available() && ++m_wait_timeouts % 100 == 0)
                    log("wait data to read(rc: %u, wc: %u)\r\n", m_pos, m_file->wc());
                if (m_wait_timeouts >= 1000000)
                    m_wait_timeouts = 1;
            } else if (m_wait_timeouts >= 100) {
                log("data ready(rc: %u, wc: %u)\r\n", m_pos, m_file->wc());
                m_wait_timeouts = 0;
            }
            continue;
        }
        m_wait_timeouts = 0;
        m_idle = false;

        std::string why;
        std::uint32_t skip_to = 0;
        bool skip_wraps = false;
        const std::uint32_t at = m_pos;
        const read_result result = read_record(why, skip_to, skip_wraps);
        // Records in a row are copied under one hold of the ring mutex and handed over together:
        // a hold for each record cost two system calls a record, more than the copy. Anything
        // but a good record with more behind it hands over what was read and lets the ring go.
        if (result != read_result::delivered || m_ready.size() >= kDeliverBatch || !data_available())
            deliver_ready();
        if (result == read_result::bad) {
            if (m_bad_pos != at) {
                m_bad_pos = at;
                m_bad_tries = 0;
            }
            if (m_bad_tries < kBadRetries) {
                ++m_bad_tries;
                log("!warning! %s: read again[%d]\r\n", why.c_str(), m_bad_tries);
                if (g_retry_pause_ms.load() > 0)
                    sleep_unless_stopped(g_retry_pause_ms.load());
                continue;
            }
            log("!warning! %s: skipped to %u\r\n", why.c_str(), skip_to);
            skip_record(skip_to, skip_wraps);
            m_bad_pos = 0xFFFFFFFFu;
            m_bad_tries = 0;
        } else if (result == read_result::delivered) {
            m_bad_pos = 0xFFFFFFFFu;
            m_bad_tries = 0;
        }
        // Records behind m_pos are never read again through this mapping (a bad record is read
        // again at m_pos itself; a restarted reader maps the file anew): their pages go back.
        if (m_pos != at) {
            m_pages.moved(std::size_t(kHeaderSize) + m_pos, m_pos < at);
            m_pages.release();
        }
    }
    // What was delivered is stored by the receiver's own shut-down; rc is published only here,
    // where it is known to be durable.
    if (m_file)
        checkpoint();
}

} // namespace norvane::communication::mmf
