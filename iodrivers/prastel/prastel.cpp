/*
 * Turns the configured target, data block and polling period into one text request to the service,
 * then spreads the binary answers over the inputs. The complex checks and holds the target fields,
 * and a module reads them when its link comes up. From there bytes run through linkBytes, the
 * answer reader, onAnswer and onDataChange to each input. The module's buffer is indexed by byte
 * number in the data block, so an input finds its value at its own offset. Options must be applied
 * before the link starts, because the request is built from them.
 */
#include "iodrivers/prastel/prastel.h"

#include "iodrivers/core/tracecolors.h"

#include "core/types/corelog.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace prastel {

// ---- complex

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

// After the base options pass, the checks run to the end instead of stopping at the first fault,
// so one start reports each wrong key. The fields are assigned even when a check fails; the error
// flag is what marks them unusable.
bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool ok = readService([&](const QString& text) { iotrace::error(tracer(), text); });
    m_plcIp = option("plc_ip").trimmed();
    if (!isSafeField(m_plcIp)) {
        iotrace::error(tracer(), QStringLiteral("IP адрес контроллера не задан (ключ /plc_ip)"));
        ok = false;
    }
    // Rack and slot go into the request: only their documented ranges.
    bool number = false;
    m_rack = option("rack").trimmed().toInt(&number);
    // toInt gives 0 for unreadable text, and 0 is a valid rack, so the number flag has to be
    // tested as well as the range.
    if (!hasOption("rack") || !number || m_rack < 0 || m_rack > 1) {
        iotrace::error(tracer(), QStringLiteral("Корзина не задан (ключ /rack"));
        ok = false;
    }
    m_slot = option("slot").trimmed().toInt(&number);
    if (!hasOption("slot") || !number || m_slot < 2 || m_slot > 32) {
        iotrace::error(tracer(), QStringLiteral("Слот не задан (ключ /slot"));
        ok = false;
    }
    setError(!ok);
    return ok;
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex)
    : LinkModule(record, complex, {{"Длительность чтения блока данных", "мсек"}})
{
}

