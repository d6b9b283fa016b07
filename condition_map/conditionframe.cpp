// The condition map's present-space frame.
#include "condition_map/conditionframe.h"

#include "condition_map/model/conditionarchive.h"
#include "condition_map/model/conditioncomp.h"
#include "modelspace_mfc/space/space.h"
#include "param_wizard/uidevice/deviceframewindowimpl.h"
#include "runtime/components/iudevice.h"

#include <QDebug>

#include <algorithm>

namespace cmap {

namespace {
// The high half 0x01F9 is 505 and the low half 0x000B is 11: the parameter 11.505 that the header
// leaves out.
constexpr std::uint32_t kWks10Number = 0x01F9000B;
}

// The context is gathered when the user picks a device, so it matches the map as it is then, not
// as it was when the menu was built.
void CMenuSendToDevice::sendToDevice(unsigned id)
{
    if (m_frame)
        SendRequest(id, m_frame->FillContextJump());
}

CPresentSpaceFrame::CPresentSpaceFrame() = default;

// The watch is a member of this frame, so it must be detached before the members go;
// OnPresentationEnding does nothing if that has happened already.
CPresentSpaceFrame::~CPresentSpaceFrame()
{
    Close();
    OnPresentationEnding();
}

// These three commands count as a user's change; after one of them SaveDocument may write over a
// stream that was refused. The cast relies on the map sending MvcCommand messages.
void CPresentSpaceFrame::ChangeWatch::OnUpdate(ISubject*, IMessage* message)
{
    const unsigned type = static_cast<mvc::MvcCommand*>(message)->GetTypeID();
    if (type == CCmdCreateComp::m_nID || type == CCmdDestroyComp::m_nID || type == CCmdCustomizeView::m_nID)
        m_frame.m_keepStored = false;
}

SmartPtr<CConditionModel> CPresentSpaceFrame::LoadDocument(phm::Model* model)
{
    std::string reason;
    ConditionModelPtr map = LoadConditionModel(model->Storage().GetStorage(), kStreamName, &reason);
    // No stream or an empty one is a new map; anything else was refused by the archive.
    m_keepStored = !reason.empty() && reason != "no stream" && reason != "an empty stream";
    m_readFailure = m_keepStored ? reason : std::string();
    if (m_keepStored)
        if (ulvo::TracePagePtr page = GetSpace() ? GetSpace()->tracer() : ulvo::TracePagePtr())
            page->trace(QStringLiteral("ConditionModel: %1").arg(QString::fromStdString(reason)), ulvo::TraceColor{});
    return map;
}

void CPresentSpaceFrame::SaveDocument(phm::Model* model, CConditionModel* document)
{
    if (m_keepStored)
        return;
    SaveConditionModel(model->Storage().GetStorage(), kStreamName, document);
}

void CPresentSpaceFrame::ExportModel(phm::Model* model)
{
    // The map adds nothing to the export; its stream is read (and so checked) and dropped.
    if (model)
        LoadConditionModel(model->Storage().GetStorage(), kStreamName, nullptr);
}

// The menu is built when the posted message is handled, after creation has returned; until then
// SendTo() answers null. The reset drops the menu of an earlier window.
void CPresentSpaceFrame::OnCreated()
{
    PostMessageA(m_hWnd, kCreateSendTo, 0, 0);
    m_sendTo.reset();
}

void CPresentSpaceFrame::OnPresentationEnding()
{
    if (m_watched)
        m_watched->ISubjectImpl::Detach(&m_watch);
    m_watched = nullptr;
}

void CPresentSpaceFrame::OnPresentationChanged()
{
    // Returning early for the same map avoids attaching the watch twice.
    if (m_watched == GetDocument())
        return;
    OnPresentationEnding();
    m_watched = GetDocument();
    if (m_watched)
        m_watched->ISubjectImpl::Attach(&m_watch);
}

bool CPresentSpaceFrame::OnOtherMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    if (msg == kCreateSendTo) {
        m_sendTo = std::make_unique<CMenuSendToDevice>(CDeviceFrameWindowImpl::ThreadOwner(), this);
        result = 0;
        return true;
    }
    return false;
}

// Activating the model may leave its presentation pending, so that is created before GetDocument
// is asked; otherwise the jump could miss the new model's map.
void CPresentSpaceFrame::Jump(const ContextJump& jump)
{
    phm::Space* space = GetSpace();
    if (!jump.text.IsEmpty() && space)
        if (phm::Model* model = space->CreateModelFromPath(jump.text))
            space->Activate(model, true);
    if (IsPending())
        CreatePresentation();
    CConditionModel* map = GetDocument();
    if (!map)
        return;
    const LONGLONG start = jump.range.m_Begin.m_Ticks;
    const LONGLONG stop = jump.range.m_End.m_Ticks;
    // Equal ends carry no time, so mode and day stay as they are. An end of -1 means follow the
    // current time. Otherwise the day is picked by the middle of the range, since its end may
    // already belong to the next day: 100 to 300 gives 200.
    if (start != stop) {
        if (stop == -1) {
            map->SetMode(ModeFollow);
        } else {
            map->SetMode(ModeSelect);
            map->ChangeDay(TimeUlvo(start + (stop - start) / 2));
        }
    }
    map->AddParameters(jump.parameters);
}

