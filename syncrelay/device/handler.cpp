/*
 * Runs the relay device around the dispatcher: it builds the store, the peer table and the client,
 * queues incoming messages, and sends answers and requests. DataReceived turns a message into a
 * record, and the queue's slot hands the records one by one to dispatchCommand. One timer ages the
 * peers and deals with requests waiting at masters; the other starts store passes, which run on a
 * thread of their own. Answers go by default to the sender that parseContext last stored, so it
 * must have run for the right record before anything is answered. The queue has its own lock, and
 * changes to the peer table are made under m_peersLock because the store thread reads it.
 */
#include "syncrelay/device/handler.h"

#include "syncrelay/device/spclient.h"

#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace syncrelay {

namespace {

constexpr int kPageLines = 15000;
constexpr int kTickMs = 15000;
// The share of the time the store thread may spend in passes asked for a master's pushed
// changes (1 in kPassShare), and the most it may spend beyond that share at a stretch (ms).
constexpr double kPassShare = 5;
// At a share of 1 in 5, credit spent down to zero takes 1250 ms to fill up again.
constexpr double kPassCreditMs = 250;
// Stations that may appear in the peer table without a master link: a bound, so that unknown
// senders cannot grow it without limit.
constexpr std::size_t kMaxPeers = 256;
// Request numbers restart at 0 before they could overflow into the negative range, where -1 means
// "no number".
constexpr std::int64_t kRequestNumberWrap = INT64_MAX - 2;

const std::uint32_t kCyan = rgb(0, 255, 255);
const std::uint32_t kErrorColour = rgb(255, 128, 128);

QByteArray projectText(const char* value)
{
    // A null pointer and the literal text NULL both count as "not set" and give an empty value.
    if (!value || std::strcmp(value, "NULL") == 0)
        return QByteArray();
    return QByteArray(value);
}

ulvo::TraceColor colourOf(std::uint32_t c)
{
    return static_cast<ulvo::TraceColor>(c);
}

// The context after the "&" that ends its service item; `found` tells whether host and service
// items were there.
QByteArray contextRest(QByteArray context, bool& found)
{
    if (context.startsWith('?'))
        context.remove(0, 1);
    found = hasItem(context, "host") && hasItem(context, "service");
    if (!found)
        return QByteArray();
    int start = 0;
    // Goes item by item, so service= inside another item's value is not taken for the key. For
    // ?host=A&service=S&x=1 the result is x=1; if service is the last item, it is empty.
    while (start <= context.size()) {
        int end = context.indexOf('&', start);
        if (end < 0)
            end = context.size();
        if (context.mid(start, end - start).startsWith("service=") || context.mid(start, end - start) == "service")
            return end < context.size() ? context.mid(end + 1) : QByteArray();
        start = end + 1;
    }
    return QByteArray();
}

// The context with every item whose key is `from` given the key `to` (values untouched).
QByteArray renameItems(const QByteArray& context, const QByteArray& from, const QByteArray& to)
{
    QList<QByteArray> items = context.split('&');
    for (QByteArray& item : items)
        if (item == from || item.startsWith(from + '='))
            item = to + item.mid(from.size());
    return items.join('&');
}

} // namespace

// The word Master follows the link, not isMaster, so a station that plays both roles is always
// titled as a master.
QString PeerStation::title() const
{
    return QStringLiteral("O") + (offline ? QStringLiteral("ff") : QStringLiteral("n")) + QStringLiteral("line ") +
           (link ? QStringLiteral("Master ") : QStringLiteral("Slave ")) + fromCp1251(host);
}

// The device's trace page and log file as RelayStore's trace.
class HandlerTrace : public RelayTrace {
public:
    explicit HandlerTrace(HandlerCommands* handler) : m_handler(handler) {}
    // Row -1 sends the text to the device page without touching the peer table; the log file is
    // reached only through log().
    void trace(const QString& text, std::uint32_t colour) override { m_handler->traceText(text, colour, -1, false); }
    void log(const QString& text) override { m_handler->appendLogLine(text); }

private:
    HandlerCommands* m_handler;
};

