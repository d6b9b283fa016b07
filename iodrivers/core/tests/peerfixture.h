#pragma once
// PeerFixture: a driver's complex against a python3 stand-in of its peer on a free loopback port.
// The stand-in (a script started as `python3 <script> <port> <log> <mode...>`) writes each
// request it hears as a line of a log in the test's private folder (requests()). Module 1 of
// complex 1 is the module the tests look at (module(), input(), status()).
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "tests/support/freeport.h"
#include "tests/support/pump.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <signal.h>

namespace drivertest {

template <class Complex, class Module>
class PeerFixture : public DriverFixture<Complex> {
protected:
    PeerFixture(const char* program, const char* script) : DriverFixture<Complex>(program), m_script(script) {}

    void SetUp() override
    {
        DriverFixture<Complex>::SetUp();
        m_port = testsupport::freePort();
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
    }
    void TearDown() override
    {
        this->m_complex.reset();
        testsupport::pumpUntil([] { return true; });
        stopPeer();
        DriverFixture<Complex>::TearDown();
    }

    // Input `number` of module 1, at an S7 address of the block, of an S7 type.
    void addSignal(std::uint16_t number, const char* name, const char* address, const char* type)
    {
        this->seedInput(1, number, name, EInterface(852), [&](CDescribeOfInput& r) {
            r.SetExtAddress(address);
            std::strcpy(r.extType, type);
        });
    }
    std::string moduleOptions() const
    {
        return std::string(static_cast<CDescribeOfModul*>(find(CGID_Input(1, 1, 0xFFFF)))->options);
    }
    Module* module() const { return static_cast<Module*>(this->m_complex->modules().objects().value(0)); }
    IoInputBase* input(int i) const
    {
        Module* m = module();
        return m ? m->inputList()->objects().value(i) : nullptr;
    }
    int status() const { return module() ? module()->moduleStatus() : -1; }

    // Starts the stand-in in `mode` and waits until it listens (its probe connections are not
    // requests: it logs requests only).
    void startPeer(const QStringList& mode)
    {
        m_peer = std::make_unique<QProcess>();
        m_peer->setProcessChannelMode(QProcess::ForwardedChannels);
        m_peer->start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QString::fromUtf8(m_script), QString::number(m_port), m_log} + mode);
        ASSERT_TRUE(m_peer->waitForStarted(30000));
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            return probe.waitForConnected(200);
        }));
    }
    void stopPeer()
    {
        if (m_peer && m_peer->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_peer->processId()), SIGKILL);
            m_peer->waitForFinished(10000);
        }
        m_peer.reset();
    }
    // A case of a table starts afresh: no complex, no stand-in, an empty data server, an empty
    // log and another port.
    void again()
    {
        this->m_complex.reset();
        stopPeer();
        kindstest::KindsTest::TearDown();
        kindstest::KindsTest::SetUp();
        inmemory::registerWithRuntime();
        pagerecorder::clear();
        QFile::remove(m_log);
        m_port = testsupport::freePort();
    }
    QStringList requests() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    int m_port = 0;
    QTemporaryDir m_dir;
    QString m_log;

private:
    const char* m_script;
    std::unique_ptr<QProcess> m_peer;
};

} // namespace drivertest
