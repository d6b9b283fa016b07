// The adapter link against a simulated adapter (python3 on loopback): frame catalogue and texts,
// the wrapper's open, read, write, flags and counters, the reader's signalling, the writer's
// queue, the alive sender, and a bus that goes away.
#include "iodrivers/canbus/canlink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

using namespace VSCOM;

namespace {

// Built on the first call and shared by all tests. The argument count and vector are static too,
// because QCoreApplication keeps references to them for its whole life.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "canlink_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Polls until f returns true or ms have passed. f runs at least once and usually many times, so a
// predicate that reads or takes a message uses it up on each call. The time is checked only
// between calls, so a slow f stretches the limit.
template <typename F>
bool eventually(F f, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!f()) {
        if (t.elapsed() > ms)
            return false;
        // Queued signals and timers of the calling thread run here; a plain sleep would hold them
        // back for the whole wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Runs the simulator as a child process and talks to it in text lines: commands go to its standard
// input, acknowledgements and events come back on its standard output. What has been read but not
// yet used stays in `lines`, so a test can look for an event that came before it asked.
class Sim {
public:
    Sim()
    {
        // Error output of the script must stay out of standard output, or it would be taken for
        // protocol lines.
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.setReadChannel(QProcess::StandardOutput);
        m_p.start(QStringLiteral("/usr/bin/python3"), {(QString::fromUtf8(CANBUS_TEST_DIR) + QStringLiteral("/canbus_sim.py"))});
        EXPECT_TRUE(m_p.waitForStarted(30000));
        const QString first = nextLine(30000);
        EXPECT_TRUE(first.startsWith(QLatin1String("port "))) << first.toStdString();
        // Skips the five characters of "port ", so "port 40123" gives 40123. Any other text gives
        // 0 or a meaningless number, which the check above has then already reported.
        port = first.mid(5).toInt();
    }
    ~Sim() { kill(); }
    void kill()
    {
        // A test may kill the simulator itself; the destructor then finds it not running and does
        // nothing.
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // Sends a command and waits for its acknowledgement; lines read meanwhile are kept.
    void command(const QString& text)
    {
        m_p.write((text + QLatin1Char('\n')).toUtf8());
        m_p.waitForBytesWritten(10000);
        // The acknowledgement repeats only the first word: "burst 50 10000100" is answered by "ok
        // burst".
        const QString word = text.section(QLatin1Char(' '), 0, 0);
        // Takes out the acknowledgement alone, so frame lines that came before it are still there
        // for the test. A failed assertion here leaves only this method; the calling test goes on,
        // marked as failed.
        ASSERT_TRUE(waitFor([&](const QString& l) { return l == QLatin1String("ok ") + word; }, false));
    }
    // Waits for a line that matches; with `consume` the lines up to it are dropped.
    template <typename P>
    bool waitFor(P match, bool consume = true, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Each pass starts again from the oldest kept line, so an event that arrived before
            // the call also matches, and so does a stale one that no earlier call removed.
            for (int i = 0; i < lines.size(); ++i)
                if (match(lines[i])) {
                    if (consume)
                        lines = lines.mid(i + 1);
                    else
                        lines.removeAt(i);
                    return true;
                }
            // Checked after the scan, so lines already read are looked at even when the limit is
            // 0.
            if (t.elapsed() > ms)
                return false;
            pump(50);
        }
    }
    // A copy of the frame lines kept so far. It reads nothing from the process, so pump() has to
    // run first for new ones to show.
    QStringList frames() const { return lines.filter(QRegularExpression(QStringLiteral("^frame "))); }
    void pump(int ms)
    {
        // Waits for new output only once, then takes every complete line. An unfinished line stays
        // in the process buffer until its end arrives.
        m_p.waitForReadyRead(ms);
        while (m_p.canReadLine())
            lines << QString::fromUtf8(m_p.readLine()).trimmed();
    }
    // Reads past `lines`, straight from the process. It serves the constructor, before anything
    // has been kept; used later it could hand out a line ahead of older ones. On timeout the
    // result is empty or an unfinished line.
    QString nextLine(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!m_p.canReadLine() && t.elapsed() < ms)
            m_p.waitForReadyRead(100);
        return QString::fromUtf8(m_p.readLine()).trimmed();
    }

    int port = 0;
    QStringList lines;

private:
    QProcess m_p;
};

class CanLinkTest : public ::testing::Test {
protected:
    // The application object exists before a test makes its process, timers or threads; later
    // tests get the same one.
    void SetUp() override { application(); }
};

// A trace page that keeps its lines (text and colour).
class RecordingPage : public ulvo::ITracePage {
public:
    // Kept apart from the page because the page deletes itself in release(), while the test still
    // has to read the lines and the released mark afterwards.
    struct Shared {
        std::mutex lock;
        QStringList lines;
        // Runs parallel to `lines`: the entry at one index belongs to the text at the same index.
        QList<unsigned> colors;
        bool released = false;
        bool contains(const QString& text, unsigned color)
        {
            // The reader and writer threads may be adding lines while the test thread searches.
            std::lock_guard<std::mutex> g(lock);
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i] == text && colors[i] == color)
                    return true;
            return false;
        }
    };
    static ulvo::TracePagePtr make(const std::shared_ptr<Shared>& shared)
    {
        // Has to come from the heap, since release() ends with delete this.
        auto* p = new RecordingPage;
        p->m_shared = shared;
        return ulvo::TracePagePtr(p);
    }
    void trace(const QString& text, ulvo::TraceColor color) override
    {
        // Text and colour are added under one lock, so contains() never sees the two lists with
        // different lengths.
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->lines << text;
        m_shared->colors << unsigned(color);
    }
    // This and the overloads below turn their arguments into QString and end in the one above, the
    // only place that records. Two texts are joined by a comma and a space; an empty second text
    // adds nothing.
    void trace(const char* t, const char* t2, ulvo::TraceColor c) override { trace(QString::fromLatin1(t), QString::fromLatin1(t2), c); }
    void trace(const wchar_t* t, const wchar_t* t2, ulvo::TraceColor c) override { trace(QString::fromWCharArray(t), QString::fromWCharArray(t2), c); }
    void trace(const QString& t, const QString& t2, ulvo::TraceColor c) override { trace(t2.isEmpty() ? t : t + QStringLiteral(", ") + t2, c); }
    void trace(const char* t, ulvo::TraceColor c) override { trace(QString::fromLatin1(t), c); }
    void trace(const wchar_t* t, ulvo::TraceColor c) override { trace(QString::fromWCharArray(t), c); }
    void release() override
    {
        // Marked before the delete, since m_shared goes with the page. The test's own pointer
        // keeps the Shared object alive.
        m_shared->released = true;
        delete this;
    }
    ulvo::ITracePage* createPage(int, const char*, HICON) override { return nullptr; }
    ulvo::ITracePage* createPage(int, const wchar_t*, HICON) override { return nullptr; }
    ulvo::ITracePage* createPage(int, const QString&, HICON) override { return nullptr; }
    ulvo::ITraceTable* createTable(int) override { return nullptr; }
    void setName(const char*) override {}
    void setName(const wchar_t*) override {}
    void setName(const QString&) override {}
    QString name() override { return QString(); }
    QString fullName(QChar) override { return QString(); }
    void setIcon(HICON) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

