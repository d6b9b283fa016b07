/*
 * Joins browsers, the scheme state tree and the converter. A browser enters m_clients or
 * m_waiting, then registers in the watcher maps: the first watcher of a node connects its signals,
 * the last to leave disconnects them, and the onNodeChange slots pass changes on. HTTP requests
 * read views of the tree, or take the m_publishing lock, change files and run the converter, whose
 * success queues reloadTree. A reload announces schemes that came, changed or went and forgets the
 * watchers of the last two. Watcher keys are raw node pointers, so entries must leave the maps
 * before their nodes are destroyed.
 */
#include "web/schemes/hmicontroller.h"

#include "core/types/gid.h"
#include "platform/win/time.h"
#include "web/controllers/pathguard.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/controllers/writeroad.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/schemes/conditiontreecreator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>
#include <QWebSocket>

#include <cmath>

namespace {

// Answer both when another publication holds m_publishing and when upload or rebuild meets a tree
// that is being reloaded.
const QByteArray kBusy = "Server is in update mode, retry later.";
const QByteArray kPublishFailed = "<div style = \"color:'#f00'\">Publish to Web filed</div>";
// What of the converter's error output a report shows.
constexpr qint64 kMaxErrorText = 64 * 1024;

// Reports are HTML, so file names, ids and converter output go through here before they are joined
// to the markup.
QByteArray escaped(const QString& text) { return HttpResponse::htmlEscape(text.toUtf8()); }

// A socket without the property gives an invalid QVariant, whose toBool is false: no recorded
// right means no writing.
bool clientMayWrite(QWebSocket* client) { return client->property("httpgate.mayWrite").toBool(); }

} // namespace

HMIController::HMIController(QObject* parent)
    : FilesController(parent),
      m_title(QString::fromUtf8("Мнемосхемы")),
      m_description(QString::fromUtf8("Просмотр Мнемосхем"))
{
    // runConverter emits signalUpdate on the thread that publishes. The queued connection moves
    // the reload to this object's thread, where the tree may be changed, and lets the emitter go
    // on without waiting.
    connect(this, &HMIController::signalUpdate, this, &HMIController::reloadTree, Qt::QueuedConnection);
}

HMIController::~HMIController()
{
    m_tree.stopFlushTimer();
}

// Nothing is put between the two parts, so prjWwwFolder has to end with its own separator. Without
// a server the result is empty; start, reloadTree, content and upload test the server before they
// use it.
QString HMIController::folder() const { return server() ? server()->prjWwwFolder + route() : QString(); }

void HMIController::appendViewLink(QJsonArray& links)
{
    links.append(QJsonObject{{QStringLiteral("title"), m_title},
                             {QStringLiteral("url"), route() + QStringLiteral("/#")},
                             {QStringLiteral("description"), m_description},
                             {QStringLiteral("img"), QStringLiteral("img/hmi.svg")}});
}

// Does the first reading of the scheme list. The state turns Ready through the creator's ready
// signal; until then it stays Stopped, browsers collect in m_waiting and reloadTree does nothing.
void HMIController::start()
{
    FilesController::start();
    if (!server() || !webpaths::isPlainName(route()))
        return;
    QDir().mkpath(folder());
    m_tree.setPage(page());
    auto* creator = new ConditionTreeCreator(&m_tree, this);
    connect(creator, &ConditionTreeCreator::ready, this, [this] {
        m_tree.startFlushTimer();
        becomeReady();
    });
    // The retry timer compares this copy with m_generation. If the reading fails at generation 2
    // and stop() makes it 3 within the delay, the timer finds 2 != 3 and leaves the controller
    // stopped. A tree that became Ready meanwhile is not read again either.
    const int generation = m_generation;
    connect(creator, &ConditionTreeCreator::error, this, [this, generation](const QString& text) {
        trace(text, webtrace::kError);
        QTimer::singleShot(int(win::scaled(5000)), this, [this, generation] {
            if (generation == m_generation && m_treeState != Ready)
                start();
        });
    });
    creator->read(folder() + QStringLiteral("/content/") + QLatin1String(kParameterList));
    creator->deleteLater();
    trace(QStringLiteral("create ConditionsTree..."), webtrace::kPlain);
}