// ---- Construction and destruction ------------------------------------------------------------

HandlerCommands::HandlerCommands(const HandlerOptions& options, QObject* parent)
    : QObject(parent), m_options(options)
{
    // Identifies this run of the device to its peers; they only compare it.
    QString now = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    now.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Built once and sent unchanged for the whole run, which is what lets a peer recognise a
    // restart by a different time. The space is replaced so that the value stays in one piece.
    m_sessionRequest = QByteArray("cmd=getSession&time=") + now.toLatin1();

    m_eventMode = options.event == "1";
    // Values 4 and -1 silence ordinary traffic, 2 adds session records, and 3 adds both sessions
    // and what is sent to masters.
    m_traceLevel4 = options.trace == "4";
    m_traceQuiet = options.trace == "4" || options.trace == "-1";
    m_traceToMaster = options.trace == "3";
    m_traceSessions = options.trace == "3" || options.trace == "2";
    // Relays know each other by an equal service name, so stations that replicate must share the
    // same spoint: with X they all become SyncRelay_X.
    m_serviceName = "SyncRelay";
    if (!options.spoint.isEmpty())
        m_serviceName += "_" + options.spoint;
    m_serviceName.truncate(95);
    bool numberOk = false;
    const uint maxRecord = options.maxRecord.toUInt(&numberOk);
    // A value that is not a number, or is 0, leaves the member's preset limit in force.
    if (numberOk && maxRecord > 0)
        m_maxRecordBytes = maxRecord;
    // Blank entries are dropped, so a list of only commas and spaces stays empty, which
    // allowedPeer treats as "everyone".
    for (const QByteArray& peer : options.peers.split(','))
        if (!peer.trimmed().isEmpty())
            m_allowedPeers.insert(peer.trimmed());

    m_instanceName = projectText(project::GetNameInstance());
    m_projectName = projectText(project::GetName());
    m_devicePage = ulvo::Tracer::createThreadPage(kPageLines, m_serviceName.constData(), nullptr);
    m_isSlave = !options.master.isEmpty() && options.master != m_projectName;

    // Row 0 is always present and reserved for the master from the options; without one its host
    // stays empty. That lets masterIndex 0 mean "no separately bound master" everywhere.
    auto own = std::make_unique<PeerStation>();
    if (m_isSlave) {
        own->host = options.master;
        own->link = std::make_unique<MasterLink>();
        own->isMaster = true;
        own->roleWord = 0;
        own->offline = false;
    }
    if (m_devicePage && (m_isSlave || !own->host.isEmpty()))
        own->page = m_devicePage->createPage(kPageLines, own->title(), nullptr);
    m_peers.push_back(std::move(own));
    // Reads row 0 when this station is a slave, so the row has to be in the table by now.
    updateCaption();

    QString projectPath = fromCp1251(projectText(project::GetPath()));
    if (projectPath.isEmpty())
        projectPath = QDir::currentPath();
    m_folder = RelayStore::prepareFolder(projectPath);
    m_logFilePath = m_folder + QLatin1Char('/') + fromCp1251(m_projectName) + QLatin1Char('_') +
                    fromCp1251(m_serviceName) + QStringLiteral(".log");

    m_trace = std::make_unique<HandlerTrace>(this);
    m_store = std::make_unique<RelayStore>(m_folder, m_trace.get());
    m_store->setSlave(m_isSlave);
    // Called on the store thread too: the peer table's changes are made under m_peersLock.
    m_store->setMasterKeyResolver([this](int masterIndex, const QString& name) {
        std::lock_guard<std::mutex> guard(m_peersLock);
        // Index 0 and unknown rows keep the plain name. Otherwise, an alias B for the multitude A
        // of master M gives the key M::A.
        if (masterIndex <= 0 || static_cast<std::size_t>(masterIndex) >= m_peers.size())
            return name;
        const PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
        const QString remote = peer.link ? peer.link->aliases.value(name) : QString();
        return fromCp1251(peer.host) + QStringLiteral("::") + remote;
    });
    m_store->scanFolder();
    if (m_store->files().empty())
        ulvo::Tracer::traceCommonPage(QStringLiteral("Файлы МНОЖЕСТВ не найдены в каталоге "), m_folder,
                                      colourOf(kErrorColour));
    else
        m_store->loadAll();

    // Queued, so that records run from the event loop and not inside the client's read that
    // delivered them.
    connect(this, &HandlerCommands::signal_CommandsReceive, this, &HandlerCommands::slot_HandlerQueueCommands,
            Qt::QueuedConnection);
    connect(this, &HandlerCommands::signal_DataReady, this, &HandlerCommands::slot_DataReady, Qt::QueuedConnection);

    // Created once the store is loaded and the slots are connected, so that the first message
    // finds both ready. The session request below needs it as well: without a client nothing is
    // sent.
    m_client = std::make_unique<ServicePointClient>(m_serviceName, m_eventMode, this);
    if (m_isSlave)
        requestSession(0, false, true);
    m_peerTimerId = startTimer(static_cast<int>(win::scaled(kTickMs)), Qt::CoarseTimer);

    m_storer = std::make_unique<ThreadStoreMultToFile>(m_store.get());
    // The storer lives in its own thread, so Qt queues this signal and the pass runs there, not in
    // the timer event.
    connect(this, &HandlerCommands::signal_StoreAllMultToFile, m_storer.get(),
            &ThreadStoreMultToFile::slot_StoreAllMultToFile);
    m_storeTimerId = startTimer(static_cast<int>(win::scaled(kTickMs)), Qt::CoarseTimer);
    m_storer->start();

    // Announce the session on this station.
    const QByteArray host = m_instanceName;
    const QByteArray service = "rt_tyvela";
    // No record has been parsed yet, so there is no sender to default to and both host and service
    // are passed in.
    sendToPeer(m_sessionRequest, kCyan, 2, nullptr, &host, &service, nullptr, true, CmdUnknown);
}

