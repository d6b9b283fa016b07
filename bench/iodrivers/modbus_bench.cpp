// Values per second from a python3-pymodbus slave through IoModbusPoll into its inputs (1,000
// analog inputs on 1,000 holding registers that change at each read, deadband 0, period 0, no
// polling pause), beside a plain libmodbus loop sending the same requests to the same slave in the
// same run: TCP on loopback, and RTU at 115200 baud over a socat pseudo-terminal pair. One
// iteration is 10,000 values over TCP, 1,000 over RTU. Goal: the driver reaches at least 0.9 of the loop's rate (a time
// ratio of at most 1.11).
#include "bench/ratios.h"
#include "bench/scratch.h"

#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/modbuspoll/modbusmodule.h"

#include "core/model/dataserverlink.h"
#include "platform/win/errors.h"
#include "platform/win/serialports.h"
#include "platform/winreg/winreg.h"
#include "runtime/records/describe.h"
#include "tests/support/dataserverdouble.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

const char* iodrivers::driverName() { return "IoModbusPoll"; }

namespace {

constexpr int kRegisters = 1000;

template <class F>
bool pumpUntil(F done, int seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <class Record>
Record* add(const CGID_List& list, EInterface kind, const std::function<void(Record&)>& fill)
{
    CDescribe* image = CDescribe::CreateDescribe(kind);
    fill(*static_cast<Record*>(image));
    const DWORD id = inmemory::store().add(list, *image);
    CDescribe::ReleaseDescribe(image);
    return static_cast<Record*>(inmemory::store().record(list, id));
}

// One slave and one driver complex polling it.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> socat;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<modbuspoll::IoComplex> complex;
    ulvo::TracePagePtr root;
    std::string device; // RTU: the loop's side of the pseudo-terminal pair
    int port = 0;

    explicit Rig(bool rtu)
    {
        inmemory::store().reset();
        model::setDataServerCreators({inmemory::createServerComponent, inmemory::createListComponent,
                                      inmemory::createParameterComponent});
        inmemory::registerWithRuntime();
        serverData = inmemory::createServer();
        const QString script = QStringLiteral(BENCH_DIR "/bench_server.py");
        QString source;
        server = std::make_unique<QProcess>();
        if (rtu) {
            const QString a = dir.path() + QStringLiteral("/a"), b = dir.path() + QStringLiteral("/b");
            socat = std::make_unique<QProcess>();
            socat->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
            pumpUntil([&] { return QFile::exists(a) && QFile::exists(b); });
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            const QByteArray path = a.toLocal8Bit();
            RegSetValueExA(key, "COM9", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.constData()), static_cast<DWORD>(path.size() + 1));
            RegCloseKey(key);
            device = path.toStdString();
            server->start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("rtu"), b, QStringLiteral("115200")});
            std::this_thread::sleep_for(std::chrono::seconds(2));
            source = QStringLiteral("COM9 115200 8N1");
        } else {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            probe.close();
            server->start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("tcp"), QString::number(port)});
            pumpUntil([&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
                return s.waitForConnected(200);
            });
            source = QStringLiteral("127.0.0.1:%1").arg(port);
        }
        seed(source);
    }
    ~Rig()
    {
        complex.reset();
        for (QProcess* p : {server.get(), socat.get()})
            if (p) {
                p->kill();
                p->waitForFinished(10000);
            }
        if (serverData)
            serverData->Release();
        model::releaseWriteBackLists();
    }

    void seed(const QString& source)
    {
        auto* c = add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
            r.gid = CGID_Input(1, 0xFF, 0xFFFF);
            r.status = CDescribe::StatusEnableWork;
            std::snprintf(r.options, sizeof r.options, "/source=\"%s\"", source.toLatin1().constData());
        });
        const CGID_List modules = inmemory::store().createList(IDI_EDescribeOfModul);
        inmemory::store().change(c->gidListOwner, c->idRecord, [&](CDescribe& d) { static_cast<CDescribeOfComplex&>(d).gidListModule = modules; });
        const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
        add<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
            r.gid = CGID_Input(1, 1, 0xFFFF);
            r.status = CDescribe::StatusEnableWork;
            r.gidListInput = inputs;
            std::strcpy(r.options, "/node=1");
        });
        for (int i = 0; i < kRegisters; ++i)
            add<CDescribeOfInput>(inputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& r) {
                r.gid = CGID_Input(1, 1, static_cast<std::uint16_t>(i));
                r.type = EInterface(851);
                r.status = CDescribe::StatusEnableWork;
                r.deadbands = 0;
                r.periodGeneration = 0;
                std::strcpy(r.extType, "ushort");
                r.SetExtAddress(("3:" + std::to_string(i)).c_str());
            });
        root = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(1000, QStringLiteral("bench"), nullptr));
        complex = std::make_unique<modbuspoll::IoComplex>(
            DescribeComplex(inmemory::store().find(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue())), root);
        complex->create();
    }
    modbuspoll::IoModule* node() const
    {
        return complex->modules().count() ? static_cast<modbuspoll::IoModule*>(complex->modules().objects()[0]) : nullptr;
    }

    IUlvoServerData* serverData = nullptr;
};