// Reads the list again over a live tree. The handlers are connected before read() because the
// signals arrive while it runs, as the state check after it relies on. A stopped controller
// ignores the call, so an update queued before a stop does not bring the tree back.
void HMIController::reloadTree()
{
    if (m_treeState == Stopped || !server())
        return;
    auto* creator = new ConditionTreeCreator(&m_tree, this);
    connect(creator, &ConditionTreeCreator::error, this,
            [this](const QString& text) { m_tree.trace(text, webtrace::kLog); });
    connect(creator, &ConditionTreeCreator::addRootNode, this,
            [this](qulonglong id, const QString& name) { announce(QStringLiteral("addRootNode"), id, name, false); });
    connect(creator, &ConditionTreeCreator::delRootNode, this,
            [this](qulonglong id, const QString& name) { announce(QStringLiteral("delRootNode"), id, name, true); });
    // A changed scheme is rebuilt with new nodes, so its watchers are dropped just as for a
    // deleted one. Browsers have to subscribe again after this command.
    connect(creator, &ConditionTreeCreator::updateRootNode, this,
            [this](qulonglong id, const QString& name) { announce(QStringLiteral("updateRootNode"), id, name, true); });
    connect(creator, &ConditionTreeCreator::ready, this, [this] { becomeReady(); });
    // Set before the reading so that upload and rebuild, on their own threads, answer busy while
    // it lasts.
    m_treeState = Updating;
    creator->read(folder() + QStringLiteral("/content/") + QLatin1String(kParameterList));
    // A reading that found no file leaves the tree as it was: it stays served.
    if (m_treeState == Updating)
        becomeReady();
    creator->deleteLater();
}

// The order matters: the state and the generation change first, which disarms pending retries, and
// the watcher maps are emptied before m_tree.clear() because their keys point into the tree.
void HMIController::stop()
{
    m_treeState = Stopped;
    ++m_generation;
    // Only this namespace lets the clients go; their sockets stay the channel's (and /rt's).
    m_clients.clear();
    m_waiting.clear();
    m_nodeWatchers.clear();
    m_treeWatchers.clear();
    m_stateWatchers.clear();
    m_tree.stopFlushTimer();
    m_tree.releaseAllRealtime();
    m_tree.clear();
    FilesController::stop();
}

// Runs after the first reading and after each reload. Browsers in m_waiting move to m_clients, the
// set that nodeFor and command demand, so from here on their actions are answered.
void HMIController::becomeReady()
{
    m_treeState = Ready;
    m_clients.unite(m_waiting);
    m_waiting.clear();
}

void HMIController::ioClientConnected(QWebSocket* client)
{
    Controller::ioClientConnected(client);
    // A browser that opens the page before the list is read (at the start, while no list can be
    // read yet, in the second after a restart) is served once the reading is ready, not never.
    if (m_treeState == Ready)
        m_clients.insert(client);
    else
        m_waiting.insert(client);
}

