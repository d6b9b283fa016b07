// The LTR client libraries over TCP: one connection and one receive thread per open record. The
// record carries only a connection id; the connections live in a table of this library.
#include "platform/ltr/ltrapi.h"

#include "platform/ltr/ltrwire_p.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Bounds the wait in poll for the TCP connection to come up, in milliseconds.
constexpr int kConnectMs = 3000;
// Longest time call waits for a reply. When it runs out only that call fails; the connection stays
// open and in the table.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// A reply carries the kind of its request with this bit added: kSetAdc is 21 (0x15), so its reply
// is 0x95. Request kinds must stay below 0x80, because receive strips the bit before call compares
// the kinds.
constexpr uint32_t kReplyBit = 0x80;
constexpr uint32_t kData = 0x200;

enum Request : uint32_t {
    kOpen = 1, kVersion = 2, kDiscovery = 3, kIpList = 4, kAddCrate = 5, kConnect = 6, kCrateInfo = 7,
    kModules = 8, kSecondMark = 9, kGetConfig = 20, kSetAdc = 21, kStart = 22, kStop = 23
};

// Appends the value lowest byte first whatever the byte order of the host: 0x7F000001 becomes 01
// 00 00 7F.
void putLe32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void putLe16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// One TCP connection with its receive thread. The thread sorts incoming frames into the reply slot
// and the word queue; call and LTR_Recv sleep on the condition variable until their part is filled
// or the connection breaks. The table and each running API call share ownership, so the object
// dies only after the last of them lets go.
struct Connection {
    int fd = -1;
    std::mutex callLock; // one request at a time
    // Guards reply, words and broken. It is taken after callLock where both are needed, and is not
    // held while sending or while blocked in recv.
    std::mutex lock;
    std::condition_variable changed;
    // The request kind without kReplyBit, and the body with the status still in front. There is
    // one slot, which is enough because callLock lets a single request wait at a time.
    std::optional<std::pair<uint32_t, std::vector<uint8_t>>> reply;
    // Sample words not yet fetched by LTR_Recv, oldest first, at most LTR_RECV_QUEUE_WORDS of
    // them.
    std::deque<uint32_t> words;
    bool broken = false;
    std::atomic<bool> closing{false};
    std::thread reader;

    ~Connection()
    {
        closing = true;
        // The shutdown wakes a reader blocked in recv, without which the join below could wait
        // forever. The descriptor is closed only after the join, so the reader cannot touch a
        // number the system has already given to another file.
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close(fd);
    }

    // Body of the receive thread. It runs until the peer closes, recv fails, a frame is malformed
    // or the destructor sets closing, and on every one of these ways out it marks the connection
    // broken.
    void receive()
    {
        ltrwire::FrameReader frames;
        std::vector<uint8_t> chunk(65536);
        bool good = true;
        while (good && !closing) {
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            // A length beyond the bound or a torn data body: the connection is given up.
            good = frames.feed(chunk.data(), size_t(n), [&](ltrwire::Frame&& f) {
                std::lock_guard<std::mutex> g(lock);
                if (f.kind == kData) {
                    // Once a body has failed to decode, later data frames of the same chunk are
                    // skipped. The "&& good" after feed keeps this failure from being overwritten
                    // by feed's own result.
                    good = good && ltrwire::decodeWords(f.body, [&](uint32_t w) {
                        // A full queue drops its oldest word, so a caller that reads too slowly
                        // loses the earliest samples and the thread never blocks on it.
                        if (words.size() >= LTR_RECV_QUEUE_WORDS)
                            words.pop_front();
                        words.push_back(w);
                    });
                } else if (f.kind & kReplyBit) {
                    // Moving the body out leaves the frame empty, which is fine as the frame is
                    // not used again.
                    reply.emplace(f.kind & ~kReplyBit, std::move(f.body));
                }
                // Other kinds are not sent by a server: ignored.
                changed.notify_all();
            }) && good;
        }
        // The flag is set under the lock so that a waiter cannot check it, miss the change and
        // then sleep through the notification. All waiters are woken, since a call and an LTR_Recv
        // may be waiting together.
        std::lock_guard<std::mutex> g(lock);
        broken = true;
        changed.notify_all();
    }