private:
    std::shared_ptr<Shared> m_shared;
};

// Builds an extended frame whose Size is the number of bytes given; all other fields are zero. The
// loop does not check the count, so the caller must not give more bytes than Data holds.
CanMessage frame(uint32_t id, std::initializer_list<uint8_t> data = {})
{
    CanMessage m{};
    m.Id = id;
    m.Flags = kExtendedFlags;
    for (uint8_t b : data)
        m.Data[m.Size++] = b;
    return m;
}

} // namespace

TEST_F(CanLinkTest, SpeedTextsCodesAndIndices)
{
    // For known speeds the index is 8 minus the code and the rate is the text times 1024: "125"
    // has code 4, index 4 and 128000 bits per second. An unknown text gives code -1, and for that
    // code index 6, the same as for "50", and rate 0.
    const struct {
        const char* text;
        int code;
        int index;
        int rate;
    } rows[] = {{"20", 1, 7, 20480},      {"50", 2, 6, 51200},     {"100", 3, 5, 102400}, {"125", 4, 4, 128000},
                {"250", 5, 3, 256000},    {"500", 6, 2, 512000},   {"800", 7, 1, 819200}, {"1000", 8, 0, 1024000},
                {"120", -1, 6, 0},        {"abc", -1, 6, 0},       {"", -1, 6, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(canSpeedFromText(QString::fromLatin1(r.text)), r.code);
        EXPECT_EQ(canNodeSpeedIndex(r.code), r.index);
        EXPECT_EQ(canSpeedBitRate(r.code), r.rate);
    }
    EXPECT_EQ(canSpeedText(4), QString::fromUtf8("125Kбит/сек"));
    // 0 and 9 lie just outside the valid codes 1 to 8.
    EXPECT_EQ(canSpeedText(0), QStringLiteral("UnknownSpeed"));
    EXPECT_EQ(canSpeedText(9), QStringLiteral("UnknownSpeed"));
}

TEST_F(CanLinkTest, FlagsText)
{
    EXPECT_EQ(canFlagsText(0), QStringLiteral("NoCanBusError"));
    // 0x10081 is 0x10000 + 0x80 + 0x01, and the names come out from the lowest bit up. Each name
    // brings its own leading space, which the text for 0 does not have.
    EXPECT_EQ(canFlagsText(0x10081), QStringLiteral(" RxFiFoFull BusError ApiRxFiFoFull"));
    EXPECT_EQ(canFlagsText(0xFF), QStringLiteral(" RxFiFoFull TxFiFoFull ErrWarning DataOverrun Unused ErrPassive ArbitLost BusError"));
}

TEST_F(CanLinkTest, FrameCatalogue)
{
    EXPECT_EQ(speedCommandId(4), 0x03020000u + (4u << 7));
    // The channel starts at bit 20 and the node at bit 7: channel 3 of node 17 adds 0x300000 and
    // 0x880, giving 0x07300880.
    EXPECT_EQ(channelRequestId(3, 17), 0x07000000u + (3u << 20) + (17u << 7));
    EXPECT_EQ(channelStartId(17), 0x06010000u + (17u << 7));
    EXPECT_EQ(nodeStopId(255), 0x05010000u + (255u << 7));
    // Channel 15 with node 200 makes 0x07F06400. Both parts must come back whole, without bits of
    // each other or of the frame kind in the top byte.
    EXPECT_EQ(nodeOf(channelRequestId(15, 200)), 200);
    EXPECT_EQ(channelOf(channelRequestId(15, 200)), 15);
    // The top byte alone decides the kind, so the first and last id of each range are tried along
    // with the one just after it.
    EXPECT_TRUE(isNodeAlive(0x1E000000) && isNodeAlive(0x1EFFFFFF) && !isNodeAlive(0x1F000000));
    EXPECT_TRUE(isChannelData(0x10000000) && isChannelData(0x10FFFFFF) && !isChannelData(0x11000000));
}

TEST_F(CanLinkTest, FrameTraceText)
{
    CanMessage m = frame(0x10000880, {0x41, 0x01, 0x42});
    m.Timestamp = 77;
    // The address comes from the id: 0x880 shifted right by 7 is 17. Byte 0x01 has no printable
    // form and shows as a dot between A and B.
    EXPECT_EQ(frameText("Read msg", m), QStringLiteral("Read msg: ID: 10000880, Addr :17, Time: 77 data: 41 01 42  'A.B'"));
    // Without data bytes the whole data part is left out, and the id is still padded to eight
    // digits.
    EXPECT_EQ(frameText("Send msg", frame(0x1020000)), QStringLiteral("Send msg: ID: 01020000, Addr :0, Time: 0"));
}

TEST_F(CanLinkTest, RecordRoundTripZeroesBytesBeyondLength)
{
    CanMessage m = frame(0x1234, {1, 2, 3});
    m.Data[5] = 0xEE; // beyond the length: not carried
    // The caller owns the record that fromMessage returns.
    std::unique_ptr<CanMessageRecord> r(CanMessageRecord::fromMessage(m));
    EXPECT_EQ(r->length, 3);
    EXPECT_EQ(r->data[5], 0);
    const CanMessage back = r->toMessage();
    EXPECT_EQ(back.Id, 0x1234u);
    EXPECT_EQ(back.Size, 3);
    EXPECT_EQ(back.Data[5], 0);
}

TEST_F(CanLinkTest, RefusedPortLeavesTheAdapterClosed)
{
    // A name that does not resolve: its first label is longer than the 63 characters a DNS
    // name may have, so the lookup fails on this machine without asking any name server.
    const std::string unresolvable = std::string(64, 'a') + ".invalid:2001";
    for (const char* port : {"COM1", "127.0.0.1:1", "", unresolvable.c_str()}) {
        SCOPED_TRACE(port);
        CanDevice d;
        EXPECT_FALSE(d.open(QString::fromLatin1(port), 0, nullptr));
        EXPECT_FALSE(d.isOpen());
        EXPECT_LT(d.lastStatus(), 0);
        EXPECT_FALSE(d.errorText(d.lastStatus()).isEmpty());
        // After a failed open every operation must report failure, and flags() must give 0.
        CanMessage m = frame(1);
        EXPECT_FALSE(d.write(&m, 1));
        EXPECT_FALSE(d.read(&m, 1));
        EXPECT_FALSE(d.setSpeed(4));
        EXPECT_FALSE(d.setReceiveEvent(nullptr));
        EXPECT_EQ(d.flags(), 0u);
    }
}

TEST_F(CanLinkTest, OpenWriteReadFlagsAndCounters)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    EXPECT_TRUE(sim.waitFor([](const QString& l) { return l == QLatin1String("mode 1"); }));

    // Channel 2 of node 5 gives id 0x07200280; the simulator prints it as eight hex digits,
    // followed by the length and the data bytes.
    CanMessage out = frame(channelRequestId(2, 5), {0x43, 0x0F, 0xA2, 0, 0, 0, 0x01, 0x2C});
    ASSERT_TRUE(d.write(&out, 1));
    EXPECT_TRUE(sim.waitFor([](const QString& l) { return l == QLatin1String("frame 07200280 8 430fa2000000012c"); }));
    EXPECT_TRUE(d.setSpeed(4));
    EXPECT_TRUE(sim.waitFor([](const QString& l) { return l == QLatin1String("speed 4"); }));

    sim.command(QStringLiteral("flags 10081"));
    EXPECT_EQ(d.flags(), 0x10081u);

    sim.command(QStringLiteral("send 1e000080 2 aabb"));
    CanMessage in{};
    // read() does not wait for a frame, so it is polled until the simulator's frame has come
    // across.
    ASSERT_TRUE(eventually([&] { return d.read(&in, 1); }));
    EXPECT_EQ(in.Id, 0x1E000080u);
    EXPECT_EQ(in.Size, 2);
    EXPECT_EQ(in.Data[0], 0xAA);
    EXPECT_EQ(in.Data[1], 0xBB);
    EXPECT_FALSE(d.read(&in, 1)); // nothing waits: at once, false

    EXPECT_EQ(d.receivedTotal(), 1u);
    // Only the frame written counts; the setSpeed call above adds nothing.
    EXPECT_EQ(d.sentTotal(), 1u);
    // Taking returns the count since the last take and sets it back to 0, while the totals keep
    // running until the adapter is closed or opened again.
    EXPECT_EQ(d.takeReceived(), 1u);
    EXPECT_EQ(d.takeReceived(), 0u);
    EXPECT_EQ(d.takeSent(), 1u);
    EXPECT_EQ(d.sentTotal(), 1u);

    EXPECT_TRUE(d.close());
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.sentTotal(), 0u);
    EXPECT_FALSE(d.write(&out, 1));
}

