/*
 * Runs an LTR11 ADC module from its options to scaled values. IoModule opens the module through
 * the crate's server address and serial number, builds the logical channel table from its accepted
 * inputs and starts IoEventReader. That thread receives words, converts and stamps them and calls
 * putSamples(); a queued signal then makes the device thread call takeSamples(), which passes each
 * sample to the input at the same position as its table entry. The ring and its two indexes are
 * shared under m_ringLock, and its size tells both sides whether it exists. The reader has to be
 * stopped before the module's channel, the ring or the inputs go away.
 */
#include "iodrivers/ltrcrate/ltrmodule.h"

#include "iodrivers/core/tracecolors.h"
#include "iodrivers/ltrcrate/ltrcomplex.h"

#include "platform/win/time.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <exception>

namespace ltrcrate {

namespace {

int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }

QString rangeText(int range)
{
    switch (range) {
    case 0: return QStringLiteral("±10.0 V");
    case 1: return QStringLiteral("±2.5 V");
    case 2: return QStringLiteral("±0.625 V");
    default: return QStringLiteral("±0.156 V");
    }
}

QString modeText(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("16 канальный режим");
    case 1: return QStringLiteral("измерение смещения нуля");
    case 2: return QStringLiteral("32 канальный режим (каналы 1...16)");
    default: return QStringLiteral("32 канальный режим (каналы 17...32)");
    }
}

// "hh:mm:ss.zzz.uuu" in local time.
QString localTime(qint64 ticks)
{
    const TimeUlvo t(ticks);
    // Ticks are 100 ns, so this keeps the microseconds within the millisecond: 12345678 ticks are
    // 1234567 us, which gives 567.
    const qint64 micro = (ticks / 10) % 1000;
    return t.toQDateTime().toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(".%1").arg(micro, 3, 10, QLatin1Char('0'));
}

} // namespace

// ---- Ltr11Module

Ltr11Module::Ltr11Module() { LTR11_Init(&m_record); }
Ltr11Module::~Ltr11Module() { close(); }

void Ltr11Module::apiError(int code) const { iotrace::error(m_page, QString::fromLocal8Bit(LTR11_GetErrorString(code))); }

bool Ltr11Module::open(quint32 serverAddress, quint16 port, const QByteArray& crateSerial, int slot)
{
    iotrace::log(m_page, QStringLiteral("Открытие модуля..."));
    // Closing first lets the same object be opened again with another slot or server.
    close();
    LTR11_Init(&m_record);
    int rc = LTR11_Open(&m_record, serverAddress, port, crateSerial.constData(), slot);
    if (rc != LTR_OK) {
        if (m_page)
            m_page->trace(QStringLiteral("Ошибка открытия модуля."), QString::fromLocal8Bit(LTR11_GetErrorString(rc)), iotrace::kError);
        return false;
    }
    // Fills in the name, serial number, version and calibration coefficients that are logged
    // below; name() also reads them from the record.
    rc = LTR11_GetConfig(&m_record);
    if (rc != LTR_OK) {
        if (m_page)
            m_page->trace(QStringLiteral("Ошибка чтения конфигурации модуля."), QString::fromLocal8Bit(LTR11_GetErrorString(rc)),
                          iotrace::kError);
        return false;
    }
    iotrace::log(m_page, QStringLiteral("Модуль: %1, Серийный номер: %2, Версия ПО: %3.%4")
                             .arg(QString::fromLatin1(m_record.Name), QString::fromLatin1(m_record.Serial))
                             .arg(m_record.Ver >> 8)
                             .arg(m_record.Ver & 0xFF));
    iotrace::log(m_page, QStringLiteral("Калибровочные коэффициенты для каждого диапазона:"));
    for (int i = 0; i < 4; ++i)
        iotrace::log(m_page, QStringLiteral("  Диапазон: %1, смещение нуля: %2, масштабный коэффициент: %3")
                                 .arg(rangeText(i))
                                 .arg(m_record.CbrCoef[i].Offset, 0, 'f', 6)
                                 .arg(m_record.CbrCoef[i].Gain, 0, 'f', 6));
    return true;
}