// Takes the browser out of the three watcher maps. One that still waits can have no entries there,
// since nodeFor refuses clients outside m_clients, so it just leaves m_waiting.
void HMIController::ioClientDisconnected(QWebSocket* client)
{
    if (m_waiting.remove(client)) {
        Controller::ioClientDisconnected(client);
        return;
    }
    if (!m_clients.contains(client))
        return;
    for (auto it = m_nodeWatchers.begin(); it != m_nodeWatchers.end();) {
        it.value().remove(client);
        // With its last watcher gone the node gives up realtime and its two connections. The node
        // pointer is copied out first because erase ends the iterator's use; erase returns the
        // next valid position, which is why the loop advances in the other branch only.
        if (it.value().isEmpty()) {
            ConditionsNode* node = it.key();
            m_tree.releaseRealtime(node);
            disconnect(node, &ConditionsNode::changeEvents, this, &HMIController::onNodeChangeEvents);
            disconnect(node, &ConditionsNode::changeProperty, this, &HMIController::onNodeChangeProperty);
            it = m_nodeWatchers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_treeWatchers.begin(); it != m_treeWatchers.end();) {
        it.value().remove(client);
        if (it.value().isEmpty()) {
            disconnect(it.key(), &ConditionsNode::changeStateChild, this, &HMIController::onNodeChangeStateChild);
            it = m_treeWatchers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_stateWatchers.begin(); it != m_stateWatchers.end();) {
        it.value().remove(client);
        if (it.value().isEmpty()) {
            disconnect(it.key(), &ConditionsNode::changeState, this, &HMIController::onNodeChangeState);
            it = m_stateWatchers.erase(it);
        } else {
            ++it;
        }
    }
    m_clients.remove(client);
    Controller::ioClientDisconnected(client);
}

// Turns one signal of the creator into a "command" message for all served browsers. The id travels
// as a string, since a JSON number is a double and cannot hold each 64-bit id exactly.
void HMIController::announce(const QString& action, qulonglong id, const QString& name, bool removed)
{
    m_tree.trace(action + QStringLiteral(": "), name, webtrace::kLog);
    // The watchers go before the browsers are told, so a browser that subscribes again in answer
    // to the message does not meet entries of the former scheme.
    if (removed)
        if (ConditionsNode* scheme = m_tree.findChild(id))
            dropScheme(scheme);
    const QJsonObject command{{QStringLiteral("action"), action},
                              {QStringLiteral("id"), QString::number(id)},
                              {QStringLiteral("name"), name}};
    emitData(QStringLiteral("command"), command, m_clients);
}

// Forgets who watched the scheme or an element inside it. Element watchers are found by their root
// node; the other two maps are keyed by the scheme itself, so one remove each is enough.
void HMIController::dropScheme(ConditionsNode* scheme)
{
    for (auto it = m_nodeWatchers.begin(); it != m_nodeWatchers.end();) {
        if (it.key() == scheme || it.key()->rootNode() == scheme)
            it = m_nodeWatchers.erase(it);
        else
            ++it;
    }
    m_treeWatchers.remove(scheme);
    m_stateWatchers.remove(scheme);
}

// ---- user check

bool HMIController::allowUser(const QString& user, const QJsonValue& allowUserValue)
{
    // A value that is missing, empty or not a string restricts nobody. Otherwise names are
    // compared whole, with case and blanks: "op1,op2" admits "op2", while "op1, op2" yields the
    // entry " op2", which does not equal "op2".
    const QString list = allowUserValue.toString();
    if (!allowUserValue.isString() || list.isEmpty())
        return true;
    return list.split(QLatin1Char(',')).contains(user);
}

bool HMIController::mayUserSee(const HttpRequest& req, const SchemeView& view) const
{
    // A request without a "user" property carries no account to compare and sees all schemes.
    // nodeFor follows the same rule for sockets, so both sides show one user the same set.
    const QVariant user = req.property("user");
    return !user.isValid() || allowUser(user.toString(), view.allowUser);
}

// The gate of the root_ and node_ actions; null means the action silently does nothing. The
// allowUser value is read from the root node, so an element deep in a scheme is as restricted as
// the scheme itself.
ConditionsNode* HMIController::nodeFor(QWebSocket* client, const QString& idText, bool schemesOnly) const
{
    if (!m_clients.contains(client))
        return nullptr;
    bool ok = false;
    const quint64 id = idText.toULongLong(&ok, 10);
    if (!ok)
        return nullptr;
    ConditionsNode* node = schemesOnly ? m_tree.findChild(id) : m_tree.findNode(id);
    if (!node)
        return nullptr;
    const QVariant user = client->property("user");
    if (user.isValid() && !allowUser(user.toString(), node->rootNode()->userData().value(QStringLiteral("allowUser"))))
        return nullptr;
    return node;
}

// The "on" and "add" actions send an object with an "id", the others the bare id. The id must be a
// JSON string: a number, like a missing id, gives "0".
QString HMIController::idOf(const QJsonValue& value, bool object)
{
    if (object)
        return value.toObject().value(QStringLiteral("id")).toString(QStringLiteral("0"));
    return value.toString(QStringLiteral("0"));
}

// ---- HTTP actions (connection threads: views only)

void HMIController::info(HttpRequest& req, HttpResponse& resp, QString)
{
    QJsonArray list;
    for (const SchemeView& view : m_tree.views())
        if (mayUserSee(req, view))
            list.append(QJsonObject{{QStringLiteral("id"), view.id},
                                    {QStringLiteral("name"), view.name},
                                    {QStringLiteral("ver"), view.version},
                                    {QStringLiteral("screens"), view.screens}});
    resp.setHeader("Cache-Control", "no-cache");
    resp.write(list);
}

// Without an argument the answer maps each visible scheme's name to its own state; with a name it
// holds that scheme's deepState. An unknown or hidden name gives an empty object in both cases
// alike.
void HMIController::state(HttpRequest& req, HttpResponse& resp, QString arg)
{
    QJsonObject answer;
    for (const SchemeView& view : m_tree.views()) {
        if (!mayUserSee(req, view))
            continue;
        if (arg.isEmpty())
            answer.insert(view.name, view.state);
        else if (view.name == arg)
            answer.insert(view.name, view.deepState);
    }
    resp.write(answer);
}

// Lists the pages on which a parameter appears. A view's pages are pairs of the parameter's
// numeric gid and a path; the answer is keyed by the argument as it was sent. An argument that
// gives an empty gid yields an empty list.
void HMIController::pages(HttpRequest& req, HttpResponse& resp, QString arg)
{
    const GID_Par gid(QString::fromLatin1(arg.toLatin1()));
    QJsonArray paths;
    if (!gid.isEmpty())
        for (const SchemeView& view : m_tree.views()) {
            if (!mayUserSee(req, view))
                continue;
            for (const auto& page : view.pages)
                if (page.first == gid.toUINT())
                    paths.append(page.second);
        }
    resp.write(QJsonObject{{arg, paths}});
}

void HMIController::content(HttpRequest& req, HttpResponse& resp, QString arg)
{
    if (webpaths::hasParentSegment(arg) || arg.contains(QLatin1Char('\\')) || !server()) {
        resp.writeNotFound();
        return;
    }
    // The first segment names the scheme whose users are checked: "pump/main.svg" is checked as
    // "pump". Parent segments and backslashes are refused above, since with them the folder
    // reached could differ from the name compared here.
    const QString name = arg.section(QLatin1Char('/'), 0, 0);
    for (const SchemeView& view : m_tree.views())
        if (view.name == name && !mayUserSee(req, view)) {
            resp.writeForbidden();
            return;
        }
    const QString base = webpaths::canonicalFolder(folder() + QStringLiteral("/content"));
    const QString file = base.isEmpty() ? QString() : webpaths::confine(base + QLatin1Char('/') + arg, {base});
    // For a request with a user the list is filtered instead of sent as a file. This stands before
    // the plain file branch, which would send it whole.
    if (!file.isEmpty() && arg == QLatin1String(kParameterList) && req.property("user").isValid()) {
        writeVisibleList(req, resp, file);
        return;
    }
    if (file.isEmpty() || StaticFileController::isNeverServed(file, server() ? server()->tlsFiles : QStringList()) ||
        !resp.writeFile(file, 3600))
        resp.writeNotFound();
}

void HMIController::writeVisibleList(const HttpRequest& req, HttpResponse& resp, const QString& file) const
{
    // The list names every scheme's elements and parameters: a user gets those of the schemes
    // the user may see (as info lists them), nothing of the others.
    QFile list(file);
    if (!list.open(QIODevice::ReadOnly)) {
        resp.writeNotFound();
        return;
    }
    // Visibility comes from the tree's views, the entries from the file. A scheme that is in the
    // file but not yet in the tree is therefore left out until the reload, and a file that is not
    // a JSON array gives an empty list.
    QSet<QString> visible;
    for (const SchemeView& view : m_tree.views())
        if (mayUserSee(req, view))
            visible.insert(view.id);
    QJsonArray shown;
    for (const QJsonValue& scheme : QJsonDocument::fromJson(list.readAll()).array())
        if (visible.contains(scheme.toObject().value(QStringLiteral("id")).toString()))
            shown.append(scheme);
    resp.setHeader("Cache-Control", "no-cache");
    resp.write(shown);
}

// ---- publishing

QByteArray HMIController::publish(const QString& path)
{
    // tryLock does not wait, so a second publication is told at once instead of holding its thread
    // for minutes. The lock is not recursive: code that already holds it calls runConverter.
    if (!m_publishing.tryLock())
        return kBusy;
    const QByteArray report = runConverter(path);
    m_publishing.unlock();
    return report;
}

// Blocks the calling thread until the converter ends or its time is up, at most kStartWaitMs for
// the start and then the configured or default running time. The caller must hold m_publishing.
QByteArray HMIController::runConverter(const QString& path)
{
    QByteArray message = "Publishing to the Web Server ";
    QString error;
    const QString converter = server() ? server()->appWebFolder + QStringLiteral("bin/Skemvec") : QString();
    QProcess process;
    process.setProgram(converter);
    process.setArguments({path});
    // canonicalPath is the folder that contains the path: for ".../hmi/pump.xml" it is ".../hmi",
    // but for the folder ".../hmi" itself, as remove passes it, it is the parent.
    process.setWorkingDirectory(QFileInfo(path).canonicalPath());
    // Standard output is discarded; only the error output is read, as the sign of failure and the
    // text of the report.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (converter.isEmpty() || !process.waitForStarted(kStartWaitMs)) {
        error = converter + QStringLiteral(" - process not started!");
    } else if (!process.waitForFinished(m_converterTimeoutMs > 0 ? m_converterTimeoutMs : kRunWaitMs)) {
        // The second wait lets the killed process really end before the QProcess object is
        // destroyed.
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("timeout for process work");
    } else {
        // Any error output counts as failure, even with exit code 0. The crash and exit code tests
        // supply a text only when the converter wrote none, so its own words take precedence.
        error = QString::fromUtf8(process.readAllStandardError().left(kMaxErrorText));
        // A converter that crashed or failed has failed, whatever it wrote.
        if (error.isEmpty() && process.exitStatus() == QProcess::CrashExit)
            error = QStringLiteral("the converter crashed");
        else if (error.isEmpty() && process.exitCode() != 0)
            error = QStringLiteral("the converter ended with code %1").arg(process.exitCode());
    }
    if (error.isEmpty()) {
        message += " succeeded.";
        // The reload is only queued here, so the report can reach the browser before the tree
        // shows the new scheme.
        emit signalUpdate();
    } else {
        message += " filed!<br><div style=\"color:'#f00'\">" + escaped(error) + "</div>";
    }
    return message;
}

void HMIController::upload(HttpRequest& req, HttpResponse& resp)
{
    if (!mayWrite(req)) {
        resp.writeForbidden();
        return;
    }
    if (!m_publishing.tryLock()) {
        resp.write(kBusy, false);
        return;
    }
    // The loop below can return early, so the lock is released by a destructor. It is held from
    // the first copied file until the converter ends, which keeps another publication from working
    // on a half-uploaded scheme.
    struct Unlock {
        QMutex& mutex;
        ~Unlock() { mutex.unlock(); }
    } unlock{m_publishing};
    if (m_treeState == Updating || !server()) {
        resp.write(kBusy, false);
        return;
    }
    QDir().mkpath(folder());
    const QString own = webpaths::canonicalFolder(folder());
    const QString www = webpaths::canonicalFolder(server()->prjWwwFolder);
    QString scheme;
    const QMap<QByteArray, QTemporaryFile*> uploads = req.getUploadedFiles();
    // Files are copied in key order. The first failure ends the upload without running the
    // converter; files copied before it stay in place.
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
        const QString key = webpaths::slashed(QString::fromUtf8(it.key()));
        const bool plain = !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !webpaths::hasParentSegment(key);
        // Keys carry the controller's folder ("hmi/pump.xml") and stay below it.
        const QString target = plain && !own.isEmpty() ? webpaths::confine(www + QLatin1Char('/') + key, {own}) : QString();
        // The target may be neither the controller's folder nor any existing directory; missing
        // folders on the way to it are created.
        const bool copied = it.value() && !target.isEmpty() && target != own && !QFileInfo(target).isDir() &&
                            QDir().mkpath(QFileInfo(target).absolutePath()) && webpaths::saveCopy(*it.value(), target);
        if (!copied) {
            trace(key + QStringLiteral(" upload filed"), webtrace::kError);
            resp.write(escaped(key), false);
            resp.write(" upload filed!<br>", false);
            resp.write(kPublishFailed, false);
            return;
        }
        // Only the .xml file goes to the converter, the others are copied beside it. With several,
        // the last in key order is taken; with none there is nothing to convert and the
        // publication is reported as failed.
        if (target.endsWith(QLatin1String(".xml")))
            scheme = target;
        trace(key + QStringLiteral(" upload ok"), webtrace::kLog);
    }
    if (scheme.isEmpty())
        resp.write(kPublishFailed, false);
    else
        resp.write(runConverter(scheme), false);
}

