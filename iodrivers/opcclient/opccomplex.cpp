/*
 * Keeps one connection to an OPC server alive and reports its state. Starting reads the options,
 * finds the server by name on the host, connects and creates the modules; a timer then polls the
 * server's status. A failed poll tears the connection down, and later polls count up to the next
 * attempt. The published code is 0 when stopped, 1 on failure and 3 when running, and checkStatus
 * compares against the last one to see a change.
 */
#include "iodrivers/opcclient/opccomplex.h"

#include "iodrivers/opcclient/opcmodule.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/stringconvert.h"
#include "platform/win/time.h"

namespace opcclient {

namespace {
// Counted in runs of checkStatus. The comparison is "greater than", so the attempt comes on the
// 31st failed check, the one that found the fault included.
constexpr int kReconnectTicks = 30;

// The number only serves the trace texts; an unknown category gives 0.
int versionOf(const CATID& category)
{
    if (category == CATID_OPCDAServer30)
        return 3;
    if (category == CATID_OPCDAServer20)
        return 2;
    if (category == CATID_OPCDAServer10)
        return 1;
    return 0;
}
} // namespace

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page))
{
    // A child timer moves along when the complex is moved to another thread; a member without a
    // parent would stay behind.
    m_statusTimer.setParent(this);
    connect(&m_statusTimer, &QTimer::timeout, this, &IoComplex::checkStatus);
}

// The timer stops first so that no check runs on half-destroyed members. The rest is released in
// the same order as in disconnectFromServerOPC.
IoComplex::~IoComplex()
{
    m_statusTimer.stop();
    m_modules.clear();
    m_opcServer.reset();
    m_opcHost.reset();
    if (isBound())
        destroy();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    // The index is the status code, so there are four places although code 2 has no entry; nothing
    // in this class chooses it.
    property.setCount(4);
    property.setItem(0u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xEB\xFE\xF7\xE5\xED"); // Отключен
    property.setItem(1u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xE0\xE7");             // Отказ
    property.setItem(3u, StateObject(StateObject::Normal), "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xF2");    // Работает
}

void IoComplex::refuse(const QString& message)
{
    iotrace::error(tracer(), QStringLiteral("Ошибка в параметрах."), message);
    iotrace::error(tracer(), QStringLiteral("Пример параметров настройки: /source_ip=192.168.0.10 /opc_server=OPC.SimaticNET.1"));
}

// Both names must be present and not blank. It runs again before each reconnect, so changed
// options take effect without a restart.
bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions())
        return false;
    if (!hasOption("source_ip") || option("source_ip").trimmed().isEmpty()) {
        refuse(QStringLiteral("Адрес OPC сервера не определен (ключ /source_ip)"));
        return false;
    }
    m_hostName = option("source_ip").trimmed();
    if (!hasOption("opc_server") || option("opc_server").trimmed().isEmpty()) {
        refuse(QStringLiteral("Имя OPC сервера не определено (ключ /opc_server)"));
        return false;
    }
    m_serverName = option("opc_server").trimmed();
    return true;
}

// Codes other than 0 and 1 count as normal.
void IoComplex::publish(int code)
{
    const StateObject state(code == 1 ? StateObject::Refusal : code == 0 ? StateObject::Emergency : StateObject::Normal);
    setStatus(code, state);
}

// Bad options end the work here: the timer is not started, so nothing retries. A failed connection
// publishes 1 but does start the timer, and checkStatus tries again later.
void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    if (!applyOptions()) {
        clearWorking();
        return;
    }
    publish(connectToServerOPC() ? 3 : 1);
    m_statusTimer.start(int(win::scaled(1000)));
}

void IoComplex::onStoped()
{
    // Stopped before disconnecting, otherwise a check could connect again.
    m_statusTimer.stop();
    disconnectFromServerOPC();
    publish(0);
    IoComplexBase::onStoped();
}