// Solves rate = 15000 / ((divider + 1) × prescaler), in kHz, for the divider. Prescalers are tried
// from the smallest, which gives the finest steps. For 0.1 kHz, prescaler 1 would need 149999,
// which is too large, so 8 is taken with 18749, and 15000 / (18750 × 8) is 0.1 again. When nothing
// fits, the outputs hold the slowest pair.
bool Ltr11Module::rateFor(double kHz, int* prescaler, int* divider)
{
    // 400 kHz has a fixed pair: the formula would round to divider 37 and about 394.7 kHz, while
    // 36 gives about 405.4 kHz.
    if (kHz == 400.0) {
        *prescaler = 1;
        *divider = 36;
        return true;
    }
    for (int p : {1, 8, 64, 256, 1024}) {
        // Adding 0.5 before floor rounds to the nearest divider.
        const double d = std::floor(15000.0 / (p * kHz) - 1 + 0.5);
        // A frequency of 0 makes the quotient infinite and a negative one makes it negative; both
        // fail here for each prescaler. The lowest divider allowed is 36 for prescaler 1 and 2 for
        // the others.
        if (std::isfinite(d) && d >= (p == 1 ? 36 : 2) && d <= 65535) {
            *prescaler = p;
            *divider = int(d);
            return true;
        }
    }
    *prescaler = 1024;
    *divider = 65535;
    return false;
}

// kHz is the rate of the whole ADC, shared by the logical channels: 100 kHz over 4 channels gives
// 25 kHz each. The settings reach the module only with LTR11_SetADC, so a refusal before it leaves
// the hardware as it was.
bool Ltr11Module::configure(double kHz, const quint8* table, int count)
{
    if (count == 0) {
        iotrace::error(m_page, QStringLiteral("Задаваемое количество каналов равно нулю. Смысл работать?"));
        return false;
    }
    // Has to come before the table is read: onStarted() passes the number of working inputs, which
    // can be larger than the table it has built.
    if (count > kMaxChannels) {
        iotrace::error(m_page, QStringLiteral("Задаваемое количество каналов больше %1.").arg(kMaxChannels));
        return false;
    }
    if (kHz > 400) {
        iotrace::error(m_page, QStringLiteral("Задаваемая частота дискретизации больше 400 kHz"));
        return false;
    }
    iotrace::log(m_page, QStringLiteral("Таблица настройки каналов:"));
    m_record.LChQnt = count;
    std::memset(m_record.LChTbl, 0, sizeof m_record.LChTbl);
    for (int i = 0; i < count; ++i) {
        m_record.LChTbl[i] = table[i];
        // An entry packs the range in bits 7-6, the mode in bits 5-4 and the physical channel in
        // bits 3-0: 0x63 is range 1, mode 2, channel 3.
        const int mode = (table[i] >> 4) & 3;
        iotrace::log(m_page, QStringLiteral("   Канал %1: диапазон: %2, %3, номер аналогового канала: %4")
                                 .arg(i)
                                 .arg(rangeText(table[i] >> 6), modeText(mode))
                                 .arg(table[i] & 0xF));
    }
    int prescaler = 1, divider = 36;
    const bool fits = rateFor(kHz, &prescaler, &divider);
    m_record.Prescaler = prescaler;
    m_record.Divider = divider;
    if (!fits) {
        iotrace::error(m_page, QString::asprintf("Для задаваемой частоты дискретизации %0.5f kHz не смог подобрать prescaler и divider.", kHz));
        return false;
    }
    iotrace::log(m_page, QString::asprintf("Для задаваемой частоты дискретизации %0.5f kHz, подобрал prescaler=%d и divider=%d.", kHz,
                                           prescaler, divider));
    m_record.StartADCMode = 0;
    m_record.InpMode = 2;
    m_record.ADCMode = 0;
    const int rc = LTR11_SetADC(&m_record);
    if (rc != LTR_OK) {
        apiError(rc);
        return false;
    }
    iotrace::log(m_page, QStringLiteral("Настройка АЦП выполнена."));
    // Sets the rate computed from the chosen pair beside the one the API reports, so that rounding
    // of the requested frequency shows in the trace.
    iotrace::log(m_page, QString::asprintf("Расчетная/полученная частота дискретизации одного канала %0.5f / %0.5f kHz.",
                                           15000.0 / ((divider + 1) * double(prescaler)) / count, m_record.ChRate));
    return true;
}