// Converts a scheme source that is already in the folder: id "pump" means "pump.xml". The id must
// be a plain name because it becomes part of that path.
void HMIController::rebuild(HttpRequest& req, HttpResponse& resp, QString id)
{
    if (req.getMethod() != "POST") {
        resp.writeNotAllowed("405 Method Not Allowed");
        return;
    }
    if (!mayWrite(req) || !webpaths::isPlainName(id)) {
        resp.writeForbidden();
        return;
    }
    if (!m_publishing.tryLock()) {
        resp.write(kBusy, false);
        return;
    }
    QByteArray answer;
    if (m_treeState == Updating)
        answer = kBusy;
    else
        answer = "Rebuild <b>" + escaped(id) + "</b><br>" + runConverter(QStringLiteral("%1/%2.xml").arg(folder(), id));
    // Released before the answer is sent, so a slow connection does not keep other publications
    // out.
    m_publishing.unlock();
    resp.write(answer, false);
}

void HMIController::remove(HttpRequest& req, HttpResponse& resp, QString id)
{
    if (req.getMethod() != "POST") {
        resp.writeNotAllowed("405 Method Not Allowed");
        return;
    }
    if (!mayWrite(req) || !webpaths::isPlainName(id)) {
        resp.writeForbidden();
        return;
    }
    if (!m_publishing.tryLock()) {
        resp.write(kBusy, false);
        return;
    }
    QByteArray log = "Remove <b>" + escaped(id) + "</b><br>";
    const QString base = folder() + QLatin1Char('/');
    // Each deletion is tried and logged on its own, so a scheme without a picture still loses its
    // source and content.
    for (const QString& pattern : {QStringLiteral("%1.xml"), QStringLiteral("%1.png")}) {
        const QString name = pattern.arg(id);
        const QFileInfo info(base + name);
        // isSymLink is asked as well because isFile looks at a link's target and is false for a
        // link whose target is gone.
        const bool ok = (info.isFile() || info.isSymLink()) && QFile::remove(base + name);
        log += "delete " + escaped(name) + (ok ? " - ok" : " - filed") + "<br>";
    }
    const QString content = QStringLiteral("content/%1").arg(id);
    const QFileInfo info(base + content);
    // A link is removed itself, never what it points to.
    const bool ok = info.isSymLink() ? QFile::remove(base + content) : (info.isDir() && QDir(base + content).removeRecursively());
    log += "delete " + escaped(content) + (ok ? " - ok" : " - filed") + "<br>";
    // With the scheme's files gone the converter runs over the whole folder, and its success
    // queues the reload that takes the scheme from the tree. Its report is not used: the answer
    // lists just the deletions.
    runConverter(folder());
    m_publishing.unlock();
    resp.write(log, false);
}

