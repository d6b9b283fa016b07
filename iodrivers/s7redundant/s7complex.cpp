/*
 * Holds a connection to each CPU of a redundant S7 pair and reads data through one of them, the
 * active rack. connectAll opens the links and chooseCpu picks the CPU by its mode and role; after
 * that a timer rechecks both states and picks again. A failed area read switches to the other CPU
 * at once, without waiting for the timer. m_activeRack is the shared state: -1 means that no CPU
 * can be read, and the modules are then removed until a later connection brings them back. Roles
 * and modes are valid after a successful state read and are forgotten on disconnect.
 */
#include "iodrivers/s7redundant/s7complex.h"

#include "iodrivers/s7redundant/s7module.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/network.h"
#include "platform/s7/nodave.h"
#include "platform/win/time.h"

#include <QElapsedTimer>
#include <QTimerEvent>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace s7redundant {

namespace {

constexpr int kPort = 102;
constexpr int kSzlBufferSize = 1032;
constexpr int kBlockListBufferSize = 32768;

// Timer intervals go through the platform's time scaling, so that they follow the same clock speed
// as the rest of the program.
int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }

} // namespace

QString roleText(int role)
{
    switch (role) {
    case 1: return QStringLiteral("Мастер");
    case 2: return QStringLiteral("Ведомый");
    default: return QStringLiteral("?");
    }
}

// 0 is what a link holds after a disconnect or when the CPU marks its mode as not valid, so it
// shows as unknown and not as a stop.
QString modeText(int mode)
{
    if (mode == 0)
        return QStringLiteral("?");
    if (mode >= 1 && mode <= 4)
        return QStringLiteral("STOP");
    if (mode >= 5 && mode <= 7)
        return QStringLiteral("STARTUP");
    switch (mode) {
    case 8: return QStringLiteral("RUN");
    case 9: return QStringLiteral("RUN-R");
    case 10: return QStringLiteral("HOLD");
    case 11: return QStringLiteral("LINK-UP");
    case 12: return QStringLiteral("UPDATE");
    case 13: return QStringLiteral("DEFECTIVE");
    case 14: return QStringLiteral("SELFTEST");
    case 15: return QStringLiteral("NO POWER");
    default: return QStringLiteral("Unknown mode");
    }
}

// Decides whether a CPU may be read at all. RUN, RUN-R and LINK-UP qualify; HOLD and UPDATE do
// not, and neither does the unknown mode 0.
bool isRunMode(int mode) { return mode == 8 || mode == 9 || mode == 11; }

// ---- link

QString CpuLink::text() const { return QStringLiteral("addr=%1 rack=%2, slot=%3").arg(m_address).arg(m_rack).arg(m_slot); }

// Succeeds when the CPU has also answered for its state, so a connected link starts with a known
// role and mode. Any earlier connection is closed first, because the handles below are
// overwritten.
bool CpuLink::connect()
{
    disconnect();
    // The ping comes before the socket, so an absent host fails here and not in the connection
    // attempt.
    if (m_address.isEmpty() || !pingHost(m_address))
        return false;
    m_socket = openSocket(kPort, m_address.toLatin1().constData());
    if (m_socket < 0)
        return false;
    m_interface = daveNewInterface(daveFileDescriptors{m_socket, m_socket}, "IF1", 0, daveProtoISOTCP, 2);
    m_connection = m_interface ? daveNewConnection(m_interface, 2, m_rack, m_slot) : nullptr;
    if (m_connection && daveConnectPLC(m_connection) == 0 && readCpuState())
        return true;
    // A failure after the socket was opened can leave some of the handles set; disconnect releases
    // what exists and resets the rest.
    disconnect();
    return false;
}

// The PLC and adapter are told while their objects and the socket still exist; freeing and closing
// follow. Clearing role and mode keeps a dead link from being chosen on old data. It may be called
// on a link that was never opened.
void CpuLink::disconnect()
{
    if (m_connection)
        daveDisconnectPLC(m_connection);
    if (m_interface)
        daveDisconnectAdapter(m_interface);
    daveFreeConnection(m_connection);
    daveFreeInterface(m_interface);
    if (m_socket >= 0)
        closeSocket(m_socket);
    m_socket = -1;
    m_interface = nullptr;
    m_connection = nullptr;
    m_role = 0;
    m_mode = 0;
}

