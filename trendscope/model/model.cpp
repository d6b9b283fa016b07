#include "trendscope/model/model.h"

#include "modelspace/phspace.h"
#include "platform/win/time.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/timeaxis.h"

#include <QTimeLine>
#include <QTimer>

#include <algorithm>

namespace trendscope {

namespace {
constexpr int kBlinkMs = 2000;
constexpr int kBlinkFrames = 6;
} // namespace

Model::Model()
    : m_currentTime(TimeUlvo::systemTime()), m_cleaningTimer(new QTimer(this)), m_followTimer(new QTimer(this))
{
    registerAxisTypes();
    m_cleaningTimer->setInterval(static_cast<int>(win::scaled(kCleaningIntervalMs)));
    m_followTimer->setInterval(kFollowIntervalMs);
    connect(m_followTimer, &QTimer::timeout, this, &Model::followStep);
    connect(m_cleaningTimer, &QTimer::timeout, this, &Model::cleanHistory);
}

Model::~Model()
{
    // The history goes first: its commands hold groups and graphs that refer back to the model.
    releaseHistory();
    for (const GroupPtr& g : m_groups)
        g->detach();
}

void Model::releaseHistory() { ITransactionImpl::clearStacks(); }

bool Model::attachPhModel(phm::Model* model)
{
    m_phModel = model;
    phm::Space* space = model ? model->space() : nullptr;
    ulvo::TracePagePtr base = space ? space->tracer() : ulvo::TracePagePtr();
    m_tracer = base ? ulvo::TracePagePtr(base->createPage(1000, QStringLiteral("PresentModel<%1>").arg(model->name()), nullptr))
                    : ulvo::TracePagePtr();
    if (m_groups.isEmpty())
        m_groups.append(GroupPtr(new Group));
    for (const GroupPtr& g : m_groups)
        g->attach(this);
    setCurrentGroup(m_groups.first().get());
    if (m_mode == kFollowMode) {
        setCurrentTime(TimeUlvo::systemTime());
        m_followTimer->start();
    }
    if (m_fastenTime && m_currentGroup)
        for (const GroupPtr& g : m_groups)
            shareCurrentAxis(g.get());
    m_cleaningTimer->start();
    return true;
}

void Model::clear()
{
    m_followTimer->stop();
    m_cleaningTimer->stop();
    m_blinking.clear();
    clearSelection();
    if (m_currentComponent)
        setCurrentComponent(nullptr);
    for (const GroupPtr& g : m_groups)
        g->detach();
    m_phModel = nullptr;
    m_tracer = ulvo::TracePagePtr();
}

void Model::shareCurrentAxis(Group* group)
{
    if (!m_currentGroup || group == m_currentGroup)
        return;
    group->setMarkerPoint(m_currentGroup->markerPoint());
    group->setMarkers(m_currentGroup->markers());
    if (!group->setScaleTime(m_currentGroup->scaleTime()))
        group->alignToCurrentTime();
}

// ---------------------------------------------------------------------------------------------
QList<Group*> Model::groupList() const
{
    QList<Group*> out;
    out.reserve(m_groups.size());
    for (const GroupPtr& g : m_groups)
        out.append(g.get());
    return out;
}

void Model::appendGroupForLoading(Group* group)
{
    if (group)
        m_groups.append(GroupPtr(group));
}

void Model::appendGroup(Group* group)
{
    if (!group)
        return;
    emit groupToBeCreated(group);
    m_groups.append(GroupPtr(group));
    group->attach(this);
    emit groupCreated(group);
    if (m_fastenTime && m_currentGroup)
        shareCurrentAxis(group);
    setCurrentGroup(group);
}

void Model::removeGroup(Group* group)
{
    int index = -1;
    for (int i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].get() == group)
            index = i;
    if (index < 0)
        return;
    // The list's reference may be the last one: keep the group until it is out.
    const GroupPtr keep(group);
    if (m_currentGroup == group) {
        Group* next = nullptr;
        if (index + 1 < m_groups.size())
            next = m_groups[index + 1].get();
        else if (index > 0)
            next = m_groups[index - 1].get();
        setCurrentGroup(next);
    }
    emit groupToBeRemoved(group);
    group->detach();
    m_groups.removeAt(index);
    emit groupRemoved(group);
}