// ---- socket.io actions (device thread)

void HMIController::node_on(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* node = nodeFor(client, idOf(value, true), false);
    if (!node)
        return;
    // Realtime and the signal connections are shared by all watchers of a node, so only the first
    // sets them up. A repeated node_on changes nothing, because the watchers form a set.
    auto it = m_nodeWatchers.find(node);
    if (it == m_nodeWatchers.end()) {
        m_tree.setRealtime(node);
        connect(node, &ConditionsNode::changeEvents, this, &HMIController::onNodeChangeEvents, Qt::UniqueConnection);
        connect(node, &ConditionsNode::changeProperty, this, &HMIController::onNodeChangeProperty, Qt::UniqueConnection);
        it = m_nodeWatchers.insert(node, {});
    }
    it.value().insert(client);
}

void HMIController::node_off(QWebSocket* client, QJsonValue& value)
{
    // An unknown or refused node takes the same exit as one nobody watches. The shared setup is
    // undone when the last browser leaves, so others keep their updates.
    ConditionsNode* node = nodeFor(client, idOf(value, false), false);
    auto it = node ? m_nodeWatchers.find(node) : m_nodeWatchers.end();
    if (it == m_nodeWatchers.end())
        return;
    it.value().remove(client);
    if (!it.value().isEmpty())
        return;
    m_tree.releaseRealtime(node);
    disconnect(node, &ConditionsNode::changeEvents, this, &HMIController::onNodeChangeEvents);
    disconnect(node, &ConditionsNode::changeProperty, this, &HMIController::onNodeChangeProperty);
    m_nodeWatchers.erase(it);
}

