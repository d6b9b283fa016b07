/*
 * Computes the states of a tree of elements, passes changes upward and publishes copies for other
 * threads. A value source reports to ConditionPar, which stores the event before telling its node,
 * so that setState can recompute from stored events and climb the parent chain as far as the
 * scheme. Values take a slower path: they set a flag, which the tree's flush timer turns into
 * changeEvents for nodes in the real-time set. The id map and that set hold plain pointers, so
 * unregisterNode has to run before a node is deleted.
 */
#include "web/schemes/conditionstree.h"

#include "platform/win/time.h"
#include "web/jsonforms.h"
#include "web/webtrace.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QTimerEvent>

#include <algorithm>
#include <bit>

namespace {

using Posts = QFlags<AbstractValueSource::Post>;
const Posts kStatePosts = Posts(AbstractValueSource::State) | AbstractValueSource::ReflectFireEvent;
const Posts kRealtimePosts = Posts(AbstractValueSource::Realtime) | AbstractValueSource::ReflectFireEvent;

constexpr std::uint8_t kCode = 0x1F;
constexpr std::uint8_t kBlink = 0x40;

std::uint8_t stateByteOf(const StateObject& state) { return std::uint8_t(state.code() & (kCode | kBlink)); }

// The highest code of `a` and `b`, blink marks joined.
std::uint8_t joined(std::uint8_t a, std::uint8_t b)
{
    // Code and mark are joined apart because the mark's bit outweighs any code: 0x43 and 0x09 give
    // code 9 with the mark, 0x49, where a plain maximum would give 0x43.
    return std::uint8_t(std::max(a & kCode, b & kCode) | ((a | b) & kBlink));
}

} // namespace

// ---- ConditionsNode

ConditionsNode::ConditionsNode(quint64 id, const QString& name, QObject* parent)
    : QObject(parent), m_id(id), m_idText(QString::number(id)), m_name(name), m_propertyTime(TimeUlvo::systemTime())
{
}

ConditionsNode::~ConditionsNode()
{
    if (m_holdTimer)
        killTimer(m_holdTimer);
    destroyContent();
}

// m_children is emptied before the children are deleted, so it never holds a dead node.
// Unregistering needs the child alive, since unregisterNode reads its id and walks its children.
void ConditionsNode::destroyContent()
{
    for (ConditionPar* parameter : qAsConst(m_parameters)) {
        parameter->close();
        delete parameter;
    }
    m_parameters.clear();
    const QList<ConditionsNode*> children = m_children;
    m_children.clear();
    for (ConditionsNode* child : children) {
        if (m_tree)
            m_tree->unregisterNode(child);
        delete child;
    }
}

ConditionsNode* ConditionsNode::createChild(quint64 id, const QString& name)
{
    auto* child = new ConditionsNode(id, name);
    child->m_parent = this;
    // A child of the tree becomes its own root, which makes it a scheme; deeper nodes inherit that
    // scheme as m_root. setState stops climbing at such a root, so one scheme does not affect
    // another's state.
    child->m_root = (m_id == 0 && m_tree == this) ? child : m_root;
    m_children.append(child);
    if (m_tree)
        m_tree->registerNode(child);
    return child;
}

void ConditionsNode::addParameter(const GID_Par& gid)
{
    if (gid.isEmpty())
        return;
    auto* parameter = new ConditionPar(gid, this);
    parameter->open(kStatePosts);
    m_parameters.append(parameter);
    writeRow(gid.toUINT(), QStringLiteral("[%1]%2").arg(parameter->idText(), parameter->describe().name()),
             parameter->describe().units());
    const CValueEvent last = parameter->getLastEvent();
    // Comes after the append, because setState recomputes from m_parameters and has to count this
    // one. It also fills lastEvent, which the trace reads.
    parameter->applyState(last);
    const ValueEvent& event = parameter->lastEvent();
    trace(QStringLiteral("LastEvent[%1] %3 [%4]%2")
              .arg(event.time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), parameter->describe().name(),
                   event.state().name(), parameter->idText()),
          webtrace::kLog);
}

std::uint8_t ConditionsNode::childrenState() const
{
    std::uint8_t state = 0;
    for (const ConditionsNode* child : m_children)
        state = joined(state, child->m_state);
    return state;
}

