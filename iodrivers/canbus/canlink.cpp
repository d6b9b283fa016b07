/*
 * Moves CAN frames between the adapter library and the driver through three threads that share one
 * CanDevice. On the way in, CanMsgReader pulls frames from the device, queues them as heap records
 * and emits readyMessages, so that the consumer empties the queue with takeMessage. On the way
 * out, enqueue hands records to CanMsgWriter, while ToolAlive bypasses that queue and writes its
 * own frames directly. The device's mutex keeps reads, writes, counters and the trace page
 * consistent between the threads. The threads hold a reference to the device, so it must outlive
 * them, and it must be open before the reader starts, because the receive event is attached once.
 */
#include "iodrivers/canbus/canlink.h"

#include "iodrivers/core/tracecolors.h"
#include "platform/win/sync.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDebug>
#include <QTimerEvent>

#include <cstring>

namespace VSCOM {

namespace {

struct SpeedRow {
    int kbit;
    const char* text;
    int index;
};
// A row's position is its speed code minus one, so the order must stay. The index runs the other
// way: code 1 is 20 kbit/s with index 7, code 8 is 1000 kbit/s with index 0.
constexpr SpeedRow kSpeeds[8] = {
    {20, "20Kбит/сек", 7},   {50, "50Kбит/сек", 6},   {100, "100Kбит/сек", 5}, {125, "125Kбит/сек", 4},
    {250, "250Kбит/сек", 3}, {500, "500Kбит/сек", 2}, {800, "800Kбит/сек", 1}, {1000, "1000Kбит/сек", 0},
};

// Codes count from 1, so 0, 9 and the -1 of canSpeedFromText give nullptr, and the callers supply
// their own fallback.
const SpeedRow* speedRow(int code) { return code >= 1 && code <= 8 ? &kSpeeds[code - 1] : nullptr; }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

int canSpeedFromText(const QString& text)
{
    bool ok = false;
    // The whole trimmed text must be a number: " 125 " gives code 4, while "125K" fails. A number
    // without a row, such as 10, also ends as -1.
    const int kbit = text.trimmed().toInt(&ok);
    if (!ok)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (kSpeeds[i].kbit == kbit)
            return i + 1;
    return -1;
}

QString canSpeedText(int code)
{
    const SpeedRow* r = speedRow(code);
    return r ? QString::fromUtf8(r->text) : QStringLiteral("UnknownSpeed");
}

int canSpeedBitRate(int code)
{
    const SpeedRow* r = speedRow(code);
    // A kilobit counts as 1024 bits here, so code 4 gives 125 * 1024 = 128000.
    return r ? r->kbit * 1024 : 0;
}

int canNodeSpeedIndex(int code)
{
    const SpeedRow* r = speedRow(code);
    // An unknown code falls back to index 6, the one for 50 kbit/s.
    return r ? r->index : 6;
}

QString canFlagsText(uint32_t flags)
{
    if (flags == 0)
        return QStringLiteral("NoCanBusError");
    // The names carry their own leading space, so the joined text needs no separator: 0xAC gives "
    // ErrWarning DataOverrun ErrPassive BusError". A bit without a row adds nothing.
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{0x1, " RxFiFoFull"}, {0x2, " TxFiFoFull"}, {0x4, " ErrWarning"}, {0x8, " DataOverrun"},
                 {0x10, " Unused"},    {0x20, " ErrPassive"}, {0x40, " ArbitLost"}, {0x80, " BusError"},
                 {0x10000, " ApiRxFiFoFull"}};
    QString text;
    for (const auto& n : names)
        if (flags & n.bit)
            text += QLatin1String(n.name);
    return text;
}

CanMessageRecord* CanMessageRecord::fromMessage(const CanMessage& m)
{
    auto* r = new CanMessageRecord;
    r->id = m.Id;
    r->flags = m.Flags;
    // The size byte comes from the adapter and may exceed the 8-byte array; cutting it here bounds
    // the copy below. The receive time stays unset until the reader fills it in.
    r->length = m.Size > 8 ? 8 : m.Size;
    std::memcpy(r->data, m.Data, r->length);
    r->timeStamp = m.Timestamp;
    return r;
}

CanMessage CanMessageRecord::toMessage() const
{
    // Zeroing first leaves the data bytes beyond the length at 0.
    CanMessage m{};
    m.Id = id;
    m.Flags = flags;
    m.Size = length > 8 ? 8 : length;
    std::memcpy(m.Data, data, m.Size);
    m.Timestamp = timeStamp;
    return m;
}

QString frameDataText(const uint8_t* data, int length)
{
    if (length <= 0)
        return QString();
    // Bytes 0x0A and 0x41 come out as " data: 0A 41  '.A'": hex first, then the characters, with a
    // dot for control codes below 0x20.
    length = std::min(length, 8);
    QString text = QStringLiteral(" data: ");
    for (int i = 0; i < length; ++i)
        text += QStringLiteral("%1 ").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
    text += QStringLiteral(" '");
    for (int i = 0; i < length; ++i)
        text += data[i] < 0x20 ? QLatin1Char('.') : QChar::fromLatin1(char(data[i]));
    text += QLatin1Char('\'');
    return text;
}

QString frameText(const char* what, const CanMessage& m)
{
    return QStringLiteral("%1: ID: %2, Addr :%3, Time: %4")
               .arg(QLatin1String(what))
               .arg(m.Id, 8, 16, QLatin1Char('0'))
               .arg(nodeOf(m.Id))
               .arg(m.Timestamp)
           + frameDataText(m.Data, m.Size);
}

// ---- CanDevice ----

CanDevice::~CanDevice() { close(); }

bool CanDevice::open(const QString& port, int mode, const ulvo::TracePagePtr& frames)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received = m_receivedTotal = m_sent = m_sentTotal = 0;
    m_bits = 0;
    m_loadTimeMs = nowMs();
    if (m_tracer) {
        qCritical() << "CanDevice::open, m_tracer is not release.";
        m_tracer.reset();
    }
    m_tracer = frames;
    // A handle left from an earlier open is closed first, since storing the new one would lose it.
    if (m_hDevice > 0) {
        qWarning() << "CanDevice::open, m_hDevice is not close.";
        VSCAN_Close(m_hDevice);
        m_hDevice = 0;
    }
    const QByteArray text = port.toLocal8Bit();
    const VSCAN_HANDLE h = VSCAN_Open(text.constData(), DWORD(mode));
    if (h <= 0) {
        // A failed open returns its error code in place of a handle; it is kept so that lastStatus
        // and errorText can explain the failure.
        m_status = h;
        m_hDevice = 0;
        return false;
    }
    m_hDevice = h;
    // This request takes its argument in the pointer value itself, not in memory behind it.
    m_status = VSCAN_Ioctl(h, VSCAN_IOCTL_SET_MODE, reinterpret_cast<void*>(uintptr_t(1)));
    return true;
}