TEST_F(CanLinkTest, ReopeningClosesTheOpenHandleFirst)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    CanMessage out = frame(0x100);
    ASSERT_TRUE(d.write(&out, 1));
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    // The frame written before the second open is no longer counted, so the next write brings the
    // total to 1, not 2.
    EXPECT_EQ(d.sentTotal(), 0u);
    ASSERT_TRUE(d.write(&out, 1));
    EXPECT_EQ(d.sentTotal(), 1u);
}

TEST_F(CanLinkTest, BusLoadCountsBitsOverTheElapsedTime)
{
    Sim sim;
    CanDevice d;
    // Started before the open, with `inner` started after it, so the moment at which the link
    // starts its own clock lies between the two.
    QElapsedTimer outer;
    outer.start();
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    QElapsedTimer inner;
    inner.start();
    CanMessage m = frame(0x200, {1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(d.write(&m, 1));
    // Makes the measured time long enough for the 2 ms of slack to be about one percent of it.
    QThread::msleep(200);
    // Read before busLoad() and the outer timer after it. The link's own interval therefore lies
    // between the two, which gives the load an upper and a lower bound; moving either reading
    // breaks this.
    const double innerS = inner.elapsed() / 1000.0;
    const double load = d.busLoad(4);
    const double outerS = outer.elapsed() / 1000.0;
    // 128 frames, each counted as 128 bits, make 16384 bits. At 128000 bits per second over 0.2 s
    // that is a load of 0.64; the result is a fraction, not a percentage.
    const double bits = 128.0 * 128.0;
    // The link's clock counts whole milliseconds: 2 ms of slack either way.
    EXPECT_LE(load, bits / ((innerS - 0.002) * 128000.0));
    EXPECT_GE(load, bits / ((outerS + 0.002) * 128000.0));
    EXPECT_EQ(d.busLoad(4), 0.0); // the bits were taken
}

TEST_F(CanLinkTest, ReaderQueuesFramesAndSignals)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    CanMsgReader reader(d, nullptr);
    // Atomic because the direct connection below runs the lambda in the thread that emits the
    // signal, not in the test thread.
    std::atomic<int> signalled{0};
    QObject::connect(&reader, &CanMsgReader::readyMessages, &reader, [&] { ++signalled; }, Qt::DirectConnection);
    reader.start();
    sim.command(QStringLiteral("burst 50 10000100"));
    // The burst may come within 250 ms of the start: it is still signalled on a quiet wait.
    ASSERT_TRUE(eventually([&] { return signalled > 0; }));
    std::vector<std::unique_ptr<CanMessageRecord>> got;
    ASSERT_TRUE(eventually([&] {
        // takeMessage() hands over ownership and returns null once the queue is empty, so each
        // poll drains what has come so far.
        while (auto* r = reader.takeMessage())
            got.emplace_back(r);
        return got.size() >= 50;
    }));
    ASSERT_EQ(got.size(), 50u);
    // The simulator numbers the frames of a burst in the first data byte and in the time stamp, so
    // a lost, doubled or swapped frame shows up here.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(got[i]->id, 0x10000100u);
        EXPECT_EQ(got[i]->data[0], i);
        EXPECT_EQ(got[i]->timeStamp, i);
        EXPECT_TRUE(got[i]->hasReceiveTime);
    }
    EXPECT_EQ(reader.takeMessage(), nullptr);
    // A single later frame is signalled too.
    const int before = signalled;
    sim.command(QStringLiteral("send 1e000100 0"));
    ASSERT_TRUE(eventually([&] { return signalled > before; }));
    std::unique_ptr<CanMessageRecord> last;
    ASSERT_TRUE(eventually([&] { last.reset(reader.takeMessage()); return bool(last); }));
    EXPECT_EQ(last->id, 0x1E000100u);
    reader.stop();
    EXPECT_FALSE(reader.isRunning());
}