// Sends the asking browser one picture of the node as it is now, under the event names that later
// changes use too. It registers nothing: updates need node_on.
void HMIController::node_init(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* node = nodeFor(client, idOf(value, false), false);
    if (!node)
        return;
    const QJsonArray descriptions = node->parameterDescriptions(TimeUlvo(qint64(0)));
    if (!descriptions.isEmpty())
        emitData(QStringLiteral("desc"), descriptions, client);
    emitData(QStringLiteral("tree"), node->linkStates(), client);
    emitData(QStringLiteral("evt"), node->parameterEvents(), client);
}

// Keeps the scheme's changeState signal connected. The state messages themselves go to the
// browsers in m_treeWatchers, so a browser has to send root_on first to get the state from this
// call.
void HMIController::root_add(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* scheme = nodeFor(client, idOf(value, true), true);
    if (!scheme)
        return;
    auto it = m_stateWatchers.find(scheme);
    if (it == m_stateWatchers.end()) {
        connect(scheme, &ConditionsNode::changeState, this, &HMIController::onNodeChangeState, Qt::UniqueConnection);
        // Runs onNodeChangeState at once, which sends the current state to the browsers that
        // already sent root_on for this scheme.
        emit scheme->changeState();
        it = m_stateWatchers.insert(scheme, {});
    } else if (!it.value().contains(client)) {
        // A browser that joins a scheme others watch learns its state at once, as the first one
        // did: otherwise it would show no state until the scheme next changes.
        const auto watching = m_treeWatchers.constFind(scheme);
        if (watching != m_treeWatchers.constEnd() && watching.value().contains(client))
            emitData(QStringLiteral("root"),
                     QJsonObject{{QStringLiteral("id"), scheme->idText()}, {QStringLiteral("state"), scheme->stateCode()}},
                     client);
    }
    it.value().insert(client);
}