HandlerCommands::~HandlerCommands()
{
    // The order matters: first no more messages are taken in, then the client goes, then the
    // queue, and only then the store thread and the store.
    m_closing = true;
    killTimer(m_peerTimerId);
    killTimer(m_storeTimerId);
    m_client.reset();
    {
        // Records still queued are dropped: the queue is drained only by this thread.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.clear();
    }
    // Its destructor waits for the thread, so no pass is running when the store is written for the
    // last time. The peer table is cleared after that because the store's key resolver still looks
    // up rows in it.
    m_storer.reset();
    m_store->storeAndClear();
    {
        std::lock_guard<std::mutex> guard(m_peersLock);
        m_peers.clear();
    }
    m_dataSubscriptions.clear();
    m_streamSubscriptions.clear();
    if (m_devicePage) {
        m_devicePage->release();
        m_devicePage = nullptr;
    }
}

// ---- Trace and log -------------------------------------------------------------------------------

void HandlerCommands::traceText(const QString& text, std::uint32_t colour, int peerIndex, bool alsoToLog)
{
    // The device page is the fallback for a negative or unknown row and for a row without a page.
    ulvo::ITracePage* page = m_devicePage;
    if (peerIndex >= 0 && static_cast<std::size_t>(peerIndex) < m_peers.size() &&
        m_peers[static_cast<std::size_t>(peerIndex)]->page)
        page = m_peers[static_cast<std::size_t>(peerIndex)]->page;
    if (page)
        page->trace(text, colourOf(colour));
    if (alsoToLog)
        appendLogLine(text);
}

