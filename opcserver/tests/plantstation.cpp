/*
 * Puts a working copy of the demonstration project into the test's root folder and runs
 * OpcTagServer on it as a child process. prepare() starts the Modbus slave, copies the project
 * with ports of its own, lets DemoStation make its records and ends with the settings file,
 * through which the program started by start() finds the project. So prepare() has to return true
 * before start() is called. The slave lives in m_plant, apart from the program in m_program, so
 * registers and coils can be set before, during and between runs.
 */
#include "opcserver/tests/plantstation.h"

#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {

namespace {

QString bin() { return QString::fromStdString(testenv::binDir()); }

} // namespace

// The OPC DA port is drawn once here, so a program that is killed and started again comes back on
// the same port.
PlantStation::PlantStation(const QStringList& listen) : m_listen(listen)
{
    m_project = QString::fromStdString(testenv::root()) + QStringLiteral("/plant");
    m_opcPort = testsupport::freePort();
}

// Runs before the members are destroyed, so the program ends while its plant still answers.
PlantStation::~PlantStation() { stop(); }

bool PlantStation::prepare()
{
    if (!m_plant.start((QString::fromUtf8(ULVO_SOURCE_DIR) + QStringLiteral("/opcserver/tests/modbus_slave.py")), QStringList())) {
        ADD_FAILURE() << "the plant did not start";
        return false;
    }
    // The line carries the port after a space: "port 5020" is cut to "5020" for DemoStation's
    // third argument below.
    const QString portLine = m_plant.line(QStringLiteral("port "));
    if (portLine.isEmpty()) {
        ADD_FAILURE() << "the plant did not listen";
        return false;
    }
    QDir().mkpath(m_project);
    const QString demo = (QString::fromUtf8(ULVO_SOURCE_DIR) + QStringLiteral("/demo"));
    for (const char* name : {"solution.cfg", "parameters.tsv"})
        QFile::copy(demo + QLatin1Char('/') + QLatin1String(name), m_project + QLatin1Char('/') + QLatin1String(name));
    QFile in(demo + QStringLiteral("/.ulvoproj"));
    if (!in.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no demonstration project";
        return false;
    }
    QByteArray text = in.readAll();
    // The station's link ports: free ones, never the machine's 1000 and 1001.
    text.replace("port = 1000;", "port = " + QByteArray::number(testsupport::freePort()) + ";");
    // The semicolon belongs to the pattern, so "port = 10010;" would not match.
    text.replace("port = 1001;", "port = " + QByteArray::number(testsupport::freePort()) + ";");
    for (const char* name : {"/.ulvoproj", "/plant.tyvproj"}) {
        QFile out(m_project + QLatin1String(name));
        // A short write counts as a failure too. The file is closed at the end of each pass, so
        // DemoStation later reads complete files.
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            ADD_FAILURE() << "the project file was not written";
            return false;
        }
    }
    // Station 1 listens on 1001 whatever its record says: this process's stations take a port of
    // their own (tests/support/freeport.h).
    testsupport::ownStationOnePort();
    if (const ::testing::AssertionResult found = testenv::built(testenv::binDir() + "/DemoStation", "ULVO_BIN_DIR"); !found) {
        ADD_FAILURE() << found.message();
        return false;
    }
    QProcess demoStation;
    demoStation.setWorkingDirectory(m_project);
    demoStation.setProcessChannelMode(QProcess::MergedChannels);
    // No broker runs: the router's settings name a port where nobody listens.
    demoStation.start(bin() + QStringLiteral("/DemoStation"), {m_project, QString::number(testsupport::freePort()),
                                                              portLine.section(QLatin1Char(' '), 1), QStringLiteral("--prepare")});
    // A run that exceeds two minutes is killed; the "prepared" line is then missing from its
    // output, which turns the timeout into a failure below.
    if (!demoStation.waitForFinished(120000))
        demoStation.kill();
    const QString said = QString::fromLocal8Bit(demoStation.readAll());
    if (!said.contains(QStringLiteral("DemoStation: prepared"))) {
        ADD_FAILURE() << "DemoStation did not prepare the project:\n" << qPrintable(said);
        return false;
    }
    const QString appData = QFile::decodeName(qgetenv("ULVO_APPDATA"));
    QDir().mkpath(appData);
    QFile cfg(appData + QStringLiteral("/OpcTagServer.cfg"));
    if (!cfg.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "the settings file was not written";
        return false;
    }
    cfg.write("version = \"1.0\";\ncommon : { pathProject = \"" + (m_project + QStringLiteral("/plant.tyvproj")).toUtf8() + "\"; };\n");
    return true;
}

bool PlantStation::setRegister(int address, int value)
{
    // setRegister(0, 900) sends "hr 0 900" to the slave.
    return m_plant.command(QStringLiteral("hr %1 %2").arg(address).arg(value));
}

bool PlantStation::setCoil(int address, bool on)
{
    return m_plant.command(QStringLiteral("coil %1 %2").arg(address).arg(on ? 1 : 0));
}

bool PlantStation::start()
{
    if (const ::testing::AssertionResult found = testenv::built(testenv::binDir() + "/OpcTagServer", "ULVO_BIN_DIR"); !found) {
        ADD_FAILURE() << found.message();
        return false;
    }
    // Replacing the pointer destroys the previous QProcess, and that kills a process still
    // running. Call stop() first where an orderly end matters.
    m_program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ULVO_OPCDA_PORT"), QString::number(m_opcPort));
    if (!m_listen.isEmpty())
        env.insert(QStringLiteral("ULVO_OPCDA_LISTEN"), m_listen.join(QLatin1Char(',')));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULVO_TIME_SCALE"), QStringLiteral("10"));
    m_program->setProcessEnvironment(env);
    // The project names its storage folder relative to the working folder, as the demonstration
    // starts its programs.
    m_program->setWorkingDirectory(m_project);
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program->setStandardOutputFile(QString::fromStdString(testenv::root()) + QStringLiteral("/program.out"), QIODevice::Append);
    m_program->start(bin() + QStringLiteral("/OpcTagServer"), QStringList());
    // True means that the process was launched, not that the project is loaded or the port open; a
    // test has to wait for those itself.
    return m_program->waitForStarted(30000);
}

void PlantStation::kill()
{
    if (m_program && m_program->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_program->processId()), SIGKILL);
        // Waits until the process is gone, so that its port and files are free for the next
        // start().
        m_program->waitForFinished(30000);
    }
}

void PlantStation::stop()
{
    if (m_program && m_program->state() != QProcess::NotRunning) {
        // SIGTERM lets the program close its project; SIGKILL follows only after a minute without
        // an end.
        m_program->terminate();
        if (!m_program->waitForFinished(60000))
            kill();
    }
    // With the pointer empty, running() is false and a second stop(), such as the destructor's,
    // does nothing.
    m_program.reset();
}

bool PlantStation::running() const { return m_program && m_program->state() == QProcess::Running; }

QString PlantStation::log()
{
    // Needs no running program, so the log can be read after kill() or stop(). A log that can't be
    // opened reads as empty text.
    QFile f(QFile::decodeName(qgetenv("ULVO_LOG_DIR")) + QStringLiteral("/logs/OpcTagServer.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QTextCodec::codecForName("Windows-1251")->toUnicode(f.readAll());
}

} // namespace e2e