void HMIController::root_del(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* scheme = nodeFor(client, idOf(value, false), true);
    auto it = scheme ? m_stateWatchers.find(scheme) : m_stateWatchers.end();
    if (it == m_stateWatchers.end())
        return;
    it.value().remove(client);
    if (!it.value().isEmpty())
        return;
    disconnect(scheme, &ConditionsNode::changeState, this, &HMIController::onNodeChangeState);
    m_stateWatchers.erase(it);
}

void HMIController::root_on(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* scheme = nodeFor(client, idOf(value, true), true);
    if (!scheme)
        return;
    auto it = m_treeWatchers.find(scheme);
    if (it == m_treeWatchers.end()) {
        m_tree.setRealtime(scheme);
        connect(scheme, &ConditionsNode::changeStateChild, this, &HMIController::onNodeChangeStateChild,
                Qt::UniqueConnection);
        it = m_treeWatchers.insert(scheme, {});
    }
    it.value().insert(client);
}

// Leaving m_treeWatchers ends the "root" state messages for this browser as well as the "tree"
// changes, since both slots send to that map.
void HMIController::root_off(QWebSocket* client, QJsonValue& value)
{
    ConditionsNode* scheme = nodeFor(client, idOf(value, false), true);
    auto it = scheme ? m_treeWatchers.find(scheme) : m_treeWatchers.end();
    if (it == m_treeWatchers.end())
        return;
    it.value().remove(client);
    if (!it.value().isEmpty())
        return;
    disconnect(scheme, &ConditionsNode::changeStateChild, this, &HMIController::onNodeChangeStateChild);
    m_treeWatchers.erase(it);
}

// Sends the whole state tree once, as the starting point for the changes that
// onNodeChangeStateChild later sends under the same event name.
void HMIController::root_init(QWebSocket* client, QJsonValue& value)
{
    if (ConditionsNode* scheme = nodeFor(client, idOf(value, false), true))
        emitData(QStringLiteral("tree"), scheme->stateTree(), client);
}

