// OpcTagServer read by the OPC client driver of a second station: IoOpcClient's complex, module and
// inputs on the station's records (the in-memory data server of this process), connected through
// the OPC DA stand-in to the program started on a project made by DemoStation --prepare, whose
// plant is a Modbus slave of the test. Locally and on a remote host (a name mapped to another
// loopback address); a plant's changed register reaches the driver's input with a normal state;
// a kill -9 of the program drops the server at once and the driver resumes after a restart.
#include "iodrivers/opcclient/opccomplex.h"
#include "iodrivers/opcclient/opcmodule.h"
#include "opcserver/tests/plantstation.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/plugin/tests/pagerecorder.h"
#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "tests/support/linepeer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace opcclient;

const char* iodrivers::driverName() { return "IoOpcClient"; }

namespace {

using testsupport::waitUntil;
using drivertest::traced;

class SecondStation : public drivertest::DriverFixture<IoComplex> {
protected:
    SecondStation() : DriverFixture("opcserver_ioopcclient_tests") {}
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override
    {
        m_complex.reset();
        m_station.reset();
        CoUninitialize();
        DriverFixture::TearDown();
    }
    // Complex 1 on `host`, one module polled every 100 ms with the analog tag (float) and the
    // discrete tag (int) of the plant.
    void seed(const char* host)
    {
        seedComplex("OPC", QStringLiteral("/source_ip=%1 /opc_server=Tyvela.OpcTagServer.1").arg(QLatin1String(host)).toLatin1().constData());
        seedModule(1, "Группа", "/period_polling=100");
        std::uint16_t n = 1;
        for (const auto& [kind, type, tag] : {std::tuple{851, "float", "[1.0] Reactor temperature"},
                                              std::tuple{852, "int", "[1.22] Pump 1 running"}})
            seedInput(1, n++, "tag", EInterface(kind), [&](CDescribeOfInput& r) {
                std::strncpy(r.extType, type, sizeof r.extType - 1);
                r.SetExtAddress(tag);
                r.periodGeneration = 1;
                r.deadbands = 0;
                r.minValue = -1e9f;
                r.maxValue = 1e9f;
            });
    }
    IoModule* module() const
    {
        return m_complex && m_complex->modules().count() ? static_cast<IoModule*>(m_complex->modules().objects()[0]) : nullptr;
    }
    IoInput* input(int i) const
    {
        IoModule* m = module();
        return m && i < m->inputList()->count() ? static_cast<IoInput*>(m->inputList()->objects()[i]) : nullptr;
    }
    bool normal(int i) const { return input(i) && input(i)->lastEvent().state().code() == StateObject::Normal; }
    double value(int i) const { return input(i)->lastEvent().data().toDouble(); }
    // The program published its tags and the driver reads both inputs.
    bool readsBoth(IoComplex* complex) const { return complex->status() == 3 && module() && normal(0) && normal(1); }
    // The program refused an item: it was asked before it published its tags.
    static bool refused() { return traced("Failed to add item"); }
    // Complex 1 on `host`, started and reading both inputs; nullptr when it did not within the time
    // (a restarted program under a sanitizer on a loaded machine took longer than two minutes).
    // The program serves clients for two seconds of its time before it publishes its tags, and a
    // driver that connects within them has its items refused and keeps those inputs without an
    // item, as it should: a loaded machine stretches that window. Such a driver is started again,
    // as a user would start it.
    IoComplex* readingComplex(const char* host)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        do {
            m_complex.reset();
            KindsTest::TearDown();
            KindsTest::SetUp();
            pagerecorder::clear();
            seed(host);
            IoComplex* complex = makeComplex();
            const auto left = std::chrono::ceil<std::chrono::seconds>(end - std::chrono::steady_clock::now());
            if (waitUntil([&] { return readsBoth(complex) || refused(); }, left) && readsBoth(complex))
                return complex;
        } while (std::chrono::steady_clock::now() < end);
        return nullptr;
    }

    static QString traceText()
    {
        QStringList all;
        for (const pagerecorder::Line& l : pagerecorder::lines())
            all << l.text;
        return all.join(QLatin1Char('\n'));
    }

    std::unique_ptr<e2e::PlantStation> m_station;
};

TEST_F(SecondStation, PlantValuesReachTheDriverLocallyAndRemotelyAndAfterAKill)
{
    // The remote host: a name the stand-in maps to another loopback address, which the program
    // listens on besides its own.
    qputenv("ULVO_OPCDA_HOSTS", "plant-host=127.0.0.2");
    m_station = std::make_unique<e2e::PlantStation>(QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    opcda::setPort(quint16(m_station->opcPort()));
    ASSERT_TRUE(m_station->prepare());
    ASSERT_TRUE(m_station->setRegister(0, 100));
    ASSERT_TRUE(m_station->start());

    for (const char* host : {"localhost", "plant-host"}) {
        SCOPED_TRACE(host);
        IoComplex* complex = readingComplex(host);
        ASSERT_TRUE(complex) << qPrintable(traceText());
        EXPECT_TRUE(traced(QStringLiteral("Connect to OPC server <%1 Tyvela.OpcTagServer.1>...").arg(QLatin1String(host))));
        EXPECT_TRUE(traced("vendor: Tyvela OPC Server DA"));
        const double low = value(0);
        ASSERT_TRUE(m_station->setRegister(0, 900));
        EXPECT_TRUE(waitUntil([&] { return normal(0) && value(0) > low; }, std::chrono::seconds(60)))
            << "a raised register reaches the input as a greater value";
        ASSERT_TRUE(m_station->setRegister(0, 100));
        EXPECT_TRUE(waitUntil([&] { return normal(0) && value(0) == low; }, std::chrono::seconds(60)));
        m_complex.reset();
    }

    // Killed under the driver: the server is dropped at once, and taken up again after a restart.
    IoComplex* complex = readingComplex("localhost");
    ASSERT_TRUE(complex) << qPrintable(traceText());
    m_station->kill();
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(complex->opcServer(), nullptr);
    EXPECT_TRUE(traced("Disconnect from OPC server..."));
    pagerecorder::clear();
    ASSERT_TRUE(m_station->start());
    ASSERT_TRUE(waitUntil([&] { return readsBoth(complex) || refused(); }, std::chrono::seconds(300)))
        << "the driver resumes on the restarted program";
    EXPECT_TRUE(traced("Connect to OPC server <localhost Tyvela.OpcTagServer.1>..."));
    if (!readsBoth(complex)) {
        // It came back within the program's first two seconds (see readingComplex): connected by
        // itself, its items refused; started again, it reads.
        EXPECT_TRUE(waitUntil([&] { return complex->status() == 3; }, std::chrono::seconds(60)))
            << "connected to the restarted program";
        ASSERT_TRUE(readingComplex("localhost")) << qPrintable(traceText());
    }
}

} // namespace
