// Registers per second from python3 MELSEC stations through IoMelsecSerial (4 stations of 50 data
// registers each, one float input per register, polling period 0), beside a plain blocking
// termios loop sending the same one-register frames to the same stations through the same socat
// pseudo-terminal pair in the same run. One iteration is two polling cycles, 400 registers. The
// driver's registers are counted at the stations (their request log: each request is answered
// and its value handed to the inputs within the link's 200-ms batches); the loop counts its own
// answers. Goal: the driver reaches at least 0.9 of the loop's rate (a time ratio of at most
// 1.11).
#include "bench/storerecords.h"
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "bench/iodrivers/countwait.h"

#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/melsecserial/melsec.h"
#include "iodrivers/melsecserial/melsecframe.h"

#include "core/model/dataserverlink.h"
#include "platform/win/errors.h"
#include "platform/win/serialports.h"
#include "platform/winreg/winreg.h"
#include "runtime/records/describe.h"
#include "tests/support/dataserverdouble.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

const char* iodrivers::driverName() { return "IoMelsecSerial"; }

namespace {

constexpr int kStations = 4;
constexpr int kRegisters = 50; // per station: D100 ... D149
constexpr int kFirstRegister = 100;
constexpr int kPerCycle = kStations * kRegisters;
constexpr int kPerIteration = 2 * kPerCycle;
// One line of the stations' request log: a 24-byte request in hexadecimal and a line feed.
constexpr qint64 kLogLine = 2 * 24 + 1;

template <class F>
bool pumpUntil(F done, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using benchrecords::add;

// What station `station` answers for register `number` (the stations' own rule).
float expected(int station, int number) { return static_cast<float>((number * 10 + station) & 0xFFFF); }

// The stations on one socat pair, "COM9" naming the driver's end, shared by both cases; while
// the driver's case runs, a complex polls them.
struct Rig {
    QTemporaryDir dir;
    QString log;
    std::string device; // the driver's (or the loop's) end of the pair
    std::unique_ptr<QProcess> socat;
    std::unique_ptr<QProcess> stations;
    std::unique_ptr<melsec::IoComplex> complex;
    ulvo::TracePagePtr root;
    IUlvoServerData* serverData = nullptr;

    Rig()
    {
        inmemory::store().reset();
        model::setDataServerCreators({inmemory::createServerComponent, inmemory::createListComponent,
                                      inmemory::createParameterComponent});
        inmemory::registerWithRuntime();
        serverData = inmemory::createServer();
        const QString a = dir.path() + QStringLiteral("/driver"), b = dir.path() + QStringLiteral("/station");
        log = dir.path() + QStringLiteral("/requests.log");
        socat = std::make_unique<QProcess>();
        socat->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        pumpUntil([&] { return QFile::exists(a) && QFile::exists(b); });
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const QByteArray path = a.toLocal8Bit();
        RegSetValueExA(key, "COM9", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.constData()), static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
        device = path.toStdString();
        QStringList arguments{(QString::fromUtf8(BENCH_DIR) + QStringLiteral("/melsec_bench_station.py")), QString::fromUtf8(STATION_SCRIPT), b, log};
        for (int s = 1; s <= kStations; ++s)
            arguments << QStringLiteral("%1=ok").arg(s);
        stations = std::make_unique<QProcess>();
        stations->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stations->start(QStringLiteral("/usr/bin/python3"), arguments);
        stations->waitForStarted(30000);
        seed();
    }
    ~Rig()
    {
        complex.reset();
        for (QProcess* p : {stations.get(), socat.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        if (serverData)
            serverData->Release();
        model::releaseWriteBackLists();
    }

    // Requests the stations received so far.
    qint64 requests() const { return QFileInfo(log).size() / kLogLine; }

    void seed()
    {
        auto* c = add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
            r.gid = CGID_Input(1, 0xFF, 0xFFFF);
            r.status = CDescribe::StatusEnableWork;
            std::strcpy(r.options, "/source=\"COM9 19200 8N1\"");
        });
        const CGID_List modules = inmemory::store().createList(IDI_EDescribeOfModul);
        inmemory::store().change(c->gidListOwner, c->idRecord, [&](CDescribe& d) { static_cast<CDescribeOfComplex&>(d).gidListModule = modules; });
        for (int s = 1; s <= kStations; ++s) {
            const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
            add<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
                r.gid = CGID_Input(1, static_cast<std::uint8_t>(s), 0xFFFF);
                r.status = CDescribe::StatusEnableWork;
                r.gidListInput = inputs;
                std::snprintf(r.options, sizeof r.options, "/node=%d", s);
            });
            for (int i = 0; i < kRegisters; ++i)
                add<CDescribeOfInput>(inputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& r) {
                    r.gid = CGID_Input(1, static_cast<std::uint8_t>(s), static_cast<std::uint16_t>(i));
                    r.type = EInterface(851);
                    r.status = CDescribe::StatusEnableWork;
                    r.deadbands = 0;
                    r.periodGeneration = 0;
                    std::strcpy(r.extType, "float");
                    r.SetExtAddress(("D" + std::to_string(kFirstRegister + i)).c_str());
                });
        }
    }
    void startDriver()
    {
        root = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(1000, QStringLiteral("bench"), nullptr));
        complex = std::make_unique<melsec::IoComplex>(
            DescribeComplex(inmemory::store().find(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue())), root);
        complex->create();
    }
    void stopDriver()
    {
        complex.reset();
        root.reset();
    }

    // Every input holds its station's value for its register.
    bool inputsFilled() const
    {
        if (!complex || complex->modules().count() != kStations)
            return false;
        for (IoModuleBase* base : complex->modules().objects()) {
            auto* module = static_cast<melsec::IoModule*>(base);
            const QList<IoInputBase*>& inputs = module->inputList()->objects();
            if (inputs.size() != kRegisters)
                return false;
            for (IoInputBase* input : inputs) {
                const auto* in = static_cast<melsec::IoInput*>(input);
                if (in->lastEvent().dataAnalog() != expected(module->station(), in->number()))
                    return false;
            }
        }
        return true;
    }
};

