/*
 * Carries requests, answers and callbacks between an OPC DA client and its server as JSON frames
 * over one TCP connection. Link::call() sends a request and reads the socket until the answer with
 * its id arrives; callbacks met on the way are queued and handed to the group's sink by drain().
 * While no call waits, a socket notifier does the same reading from the thread's event loop.
 * Link's methods take no lock and share the queue, the answers and the descriptor, so one link
 * belongs to one thread. A descriptor of -1 marks a dead link, which is not reopened.
 */
#include "platform/opc/link_p.h"

#include <QAbstractEventDispatcher>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QtDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace opcda {

namespace {

// -1 means that setPort() was not called and the environment decides. A port of 0 set there still
// counts as set, and Link::open() then refuses to connect.
std::atomic<int> g_port{-1};
std::atomic<int> g_timeout{-1};
std::atomic<unsigned long long> g_dropped{0}, g_ignored{0}, g_bad{0}, g_lost{0};

// Accepts only a whole positive decimal number: "5000" is taken, while "5000ms", "0" and "-3" give
// the fallback.
int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == 0 && n > 0 && n < 0x7FFFFFFF) ? int(n) : fallback;
}

using Clock = std::chrono::steady_clock;

} // namespace

void setPort(unsigned short p) { g_port = p; }
unsigned short port()
{
    const int p = g_port.load();
    return static_cast<unsigned short>(p >= 0 ? p : envInt("ULVO_OPCDA_PORT", 0) & 0xFFFF);
}
// Raised to at least 1, because callTimeout() reads anything below that as not set.
void setCallTimeout(int ms) { g_timeout = ms > 0 ? ms : 1; }
int callTimeout()
{
    const int t = g_timeout.load();
    return t > 0 ? t : envInt("ULVO_OPCDA_CALL_TIMEOUT_MS", 5000);
}

// Resolves without asking a name service: the local names first, then a dotted IPv4 address as it
// stands, then the "name=address;name=address" list of the environment variable. An empty result
// means unknown, which Link::open() reports as an unavailable server.
std::string hostAddress(const std::string& host)
{
    QString name = QString::fromLatin1(host.c_str()).trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return "127.0.0.1";
    in_addr a{};
    if (inet_pton(AF_INET, name.toLatin1().constData(), &a) == 1)
        return name.toStdString();
    const QString map = QString::fromLocal8Bit(qgetenv("ULVO_OPCDA_HOSTS"));
    for (const QString& pair : map.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // An entry without a name is skipped. One whose address does not parse does not end the
        // search, so a later entry for the same name can still serve.
        if (eq > 0 && pair.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            const QString address = pair.mid(eq + 1).trimmed();
            if (inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1)
                return address.toStdString();
        }
    }
    return {};
}

Statistics statistics()
{
    Statistics s;
    s.callbacksDropped = g_dropped;
    s.callbacksIgnored = g_ignored;
    s.badAnswers = g_bad;
    s.connectionsLost = g_lost;
    return s;
}

// ---- frames and fields ----

bool FrameReader::feed(const char* data, size_t size, const std::function<void(QJsonObject&&)>& onFrame)
{
    m_buffer.append(data, int(size));
    int at = 0;
    bool ok = true;
    // Each frame is a four-byte length, lowest byte first, followed by that many bytes of JSON.
    // The bytes 05 01 00 00 announce 0x105, that is 261 bytes.
    while (m_buffer.size() - at >= 4) {
        quint32 length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | quint8(m_buffer[at + i]);
        // Checked before the body is waited for, so a peer cannot make the buffer grow by
        // announcing a huge frame.
        if (length == 0 || length > kMaxFrame) {
            ok = false;
            break;
        }
        // The body is still incomplete: its bytes stay in the buffer, length included, and the
        // next feed() starts again at this frame.
        if (quint32(m_buffer.size() - at - 4) < length)
            break;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(at + 4, int(length)), &error);
        at += 4 + int(length);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            ok = false;
            break;
        }
        onFrame(doc.object());
    }
    // After a broken frame the start of the next one is unknown, so the rest is thrown away and
    // the caller has to end the connection. Frames before the broken one have already been
    // delivered.
    if (!ok) {
        m_buffer.clear();
        return false;
    }
    m_buffer.remove(0, at);
    return true;
}

// The counterpart of FrameReader::feed(): a body of 261 bytes gets the prefix 05 01 00 00.
QByteArray encodeFrame(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray frame(4, 0);
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i)
        frame[i] = char(n >> (8 * i) & 0xFF);
    return frame + body;
}