// Fills role and mode from one system status list. On failure both keep their former values, so
// the caller has to look at the result.
bool CpuLink::readCpuState()
{
    if (!m_connection)
        return false;
    unsigned char buffer[kSzlBufferSize] = {};
    if (daveReadSZL(m_connection, 0x71, 0, buffer, kSzlBufferSize) != 0)
        return false;
    // A list without records would leave zeros in the buffer, and those would read as a standby
    // CPU.
    if ((buffer[6] << 8 | buffer[7]) == 0)
        return false;
    // The first record from byte 8: the master byte at 10, the modes of rack 0 and rack 1 at 16
    // and 18 (big-endian), the validity of those modes at 22.
    const unsigned char masterByte = buffer[10];
    const unsigned char validity = buffer[22];
    const unsigned char masterBit = m_rack == 0 ? 0x10 : 0x20;
    const unsigned char validBit = m_rack == 0 ? 0x01 : 0x02;
    const int at = m_rack == 0 ? 16 : 18;
    // In rack 0, a master byte of 0x10 gives role 1, and anything without that bit gives role 2.
    m_role = (masterByte & masterBit) ? 1 : 2;
    // In rack 0, validity 0x01 with bytes 00 08 at 16 gives mode 8, RUN. Without the validity bit
    // the mode becomes 0, and the CPU cannot be chosen.
    m_mode = (validity & validBit) ? static_cast<quint16>(buffer[at] << 8 | buffer[at + 1]) : 0;
    return true;
}

// ---- complex

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page))
{
    if (tracer())
        m_table = tracer()->createTable(0);
}