bool CanDevice::close()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received = m_receivedTotal = m_sent = m_sentTotal = 0;
    m_status = VSCAN_Close(m_hDevice);
    m_hDevice = 0;
    // Releasing the page here is what lets the next open find m_tracer empty.
    m_tracer.reset();
    return m_status == VSCAN_ERR_OK;
}

// Runs with m_mutex held by read or write, so open and close can't replace the page meanwhile.
void CanDevice::trace(const char* what, const CanMessage* m, int count, ulvo::TraceColor color)
{
    if (!m_tracer)
        return;
    for (int i = 0; i < count; ++i)
        m_tracer->trace(frameText(what, m[i]), color);
}

bool CanDevice::read(CanMessage* messages, int count)
{
    if (m_hDevice <= 0 || count <= 0)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    DWORD n = 0;
    m_status = VSCAN_Read(m_hDevice, messages, DWORD(count), &n);
    // Succeeds only when the full count arrived. The reader asks for one frame at a time, so false
    // tells it that no frame was delivered.
    if (m_status != VSCAN_ERR_OK || n != DWORD(count))
        return false;
    m_received += n;
    m_receivedTotal += n;
    // The load estimate takes the data bits plus a fixed 64 per frame: an empty frame counts 64
    // bits, one with 8 bytes 128.
    for (int i = 0; i < count; ++i)
        m_bits += uint64_t(std::min<int>(messages[i].Size, 8)) * 8 + 64;
    trace("Read msg", messages, count, iotrace::kGreen);
    return true;
}