// Inputs are built with a pointer to this module, so they go first, while the module is still
// whole.
IoModule::~IoModule()
{
    m_inputs.clear();
    if (isBound())
        destroy();
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

// Meters are optional: a missing key or an empty GID gives a warning and true, and the module runs
// without that measurement. False comes back when a GID is given but cannot be bound as an analog
// parameter.
bool IoModule::bindMeter(const char* key, MeterParameter& meter, const QString& what)
{
    // Resetting first matters when options are applied again: a key removed since the last time
    // must not leave the meter on its former parameter.
    meter.setGID(GID_Par());
    if (!hasOption(key)) {
        iotrace::warning(tracer(), QStringLiteral("Ключ /%1 не задан. Измерение %2 не доступно!").arg(QLatin1String(key), what));
        return true;
    }
    const GID_Par gid(option(key));
    if (gid.isEmpty()) {
        iotrace::warning(tracer(), QStringLiteral("GID параметра не задан! (Пример: /%1=12.34). Измерение %2 не доступно!")
                                       .arg(QLatin1String(key), what));
        return true;
    }
    if (!meter.bindAnalog(gid)) {
        m_link.both(QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение %2 не доступно!").arg(gid.toString(), what),
                    iotrace::kError);
        return false;
    }
    return true;
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool ok = true;
    // Case does not matter, so db100 is accepted. Five digits at most keep toInt from overflowing:
    // DB123456 does not match at all, while DB99999 matches and is then refused by the 65535
    // limit.
    static const QRegularExpression kArea(QStringLiteral("(?i)^(DB)(\\d{1,5})$"));
    if (!hasOption("area")) {
        m_link.both(QStringLiteral("Ключ /area не задан."), iotrace::kError);
        ok = false;
    } else {
        const QRegularExpressionMatch match = kArea.match(option("area").trimmed());
        if (!match.hasMatch() || match.captured(2).toInt() > 65535) {
            m_link.both(QStringLiteral("Неправильный формат ключа /area, правильный формат /area=DB<number>"), iotrace::kError);
            ok = false;
        } else {
            m_db = match.captured(2).toInt();
        }
    }
    m_period = periodFromString(option("period_polling"));
    if (m_period < 1) {
        // A missing, zero or unreadable period would ask the service to read without pause.
        m_period = 1000;
        iotrace::info(tracer(), QStringLiteral("Заданный период слишком мал, задал период опроса входов равным 1000 ms."));
        // The replacement value is written back to the record, so the stored options show the
        // period really in use.
        setOption(QStringLiteral("period_polling"), QStringLiteral("1000"));
        DescribeModule record = describeModule();
        record.setOptions(options().toString());
        commitDescribe();
    }
    if (!bindMeter("gidMeterPeriodRead", m_periodMeter, QStringLiteral("периода получения сообщений")))
        ok = false;
    if (!bindMeter("gidMeterDurationRead", m_durationMeter, QStringLiteral("длительности чтения данных")))
        ok = false;
    setError(!ok);
    return ok;
}

// The meters are opened after applyOptions because that is where they get their parameters. On
// failure they stay unopened and the caller learns that the options cannot be used.
bool IoModule::linkReapply()
{
    if (!applyOptions())
        return false;
    m_periodMeter.open(AbstractValueSource::OnlyForFireEvent);
    m_durationMeter.open(AbstractValueSource::OnlyForFireEvent);
    return true;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    m_answers = 0;
    m_link.start(linkReapply());
}

void IoModule::onStoped()
{
    // The link stops before the meters close, since an answer arriving in between would still
    // write to them.
    m_link.stop();
    m_periodMeter.close();
    m_durationMeter.close();
    IoModuleBase::onStoped();
}

// Runs on both link up and link down. Half an answer left from one connection must not be joined
// to the first bytes of the next, and a reader stopped by a bad header needs the reset to work
// again.
void IoModule::resetFrames()
{
    m_answers = 0;
    m_lastLength = m_lastOffset = 0;
    m_answerPeriod = 0;
    m_reader.reset();
    m_buffer.clear();
}

// Takes the lowest start and the highest end, so gaps between inputs are requested too. A REAL at
// byte 10 and an INT at byte 2 give first 2 and end 14, hence {2, 12}. Disabled inputs and those
// without a known type do not widen the range.
std::pair<int, int> IoModule::dataArea() const
{
    int first = std::numeric_limits<int>::max();
    int end = 0;
    for (IoInputBase* input : m_inputs.objects()) {
        if (!input->describe().isValid() || !input->describe().isWorking())
            continue;
        const IoExternalData& a = input->address();
        if (a.isTypeUnknown())
            continue;
        first = std::min(first, static_cast<int>(a.offset()));
        end = std::max(end, static_cast<int>(a.offset()) + static_cast<int>(a.size()));
    }
    // With no usable input, first still holds the largest int, so it must not reach the caller.
    if (end == 0)
        return {0, 0};
    return {first, end - first};
}

void IoModule::linkUp(QTcpSocket* socket)
{
    resetFrames();
    // The inputs have to exist before dataArea is called, because the range comes from their
    // addresses.
    inputsUp();
    // The first measured answer period therefore counts from the moment of connection.
    m_lastAnswer = TimeUlvo::systemTime();
    const auto [first, length] = dataArea();
    const int end = first + length;
    if (end == 0) {
        m_link.both(QStringLiteral("Задана пустая область обмена данных с контроллером"), iotrace::kWarning);
        return;
    }
    if (length <= 0) {
        m_link.both(QStringLiteral("Задана недопустимая область обмена данных с контроллером. Начало: %2, конец: %3 (длина %4 байт)")
                        .arg(first)
                        .arg(end)
                        .arg(length),
                    iotrace::kWarning);
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Определил область обмена данными с контроллером: начало: %2, длина: %3").arg(first).arg(length));
    const IoComplex* c = prastelComplex();
    const QByteArray request = QStringLiteral("%1:%2:%3,%4,%5,%6,%7")
                                   .arg(c->plcIp())
                                   .arg(c->rack())
                                   .arg(c->slot())
                                   .arg(m_db)
                                   .arg(first)
                                   .arg(length)
                                   .arg(m_period)
                                   .toLatin1();
    iotrace::log(tracer(), QStringLiteral("Послал запрос на получение данных: %1").arg(QString::fromLatin1(request)));
    socket->write(request);
}

bool IoModule::linkBytes(const QByteArray& bytes)
{
    if (m_reader.feed(bytes.constData(), bytes.size(), [&](const Answer& answer) { onAnswer(answer); }))
        return true;
    m_link.both(QStringLiteral("Ошибка протокола: %1. Соединение закрыто.").arg(m_reader.errorText()), iotrace::kError);
    return false;
}

void IoModule::onAnswer(const Answer& answer)
{
    m_durationMeter.setValue(static_cast<double>(answer.duration));
    if (m_table)
        m_table->setItemValue(4, static_cast<long long>(answer.duration), 0);
    const int end = answer.offset + answer.length;
    // An answer for offset 2 with 12 bytes needs 14 bytes of buffer. Growing starts from zeros and
    // drops earlier content, which is why the fresh range is passed on along with the buffer.
    if (m_buffer.size() < end)
        m_buffer = QByteArray(end, '\0');
    if (answer.length > 0)
        std::copy(answer.data, answer.data + answer.length, m_buffer.data() + answer.offset);
    const TimeUlvo now = TimeUlvo::systemTime();
    m_answerPeriod = static_cast<double>(now.value() - m_lastAnswer.value()) / 10000.0;
    m_lastAnswer = now;
    m_lastLength = answer.length;
    m_lastOffset = answer.offset;
    // An answer without data has already updated the duration and the time of the last answer, but
    // it is not counted and does not reach m_link.answered().
    if (answer.length == 0) {
        ulvoCritical("IoModule::socketReadData()") << "m_length <= 0";
        return;
    }
    m_periodMeter.setValue(m_answerPeriod);
    ++m_answers;
    if (m_table) {
        m_table->setItemValue(2, m_answerPeriod, 1);
        m_table->setItemValue(3, m_answers, 0);
    }
    onDataChange(m_buffer.constData(), end, answer.offset, now);
}

// The bytes from begin up to end are the fresh ones. Inputs get both bounds, so one whose address
// lies outside can refuse the value instead of taking filler zeros.
void IoModule::onDataChange(const char* data, int end, int begin, const TimeUlvo& time)
{
    if (end == 0) {
        ulvoCritical("IoModule::onDataChange") << "size = 0";
        return;
    }
    m_link.answered();
    for (IoInputBase* input : m_inputs.objects())
        input->onDataChange(data, end, begin, time);
}

void IoModule::linkDown()
{
    resetFrames();
    inputsDown();
}

void IoModule::linkSilent()
{
    LinkModule::linkSilent();
    m_durationMeter.clear();
}

QString IoModule::silenceText(int seconds)
{
    // With a limit of 360, 120 seconds of silence leave 240; the remainder is held at 0 once the
    // limit is passed.
    return QStringLiteral("Молчание хоста %1 сек. (до разрыва связи осталось %2 сек.)")
        .arg(seconds)
        .arg(std::max(0, ModuleLink::kBreakLimit - seconds));
}

// ---- input

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector();
    applyOptions();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions()) {
        setError(true);
        return false;
    }
    const DescribeInput record = describeInput();
    const IoExternalData data = IoExternalData::fromAddressS7(record.extAddress().trimmed(), record.extType().trimmed());
    // An address that cannot be parsed is not stored. An input that has had no valid address yet
    // keeps its unknown type, and dataArea skips it.
    if (data.isTypeUnknown() || data == IoExternalData::InvalidWord) {
        setError(true);
        return false;
    }
    setAddress(data);
    setError(false);
    return true;
}

} // namespace prastel