// Takes a whole number either as a JSON number or as a decimal string. Strings exist for 64-bit
// values, since a double is exact only up to 2^53. On failure `out` is left untouched.
bool readInt(const QJsonObject& o, const char* key, qint64* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Fractions and values outside 64 bits are refused first, because converting an
        // out-of-range double to an integer is undefined. Numbers from 9.2e18 up pass through the
        // unsigned type for the same reason.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 1.8e19)
            return false;
        *out = d >= 9.2e18 ? qint64(quint64(d)) : qint64(d);
        return true;
    }
    if (v.isString()) {
        bool ok = false;
        const QString s = v.toString();
        qint64 n = s.toLongLong(&ok);
        if (!ok) {
            // The upper half of the unsigned range keeps its bit pattern: "18446744073709551615"
            // is stored as -1 and turns back into the same value when read as unsigned.
            const quint64 u = s.toULongLong(&ok);
            n = qint64(u);
        }
        if (ok)
            *out = n;
        return ok;
    }
    return false;
}

bool readDword(const QJsonObject& o, const char* key, DWORD* out)
{
    qint64 n = 0;
    // The range covers both the signed and the unsigned spelling of 32 bits, so -2147467259 and
    // 2147500037 both give 0x80004005. readHr() relies on this for failure codes.
    if (!readInt(o, key, &n) || n < -0x80000000LL || n > 0xFFFFFFFFLL)
        return false;
    *out = DWORD(quint32(n));
    return true;
}

bool readHr(const QJsonObject& o, const char* key, HRESULT* out)
{
    DWORD d = 0;
    if (!readDword(o, key, &d))
        return false;
    *out = HRESULT(d);
    return true;
}

bool readFiletime(const QJsonObject& o, const char* key, FILETIME* out)
{
    qint64 n = 0;
    if (!readInt(o, key, &n))
        return false;
    // The 64-bit tick count is split into halves: 4294967298 gives high 1 and low 2.
    out->dwLowDateTime = DWORD(quint64(n) & 0xFFFFFFFFu);
    out->dwHighDateTime = DWORD(quint64(n) >> 32);
    return true;
}

// The type tag is set only after the payload is in place, so each failing return leaves an empty
// VARIANT that can be cleared. RPC_E_INVALID_DATA stands for malformed fields, DISP_E_BADVARTYPE
// for a readable type that is not supported; decodeCallbackItems() treats the two differently.
HRESULT variantFromJson(const QJsonObject& o, VARIANT* v)
{
    VariantInit(v);
    DWORD type = 0;
    if (!readDword(o, "vt", &type) || type > 0xFFFF)
        return RPC_E_INVALID_DATA;
    const auto vt = VARTYPE(type);
    if (!isSupportedVarType(vt))
        return DISP_E_BADVARTYPE;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        v->vt = vt;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        const QJsonValue s = o.value(QLatin1String("v"));
        if (!s.isString())
            return RPC_E_INVALID_DATA;
        const QString text = s.toString();
        // The explicit length keeps null characters inside the text, which a terminated copy would
        // cut off.
        v->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
        if (!v->bstrVal)
            return E_OUTOFMEMORY;
        v->vt = VT_BSTR;
        return S_OK;
    }
    if (vt == VT_R4 || vt == VT_R8 || vt == VT_DATE) {
        const QJsonValue d = o.value(QLatin1String("v"));
        if (!d.isDouble())
            return RPC_E_INVALID_DATA;
        if (vt == VT_R4)
            v->fltVal = float(d.toDouble());
        else
            v->dblVal = d.toDouble();
        v->vt = vt;
        return S_OK;
    }
    qint64 n = 0;
    if (!readInt(o, "v", &n))
        return RPC_E_INVALID_DATA;
    switch (vt) {
    case VT_I1: v->cVal = CHAR(n); break;
    case VT_UI1: v->bVal = BYTE(n); break;
    case VT_I2: v->iVal = SHORT(n); break;
    case VT_UI2: v->uiVal = USHORT(n); break;
    case VT_BOOL: v->boolVal = n ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I4: case VT_INT: case VT_ERROR: v->lVal = LONG(n); break;
    case VT_UI4: case VT_UINT: v->ulVal = ULONG(n); break;
    // These types share the same eight bytes of the union, so writing llVal fills ullVal and the
    // currency as well. An unsigned value above the signed range arrives from readInt() with its
    // bits intact.
    default: v->llVal = n; break; // VT_I8, VT_UI8, VT_CY
    }
    v->vt = vt;
    return S_OK;
}

