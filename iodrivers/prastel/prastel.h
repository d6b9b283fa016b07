#pragma once
// IoPrastel: reads S7 controllers through the Prastel service. A complex is one service target
// (service host and port, controller address, rack, slot); each module is one data block read
// over its own TCP connection to the service: on connect it creates its inputs, sends one request
// for the byte range they cover, and the service then sends that range again and again at the
// polling period. Everything runs on the device thread.
//
// Complex status: 3 working, 2 error, 1 no link, 0 off.
// Module status: 5 working, 4 waiting for the answer, 3 connecting, 2 silence, 1 no link, 0 off.
#include "iodrivers/prastel/answerreader.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/meterparameter.h"

#include <QTcpSocket>
#include <QTimer>

namespace prastel {

// A request field taken from the options: not empty, at most 64 characters, none of ",", ":"
// or a control character (which would let an option forge the request).
bool isSafeField(const QString& text);

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    IoModuleList& modules() { return m_modules; }

    QString hostText() const { return QStringLiteral("%1:%2").arg(m_sourceIp).arg(m_sourcePort); }
    const QString& sourceIp() const { return m_sourceIp; }
    int sourcePort() const { return m_sourcePort; }
    const QString& plcIp() const { return m_plcIp; }
    int rack() const { return m_rack; }
    int slot() const { return m_slot; }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
    IoModuleList m_modules;
    QString m_sourceIp;
    int m_sourcePort = 0;
    QString m_plcIp;
    int m_rack = 0;
    int m_slot = 2;
};

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    void connectToHost();
    void disconnectFromHost();
    bool isConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    // First byte and length of the range the working inputs cover; length 0 when empty.
    std::pair<int, int> dataArea() const;
    QByteArray request() const { return m_request; }
    int db() const { return m_db; }
    int period() const { return m_period; }
    int moduleStatus() const { return m_status; }
    int answers() const { return m_answers; }
    const QByteArray& buffer() const { return m_buffer; }
    void onDataChange(const char* data, int end, int begin, const TimeUlvo& time);

public slots:
    void socketConnected();
    void socketDisconnected();
    void socketReadData();
    void socketError(QAbstractSocket::SocketError error);
    void onTick();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoComplex* prastelComplex() const { return static_cast<IoComplex*>(complex()); }
    void both(const QString& text, ulvo::TraceColor color);
    void publish(int status);
    void onAnswer(const Answer& answer);
    void resetLink();
    bool bindMeter(const char* key, MeterParameter& meter, const QString& what);

    ulvo::ITraceTable* m_table = nullptr;
    int m_db = 0;
    int m_period = 1000;
    int m_status = 0;
    int m_sincePublished = 0;
    QTimer m_tick;
    QTcpSocket* m_socket;
    int m_silence = 0;
    int m_reconnect = 0;
    AnswerReader m_reader;
    QByteArray m_buffer;
    QByteArray m_request;
    TimeUlvo m_lastAnswer;
    double m_answerPeriod = 0;
    int m_answers = 0;
    int m_lastLength = 0;
    int m_lastOffset = 0;
    IoInputList m_inputs;
    MeterParameter m_periodMeter;
    MeterParameter m_durationMeter;
};

class IoInput : public IoInputBase {
    Q_OBJECT
public:
    IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

protected:
    void onStarted() override;
    bool applyOptions() override;
};

} // namespace prastel
