/*
 * Books a node's channels for the addresses its inputs want and routes incoming channel frames
 * back to those inputs. An input's option check ends in requestChannel, which records the booking
 * in m_channels and m_addresses and queues the frames that start the transfer; onData walks the
 * same two tables the other way, from channel to address to inputs. A one-second timer counts
 * silence for the module and missed values for each input, and arriving frames reset those
 * counters. Inputs reach into the module's tables while they stop, so they must be cleared before
 * the tables.
 */
#include "iodrivers/canbus/canbusmodule.h"

#include "iodrivers/canbus/canbuscomplex.h"
#include "iodrivers/core/meterparameter.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"
#include "runtime/records/describe.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

namespace canbus {

namespace {

int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }

// A period above this would wrap the 16-bit period word (period × 4 + 2).
constexpr int kMaxPeriod = 16383;

} // namespace

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex) {}

IoModule::~IoModule()
{
    // Stopping inputs call releaseChannel, which uses m_channels and m_addresses. Both are
    // declared after m_inputs and so are destroyed before it; leaving the inputs to the member
    // destructor would let them touch dead containers.
    m_inputs.clear();
    if (isBound())
        destroy();
}

IoComplex* IoModule::canComplex() const { return static_cast<IoComplex*>(complex()); }

void IoModule::create(NotifyWnd* window)
{
    if (!canComplex()->modulesEnabled())
        return;
    IoModuleBase::create(window);
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property, QStringLiteral("Ошибка")); }

QString IoModule::statusText(int code) { return workingStatusText(code); }

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    if (!hasOption("node") || option("node").isEmpty()) {
        iotrace::error(tracer(), QStringLiteral("Узел CANBUS не определён (пример: /node=1)."));
        return false;
    }
    // Text that is not a number converts to 0 and is caught by the same range check. The upper
    // limit keeps the node within the quint8 used for the alive set.
    const int node = option("node").trimmed().toInt();
    if (node < 1 || node > 255) {
        iotrace::error(tracer(), QStringLiteral("Некорректный узел CANBUS. Допустимое значение: от 1 до 255."));
        return false;
    }
    m_node = node;
    if (hasOption("period_polling")) {
        m_period = periodFromString(option("period_polling"));
    } else {
        DescribeModule record = describeModule();
        // A missing record gives 0, which the check below refuses. Otherwise the period is written
        // into the options text, so it stands there explicitly as /period_polling.
        m_period = record.ptr() ? static_cast<int>(record.ptr()->pooling) : 0;
        QString text = record.options();
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("/period_polling=%1").arg(m_period);
        record.setOptions(text);
        commitDescribe();
    }
    if (m_period < 1) {
        iotrace::error(tracer(), QStringLiteral("Период опроса CANBUS входов должен быть больше нуля (пример: /period_polling=100)."));
        return false;
    }
    return true;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    m_silence = 0;
    m_timerId = startTimer(scaledMs(1000), Qt::CoarseTimer);
    if (applyOptions() && canComplex()->aliveHeard()) {
        m_status = 2;
        // A node not yet heard leaves the module in status 1 without inputs; onAlive creates them
        // on the first alive frame that arrives.
        if (!canComplex()->aliveNodes().contains(static_cast<quint8>(m_node))) {
            traceBoth(QStringLiteral("От узла %1 (%2) не поступают alive сообщения. Входы не запущены.")
                          .arg(m_node).arg(describeModule().name()),
                      iotrace::kWarning);
            m_status = 1;
        } else {
            m_inputs.create(this);
        }
    } else {
        m_status = 1;
    }
    publish();
    canComplex()->registerModule(this);
}

void IoModule::onStoped()
{
    // Inputs go first: each one releases its channel through this module, which needs the tables
    // still filled to find the channel and send the release frame.
    m_inputs.clear();
    canComplex()->unregisterModule(this);
    m_channels.clear();
    m_addresses.clear();
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    m_status = 0;
    publish();
    IoModuleBase::onStoped();
}

void IoModule::publish()
{
    m_forceStatus = false;
    setStatus(m_status, StateObject(StateObject::Normal));
}

void IoModule::onAlive(const VSCOM::CanMessageRecord&)
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    m_silence = 0;
    // Only a module in status 1 rebuilds its inputs, so regular alive frames just reset the
    // silence counter. Clearing before creating prevents duplicate inputs.
    if (m_status == 1) {
        m_status = 2;
        traceBoth(QStringLiteral("Модуль <%1> возобновил работу...").arg(describeModule().name()), iotrace::kInfo);
        m_inputs.clear();
        m_inputs.create(this);
    }
}

void IoModule::onData(const VSCOM::CanMessageRecord& record)
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    m_silence = 0;
    const quint8 channel = static_cast<quint8>(VSCOM::channelOf(record.id));
    // An unbooked channel that talks is kept out of use until the module stops.
    const quint16 address = m_channels.emplace(channel, quint16(0)).first->second;
    if (address == 0)
        return;
    // Iterates over a copy, so the loop stays valid if a handler changes m_addresses. Several
    // inputs may hold the same address, for example different bits of one word, and each gets the
    // frame.
    const QList<QPair<quint16, IoInput*>> pairs = m_addresses;
    for (const auto& pair : pairs)
        if (pair.first == address)
            pair.second->onData(record);
}