IoComplex::~IoComplex()
{
    // Modules read through the links, so they go before the connections close. The table is
    // released last.
    m_modules.clear();
    m_link0.disconnect();
    m_link1.disconnect();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

// The codes are the ones publish is called with; the highest is 3, hence four places.
void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(3u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
    property.setItem(1u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
}

void IoComplex::publish(int code)
{
    const StateObject::Status state = code == 3 ? StateObject::Normal : code == 1 ? StateObject::Refusal : StateObject::Emergency;
    setStatus(code, StateObject(state));
}

daveConnection* IoComplex::activeConnection() const
{
    if (m_activeRack < 0)
        return nullptr;
    return (m_activeRack == 0 ? m_link0 : m_link1).connection();
}

// Returns false when the rack has no address. A changed address reconnects at once if the link was
// up; otherwise connectAll opens it later.
bool IoComplex::applyRack(int rack)
{
    const QString key = QStringLiteral("source_ip_rack%1").arg(rack);
    const QString address = option(key).trimmed();
    if (address.isEmpty()) {
        // The key and an example go to the trace, since a missing address shows otherwise as a
        // plain connection failure.
        iotrace::error(tracer(), QStringLiteral("Не смог подключиться к PLC."),
                       QStringLiteral("Адрес CPU в корзине '%1' не определён (ключ /source_ip_rack%1)").arg(rack));
        iotrace::error(tracer(), QStringLiteral("Пример: /source_ip_rack0=192.168.10.1 /source_ip_rack1=192.168.10.2"));
        return false;
    }
    CpuLink& l = link(rack);
    if (address != l.address()) {
        const bool wasConnected = l.isConnected();
        l.disconnect();
        l.setAddress(address);
        if (wasConnected)
            l.connect();
    }
    return true;
}

// A missing address is reported but does not fail the options: connecting to an empty address
// fails by itself, and the complex then keeps retrying.
bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool moved = false;
    for (int rack : {0, 1}) {
        const QString key = QStringLiteral("source_ip_rack%1").arg(rack);
        const QString older = QStringLiteral("source_ip_%1").arg(rack);
        // The shorter key is renamed if the new one is absent: source_ip_0 becomes source_ip_rack0
        // with the same value. When both are present, the new key wins and the other is left
        // alone.
        if (!hasOption(key) && hasOption(older)) {
            const QString value = option(older);
            removeOption(older);
            setOption(key, value);
            moved = true;
        }
    }
    // One save covers both racks, and a record without the shorter keys is not written.
    if (moved)
        saveOptions();
    // A missing rack-0 address stops the reading: the rack-1 address is not looked at then.
    if (applyRack(0))
        applyRack(1);
    setError(false);
    return true;
}

// Leaves open links untouched, so it can be called again to fill in a missing one. It may end with
// no active rack, and callers must check for that before making modules.
void IoComplex::connectAll()
{
    for (CpuLink* l : {&m_link0, &m_link1}) {
        if (l->isConnected())
            continue;
        iotrace::log(tracer(), QStringLiteral("Подключение к CPU <%1>...").arg(l->text()));
        if (l->connect())
            iotrace::info(tracer(), QStringLiteral("Подключиться к CPU <%1>").arg(l->text()));
        else
            iotrace::error(tracer(), QStringLiteral("Не смог подключиться к CPU <%1>").arg(l->text()));
    }
    chooseCpu();
    if (m_activeRack >= 0) {
        readDbList();
        // dropAll removes the table rows, so they need their names again after each new
        // connection.
        nameTableRows();
        updateTable();
    }
}

// With both CPUs running, the standby is taken: if rack 0 has role 1 the choice is rack 1, and if
// it has role 2 the choice is rack 0. With one running, that one is taken. With none, the links
// and modules are dropped.
void IoComplex::chooseCpu()
{
    const bool q0 = m_link0.isConnected() && isRunMode(m_link0.mode());
    const bool q1 = m_link1.isConnected() && isRunMode(m_link1.mode());
    int chosen = -1;
    if (q0 && q1)
        chosen = m_link0.role() == 2 ? 0 : 1;
    else if (q0)
        chosen = 0;
    else if (q1)
        chosen = 1;
    if (chosen < 0) {
        dropAll(false);
        return;
    }
    if (chosen != m_activeRack) {
        m_activeRack = chosen;
        iotrace::info(tracer(), QStringLiteral("Для работы выбрал CPU <%1>").arg(link(chosen).text()));
    }
}

// One failed state read closes the link, and the next call tries to open it again. If the link was
// the active one, m_activeRack becomes -1 and chooseCpu must follow to settle on a CPU.
void IoComplex::checkLink(CpuLink& l)
{
    if (l.isConnected()) {
        if (l.readCpuState()) {
            if (!isRunMode(l.mode()) && m_activeRack == l.rack()) {
                iotrace::warning(tracer(), QStringLiteral("Actived CPU <%1> is not RUN mode").arg(l.text()));
                m_activeRack = -1;
            }
            return;
        }
        if (m_activeRack == l.rack())
            m_activeRack = -1;
        l.disconnect();
        iotrace::warning(tracer(), QStringLiteral("Отключился от CPU <%1>").arg(l.text()));
        return;
    }
    if (l.connect())
        iotrace::info(tracer(), QStringLiteral("Подключился к CPU <%1>").arg(l.text()));
    else
        iotrace::error(tracer(), QStringLiteral("Не смог подключиться к CPU <%1>").arg(l.text()));
}

// Closes the active link before looking at the other one. When the other cannot take over,
// m_activeRack keeps its value and reads fail as not connected until the timer reopens a link.
bool IoComplex::swapConnect()
{
    if (m_activeRack < 0) {
        qCritical().noquote() << QStringLiteral("(file: %1, line: %2, func: %3) can not swap connection")
                                     .arg(QLatin1String(__FILE__))
                                     .arg(__LINE__)
                                     .arg(QLatin1String(Q_FUNC_INFO));
        return false;
    }
    link(m_activeRack).disconnect();
    CpuLink& other = link(1 - m_activeRack);
    if (other.isConnected() && isRunMode(other.mode())) {
        m_activeRack = other.rack();
        iotrace::info(tracer(), QStringLiteral("Для работы переключился на CPU <%1>").arg(other.text()));
        return true;
    }
    return false;
}

// Tries the active CPU, then the other one once. The outcome of the last attempt stays in
// area.result, and lastRack tells which CPU was asked.
bool IoComplex::readArea(DataArea& area)
{
    const AreaKind& kind = areaKind(area.kind);
    const auto attempt = [&] {
        daveConnection* connection = activeConnection();
        // Bytes are stored at their own block offset, so a start of 10 and a length of 4 need a
        // buffer of at least 14 bytes.
        if (!connection || area.length <= 0 || area.start < 0 || area.buffer.size() < area.start + area.length) {
            area.result = daveErrNotConnected;
            return false;
        }
        area.lastRack = m_activeRack;
        area.result = daveReadManyBytes(connection, kind.code, area.blockNumber, area.start, area.length,
                                        area.buffer.data() + area.start);
        return area.result == 0;
    };
    if (attempt())
        return true;
    // Nothing to switch from: the pair was dropped (its modules go on the next turn).
    if (m_activeRack < 0 || !swapConnect())
        return false;
    if (attempt())
        return true;
    // Both CPUs failed this read. A CPU that still answers for its state keeps the pair: the
    // area itself is at fault (a block gone, a range outside it), not the controller.
    bool answered = false;
    for (CpuLink* l : {&m_link0, &m_link1})
        answered = (l->isConnected() && l->readCpuState()) || answered;
    if (!answered)
        dropAll(true);
    return false;
}

// The known blocks are replaced after a successful, non-empty listing; an error or an empty list
// leaves the former set in place.
void IoComplex::readDbList()
{
    daveConnection* connection = activeConnection();
    if (!connection)
        return;
    iotrace::info(tracer(), QStringLiteral("Считываю список DB..."));
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<daveBlockEntry> entries(kBlockListBufferSize / sizeof(daveBlockEntry));
    const int count = daveListBlocksOfType(connection, daveBlockTypeDB, entries.data(), kBlockListBufferSize);
    if (count < 0) {
        iotrace::error(tracer(), QStringLiteral("Считал список DB с ошибкой:"), QString::fromLatin1(daveStrerror(count)));
        return;
    }
    if (count == 0) {
        iotrace::warning(tracer(), QStringLiteral("Считал список DB пустой"));
        return;
    }
    m_dataBlocks.clear();
    // The reported count is held to the size of the buffer, so a larger number cannot lead the
    // loop past its end.
    const int n = std::min<int>(count, static_cast<int>(entries.size()));
    for (int i = 0; i < n; ++i)
        m_dataBlocks.insert(entries[static_cast<std::size_t>(i)].number);
    iotrace::info(tracer(), QStringLiteral("Считал список DB[%1] за %2мс").arg(n).arg(elapsed.elapsed()));
}

void IoComplex::nameTableRows()
{
    if (!m_table)
        return;
    m_table->setItemName(0, QStringLiteral("Активное соединение"));
    m_table->setItemName(1, QStringLiteral("Rack 0: Статус CPU"));
    m_table->setItemName(2, QStringLiteral("Rack 0: Режим CPU"));
    m_table->setItemName(3, QStringLiteral("Rack 1: Статус CPU"));
    m_table->setItemName(4, QStringLiteral("Rack 1: Режим CPU"));
}

void IoComplex::updateTable()
{
    if (!m_table || m_activeRack < 0)
        return;
    m_table->setItemValue(0, link(m_activeRack).text());
    // A link that is not connected has forgotten its role and mode: its rows say "?".
    for (CpuLink* l : {&m_link0, &m_link1}) {
        // Two rows for each rack after row 0: rack 0 fills rows 1 and 2, rack 1 fills rows 3 and
        // 4, matching nameTableRows.
        m_table->setItemValue(1 + 2 * l->rack(), roleText(l->role()));
        m_table->setItemValue(2 + 2 * l->rack(), modeText(l->mode()));
    }
}

// Closes both links and forgets the active rack. Pass true when a module may be the caller: its
// removal then waits for the event loop.
void IoComplex::dropAll(bool deferModules)
{
    for (CpuLink* l : {&m_link0, &m_link1}) {
        if (!l->isConnected())
            continue;
        l->disconnect();
        iotrace::warning(tracer(), QStringLiteral("Отключился от CPU <%1>").arg(l->text()));
    }
    m_activeRack = -1;
    if (m_table)
        m_table->removeAllItems();
    if (!deferModules) {
        m_modules.clear();
        return;
    }
    // The module whose read brought this about is still on the stack.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A new connection may have been made before this runs, and its modules must stay.
            // With this object as context, Qt drops the call if the complex is destroyed first.
            if (m_activeRack < 0)
                m_modules.clear();
        },
        Qt::QueuedConnection);
}

