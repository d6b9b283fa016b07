#pragma once
// Short messages between services of the same name on the stations of a plant, carried by the
// service point router (the "ServicePoint" device that runs beside the data server).
//
// A MessageService registers with the router under its name, sends messages addressed by station
// or by a router address, and emits every message it receives as messageReceived in the thread
// that owns it. A message is three byte blocks; what they mean is the senders' affair. The forms
// of sendMessage fill them as follows (the instance name is this station's, as the router's
// other end can answer to it):
//
//   (address, QByteArray a, QByteArray b)            own name   a | instance name | b
//   (address, QString a, QString b)                  own name   a | instance name | b
//   (address, QString a, QString b, QString c)       own name   b | a             | c
//   (address, service, QByteArray a, QByteArray b)   service    a | instance name | b
//   (station, QByteArray a, QByteArray b)            own name   a | instance name | b
//   (station, service, QByteArray a, QByteArray b)   service    a | instance name | b
//   (station, service, QString a, QString b)         service    a | instance name | b
//
// A received message arrives as SPMessage: part1 is the sender's second block (its instance
// name as it wrote it), part2 its first block, part3 its third. senderHost and senderService say
// who sent it as the router reports it: an answer goes to senderHost (and a check of who asked
// compares it), never to a station that the blocks name. The router's own notices arrive the same
// way, with routerEvent set (and sender service "loop"); nothing else has it.
//
// Addresses, instance names and text blocks are 8-bit texts of the suite (Windows-1251); a
// service name is written as UTF-8 both when this service registers and when a message is sent
// to a service, so that a name reaches the services registered under it.
//
// Connection: the router device is created when the service is, and kept while it lives. A
// service whose router is missing, refused it, or let it go (ReleaseFromRouter) tries to connect
// again on its next send. A send answers true only when the router accepted the message; it
// answers false without sending when there is no router (and connecting again failed), the
// address is empty, or a form that sends under the own name has an empty name; a message the
// router refused is reported (critical log line) and answered false.
#include "core/ulvocore_api.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class GID_Station;
class MessageServicePrivate;

// One received message.
struct ULVOCORE_API SPMessage {
    QByteArray part1;
    QByteArray part2;
    QByteArray part3;
    // Who sent it, as the router reports it (ServicePointSender): the station (an address this
    // service can send to) and the service.
    QByteArray senderHost;
    QByteArray senderService;
    // One of the router's own notices ("onconnect", "netregister", ...).
    bool routerEvent = false;
};

using SPMessagePtr = QSharedPointer<SPMessage>;

Q_DECLARE_METATYPE(SPMessagePtr)

class ULVOCORE_API MessageService : public QObject {
    Q_OBJECT
public:
    explicit MessageService(const QString& name, QObject* parent = nullptr);
    ~MessageService() override;
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    // The forms of the table above; true when the router accepted the message.
    bool sendMessage(const QString& address, const QByteArray& a, const QByteArray& b);
    bool sendMessage(const QString& address, const QString& a, const QString& b);
    bool sendMessage(const QString& address, const QString& a, const QString& b, const QString& c);
    bool sendMessage(const QString& address, const QString& service, const QByteArray& a, const QByteArray& b);
    bool sendMessage(const GID_Station& station, const QByteArray& a, const QByteArray& b);
    bool sendMessage(const GID_Station& station, const QString& service, const QByteArray& a, const QByteArray& b);
    bool sendMessage(const GID_Station& station, const QString& service, const QString& a, const QString& b);

    // The router address of a station: the configuration server's name for station 1, this
    // station's instance name for this station and station 0, the project of a server station,
    // "<project>_4_<identifier>" for a client station; empty (with a critical log line) for the
    // empty identifier, an unknown station or one without the option "project".
    static QString addressFromGidStation(const GID_Station& station);

protected:
    // A service whose router device is of the class `routerClass` (the public constructor:
    // "ServicePoint").
    MessageService(const QString& name, const QByteArray& routerClass, QObject* parent);

signals:
    // Each received message, oldest first, in the thread that owns the service.
    void messageReceived(SPMessagePtr msg);

private:
    friend class MessageServicePrivate;
    MessageServicePrivate* d_ptr;
};
