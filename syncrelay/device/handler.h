#pragma once
// HandlerCommands: the synchronisation device's command handler. It holds the multitudes (through
// RelayStore), the table of the stations it talks to (its master and its slaves), the service point
// client, the queue of received messages and the store thread.
//
// Threads and locks:
// - The device thread runs the handler: construction, every read, the dispatcher, every send and
//   the 15 s peer tick. `DataReady` comes on the router's thread and only emits a queued signal.
// - The store thread (ThreadStoreMultToFile, low priority) writes the changed multitudes every
//   15 s (RelayStore::storePass), and also once the device thread has handled a burst of changes
//   a master pushed (see m_pushedChange).
// - Locks: `m_queueLock` guards the command queue; the store's table lock comes before any
//   multitude's own lock.
// Timers (heartbeat aside) follow the process's time scale.
//
// Who sent a message is the sender the router stamps on it. The context's "host=" and
// "service=" only say where the sender wants answers and are never trusted for a check: a slave
// takes master traffic only from its own configured or bound master, terminate and useMult only
// from this station, and an optional allow-list (option "peers", comma-separated station names;
// empty: any station) bounds who may talk to the device at all. The option "maxrecord" bounds the
// size of a record received in blocks (bytes; default 64 MiB).
#include "runtime/heap.h"
#include "syncrelay/device/spowner.h"
#include "syncrelay/relaystore.h"
#include "syncrelay/requesttext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ulvo {
class ITracePage;
}

namespace syncrelay {

// One received message waiting for the dispatcher.
struct CommandRecord : ModuleObject {
    QByteArray data;
    QByteArray content;
    QByteArray context;
    QByteArray fromHost;    // the sender the router stamped
    QByteArray fromService;
    std::uint8_t parked = 0; // 0 new; 1 handed back (master offline); 2 handed back by the retry step
    int command = CmdUnknown;
};

// A request forwarded to a master, waiting for the master's answer. It lives in its link's heap
// of pending requests (or the process heap when that heap could not be made).
struct PendingRequest {
    std::unique_ptr<CommandRecord> record;
    QByteArray data;
    QByteArray context;
};

// Gives a pending request's memory back to the heap it came from.
struct PendingRequestDeleter {
    Heap* heap = nullptr; // null: the process heap
    void operator()(PendingRequest* request) const noexcept;
};
using PendingRequestPtr = std::unique_ptr<PendingRequest, PendingRequestDeleter>;

struct MasterLink : ModuleObject {
    QHash<QString, QString> aliases; // local name -> the multitude's name at the master
    QString sessionTime;
    std::int64_t lastRequestNumber = 0;
    // The pending requests' own heap: made with the first of them, gone with the last (so an idle
    // link holds no memory for them). Declared before `pending`, which goes first.
    Heap pendingHeap;
    std::map<std::int64_t, PendingRequestPtr> pending;
    // A pending request in `pendingHeap` (the process heap when that cannot be made); null when
    // no memory is left.
    PendingRequestPtr makePending();
    std::vector<std::int64_t> retryNumbers;
};

struct PeerStation : ModuleObject {
    std::unique_ptr<MasterLink> link;
    QByteArray host;
    bool isMaster = false;
    int roleWord = 1;
    bool offline = true;
    int silentTicks = 0;
    ulvo::ITracePage* page = nullptr;
    QString title() const;
};

struct Subscription : ModuleObject {
    QByteArray host, service, context;
    QString name, multitude, section;
    int level = 0;
    int peer = -1;
};

// The device options.
struct HandlerOptions {
    QByteArray master; // the master station; empty or the project's name: no master
    QByteArray trace;  // "1" default; "2"/"3" sessions; "3" to master; "4"/"-1" quiet
    QByteArray event;  // "1": event mode of the router
    QByteArray spoint; // suffix of the service name
    QByteArray peers;  // allow-list of stations, comma-separated; empty: any
    QByteArray maxRecord; // largest record in a file of its own, in bytes (default 64 MiB)
};

class ThreadStoreMultToFile;
class ServicePointClient;

class HandlerCommands : public QObject, public ServicePointClientOwner, public ModuleObject {
    Q_OBJECT
public:
    // Runs on the device thread: reads the project environment, prepares the multitude folder,
    // loads the multitudes, attaches to the router, starts the timers and the store thread and
    // announces its session.
    HandlerCommands(const HandlerOptions& options, QObject* parent = nullptr);
    // Stores every multitude; the store thread ends first. Device thread.
    ~HandlerCommands() override;

    // ---- ServicePointClientOwner
    void DataReceived(const ReceivedMessage& message) override;
    void DataReady() override;

    // Trace and log of the device (device page; log file in the multitude folder).
    void traceText(const QString& text, std::uint32_t colour, int peerIndex, bool alsoToLog);
    void appendLogLine(const QString& text);

signals:
    void signal_DataReady();
    void signal_CommandsReceive();
    void signal_StoreAllMultToFile();

private slots:
    void slot_HandlerQueueCommands();
    void slot_DataReady();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class HandlerTrace;

