#pragma once
// The OPC side of the OPC DA server: the toolkit's service with the program's driver record, the
// class object that COM activation (here: the "hello" of a client's connection) asks for clients,
// and the thread that owns both.
//
// Threads: the GUI thread makes the thread object (and with it the driver) and starts and stops
// it; the OPC thread (a multithreaded COM apartment) creates the service, registers the class
// object, runs its event loop and tears everything down; the toolkit's I/O thread calls the
// factory and the callbacks. The client count is the only shared datum, under the factory's
// lock; every signal reaches its GUI-thread receivers queued.
#include "platform/com/unknown.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>

struct loService;
struct loCaller;
struct loTagPair;
struct VARIANT;

// The real-tag handles of the toolkit's subscription reports: ids of the tag table (never an
// address), in the toolkit's order.
using RtOpcTagList = QList<quintptr>;
Q_DECLARE_METATYPE(RtOpcTagList)

class OpcDriver;

class ServerOpcClassFactory final : public IClassFactory {
public:
    explicit ServerOpcClassFactory(OpcDriver* driver) : m_driver(driver) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    // The factory lives as long as its driver: the counts are not kept.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    long serverAdd();
    long serverRemove();
    int count() const;
    // The toolkit's call when a client object is gone.
    static void clientReleased(void* factory, loService* service, IUnknown* client);

private:
    OpcDriver* m_driver;
    long m_count = 0;
    mutable std::mutex m_lock;
};

class OpcDriver : public QObject {
    Q_OBJECT
public:
    explicit OpcDriver(QObject* parent = nullptr);
    ~OpcDriver() override;

    // 0 on success (also with a service already there), -1 on failure.
    int create(unsigned tagCapacity);
    // Asks clients to go, stops and disconnects those that stay (each phase bounded), revokes the
    // class object and destroys the service. Nothing without a service.
    void destroy();
    int countClients() const { return m_factory.count(); }
    // Read by the GUI thread (publication, cache updates) while the OPC thread makes and ends it.
    loService* service() const { return m_service.load(); }

    static void registerServer(bool showMessage);
    static void unregisterServer(bool showMessage);
    static bool isRegistered();

    // The toolkit's callbacks.
    static int readTags(const loCaller* caller, unsigned count, loTagPair* tags, VARIANT* values, WORD* qualities,
                        FILETIME* stamps, HRESULT* errors);
    static int writeTags(const loCaller* caller, unsigned count, loTagPair* tags, VARIANT* values, HRESULT* errors);
    static void subscribe(const loCaller* caller, int count, loTagPair* tags);

    // Each shutdown phase's wait (5 s, following the time scale), in ms.
    static int phaseWaitMs();

signals:
    void opcDriverCreated();
    void tagsActivated(RtOpcTagList tags);
    void tagsDeactivated(RtOpcTagList tags);
    void clientAppended();
    void clientRemoved();

private:
    friend class ServerOpcClassFactory;
    bool waitForClients(int ms);

    ServerOpcClassFactory m_factory{this};
    DWORD m_cookie = 0;
    std::atomic<loService*> m_service{nullptr};
};

class OpcDriverThread : public QThread {
    Q_OBJECT
public:
    explicit OpcDriverThread(QObject* parent = nullptr);
    ~OpcDriverThread() override;

    OpcDriver* driver() const { return m_driver; }
    // quit, then wait for the thread's end (every phase of the driver's end is bounded).
    void stop();

protected:
    void run() override;

private:
    OpcDriver* m_driver;
};