std::uint8_t ConditionsNode::parametersState() const
{
    std::uint8_t state = 0;
    for (const ConditionPar* parameter : m_parameters)
        state = joined(state, stateByteOf(parameter->lastEvent().state()));
    return state;
}

// Returns whether the state byte changed. A code at or above the current one is taken as reported;
// a lower one makes the node fall to the highest code its members still have. With parameters at 9
// and 3, the first dropping to 0 reports 0, the members give 3, and the node goes from 9 to 3.
bool ConditionsNode::setState(const TimeUlvo& time, std::uint8_t state)
{
    state &= (kCode | kBlink);
    if (state == m_state)
        return false;
    // The stamp marks this node for changedStates, which gathers the nodes of one change by equal
    // time.
    m_stateTime = time;
    const std::uint8_t old = m_state;
    const std::uint8_t members = joined(childrenState(), parametersState());
    const int code = (state & kCode) >= (m_state & kCode) ? (state & kCode) : (members & kCode);
    // The mark comes from the members alone, so it goes out as soon as none of them blinks,
    // whatever the code did.
    m_state = std::uint8_t(code | (members & kBlink));
    if (m_state == old)
        return false;
    if (isOwnRoot()) {
        emit changeState();
        if (m_tree && m_tree != this)
            m_tree->publish(this);
    } else if (m_parent) {
        // The parent is brought up to date before this node sends anything. The signal goes out
        // once for the chain, from the node whose parent stayed as it was or is the scheme itself;
        // that node's changedStates gathers the changed nodes below it.
        const bool parentChanged = m_parent->setState(time, m_state);
        if (!parentChanged || m_parent->isOwnRoot()) {
            const QJsonObject json = changedStates(time);
            emit m_root->changeStateChild(json);
            // A scheme that changed has already published itself in its own setState. If the climb
            // ended earlier, its deep state is still different and is published here.
            if (m_tree && !parentChanged)
                m_tree->publish(m_root);
        }
    }
    trace(StateObject(StateObject::Status(m_state & kCode)).name(), webtrace::kLog);
    renamePage();
    return true;
}

void ConditionsNode::renamePage()
{
    if (page())
        page()->setName(QStringLiteral("%1%2[%3]")
                            .arg(m_realtime ? QStringLiteral("*") : QString(), m_name,
                                 StateObject(StateObject::Status(m_state & kCode)).shortName()));
}

ConditionsNode* ConditionsNode::rootNode()
{
    if (!m_parent || m_parent->m_id == 0)
        return this;
    return m_parent->rootNode();
}

QString ConditionsNode::path() const
{
    if (m_parent && m_parent->m_id != 0)
        return m_parent->path() + QLatin1Char('/') + m_name;
    return m_name;
}

ConditionsNode* ConditionsNode::findChild(quint64 id) const
{
    for (ConditionsNode* child : m_children)
        if (child->m_id == id)
            return child;
    return nullptr;
}

ConditionsNode* ConditionsNode::findChildByName(const QString& name) const
{
    for (ConditionsNode* child : m_children)
        if (child->m_name == name)
            return child;
    return nullptr;
}

int ConditionsNode::countDescendants() const
{
    int count = m_children.size();
    for (const ConditionsNode* child : m_children)
        count += child->countDescendants();
    return count;
}

// Appends to what the list already holds, a node before its descendants; a node with the same
// parameter twice is listed twice.
void ConditionsNode::nodesWithParameter(QList<ConditionsNode*>& list, const GID_Par& gid)
{
    for (const ConditionPar* parameter : qAsConst(m_parameters))
        if (parameter->gid() == gid)
            list.append(this);
    for (ConditionsNode* child : qAsConst(m_children))
        child->nodesWithParameter(list, gid);
}

void ConditionsNode::removeChild(ConditionsNode* child)
{
    if (!m_children.removeOne(child))
        return;
    if (m_tree)
        m_tree->unregisterNode(child);
    delete child;
}

void ConditionsNode::enterRealtime()
{
    // A node watched again within the hold time is still in real-time mode: its pending return is
    // cancelled before the early exit below, or it would drop to state mode while watched.
    if (m_holdTimer) {
        killTimer(m_holdTimer);
        m_holdTimer = 0;
    }
    if (m_realtime)
        return;
    for (ConditionPar* parameter : qAsConst(m_parameters))
        parameter->setPosts(kRealtimePosts);
    m_realtime = true;
    trace(QStringLiteral("Realtime mode"), webtrace::kInfo2);
    renamePage();
}

