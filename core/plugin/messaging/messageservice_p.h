#pragma once
// The private part of MessageService: the router's client. The router calls DataReady and
// ReleaseFromRouter on threads of its own; DataReady only queues what it reads and emits
// signalDataReady, which reaches slotDataReady in the thread that owns the service (an automatic
// connection across threads queues).
#include "core/plugin/messaging/messageservice.h"
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/plugin/comdevice.h"
#include "platform/servicepoint/servicepoint.h"
#endif

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

class ULVOCORE_API MessageServicePrivate : public QObject, public IServicePointClient {
    Q_OBJECT
public:
    MessageServicePrivate();
    ~MessageServicePrivate() override;
    MessageServicePrivate(const MessageServicePrivate&) = delete;
    MessageServicePrivate& operator=(const MessageServicePrivate&) = delete;

    // Creates the router device when none is held and attaches this client; whether a channel
    // is held afterwards. A channel that was lost is given up first, with the device it came from.
    bool connectRouter();
    // The channel; connects again when there is none. Null when that failed.
    IServicePointRouter* router();
    // Detaches the channel and gives the router device back.
    void disconnectRouter();

    // One Send of the three blocks; false without a router or when the router refused it.
    bool send(const QByteArray& address, const QByteArray& service, const QByteArray& block1,
              const QByteArray& block2, const QByteArray& block3);

    // ---- IServicePointClient (router threads)
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

    // Takes every message the router holds for this client into the queue, in order; how many.
    int readWaiting();
    // The messages waiting for delivery.
    int queued() const;

    MessageService* q_ptr = nullptr;
    QString m_serverHost;
    QString m_serviceName;
    QByteArray m_routerClass;
    CoreComDevice m_device;
    // Null until connected and after the router let go.
    std::atomic<IServicePointRouter*> m_router{nullptr};

signals:
    void signalDataReady();

public slots:
    void slotDataReady();

private:
    // Guards the device object and the making of a channel (the callers' threads).
    std::mutex m_connectMutex;
    // The router let go of the channel held; the next connection starts with a fresh device.
    std::atomic<bool> m_lost{false};
    // ConnectClient runs: a DataReady without a channel yet is expected, not a fault.
    std::atomic<bool> m_connecting{false};
    // One reader of the channel at a time.
    std::mutex m_readMutex;
    mutable std::mutex m_mutex;
    QList<SPMessagePtr> m_queue;
};