// Writes the fields that variantFromJson() reads. Values of up to 32 bits go out as numbers;
// 64-bit ones go out as strings, since 9007199254740993 as a double would become 9007199254740992.
bool variantToJson(const VARIANT& v, QJsonObject* o)
{
    if (!isSupportedVarType(v.vt))
        return false;
    (*o)[QLatin1String("vt")] = int(v.vt);
    const QLatin1String key("v");
    switch (v.vt) {
    case VT_EMPTY: case VT_NULL: break;
    // A null BSTR is a valid empty string in COM and is written as one.
    case VT_BSTR: (*o)[key] = QString::fromUtf16(v.bstrVal ? v.bstrVal : u"", int(SysStringLen(v.bstrVal))); break;
    case VT_R4: (*o)[key] = double(v.fltVal); break;
    case VT_R8: case VT_DATE: (*o)[key] = v.dblVal; break;
    case VT_I1: (*o)[key] = int(v.cVal); break;
    case VT_UI1: (*o)[key] = int(v.bVal); break;
    case VT_I2: (*o)[key] = int(v.iVal); break;
    case VT_UI2: (*o)[key] = int(v.uiVal); break;
    case VT_BOOL: (*o)[key] = v.boolVal ? -1 : 0; break;
    case VT_I4: case VT_INT: case VT_ERROR: (*o)[key] = double(v.lVal); break;
    case VT_UI4: case VT_UINT: (*o)[key] = double(v.ulVal); break;
    case VT_UI8: (*o)[key] = QString::number(v.ullVal); break;
    default: (*o)[key] = QString::number(v.llVal); break;
    }
    return true;
}

// The decoded values belong to this object, so a sink that was lent the arrays must copy whatever
// it wants to keep.
CallbackItems::~CallbackItems()
{
    for (VARIANT& v : values)
        VariantClear(&v);
}

// On success the arrays run in parallel, one place per item; without values only clients and
// errors are filled. On false the arrays may be partly filled and of different lengths, so the
// caller must discard them.
bool decodeCallbackItems(const QJsonArray& items, bool withValues, CallbackItems* out)
{
    constexpr int kMaxItems = 1 << 16;
    if (items.size() > kMaxItems)
        return false;
    out->clients.reserve(size_t(items.size()));
    for (const QJsonValue& entry : items) {
        if (!entry.isObject())
            return false;
        const QJsonObject item = entry.toObject();
        OPCHANDLE client = 0;
        HRESULT hr = S_OK;
        if (!readDword(item, "client", &client) || !readHr(item, "hr", &hr))
            return false;
        out->clients.push_back(client);
        out->errors.push_back(hr);
        if (!withValues)
            continue;
        VARIANT v;
        VariantInit(&v);
        FILETIME t{};
        DWORD q = 0;
        // An item that failed on the server needs no value: an empty VARIANT with zero quality and
        // time takes its place, so that the indexes still match.
        if (hr >= 0) {
            const HRESULT decoded = variantFromJson(item, &v);
            // Malformed fields reject the whole callback. A type that is merely unsupported costs
            // only its own item, which gets the error code, though its quality and time must still
            // be readable.
            if (decoded == RPC_E_INVALID_DATA || !readDword(item, "q", &q) || q > 0xFFFF || !readFiletime(item, "t", &t)) {
                VariantClear(&v);
                return false;
            }
            if (FAILED(decoded))
                out->errors.back() = decoded;
        }
        // The copy in the vector takes over any string the local VARIANT points to, so the local
        // one must not be cleared.
        out->values.push_back(v);
        out->qualities.push_back(WORD(q));
        out->times.push_back(t);
    }
    return true;
}

// ---- the connection ----

std::shared_ptr<Link> Link::open(const std::string& host, HRESULT* hr)
{
    *hr = RPC_S_SERVER_UNAVAILABLE;
    const std::string address = hostAddress(host);
    const unsigned short p = port();
    if (address.empty() || p == 0)
        return nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(p);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // A non-blocking connect normally ends here still in progress. The poll bounds the wait by the
    // call timeout, and since a refused connection also becomes writable, SO_ERROR tells the real
    // outcome.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        rc = ::poll(&pfd, 1, callTimeout()) == 1 ? 0 : -1;
        int error = 0;
        socklen_t len = sizeof error;
        if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0))
            rc = -1;
    }
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    // Requests are small and each is waited for, so they should leave at once instead of being
    // held back to be merged with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The link owns the descriptor from here on. It has to live in a shared_ptr because call(),
    // drain() and readable() take a reference to themselves.
    std::shared_ptr<Link> link(new Link(fd));
    *hr = S_OK;
    return link;
}