Rig* g_rig = nullptr;

void BM_Driver(benchmark::State& state)
{
    Rig& rig = *g_rig;
    rig.startDriver();
    if (!pumpUntil([&] { return rig.inputsFilled(); })) {
        state.SkipWithError("the driver's inputs never got the stations' values");
        rig.stopDriver();
        return;
    }
    for (auto _ : state) {
        const qint64 target = rig.requests() + kPerIteration;
        if (!benchwait::untilCount([&] { return rig.requests(); }, target)) {
            state.SkipWithError("the driver stopped reading");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    rig.stopDriver();
}

// The loop's end of the pair, raw 19200 8N1, reads waiting at most 1 s for a byte.
int openLine(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 10;
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// One exchange: the frame out, the answer in up to its CR LF; the value when it is the station's.
bool exchange(int fd, const QByteArray& frame, int station, float* value)
{
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::write(fd, frame.constData() + sent, static_cast<size_t>(frame.size() - sent));
        if (n <= 0)
            return false;
        sent += n;
    }
    char buffer[melsec::kAnswerLimit];
    int size = 0;
    while (size < 2 || buffer[size - 2] != '\r' || buffer[size - 1] != '\n') {
        if (size == melsec::kAnswerLimit)
            return false;
        const ssize_t n = ::read(fd, buffer + size, static_cast<size_t>(melsec::kAnswerLimit - size));
        if (n <= 0)
            return false;
        size += static_cast<int>(n);
    }
    const melsec::Answer a = melsec::parseAnswer(QByteArray(buffer, size), station);
    *value = static_cast<float>(a.value);
    return a.kind == melsec::AnswerKind::Value;
}

void BM_Loop(benchmark::State& state)
{
    const int fd = openLine(g_rig->device);
    if (fd < 0) {
        state.SkipWithError("no line");
        return;
    }
    struct Request {
        int station;
        int number;
        QByteArray frame;
    };
    std::vector<Request> requests;
    for (int s = 1; s <= kStations; ++s)
        for (int i = 0; i < kRegisters; ++i)
            requests.push_back({s, kFirstRegister + i, melsec::readFrame2C(s, 'D', static_cast<std::uint32_t>(kFirstRegister + i))});
    // The stations are up once one answers.
    float value = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exchange(fd, requests[0].frame, 1, &value) && std::chrono::steady_clock::now() < end)
        tcflush(fd, TCIFLUSH);
    bool failed = value != expected(1, kFirstRegister);
    for (auto _ : state) {
        for (int done = 0; done < kPerIteration && !failed; ++done) {
            const Request& r = requests[static_cast<size_t>(done % kPerCycle)];
            failed = !exchange(fd, r.frame, r.station, &value) || value != expected(r.station, r.number);
        }
        if (failed) {
            state.SkipWithError("a station did not answer its register");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    ::close(fd);
}

} // namespace

// The machine's load drifts within seconds: 21 rounds of one iteration each, driver and loop in
// random order, compared round by round (the median of the rounds' ratios, bench/ratios.h).
BENCHMARK(BM_Driver)->Iterations(1)->Repetitions(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop)->Iterations(1)->Repetitions(21)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    int qargc = 1;
    char name[] = "bench_iodrivers_melsec";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    Rig rig;
    g_rig = &rig;
    const int result = benchratio::run(argc, argv, {{"BM_Driver/iterations:1/repeats:21/real_time", "BM_Loop/iterations:1/repeats:21/real_time", 1.11}},
                                       {}, true);
    g_rig = nullptr;
    return result;
}