bool CanDevice::write(const CanMessage* messages, int count)
{
    if (m_hDevice <= 0 || count <= 0)
        return false;
    // The writer thread and ToolAlive both send, so the lock puts their frames, and the reader's
    // reads, one after another.
    std::lock_guard<std::mutex> g(m_mutex);
    DWORD n = 0;
    m_status = VSCAN_Write(m_hDevice, messages, DWORD(count), &n);
    if (m_status != VSCAN_ERR_OK)
        return false;
    m_sent += n;
    m_sentTotal += n;
    for (int i = 0; i < count; ++i)
        m_bits += uint64_t(std::min<int>(messages[i].Size, 8)) * 8 + 64;
    trace("Send msg", messages, count, iotrace::kYellow);
    return true;
}

bool CanDevice::setReceiveEvent(HANDLE event)
{
    if (m_hDevice <= 0)
        return false;
    return VSCAN_SetRcvEvent(m_hDevice, event) == VSCAN_ERR_OK;
}

bool CanDevice::setSpeed(int code)
{
    if (m_hDevice <= 0)
        return false;
    // The inner cast to 32 bits keeps a negative code from being sign-extended into a 64-bit
    // pointer.
    m_status = VSCAN_Ioctl(m_hDevice, VSCAN_IOCTL_SET_SPEED, reinterpret_cast<void*>(uintptr_t(uint32_t(code))));
    return m_status == VSCAN_ERR_OK;
}

uint32_t CanDevice::flags()
{
    if (m_hDevice <= 0)
        return 0;
    DWORD value = 0;
    m_status = VSCAN_Ioctl(m_hDevice, VSCAN_IOCTL_GET_FLAGS, &value);
    // A failed query gives 0 just as a bus without flags does; lastStatus tells them apart.
    return m_status == VSCAN_ERR_OK ? uint32_t(value) : 0;
}

double CanDevice::busLoad(int code)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const qint64 now = nowMs();
    const double seconds = double(now - m_loadTimeMs) / 1000.0;
    const int rate = canSpeedBitRate(code);
    // The result is a fraction of the bus capacity since the previous call. At code 4, 500 frames
    // of 8 bytes in one second make 64000 / 128000 = 0.5. No elapsed time, a clock set back or an
    // unknown code gives 0.
    const double load = seconds > 0 && rate > 0 ? double(m_bits) / (seconds * rate) : 0.0;
    // Starting a new interval on each call means that two callers would split the measurement
    // between them.
    m_bits = 0;
    m_loadTimeMs = now;
    return load;
}

QString CanDevice::errorText(int status) const
{
    char buffer[2048];
    std::memset(buffer, 0, sizeof buffer);
    VSCAN_GetErrorString(status, buffer, sizeof buffer - 1);
    return QString::fromLatin1(buffer);
}

uint64_t CanDevice::receivedTotal()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_receivedTotal;
}
uint64_t CanDevice::sentTotal()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sentTotal;
}
uint64_t CanDevice::takeReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Reading and zeroing under one lock means a frame counted in between is neither lost nor
    // reported twice.
    return std::exchange(m_received, 0);
}
uint64_t CanDevice::takeSent()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return std::exchange(m_sent, 0);
}

// ---- CanMessageQueue ----

bool CanMessageQueue::push(CanMessageRecord* record)
{
    std::lock_guard<std::mutex> g(m_lock);
    bool dropped = false;
    // At the limit the oldest record makes room, so the size stays at kLimit and the newest data
    // survive.
    if (m_records.size() >= kLimit) {
        delete m_records.front();
        m_records.pop_front();
        dropped = true;
    }
    m_records.push_back(record);
    return dropped;
}