TEST_F(CanLinkTest, WriterSendsQueuedFramesInOrder)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    CanMsgWriter writer(d, nullptr);
    writer.start();
    for (int i = 0; i < 10; ++i)
        writer.enqueue(CanMessageRecord::fromMessage(frame(0x300 + i, {uint8_t(i)})));
    ASSERT_TRUE(eventually([&] {
        sim.pump(20);
        return sim.frames().size() >= 10;
    }));
    const QStringList f = sim.frames();
    // For i = 9 the expected line is "frame 00000309 1 09".
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f[i], QStringLiteral("frame %1 1 %2").arg(0x300 + i, 8, 16, QLatin1Char('0')).arg(i, 2, 16, QLatin1Char('0')));
    EXPECT_EQ(d.sentTotal(), 10u);
    writer.stop();
}

TEST_F(CanLinkTest, AliveSenderTogglesAndStopsWhenDisabled)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    ToolAlive alive(d);
    alive.start();
    alive.enableSend();
    // The first toggle at once, then alive frames.
    ASSERT_TRUE(sim.waitFor([](const QString& l) { return l.startsWith(QLatin1String("frame ")); }, false));
    ASSERT_TRUE(eventually([&] {
        sim.pump(20);
        return sim.frames().filter(QStringLiteral("frame 01020000 0")).size() >= 3;
    }));
    alive.disableSend();
    alive.enableSend(); // the second toggle is 0x8000
    alive.disableSend();
    ASSERT_TRUE(sim.waitFor([](const QString& l) { return l == QLatin1String("frame 00008000 0"); }, false));
    // Frames already on their way get time to arrive and are then thrown away. Only what comes in
    // the following 500 ms counts as sent after the disabling.
    QThread::msleep(300);
    sim.pump(50);
    sim.lines.clear();
    QThread::msleep(500);
    sim.pump(50);
    EXPECT_TRUE(sim.frames().isEmpty()) << sim.frames().join(QLatin1Char('|')).toStdString();
    alive.stop();
}