void HMIController::command(QWebSocket* client, QJsonValue& value)
{
    if (!m_clients.contains(client))
        return;
    const QJsonObject request = value.toObject();
    const QString action = request.value(QStringLiteral("action")).toString();
    // Unknown actions end here without a trace, so only the three known names can reach the log
    // line below.
    if (action != QLatin1String("restart") && action != QLatin1String("update") &&
        action != QLatin1String("toggle-parameter"))
        return;
    if (!clientMayWrite(client)) {
        trace(action + QStringLiteral(" refused: the connection has no account allowed to write"), webtrace::kWarn);
        return;
    }
    if (action == QLatin1String("restart")) {
        trace(QStringLiteral("actionRestart"), webtrace::kPlain);
        stop();
        // Read after stop(), which has just raised it. If it is 3 now and another stop makes it 4
        // within the delay, this timer does not start the controller.
        const int generation = m_generation;
        QTimer::singleShot(int(win::scaled(1000)), this, [this, generation] {
            if (generation == m_generation)
                start();
        });
    } else if (action == QLatin1String("update")) {
        reloadTree();
    } else {
        toggleParameter(request);
    }
}

// Fires an event with the requested value on the parameter. A missing or non-numeric "value"
// counts as 0, and parameters that are neither analog nor discrete are left alone. Once opened,
// the source is closed on each way out.
void HMIController::toggleParameter(const QJsonObject& request)
{
    const GID_Par gid(QString::fromLatin1(request.value(QStringLiteral("gid")).toString().toLatin1()));
    if (gid.isEmpty())
        return;
    const double number = request.value(QStringLiteral("value")).toDouble(0);
    ValueSourceParameter source;
    if (!source.open(gid, AbstractValueSource::OnlyForFireEvent))
        return;
    const DescribeParameter& describe = source.describe();
    if (describe.isValid() && (describe.isAnalog() || describe.isDiscrete())) {
        // An analog value is rounded to float precision, so 0.1 becomes about 0.100000001. A
        // discrete one is cut to the range of uint before the cast, which is undefined outside it:
        // 3.7 gives 3, -5 gives 0 and 5000000000 gives 4294967295.
        QVariant data;
        if (describe.isAnalog())
            data = QVariant(double(float(number)));
        else
            data = QVariant(uint(std::isfinite(number) && number > 0 ? std::trunc(std::min(number, 4294967295.0)) : 0));
        // The same check as every other web road: nothing the device cannot hold is kept.
        const double written = describe.isAnalog() ? data.toDouble() : double(data.toUInt());
        if (const webwrite::Refusal refusal = webwrite::checkNumber(describe, written, QString::number(written, 'g', 10))) {
            trace(QStringLiteral("toggle refused: ") + QString::fromUtf8(refusal.why), webtrace::kWarn);
            source.close();
            return;
        }
        const ValueEvent event(data, TimeUlvo(CTimeUlvo::GetServerTime()), StateObject(StateObject::Status(1)));
        source.fireEvent(event);
    }
    source.close();
}

// ---- slots

void HMIController::onNodeChangeEvents(QJsonObject json)
{
    // sender() is the node only while the slot runs from its signal; on a direct call it is null
    // and no entry is found. The lookup also drops signals of nodes whose watchers are already
    // forgotten.
    auto* node = qobject_cast<ConditionsNode*>(sender());
    auto it = m_nodeWatchers.find(node);
    if (it != m_nodeWatchers.end())
        emitData(QStringLiteral("evt"), json, it.value());
}

void HMIController::onNodeChangeProperty(ConditionPar* par)
{
    auto* node = qobject_cast<ConditionsNode*>(sender());
    auto it = m_nodeWatchers.find(node);
    if (it != m_nodeWatchers.end() && par)
        emitData(QStringLiteral("desc"), par->description(), it.value());
}

void HMIController::onNodeChangeStateChild(QJsonObject json)
{
    auto* node = qobject_cast<ConditionsNode*>(sender());
    auto it = m_treeWatchers.find(node);
    if (it != m_treeWatchers.end())
        emitData(QStringLiteral("tree"), json, it.value());
}

// Connected by root_add but sent to the root_on browsers: m_stateWatchers decides whether the
// signal is heard, m_treeWatchers who receives it.
void HMIController::onNodeChangeState()
{
    auto* node = qobject_cast<ConditionsNode*>(sender());
    auto it = m_treeWatchers.find(node);
    if (it != m_treeWatchers.end())
        emitData(QStringLiteral("root"), QJsonObject{{QStringLiteral("id"), node->idText()},
                                                      {QStringLiteral("state"), node->stateCode()}},
                 it.value());
}
