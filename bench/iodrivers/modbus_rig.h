#pragma once
// The Modbus benchmarks' rig: a python3-pymodbus slave (bench_server.py) over TCP on loopback or
// RTU over a socat pseudo-terminal pair, and one IoModbusPoll complex on the in-memory data server
// with one module (node 1) and one unsigned-short input per holding register 0..registers-1.
#include "bench/storerecords.h"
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

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace modbusbench {

// Serves this thread's events until `done`. Between looks it sleeps half a millisecond: a loop
// that only turned the event loop would take a whole processor from the driver's reader and the
// slave, which share the benchmark's two.
template <class F>
bool pumpUntil(F done, int seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

using benchrecords::add;

// One slave and one driver complex polling it.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> socat;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<modbuspoll::IoComplex> complex;
    ulvo::TracePagePtr root;
    std::string device; // RTU: the loop's side of the pseudo-terminal pair
    int port = 0;

    // `options` follow the source in the complex's options (a polling period, say); without
    // `startNow` the records are seeded and start() makes the complex.
    explicit Rig(bool rtu, int registers = 1000, const QString& options = QString(), bool startNow = true)
        : registers(registers), extraOptions(options), startNow(startNow)
    {
        inmemory::store().reset();
        model::setDataServerCreators({inmemory::createServerComponent, inmemory::createListComponent,
                                      inmemory::createParameterComponent});
        inmemory::registerWithRuntime();
        serverData = inmemory::createServer();
        const QString script = (QString::fromUtf8(BENCH_DIR) + QStringLiteral("/bench_server.py"));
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
            server->start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("rtu"), b, QStringLiteral("115200"), QString::number(registers)});
            std::this_thread::sleep_for(std::chrono::seconds(2));
            source = QStringLiteral("COM9 115200 8N1");
        } else {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            probe.close();
            server->start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("tcp"), QString::number(port), QString::number(registers)});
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
            std::snprintf(r.options, sizeof r.options, "/source=\"%s\" %s", source.toLatin1().constData(), extraOptions.toLatin1().constData());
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
        for (int i = 0; i < registers; ++i)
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
        if (startNow)
            start();
    }
    // Makes and starts the complex on the seeded records.
    void start()
    {
        complex = std::make_unique<modbuspoll::IoComplex>(
            DescribeComplex(inmemory::store().find(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue())), root);
        complex->create();
    }
    modbuspoll::IoModule* node() const
    {
        return complex->modules().count() ? static_cast<modbuspoll::IoModule*>(complex->modules().objects()[0]) : nullptr;
    }

    IUlvoServerData* serverData = nullptr;
    int registers;
    QString extraOptions;
    bool startNow;
};

} // namespace modbusbench