CanMessageRecord* CanMessageQueue::take()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_records.empty())
        return nullptr;
    CanMessageRecord* r = m_records.front();
    m_records.pop_front();
    return r;
}

bool CanMessageQueue::empty() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_records.empty();
}

void CanMessageQueue::clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    for (CanMessageRecord* r : m_records)
        delete r;
    m_records.clear();
}

// ---- CanMsgReader ----

CanMsgReader::CanMsgReader(CanDevice& device, const ulvo::TracePagePtr& log)
    : m_device(device), m_log(log)
{
    // Both events reset themselves when a wait returns for them and start unsignalled.
    m_receive = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    moveToThread(this);
}

CanMsgReader::~CanMsgReader()
{
    // The thread waits on both handles, so it has to end before they are closed.
    stop();
    CloseHandle(m_receive);
    CloseHandle(m_stop);
}

void CanMsgReader::stop()
{
    if (isRunning()) {
        SetEvent(m_stop);
        wait();
    }
    // If the thread ended without consuming the stop signal, it would stay set and end the next
    // run at once. The queue is emptied after the wait, when the thread can add nothing more.
    ResetEvent(m_stop);
    m_queue.clear();
}

CanMessageRecord* CanMsgReader::takeMessage() { return m_queue.take(); }

void CanMsgReader::run()
{
    iotrace::log(m_log, QStringLiteral("void CanMsgReader::run()"));
    ResetEvent(m_receive);
    m_device.setReceiveEvent(m_receive);
    qint64 lastSignal = nowMs();
    qint64 lastFrame = lastSignal;
    // When both events are set, the wait reports the lower index, so the stop comes first.
    const HANDLE events[2] = {m_stop, m_receive};
    // A flooded bus still lets the stop through: a burst ends after this many frames and the
    // next wait only looks at the events.
    constexpr int kBurst = 4096;
    bool more = false;
    for (;;) {
        // After a full burst frames may still be waiting in the adapter without a new event, so
        // the wait only polls.
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, more ? 0 : 250);
        const bool quietWait = w == WAIT_TIMEOUT && !more;
        if (w == WAIT_OBJECT_0)
            break;
        size_t dropped = 0;
        int burst = 0;
        CanMessage m;
        // One event may stand for several frames, so reading goes on until the device has none or
        // the burst is full.
        while (burst < kBurst && m_device.read(&m, 1)) {
            ++burst;
            auto* r = CanMessageRecord::fromMessage(m);
            r->receiveTime = TimeUlvo::systemTime();
            r->hasReceiveTime = true;
            if (m_queue.push(r))
                ++dropped;
            lastFrame = nowMs();
        }
        more = burst >= kBurst;
        // Reported once per burst, so an overflow doesn't write a trace line for each lost frame.
        if (dropped) {
            m_dropped += dropped;
            iotrace::error(m_log, QStringLiteral("CanMsgReader: receive queue full, %1 frames dropped (%2 in all).")
                                      .arg(dropped).arg(size_t(m_dropped)));
        }
        const bool waiting = !m_queue.empty();
        // A frame that came soon after the last signal would otherwise wait for a later frame:
        // a quiet wait with frames queued signals too.
        if (lastFrame - lastSignal >= 250) {
            // With the last signal at 1000 ms, a frame at 1100 stays quiet and one at 1260
            // signals. One signal can thus cover many frames, and the receiver should take records
            // until it gets nullptr.
            emit readyMessages();
            lastSignal = lastFrame;
        } else if (quietWait && waiting) {
            emit readyMessages();
            lastSignal = nowMs();
        }
    }
    // Detached before the thread ends, because the destructor closes this handle.
    m_device.setReceiveEvent(nullptr);
    iotrace::log(m_log, QStringLiteral("void CanMsgReader::end()"));
}

// ---- CanMsgWriter ----