void Ltr11Module::close() { LTR11_Close(&m_record); }
int Ltr11Module::start() { return LTR11_Start(&m_record); }
int Ltr11Module::stop() { return LTR11_Stop(&m_record); }

// ---- IoEventReader

void IoEventReader::run()
{
    // Runs in the reader's own thread. Each pass receives up to half a second of data, converts
    // it, puts it into the ring and signals the device thread. A receive or conversion error ends
    // the thread, and tick() later turns that into a failure status.
    IoModule* module = m_module;
    const ulvo::TracePagePtr page = module->tracer();
    iotrace::info(page, QStringLiteral("Поток получения данных запущен..."));
    TLTR11& record = module->m_ltr11.record();
    int rc = module->m_ltr11.start();
    if (rc != LTR_OK) {
        iotrace::error(page, QString::fromLocal8Bit(LTR11_GetErrorString(rc)));
    } else {
        const double r = record.ChRate;
        const int channels = std::max(1, int(record.LChQnt));
        // ChRate is in kHz, so r samples arrive per millisecond and r × 500 fill half a second.
        // With r = 25 and 4 channels, that is 12500 per channel, 50000 words in all and a timeout
        // of 500 + 1000 = 1500 ms. The lower limit of 1 keeps the buffer from being empty at very
        // low rates.
        const quint32 perChannel = std::max<quint32>(1, quint32(r * 500));
        const quint32 size = perChannel * quint32(channels);
        const quint32 timeout = quint32(perChannel / r) + 1000;
        // Time between neighbouring samples of the whole stream, in 100 ns ticks: 10000 / (4 × 25)
        // = 100, or 10 us. Fractions are cut off (33.3 becomes 33), so the computed time slowly
        // falls behind and is corrected at the end of the loop.
        const qint64 step = qint64(10000.0 / (channels * r));
        iotrace::info(page, QString::asprintf("Размер буфера= %u, шаг времени= %0.1f us", size, step / 10.0));
        std::vector<quint32> words(size);
        std::vector<double> values(size);
        qint64 t = TimeUlvo::systemTime().value();
        while (m_run) {
            const int n = LTR_Recv(&record.Channel, words.data(), nullptr, size, timeout);
            // Nothing arrived within the timeout. Going round again tests m_run, so a stop request
            // can take up to one timeout to be noticed.
            if (n == 0)
                continue;
            if (n < 0) {
                if (page)
                    page->trace(QStringLiteral("LTR_Recv(). Ошибка чтения данных."), QString::fromLocal8Bit(LTR_GetErrorString(n)),
                                iotrace::kError);
                break;
            }
            const qint64 arrival = TimeUlvo::systemTime().value();
            int count = std::min(n, int(size));
            rc = LTR11_ProcessData(&record, words.data(), values.data(), &count, 1, 0);
            // A sequence warning is only traced and the converted samples are still used; any
            // other code ends the thread.
            if (rc == LTR11_WARN_SEQUENCE) {
                iotrace::warning(page, QString::fromLocal8Bit(LTR11_GetErrorString(rc)));
            } else if (rc != LTR_OK) {
                if (page)
                    page->trace(QStringLiteral("LTR11_ProcessData(). Ошибка чтения данных."),
                                QString::fromLocal8Bit(LTR11_GetErrorString(rc)), iotrace::kError);
                break;
            }
            // Keeps the count returned by the conversion within the values buffer before
            // putSamples() reads it.
            count = std::clamp(count, 0, int(size));
            // Also moves t past the batch, even when the ring was full and the batch was dropped.
            module->putSamples(values.data(), count, &t, step);
            emit signalReadyMessages();
            // t is now the time for the next sample. It is set to the arrival time as soon as it
            // lags behind it, or when it runs more than 500 ms ahead (500 × 10000 ticks). Smaller
            // leads are left alone, so samples keep an even spacing and do not follow the jitter
            // of the receive calls.
            if (arrival > t || arrival < t - 500 * 10000) {
                iotrace::warning(page, QString::asprintf("Установил время lastTime(%s) = nowTime(%s), delta= %0.1f us",
                                                         localTime(t).toUtf8().constData(), localTime(arrival).toUtf8().constData(),
                                                         (arrival - t) / 10.0));
                t = arrival;
            }
        }
    }
    // Reached on each way out, including a failed start.
    module->m_ltr11.stop();
    iotrace::info(page, QStringLiteral("Получение данных остановлено..."));
}

