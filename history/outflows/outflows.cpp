/*
 * Collects state changes from many parameters in one queue per scheme and sends them on in batches
 * sorted by time. The manager reads the JSON file, builds a controller for each usable scheme and
 * drives them all from one repeating timer. That timer, a queue reaching 1000 events or a
 * controller's destruction moves queued events into a reusable vector and fires it. A file change
 * starts a second timer, whose expiry closes and reopens everything; old controllers send what
 * they still hold before the file is read again.
 */
#include "history/outflows/outflows.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describefolder.h"
#include "core/types/stateobject.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "runtime/environment/projectenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>

namespace outflows {

namespace {

constexpr unsigned kVectorCapacity = 1000;
constexpr int kFlushMs = 2000;
constexpr int kReloadMs = 10000;

// Red takes the lowest byte, then green, then blue, so each part must stay within 0 to 255 or it
// spills into the bits above. rgb(255, 128, 128) gives 0x8080FF.
ulvo::TraceColor rgb(unsigned r, unsigned g, unsigned b) { return ulvo::TraceColor(r | g << 8 | b << 16); }

} // namespace

ulvo::TraceColor colorGrey() { return rgb(192, 192, 192); }
ulvo::TraceColor colorGreen() { return rgb(128, 255, 128); }
ulvo::TraceColor colorWarning() { return rgb(255, 255, 128); }
ulvo::TraceColor colorError() { return rgb(255, 128, 128); }

const QString& outflowName()
{
    static const QString name = QStringLiteral("Нештатные ситуации");
    return name;
}

const QString& parametersFilePath()
{
    // The Windows form of the path is turned into this system's at the boundary.
    static const QString path = [] {
        const char* project = project::GetPath();
        const QString folder = TextCodecWindows1251::instance()->toUnicode(project ? project : "", -1);
        QString windows = folder + QStringLiteral("\\web\\www\\hmi\\content\\parameters.json");
        return windows.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }();
    return path;
}

// ---- SimpleTracer

SimpleTracer::~SimpleTracer()
{
    // A page handed to the constructor is left to its owner; only one made by createPage() is
    // released.
    if (m_owned && m_page)
        m_page->release();
}

void SimpleTracer::trace(const QString& text, ulvo::TraceColor color)
{
    if (ulvo::ITracePage* p = page())
        p->trace(text, color);
}

void SimpleTracer::trace(const QString& text, const QString& text2, ulvo::TraceColor color)
{
    if (ulvo::ITracePage* p = page())
        p->trace(text, text2, color);
}

void SimpleTracer::createPage(ulvo::ITracePage* parent, const QString& name, int number, HICON icon)
{
    if (!parent || m_page)
        return;
    m_page = parent->createPage(number, name, icon);
    // If the parent returns no page, nothing is owned and a later call may try again.
    m_owned = m_page != nullptr;
}

// ---- OutflowController

OutflowController::OutflowController(const GID_Par& outflow, QObject* parent)
    : QObject(parent), m_vector(kVectorCapacity)
{
    m_outflowSource.open(outflow, AbstractValueSource::OnlyForFireEvent);
}

// A flush that sends nothing ends the loop, so a missing vector cannot keep it spinning. The
// outflow source is closed after the last batch because the batches go out through it. 2100
// pending events leave as 1000, 1000 and 100.
OutflowController::~OutflowController()
{
    // Nothing pending is lost: everything goes, a full vector at a time.
    while (!m_pending.empty())
        if (flush(true, 0, false) == 0)
            break;
    m_pending.clear();
    m_outflowSource.close();
    for (ValueSourceParameter* source : m_sources) {
        source->close();
        delete source;
    }
    m_sources.clear();
}

void OutflowController::addSource(const GID_Par& gid)
{
    // Keeps identifiers unique, so a parameter shown in several nodes of one scheme queues one
    // event per change.
    for (const ValueSourceParameter* source : m_sources)
        if (source->gid() == gid)
            return;
    auto* source = new ValueSourceParameter;
    // Connected before open(), so a state signalled during opening is not missed.
    connect(source, &AbstractValueSource::dataStateChanged, this, &OutflowController::onSourceStateChanged);
    m_sources.append(source);
    source->open(gid, AbstractValueSource::State);
}

void OutflowController::onSourceStateChanged(const CValueEvent& event)
{
    auto* source = qobject_cast<ValueSourceParameter*>(sender());
    const GID_Par gid = source ? source->gid() : GID_Par();
    const QString name = source ? source->describe().name() : QString();
    const StateObject state(event.m_State);
    const QColor front = state.colorFront();
    // All four texts go through one arg() call, so a parameter name containing "%3" is printed as
    // it stands and not filled in again.
    trace(QStringLiteral("[%1] %3 [%4]%2")
              .arg(TimeUlvo(event.m_Time).toString(QStringLiteral("HH:mm:ss.zzz")), name, state.shortName(),
                   gid.toString()),
          rgb(front.red(), front.green(), front.blue()));
    CValueEvent copy = event;
    copy.m_Value = gid.toUINT();
    // Events with equal times are all kept, in order of arrival.
    m_pending.emplace(LONGLONG(event.m_Time), copy);
    // Tests for exactly 1000, so the early attempt comes once as the queue grows past it. If those
    // events are all too young, none goes and the timer takes over.
    if (m_pending.size() == kVectorCapacity)
        fireEvents();
}

void OutflowController::fireEvents()
{
    // At server time 100 s the cutoff is 98 s: events from 97 s and 98 s go, one from 99 s waits.
    // The delay lets changes that arrive out of order be sorted first.
    const LONGLONG cutoff = CTimeUlvo::GetServerTime().m_Ticks - 2 * CTimeUlvoBase::Second;
    flush(false, cutoff, true);
}

unsigned OutflowController::flush(bool all, LONGLONG cutoff, bool traced)
{
    CVectorEvent* vector = m_vector.data();
    if (!vector)
        return 0;
    auto it = m_pending.begin();
    // The queue is sorted by time, so the first event past the cutoff ends the loop.
    while (it != m_pending.end() && (all || it->first <= cutoff) && vector->CanAdd()) {
        vector->Vector()[vector->RefCount()++] = it->second;
        it = m_pending.erase(it);
    }
    const unsigned count = vector->Count();
    if (count == 0)
        return 0;
    if (traced)
        trace(QStringLiteral("fireEvents[%1], buff[%2]").arg(count).arg(m_pending.size()), colorGrey());
    m_outflowSource.fireEvent(m_vector);
    // Empties the vector for its next use; otherwise the next flush would send these events again.
    vector->RefCount() = 0;
    return count;
}

// ---- OutflowManager

OutflowManager::OutflowManager(QObject* parent, ulvo::ITracePage* page)
    : QObject(parent), SimpleTracer(page), m_watcher(new QFileSystemWatcher(this))
{
    open();
}

OutflowManager::~OutflowManager() { close(); }

// Expects a closed state: a second call without close() would add every controller again and lose
// the id of the running flush timer.
void OutflowManager::open()
{
    trace(QStringLiteral("open"), colorGrey());
    readMnemoschemes();
    m_flushTimer = startTimer(kFlushMs, Qt::CoarseTimer);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &OutflowManager::onFileChanged, Qt::QueuedConnection);
}