CanMsgWriter::CanMsgWriter(CanDevice& device, const ulvo::TracePagePtr& log)
    : m_device(device), m_log(log)
{
    m_stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    moveToThread(this);
}

CanMsgWriter::~CanMsgWriter()
{
    stop();
    CloseHandle(m_stop);
}

void CanMsgWriter::stop()
{
    if (isRunning()) {
        SetEvent(m_stop);
        wait();
    }
    ResetEvent(m_stop);
    // Frames still waiting to be sent are discarded.
    m_queue.clear();
}

void CanMsgWriter::enqueue(CanMessageRecord* record)
{
    if (!record)
        return;
    if (m_queue.push(record)) {
        ++m_dropped;
        iotrace::error(m_log, QStringLiteral("CanMsgWriter: send queue full, the oldest frame dropped (%1 in all).")
                                  .arg(size_t(m_dropped)));
    }
}

void CanMsgWriter::run()
{
    iotrace::log(m_log, QStringLiteral("void CanMsgWriter::run()"));
    for (;;) {
        // This wait both watches for the stop and sets the pace of the sending.
        if (WaitForSingleObject(m_stop, 10) == WAIT_OBJECT_0)
            break;
        CanMessageRecord* r = m_queue.take();
        if (!r)
            continue;
        const CanMessage m = r->toMessage();
        // The record is freed before the write, so a failed send leaks nothing. The frame is
        // counted as failed and not retried.
        delete r;
        if (!m_device.write(&m, 1)) {
            ++m_failed;
            iotrace::error(m_log, QStringLiteral("CanMsgWriter: frame %1 not sent (%2 failed in all).")
                                      .arg(m.Id, 8, 16, QLatin1Char('0')).arg(size_t(m_failed)));
        }
    }
    iotrace::log(m_log, QStringLiteral("void CanMsgWriter::end()"));
}

// ---- ToolAlive ----

ToolAlive::ToolAlive(CanDevice& device) : m_device(device) { moveToThread(this); }

ToolAlive::~ToolAlive() { stop(); }

void ToolAlive::stop()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void ToolAlive::run()
{
    // Timers belong to the thread that starts them, so they are created here and not in the
    // constructor. The object was moved to this thread, so timerEvent runs here too.
    m_aliveTimer = startTimer(100, Qt::CoarseTimer);
    m_toggleTimer = startTimer(6000, Qt::CoarseTimer);
    exec();
    killTimer(m_aliveTimer);
    killTimer(m_toggleTimer);
    m_aliveTimer = m_toggleTimer = 0;
}

// Alternates between the two toggle identifiers, 0 first and then 0x8000, with no data bytes. The
// caller holds m_aliveLock, which guards m_toggle.
void ToolAlive::sendToggle()
{
    CanMessage m{};
    m.Id = kToggleIds[m_toggle];
    m.Flags = kExtendedFlags;
    m_device.write(&m, 1);
    m_toggle ^= 1;
}

void ToolAlive::timerEvent(QTimerEvent* event)
{
    // Held during the write, so once disableSend returns, no frame from this timer follows.
    std::lock_guard<std::mutex> g(m_aliveLock);
    if (!m_enabled)
        return;
    if (event->timerId() == m_aliveTimer) {
        CanMessage m{};
        m.Id = kMasterAliveId;
        m.Flags = kExtendedFlags;
        m_device.write(&m, 1);
    } else if (event->timerId() == m_toggleTimer) {
        sendToggle();
    }
}

void ToolAlive::enableSend()
{
    qInfo() << "ToolAlive::startSend()...";
    std::lock_guard<std::mutex> g(m_aliveLock);
    m_enabled = true;
    // Sent at once, so the bus doesn't wait up to 6 seconds for the timer's first toggle.
    sendToggle();
}

void ToolAlive::disableSend()
{
    qInfo() << "ToolAlive::stopSend()...";
    std::lock_guard<std::mutex> g(m_aliveLock);
    m_enabled = false;
}

} // namespace VSCOM