// Opens and closes the file for each line, so what was written survives a sudden end of the
// process. If the file cannot be opened, the line is dropped without a report.
void HandlerCommands::appendLogLine(const QString& text)
{
    if (m_logFilePath.isEmpty())
        return;
    QFile file(m_logFilePath);
    if (!file.open(QIODevice::Append))
        return;
    file.write(toCp1251(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                        QStringLiteral("  ") + text) +
               "\r\n");
}

void HandlerCommands::updateCaption()
{
    QString state = QStringLiteral(" [Master");
    if (m_isSlave)
        state += QLatin1Char('=') + fromCp1251(m_peers[0]->host) + QStringLiteral(" (") +
                 (m_peers[0]->offline ? QStringLiteral("OFFLINE") : QStringLiteral("online")) + QLatin1Char(')');
    state += QStringLiteral("] ");
    const QByteArray solution = projectText(solution::GetName());
    QString caption;
    for (const QString& piece : {solution.isEmpty() ? QString() : fromCp1251(solution) + QStringLiteral(". "),
                                 fromCp1251(m_projectName) + QStringLiteral(". "), fromCp1251(m_serviceName), state}) {
        // The first piece that would exceed 256 characters ends the caption, so the later ones are
        // left out even if they would fit.
        if (caption.size() + piece.size() > 256)
            break;
        caption += piece;
    }
    ulvo::Tracer::setCaption(caption);
}

// The title is worked out from offline and link, so this has to be called after they change; a row
// without a page is skipped.
void HandlerCommands::renamePeerPage(int index)
{
    PeerStation& peer = *m_peers[static_cast<std::size_t>(index)];
    if (peer.page)
        peer.page->setName(peer.title());
}

// ---- Intake ----------------------------------------------------------------------------------------

void HandlerCommands::DataReady()
{
    // The queued signal moves the reading into this object's event loop, away from the caller's
    // stack.
    emit signal_DataReady();
}

void HandlerCommands::slot_DataReady()
{
    if (m_client && !m_closing)
        m_client->readAll();
}

void HandlerCommands::DataReceived(const ReceivedMessage& message)
{
    if (m_closing)
        return;
    // The message's texts go with the client's next read pass: the record keeps copies.
    auto copy = [](std::string_view text) { return QByteArray(text.data(), static_cast<int>(text.size())); };
    auto record = std::make_unique<CommandRecord>();
    record->data = copy(message.data);
    record->content = copy(message.content);
    record->context = copy(message.context);
    record->fromHost = copy(message.senderHost);
    record->fromService = copy(message.senderService);
    // An error answer names the command it answers after its "ERROR" item; a request names it
    // first.
    record->command = record->data.startsWith("ERROR=") ? commandIndex(itemValue(record->data, "cmd"))
                                                         : commandOfData(record->data);
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // A session request overtakes waiting records, so that the peer's role and online state
        // are current before its other commands are handled.
        if (record->command == CmdGetSession)
            m_queue.push_front(std::move(record));
        else
            m_queue.push_back(std::move(record));
        size = m_queue.size();
    }
    // One drain empties the whole queue, so with two or more records already waiting, a signal is
    // on its way or the loop is still running, and another would find nothing to do.
    if (size < 3)
        emit signal_CommandsReceive();
}

void HandlerCommands::slot_HandlerQueueCommands()
{
    for (;;) {
        std::unique_ptr<CommandRecord> record;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_queue.empty()) {
                // Asked for once the queue is empty, so that a burst of changes pushed by a master
                // ends in one store pass instead of one per record.
                if (m_pushedChange && m_storer) {
                    m_pushedChange = false;
                    m_storer->askPass();
                }
                return;
            }
            // Taken out under the lock but run without it, so that new messages can be queued
            // while a command works.
            record = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A record that a command keeps (pending at a master) has been moved out.
        dispatchCommand(record);
    }
}

