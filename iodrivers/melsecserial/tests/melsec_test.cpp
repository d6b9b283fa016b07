// IoMelsecSerial's complex, stations and registers against python3 MELSEC stations behind a socat
// pseudo-terminal pair, reached by a "COMn" name mapped to the pair's end. The driver's objects
// are made on the test's thread, which serves them as the device thread would; the link polls on
// its own thread. Ticks and restarts run under ULVO_TIME_SCALE; the line's waits do not.
#include "iodrivers/melsecserial/melsec.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "platform/win/errors.h"
#include "platform/win/serialports.h"
#include "platform/winreg/winreg.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>
#include <thread>

using namespace melsec;

// The driver core declares this function and takes its definition from the program it is linked
// into; here that program is the test.
const char* iodrivers::driverName() { return "IoMelsecSerial"; }

namespace {

// Runs the driver's objects while a test waits: their timers and queued signals are delivered on
// this thread, so nothing in them moves on unless this loop turns. The condition is tried before
// the clock is read, so one that already holds returns true at once. A time-out answers false and
// leaves the failing to the caller's ASSERT_TRUE.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Handles the events that are pending, for about 10 ms at most, and does not block when
        // there are none; the short sleep after it keeps the loop from taking a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The last trace lines, for a failure's message.
std::string lastLines(int count = 40)
{
    const QList<pagerecorder::Line> all = pagerecorder::lines();
    QStringList out;
    // With fewer lines than asked the start is held at 0: 12 lines and a count of 40 give max(0,
    // -28), so all 12 are joined.
    for (int i = std::max(0, static_cast<int>(all.size()) - count); i < all.size(); ++i)
        out << all[i].text;
    return out.join(QLatin1Char('\n')).toStdString();
}

using drivertest::edit;
using drivertest::find;

using drivertest::InputPlan;

// One station's record for seed(): a null node leaves the /node option out, which is not the same
// as a wrong one.
struct ModulePlan {
    const char* node;
    std::vector<InputPlan> inputs;
};

// Owns the temporary directory, the two ends of the line, the stations' request log and the
// started processes. A test starts the line, then the stations that open its far end, then seeds
// the records and makes the complex from them.
class MelsecTest : public drivertest::DriverFixture<IoComplex> {
protected:
    MelsecTest() : DriverFixture("melsec_tests") {}
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_driverSide = m_dir.path() + QStringLiteral("/driver");
        m_stationSide = m_dir.path() + QStringLiteral("/station");
        m_log = m_dir.path() + QStringLiteral("/requests.log");
    }
    void TearDown() override
    {
        // The complex goes before the processes, so that killing socat and the stations is not met
        // by a live link as a lost line.
        m_complex.reset();
        for (auto& p : m_processes) {
            // Killed and waited for here, because destroying a QProcess that still runs prints a
            // warning and blocks in its destructor.
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        m_processes.clear();
        DriverFixture::TearDown();
    }

    // Starts a program and keeps it until TearDown(). The pointer returned stays good while the
    // vector grows, since the vector moves the owning pointers and not the processes. The check is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    QProcess* start(const QString& program, const QStringList& arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(30000));
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    // The pair of pseudo-terminals, "COM5" naming the driver's end.
    QProcess* startLine()
    {
        // A killed socat does not remove its links. One left from an earlier pair could satisfy
        // the wait below before the new pair exists.
        QFile::remove(m_driverSide);
        QFile::remove(m_stationSide);
        QProcess* socat = start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_driverSide,
                                                          QStringLiteral("pty,raw,echo=0,link=") + m_stationSide});
        EXPECT_TRUE(pumpUntil([&] { return QFile::exists(m_driverSide) && QFile::exists(m_stationSide); }));
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size given for REG_SZ counts the closing zero: a path of 20 bytes is stored as 21.
        // QByteArray keeps that zero after its data.
        const QByteArray path = m_driverSide.toLocal8Bit();
        RegSetValueExA(key, "COM5", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.constData()), static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
        // Reads the mapping back through the serial-port layer, so that a broken mapping shows
        // here and not later as a port that fails to open.
        EXPECT_EQ(serialDevicePath("COM5"), path.toStdString());
        return socat;
    }
    // Needs startLine() first, as the script is handed the far end of the pair. After the log's
    // path come the plans: "5=ok" gives station 5 its behaviour and "D100=1234" gives a register
    // its value.
    QProcess* startStations(const QStringList& stations)
    {
        return start(QStringLiteral("/usr/bin/python3"),
                     QStringList{(QString::fromUtf8(MELSEC_TEST_DIR) + QStringLiteral("/melsec_station.py")), m_stationSide, m_log} + stations);
    }
    // One request a line, its bytes as hex text. A log that cannot be opened, as before the
    // stations have written one, reads as no requests.
    QStringList requestsSeen() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Writes the records that makeComplex() builds from. Records are numbered from 1, while
    // module() and input() below take positions from 0: the first input of the second station is
    // CGID_Input(1, 2, 1) and also input(1, 0).
    void seed(const char* complexOptions, const std::vector<ModulePlan>& modules)
    {
        seedComplex("Melsec", complexOptions);
        std::uint8_t m = 1;
        for (const ModulePlan& module : modules) {
            seedModule(m, "Станция", [&](CDescribeOfModul& r) {
                if (module.node)
                    std::snprintf(r.options, sizeof r.options, "/node=%s", module.node);
            });
            // The number moves on only after the inputs are written, because they must carry the
            // same number as the module just seeded.
            seedInputs(m++, "in", module.inputs);
        }
    }
    IoModule* module(int m) const { return moduleAt<IoModule>(m); }
    IoInput* input(int m, int i) const { return inputAt<IoModule, IoInput>(m, i); }
    bool known(int m, int i) const
    {
        IoInput* in = input(m, i);
        return in && in->lastEvent().state().code() == StateObject::Normal;
    }
    // An invalid answer reached the input: Unknown with the answer's time.
    bool toldUnknown(int m, int i) const
    {
        // The time tells an answer from the beginning: an input that nothing has reached yet may
        // be Unknown too, but its time is 0.
        IoInput* in = input(m, i);
        return in && in->lastEvent().time().value() != 0 && in->lastEvent().state().code() == StateObject::Unknown;
    }
    // Has no check for a missing input, so it is called after known() or an assert has shown the
    // input is there.
    double value(int m, int i) const { return input(m, i)->lastEvent().data().toDouble(); }

    QTemporaryDir m_dir;
    QString m_driverSide, m_stationSide, m_log;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

