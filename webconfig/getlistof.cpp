/*
 * Answers paged searches and counts over a copy of the parameter list while the list itself may
 * change. Under the lock a request lets prepareLocked() bring the list, snapshot and folder index
 * up to date, then takes a shared pointer to the snapshot and a query of its own and scans without
 * the lock. Where one page ended is kept in the page cache for the next, if cacheStillFor() finds
 * query and snapshot unchanged. listChanged() marks the snapshot stale and notifies the websocket
 * clients.
 */
#include "webconfig/getlistof.h"

#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describeparameterlistobject.h"
#include "web/http/httpresponse.h"
#include "web/jsonforms.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

using webconfig::ParamEntry;
using webconfig::ParamQuery;

namespace {

// The first test that holds decides the letter; 'x' is left for a type that none of them knows.
char kindOf(const DescribeParameter& parameter)
{
    if (parameter.isAnalog())
        return 'a';
    if (parameter.isDiscrete())
        return 'd';
    if (parameter.isString())
        return 's';
    if (parameter.isOutflow())
        return 'o';
    return 'x';
}

std::uint32_t folderNumber(const GID_Folder& folder) { return folder.isEmpty() ? webconfig::kRootFolder : folder.toUINT(); }

// The outcome of one scan of the snapshot.
enum class Scan { Done, ListEnded, TooLong };

// Scans from `position` on, calling `hit` for every match until it answers false; the position
// after the last examined entry comes back in `position`.
template <class Hit>
Scan scan(const std::vector<ParamEntry>& entries, const ParamQuery& query, std::size_t& position,
          const QElapsedTimer& clock, Hit hit)
{
    while (position < entries.size()) {
        // The position moves on before the tests, so a hit that stops the scan leaves it just
        // behind that entry, where the next page goes on.
        const ParamEntry& entry = entries[position++];
        if (query.matches(entry) && !hit(entry))
            return Scan::Done;
        // The clock is read once per 64 positions to keep its cost low. A single slow match is not
        // interrupted; the limit is noticed at the next reading.
        if ((position & 0x3F) == 0 && clock.elapsed() > GetListOf::kScanLimitMs)
            return Scan::TooLong;
    }
    return clock.elapsed() > GetListOf::kScanLimitMs ? Scan::TooLong : Scan::ListEnded;
}

} // namespace

GetListOf::GetListOf(QObject* parent) : Controller(parent) {}

GetListOf::~GetListOf() = default;

void GetListOf::start()
{
    Controller::start();
    followList();
}

// The list object that reports the list's appends and changes lives on the controller's thread,
// whose message loop delivers them; requests on other threads ask for it there.
void GetListOf::followList()
{
    if (m_follower)
        return;
    m_follower = new DescribeParameterListObject(this);
    if (!m_follower->create()) {
        // After a failure m_follower is null and m_following still false, so prepareLocked() can
        // ask again when it next makes the list.
        delete m_follower;
        m_follower = nullptr;
        return;
    }
    m_following = true;
    connect(m_follower, &DescribeParameterListObject::describeAppended, this, &GetListOf::params_describeAppended);
    connect(m_follower, &DescribeParameterListObject::describeChanged, this, &GetListOf::params_describeChanged);
}

void GetListOf::ioClientConnected(QWebSocket* client)
{
    QMutexLocker lock(&m_lock);
    m_clients.insert(client);
}

void GetListOf::ioClientDisconnected(QWebSocket* client)
{
    QMutexLocker lock(&m_lock);
    m_clients.remove(client);
}

void GetListOf::appendViewLink(QJsonArray& links)
{
    links.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Менеджер параметров")},
                             {QStringLiteral("url"), QStringLiteral("/manageparams/index.html")},
                             {QStringLiteral("description"), QStringLiteral("Просмотр параметров")},
                             {QStringLiteral("img"), QStringLiteral("/img/manageparams.svg")}});
}

void GetListOf::params_describeAppended(UINT index, const DescribeParameter&) { listChanged("describeAppended", index); }

void GetListOf::params_describeChanged(UINT index, const DescribeParameter&) { listChanged("describeChanged", index); }

