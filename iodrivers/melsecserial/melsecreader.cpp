#include "iodrivers/melsecserial/melsecreader.h"

#include "iodrivers/melsecserial/melsec.h"
#include "iodrivers/melsecserial/melsecframe.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/serialports.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace melsec {

namespace {

QChar parityLetter(int parity)
{
    switch (parity) {
    case QSerialPort::NoParity: return QLatin1Char('N');
    case QSerialPort::EvenParity: return QLatin1Char('E');
    case QSerialPort::OddParity: return QLatin1Char('O');
    default: return QLatin1Char('?');
    }
}

} // namespace

MelsecReader::MelsecReader(IoComplex* complex) : m_complex(complex)
{
    if (complex->tracer())
        m_monitor = ulvo::TracePagePtr(complex->tracer()->createPage(1000, QStringLiteral("Serial port monitor"), nullptr));
}

MelsecReader::~MelsecReader() { stopReading(); }

bool MelsecReader::openPort(QSerialPort& port)
{
    m_failed = false;
    const QString name = m_complex->portName();
    port.setPortName(QString::fromStdString(serialDevicePath(name.toLatin1().constData())));
    port.setBaudRate(m_complex->baudRate(), QSerialPort::AllDirections);
    port.setDataBits(static_cast<QSerialPort::DataBits>(m_complex->dataBits()));
    port.setParity(static_cast<QSerialPort::Parity>(m_complex->parity()));
    port.setStopBits(static_cast<QSerialPort::StopBits>(m_complex->stopBits()));
    iotrace::log(m_complex->tracer(), QStringLiteral("Serial port %1 opening...").arg(name));
    // A name without a device (no "COMn" mapping) fails like a missing device.
    if (port.portName().isEmpty() || !port.open(QIODevice::ReadWrite))
        return false;
    connect(&port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onPortError(static_cast<int>(e)); },
            Qt::DirectConnection);
    iotrace::log(m_complex->tracer(), QStringLiteral("Serial port %1 %2 %3%4%5 open")
                                          .arg(name)
                                          .arg(m_complex->baudRate())
                                          .arg(m_complex->dataBits())
                                          .arg(parityLetter(m_complex->parity()))
                                          .arg(m_complex->stopBits()));
    return true;
}

void MelsecReader::onPortError(int code)
{
    if (code == QSerialPort::NoError || code == QSerialPort::TimeoutError)
        return;
    // One report per failure: the port keeps its error until it is closed.
    if (m_failed.exchange(true))
        return;
    iotrace::warning(m_complex->tracer(), QStringLiteral("emit serial port error: %1").arg(code));
    emit signalErrorSerialPort(code);
}

namespace {

// The port's code for a failed read or write of its descriptor, as the port itself reports it:
// a line that went away is a resource error.
int ioErrorCode(int error, QSerialPort::SerialPortError otherwise)
{
    return error == EIO || error == ENXIO || error == EBADF || error == ENODEV ? QSerialPort::ResourceError : otherwise;
}

} // namespace

bool MelsecReader::waitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            onPortError(ioErrorCode(errno, QSerialPort::UnknownError));
            return false;
        }
        if (n == 0)
            return false;
        // A hung-up line with bytes still waiting gives them first.
        if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & events))) {
            onPortError(QSerialPort::ResourceError);
            return false;
        }
        return true;
    }
}

QByteArray MelsecReader::transact(QSerialPort& port, const QByteArray& frame, const QString& text)
{
    // The exchange goes straight through the port's descriptor (the port has no event loop on
    // this thread to serve): a buffered write and a readiness wait each would add system calls
    // to every request, which the link's rate feels.
    const int fd = static_cast<int>(port.handle());
    // Whatever came late for an earlier request is not this one's answer.
    ::tcflush(fd, TCIFLUSH);
    // The monitor's lines (the last answer's and this frame's) are written once the frame is on
    // its way, while the station answers; the page shows them in the order of the exchanges.
    const auto whole = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::write(fd, frame.constData() + sent, static_cast<size_t>(frame.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            monitor(text, iotrace::kWarning);
            onPortError(ioErrorCode(errno, QSerialPort::WriteError));
            return {};
        }
        // A full output buffer: wait for room, at most a second in all, then read what comes.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(whole - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !waitFor(fd, POLLOUT, static_cast<int>(left))) {
            if (m_failed) {
                monitor(text, iotrace::kWarning);
                return {};
            }
            break;
        }
    }
    monitor(text, iotrace::kWarning);
    return readAnswer(port);
}