// Follows the good path from options to values, then changes and removes inputs while the link
// runs. Port, frame format, register letters and type names are written in mixed case on purpose,
// as the driver must take them in either.
TEST_F(MelsecTest, RegistersOfTwoStationsReachTheirInputs)
{
    startLine();
    startStations({QStringLiteral("5=ok"), QStringLiteral("6=ok"), QStringLiteral("D100=1234"), QStringLiteral("D101=0")});
    seed("/source=\"com5 19200 7e2\"", {{"5",
                                         {{851, "float", "D100"},
                                          {852, "bool", "d100"},
                                          {852, "BOOL", "D101"},
                                          {851, "float", "L7"},
                                          {851, "Float", "D101"}}},
                                        {"6", {{851, "float", "D100"}}}});
    IoComplex* complex = makeComplex();
    EXPECT_EQ(complex->status(), 3);
    EXPECT_EQ(complex->portName(), QStringLiteral("COM5"));
    EXPECT_EQ(complex->pollingPeriod(), 0);
    ASSERT_NE(module(1), nullptr);
    EXPECT_EQ(module(0)->requestCount(), 2) << "D100 shared by two inputs, D101 shared too, L7 not polled";
    // Two requests for station 5, D100 and D101, and one for station 6. Its D100 is a request of
    // its own, since a register is shared only inside one station.
    EXPECT_EQ(complex->reader()->requestCount(), 3);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Чтение неподдерживаемых данных")));
    // L7, input (0, 3), is left out of the wait: it is not polled and would keep the condition
    // false until the time-out.
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && known(0, 1) && known(0, 2) && known(0, 4) && known(1, 0); }));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Serial port COM5 19200 7E2 open")));
    EXPECT_DOUBLE_EQ(value(0, 0), 1234.0);
    EXPECT_EQ(input(0, 1)->lastEvent().dataDiscrete(), 1u) << "a bool is on when its register is not 0";
    EXPECT_EQ(input(0, 2)->lastEvent().dataDiscrete(), 0u);
    EXPECT_DOUBLE_EQ(value(0, 4), 0.0);
    EXPECT_DOUBLE_EQ(value(1, 0), 1234.0);
    EXPECT_FALSE(known(0, 3));

    // The frames on the line, byte for byte; no L register asked for.
    const QStringList seen = requestsSeen();
    // The two digits before CR LF are the low byte of the sum of the characters after ENQ:
    // "FB05002D*0001000001" adds up to 975, 0x3CF, so CF. Station 06 adds one and gives D0. The
    // literal is split after \x05 because the hex escape would otherwise swallow the F and B that
    // follow.
    EXPECT_TRUE(seen.contains(QString::fromLatin1(QByteArray("\x05" "FB05002D*0001000001CF\r\n").toHex())));
    EXPECT_TRUE(seen.contains(QString::fromLatin1(QByteArray("\x05" "FB06002D*0001000001D0\r\n").toHex())));
    // The log is hex, so "4c2a" is "L*", the form an L register would take beside the "D*" of the
    // frames above.
    for (const QString& line : seen)
        EXPECT_FALSE(line.contains(QStringLiteral("4c2a"))) << line.toStdString();
    EXPECT_TRUE(pagerecorder::anyLineContains(
        QStringLiteral("Tx: 05 46 42 30 35 30 30 32 44 2a 30 30 30 31 30 30 30 30 30 31 43 46 0d 0a  '<ENQ>FB05002D*0001000001CF<CR><LF>'")));
    // The monitor shows each frame sent followed by the answer to it (or its time-out while the
    // stations started), exchange after exchange; the last frame's answer may be on its way.
    QStringList exchanges;
    // Keeps just the monitor's traffic lines, in their order; other trace lines between them would
    // upset the even and odd places used below.
    for (const pagerecorder::Line& line : pagerecorder::lines())
        if (line.text.startsWith(QStringLiteral("Tx: ")) || line.text.startsWith(QStringLiteral("Rx: ")))
            exchanges << line.text;
    ASSERT_GE(exchanges.size(), 6);
    for (int i = 0; i < exchanges.size(); ++i) {
        SCOPED_TRACE(exchanges[i].toStdString());
        // Even places are frames sent and odd ones what came back. Both prefixes are 13 characters
        // long, so mid(13, 5) is the station's two digits as hex, "30 35" for 05. An odd line that
        // is no such answer has to be the time-out line.
        ASSERT_TRUE(exchanges[i].startsWith(i % 2 ? QStringLiteral("Rx: ") : QStringLiteral("Tx: 05 46 42 ")));
        // "FB" and the station's two digits, in the frame and in its answer.
        if (exchanges[i].startsWith(QStringLiteral("Rx: 02 46 42 ")))
            EXPECT_EQ(exchanges[i].mid(13, 5), exchanges[i - 1].mid(13, 5));
        else if (i % 2)
            EXPECT_EQ(exchanges[i], QStringLiteral("Rx: read message timeout!"));
    }

    // A record changed while running: the input moves to its new register.
    edit(CGID_Input(1, 2, 1), [](CDescribe& d) { static_cast<CDescribeOfInput&>(d).SetExtAddress("d300"); });
    // No value was given for D300, and the station makes one up: the register times ten plus the
    // station's number, 300 * 10 + 6 = 3006. Only the new register on the right station can give
    // it.
    ASSERT_TRUE(pumpUntil([&] { return known(1, 0) && value(1, 0) == 3006.0; }));
    EXPECT_EQ(input(1, 0)->number(), 300);
    // Still three: the request for D100 of station 6 has gone and the one for D300 has taken its
    // place.
    EXPECT_EQ(complex->reader()->requestCount(), 3);

    // One request per register: it stays while one input reads it and goes with the last.
    module(0)->removeInput(input(0, 0));
    // D100 of station 5 is still read by input (0, 1), so the request stays; taking that input off
    // as well leaves two. The positions do not shift in between, because removeInput() ends the
    // polling of an input and leaves it in the module's list.
    EXPECT_EQ(complex->reader()->requestCount(), 3);
    module(0)->removeInput(input(0, 1));
    EXPECT_EQ(complex->reader()->requestCount(), 2);
    module(0)->removeInput(input(0, 2));
    module(0)->removeInput(input(0, 4));
    module(1)->removeInput(input(1, 0));
    EXPECT_EQ(complex->reader()->requestCount(), 0);
    EXPECT_FALSE(complex->reader()->isRunning()) << "the last request removed stops the link";
    // The input taken off is still there and can be added again, and this first new request has to
    // start the stopped link.
    module(1)->addInput(input(1, 0));
    EXPECT_TRUE(complex->reader()->isRunning());
}