void ConditionsNode::startHoldTimer()
{
    if (!m_realtime)
        return;
    if (m_holdTimer)
        killTimer(m_holdTimer);
    m_holdTimer = startTimer(m_tree ? m_tree->holdTime() : 5000, Qt::CoarseTimer);
}

void ConditionsNode::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_holdTimer || m_holdTimer == 0)
        return;
    killTimer(m_holdTimer);
    m_holdTimer = 0;
    for (ConditionPar* parameter : qAsConst(m_parameters))
        parameter->setPosts(kStatePosts);
    m_realtime = false;
    trace(QStringLiteral("State mode"), webtrace::kInfo2);
    renamePage();
}

// Sends the latest value of each changed parameter; those in between are not kept. Values 1, 2 and
// 3 arriving within one period go out as 3 alone.
void ConditionsNode::flushEvents()
{
    if (!m_changed)
        return;
    QJsonObject json;
    for (ConditionPar* parameter : qAsConst(m_parameters)) {
        if (!parameter->isChanged())
            continue;
        parameter->eventJson(json);
        parameter->clearChanged();
        const ValueEvent& event = parameter->lastEvent();
        writeRow(parameter->gid().toUINT(), QString(),
                 QStringLiteral("%1 (%2)").arg(event.data().toString(), event.state().shortName()));
    }
    // Cleared before the signal, so a change reported while a handler runs is kept for the next
    // flush.
    m_changed = false;
    emit changeEvents(json);
}

// Merges the subtree into one flat object keyed by id text. Nodes stamped by another event with
// exactly the same time are included too.
QJsonObject ConditionsNode::changedStates(const TimeUlvo& time) const
{
    QJsonObject json;
    if (m_stateTime == time)
        json.insert(m_idText, stateCode());
    for (const ConditionsNode* child : m_children) {
        const QJsonObject below = child->changedStates(time);
        for (auto it = below.begin(); it != below.end(); ++it)
            json.insert(it.key(), it.value());
    }
    return json;
}

QJsonObject ConditionsNode::stateTree() const
{
    QJsonObject json{{m_idText, stateCode()}};
    for (const ConditionsNode* child : m_children) {
        const QJsonObject below = child->stateTree();
        for (auto it = below.begin(); it != below.end(); ++it)
            json.insert(it.key(), it.value());
    }
    return json;
}

QJsonObject ConditionsNode::parameterEvents() const
{
    QJsonObject json;
    for (const ConditionPar* parameter : m_parameters)
        parameter->eventJson(json);
    return json;
}

QJsonArray ConditionsNode::parameterDescriptions(const TimeUlvo& since) const
{
    QJsonArray list;
    if (!(m_propertyTime > since))
        return list;
    for (ConditionPar* parameter : m_parameters)
        if (parameter->descriptionTime() > since)
            list.append(parameter->description());
    return list;
}

QJsonObject ConditionsNode::linkStates() const
{
    QJsonObject json;
    if (!m_tree)
        return json;
    for (const quint64 id : m_links)
        if (const ConditionsNode* node = m_tree->findNode(id))
            json.insert(node->m_idText, node->stateCode());
    return json;
}

void ConditionsNode::markChanged(const ValueEvent&) { m_changed = true; }

bool ConditionsNode::onParameterState(const ValueEvent& event) { return setState(event.time(), stateByteOf(event.state())); }

void ConditionsNode::onParameterProperty(const TimeUlvo& time, ConditionPar* parameter)
{
    m_propertyTime = time;
    trace(QStringLiteral("ChgProperty: "), parameter->describe().name(), ulvo::TraceColor{0x00808080});
    emit changeProperty(parameter);
}

// ---- ConditionsTree

ConditionsTree::ConditionsTree(QObject* parent) : ConditionsNode(0, QString(), parent), m_holdTime(int(win::scaled(5000)))
{
    m_tree = this;
    m_root = this;
}

// The content has to go here, not in the base destructor: unregisterNode works on m_ids and
// m_realtimeSet, which are destroyed before ~ConditionsNode runs.
ConditionsTree::~ConditionsTree()
{
    stopFlushTimer();
    destroyContent();
    m_ids.clear();
    m_realtimeSet.clear();
}

