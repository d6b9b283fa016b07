#pragma once
// MelsecReader: the serial link of one MELSEC complex. A thread of its own owns the port (made
// and destroyed inside the read loop, so it never crosses threads), asks every station for each
// requested data register once per polling period, reads the answers and queues the values for
// the complex, which takes them on the device thread (signalReadyMessages, at most every 200 ms).
// Every frame sent and received is written to the "Serial port monitor" page.
//
// The request list is copied at the start of each cycle and the run flag is tested between
// requests, so adding or removing a request, the complex's figures and a stop wait at most for
// one exchange.
#include "core/types/timeulvo.h"
#include "iodrivers/core/pollthread.h"
#include "tracing/itracepage.h"

#include <QByteArray>
#include <QList>

class QSerialPort;

namespace melsec {

class IoComplex;

struct MelsecRequest {
    int station = 0;
    quint16 number = 0;
    char letter = 'D';
    bool operator==(const MelsecRequest& o) const { return station == o.station && number == o.number && letter == o.letter; }
};

struct MelsecMessage {
    int station = 0;
    char letter = 'D';
    quint16 number = 0;
    quint16 value = 0; // 0 when not valid
    TimeUlvo time;
    bool valid = false;
};

class MelsecReader : public iodrivers::PollThread<MelsecRequest, MelsecMessage> {
    Q_OBJECT
public:
    explicit MelsecReader(IoComplex* complex);
    ~MelsecReader() override;

    // Forgets the values gathered so far.
    void dropMessages() { takeMessages(); }
    const ulvo::TracePagePtr& monitor() const { return m_monitor; }

signals:
    void signalErrorSerialPort(int code);
    void signalReadyMessages();

protected:
    void run() override;

private:
    bool openPort(QSerialPort& port);
    void onPortError(int code);
    // Sends `frame` (traced as `text`) and reads the answer.
    QByteArray transact(QSerialPort& port, const QByteArray& frame, const QString& text);
    QByteArray readAnswer(QSerialPort& port);
    // Waits up to `ms` for `events` on the port's descriptor; false on time-out or a failed line
    // (reported through onPortError).
    bool waitFor(int fd, short events, int ms);
    // A line on the monitor page, after the line of the answer heard last when it is not written.
    void monitor(const QString& text, ulvo::TraceColor color);
    // Writes the line of the answer heard last, when it is not written yet.
    void writeHeard();

    IoComplex* m_complex;
    ulvo::TracePagePtr m_monitor;
    std::atomic<bool> m_failed{false};
    QByteArray m_heard; // the last answer, while its monitor line is not written (link thread)
};

} // namespace melsec