void OutflowManager::close()
{
    trace(QStringLiteral("close"), colorGrey());
    if (m_flushTimer)
        killTimer(m_flushTimer);
    if (m_reloadTimer)
        killTimer(m_reloadTimer);
    // Zero means "no timer", which makes a repeated close() harmless, as when the destructor
    // follows an explicit one.
    m_flushTimer = 0;
    m_reloadTimer = 0;
    disconnect(m_watcher, &QFileSystemWatcher::fileChanged, this, &OutflowManager::onFileChanged);
    qDeleteAll(m_controllers);
    m_controllers.clear();
}

void OutflowManager::reload()
{
    close();
    open();
}

void OutflowManager::onFileChanged(const QString&)
{
    trace(QStringLiteral("file changed:"), parametersFilePath(), colorGrey());
    if (m_reloadTimer)
        killTimer(m_reloadTimer);
    // Each change restarts the wait: changes at 0, 4 and 7 s give one reload at about 17 s.
    m_reloadTimer = startTimer(kReloadMs, Qt::CoarseTimer);
}

void OutflowManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == 0)
        return;
    if (event->timerId() == m_flushTimer) {
        for (OutflowController* controller : m_controllers)
            controller->fireEvents();
    } else if (event->timerId() == m_reloadTimer) {
        // The timer would repeat, but close() inside reload() kills it, so it acts once.
        reload();
    }
}

