#include "iodrivers/domvar/domvar.h"

#include "iodrivers/core/tracecolors.h"

#include "core/types/corelog.h"

#include <QRegularExpression>

#include <algorithm>

namespace domvar {

namespace {

const char kNotAll[] = "Не все параметры настройки определены.";

} // namespace

// ---- complex

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    QString reason;
    const bool ok = readService([&](const QString& text) {
        if (reason.isEmpty())
            reason = text;
    });
    if (!ok) {
        iotrace::error(tracer(), QString::fromUtf8(kNotAll) + QLatin1Char(' ') + reason);
        iotrace::error(tracer(), QStringLiteral("Пример: NameComplex /source_ip=192.168.0.10 /source_port=1233"));
    }
    setError(!ok);
    return ok;
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : LinkModule(record, complex, {}) {}

IoModule::~IoModule()
{
    m_inputs.clear();
    if (isBound())
        destroy();
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new prastel::IoInput(record, this); }

QString IoModule::requestText(const QByteArray& request)
{
    QString hex;
    QString chars;
    for (const char c : request) {
        const auto b = static_cast<unsigned char>(c);
        hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
        chars += b < 0x20 || b > 0x7F ? QLatin1Char('.') : QLatin1Char(c);
    }
    return hex + QStringLiteral(" '") + chars + QLatin1Char('\'');
}

bool IoModule::refuse(const QString& reason)
{
    iotrace::error(tracer(), QString::fromUtf8(kNotAll) + QLatin1Char(' ') + reason);
    iotrace::error(tracer(), QStringLiteral("Пример: NameModule /plc=SH /db=150"));
    setError(true);
    return false;
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions()) {
        setError(true);
        return false;
    }
    m_plc = option("plc").trimmed();
    // The name goes into the request before its comma: no separator or control character.
    if (!hasOption("plc") || !prastel::isSafeField(m_plc))
        return refuse(QStringLiteral("Текстовый идентификатор контроллера не задан (ключ /plc)"));
    const QString noBlock = QStringLiteral("Номер блока данных не задан (ключ /db)");
    if (!hasOption("db"))
        return refuse(noBlock);
    bool number = false;
    m_db = option("db").trimmed().toInt(&number);
    if (!number || m_db < 0 || m_db > 65535)
        m_db = 0;
    if (m_db == 0) {
        static const QRegularExpression kArea(QStringLiteral("(?i)^DB(\\d{1,5})$"));
        const QRegularExpressionMatch match = kArea.match(option("area").trimmed());
        const int area = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (area <= 0 || area > 65535)
            return refuse(noBlock);
        m_db = area;
    }
    bool save = false;
    if (hasOption("gidMeterPeriod")) {
        // The older name of the key moves to the current one.
        setOption(QStringLiteral("gidMeterPeriodRead"), option("gidMeterPeriod"));
        removeOption(QStringLiteral("gidMeterPeriod"));
        save = true;
    } else if (!hasOption("gidMeterPeriodRead")) {
        setOption(QStringLiteral("gidMeterPeriodRead"), QStringLiteral("NULL"));
        save = true;
    }
    if (save) {
        DescribeModule record = describeModule();
        record.setOptions(options().toString());
        commitDescribe();
    }
    m_periodMeter.setGID(GID_Par());
    const GID_Par gid(option("gidMeterPeriodRead"));
    if (gid.isEmpty()) {
        iotrace::warning(tracer(), QStringLiteral("GID параметра не задан! (Пример: /gidMeterPeriodRead=12.34). Измерение периода "
                                                  "получения сообщений не доступно!"));
    } else if (!m_periodMeter.bindAnalog(gid)) {
        iotrace::error(tracer(), QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение периода получения "
                                                "сообщений не доступно!")
                                     .arg(gid.toString()));
        setError(true);
        return false;
    }
    setError(false);
    return true;
}

bool IoModule::linkReapply()
{
    if (!applyOptions())
        return false;
    m_periodMeter.open(AbstractValueSource::OnlyForFireEvent);
    return true;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    resetFrames();
    m_link.start(linkReapply());
}

void IoModule::onStoped()
{
    m_link.stop();
    m_periodMeter.close();
    IoModuleBase::onStoped();
}

void IoModule::resetFrames()
{
    m_frames = m_lastLength = m_lastOffset = 0;
    m_reader.reset();
    m_buffer.clear();
}

void IoModule::linkUp(QTcpSocket* socket)
{
    resetFrames();
    inputsUp();
    m_lastFrame = TimeUlvo::systemTime();
    const QByteArray request = QStringLiteral("%1,%2").arg(m_plc).arg(m_db).toLatin1();
    iotrace::log(tracer(), QStringLiteral("Send request: ") + requestText(request));
    socket->write(request);
}

bool IoModule::linkBytes(const QByteArray& bytes)
{
    m_reader.feed(bytes.constData(), bytes.size(), [&](const Frame& frame) { onFrame(frame); });
    return true;
}

void IoModule::onFrame(const Frame& frame)
{
    if (frame.length == 0)
        ulvoCritical("IoModule::socketReadData()") << "read length = 0 ";
    // Each frame stands alone: the bytes before its offset are zero.
    m_buffer = QByteArray(frame.offset + frame.length, '\0');
    std::copy(frame.data, frame.data + frame.length, m_buffer.data() + frame.offset);
    const TimeUlvo now = TimeUlvo::systemTime();
    const double period = static_cast<double>(now.value() - m_lastFrame.value()) / 10000.0;
    m_lastFrame = now;
    m_lastOffset = frame.offset;
    m_lastLength = frame.length;
    if (frame.length == 0) {
        ulvoCritical("IoModule::socketReadData()") << "m_length <= 0";
        return;
    }
    m_periodMeter.setValue(period);
    ++m_frames;
    if (m_table) {
        m_table->setItemValue(2, period, 1);
        m_table->setItemValue(3, m_frames, 0);
    }
    m_link.answered();
    for (IoInputBase* input : m_inputs.objects())
        input->onDataChange(m_buffer.constData(), m_buffer.size(), frame.offset, now);
}

void IoModule::linkDown()
{
    resetFrames();
    inputsDown();
}

QString IoModule::silenceText(int seconds) { return QStringLiteral("Молчание хоста %1 сек.").arg(seconds); }

} // namespace domvar