    // Intake and liveness.
    bool parseContext(const CommandRecord& record);
    std::int64_t parkPending(int masterIndex, std::unique_ptr<CommandRecord>& record);
    void peerTick();
    int peerIndexOf(const QByteArray& host) const;
    void renamePeerPage(int index);
    void updateCaption();

    // Dispatcher.
    bool dispatchCommand(std::unique_ptr<CommandRecord>& record);
    void runCommand(int command, std::unique_ptr<CommandRecord>& holder, RequestKeys& keys, bool fromMaster,
                    bool hasMasterLink, bool& releaseRecord, QString& firstArgument);
    void commandGetSession(CommandRecord& record, const RequestKeys& keys, bool fromMaster, bool hasMasterLink);
    void commandEnumMult(bool fromMaster);
    void commandUseMult(const CommandRecord& record, RequestKeys& keys, QString& firstArgument);
    void commandGetListEmptyId(const CommandRecord& record, RequestKeys& keys, bool fromMaster);
    void commandFireStream(std::unique_ptr<CommandRecord>& holder, RequestKeys& keys, bool fromMaster,
                           bool& releaseRecord);
    QString listFreeIds(const Multitude& multitude) const;
    void commandTerminate(const CommandRecord& record);
    bool checkMasterOnline(int command, int masterIndex, const QByteArray& data);
    void relayMasterError(const CommandRecord& record, std::unique_ptr<CommandRecord>& holder);
    void resubscribeMaster(int masterIndex, bool isNewSession);

    // Data commands (addData, changeData, dataToNewId, deleteData, getData, enumSectAtMult).
    void handleDataCommand(int command, std::unique_ptr<CommandRecord>& holder, RequestKeys& keys,
                           int masterIndex, bool& releaseRecord);
    int storeRecordLocal(Multitude& multitude, QByteArray& content, int command, RequestKeys& keys);
    int moveData(Multitude& multitude, const RequestKeys& keys);
    int deleteLocal(Multitude* multitude, RequestKeys& keys);
    bool parseAddressElement(Multitude& multitude, MultitudeSection*& section, QString& text, int& first, int& last,
                             int command, bool create, int kind, bool markChanged);
    int answerSectionList(Multitude* multitude, const QString& name);
    int answerGetDataLocal(Multitude& multitude, const RequestKeys& keys);
    int answerGetData(Multitude& multitude, const QStringList& sections, unsigned block, bool answerFlag,
                      bool reportMissing, const QString& requestMultitude);

    // Master links: names, forwarded requests and their answers.
    QString localNameOf(int masterIndex, const QString& remote) const;
    QString remoteNameOf(int masterIndex, const QString& local) const;
    QByteArray buildForwardData(int masterIndex, const RequestKeys& keys, unsigned block, unsigned level,
                                bool withName) const;
    std::int64_t contextSequence(bool subscriptionKey) const;
    std::int64_t matchMasterAnswer(int masterIndex, bool subscriptionKey, bool drop, QByteArray* content,
                                   QString* name = nullptr);
    void dropPending(MasterLink& link, std::int64_t number);
    bool isReplicated(const QString& name, int masterIndex) const;

    // Records from a master and change notification.
    int acceptBlockAdd(Multitude& multitude, RequestKeys& keys, QByteArray& content, bool& lastChunk, bool notify);
    int storeRecord(Multitude& multitude, const QString& section, int id, const QByteArray& data);
    // With `fileSection` the record lives in a file of its own and goes to every subscriber by block
    // transfer instead of as content.
    void notifySubscribers(Multitude& multitude, const QString& section, int id, int command, const QByteArray& content,
                           unsigned level, const QString& originatorName, MultitudeSection* fileSection = nullptr);

    // Records kept in files of their own, moved in blocks of 10240 bytes.
    // `fromMaster`: the blocks are a master's push or answer to this station's copy; the record is
    // then reserved as new or changed by what the copy holds, and the status replies go to the master.
    // `masterReply`: the master's status for a packet this station relayed (`content`) for the
    // sender of the message; the master's status then decides, and goes on to that sender.
    bool receiveBlockCat(Multitude& multitude, RequestKeys& keys, const QByteArray& content, int command, int& result,
                         bool fromMaster = false, const QByteArray* masterReply = nullptr);
    // A block of a client for a multitude of a master, before it is forwarded: true when it is to
    // be dropped (its sender's transfer was taken over); a second sender's block takes the transfer
    // over ("W" packet, the first sender is told to abort).
    bool relayBlockCat(Multitude& multitude, const RequestKeys& keys, QByteArray& content, int command);
    void sendBlockCat(MultitudeSection& section, int id, int command, const QByteArray* reply, const QByteArray& host,
                      const QByteArray& service, const QByteArray& context);
    // A status the master sends of its own about a transfer this station relays for a client (no
    // answer to a relayed block): 1 holds it, 2 and above while held let the sender go on, below 0
    // ends it here and at the sender.
    void masterStatusOfRelay(Multitude& multitude, MultitudeSection& section, int id, const QByteArray& content);
    // Ends a block transfer that failed: the slot made for its record goes when it holds none.
    void endFailedAssembly(Multitude& multitude, MultitudeSection& section, int id);
    void blockTick();