bool HandlerCommands::parseContext(const CommandRecord& record)
{
    bool found = false;
    const QByteArray rest = contextRest(record.context, found);
    if (record.fromHost.isEmpty() || record.fromService.isEmpty() || !found)
        return false;
    // Who sent it is what the router stamped; the context only carries the rest.
    m_senderHost = record.fromHost;
    m_senderService = record.fromService;
    m_senderContextRest = rest;
    return true;
}

int HandlerCommands::peerIndexOf(const QByteArray& host) const
{
    // An empty host is skipped, so row 0 of a station without a master never matches.
    for (std::size_t i = 0; i < m_peers.size(); ++i)
        if (!m_peers[i]->host.isEmpty() && m_peers[i]->host == host)
            return static_cast<int>(i);
    return -1;
}

// An empty list admits every host. With a list, this station and row 0's master pass without being
// named, but masters bound by useMult have to be on it.
bool HandlerCommands::allowedPeer(const QByteArray& host) const
{
    return m_allowedPeers.isEmpty() || host == m_instanceName || m_allowedPeers.contains(host) ||
           (!m_peers.empty() && host == m_peers[0]->host && !host.isEmpty());
}

// Has a side effect: for an offline master it also sends error 17 to the current sender, so
// callers that get false must not report the failure again.
bool HandlerCommands::checkMasterOnline(int command, int masterIndex, const QByteArray& data)
{
    const PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
    if (!peer.offline)
        return true;
    RequestKeys keys;
    parseRequestKeys(fromCp1251(data), keys);
    const QString host = fromCp1251(peer.host);
    sendError(keys.multitude, keys.section, keys.id, command, 17, 1, &host, nullptr);
    return false;
}

void PendingRequestDeleter::operator()(PendingRequest* request) const noexcept
{
    if (!request)
        return;
    // The object was built by placement new, so it is destroyed by hand and its block goes back to
    // the heap it came from; a null heap means the process heap. The link's own heap must
    // therefore outlive its requests.
    request->~PendingRequest();
    if (heap)
        heap->Free(request);
    else
        HeapFree(GetProcessHeap(), 0, request);
}

PendingRequestPtr MasterLink::makePending()
{
    Heap* heap = &pendingHeap;
    void* block = pendingHeap.Alloc(sizeof(PendingRequest), HEAP_ZERO_MEMORY, HEAP_GROWABLE);
    if (!block) {
        // The null heap pointer records for the deleter that this block comes from the process
        // heap. If that allocation fails as well, the result is null and parkPending reports -1.
        heap = nullptr;
        block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PendingRequest));
    }
    if (!block)
        return PendingRequestPtr(nullptr, PendingRequestDeleter{});
    return PendingRequestPtr(new (block) PendingRequest(), PendingRequestDeleter{heap});
}

// Moves the record into the master's pending table and returns its number. On -1 the caller still
// owns the record, because the move comes after every exit that can fail.
std::int64_t HandlerCommands::parkPending(int masterIndex, std::unique_ptr<CommandRecord>& record)
{
    if (!checkMasterOnline(record->command, masterIndex, record->data))
        return -1;
    MasterLink& link = *m_peers[static_cast<std::size_t>(masterIndex)]->link;
    ++link.lastRequestNumber;
    if (link.lastRequestNumber >= kRequestNumberWrap)
        link.lastRequestNumber = 0;
    const std::int64_t number = link.lastRequestNumber;
    PendingRequestPtr pending = link.makePending();
    if (!pending)
        return -1;
    pending->record = std::move(record);
    link.pending[number] = std::move(pending);
    return number;
}

void HandlerCommands::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_peerTimerId) {
        peerTick();
        blockTick();
    }
    else if (event->timerId() == m_storeTimerId)
        emit signal_StoreAllMultToFile();
}