// ---- IoModule

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex), m_reader(this)
{
    // The signal is emitted in the reader thread; the queued connection moves takeSamples() to the
    // thread this module lives in, where the inputs are used.
    connect(&m_reader, &IoEventReader::signalReadyMessages, this, &IoModule::readyMessages, Qt::QueuedConnection);
}

IoModule::~IoModule()
{
    // The reader works on this object's ring and LTR11 record, so it has to end before anything is
    // taken down.
    stopReader();
    m_inputs.clear();
    if (isBound())
        destroy();
}

// The cast holds because the constructor accepts only an IoComplex.
IoComplex* IoModule::ltrComplex() const { return static_cast<IoComplex*>(complex()); }

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property); }

QString IoModule::statusText(int code) { return workingStatusText(code, QStringLiteral("Отказ")); }

// Both /slot and /freq are required; a missing one is traced with an example, and onStarted() then
// leaves the module closed.
bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    const ulvo::TracePagePtr& page = complex()->tracer();
    auto refuse = [&](const QString& message) {
        if (page)
            page->trace(QStringLiteral("Ошибка в опциях."), message, iotrace::kError);
        iotrace::error(page, QStringLiteral("Пример опций настройки: /slot=1 /freq=0.1"));
        return false;
    };
    if (!hasOption("slot"))
        return refuse(QStringLiteral("Слот модуля не определен (ключ /slot)"));
    m_slot = std::atoi(option("slot").toLatin1().constData());
    if (!hasOption("freq"))
        return refuse(QStringLiteral("Период опроса модуля не определен (ключ /freq)"));
    QString text = option("freq").trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    m_frequency = text.toDouble();
    return true;
}

void IoModule::publish()
{
    m_forceStatus = false;
    setStatus(m_status, StateObject(StateObject::Normal));
}

// Status 2 means running and 1 failed. The options, the opening and the configuration each have to
// succeed before the reader starts, and the result is published either way.
void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    m_ltr11.setTracer(tracer());
    const bool ok = applyOptions();
    m_status = ok ? 2 : 1;
    const ulvo::TracePagePtr& page = complex()->tracer();
    if (ok) {
        LtrCrate& crate = ltrComplex()->crate();
        if (m_ltr11.open(crate.serverAddress(), crate.serverPort(), crate.crateSerial(), m_slot)) {
            iotrace::info(page, QStringLiteral("Модуль %1 в слоте %2 открыт...").arg(m_ltr11.name()).arg(m_slot));
            m_inputs.create(this);
            m_table.clear();
            m_channelInputs.clear();
            int working = 0;
            // m_table and m_channelInputs grow together, so a position in one is the same logical
            // channel in the other; takeSamples() relies on this to find the input. Inputs that
            // refused their options are left out and take no position.
            for (IoInputBase* base : m_inputs.objects()) {
                auto* input = static_cast<IoInput*>(base);
                if (!input->describe().isValid() || !input->describe().isWorking() || !input->accepted())
                    continue;
                ++working;
                if (m_table.size() < size_t(Ltr11Module::kMaxChannels)) {
                    m_table.push_back(input->tableEntry());
                    m_channelInputs.push_back(input);
                }
            }
            // More than 32 working inputs are refused like an over-long table.
            if (m_ltr11.configure(m_frequency, m_table.data(), working)) {
                {
                    // The ring has to have its full size before the reader starts, because
                    // putSamples() discards batches while it does not.
                    std::lock_guard<std::mutex> g(m_ringLock);
                    m_ring.assign(kRingSize, Ltr11Sample());
                    m_write = m_read = 0;
                }
                // Set before the thread starts, since run() leaves its loop at once when the flag
                // is clear. Setting it inside run() could overwrite an early stop request.
                m_reader.setRunFlag();
                m_reader.start(QThread::InheritPriority);
            } else {
                m_status = 1;
            }
        } else {
            m_status = 1;
        }
    }
    publish();
    if (m_status == 2)
        iotrace::info(page, QStringLiteral("Модуль <%1> запущен...").arg(describeModule().name()));
    else
        iotrace::error(page, QStringLiteral("Ошибка открытия модуля %1 в слоте %2...").arg(m_ltr11.name()).arg(m_slot));
}