// Puts ten stations on one line, two that answer properly ("ok" and "split") and eight that do
// not, and checks that a bad answer neither gives its own input a value nor spoils the good
// stations' values.
TEST_F(MelsecTest, AnswersNotFromTheStationAskedLeaveItsRegisterUnknown)
{
    startLine();
    const char* modes[] = {"ok", "split", "nak", "foreign", "late", "nocrlf", "silent", "high", "flood", "badsum"};
    QStringList stations;
    std::vector<ModulePlan> plan;
    // Goes with the modes by position: station 10 is "ok", and from there on the place is the
    // station's number, so "nak" is station 2 and "badsum" is station 9. Station 10 also tries an
    // address of two digits.
    static const char* nodes[] = {"10", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 10; ++i) {
        stations << QStringLiteral("%1=%2").arg(QLatin1String(nodes[i]), QLatin1String(modes[i]));
        plan.push_back({nodes[i], {{851, "float", "D200"}}});
    }
    startStations(stations);
    seed("/source=\"COM5 9600 8N1\"", plan);
    makeComplex();
    // Waiting for toldUnknown() and not merely for "not known" matters: the latter would hold
    // before anything was polled. Even the silent station has to be told.
    ASSERT_TRUE(pumpUntil([&] {
        if (!known(0, 0) || !known(1, 0))
            return false;
        for (int m = 2; m < 10; ++m)
            if (!toldUnknown(m, 0))
                return false;
        return true;
    })) << "every station's register reached\n" << lastLines();
    // Made-up values again, register times ten plus station: 200 * 10 + 10 and 200 * 10 + 1. An
    // answer credited to the wrong station would differ in its last digits.
    EXPECT_DOUBLE_EQ(value(0, 0), 2010.0);
    EXPECT_DOUBLE_EQ(value(1, 0), 2001.0) << "an answer in pieces is gathered";
    // A second cycle: the good stations stay right, the others are never taken.
    const qint64 firstTime = input(9, 0)->lastEvent().time().value();
    // The time was already set when toldUnknown(9, 0) held, so a larger one means that the last
    // station of the plan has been polled again.
    ASSERT_TRUE(pumpUntil([&] { return input(9, 0)->lastEvent().time().value() > firstTime; }));
    for (int m = 2; m < 10; ++m)
        EXPECT_FALSE(known(m, 0)) << modes[m];
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && known(1, 0); }));
    EXPECT_DOUBLE_EQ(value(0, 0), 2010.0);
    EXPECT_DOUBLE_EQ(value(1, 0), 2001.0);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Rx: read message timeout!")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Rx: read bad message!")));
    // The monitor prints bytes that are not plain text as dots, fourteen here, and names CR and
    // LF.
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Rx: 80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 0d 0a  '..............<CR><LF>'")));
    // "FB02" ties the refusal to station 2, the one set to "nak".
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("<NAK>FB02000006<CR><LF>")));
}