TEST_F(CanLinkTest, BusKilledFailsReadsAndCountsFailedWrites)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    CanMsgReader reader(d, nullptr);
    CanMsgWriter writer(d, nullptr);
    reader.start();
    writer.start();
    sim.kill();
    // The first writes after the kill may still succeed, because TCP can accept data before it
    // notices that the other end is gone. Frames are therefore queued until one fails.
    ASSERT_TRUE(eventually([&] {
        writer.enqueue(CanMessageRecord::fromMessage(frame(0x400)));
        QThread::msleep(20);
        return writer.failed() > 0;
    }));
    CanMessage m{};
    EXPECT_FALSE(d.read(&m, 1));
    EXPECT_EQ(d.flags(), 0u);
    reader.stop();
    writer.stop();
    EXPECT_TRUE(d.close());
}

TEST_F(CanLinkTest, WriterQueueDropsTheOldestBeyondItsBound)
{
    CanDevice d;
    // Never started, so nothing takes frames out and the number dropped is exact.
    CanMsgWriter writer(d, nullptr);
    for (size_t i = 0; i < CanMsgWriter::kQueueLimit + 3; ++i)
        writer.enqueue(CanMessageRecord::fromMessage(frame(uint32_t(i))));
    EXPECT_EQ(writer.dropped(), 3u);
    writer.stop(); // not running: the queue is emptied
}