// One round of upkeep: work off retries, count silence, declare peers offline and settle their
// pending requests, then ask all masters for their session. Rows go from the last to the first;
// row 0 is left out when it holds no master.
void HandlerCommands::peerTick()
{
    bool handedBack = false;
    for (int i = static_cast<int>(m_peers.size()) - 1; i >= 0; --i) {
        if (i == 0 && !m_isSlave)
            break;
        PeerStation& peer = *m_peers[static_cast<std::size_t>(i)];
        if (peer.offline)
            continue;
        if (peer.link) {
            MasterLink& link = *peer.link;
            while (!link.retryNumbers.empty()) {
                const std::int64_t number = link.retryNumbers.back();
                link.retryNumbers.pop_back();
                auto it = link.pending.find(number);
                // The request may have been answered or dropped since its number was noted, so a
                // missing one is simply passed over.
                if (it == link.pending.end() || !it->second->record)
                    continue;
                PendingRequest& request = *it->second;
                const int command = request.record->command;
                if (command == CmdOpenSubsData || command == CmdOpenSubsStream) {
                    // A nonzero value keeps the dispatcher from tracing the record a second time.
                    // A subscription goes through the queue again as a new request, so its old
                    // entry is erased once the record has been moved out.
                    request.record->parked = 2;
                    {
                        std::lock_guard<std::mutex> guard(m_queueLock);
                        m_queue.push_back(std::move(request.record));
                    }
                    link.pending.erase(it);
                    handedBack = true;
                } else {
                    sendToMaster(CmdUnknown, i, request.data, true, request.context, false, false,
                                 &request.record->content, -1);
                }
            }
        }
        // The count reaches 1, 2 and 3 without effect and the fourth silent tick marks the peer
        // offline: 45 to 60 seconds after its last sign of life, before win::scaled.
        if (++peer.silentTicks <= 3)
            continue;
        // Must be set before the pending requests are handled: checkMasterOnline sends its error
        // only for a peer already marked offline.
        peer.offline = true;
        renamePeerPage(i);
        const QString label = peer.link && peer.roleWord != 0 ? QStringLiteral("Device ")
                              : peer.isMaster                 ? QStringLiteral("Master ")
                                                              : QStringLiteral("Slave ");
        traceText(label + QLatin1Char('"') + fromCp1251(peer.host) + QStringLiteral("\" OFFLINE"), kErrorColour, i, false);
        if (i == 0)
            updateCaption();
        if (peer.link) {
            // The requests are moved out first, so the link's table is already empty while they
            // are settled; those not handed back are freed at the end of this block.
            auto pending = std::move(peer.link->pending);
            peer.link->pending.clear();
            for (auto& [number, request] : pending) {
                // Also restores the original asker as the current sender, so that the error below
                // reaches the station that made the request.
                if (!request->record || !parseContext(*request->record))
                    continue;
                const int command = request->record->command;
                // A getData is not refused but queued again, to be handled with the master
                // offline. Subscriptions get the error and are queued as well; other commands get
                // the error and end here.
                if (command != CmdGetData)
                    checkMasterOnline(command, i, request->record->data);
                if (command == CmdGetData || command == CmdOpenSubsData || command == CmdOpenSubsStream) {
                    request->record->parked = 1;
                    std::lock_guard<std::mutex> guard(m_queueLock);
                    m_queue.push_back(std::move(request->record));
                    handedBack = true;
                }
            }
        }
    }
    // Offline masters are asked too: their reply is what brings them back online.
    for (std::size_t i = 0; i < m_peers.size(); ++i)
        if (m_peers[i]->isMaster)
            requestSession(static_cast<int>(i), false, false);
    if (handedBack)
        emit signal_CommandsReceive();
}

// ---- Sending -----------------------------------------------------------------------------------