// Goes down the levels: a wrong complex option leaves no modules, a wrong node leaves a module
// without inputs, and a wrong address or type leaves an input without a request. No line is
// started, as nothing here needs an open port.
TEST_F(MelsecTest, WrongOptionsAreRefusedWithTheirMessages)
{
    struct Case {
        const char* options;
        bool syntax; // the syntax lines follow
    };
    // Each case spoils one thing: nine data bits, a bar or a comma in the place of the parity or
    // the stop bits, a baud rate too large for an int, a source without its frame. The last has no
    // /source at all, and gets the message without the syntax lines.
    for (const Case& c : {Case{"/source=\"COM1 9600 9N1\"", true}, Case{"/source=\"COM1 9600 8|1\"", true},
                          Case{"/source=\"COM1 9600 8,1\"", true}, Case{"/source=\"COM1 9600 8N,\"", true},
                          Case{"/source=\"COM1 99999999999 8N1\"", true}, Case{"/source=COM1", true},
                          Case{"/period_polling=100", false}}) {
        // anyLineContains() looks through everything recorded, so without this the message of an
        // earlier case would pass for this one's.
        pagerecorder::clear();
        seed(c.options, {{"1", {{851, "float", "D1"}}}});
        IoComplex* complex = makeComplex();
        EXPECT_EQ(complex->status(), 1) << c.options;
        EXPECT_EQ(complex->modules().count(), 0) << c.options;
        EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Ключ /source не задан)"))) << c.options;
        EXPECT_EQ(pagerecorder::anyLineContains(QStringLiteral("Синтаксис: /source=\"COM{n} {baud} {5-8}{N|O|E}{1-2}\"")), c.syntax)
            << c.options;
        EXPECT_EQ(pagerecorder::anyLineContains(QStringLiteral("Пример: /source=\"COM1 9600 8N1\"")), c.syntax) << c.options;
        EXPECT_TRUE(find(CGID_Input(1, 0xFF, 0xFFFF))->status & CDescribe::StatusError) << c.options;
        dropComplexes();
    }

    struct NodeCase {
        const char* node;
        const char* message;
    };
    // 32 and -1 are numbers outside 0...31 and get the message about the interval. 99999999999
    // does not fit an int, so it counts as no number, like "x" and like a missing option.
    for (const NodeCase& c : {NodeCase{"32", "Адрес узла должен быть в интервале 0...31"},
                              NodeCase{"-1", "Адрес узла должен быть в интервале 0...31"},
                              NodeCase{"99999999999", "Адрес узла не определён"}, NodeCase{"x", "Адрес узла не определён"},
                              NodeCase{nullptr, "Адрес узла не определён"}}) {
        pagerecorder::clear();
        // COM77 has no device behind it, but the option is well formed, and that is enough for the
        // modules to be built and checked.
        seed("/source=\"COM77 9600 8N1\"", {{c.node, {{851, "float", "D1"}}}});
        makeComplex();
        ASSERT_NE(module(0), nullptr);
        EXPECT_EQ(module(0)->moduleStatus(), 1) << (c.node ? c.node : "none");
        EXPECT_EQ(module(0)->inputList()->count(), 0);
        EXPECT_TRUE(pagerecorder::anyLineContains(QString::fromUtf8(c.message))) << (c.node ? c.node : "none");
        EXPECT_EQ(m_complex->reader()->requestCount(), 0);
        dropComplexes();
    }

    pagerecorder::clear();
    // Node 31 is the top of the range and must pass. The first five addresses are wrong: one past
    // 65535, a letter other than D, no number, a minus sign, a space. The last has a good address
    // and a wrong type, for the other message.
    seed("/source=\"COM77 9600 8N1\"", {{"31",
                                         {{851, "float", "D65536"},
                                          {851, "float", "X1"},
                                          {851, "float", "D"},
                                          {851, "float", "D-1"},
                                          {851, "float", "D 1"},
                                          {851, "short", "D1"}}}});
    makeComplex();
    ASSERT_NE(module(0), nullptr);
    EXPECT_EQ(module(0)->moduleStatus(), 2);
    EXPECT_EQ(module(0)->requestCount(), 0);
    EXPECT_EQ(m_complex->reader()->requestCount(), 0);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Адрес регистра данных Melsec должен быть: {r}{address}")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Тип данных должен быть: bool, float")));
}