void IoModule::stopReader()
{
    // The flag is tested too because a reader that ended on an error leaves it set; wait() then
    // returns at once.
    if (m_reader.isRunning() || m_reader.isRunFlagSet()) {
        m_reader.requestStop();
        m_reader.wait();
    }
    // Locked only after wait(): the reader takes the same mutex in putSamples(), so holding it
    // while waiting could block both threads for good.
    std::lock_guard<std::mutex> g(m_ringLock);
    // A readyMessages() call still queued from the reader finds the empty ring and returns without
    // touching the inputs.
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_write = m_read = 0;
}

// The order matters: the reader ends before the channel it receives from is closed, and the plain
// pointers in m_channelInputs go before the inputs they point to.
void IoModule::onStoped()
{
    stopReader();
    m_ltr11.close();
    m_ltr11.setTracer({});
    m_channelInputs.clear();
    m_inputs.clear();
    m_status = 0;
    publish();
    IoModuleBase::onStoped();
}

bool IoModule::putSamples(const double* values, int count, qint64* time, qint64 step)
{
    const int channels = std::max(1, int(m_ltr11.record().LChQnt));
    {
        std::lock_guard<std::mutex> g(m_ringLock);
        if (m_ring.size() != kRingSize)
            return false;
        // Adding kRingSize first keeps the unsigned difference from going below zero once the
        // write index has wrapped: write 10 and read 1048570 give 16 used entries.
        const quint32 used = (m_write + kRingSize - m_read) % kRingSize;
        // One entry stays free so that a full ring is told from an empty one.
        if (quint32(count) > kRingSize - 1 - used) {
            m_dropped += quint64(count);
        } else {
            // Numbering starts again at logical channel 0 for each batch, so a batch has to begin
            // with the first entry of the table. With 3 channels the samples get 0, 1, 2, 0 and so
            // on.
            int c = 0;
            for (int k = 0; k < count; ++k) {
                Ltr11Sample& s = m_ring[m_write];
                s.channel = c;
                s.value = values[k];
                s.time = TimeUlvo(*time);
                m_write = (m_write + 1) % kRingSize;
                *time += step;
                c = (c + 1) % channels;
            }
            return true;
        }
    }
    // Traced after the lock is released, so the device thread is not held up by it. The time still
    // advances over the dropped samples, which keeps the next batch at its proper place on the
    // timeline.
    iotrace::error(tracer(), QStringLiteral("Буфер отсчетов переполнен: пакет из %1 отсчетов отброшен (всего отброшено %2).")
                                 .arg(count).arg(quint64(m_dropped)));
    *time += step * count;
    return false;
}

void IoModule::takeSamples()
{
    std::vector<Ltr11Sample> batch;
    {
        std::lock_guard<std::mutex> g(m_ringLock);
        if (m_ring.size() != kRingSize)
            return;
        // Takes all that is waiting, not just one batch, so a later signal may find nothing left
        // to do.
        while (m_read != m_write) {
            batch.push_back(m_ring[m_read]);
            m_read = (m_read + 1) % kRingSize;
        }
    }
    // Values are sent outside the lock so that the reader never waits on the data server.
    for (const Ltr11Sample& s : batch)
        if (s.channel >= 0 && size_t(s.channel) < m_channelInputs.size())
            m_channelInputs[size_t(s.channel)]->onSample(s);
}

// Detects a reader that ended by itself, for instance after a receive error, since the thread does
// not report this through the status.
void IoModule::tick()
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    if (!m_reader.isRunning() && m_status != 1) {
        m_status = 1;
        m_forceStatus = true;
    }
    // Besides changes, the status is repeated after 10000 ms, as adjusted by win::scaled. The
    // factor 10000 turns milliseconds into 100 ns ticks.
    if (m_forceStatus || TimeUlvo::systemTime().value() - statusTime().value() >= qint64(scaledMs(10000)) * 10000)
        publish();
}