// Builds host, server and modules in that order. An OPCException at any step leads to the same
// cleanup, so the result is either a complete connection or none, and the server pointer alone
// tells which.
bool IoComplex::connectToServerOPC()
{
    iotrace::info(tracer(), QStringLiteral("Connect to OPC server <%1 %2>...").arg(m_hostName, m_serverName));
    m_reconnectCount = 0;
    try {
        m_opcHost.reset(createOpcHost(m_hostName.toLatin1()));
        // Also sets m_serverClassId, which the connect below needs. Not finding the name is thrown
        // so that it takes the common cleanup path.
        if (!findServerOPC(CATID_OPCDAServer20))
            throw OPCException(QStringLiteral("Сервера <%1> на хосте %2 не обнаружил.").arg(m_serverName, m_hostName));
        m_opcServer.reset(m_opcHost->connectByClassId(m_serverClassId));
        if (m_opcServer) {
            OpcServerStatus status;
            m_opcServer->getStatus(status);
            iotrace::info(tracer(), QStringLiteral("vendor: %1, build: %2, version: %3.%4.")
                                        .arg(TextCodecWindows1251::instance()->toUnicode(status.vendorInfo))
                                        .arg(status.buildNumber)
                                        .arg(status.majorVersion)
                                        .arg(status.minorVersion));
            // Created only after the server has answered getStatus, so modules do not start on a
            // dead connection.
            m_modules.create(this);
        }
    } catch (const OPCException& e) {
        iotrace::error(tracer(), QStringLiteral("connectToServerOPC()"), e.reasonString());
        disconnectFromServerOPC();
    }
    return m_opcServer != nullptr;
}

// Lists the host's servers of one category and looks for the configured name without regard to
// case. The loop does not stop at a match, so the trace shows the whole list; if a name occurs
// twice, the last class id is kept.
bool IoComplex::findServerOPC(const CATID& category)
{
    const int version = versionOf(category);
    QList<QByteArray> progIds;
    QList<CLSID> classIds;
    m_opcHost->listServers(category, progIds, classIds);
    if (progIds.isEmpty()) {
        iotrace::error(tracer(), QStringLiteral("Host %1. OPC серверов версии %2.0 не обнаружено...").arg(m_hostName).arg(version));
        return false;
    }
    iotrace::info(tracer(), QStringLiteral("Host %1. Перечисление OPC серверов версии %2.0 запустил...").arg(m_hostName).arg(version));
    bool found = false;
    // Bounded by the shorter list, as both are read with the same index.
    for (int i = 0; i < progIds.size() && i < classIds.size(); ++i) {
        const QString progId = TextCodecWindows1251::instance()->toUnicode(progIds[i]);
        QString line = QStringLiteral(" => %1").arg(progId);
        if (progId.compare(m_serverName, Qt::CaseInsensitive) == 0) {
            m_serverClassId = classIds[i];
            found = true;
            line += QStringLiteral(" < нашел!!!");
            iotrace::line(tracer(), line, iotrace::kGreen);
        } else {
            iotrace::line(tracer(), line, iotrace::kCyan);
        }
    }
    iotrace::info(tracer(), QStringLiteral("Host %1. Перечисление OPC серверов версии %2.0 закончил...").arg(m_hostName).arg(version));
    return found;
}

void IoComplex::disconnectFromServerOPC()
{
    iotrace::info(tracer(), QStringLiteral("Disconnect from OPC server..."));
    // Items before groups, groups before the server, the server before the host.
    m_modules.clear();
    m_opcServer.reset();
    m_opcHost.reset();
}

void IoComplex::checkStatus()
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    // Without a server the old code is kept, so a failure stays 1 and the counter below goes on.
    int code = status();
    if (m_opcServer) {
        try {
            OpcServerStatus s;
            m_opcServer->getStatus(s);
            if (s.serverState != OPC_STATUS_RUNNING)
                throw OPCException(QStringLiteral("OPC Server not running"));
            m_reconnectCount = 0;
            code = 3;
        } catch (const OPCException& e) {
            iotrace::error(tracer(), e.reasonString());
            code = 1;
        }
    }
    const bool changed = code != status();
    // Only on the change to failure. Later failed checks have no server left to release.
    if (changed && code == 1)
        disconnectFromServerOPC();
    // A successful reconnect is not published in this run, as code is still 1. The next check gets
    // the server's answer, sets 3 and publishes the change.
    if (code == 1 && ++m_reconnectCount > kReconnectTicks) {
        if (applyOptions())
            connectToServerOPC();
        // Needed for the case where the options are refused and connectToServerOPC, which resets
        // the counter itself, is not called.
        m_reconnectCount = 0;
    }
    if (changed || statusRepublishDue())
        publish(code);
}

} // namespace opcclient