// Address 0 marks a channel that is kept out of use, so it never counts as a match.
int IoModule::channelOf(quint16 address) const
{
    for (const auto& [channel, held] : m_channels)
        if (held == address && address != 0)
            return channel;
    return -1;
}

void IoModule::sendFrame(const VSCOM::CanMessage& message)
{
    VSCOM::CanMessageRecord* record = VSCOM::CanMessageRecord::fromMessage(message);
    record->hasReceiveTime = false;
    canComplex()->enqueue(record);
}

// Books a channel for the input's address and asks the node to send it. An address that already
// has a channel keeps it, so repeated requests and inputs sharing an address take no second one;
// otherwise the lowest channel absent from m_channels is used. With all 16 taken the input stays
// unbooked, and pollTick brings it back here later.
void IoModule::requestChannel(IoInput* input)
{
    const quint16 address = input->parameterAddress();
    int channel = channelOf(address);
    for (int c = 0; channel < 0 && c < kChannels; ++c)
        if (m_channels.find(static_cast<quint8>(c)) == m_channels.end())
            channel = c;
    if (channel < 0) {
        traceBoth(QStringLiteral("Не могу запустить тывела входа <%1> (index=%2). Количество каналов должно быть меньше %3")
                      .arg(input->name()).arg(address).arg(kChannels),
                  iotrace::kError);
        return;
    }
    m_channels[static_cast<quint8>(channel)] = address;
    if (!m_addresses.contains(qMakePair(address, input)))
        m_addresses.append(qMakePair(address, input));
    VSCOM::CanMessage m{};
    m.Id = VSCOM::channelRequestId(channel, m_node);
    m.Flags = VSCOM::kExtendedFlags;
    m.Size = 8;
    const quint16 word = input->periodWord();
    // Both words go high byte first. A period of 1000 gives the word 4002 (0x0FA2), sent as 0F A2;
    // address 300 (0x012C) is sent as 01 2C.
    const uint8_t data[8] = {0x43, uint8_t(word >> 8), uint8_t(word & 0xFF), 0, 0, 0, uint8_t(address >> 8), uint8_t(address & 0xFF)};
    std::memcpy(m.Data, data, 8);
    sendFrame(m);
    // The pause is not scaled and blocks the calling thread: sixteen inputs requested in a row
    // take at least 480 ms.
    QThread::msleep(30);
    iotrace::info(tracer(), QStringLiteral("Канал %1. Запустил тывела входа <%2> (id=%3).").arg(channel).arg(input->name()).arg(address));
    VSCOM::CanMessage start{};
    start.Id = VSCOM::channelStartId(m_node);
    start.Flags = VSCOM::kExtendedFlags;
    sendFrame(start);
}

// Gives up the input's booking. The channel itself is freed, by a request with eight zero bytes,
// only when no other input still uses the address.
void IoModule::releaseChannel(IoInput* input)
{
    const quint16 address = input->parameterAddress();
    const bool removed = m_addresses.removeAll(qMakePair(address, input)) > 0;
    const bool shared = std::any_of(m_addresses.begin(), m_addresses.end(), [&](const auto& p) { return p.first == address; });
    if (removed && !shared) {
        const int channel = channelOf(address);
        if (channel >= 0) {
            m_channels.erase(static_cast<quint8>(channel));
            VSCOM::CanMessage m{};
            m.Id = VSCOM::channelRequestId(channel, m_node);
            m.Flags = VSCOM::kExtendedFlags;
            m.Size = 8;
            sendFrame(m);
            QThread::msleep(30);
            iotrace::info(tracer(), QStringLiteral("Канал %1. Остановил тывела входа <%2> (index=%3).")
                                        .arg(channel).arg(input->name()).arg(address));
        }
    }
    // Also reached when nothing was removed: the first input to start calls this with address 0
    // and an empty list, so the node gets a stop frame before the start frame of requestChannel.
    if (m_addresses.isEmpty()) {
        VSCOM::CanMessage stop{};
        stop.Id = VSCOM::nodeStopId(m_node);
        stop.Flags = VSCOM::kExtendedFlags;
        sendFrame(stop);
    }
}

void IoModule::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    // The counter rises once per tick, so the module fails on the 31st tick without an alive or
    // data frame. The status check keeps the failure from being reported again on later ticks.
    if (++m_silence > 30 && m_status != 1) {
        m_status = 1;
        m_forceStatus = true;
        traceBoth(QStringLiteral("Модуль <%1> отказал...").arg(describeModule().name()), iotrace::kError);
        m_inputs.clear();
    }
    if (m_forceStatus || statusRepublishDue())
        publish();
    const QList<IoInputBase*> inputs = m_inputs.objects();
    for (IoInputBase* input : inputs)
        static_cast<IoInput*>(input)->pollTick();
}