void HandlerCommands::sendToPeer(const QByteArray& data, std::uint32_t colour, int kind, const QByteArray* context,
                                 const QByteArray* host, const QByteArray* service, const QByteArray* content,
                                 bool answerFlag, int command)
{
    // A null context, host or service is replaced by the current sender's. Kind 0 only traces, 2
    // is traced under m_traceSessions, and 3 also goes to the log file, though only when the text
    // is traced at all.
    QByteArray ctx = context ? *context : m_senderContextRest;
    const QByteArray to = host ? *host : m_senderHost;
    const QByteArray svc = service ? *service : m_senderService;
    int peerIndex = -1;
    if (svc == m_serviceName) {
        peerIndex = peerIndexOf(to);
        if (peerIndex >= 0) {
            const PeerStation& peer = *m_peers[static_cast<std::size_t>(peerIndex)];
            // An echoed marker has to change sides. A request marked asSlv reaches a station whose
            // row for the sender has isMaster set; its answer carries asMst, and the asker, whose
            // own row has isMaster off, then handles it as a master's.
            if (peer.link && peer.roleWord != 0) {
                if (peer.isMaster && hasItem(ctx, "asSlv"))
                    ctx = renameItems(ctx, "asSlv", "asMst");
                else if (!peer.isMaster && hasItem(ctx, "asMst"))
                    ctx = renameItems(ctx, "asMst", "asSlv");
            }
        }
    }
    if (kind != 0 && m_client)
        m_client->send(to, svc, data, content ? *content : QByteArray(), ctx);
    const bool traced = kind == 2 ? m_traceSessions : !m_traceQuiet;
    if (!traced)
        return;
    QString contentPart;
    if (content && !content->isEmpty())
        contentPart = QStringLiteral(" ;  content: ") + fromCp1251(content->mid(command == CmdFireStream ? 17 : 0, 200));
    const QString contextPart = ctx.isEmpty() ? QString() : QStringLiteral(" ;  context: ") + fromCp1251(ctx);
    const QString text = (kind == 0 ? QStringLiteral("for ")
                                    : QStringLiteral("Send ") + (answerFlag ? QStringLiteral("answer") : QStringLiteral("subscr")) +
                                          QStringLiteral(" to ")) +
                         fromCp1251(to) + QLatin1Char('\\') + fromCp1251(svc) + QStringLiteral(" >>  data: ") +
                         fromCp1251(data);
    ulvo::ITracePage* page = peerIndex >= 0 && m_peers[static_cast<std::size_t>(peerIndex)]->page
                                 ? m_peers[static_cast<std::size_t>(peerIndex)]->page
                                 : m_devicePage;
    if (page)
        page->trace(text, contextPart + contentPart, colourOf(colour));
    if (kind == 3)
        appendLogLine(text + contextPart + contentPart);
}

// Sends to the master's row, not to the current sender. With a number, the final text is also kept
// in the pending request, so that peerTick can repeat it word for word.
bool HandlerCommands::sendToMaster(int command, int masterIndex, QByteArray data, bool slaveMarker,
                                   const QByteArray& context, bool checkOnline, bool withCommand,
                                   const QByteArray* content, std::int64_t number)
{
    if (checkOnline && !checkMasterOnline(command, masterIndex, data))
        return false;
    if (withCommand)
        data = QByteArray("cmd=") + commandName(command) + data;
    PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
    if (number >= 0 && peer.link) {
        auto it = peer.link->pending.find(number);
        if (it != peer.link->pending.end()) {
            it->second->data = data;
            it->second->context = context;
        }
    }
    // The marker is added at each sending and is not part of the stored context: a resend then
    // follows the role the peer has at that time.
    const QByteArray toSend = slaveMarker && !peer.isMaster ? context + "&asSlv=1" : context;
    if (m_client)
        m_client->send(peer.host, m_serviceName, data, content ? *content : QByteArray(), toSend);
    if (m_traceToMaster)
        traceText(QStringLiteral("Send to Master: \"") + fromCp1251(peer.host) + QLatin1Char('"') + fromCp1251(data) +
                      QStringLiteral(", ") + fromCp1251(toSend),
                  rgb(255, 0, 255), masterIndex, false);
    return true;
}

