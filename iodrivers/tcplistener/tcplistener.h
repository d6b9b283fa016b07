#pragma once
// IoTcpListener: one complex is one listening TCP port; each module stands for one expected
// client (which host and port may connect, how its stream is cut into messages); each input
// decodes its own field of every message. Everything runs on the device thread.
//
// Complex status: 3 working, 2 error, 1 no link (options refused, listening failed), 0 off.
// Module status: 7 working, 6 waiting, 5 silent, 4 connection lost, 3 no link, 2 an input's field
// outside the messages, 1 message length error, 0 off.
#include "iodrivers/tcplistener/messageframer.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/meterparameter.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace tcplistener {

class IoModule;

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    bool startListening();
    IoModuleList& modules() { return m_modules; }
    const QTcpServer& server() const { return m_server; }

public slots:
    void newConnection();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
    int m_ticks = 0;
    int m_listenPort = 0;
    bool m_optionsOk = false;
    QTcpServer m_server;
    IoModuleList m_modules;
};

// One accepted connection: reads the socket, cuts messages, stamps them and hands them to the
// module.
class DataReader : public QObject {
    Q_OBJECT
public:
    DataReader(IoModule* module, QTcpSocket* socket, int messageLength, IoExternalData::TypeData lengthType);
    ~DataReader() override;

    int readCount() const { return m_readCount; }
    int lastLength() const { return m_lastLength; }
    double messagePeriod() const { return m_period; }
    bool isConnected() const { return m_state == QAbstractSocket::ConnectedState; }
    QString peer() const { return QStringLiteral("%1:%2").arg(m_peerAddress).arg(m_peerPort); }

signals:
    void disconnected();
    void error(QString text);
    void errorMessageLength(int length);

private slots:
    void socketReadData();
    void socketError(QAbstractSocket::SocketError);
    void socketStateChanged(QAbstractSocket::SocketState state);
    void slotDisconnected();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    IoModule* m_module;
    QPointer<QTcpSocket> m_socket;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    QAbstractSocket::SocketState m_state;
    MessageFramer m_framer;
    QElapsedTimer m_clock;   // the monotonic clock of message stamps
    qint64 m_lastStamp = -1000000;
    qint64 m_baseStamp = 0;
    TimeUlvo m_lastTime;
    TimeUlvo m_baseTime;
    double m_period = 0;
    int m_readCount = 0;
    int m_lastLength = 0;
    int m_timerId = 0;
};

class IoInput;

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    // Seconds of silence before a client is said to be silent, and before it is cut off, when the
    // options give none.
    static constexpr int kDefaultSilence = 120;
    static constexpr int kDefaultBreak = 360;

    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    bool acceptConnection(QTcpSocket* socket);
    void onClientMessage(const char* data, int length, const TimeUlvo& time);
    void disconnectClient();
    bool isClientConnected() const { return m_reader && m_reader->isConnected(); }
    int moduleStatus() const { return m_status; }
    int messageCount() const { return m_messages; }
    DataReader* reader() const { return m_reader; }

public slots:
    void socketDisconnected();
    void socketError(QString text);
    void messageErrorLength(int length);

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void publish(int status);
    void resetConnection();
    void dropReader();
    void markInputsUnknown();
    bool refuse(const QString& message);
    IoComplex* listenerComplex() const { return static_cast<IoComplex*>(complex()); }

    ulvo::ITraceTable* m_table = nullptr;
    IoInputList m_inputs;
    int m_status = 0;
    int m_timerId = 0;
    int m_silence = 0;
    int m_silenceLimit = kDefaultSilence;
    int m_breakLimit = kDefaultBreak;
    QString m_sourceHost = QStringLiteral("any");
    quint16 m_sourcePort = 0;
    DataReader* m_reader = nullptr;
    int m_messageLength = 0;
    IoExternalData::TypeData m_lengthType = IoExternalData::UnknownType;
    int m_messages = 0;
    bool m_inputsCreated = false;
    int m_idleTicks = 0;
    int m_sincePublished = 0;
    MeterParameter m_meter;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}
    void markUnknown(const TimeUlvo& time);

protected:
    void onStarted() override;
    bool applyOptions() override;
};

// The external data an input's address and type text name (S7 form, byte offset, or byte.bit);
// an unknown type when the combination is refused.
IoExternalData inputAddress(const QString& address, const QString& type);
// A length type name of the options ("BYTE", "S7:WORD", "typeCPP_UINT", ...); unknown otherwise.
IoExternalData::TypeData lengthTypeFromName(const QString& name);

} // namespace tcplistener
