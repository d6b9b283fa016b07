#pragma once
// The link between the CAN bus driver and its network CAN adapter: the adapter wrapper, the
// receive and send threads with their queues, the master's alive sender, the frame catalogue and
// the texts of speeds and adapter flags.
#include "core/types/timeulvo.h"
#include "platform/canadapter/vs_can_api.h"
#include "tracing/itracepage.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace VSCOM {

// The adapter's frame record (16 bytes, little-endian).
using CanMessage = VSCAN_MSG;

// Every frame of this driver carries a 29-bit extended identifier.
constexpr uint8_t kExtendedFlags = 2;

// Frame catalogue.
constexpr uint32_t kMasterAliveId = 0x1020000;
constexpr uint32_t kToggleIds[2] = {0, 0x8000};
constexpr uint32_t speedCommandId(int speedIndex) { return uint32_t(0x60400 | speedIndex) << 7; }
constexpr uint32_t channelRequestId(int channel, int node) { return ((uint32_t(0x70 | channel) << 13) | uint32_t(node)) << 7; }
constexpr uint32_t channelStartId(int node) { return (0xC0200u | uint32_t(node)) << 7; }
constexpr uint32_t nodeStopId(int node) { return (0xA0200u | uint32_t(node)) << 7; }
constexpr bool isNodeAlive(uint32_t id) { return id >= 0x1E000000u && id <= 0x1EFFFFFFu; }
constexpr bool isChannelData(uint32_t id) { return id >= 0x10000000u && id <= 0x10FFFFFFu; }
constexpr int nodeOf(uint32_t id) { return int((id >> 7) & 0xFF); }
constexpr int channelOf(uint32_t id) { return int((id >> 20) & 0xF); }

// Speed codes 1..8 (20 to 1000 kbit/s); -1 for a text that names none.
int canSpeedFromText(const QString& text);
QString canSpeedText(int code);
// Bits per second of a code for the bus load (0 for an unknown code).
int canSpeedBitRate(int code);
// The speed index nodes expect in the speed-command frame.
int canNodeSpeedIndex(int code);
QString canFlagsText(uint32_t flags);

// A frame in a queue: owned by the queue until taken, then by the taker.
struct CanMessageRecord {
    uint32_t id = 0;
    uint8_t flags = 0;
    uint8_t length = 0;
    uint8_t data[8] = {};
    uint16_t timeStamp = 0;
    TimeUlvo receiveTime;
    bool hasReceiveTime = false;

    static CanMessageRecord* fromMessage(const CanMessage& m);
    CanMessage toMessage() const;
};

// "Read msg: ID: ..., Addr :..., Time: ..." and the data bytes, as the frame trace writes them.
QString frameText(const char* what, const CanMessage& m);
// " data: 01 02  '..'" for a frame with data, empty otherwise.
QString frameDataText(const uint8_t* data, int length);

// The frames between a link thread and the device thread: the queue owns its records and keeps
// at most kLimit of them, dropping the oldest beyond it.
class CanMessageQueue {
public:
    static constexpr size_t kLimit = 20000;

    CanMessageQueue() = default;
    CanMessageQueue(const CanMessageQueue&) = delete;
    CanMessageQueue& operator=(const CanMessageQueue&) = delete;
    ~CanMessageQueue() { clear(); }

    // Takes the record; true when the oldest one was dropped to make room for it.
    bool push(CanMessageRecord* record);
    // The oldest record, now the caller's; nullptr when there is none.
    CanMessageRecord* take();
    bool empty() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::deque<CanMessageRecord*> m_records;
};

class CanDevice {
public:
    CanDevice() = default;
    CanDevice(const CanDevice&) = delete;
    CanDevice& operator=(const CanDevice&) = delete;
    virtual ~CanDevice();

    bool open(const QString& port, int mode, const ulvo::TracePagePtr& frames);
    bool close();
    bool isOpen() const { return m_hDevice > 0; }
    bool read(CanMessage* messages, int count);
    bool write(const CanMessage* messages, int count);
    bool setReceiveEvent(HANDLE event);
    bool setSpeed(int code);
    uint32_t flags();
    double busLoad(int code);
    QString errorText(int status) const;
    int lastStatus() const { return m_status; }
    uint64_t receivedTotal();
    uint64_t sentTotal();
    uint64_t takeReceived();
    uint64_t takeSent();

private:
    void trace(const char* what, const CanMessage* m, int count, ulvo::TraceColor color);

    std::atomic<VSCAN_HANDLE> m_hDevice{0};
    std::atomic<int> m_status{0};
    ulvo::TracePagePtr m_tracer;
    std::mutex m_mutex;
    uint64_t m_received = 0, m_receivedTotal = 0, m_sent = 0, m_sentTotal = 0;
    uint64_t m_bits = 0;
    qint64 m_loadTimeMs = 0;
};

// Reads the adapter's frames into its queue and tells the complex when some wait.
class CanMsgReader : public QThread {
    Q_OBJECT
public:
    // Records the queue keeps at most: the oldest is dropped, counted and traced beyond it.
    static constexpr size_t kQueueLimit = CanMessageQueue::kLimit;

    CanMsgReader(CanDevice& device, const ulvo::TracePagePtr& log);
    ~CanMsgReader() override;
    void stop();
    CanMessageRecord* takeMessage();
    size_t dropped() const { return m_dropped; }

signals:
    void readyMessages();

protected:
    void run() override;

private:
    CanDevice& m_device;
    ulvo::TracePagePtr m_log;
    HANDLE m_receive = nullptr;
    HANDLE m_stop = nullptr;
    CanMessageQueue m_queue;
    std::atomic<size_t> m_dropped{0};
};

// Sends the queued frames, one per 10 ms at most.
class CanMsgWriter : public QThread {
    Q_OBJECT
public:
    static constexpr size_t kQueueLimit = CanMessageQueue::kLimit;

    CanMsgWriter(CanDevice& device, const ulvo::TracePagePtr& log);
    ~CanMsgWriter() override;
    void stop();
    void enqueue(CanMessageRecord* record);
    size_t dropped() const { return m_dropped; }
    size_t failed() const { return m_failed; }

protected:
    void run() override;

private:
    CanDevice& m_device;
    ulvo::TracePagePtr m_log;
    HANDLE m_stop = nullptr;
    CanMessageQueue m_queue;
    std::atomic<size_t> m_dropped{0};
    std::atomic<size_t> m_failed{0};
};

// Keeps the master's alive frame (every 100 ms) and the toggle (every 6 s) on the bus while
// sending is enabled.
class ToolAlive : public QThread {
    Q_OBJECT
public:
    explicit ToolAlive(CanDevice& device);
    ~ToolAlive() override;
    void stop();

public slots:
    void enableSend();
    void disableSend();

protected:
    void run() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void sendToggle();

    CanDevice& m_device;
    std::mutex m_aliveLock;
    bool m_enabled = false;
    int m_toggle = 0;
    int m_aliveTimer = 0;
    int m_toggleTimer = 0;
};

} // namespace VSCOM