// Loses the port in two ways, one that was never there and one that goes while polling, and then
// brings the second back with another value in the register.
TEST_F(MelsecTest, APortThatIsMissingOrLostIsRebuiltWhenItReturns)
{
    // COM77 maps to no device: the open fails and the complex waits for its restart.
    seed("/source=\"COM77 9600 8N1\" /period_polling=100", {{"5", {{851, "float", "D100"}}}});
    IoComplex* complex = makeComplex();
    // The failure to open reaches the complex through the event loop, so the status is waited for
    // and not read straight after makeComplex().
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Ошибка открытия порта...")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Serial port error: 3, An error occurred while attempting to open")));
    dropComplexes();

    QProcess* socat = startLine();
    startStations({QStringLiteral("5=ok"), QStringLiteral("D100=77")});
    seed("/source=\"COM5 9600 8N1\" /period_polling=100", {{"5", {{851, "float", "D100"}}}});
    complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    EXPECT_DOUBLE_EQ(value(0, 0), 77.0);
    // Drops the error lines of the COM77 part, so that the one looked for below can only come from
    // the lost line.
    pagerecorder::clear();
    ::kill(static_cast<pid_t>(socat->processId()), SIGKILL);
    socat->waitForFinished(10000);
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; })) << "the lost line is told";
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Serial port error: ")));
    EXPECT_FALSE(complex->reader()->isRunning());

    // The line comes back: the complex rebuilds its modules on its next restart tick.
    QFile::remove(m_log);
    startLine();
    startStations({QStringLiteral("5=ok"), QStringLiteral("D100=78")});
    // 78 and not the earlier 77 shows that the value was read over the new line and is not the old
    // event still standing.
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && known(0, 0) && value(0, 0) == 78.0; }));
    // The log was removed before the new line was started, so what it holds was asked since then.
    EXPECT_FALSE(requestsSeen().isEmpty());
}