TEST_F(CanLinkTest, QueueKeepsTheNewestInOrder)
{
    CanMessageQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.take(), nullptr);
    size_t dropped = 0;
    // push() returns true when it had to drop the oldest record. The three pushes beyond the limit
    // drop ids 0, 1 and 2, so 3 is the first one left.
    for (size_t i = 0; i < CanMessageQueue::kLimit + 3; ++i)
        dropped += queue.push(CanMessageRecord::fromMessage(frame(uint32_t(i)))) ? 1 : 0;
    EXPECT_EQ(dropped, 3u);
    for (uint32_t id : {3u, 4u}) {
        std::unique_ptr<CanMessageRecord> r(queue.take());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, id);
    }
    queue.clear();
    EXPECT_TRUE(queue.empty());
}

TEST_F(CanLinkTest, ReaderQueueDropsTheOldestBeyondItsBound)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    CanMsgReader reader(d, nullptr);
    reader.start();
    const size_t total = CanMsgReader::kQueueLimit + 500;
    // The frames come in bursts smaller than the adapter's own receive queue, each after the one
    // before has been read: one burst of them all would also overflow the adapter's queue
    // (which drops the oldest too) whenever the reader is held up for a while, and the frames it
    // dropped would never reach the reader's queue that this test is about.
    static_assert(4100 < VSCAN_RX_QUEUE, "a burst fits the adapter's receive queue");
    for (size_t first = 0; first < total; first += 4100) {
        const size_t count = std::min<size_t>(4100, total - first);
        // The last argument is the time stamp of the burst's first frame, so the stamps run on
        // from one burst to the next and number all frames from 0.
        sim.command(QStringLiteral("burst %1 10000100 %2").arg(count).arg(first));
        // Counts what the reader has taken from the adapter, so the next burst starts only when
        // this one has left the adapter's queue.
        ASSERT_TRUE(eventually([&] { return d.receivedTotal() >= first + count; }, 60000))
            << d.receivedTotal() << " of " << first + count;
    }
    EXPECT_EQ(d.flags() & VSCAN_FLAG_API_RX_FIFO_FULL, 0u) << "the adapter's own queue overflowed";
    // Polled because a frame counts as received before the reader has put it into its own queue.
    ASSERT_TRUE(eventually([&] { return reader.dropped() == 500; }));
    // The newest frames are kept: the first one left is number 500.
    std::unique_ptr<CanMessageRecord> first(reader.takeMessage());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timeStamp, 500);
    reader.stop();
    // Stopping also empties the queue; a full queue less one record was waiting before it.
    EXPECT_EQ(reader.takeMessage(), nullptr);
}