void OutflowManager::readMnemoschemes()
{
    const QString& path = parametersFilePath();
    trace(QStringLiteral("begin read mnemoscheme:"), path, colorGrey());
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            trace(QStringLiteral("file not open"), colorError());
        } else {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error == QJsonParseError::NoError && document.isArray()) {
                for (const QJsonValue& element : document.array()) {
                    const QJsonObject scheme = element.toObject();
                    const QString name = scheme.value(QStringLiteral("name")).toString();
                    const GID_Par gid = createOutflowParameter(name);
                    // Without an identifier there is nothing to fire into, so the scheme gets no
                    // controller in this read.
                    if (gid.isEmpty())
                        continue;
                    // Only a warning: both controllers stay and fire into the same parameter.
                    for (const OutflowController* other : m_controllers)
                        if (other->outflow() == gid)
                            trace(gid.toString() + QStringLiteral(" - duplicated outflow"), colorWarning());
                    auto* controller = new OutflowController(gid, this);
                    // The page comes before the sources, so changes signalled while they open can
                    // already be traced.
                    controller->createPage(page(), name, 1000, nullptr);
                    readNode(scheme, controller);
                    m_controllers.append(controller);
                    trace(QStringLiteral("%1 [%2]").arg(name).arg(controller->sourceCount()), colorGrey());
                }
            }
            file.close();
        }
        trace(QStringLiteral("end read mnemoscheme"), colorGrey());
    } else {
        trace(QStringLiteral("file not exist"), colorError());
        const QString folder = QFileInfo(path).path();
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
        QFile created(path);
        if (created.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            created.write(QJsonDocument(QJsonArray()).toJson(QJsonDocument::Compact));
            created.close();
            trace(QStringLiteral("empty file created"), colorGrey());
        }
    }
    // The watcher drops a file that was removed or renamed, so each read adds the path again if
    // needed. It can watch only an existing file, hence the creation above.
    if (!m_watcher->files().contains(path, Qt::CaseSensitive))
        m_watcher->addPath(path);
}

void OutflowManager::readNode(const QJsonObject& node, OutflowController* controller)
{
    // Empty pieces are kept, so a node without "parameters" still yields one empty identifier.
    // "1;1;2" with a child holding "3" gives three sources, all on the scheme's one controller.
    const QStringList pieces = node.value(QStringLiteral("parameters")).toString().split(QLatin1Char(';'));
    for (const QString& piece : pieces)
        controller->addSource(GID_Par(piece));
    for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
        readNode(child.toObject(), controller);
}

// The name is the key: a renamed scheme gets a new parameter, and the earlier one stays.
GID_Par OutflowManager::createOutflowParameter(const QString& scheme)
{
    const QString full = QStringLiteral("%1. %2").arg(outflowName(), scheme);
    DescribeParameterList found(new DescribeParameterList::FilterByName(
        full, new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterOutflow)));
    if (!found.isEmpty())
        return found.first().gid();

    DescribeParameterDummy record;
    record.initDescribeOutflow();
    record.setEnableWork(true);
    record.setName(full);
    record.setShortName(scheme);

    DescribeArchiveList archives(new DescribeArchiveList::FilterByName(outflowName()));
    DescribeArchive archive = archives.isEmpty() ? DescribeArchive() : archives.first();
    if (archive.isNull()) {
        DescribeArchiveDummy newArchive;
        newArchive.setName(outflowName());
        newArchive.setEnableWork(true);
        DescribeArchiveList all;
        archive = all.append(newArchive);
    }
    if (!archive.isNull())
        record.setGidArchive(archive.gid());
    const DescribeFolder folder = DescribeFolder::findFromPath(QStringList{outflowName()}, true);
    if (folder.isValid())
        record.setGidFolder(folder.gid());

    DescribeParameterList parameters;
    const DescribeParameter stored = parameters.append(record);
    trace(QStringLiteral("create parameter:"), stored.name(), colorGrey());
    // The identifier comes from the stored record, as the local one was never given any here.
    return stored.gid();
}

} // namespace outflows