void IoComplex::createModules()
{
    m_modules.clear();
    m_modules.create(this);
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    if (applyOptions()) {
        connectAll();
        if (m_activeRack >= 0) {
            createModules();
            publish(3);
        } else {
            publish(1);
        }
    }
    // The timer starts even when nothing connected, because it is what tries again.
    m_timerId = startTimer(scaledMs(1000), Qt::CoarseTimer);
}

void IoComplex::onStoped()
{
    // The timer goes first, so that no later tick reopens the links that are about to be dropped.
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    dropAll(false);
    publish(0);
    IoComplexBase::onStoped();
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    // With an active CPU, both links are looked after on each tick. The choice follows both
    // checks, so it compares fresh roles and modes, and a standby can take over within the same
    // tick.
    if (m_activeRack >= 0) {
        checkLink(m_link0);
        checkLink(m_link1);
        chooseCpu();
        updateTable();
    }
    // Without an active CPU, reconnecting waits for this slower beat instead of running on each
    // tick.
    if (!statusRepublishDue())
        return;
    const bool had = m_activeRack >= 0;
    // Options are applied again before a retry, so a corrected address is used without a restart.
    if (!had && applyOptions())
        connectAll();
    const bool now = m_activeRack >= 0;
    // Modules are made when the connection has just come back. If it was there before, the running
    // ones are left alone.
    if (now && !had)
        createModules();
    else if (!now)
        m_modules.clear();
    publish(now ? 3 : 1);
}

} // namespace s7redundant