void Model::slotRemoveGroup(Group* group)
{
    if (!group)
        return;
    auto* batch = new phm::CmdBatch(2);
    batch->AddRef();
    if (!group->components().isEmpty())
        batch->Push(new CmdDestroyComp(group, group->components()));
    batch->Push(new CmdRemoveGroup(this, group));
    execute(batch);
    batch->Release();
}

void Model::appendParameters(Group* group, const QList<DescribeParameter*>& parameters)
{
    ComponentVector items;
    for (const DescribeParameter* p : parameters)
        if (p)
            items.append(ComponentPtr(createComponent(*p)));
    addToGroup(group, items, true);
}

void Model::pasteComponents(Group* group, const QList<DescribeParameter>& parameters)
{
    ComponentVector items;
    for (const DescribeParameter& p : parameters)
        items.append(ComponentPtr(createComponent(p)));
    addToGroup(group, items, true);
}

void Model::createComponents(Group* group, const ComponentVector& v) { addToGroup(group, v, false); }

// `made`: the items were made here for their parameters (a found one is dropped again, and the
// current graph stays when none was found).
void Model::addToGroup(Group* group, const ComponentVector& items, bool made)
{
    if (!group)
        return;
    auto* batch = new phm::CmdBatch(items.size());
    batch->AddRef();
    ComponentVector found;
    ComponentVector fresh;
    for (const ComponentPtr& c : items) {
        if (!c)
            continue;
        // A graph without a parameter is found in the group only as the same object.
        Component* existing = c->gid().isEmpty() ? (group->components().containsComponent(c.get()) ? c.get() : nullptr)
                                                 : group->components().findByGid(c->gid());
        if (!existing)
            for (const ComponentPtr& f : fresh)
                if (!c->gid().isEmpty() && f->gid() == c->gid())
                    existing = f.get();
        if (existing && fresh.containsComponent(existing))
            continue; // named twice in one list: one graph
        if (existing) {
            if (!existing->isVisible())
                batch->Push(new CmdChangePropertyComp(existing, QStringLiteral("visible"), true));
            found.append(ComponentPtr(existing));
        } else {
            fresh.append(c);
        }
    }
    if (!fresh.isEmpty())
        batch->Push(new CmdCreateComp(group, fresh));
    const bool executed = !batch->empty();
    if (executed) {
        execute(batch);
        Component* candidate = !found.isEmpty() ? found.last().get() : nullptr;
        if (!candidate && !made && !fresh.isEmpty())
            candidate = fresh.first().get();
        if (candidate)
            setCurrentComponent(candidate);
        found.append(fresh);
    }
    batch->Release();
    blinkComponents(found);
}

void Model::changeComponentVisible(Component* c, bool visible)
{
    if (!c || c->isVisible() == visible)
        return;
    auto* cmd = new CmdChangePropertyComp(c, QStringLiteral("visible"), visible);
    cmd->AddRef();
    execute(cmd);
    cmd->Release();
}

void Model::changeComponentsVisible(const ComponentVector& v, bool visible)
{
    auto* batch = new phm::CmdBatch(v.size());
    batch->AddRef();
    for (const ComponentPtr& c : v)
        if (c && c->isVisible() != visible)
            batch->Push(new CmdChangePropertyComp(c.get(), QStringLiteral("visible"), visible));
    if (!batch->empty())
        execute(batch);
    batch->Release();
}

void Model::addBookmark(const Bookmark& bookmark)
{
    m_bookmarks.add(bookmark);
    emit bookmarksChanged();
}

void Model::removeBookmark(const Bookmark& bookmark)
{
    // One only: the user's equal bookmarks stay, so an undone add or a redone removal takes out
    // exactly what it put in.
    if (m_bookmarks.removeOne(bookmark))
        emit bookmarksChanged();
}

// ---------------------------------------------------------------------------------------------
ComponentVector Model::components() const
{
    ComponentVector out;
    for (const GroupPtr& g : m_groups)
        out.append(g->components());
    return out;
}