TEST_F(CanLinkTest, FramesAndThreadsAreTraced)
{
    Sim sim;
    auto frames = std::make_shared<RecordingPage::Shared>();
    auto log = std::make_shared<RecordingPage::Shared>();
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, RecordingPage::make(frames)));
    // Reader and writer each get a page of their own, but both pages record into the same `log`.
    CanMsgReader reader(d, RecordingPage::make(log));
    CanMsgWriter writer(d, RecordingPage::make(log));
    reader.start();
    writer.start();
    writer.enqueue(CanMessageRecord::fromMessage(frame(0x1020000)));
    sim.command(QStringLiteral("send 10000880 3 410142"));
    ASSERT_TRUE(eventually([&] { return frames->contains(QStringLiteral("Send msg: ID: 01020000, Addr :0, Time: 0"), 0x00FFFF); }));
    ASSERT_TRUE(eventually([&] {
        return frames->contains(QStringLiteral("Read msg: ID: 10000880, Addr :17, Time: 0 data: 41 01 42  'A.B'"), 0x00FF00);
    }));
    // The end() lines are looked for only after both threads have been stopped.
    reader.stop();
    writer.stop();
    for (const char* line : {"void CanMsgReader::run()", "void CanMsgReader::end()", "void CanMsgWriter::run()", "void CanMsgWriter::end()"})
        EXPECT_TRUE(log->contains(QString::fromLatin1(line), 0xC0C0C0)) << line;
    // A page still held when the adapter opens again is dropped; close releases the new one.
    auto second = std::make_shared<RecordingPage::Shared>();
    // Opened again without a close, so the open itself has to let go of the first page.
    ASSERT_TRUE(d.open(sim.address(), 0, RecordingPage::make(second)));
    EXPECT_TRUE(frames->released);
    EXPECT_FALSE(second->released);
    d.close();
    EXPECT_TRUE(second->released);
}

TEST_F(CanLinkTest, SimulatedNodeAnswersTheChannelFrames)
{
    Sim sim;
    CanDevice d;
    ASSERT_TRUE(d.open(sim.address(), 0, nullptr));
    ASSERT_TRUE(sim.waitFor([](const QString& l) { return l == QLatin1String("mode 1"); }));
    sim.command(QStringLiteral("node 17 1"));
    sim.command(QStringLiteral("value 17 300 65534"));
    CanMessage in{};
    // Each poll uses up one frame; other kinds are passed over until an alive frame is left in
    // `in`.
    ASSERT_TRUE(eventually([&] { return d.read(&in, 1) && isNodeAlive(in.Id); }));
    EXPECT_EQ(nodeOf(in.Id), 17);

    // 402, or 0x0192, sent high byte first as 0x01 and 0x92. The 300 at the end of the request
    // goes the same way, as 0x01 and 0x2C, and is the number given to the value command.
    const uint16_t word = 100 * 4 + 2;
    CanMessage request = frame(channelRequestId(3, 17), {0x43, uint8_t(word >> 8), uint8_t(word), 0, 0, 0, 300 >> 8, 300 & 0xFF});
    CanMessage start = frame(channelStartId(17));
    ASSERT_TRUE(d.write(&request, 1));
    ASSERT_TRUE(d.write(&start, 1));
    ASSERT_TRUE(eventually([&] { return d.read(&in, 1) && isChannelData(in.Id); }));
    EXPECT_EQ(channelOf(in.Id), 3);
    EXPECT_EQ(nodeOf(in.Id), 17);
    ASSERT_EQ(in.Size, 5);
    // 65534 is 0xFFFE, and it also arrives high byte first, in the last two of the five bytes.
    EXPECT_EQ(in.Data[3], 0xFF);
    EXPECT_EQ(in.Data[4], 0xFE);

    // Node stop ends the data; alive frames go on.
    CanMessage stop = frame(nodeStopId(17));
    ASSERT_TRUE(d.write(&stop, 1));
    ASSERT_TRUE(sim.waitFor([](const QString& l) { return l.startsWith(QLatin1String("frame 05010880")); }));
    // Data frames sent before the stop may still be on their way. They get 300 ms to arrive and
    // are drained, so that the count below covers only frames sent after the stop.
    QThread::msleep(300);
    while (d.read(&in, 1)) {
    }
    QThread::msleep(500);
    // Whatever is not channel data counts as alive here.
    int data = 0, alive = 0;
    while (d.read(&in, 1))
        (isChannelData(in.Id) ? data : alive) += 1;
    EXPECT_EQ(data, 0);
    EXPECT_GT(alive, 0);
}