// A duplicate id is traced as an error and still registered: from then on findNode returns the
// later node, while the earlier one stays in its parent's list.
void ConditionsTree::registerNode(ConditionsNode* node)
{
    node->m_tree = this;
    const auto existing = m_ids.constFind(node->id());
    if (existing != m_ids.cend() && existing.value() != node)
        trace(QStringLiteral("duplicate mnemo id=%1 [%2] = [%3]").arg(node->id()).arg(existing.value()->path(), node->path()),
              webtrace::kError);
    m_ids.insert(node->id(), node);
}

// Needs a live node. Both containers hold plain pointers, which timerEvent and findNode would
// otherwise still use after the delete.
void ConditionsTree::unregisterNode(ConditionsNode* node)
{
    m_realtimeSet.removeAll(node);
    m_ids.remove(node->id());
    // Its descendants go with it: none may stay reachable by id or in the real-time set.
    for (ConditionsNode* child : node->children())
        unregisterNode(child);
}

void ConditionsTree::setRealtime(ConditionsNode* node)
{
    if (!node)
        return;
    node->enterRealtime();
    if (!m_realtimeSet.contains(node))
        m_realtimeSet.append(node);
}

// The node leaves the set at once, which ends its flushes, but it keeps collecting changes during
// the hold time; if it is watched again, the next flush sends them.
void ConditionsTree::releaseRealtime(ConditionsNode* node)
{
    if (!node)
        return;
    node->startHoldTimer();
    m_realtimeSet.removeAll(node);
}

void ConditionsTree::releaseAllRealtime()
{
    for (ConditionsNode* node : qAsConst(m_realtimeSet))
        node->startHoldTimer();
    m_realtimeSet.clear();
}

void ConditionsTree::startFlushTimer()
{
    stopFlushTimer();
    // Precise: a coarse timer may come up to a twentieth late each time, and browsers watching a
    // changing element then got about one frame in seven fewer than the four a second promised.
    m_flushTimer = startTimer(m_flushPeriod, Qt::PreciseTimer);
}

void ConditionsTree::stopFlushTimer()
{
    if (m_flushTimer)
        killTimer(m_flushTimer);
    m_flushTimer = 0;
}

// Takes the tree's mutex itself; that mutex is not recursive, so the caller must not hold it. With
// the children gone, publishAll leaves an empty list of views.
void ConditionsTree::clear()
{
    QMutexLocker lock(&m_mutex);
    destroyContent();
    m_ids.clear();
    m_realtimeSet.clear();
    publishAll();
}

void ConditionsTree::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_flushTimer || m_flushTimer == 0)
        return;
    // A handler may release nodes while the set is walked: walk a copy, skip what left.
    const QList<ConditionsNode*> nodes = m_realtimeSet;
    for (ConditionsNode* node : nodes)
        if (m_realtimeSet.contains(node))
            node->flushEvents();
}

// Children are keyed by name, so of siblings with the same name the last one stays. A leaf has no
// "children" key, even when deep.
QJsonObject ConditionsTree::nodeStateJson(const ConditionsNode* node, bool deep)
{
    QJsonObject json{{QStringLiteral("state"), node->stateCode()}};
    if (deep && !node->children().isEmpty()) {
        QJsonObject children;
        for (const ConditionsNode* child : node->children())
            children.insert(child->name(), nodeStateJson(child, true));
        json.insert(QStringLiteral("children"), children);
    }
    return json;
}

namespace {

void collectPages(ConditionsNode* node, QList<QPair<std::uint32_t, QString>>& pages)
{
    const QString path = QLatin1Char('/') + node->path();
    for (const ConditionPar* parameter : node->parameters())
        pages.append({parameter->gid().toUINT(), path});
    for (ConditionsNode* child : node->children())
        collectPages(child, pages);
}

// Walks the nodes, so it belongs on the device thread; the result holds values and no node
// pointers, which is what lets other threads read it.
SchemeView viewOf(ConditionsNode* scheme)
{
    SchemeView view;
    view.id = scheme->idText();
    view.name = scheme->name();
    view.version = scheme->version();
    view.screens = scheme->countDescendants();
    view.allowUser = scheme->userData().value(QStringLiteral("allowUser"));
    view.state = scheme->stateCode();
    view.deepState = ConditionsTree::nodeStateJson(scheme, true);
    collectPages(scheme, view.pages);
    return view;
}

} // namespace