// Skips the online check, since this request is how an offline master is found again. With
// withHisSlv the context starts with hisSlv=1, which tells the other side to set its role word to
// 2.
void HandlerCommands::requestSession(int masterIndex, bool slaveMarker, bool withHisSlv)
{
    const QByteArray context = QByteArray(withHisSlv ? "hisSlv=1" : "") + "&sprelay=1/" +
                               m_peers[static_cast<std::size_t>(masterIndex)]->host;
    sendToMaster(CmdUnknown, masterIndex, m_sessionRequest, slaveMarker, context, false, false, nullptr, -1);
}

void HandlerCommands::sendCommand(const QString& multitude, const QString& section, int id, int command,
                                  const QByteArray* content, unsigned block, const QString* name, int kind,
                                  bool answerFlag, unsigned level)
{
    const QByteArray text = buildCommandText(command, multitude, section, id, block, name, level);
    sendToPeer(text, kCyan, kind, nullptr, nullptr, nullptr, content, answerFlag, command);
}

// The text goes to the current sender as an answer; with kind 0 it is traced but not sent.
void HandlerCommands::sendError(const QString& multitude, const QString& section, int id, int command, int code,
                                int kind, const QString* firstArgument, const QString* address)
{
    const QByteArray text = buildErrorText(code, command, multitude, section, id, firstArgument, address);
    sendToPeer(text, kErrorColour, kind, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
}

// ---- Store thread ------------------------------------------------------------------------------

ThreadStoreMultToFile::ThreadStoreMultToFile(RelayStore* store) : m_store(store), m_creditMs(kPassCreditMs)
{
    // From here on the slots run on m_thread, and the credit is changed only there.
    moveToThread(&m_thread);
}

ThreadStoreMultToFile::~ThreadStoreMultToFile()
{
    // A pass already running is finished before wait() returns, so the object is not destroyed
    // under it.
    m_thread.quit();
    m_thread.wait();
}

void ThreadStoreMultToFile::start()
{
    m_thread.start(QThread::LowPriority);
}

void ThreadStoreMultToFile::slot_StoreAllMultToFile()
{
    // The timer's pass runs even without credit, but its time is charged like any other, which
    // delays the next asked pass.
    pass();
}

void ThreadStoreMultToFile::addCredit()
{
    // The first call has no earlier moment to measure from and only starts the clock. After that,
    // 500 ms since the last call add 100 ms of credit, up to the cap of 250.
    if (!m_creditClock.isValid()) {
        m_creditClock.start();
        return;
    }
    m_creditMs = std::min(kPassCreditMs, m_creditMs + static_cast<double>(m_creditClock.restart()) / kPassShare);
}

void ThreadStoreMultToFile::pass()
{
    addCredit();
    QElapsedTimer took;
    took.start();
    m_store->storePass();
    // The credit may drop below zero; the debt is what askedPass waits off.
    m_creditMs -= static_cast<double>(took.elapsed());
}

void ThreadStoreMultToFile::askPass()
{
    // The atomic exchange lets only the first ask queue a call; later ones are covered by it until
    // askedPass clears the flag.
    if (!m_passAsked.exchange(true))
        QMetaObject::invokeMethod(this, &ThreadStoreMultToFile::askedPass, Qt::QueuedConnection);
}

void ThreadStoreMultToFile::askedPass()
{
    addCredit();
    if (m_creditMs < 0) {
        // Still asked: further asks wait for this pass rather than queue another.
        QTimer::singleShot(static_cast<int>(std::ceil(-m_creditMs * kPassShare)), this,
                           &ThreadStoreMultToFile::askedPass);
        return;
    }
    // Cleared before the pass takes the multitudes' bytes: a change made after that asks again.
    m_passAsked = false;
    pass();
}

} // namespace syncrelay