QByteArray MelsecReader::readAnswer(QSerialPort& port)
{
    const int fd = static_cast<int>(port.handle());
    QElapsedTimer whole;
    whole.start();
    char buffer[kAnswerLimit + 1];
    int size = 0;
    for (;;) {
        // Up to a second for each part of the answer.
        if (!waitFor(fd, POLLIN, 1000)) {
            if (m_failed)
                return {};
            monitor(QStringLiteral("Rx: read message timeout!"), iotrace::kError);
            return {};
        }
        const ssize_t n = ::read(fd, buffer + size, static_cast<size_t>(kAnswerLimit + 1 - size));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // End of file on a terminal: its other side is gone.
            onPortError(n == 0 ? int(QSerialPort::ResourceError) : ioErrorCode(errno, QSerialPort::ReadError));
            return {};
        }
        size += static_cast<int>(n);
        if (size > kAnswerLimit) {
            monitor(frameToText(QStringLiteral("Rx: "), QByteArray(buffer, kAnswerLimit)), iotrace::kError);
            monitor(QStringLiteral("Rx: read bad message!"), iotrace::kError);
            return {};
        }
        if (size >= 2 && buffer[size - 2] == '\r' && buffer[size - 1] == '\n') {
            QByteArray answer(buffer, size);
            // Its line follows the next frame out (or the cycle's end).
            writeHeard();
            m_heard = answer;
            return answer;
        }
        if (whole.elapsed() >= 3000 || m_failed) {
            monitor(QStringLiteral("Rx: read bad message!"), iotrace::kError);
            return {};
        }
    }
}

void MelsecReader::writeHeard()
{
    if (m_heard.isEmpty())
        return;
    iotrace::line(m_monitor, frameToText(QStringLiteral("Rx: "), m_heard), iotrace::kInfo);
    m_heard.clear();
}

void MelsecReader::monitor(const QString& text, ulvo::TraceColor color)
{
    writeHeard();
    iotrace::line(m_monitor, text, color);
}

void MelsecReader::run()
{
    iotrace::log(m_complex->tracer(), QStringLiteral("Чтение данных запущено..."));
    QSerialPort port;
    if (!openPort(port)) {
        emit signalErrorSerialPort(QSerialPort::OpenError);
        iotrace::error(m_complex->tracer(), QStringLiteral("Ошибка открытия порта..."));
        m_failed = false;
        return;
    }
    const int period = m_complex->pollingPeriod();
    QElapsedTimer signalTimer, cycleTimer, durationTimer;
    signalTimer.start();
    cycleTimer.start();
    durationTimer.start();
    // The request frames and their monitor lines, made again only when the list of requests
    // changes: every cycle sends the same ones.
    struct Out {
        QByteArray frame;
        QString text;
    };
    QVector<Out> out;
    quint64 outVersion = 0;
    while (!m_failed && m_run) {
        if (period > 0) {
            const int step = std::max(1, period / 100);
            while (m_run && cycleTimer.elapsed() < period)
                QThread::msleep(static_cast<unsigned long>(step));
            if (!m_run)
                break;
        }
        quint64 version = 0;
        const QVector<MelsecRequest> requests = m_polls.beginCycle(cycleTimer, durationTimer, &version);
        if (version != outVersion || out.size() != requests.size()) {
            out.clear();
            out.reserve(requests.size());
            for (const MelsecRequest& r : requests) {
                Out o;
                if (r.letter == 'D') {
                    o.frame = readFrame2C(r.station, 'D', r.number);
                    o.text = frameToText(QStringLiteral("Tx: "), o.frame);
                }
                out.append(std::move(o));
            }
            outVersion = version;
        }
        for (int index = 0; index < requests.size(); ++index) {
            const MelsecRequest& r = requests[index];
            if (!m_run || m_failed)
                break;
            // Only data registers are polled: the driver takes no other answer form.
            if (r.letter != 'D')
                continue;
            Answer a = parseAnswer(transact(port, out[index].frame, out[index].text), r.station);
            // A late answer to the request before may arrive first: the station's own may follow.
            if (a.kind == AnswerKind::Foreign && !m_failed)
                a = parseAnswer(readAnswer(port), r.station);
            if (a.kind == AnswerKind::Skip)
                continue;
            MelsecMessage m;
            m.station = r.station;
            m.letter = 'D';
            m.number = r.number;
            m.valid = a.kind == AnswerKind::Value;
            m.value = m.valid ? a.value : 0;
            m.time = TimeUlvo::systemTime();
            m_polls.push(m);
        }
        writeHeard();
        m_polls.endCycle(durationTimer);
        if (signalTimer.elapsed() >= 200) {
            if (m_polls.hasMessages())
                emit signalReadyMessages();
            signalTimer.restart();
        }
        if (period <= 0 && requests.isEmpty())
            QThread::msleep(10);
    }
    writeHeard();
    if (port.isOpen()) {
        disconnect(&port, nullptr, this, nullptr);
        port.close();
        iotrace::log(m_complex->tracer(), QStringLiteral("Serial port %1 close").arg(m_complex->portName()));
    }
    m_failed = false;
    iotrace::log(m_complex->tracer(), QStringLiteral("Чтение данных остановлено..."));
}

} // namespace melsec