    // Writes one frame: kind, body length, body. Called with callLock held, so frames of two
    // threads cannot interleave.
    bool send(uint32_t kind, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> frame;
        putLe32(frame, kind);
        putLe32(frame, uint32_t(body.size()));
        frame.insert(frame.end(), body.begin(), body.end());
        size_t done = 0;
        while (done < frame.size()) {
            // send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return instead of a SIGPIPE, which would end the
            // process by default.
            const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Sends a request and waits for its reply. The reply body after the status goes to `out`;
    // the answer is the status, or a code of this library.
    int call(uint32_t kind, const std::vector<uint8_t>& body, std::vector<uint8_t>* out = nullptr)
    {
        std::lock_guard<std::mutex> calls(callLock);
        {
            std::lock_guard<std::mutex> g(lock);
            if (broken)
                return LTR_ERROR_CHANNEL_CLOSED;
            // Drops a reply that arrived after an earlier call had timed out. This must come
            // before the send, as the new reply may arrive at once.
            reply.reset();
        }
        if (!send(kind, body))
            return LTR_ERROR_CHANNEL_CLOSED;
        std::unique_lock<std::mutex> g(lock);
        // The wait releases the lock, which lets the reader store the reply. A reply that is
        // already there wins over a broken connection: it is still returned below.
        if (!changed.wait_for(g, kAnswerWait, [&] { return reply.has_value() || broken; }))
            return LTR_ERROR_TIMEOUT;
        if (!reply)
            return LTR_ERROR_CHANNEL_CLOSED;
        auto [answered, data] = std::move(*reply);
        reply.reset();
        if (answered != kind || data.size() < 4)
            return LTR_ERROR_BAD_ANSWER;
        const int status = int32_t(ltrwire::getLe32(data.data()));
        // The body is handed over whatever the status says, so callers check the status before
        // they decode it.
        if (out)
            out->assign(data.begin() + 4, data.end());
        return status;
    }
};

std::mutex g_tableLock;
std::map<int32_t, std::shared_ptr<Connection>> g_table;
int32_t g_next = 1;

// Returns a shared reference, so the connection outlives a LTR_Close made by another thread while
// the caller still uses it. Null for a null record, a handle of 0 or less, and a handle not in the
// table.
std::shared_ptr<Connection> find(const TLTR* ltr)
{
    if (!ltr || ltr->handle <= 0)
        return nullptr;
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_table.find(ltr->handle);
    return it == g_table.end() ? nullptr : it->second;
}

// Takes address and port in host byte order and returns a connected blocking socket, or -1 with
// nothing left open.
int connectTo(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // poll also reports a refused connection as ready, so the result is read from SO_ERROR. A
        // timeout makes poll return 0 and counts as a failure.
        rc = (::poll(&p, 1, kConnectMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Back to blocking mode: receive and send treat a result of 0 or less as the end of the
    // connection, so a "would block" error would break it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Connects, starts the reader and sends kOpen, and enters the connection in the table only when
// the server accepts. The record must not be open already; its handle is written on success alone.
int openChannel(TLTR* ltr, uint16_t slot, bool module)
{
    if (!ltr)
        return LTR_ERROR_PARAMETERS;
    if (find(ltr))
        return LTR_ERROR_PARAMETERS;
    const int fd = connectTo(ltr->saddr, ltr->sport);
    if (fd < 0)
        return LTR_ERROR_SERVER_CONNECT;
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    Connection* raw = c.get();
    // The thread gets a plain pointer because a shared one would keep the connection alive for
    // ever. The pointer stays valid since the destructor joins the thread.
    c->reader = std::thread([raw] { raw->receive(); });
    // The serial number goes out as the whole fixed-width field, padding included, followed by cc,
    // the slot and the module flag as 16-bit values.
    std::vector<uint8_t> body(ltr->csn, ltr->csn + sizeof ltr->csn);
    putLe16(body, ltr->cc);
    putLe16(body, slot);
    putLe16(body, module ? 1 : 0);
    const int status = c->call(kOpen, body);
    // The control channel busy with another client is open all the same.
    if (status != LTR_OK && status != LTR_WARNING_CONTROL_CHANNEL_BUSY)
        return status;
    std::lock_guard<std::mutex> g(g_tableLock);
    const int32_t h = g_next++;
    if (g_next <= 0)
        g_next = 1;
    g_table[h] = std::move(c);
    ltr->handle = h;
    return status;
}

int simple(TLTR* ltr, uint32_t kind, std::vector<uint8_t> body = {}, std::vector<uint8_t>* out = nullptr)
{
    auto c = find(ltr);
    if (!c)
        return LTR_ERROR_CHANNEL_CLOSED;
    return c->call(kind, body, out);
}

const char* text(int error)
{
    switch (error) {
    case LTR_OK: return "No error";
    case LTR_ERROR_PARAMETERS: return "Bad parameters";
    case LTR_ERROR_SERVER_CONNECT: return "Cannot connect to the LTR server";
    case LTR_ERROR_CHANNEL_CLOSED: return "The channel to the LTR server is closed";
    case LTR_ERROR_TIMEOUT: return "The LTR server did not answer in time";
    case LTR_ERROR_BAD_ANSWER: return "The LTR server gave a malformed answer";
    case LTR_ERROR_NOT_FOUND: return "No such crate";
    case LTR_ERROR_CRATE_NOT_CONNECTED: return "The crate is not connected";
    case LTR_ERROR_INVALID_SLOT: return "No such module in the crate";
    case LTR_WARNING_CONTROL_CHANNEL_BUSY: return "The server control channel is in use";
    case LTR11_ERR_BAD_CONFIG: return "LTR11: the ADC settings are refused";
    case LTR11_WARN_SEQUENCE: return "LTR11: the data lost their channel sequence";
    default: return "Unknown error";
    }
}

} // namespace

extern "C" {

int LTR_Init(TLTR* ltr)
{
    if (!ltr)
        return LTR_ERROR_PARAMETERS;
    std::memset(ltr, 0, sizeof *ltr);
    ltr->saddr = 0x7F000001;
    ltr->sport = 11111;
    return LTR_OK;
}

int LTR_Open(TLTR* ltr) { return openChannel(ltr, 0, false); }

// Succeeds also for a record that is not open, so closing twice does no harm. The connection ends
// when its last user lets go, which may be a call still running in another thread.
int LTR_Close(TLTR* ltr)
{
    if (!ltr)
        return LTR_ERROR_PARAMETERS;
    // Declared outside the locked block so that the destructor, which joins the reader, runs after
    // g_tableLock is released and does not hold up other records.
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        auto it = g_table.find(ltr->handle);
        if (it != g_table.end()) {
            c = std::move(it->second);
            g_table.erase(it);
        }
    }
    ltr->handle = 0;
    return LTR_OK;
}

int LTR_GetServerVersion(TLTR* ltr, uint32_t* version)
{
    if (!version)
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> out;
    const int rc = simple(ltr, kVersion, {}, &out);
    if (rc != LTR_OK)
        return rc;
    if (out.size() != 4)
        return LTR_ERROR_BAD_ANSWER;
    *version = ltrwire::getLe32(out.data());
    return LTR_OK;
}

int LTR_SetIPCrateDiscoveryMode(TLTR* ltr, int enabled, int autoconnect, int permanent)
{
    std::vector<uint8_t> body;
    putLe32(body, uint32_t(enabled));
    putLe32(body, uint32_t(autoconnect));
    putLe32(body, uint32_t(permanent));
    return simple(ltr, kDiscovery, body);
}

int LTR_GetListOfIPCrates(TLTR* ltr, uint32_t max_entries, uint32_t, uint32_t, uint32_t* entries_found,
                          uint32_t* entries_returned, TIPCRATE_ENTRY* info)
{
    // The counts are cleared first, so they read 0 after any failure. Either pointer may be null,
    // and info may be null when max_entries is 0.
    if (entries_found)
        *entries_found = 0;
    if (entries_returned)
        *entries_returned = 0;
    if (max_entries && !info)
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> body, out;
    putLe32(body, max_entries);
    const int rc = simple(ltr, kIpList, body, &out);
    if (rc != LTR_OK)
        return rc;
    uint32_t found = 0, returned = 0;
    const int decoded = ltrwire::decodeIpList(out, max_entries, &found, &returned, info);
    if (decoded != LTR_OK)
        return decoded;
    if (entries_found)
        *entries_found = found;
    if (entries_returned)
        *entries_returned = returned;
    return LTR_OK;
}

int LTR_AddIPCrate(TLTR* ltr, uint32_t ip_addr, uint32_t flags, int permanent)
{
    std::vector<uint8_t> body;
    putLe32(body, ip_addr);
    putLe32(body, flags);
    putLe32(body, uint32_t(permanent));
    return simple(ltr, kAddCrate, body);
}

int LTR_ConnectIPCrate(TLTR* ltr, uint32_t ip_addr)
{
    std::vector<uint8_t> body;
    putLe32(body, ip_addr);
    return simple(ltr, kConnect, body);
}

int LTR_GetCrateInfo(TLTR* ltr, TLTR_CRATE_INFO* info)
{
    if (!info)
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> out;
    const int rc = simple(ltr, kCrateInfo, {}, &out);
    if (rc != LTR_OK)
        return rc;
    return ltrwire::decodeCrateInfo(out, info);
}

int LTR_GetCrateModules(TLTR* ltr, uint16_t* mid)
{
    if (!mid)
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> out;
    const int rc = simple(ltr, kModules, {}, &out);
    if (rc != LTR_OK)
        return rc;
    return ltrwire::decodeModules(out, mid);
}

int LTR_StartSecondMark(TLTR* ltr, int mode)
{
    std::vector<uint8_t> body;
    putLe32(body, uint32_t(mode));
    return simple(ltr, kSecondMark, body);
}

// Waits up to timeout milliseconds for the first word, not for size words, then takes what is
// queued. With size 100 and 30 words waiting it returns 30 at once; 0 means that none came in
// time.
int LTR_Recv(TLTR* ltr, uint32_t* data, uint32_t* tmark, uint32_t size, uint32_t timeout)
{
    if (!data || size == 0)
        return LTR_ERROR_PARAMETERS;
    auto c = find(ltr);
    if (!c)
        return LTR_ERROR_CHANNEL_CLOSED;
    std::unique_lock<std::mutex> g(c->lock);
    c->changed.wait_for(g, std::chrono::milliseconds(timeout), [&] { return !c->words.empty() || c->broken; });
    // Words queued before the connection broke are still handed out; the error comes only once the
    // queue is empty.
    if (c->words.empty())
        return c->broken ? LTR_ERROR_CHANNEL_CLOSED : 0;
    const size_t n = std::min<size_t>(size, c->words.size());
    for (size_t i = 0; i < n; ++i) {
        data[i] = c->words.front();
        if (tmark)
            tmark[i] = 0;
        c->words.pop_front();
    }
    return int(n);
}

const char* LTR_GetErrorString(int error) { return text(error); }

int LTR11_Init(TLTR11* module)
{
    if (!module)
        return LTR_ERROR_PARAMETERS;
    std::memset(module, 0, sizeof *module);
    module->size = sizeof *module;
    // Must follow the memset, which would wipe the channel's defaults.
    LTR_Init(&module->Channel);
    for (auto& c : module->CbrCoef)
        c = {0.0, 1.0};
    return LTR_OK;
}

int LTR11_Open(TLTR11* module, uint32_t saddr, uint16_t sport, const char* csn, int slot)
{
    // The slot travels as 16 bits; without the upper bound 65536 would be sent as slot 0.
    if (!module || !csn || slot < 0 || slot > 0xFFFF)
        return LTR_ERROR_PARAMETERS;
    module->Channel.saddr = saddr;
    module->Channel.sport = sport;
    std::memset(module->Channel.csn, 0, sizeof module->Channel.csn);
    // A serial number that fills the field is left without a terminating zero, so csn must be read
    // by its size, as openChannel does.
    std::strncpy(module->Channel.csn, csn, sizeof module->Channel.csn);
    module->Channel.cc = uint16_t(slot);
    module->slot = slot;
    return openChannel(&module->Channel, uint16_t(slot), true);
}

int LTR11_Close(TLTR11* module) { return module ? LTR_Close(&module->Channel) : LTR_ERROR_PARAMETERS; }

int LTR11_GetConfig(TLTR11* module)
{
    if (!module)
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> out;
    const int rc = simple(&module->Channel, kGetConfig, {}, &out);
    if (rc != LTR_OK)
        return rc;
    return ltrwire::decodeConfig(out, module);
}

int LTR11_SetADC(TLTR11* module)
{
    if (!module || module->LChQnt < 1 || module->LChQnt > int(LTR11_MAX_LCHANNEL))
        return LTR_ERROR_PARAMETERS;
    std::vector<uint8_t> body, out;
    putLe32(body, uint32_t(module->LChQnt));
    // The whole table is sent whatever LChQnt is, which keeps the body at a fixed length.
    body.insert(body.end(), module->LChTbl, module->LChTbl + LTR11_MAX_LCHANNEL);
    putLe32(body, uint32_t(module->Prescaler));
    putLe32(body, uint32_t(module->Divider));
    const int rc = simple(&module->Channel, kSetAdc, body, &out);
    if (rc != LTR_OK)
        return rc;
    return ltrwire::decodeRate(out, &module->ChRate);
}

int LTR11_Start(TLTR11* module) { return module ? simple(&module->Channel, kStart) : LTR_ERROR_PARAMETERS; }
int LTR11_Stop(TLTR11* module) { return module ? simple(&module->Channel, kStop) : LTR_ERROR_PARAMETERS; }

// Turns words into samples one for one. The first word must belong to logical channel 0, because
// the expected channel is counted from the start of src: with LChQnt 3, word 4 must carry channel
// 1. A mismatch changes the result code, but conversion goes on to the end.
int LTR11_ProcessData(TLTR11* module, const uint32_t* src, double* dest, int* size, int calibr, int)
{
    if (!module || !src || !dest || !size || *size < 0 || module->LChQnt < 1 || module->LChQnt > int(LTR11_MAX_LCHANNEL))
        return LTR_ERROR_PARAMETERS;
    int rc = LTR_OK;
    for (int i = 0; i < *size; ++i) {
        const int channel = int((src[i] >> 16) & 0x1F);
        if (channel != i % module->LChQnt)
            rc = LTR11_WARN_SEQUENCE;
        // The low 16 bits are a signed code and bits 16 to 20 the channel: 0x0002FFFE is code -2
        // on channel 2.
        const double code = int16_t(src[i] & 0xFFFF);
        // The range is held above the low six bits of the table entry, so 0x80 gives range 2. A
        // channel outside the table's used part falls back to range 0 instead of reading an unused
        // entry.
        const int range = channel < module->LChQnt ? module->LChTbl[channel] >> 6 : 0;
        dest[i] = calibr ? (code + module->CbrCoef[range].Offset) * module->CbrCoef[range].Gain : code;
    }
    return rc;
}

const char* LTR11_GetErrorString(int error) { return text(error); }
}