Link::Link(int fd) : m_fd(fd)
{
    // Callbacks that come while no call waits are read by this thread's event loop.
    if (QAbstractEventDispatcher::instance(QThread::currentThread())) {
        // On a thread without an event dispatcher there is no notifier, and callbacks are read and
        // delivered only while call() is waiting.
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
}

Link::~Link()
{
    // The notifier goes first, so that it never watches a closed descriptor number, which the
    // system may hand out again.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    for (QJsonObject& f : m_callbacks)
        Q_UNUSED(f);
}

void Link::countBadAnswer() { ++g_bad; }

// May be called repeatedly; only the first call counts the loss and closes. Queued callbacks are
// dropped, but answers already read stay, so a call() whose answer came just before the loss still
// gets it.
void Link::die()
{
    if (m_fd < 0)
        return;
    ++g_lost;
    if (m_notifier)
        m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_callbacks.clear();
}

// A later sink for the same group replaces the earlier one; with a null sink dispatch() ignores
// the group's callbacks.
void Link::setSink(OPCHANDLE group, IOPCDataCallback* sink) { m_sinks[group] = sink; }

void Link::removeSink(OPCHANDLE group) { m_sinks.erase(group); }

void Link::onFrame(QJsonObject&& frame)
{
    if (frame.contains(QLatin1String("cb"))) {
        // A full queue gives up its oldest entry, so the newest data survives when callbacks come
        // in faster than they are delivered.
        if (m_callbacks.size() >= kMaxQueuedCallbacks) {
            m_callbacks.pop_front();
            ++g_dropped;
            qWarning("OPC callback queue full: the oldest callback was dropped");
        }
        m_callbacks.push_back(std::move(frame));
        return;
    }
    DWORD id = 0;
    // An answer is kept only while a call() waits for its id; others are discarded, as nobody
    // would ever collect them from m_answers.
    if (readDword(frame, "id", &id) && m_waiting.count(id))
        m_answers[id] = std::move(frame);
}

// Waits once for data and sorts whatever frames it completes into the queue and the answers,
// without running a sink. True also covers a timeout or an interrupted wait, so callers must check
// their own condition again; after a lost connection it returns false.
bool Link::readSome(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // Zero bytes from a readable socket means that the server closed the connection.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        die();
        return false;
    }
    if (n > 0 && !m_reader.feed(buffer, size_t(n), [this](QJsonObject&& f) { onFrame(std::move(f)); })) {
        qWarning("OPC server sent a broken frame: connection given up");
        die();
        return false;
    }
    return true;
}

void Link::readable()
{
    // A sink may drop the last outside reference to this link; this one keeps the members valid
    // until the method returns.
    auto self = shared_from_this();
    while (m_fd >= 0) {
        pollfd pfd{m_fd, POLLIN, 0};
        // Polls without waiting, so the event loop is held only for data that has already arrived.
        if (::poll(&pfd, 1, 0) != 1)
            break;
        if (!readSome(0))
            break;
    }
    drain();
}

void Link::drain()
{
    // A sink may itself use call(), which comes back here. The nested round returns at once, so
    // callbacks reach the sinks one at a time and in order; those that arrive meanwhile are
    // delivered by the outer loop.
    if (m_draining)
        return;
    auto self = shared_from_this();
    m_draining = true;
    while (!m_callbacks.empty()) {
        // Taken off the queue before it is dispatched, because the sink can cause die(), which
        // clears the queue.
        const QJsonObject frame = std::move(m_callbacks.front());
        m_callbacks.pop_front();
        dispatch(frame);
    }
    m_draining = false;
}