// Answers reach the inputs in batches at most every 200 ms: an iteration spans ten polling
// cycles over TCP so that the batching does not decide the rate.
int valuesPerIteration(bool rtu) { return rtu ? kRegisters : 10 * kRegisters; }

void driverRate(benchmark::State& state, bool rtu)
{
    Rig rig(rtu);
    modbuspoll::IoModule* node = rig.node();
    if (!node || !pumpUntil([&] { return node->answersDelivered() >= kRegisters; })) {
        state.SkipWithError("the driver reads nothing");
        return;
    }
    for (auto _ : state) {
        const quint64 target = node->answersDelivered() + valuesPerIteration(rtu);
        if (!pumpUntil([&] { return node->answersDelivered() >= target; })) {
            state.SkipWithError("the driver stopped reading");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * valuesPerIteration(rtu));
}

void loopRate(benchmark::State& state, bool rtu)
{
    Rig rig(rtu);
    rig.complex.reset(); // the slave only
    modbus_t* ctx = rtu ? modbus_new_rtu(rig.device.c_str(), 115200, 'N', 8, 1)
                        : modbus_new_tcp("127.0.0.1", rig.port);
    if (!ctx || modbus_connect(ctx) == -1 || modbus_set_slave(ctx, 1) == -1) {
        state.SkipWithError("no link");
        if (ctx)
            modbus_free(ctx);
        return;
    }
    std::uint16_t value = 0;
    for (auto _ : state)
        for (int i = 0; i < valuesPerIteration(rtu); ++i)
            benchmark::DoNotOptimize(modbus_read_registers(ctx, i % kRegisters, 1, &value));
    state.SetItemsProcessed(state.iterations() * valuesPerIteration(rtu));
    modbus_close(ctx);
    modbus_free(ctx);
}

void BM_DriverTcp(benchmark::State& s) { driverRate(s, false); }
void BM_LoopTcp(benchmark::State& s) { loopRate(s, false); }
void BM_DriverRtu(benchmark::State& s) { driverRate(s, true); }
void BM_LoopRtu(benchmark::State& s) { loopRate(s, true); }

} // namespace

BENCHMARK(BM_DriverTcp)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopTcp)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverRtu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopRtu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    int qargc = 1;
    char name[] = "bench_iodrivers_modbus";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    return benchratio::run(argc, argv,
                           {{"BM_DriverTcp/iterations:5/real_time", "BM_LoopTcp/iterations:5/real_time", 1.11},
                            {"BM_DriverRtu/iterations:2/real_time", "BM_LoopRtu/iterations:2/real_time", 1.11}});
}
