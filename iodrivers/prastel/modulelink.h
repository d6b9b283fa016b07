#pragma once
// The link of a module that reads a service over a TCP connection of its own, shared by the
// Prastel and Domvar drivers: the connection's life, the one-second watchdog with its silence
// (120 s: silence, over 360 s: drop) and reconnection (61 s) rules, and the status codes:
//   5 working, 4 waiting for the answer, 3 connecting, 2 silence, 1 no link, 0 off.
// What a driver speaks on the connection, its tables and texts stay in the driver's module
// (LinkHooks).
//
// ServiceComplex: the complex of such a driver: the service's address, its modules, the
// one-second republication of its status.
//
// Threads: the device thread.
#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/meterparameter.h"

#include <QTcpSocket>
#include <QTimer>

#include <initializer_list>
#include <utility>

namespace prastel {

// A request field taken from the options: not empty, at most 64 characters, none of ",", ":"
// or a control character (which would let an option forge the request).
bool isSafeField(const QString& text);

// The status texts and states of a link module (and their 8-bit captions).
void fillLinkStates(PropertyDiscreteParameter& property);
QString linkStatusText(int code);
// The status texts and states of a service complex: 3 working, 2 error, 1 no link, 0 off.
void fillServiceStates(PropertyDiscreteParameter& property);

class ServiceComplex : public IoComplexBase {
    Q_OBJECT
public:
    ServiceComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~ServiceComplex() override;

    void fillDiagStates(PropertyDiscreteParameter& property) override { fillServiceStates(property); }
    IoModuleList& modules() { return m_modules; }
    QString hostText() const { return QStringLiteral("%1:%2").arg(m_sourceIp).arg(m_sourcePort); }
    const QString& sourceIp() const { return m_sourceIp; }
    int sourcePort() const { return m_sourcePort; }

protected:
    void onStarted() override;
    void onStoped() override;
    void timerEvent(QTimerEvent* event) override;
    // "source_ip" and "source_port" (each missing one traced by `report`); false when one is wrong.
    bool readService(const std::function<void(const QString&)>& report);

private:
    int m_timerId = 0;
    IoModuleList m_modules;
    QString m_sourceIp;
    int m_sourcePort = 0;
};

class LinkHooks {
public:
    virtual ~LinkHooks() = default;
    // The link came up: create the inputs, write the request (or nothing).
    virtual void linkUp(QTcpSocket* socket) = 0;
    // Received bytes; false when the stream is out of step (the link is then closed).
    virtual bool linkBytes(const QByteArray& bytes) = 0;
    // The link went down: drop the inputs, clear the meters and the figures.
    virtual void linkDown() = 0;
    // The first second of silence: inputs Unknown, meters cleared.
    virtual void linkSilent() = 0;
    // The silence line of every 10 s.
    virtual QString silenceText(int seconds) = 0;
    // Before a new attempt: the options again, the meters opened; false keeps the link down.
    virtual bool linkReapply() = 0;
    // The watchdog's figures: while connected the seconds of silence, else the seconds to the
    // next attempt.
    virtual void linkFigures(bool connected, int seconds) = 0;
};

class ModuleLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kSilenceLimit = 120;
    static constexpr int kBreakLimit = 360;
    static constexpr int kReconnectPause = 60;

    ModuleLink(IoModuleBase* module, LinkHooks* hooks);
    ~ModuleLink() override;

    void start(bool optionsApply);
    void stop();
    void connectToHost();
    void disconnectFromHost();
    bool isConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    int status() const { return m_status; }
    // An answer arrived: silence cleared, status 5.
    void answered();
    // A line on the module's page and, after the module's name, on the complex's page.
    void both(const QString& text, ulvo::TraceColor color);

private slots:
    void socketConnected();
    void socketDisconnected();
    void socketReadData();
    void socketError(QAbstractSocket::SocketError error);
    void onTick();

private:
    ServiceComplex* serviceComplex() const { return static_cast<ServiceComplex*>(m_module->complex()); }
    void publish(int status);

    IoModuleBase* m_module;
    LinkHooks* m_hooks;
    QTcpSocket* m_socket;
    QTimer m_tick;
    int m_status = 0;
    int m_sincePublished = 0;
    int m_silence = 0;
    int m_reconnect = 0;
    bool m_up = false;
};

// A module that reads its service over a ModuleLink: its inputs, its figures table on its page,
// the meter of its message period, and the link's status table and texts. The table's rows are
// "Смещение сообщения" and "Длина сообщения" (bytes), "Период сообщений" (ms), "Счетчик
// сообщений", the driver's own rows, and last the link's timer ("Тайм-аут подключения" in
// seconds while the link is down, "Молчание" while it is up). A driver speaks its protocol in the
// remaining hooks.
class LinkModule : public IoModuleBase, protected LinkHooks {
public:
    // A row of the figures table: its name and the suffix of its values (may be empty).
    using Row = std::pair<const char*, const char*>;
    LinkModule(const DescribeModule& record, IoComplexBase* complex, std::initializer_list<Row> ownRows);
    ~LinkModule() override;

    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override { fillLinkStates(property); }
    QString statusText(int code) override { return linkStatusText(code); }

    bool isConnected() const { return m_link.isConnected(); }
    int moduleStatus() const { return m_link.status(); }

protected:
    // The link came up: the timer row counts the silence and the inputs are made.
    void inputsUp();
    // The link went down: the timer row counts down to the next attempt, every figure shows
    // "...", the inputs go and the period meter is cleared.
    void inputsDown();
    // The first second of silence: inputs Unknown, the period meter cleared.
    void linkSilent() override;
    // The last message's offset and length while connected; the timer's seconds.
    void linkFigures(bool connected, int seconds) override;

    ulvo::ITraceTable* m_table = nullptr;
    int m_lastLength = 0;
    int m_lastOffset = 0;
    IoInputList m_inputs;
    MeterParameter m_periodMeter;
    ModuleLink m_link;

private:
    int m_timerRow;
};

} // namespace prastel