QList<DescribeParameter> JumpParameters(const CConditionModel& map)
{
    QList<DescribeParameter> parameters;
    CCondEventVector events;
    map.CollectEvents(map.Day(), events);
    for (const CConditionEvent* e : events) {
        const GID_Par gid = e->Gid();
        if (gid.toUINT() == kWks10Number)
            continue;
        // The linear search keeps the parameters in the order their events first appear.
        if (std::any_of(parameters.begin(), parameters.end(), [&gid](const DescribeParameter& p) { return p.gid() == gid; }))
            continue;
        const DescribeParameter p = DescribeParameter::find(gid);
        if (p.isValid() && (p.isAnalog() || p.isDiscrete()))
            parameters.append(p);
    }
    return parameters;
}

// Without a map the jump still carries the model's path, but no parameters and no range.
ContextJump CPresentSpaceFrame::FillContextJump() const
{
    ContextJump jump;
    CConditionModel* map = GetDocument();
    if (phm::Model* model = GetPhModel())
        model->getPath(jump.text, true);
    if (!map)
        return jump;
    jump.parameters = JumpParameters(*map);
    jump.range = CTimeUlvoRange(CTimeUlvo(map->Day().start().value()), CTimeUlvo(map->Day().stop().value()));
    return jump;
}

void CPresentSpaceFrame::ChooseAnotherModel()
{
    phm::Space* space = GetSpace();
    if (!space)
        return;
    phm::Model* chosen = space->ChooseModel(GetPhModel());
    if (!chosen)
        return;
    // Mode and day are read before Activate, because afterwards GetDocument no longer answers for
    // the old model. With no map shown, the new one follows from the system time.
    CConditionModel* shown = GetDocument();
    const std::int32_t mode = shown ? shown->GetMode() : ModeFollow;
    const TimeUlvo day = shown ? shown->Day().start() : TimeUlvo::systemTime();
    space->Activate(chosen, true);
    if (IsPending())
        CreatePresentation();
    if (CConditionModel* map = GetDocument()) {
        map->ChangeDay(day);
        map->SetMode(mode);
    }
}

// Rebuilds all the states on each call. Where a state needs the map, shown is tested first in the
// same expression, so a null map is not touched.
std::map<UINT, CPresentSpaceFrame::CommandState> CPresentSpaceFrame::UpdateCommands() const
{
    std::map<UINT, CommandState> s;
    CConditionModel* map = GetDocument();
    const bool shown = map != nullptr;
    phm::Space* space = GetSpace();
    const bool components = shown && !map->Components().empty();
    // Without a map the defaults still decide some check marks, but those commands are disabled.
    // At zoomX 200 command 1409 is off, at 20 command 1408 is; 100 checks 1413.
    const CustomView v = shown ? map->View() : CustomView::defaults();
    const std::int32_t mode = shown ? map->GetMode() : -1;
    auto set = [&s](UINT id, bool enabled, bool checked = false) { s[id] = CommandState{enabled, checked}; };
    set(32775, shown && space && space->IsRollbackActivate());
    set(32774, shown && GetPhModel() && GetPhModel()->GetParent());
    set(32800, shown);
    set(1405, components);
    set(32804, shown);
    set(57643, shown && map->nextUndo() != nullptr);
    set(57644, shown && map->nextRedo() != nullptr);
    for (UINT id : {1423u, 1424u, 1425u})
        set(id, shown);
    set(1326, shown, mode == ModeSelect);
    set(1395, shown, mode == ModeFollow);
    set(1343, shown, mode == ModePan);
    set(1344, shown, mode == ModeZoomRect);
    set(1409, shown && v.zoomX < 200);
    set(1408, shown && v.zoomX > 20);
    set(1411, shown, v.zoomX == 50);
    set(1412, shown, v.zoomX == 75);
    set(1413, shown, v.zoomX == 100);
    set(1414, shown, v.zoomX == 200);
    set(1131, components);
    set(1387, false);
    set(57632, shown && map->Selected() != nullptr);
    set(32831, shown && map->Selected() != nullptr && space && space->IsLevelAdvancedUser());
    set(32771, shown, v.valuePane != 0);
    set(32807, shown, v.valueColumns == 0);
    // Uses the same offset as the canvas's OnCommand, and the two must agree: 32809 is checked for
    // 3 columns.
    for (UINT id = 32808; id <= 32811; ++id)
        set(id, shown, v.valueColumns == static_cast<std::int32_t>(id - 32806));
    return s;
}

// An id that the map does not list comes back disabled and unchecked. Each call builds the whole
// map, so for many ids call UpdateCommands once.
CPresentSpaceFrame::CommandState CPresentSpaceFrame::StateOf(UINT id) const
{
    const auto all = UpdateCommands();
    auto it = all.find(id);
    return it == all.end() ? CommandState{} : it->second;
}

} // namespace cmap