// ---- input

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    if (isBound())
        destroy();
}

bool IoInput::refuse(const QString& text)
{
    iotrace::error(canModule()->tracer(), text);
    return false;
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions())
        return false;
    DescribeInput record = describeInput();
    bool changed = false;
    int period = canModule()->defaultPeriod();
    // If both options are present, period_polling wins; a lone period is copied into
    // period_polling and marked for commit.
    const char* key = hasOption("period_polling") ? "period_polling" : (hasOption("period") ? "period" : nullptr);
    if (key) {
        const QString text = option(key);
        if (std::strcmp(key, "period") == 0) {
            setOption(QStringLiteral("period_polling"), text);
            record.setOptions(options().toString());
            changed = true;
        }
        bool ok = false;
        period = text.trimmed().toInt(&ok);
        if (!ok || period < 1)
            return refuse(QStringLiteral("Период опроса входа должен быть не нулевым (пример: /period_polling=1000)."));
    }
    if (period > kMaxPeriod) {
        iotrace::warning(canModule()->tracer(), QStringLiteral("Период опроса входа <%1> %2 мсек больше %3 мсек: взят %3.")
                                                    .arg(name()).arg(period).arg(kMaxPeriod));
        period = kMaxPeriod;
    }
    // Must be set before requestChannel below, which reads it through periodWord().
    m_periodWord = static_cast<quint16>(period * 4 + 2);

    // Brings the spellings to one form: "S7 BIT5" becomes "BIT5" and then "WORD.5", and
    // "WORD.BIT3" becomes "WORD.3". A bare "BIT" turns into "WORD." and is refused by the pattern.
    QString type = record.extType().toUpper().trimmed();
    if (type.startsWith(QLatin1String("S7 ")))
        type = type.mid(3);
    const int bit = type.indexOf(QLatin1String("BIT"));
    if (bit >= 0)
        type = QStringLiteral("WORD.") + type.mid(bit + 3);
    if (type != record.extType()) {
        record.setExtType(type);
        changed = true;
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(?i)^(INT|(WORD(.(bit)?(1[0-5]|(0)?[0-9]))?))$")).match(type);
    if (!match.hasMatch())
        return refuse(QStringLiteral("Не поддерживаемый тип данных. Тип должен быть INT или WORD.[bit{0...15}]"));
    if (type == QLatin1String("INT")) {
        setAddress(IoExternalData(IoExternalData::S7Int, 0, 0));
    } else {
        // The value arrives high byte first, so bits 0 to 7 lie in byte 1 and bits 8 to 15 in byte
        // 0. WORD.12 becomes bit 4 of byte 0, WORD.3 bit 3 of byte 1; plain WORD reads bit 0.
        const int n = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
        setAddress(IoExternalData(static_cast<IoExternalData::TypeData>(n % 8), n < 8 ? 1 : 0, 0));
    }

    QString text = record.extAddress().trimmed();
    if (text.isEmpty()) {
        if (!hasOption("id"))
            return refuse(QStringLiteral("Некорректный адрес параметра узла CANBUS. Допустимое значение: от 1 до 65534."));
        text = option("id").trimmed();
        record.setExtAddress(text);
        changed = true;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value < 1 || value > 65534)
        return refuse(QStringLiteral("Некорректный адрес параметра узла CANBUS. Допустимое значение: от 1 до 65534."));
    // releaseChannel looks the booking up by the current m_address, so the old address must stay
    // until it returns and the new one must be set before the request.
    if (value != m_address) {
        canModule()->releaseChannel(this);
        m_address = static_cast<quint16>(value);
        canModule()->requestChannel(this);
    }
    if (changed)
        commitDescribe();
    return true;
}

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector(100);
    m_misses = 0;
    applyOptions();
}

void IoInput::onStoped()
{
    // Releases while the address is still known. Zeroing it afterwards makes the next start see a
    // changed address and request a channel again, even for the same parameter.
    canModule()->releaseChannel(this);
    m_address = 0;
    IoInputBase::onStoped();
}

void IoInput::onData(const VSCOM::CanMessageRecord& record)
{
    // Data bytes 3 and 4 carry the value; bytes the frame lacks read as 0.
    char bytes[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        if (3 + i < record.length)
            bytes[i] = static_cast<char>(record.data[3 + i]);
    // A frame without its own receive time is stamped with the current system time.
    onDataChange(bytes, 2, 0, record.hasReceiveTime ? record.receiveTime : TimeUlvo::systemTime());
    m_misses = 0;
}

void IoInput::pollTick()
{
    if (!describe().isValid() || !describe().isWorking() || m_address == 0)
        return;
    // The count is tested before it is raised: after a value, six ticks pass quietly and the
    // seventh asks again, then counting restarts from 0.
    if (m_misses++ >= 6) {
        iotrace::warning(canModule()->tracer(), QStringLiteral("На вход <%1> данные не поступают.Перезапрашиваем.").arg(name()));
        m_misses = 0;
        canModule()->requestChannel(this);
    }
}

} // namespace canbus