QList<SchemeView> ConditionsTree::views() const
{
    QMutexLocker lock(&m_viewLock);
    return m_views;
}

void ConditionsTree::publish(ConditionsNode* scheme)
{
    if (m_building || !scheme || scheme->parentNode() != this)
        return;
    SchemeView view = viewOf(scheme);
    QMutexLocker lock(&m_viewLock);
    // Walking the list by non-const reference detaches it from copies that views has handed out,
    // so a reader keeps its old entry unchanged.
    for (SchemeView& existing : m_views)
        if (existing.id == view.id && existing.name == view.name) {
            existing = std::move(view);
            return;
        }
    // publishAll locks the same non-recursive mutex and would block forever if it were still held
    // here.
    lock.unlock();
    publishAll();
}

void ConditionsTree::publishAll()
{
    QList<SchemeView> views;
    for (ConditionsNode* scheme : children())
        views.append(viewOf(scheme));
    QMutexLocker lock(&m_viewLock);
    m_views = std::move(views);
}

// ---- ConditionPar

ConditionPar::ConditionPar(const GID_Par& gid, ConditionsNode* node)
    : ValueSourceParameter(nullptr), m_node(node), m_descriptionTime(TimeUlvo::systemTime()), m_idText(gid.toString())
{
    setGID(gid);
    setObserver(this);
}

// m_last and the observer part are destroyed before the ValueSourceParameter base, so reports are
// cut off first.
ConditionPar::~ConditionPar() { setObserver(nullptr); }

QJsonValue ConditionPar::description()
{
    if (m_description.isUndefined())
        m_description = describeParameterToJson(describe());
    return m_description;
}

void ConditionPar::eventJson(QJsonObject& json) const
{
    json.insert(m_idText, QJsonArray{QJsonValue::fromVariant(m_last.data()), int(m_last.state().code() & kCode)});
}

void ConditionPar::store(const CValueEvent& event)
{
    m_last.set(event, describe());
    m_changed = true;
}

// Stores first, because the node recomputes its state from lastEvent. The parameter is marked as
// changed but the node is not, so the value waits for a flush that a value report brings about.
void ConditionPar::applyState(const CValueEvent& event)
{
    store(event);
    m_node->onParameterState(m_last);
}

// The cached description is dropped before the node is told, so a changeProperty handler that asks
// for it gets a newly built one.
void ConditionPar::propertyChanged()
{
    m_description = QJsonValue(QJsonValue::Undefined);
    m_descriptionTime = TimeUlvo::systemTime();
    m_node->onParameterProperty(m_descriptionTime, this);
}

void ConditionPar::sourceConnected() { propertyChanged(); }

void ConditionPar::sourceChanged() { propertyChanged(); }

void ConditionPar::sourceState(const CValueEvent& event) { applyState(event); }

void ConditionPar::sourceValue(const CValueEvent& event)
{
    // Compared before store overwrites m_last; afterwards the old state is gone.
    const bool stateDiffers = stateByteOf(StateObject(event.m_State)) != stateByteOf(m_last.state());
    store(event);
    m_node->markChanged(m_last);
    if (stateDiffers)
        m_node->onParameterState(m_last);
}

void ConditionPar::sourceVector(const VectorEventPtr& vector)
{
    if (!vector || vector->IsEmpty())
        return;
    // Each state change inside the vector is reported with its own time, not just the final one:
    // with 0 stored, the states 0, 5, 5, 0 give two reports, 5 and then 0.
    for (unsigned i = 0; i < vector->Count(); ++i) {
        const CValueEvent& event = (*vector)[i];
        if (stateByteOf(StateObject(event.m_State)) != stateByteOf(m_last.state())) {
            store(event);
            m_node->onParameterState(m_last);
        }
    }
    // The last event against the stored one, word for word: an analog value as the bits of its
    // float, so an unchanged value is seen as unchanged.
    const CValueEvent& last = *vector->Last();
    // As bits, 1.5 is 0x3FC00000. Comparing words makes 0.0 and -0.0 different, while two NaNs
    // with the same bits are equal.
    const std::uint32_t stored = m_last.isAnalog() ? std::bit_cast<std::uint32_t>(m_last.dataAnalog()) : m_last.dataDiscrete();
    if (last.m_Value != stored || !m_last.data().isValid()) {
        store(last);
        m_node->markChanged(m_last);
    }
}