void Link::dispatch(const QJsonObject& frame)
{
    DWORD group = 0, tid = 0;
    const QString kind = frame.value(QLatin1String("cb")).toString();
    // A missing group number is looked up as 0xFFFFFFFF.
    const auto sink = m_sinks.find(readDword(frame, "group", &group) ? group : 0xFFFFFFFFu);
    if (!readDword(frame, "tid", &tid) || sink == m_sinks.end() || !sink->second) {
        ++g_ignored;
        qWarning("OPC callback for an unknown group %u ignored", unsigned(group));
        return;
    }
    // Holds a reference of its own, since the sink may remove itself from m_sinks during the
    // callback.
    CComPtr<IOPCDataCallback> target = sink->second;
    if (kind == QLatin1String("cancel")) {
        target->OnCancelComplete(tid, group);
        return;
    }
    // "write" is the one kind whose items carry no values. An unknown kind also gets true here and
    // is rejected by the next condition: "foo" is neither "data" nor "read", yet claims values.
    const bool values = kind != QLatin1String("write");
    CallbackItems items;
    if ((kind != QLatin1String("data") && kind != QLatin1String("read") && values) ||
        !decodeCallbackItems(frame.value(QLatin1String("items")).toArray(), values, &items)) {
        ++g_ignored;
        qWarning("OPC callback with bad content ignored");
        return;
    }
    const DWORD n = DWORD(items.clients.size());
    if (kind == QLatin1String("data"))
        target->OnDataChange(tid, group, S_OK, S_OK, n, items.clients.data(), items.values.data(), items.qualities.data(),
                             items.times.data(), items.errors.data());
    else if (kind == QLatin1String("read"))
        target->OnReadComplete(tid, group, S_OK, S_OK, n, items.clients.data(), items.values.data(),
                               items.qualities.data(), items.times.data(), items.errors.data());
    else
        target->OnWriteComplete(tid, group, S_OK, n, items.clients.data(), items.errors.data());
}

// Sends one request and blocks until its answer, a lost connection or the timeout. The return
// value is the answer's own "hr" when one came, otherwise a code for the transport failure. Sinks
// run inside this method, so a caller must be ready for callbacks before it returns.
HRESULT Link::call(QJsonObject request, QJsonObject* answer)
{
    auto self = shared_from_this();
    if (m_fd < 0)
        return RPC_S_SERVER_UNAVAILABLE;
    const quint32 id = m_nextId++;
    request[QLatin1String("id")] = double(id);
    const QByteArray frame = encodeFrame(request);
    // One deadline covers sending and waiting together: if sending used 2000 of 5000 ms, 3000 ms
    // are left for the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(callTimeout());
    auto left = [&] {
        return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    // Sending: a full socket buffer waits, bounded like the answer.
    int sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(m_fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            if (left() > 0 && ::poll(&pfd, 1, left()) >= 0)
                continue;
            // Part of the frame may already be out, and the server would take the next request for
            // the rest of it, so the connection cannot be used further.
            die();
            return RPC_E_TIMEOUT_STANDIN;
        }
        die();
        return RPC_S_SERVER_UNAVAILABLE;
    }
    // Registering the id after sending loses nothing, because the socket is read only in the loop
    // below.
    m_waiting.insert(id);
    ++m_calls;
    // This call reads the socket itself; with the notifier on, an event loop run by a sink would
    // compete for the same data.
    if (m_notifier)
        m_notifier->setEnabled(false);
    HRESULT result = S_OK;
    for (;;) {
        // Comes before the search for the answer, so callbacks that arrived in the same read are
        // delivered before an outermost call returns.
        drain();
        const auto found = m_answers.find(id);
        if (found != m_answers.end()) {
            *answer = std::move(found->second);
            m_answers.erase(found);
            // An answer without a readable "hr" fails only this call; its framing was sound, so
            // the connection stays open.
            if (!readHr(*answer, "hr", &result)) {
                ++g_bad;
                result = RPC_E_INVALID_DATA;
            }
            break;
        }
        // Tested after the search, so that an answer already received wins over a connection that
        // has since gone.
        if (m_fd < 0) {
            result = RPC_S_SERVER_UNAVAILABLE;
            break;
        }
        const int wait = left();
        if (wait <= 0) {
            qWarning("OPC server did not answer within %d ms: connection given up", callTimeout());
            die();
            result = RPC_E_TIMEOUT_STANDIN;
            break;
        }
        // The result is not needed: a lost connection shows as m_fd below 0 in the next round, and
        // after other returns the loop waits for the time that is left.
        readSome(wait);
    }
    m_waiting.erase(id);
    // Calls can nest through sinks, so only the outermost one gives the socket back to the
    // notifier, and only while the link is alive.
    if (--m_calls == 0 && m_notifier && m_fd >= 0)
        m_notifier->setEnabled(true);
    return result;
}

} // namespace opcda