ComponentVector Model::selectedComponents() const
{
    ComponentVector out;
    for (const GroupPtr& g : m_groups)
        for (const ComponentPtr& c : g->components())
            if (c->isSelected())
                out.append(c);
    return out;
}

void Model::selectComponent(Component* c)
{
    if (!c)
        clearSelection();
    else
        setSelection(ComponentVector{ComponentPtr(c)});
}

void Model::setSelection(const ComponentVector& v)
{
    const ComponentVector selected = selectedComponents();
    if (selected == v)
        return;
    const bool blocked = blockSignals(true);
    for (const ComponentPtr& c : components())
        c->setSelectedMark(false);
    for (const ComponentPtr& c : v)
        if (c)
            c->setSelectedMark(true);
    blockSignals(blocked);
    emit selectionChanged();
}

void Model::clearSelection()
{
    bool any = false;
    for (const ComponentPtr& c : components()) {
        if (c->isSelected()) {
            c->setSelectedMark(false);
            any = true;
        }
    }
    if (any)
        emit selectionChanged();
}

void Model::toggleSelection(Component* c)
{
    if (c)
        toggleSelection(ComponentVector{ComponentPtr(c)});
}

void Model::toggleSelection(const ComponentVector& v)
{
    ComponentVector result = selectedComponents();
    const ComponentVector all = components();
    for (const ComponentPtr& c : v) {
        if (!c)
            continue;
        const int i = result.indexOfComponent(c.get());
        if (i >= 0)
            result.removeAt(i);
        else if (all.containsComponent(c.get()))
            result.append(c);
        else
            c->setSelectedMark(false); // a graph out of the model's groups cannot be selected
    }
    setSelection(result);
}

void Model::addToSelection(Component* c)
{
    if (!c || c->isSelected())
        return;
    ComponentVector v = selectedComponents();
    v.append(ComponentPtr(c));
    setSelection(v);
}

void Model::addComponentsToSelection(const ComponentVector& v)
{
    ComponentVector result = selectedComponents();
    for (const ComponentPtr& c : v)
        if (c && !c->isSelected() && !result.containsComponent(c.get()))
            result.append(c);
    setSelection(result);
}

// ---------------------------------------------------------------------------------------------
void Model::blinkComponents(const ComponentVector& v)
{
    if (v.isEmpty())
        return;
    m_blinking.append(v);
    auto* line = new QTimeLine(kBlinkMs, this);
    line->setFrameRange(0, kBlinkFrames);
    connect(line, &QTimeLine::frameChanged, this, [this](int frame) {
        for (const ComponentPtr& c : m_blinking)
            c->setHighlight(frame % 2 != 0);
    });
    connect(line, &QTimeLine::finished, this, [this, line] {
        m_blinking.clear();
        line->deleteLater();
    });
    line->start();
}

void Model::stopBlinking(Component* c)
{
    const int i = m_blinking.indexOfComponent(c);
    if (i >= 0)
        m_blinking.removeAt(i);
}

void Model::stopBlinking(const ComponentVector& v)
{
    for (const ComponentPtr& c : v)
        stopBlinking(c.get());
}

// ---------------------------------------------------------------------------------------------
QList<Group*> Model::groupsToAct() const
{
    if (m_fastenTime)
        return groupList();
    if (m_currentGroup)
        return {m_currentGroup};
    return {};
}

void Model::scroll(int dx, int dy)
{
    for (Group* g : groupsToAct())
        g->scroll(dx, dy);
}

void Model::centerMarkers()
{
    for (Group* g : groupsToAct())
        g->centerMarker();
}

void Model::moveMarkers(const QPoint& p)
{
    for (Group* g : groupsToAct())
        g->moveMarkerTo(p);
}

void Model::setMarkerPosition(int index, int x)
{
    for (Group* g : groupsToAct())
        g->setMarkerPosition(index, x);
}

void Model::zoomInTime()
{
    if (!m_currentGroup)
        return;
    m_currentGroup->zoomInTimescale();
    if (m_fastenTime)
        for (Group* g : groupList())
            if (g != m_currentGroup)
                g->setScaleTime(m_currentGroup->scaleTime());
}