void GetListOf::listChanged(const char* event, UINT index)
{
    // The set is copied under the lock and used after its release, so sending does not hold up
    // requests that wait for the lock.
    QSet<QWebSocket*> clients;
    {
        QMutexLocker lock(&m_lock);
        m_stale = true;
        m_pageCache.clear();
        clients = m_clients;
    }
    if (!clients.isEmpty())
        emitData(QString::fromLatin1(event), QJsonObject{{QStringLiteral("index"), QString::number(index)}}, clients);
}

void GetListOf::prepareLocked()
{
    if (!m_list || !m_list->isCreated()) {
        m_list = std::make_unique<DescribeParameterList>();
        // Other threads may not look at m_follower, so they read the atomic m_following. Their
        // call is queued and not waited for: this thread holds m_lock, and the controller's thread
        // may be waiting for it in listChanged(), so waiting here could block both for good.
        if (!m_following) {
            if (QThread::currentThread() == thread())
                followList();
            else
                QMetaObject::invokeMethod(this, "followList", Qt::QueuedConnection);
        }
    }
    // A changed count shows an append even before the follower runs.
    if (m_stale || !m_snapshot || m_list->count() != m_listCount)
        takeSnapshotLocked();
    if (m_folders.isEmpty())
        buildFolderIndexLocked(nullptr);
}

void GetListOf::takeSnapshotLocked()
{
    // A new object is filled and swapped in at the end; searches still running keep the old
    // snapshot alive through their shared pointers.
    auto entries = std::make_shared<Snapshot>();
    const int count = m_list->count();
    // This is the list's own count, not the number of entries copied, because null records are
    // skipped below. With 10 records, one of them null, the snapshot has 9 entries; storing 9
    // would make prepareLocked() see a difference and copy the list on every request.
    m_listCount = count;
    entries->reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const DescribeParameter parameter(m_list->at(i));
        if (parameter.isNull())
            continue;
        ParamEntry entry;
        entry.name = parameter.name();
        entry.shortName = parameter.shortName();
        entry.idText = parameter.gid().toString();
        entry.folderText = parameter.gidFolder().toString();
        entry.folder = folderNumber(parameter.gidFolder());
        entry.kind = kindOf(parameter);
        entry.fold();
        entries->push_back(std::move(entry));
    }
    m_snapshot = std::move(entries);
    m_stale = false;
    m_pageCache.clear();
}

// One pass gives the (id, parent) pairs for the index and, when `folders` is given, the JSON
// records too; prepareLocked() passes null because it needs the index alone.
void GetListOf::buildFolderIndexLocked(QJsonArray* folders)
{
    DescribeFolderList list;
    QList<QPair<std::uint32_t, std::uint32_t>> pairs;
    for (const Describe& describe : list.toList()) {
        const DescribeFolder folder(describe);
        if (folder.isNull())
            continue;
        pairs.append({folderNumber(folder.gid()), folderNumber(folder.gidParent())});
        if (folders)
            folders->append(folderToJson(folder));
    }
    m_folders.build(pairs);
}

// Under the lock: whether positions found in `snapshot` for this query still belong in the page
// cache (another query, or a new snapshot, has cleared it meanwhile).
bool GetListOf::cacheStillFor(const std::shared_ptr<const Snapshot>& snapshot, int folder, const QString& filter,
                              const QString& kinds) const
{
    // Comparing pointers is enough: the caller still holds its snapshot, so a newer one cannot
    // have the same address.
    return m_snapshot == snapshot && m_last.set && m_last.folder == folder && m_last.filter == filter
           && m_last.kinds == kinds;
}

void GetListOf::answerTimeout(HttpResponse& response, const QString& filter)
{
    trace(QStringLiteral("GetListOf: a search over \"%1\" ran longer than %2 ms and was stopped")
              .arg(filter.left(webconfig::kMaxPattern))
              .arg(kScanLimitMs),
          webtrace::kWarn);
    response.setStatus(503, "Service Unavailable");
    response.write("The search took too long", true);
}