// ---- IoInput

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    if (isBound())
        destroy();
}

// Address 5 gives physical channel 5 in mode 2; address 20 gives channel 4 in mode 3. A refused
// text sets both outputs to 0, so the caller never stores an unset value.
bool IoInput::parseAddress(const QString& text, int* physical, int* mode)
{
    bool ok = false;
    const int address = text.trimmed().toInt(&ok);
    if (!ok || address < 0 || address > 31) {
        *physical = 0;
        *mode = 0;
        return false;
    }
    *physical = address % 16;
    *mode = address < 16 ? 2 : 3;
    return true;
}

// Returns false so that applyOptions() can trace and leave in one statement, with m_accepted still
// false.
bool IoInput::refuse(const QString& message)
{
    iotrace::error(module()->tracer(), message);
    iotrace::error(module()->tracer(), QStringLiteral("Ошибка в опциях. Пример опций входа: /gain=0 /min=0 /max=100, /zero=0>"));
    return false;
}

bool IoInput::applyOptions()
{
    m_accepted = false;
    if (!IoInputBase::applyOptions())
        return false;
    DescribeInput record = describeInput();
    bool changed = false;
    // The type is forced to double because onSample() sends the eight bytes of a double whatever
    // the description said before.
    if (record.extType() != QLatin1String("double")) {
        record.setExtType(QStringLiteral("double"));
        changed = true;
    }
    setAddress(IoExternalData(IoExternalData::Double, 0, 0));
    int physical = 0, mode = 0;
    const bool addressOk = parseAddress(record.extAddress(), &physical, &mode);
    m_physical = quint8(physical);
    m_mode = quint8(mode);
    if (!addressOk)
        return refuse(QStringLiteral("Адрес канала не задан (адрес должен быть в диапазоне от 0 до 31)."));
    QString gain;
    if (hasOption("gain")) {
        gain = option("gain");
    } else if (hasOption("g")) {
        // The short key is accepted too and stored under the full name, so the saved options carry
        // /gain from then on.
        gain = option("g");
        setOption(QStringLiteral("gain"), gain);
        changed = true;
    }
    const int range = gain.trimmed().toInt();
    // A missing option converts to 0, which would pass for range 0; the null test tells the two
    // apart.
    if (gain.isNull() || range < 0 || range > 3) {
        m_range = 0;
        return refuse(QStringLiteral("Диапазон входа не определен (ключ /gain, {0= ±10.0V, 1= ±2.5V, 2= ±0.625V, 3= ±0.156V})"));
    }
    m_range = quint8(range);
    // A missing option takes the fallback and is written into the options. The fallback goes
    // through the same six-digit text that is stored, so 1/3 is used as 0.333333 now and gives the
    // same value when read back at the next start.
    auto number = [&](const char* key, double fallback, double* out) {
        if (hasOption(key)) {
            *out = option(key).trimmed().toDouble();
            return;
        }
        *out = QString::number(fallback, 'g', 6).toDouble();
        setOption(QString::fromLatin1(key), QString::number(fallback, 'g', 6));
        changed = true;
    };
    number("min", record.minValue(), &m_min);
    number("max", record.maxValue(), &m_max);
    number("zero", record.ptr() ? double(record.ptr()->offset) : 0.0, &m_zero);
    // Saved only when something was filled in or renamed. The refusals above return earlier, so a
    // refused input does not get this far.
    if (changed) {
        record.setOptions(options().toString());
        commitDescribe();
    }
    m_accepted = true;
    return true;
}

// The result of applyOptions() is not needed here: the module asks accepted() when it builds its
// table.
void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector(kVectorCapacity);
    applyOptions();
}

void IoInput::onSample(const Ltr11Sample& sample)
{
    // With min 0, max 100 and zero 0, a sample of 8192 gives 50. Only the difference of max and
    // min counts, so min alone does not shift the result; `zero` does.
    const double value = scaleSample(m_min, m_max, m_zero, sample.value);
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    try {
        onDataChange(bytes, int(sizeof value), 0, sample.time);
    } catch (const std::exception&) {
        // A failed decoding drops this sample only.
    }
}

} // namespace ltrcrate