    // Subscriptions.
    int handleSubscription(const QString& multitudeName, QStringList sections, int command, QString& answerAddress,
                           const QString& name, int level, CommandRecord* record,
                           std::unique_ptr<CommandRecord>* holder, bool& releaseRecord, int subscriptionIndex,
                           const RequestKeys& keys);
    bool subscribeAtMaster(Multitude& multitude, int masterIndex, bool stream, bool force);
    QString subscribedSectionsText(const Multitude& multitude, bool stream) const;
    void requestEmptyIds(Multitude& multitude, int masterIndex, const QString& nameAtMaster);

    // Sending.
    void sendToPeer(const QByteArray& data, std::uint32_t colour, int kind, const QByteArray* context,
                    const QByteArray* host, const QByteArray* service, const QByteArray* content, bool answerFlag,
                    int command);
    bool sendToMaster(int command, int masterIndex, QByteArray data, bool slaveMarker, const QByteArray& context,
                      bool checkOnline, bool withCommand, const QByteArray* content, std::int64_t number);
    void requestSession(int masterIndex, bool slaveMarker, bool withHisSlv);
    void sendCommand(const QString& multitude, const QString& section, int id, int command, const QByteArray* content,
                     unsigned block, const QString* name, int kind, bool answerFlag, unsigned level);
    void sendError(const QString& multitude, const QString& section, int id, int command, int code, int kind,
                   const QString* firstArgument, const QString* address);

    bool allowedPeer(const QByteArray& host) const;

    HandlerOptions m_options;
    bool m_closing = false;
    QByteArray m_serviceName;
    QByteArray m_sessionRequest;
    QByteArray m_instanceName;
    QByteArray m_projectName;
    bool m_isSlave = false;
    bool m_eventMode = false;
    bool m_traceQuiet = false;
    bool m_traceSessions = false;
    bool m_traceToMaster = false;
    bool m_traceLevel4 = false;
    QSet<QByteArray> m_allowedPeers;

    ulvo::ITracePage* m_devicePage = nullptr;
    QString m_folder;
    QString m_logFilePath;
    std::unique_ptr<RelayTrace> m_trace;
    std::unique_ptr<RelayStore> m_store;

    std::mutex m_queueLock;
    std::deque<std::unique_ptr<CommandRecord>> m_queue;

    // The message being handled.
    QByteArray m_senderHost;
    QByteArray m_senderService;
    QByteArray m_senderContextRest;
    int m_senderPeerIndex = -2;
    int m_resultCode = ResultNoAnswer;
    QString m_answerAddress;

    // Changed on the device thread only; the store thread reads hosts and aliases (file keys) under
    // m_peersLock, which every change of the table, a link or its aliases takes.
    mutable std::mutex m_peersLock;
    std::vector<std::unique_ptr<PeerStation>> m_peers;
    std::vector<std::unique_ptr<Subscription>> m_dataSubscriptions;
    std::vector<std::unique_ptr<Subscription>> m_streamSubscriptions;

    std::unique_ptr<ServicePointClient> m_client;
    // Records being received in blocks: multitude, section, id.
    struct AssemblyPlace {
        QString multitude;
        QString section;
        int id;
    };
    std::vector<AssemblyPlace> m_assemblies;
    std::uint32_t m_maxRecordBytes = 64u << 20;
    int m_peerTimerId = 0;
    int m_storeTimerId = 0;
    // A master pushed a change of a multitude this station copies since the queue was last empty.
    // Once the queue is drained the store thread is asked for a pass, so that the copy is on the
    // disk soon after the burst rather than up to a store period later; changes that come while
    // that pass writes go with the one after it.
    bool m_pushedChange = false;
    std::unique_ptr<ThreadStoreMultToFile> m_storer;
};

// Writes the multitude files on a thread of its own.
class ThreadStoreMultToFile : public QObject, public ModuleObject {
    Q_OBJECT
public:
    explicit ThreadStoreMultToFile(RelayStore* store);
    // Asks the thread to quit and waits for it.
    ~ThreadStoreMultToFile() override;
    void start();
    // Asks for a store pass soon; from any thread. Asks made before that pass begins are one, and
    // a change made while a pass writes asks for the next, which takes every change made
    // meanwhile. Asked passes keep the thread writing a fifth of the time at most over a while:
    // a burst is written at once, but changes streaming in one by one do not rewrite their
    // multitude once per change.
    void askPass();

public slots:
    void slot_StoreAllMultToFile();

private:
    void askedPass();
    void pass();
    void addCredit();

    RelayStore* m_store;
    QThread m_thread;
    std::atomic<bool> m_passAsked{false};
    // Store thread only. The time (ms) the thread may still spend in passes before an asked pass
    // waits: a fifth of the time that goes by is added, up to a bound, and every pass takes its
    // own time off; an asked pass waits while it is below 0.
    double m_creditMs;
    QElapsedTimer m_creditClock;
};

} // namespace syncrelay