// Runs up to two scans: the first passes over the `start` matches before the page, unless the
// cache knows where they end; the second collects up to `count` matches. Both share one time
// limit, as the clock is started once.
void GetListOf::params(HttpRequest&, HttpResponse& response, int folder, uint count, uint start, QString filtr,
                       QString type, uint)
{
    QElapsedTimer clock;
    std::shared_ptr<const Snapshot> snapshot;
    std::size_t position = 0;
    bool cached = false;
    std::unique_ptr<ParamQuery> query;
    {
        QMutexLocker lock(&m_lock);
        prepareLocked();
        // The cache serves one query at a time: another folder, filter or kind text empties it,
        // another page of the same query does not.
        if (!m_last.set || m_last.folder != folder || m_last.filter != filtr || m_last.kinds != type) {
            m_last = {folder, filtr, type, true};
            m_pageCache.clear();
        }
        snapshot = m_snapshot;
        query = std::make_unique<ParamQuery>(folder, filtr, type, folder == -1 ? QSet<std::uint32_t>()
                                                                                : m_folders.below(std::uint32_t(folder)));
        if (!query->restricts())
            position = start;
        else if (start > 0) {
            // A key is the number of matches that lie before the stored position. With matches at
            // indexes 3, 7 and 12, a first page of two ends at position 8, stored under key 2; a
            // request with start=2 begins at 8 and finds 12.
            const auto hit = m_pageCache.constFind(start);
            if (hit != m_pageCache.constEnd()) {
                position = hit.value();
                cached = true;
            }
        }
    }
    // The search reads only the snapshot and the query: no lock.
    clock.start();
    const Snapshot& entries = *snapshot;
    if (query->restricts() && start > 0 && !cached) {
        uint passed = 0;
        // The scan must stop on match number `start` itself: with start=2 the first match gives 1
        // < 2 and goes on, the second gives 2 < 2 and stops, with the position right behind it.
        const Scan outcome = scan(entries, *query, position, clock, [&](const ParamEntry&) { return ++passed < start; });
        if (outcome == Scan::TooLong)
            return answerTimeout(response, filtr);
        if (outcome == Scan::ListEnded)
            return; // a page beyond the last match: no body
        QMutexLocker lock(&m_lock);
        if (cacheStillFor(snapshot, folder, filtr, type))
            m_pageCache.insert(start, position);
    }
    QJsonArray page;
    Scan outcome = Scan::ListEnded;
    // The size is tested after an entry is added, so a count of 0 would still collect one; it
    // skips the scan and is answered with an empty array.
    if (count > 0)
        outcome = scan(entries, *query, position, clock, [&](const ParamEntry& e) {
            page.append(QJsonArray{e.name, e.shortName, e.idText, e.folderText, e.kindText()});
            return uint(page.size()) < count;
        });
    if (outcome == Scan::TooLong)
        return answerTimeout(response, filtr);
    if (outcome == Scan::Done && position < entries.size()) {
        QMutexLocker lock(&m_lock);
        if (cacheStillFor(snapshot, folder, filtr, type))
            m_pageCache.insert(start + uint(page.size()), position);
    }
    response.write(QJsonObject{{QStringLiteral("params"), page}});
}

void GetListOf::countparams(HttpRequest&, HttpResponse& response, int folder, QString filtr, QString type)
{
    std::shared_ptr<const Snapshot> snapshot;
    std::unique_ptr<ParamQuery> query;
    {
        QMutexLocker lock(&m_lock);
        prepareLocked();
        snapshot = m_snapshot;
        query = std::make_unique<ParamQuery>(folder, filtr, type, folder == -1 ? QSet<std::uint32_t>()
                                                                                : m_folders.below(std::uint32_t(folder)));
    }
    std::size_t total = snapshot->size();
    if (query->restricts()) {
        QElapsedTimer clock;
        clock.start();
        std::size_t position = 0;
        total = 0;
        // The callback never stops the scan, so it ends at the list's end or at the time limit; a
        // total cut short by the limit is dropped.
        if (scan(*snapshot, *query, position, clock, [&](const ParamEntry&) { ++total; return true; }) == Scan::TooLong)
            return answerTimeout(response, filtr);
    }
    response.write(QByteArray::number(qulonglong(total)));
}

void GetListOf::follow(QWebSocket*, QJsonValue&) {}

void GetListOf::folders(HttpRequest&, HttpResponse& response)
{
    QJsonArray array;
    {
        // Requests on other threads read m_folders, so the rebuild needs the lock; the array is
        // local and is written after its release.
        QMutexLocker lock(&m_lock);
        buildFolderIndexLocked(&array);
    }
    response.write(array);
}