void Model::zoomOutTime()
{
    if (!m_currentGroup)
        return;
    m_currentGroup->zoomOutTimescale();
    if (m_fastenTime)
        for (Group* g : groupList())
            if (g != m_currentGroup)
                g->setScaleTime(m_currentGroup->scaleTime());
}

void Model::setStepTime(qlonglong step)
{
    if (!m_currentGroup)
        return;
    m_currentGroup->setScaleTime(step / labelWidth());
    if (m_fastenTime)
        for (Group* g : groupList())
            if (g != m_currentGroup)
                g->setScaleTime(m_currentGroup->scaleTime());
}

// ---------------------------------------------------------------------------------------------
void Model::setShowMarkers(bool on)
{
    if (m_showMarkers == on)
        return;
    m_showMarkers = on;
    emit showMarkersChanged(on);
}

void Model::setFastenTime(bool on)
{
    if (m_fastenTime == on)
        return;
    m_fastenTime = on;
    if (on && m_currentGroup) {
        const QPoint marker = m_currentGroup->markerPoint();
        const qint64 scale = m_currentGroup->scaleTime();
        const MarkerSet markers = m_currentGroup->markers();
        for (Group* g : groupList()) {
            g->setMarkerX(marker.x());
            if (!g->setScaleTime(scale))
                g->alignToCurrentTime();
            g->setMarkers(markers);
        }
    }
    emit fastenTimeChanged(on);
}

void Model::setCurrentTime(const TimeUlvo& time)
{
    if (m_currentTime == time)
        return;
    m_currentTime = time;
    emit currentTimeChanged(time);
}

void Model::setCurrentGroup(Group* group)
{
    if (m_currentGroup == group)
        return;
    Group* previous = m_currentGroup;
    m_currentGroup = group;
    emit currentGroupChanged(group, previous);
}

void Model::setCurrentComponent(Component* c)
{
    if (m_currentComponent == c)
        return;
    Component* previous = m_currentComponent;
    m_currentComponent = c;
    emit currentComponentChanged(c, previous);
}

void Model::setHoverComponent(Component* c)
{
    if (m_hoverComponent == c)
        return;
    Component* previous = m_hoverComponent;
    m_hoverComponent = c;
    emit hoverComponentChanged(c, previous);
}

void Model::setMode(ModeModel mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
    if (mode == kFollowMode) {
        setCurrentTime(TimeUlvo::systemTime());
        m_followTimer->start();
    } else {
        m_followTimer->stop();
    }
}

void Model::setFollowIndent(int indent)
{
    m_followIndent = indent;
    for (Group* g : groupList())
        g->alignToCurrentTime();
}

bool Model::isFollowTimerRunning() const { return m_followTimer->isActive(); }
bool Model::isCleaningTimerRunning() const { return m_cleaningTimer->isActive(); }
int Model::cleaningInterval() const { return m_cleaningTimer->interval(); }

void Model::followStep() { setCurrentTime(TimeUlvo::systemTime()); }

void Model::cleanHistory()
{
    for (Group* g : groupList())
        g->clearHistory();
}

// ---------------------------------------------------------------------------------------------
int Model::execute(mvc::MvcCommand* command)
{
    if (!command || command->Execute() == 0)
        return 0;
    const int result = record(command);
    emit stackCmdChanged();
    return result;
}

mvc::MvcCommand* Model::undo()
{
    mvc::MvcCommand* command = ITransactionImpl::undo();
    emit stackCmdChanged();
    return command;
}

mvc::MvcCommand* Model::redo()
{
    mvc::MvcCommand* command = ITransactionImpl::redo();
    emit stackCmdChanged();
    return command;
}

void Model::clearStacks()
{
    ITransactionImpl::clearStacks();
    emit stackCmdChanged();
}

void Model::setPaletteNumber(int number)
{
    if (number == 2)
        m_palette = {QColor(255, 255, 255), QColor(248, 248, 248), QColor(224, 224, 224), QColor(48, 48, 48)};
    else
        m_palette = {QColor(0, 0, 0), QColor(48, 48, 48), QColor(54, 54, 54), QColor(224, 224, 224)};
    m_paletteNumber = number;
    emit paletteChanged();
}

} // namespace trendscope
