// The condition model: day, cells, mode, view settings, undo history and the map's commands.
#include "condition_map/model/conditionmodel.h"

#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/mapcontext.h"
#include "core/model/describeparameter.h"
#include "core/types/vectoreventptr.h"
#include "modelspace_mfc/location/location.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/ui/syscolors.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/events/vector.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace cmap {

namespace {

// Times are counted in ticks of 100 nanoseconds: 10'000 to a millisecond and 600'000'000 to a
// minute, which makes 864'000'000'000 to a day.
constexpr qint64 kDay = 864'000'000'000LL;
constexpr qint64 kHour = 36'000'000'000LL;
constexpr qint64 kMinute = 600'000'000LL;
constexpr qint64 kMSecond = 10'000LL;

// The parameter the WKS10 variant always counts on its maps (registrator 11, parameter 505).
constexpr std::uint32_t kWks10Number = 0x01F9000B;

// The first and the last local midnight whose whole day the tick count holds.
constexpr qint64 kFirstDayStart = std::numeric_limits<qint64>::min() / kDay * kDay;
// A day's stop is its start plus kDay less one millisecond, and that sum must fit in 64 bits. The
// count runs out part way through day 10'675'199, so the last day that fits whole is 10'675'198.
constexpr qint64 kLastDayStart = (std::numeric_limits<qint64>::max() - kDay + kMSecond) / kDay * kDay;
// SetDay also uses kLastDayStart + kDay - 1 as its upper clamp, which needs slightly more room
// than the day's stop does.
static_assert(kLastDayStart <= std::numeric_limits<qint64>::max() - kDay + 1);

// The C++ remainder takes the sign of the dividend, which would give times before tick zero a
// negative minute. With b = kDay, -600'000'000 becomes 863'400'000'000, that is 23:59 of the day
// before. `b` must be positive.
qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

CustomView CustomView::defaults()
{
    // Zeroes the fields not set below as well; Detach later writes the structure to the registry
    // byte for byte.
    CustomView v{};
    v.backColor = win::GetSysColor(win::COLOR_BTNSHADOW);
    // The colours have red in the lowest byte, as GetSysColor returns them, so this one is a pale
    // blue.
    v.pastColor = 0x00FFE6CC;
    v.futureColor = win::GetSysColor(win::COLOR_BTNFACE);
    v.gridColor = 0x00FFCC99;
    v.textColor = 0;
    v.valuePaneBottom = 1;
    v.valuePane = 1;
    v.valueColumns = 0;
    v.zoomX = 100;
    v.zoomY = 100;
    return v;
}

// --- the model ------------------------------------------------------------------------------

CConditionModel::CConditionModel() : m_view(CustomView::defaults())
{
    SetDay(TimeUlvo::systemTime());
}

CConditionModel::~CConditionModel()
{
    // Trace page, numbers and cells go with their members; then the components, each released,
    // the model reference, and the stacks (the base's destructor).
    m_trace.reset();
    m_components.clear();
    m_model = nullptr;
}

const CRTFactory& CConditionModel::GetRTFactory() const { return sm_rtf; }

// Sets the viewed day to the local day that holds `t`, from local midnight to one millisecond
// before the next, stored in universal time. False means that the time was moved to the outermost
// day. Cells, histories and observers are not touched, so a caller that changes the day of a live
// map has to call Refresh afterwards.
bool CConditionModel::SetDay(const TimeUlvo& t)
{
    // Near either end of the tick count a day's start or stop would not fit: such times (only a
    // damaged stream or a wild jump gives them) view the outermost day that does.
    const qint64 asked = t.toLocal().value();
    const qint64 local = std::clamp(asked, kFirstDayStart, kLastDayStart + kDay - 1);
    const qint64 start = local - floorMod(local, kDay);
    const qint64 stop = start + kDay - kMSecond;
    m_day = TimeUlvoRange(TimeUlvo(start).toUniversal(), TimeUlvo(stop).toUniversal());
    const qint64 offsetStart = start - m_day.start().value();
    const qint64 offsetStop = stop - m_day.stop().value();
    // The two offsets differ on a day when local time is shifted. One offset then cannot serve the
    // whole day, and CellOfTime converts each time by itself.
    m_dayOffsetFixed = offsetStart == offsetStop;
    m_dayOffset = offsetStart;
    return local == asked;
}

void CConditionModel::ChangeDay(const TimeUlvo& t)
{
    const TimeUlvoRange before = m_day;
    SetDay(t);
    // A time within the day already shown changes nothing, which spares the cells from being
    // cleared and the histories from being asked again.
    if (m_day.start() == before.start() && m_day.stop() == before.stop())
        return;
    Refresh();
}

void CConditionModel::ShiftDay(qint64 delta)
{
    const TimeUlvo before = m_day.start();
    // The shift is added in local time so that whole days land on midnight. If the day has 23
    // hours, adding 24 hours to its universal start would give 01:00 of the next day.
    const TimeUlvo moved = TimeUlvo(m_day.start().toLocal().value() + delta).toUniversal();
    if (moved == before)
        return;
    SetDay(moved);
    Refresh();
}

// Rebuilds the map for m_day, so the day must be set beforehand.
void CConditionModel::Refresh()
{
    // Applying a state only adds bits to a cell, so marks of the previous day would stay if the
    // cells were not cleared. This has to precede the history requests, whose answers fill the
    // cells again.
    m_cells.fill(0);
    m_numbers.fill(0);
    for (auto& comp : m_components)
        if (comp && comp->GetHistoryEngine())
            comp->RefreshHistory(m_day);
    // The command lives on the stack, here and in the other notifications built this way, so an
    // observer must not keep its address beyond the call.
    CCmdChangeDay cmd(m_day);
    Notify(nullptr, &cmd);
    UpdateCaption();
}

void CConditionModel::Update(const TimeUlvoRange& range)
{
    // A reversed range is reported and dropped. Such a range can come from applyVector if a
    // vector's first event is later than its last.
    if (range.start() > range.stop()) {
        qCritical().noquote() << "Range: from" << range.start().toString() << "to" << range.stop().toString()
                              << "(file:" << "conditionmodel" << "line:" << __LINE__
                              << "func:" << "CConditionModel::Update" << ")";
        return;
    }
    // Cuts the range to the viewed day: 23:50 yesterday to 00:10 today becomes midnight to 00:10.
    // A range wholly outside the day gives start > stop, hence the empty range, and observers hear
    // nothing.
    const TimeUlvo start = std::max(range.start(), m_day.start());
    const TimeUlvo stop = std::min(range.stop(), m_day.stop());
    TimeUlvoRange cut = start <= stop ? TimeUlvoRange(start, stop) : TimeUlvoRange();
    if (cut.start().isNull() && cut.stop().isNull())
        return;
    CCmdUpdateRange cmd(cut);
    Notify(nullptr, &cmd);
}

void CConditionModel::UpdateCaption()
{
    IMapHost* host = CurrentHost();
    phm::Space* space = host ? host->Space() : nullptr;
    if (!space)
        return;
    CString text;
    CTimeUlvo local(m_day.start().toLocal().value());
    local.StringAsExist(text, CTimeUlvoBase::ETimeView(3));
    space->SetSufixCaption(text);
}

void CConditionModel::SetMode(std::int32_t mode)
{
    // Stored before the day may change, so observers called from Refresh already see the new mode.
    m_mode = mode;
    if (mode == ModeFollow) {
        const TimeUlvo now = TimeUlvo::systemTime();
        // Following needs today on view. If the present moment is already inside the day, the
        // cells and histories are left alone.
        if (now < m_day.start() || now > m_day.stop()) {
            SetDay(now);
            Refresh();
        }
    }
    CCmdSetMode cmd(mode);
    Notify(nullptr, &cmd);
}

// Choosing the active mode again switches it off and returns to ModeSelect.
void CConditionModel::ToggleMode(std::int32_t mode) { SetMode(mode == m_mode ? ModeSelect : mode); }

// Gives the minute of the local day. With a fixed offset of three hours, 10:17 universal becomes
// 13:17 and so cell 13 * 60 + 17 = 797. The saved offset spares a time conversion for each event.
// Whether `t` lies in the viewed day is not checked: a time of another day gives its own minute
// there, so cellFor tests the day first.
int CConditionModel::CellOfTime(const TimeUlvo& t) const
{
    if (m_dayOffsetFixed && t >= m_day.start() && t <= m_day.stop())
        return static_cast<int>(floorMod(t.value() + m_dayOffset, kDay) / kMinute);
    return static_cast<int>(floorMod(t.toLocal().value(), kDay) / kMinute);
}

// The inverse of CellOfTime within the viewed day: cell 797 is 797 / 60 = 13 hours and 797 % 60 =
// 17 minutes after local midnight. The sum is made in local time and converted as a whole.
TimeUlvo CConditionModel::TimeOfCell(int cell) const
{
    const qint64 local = m_day.start().toLocal().value() + (cell % 60) * kMinute + (cell / 60) * kHour;
    return TimeUlvo(local).toUniversal();
}

// An hour is a row and a minute a column, so cell 797 sits in row 13, column 17. The rectangle is
// relative to the grid's own corner; m_rcDocument's offset is not included.
RECT CConditionModel::CellRect(int cell)
{
    RECT r;
    r.left = (cell % 60) * kCellWidth;
    r.top = (cell / 60) * kCellHeight;
    r.right = r.left + kCellWidth;
    r.bottom = r.top + kCellHeight;
    return r;
}

// Minus one means outside the grid. The right and bottom edges are excluded, since a point on them
// would count as one column or row too many. SetCursorForPoint indexes the cells with the result,
// so m_rcDocument must be exactly 60 cells wide and kCells / 60 high.
int CConditionModel::CellAtPoint(POINT pt) const
{
    if (pt.x < m_rcDocument.left || pt.y < m_rcDocument.top || pt.x >= m_rcDocument.right || pt.y >= m_rcDocument.bottom)
        return -1;
    return (pt.x - m_rcDocument.left) / kCellWidth + ((pt.y - m_rcDocument.top) / kCellHeight) * 60;
}

int CConditionModel::CursorFor(std::int32_t mode, bool nonEmptyCell)
{
    switch (mode) {
    case ModeSelect: return nonEmptyCell ? 1017 : 1000;
    case ModePan: return 1016;
    case ModePanning: return 1014;
    case ModeZoomRect: return 1009;
    case ModeUnused5: return 1008;
    case ModeFollow: return nonEmptyCell ? 1017 : 4005;
    default: return 1000;
    }
}

bool CConditionModel::SetCursorForPoint(POINT pt)
{
    const int cell = CellAtPoint(pt);
    if (cell < 0)
        return false;
    m_cursor = CursorFor(m_mode, m_cells[static_cast<std::size_t>(cell)] != 0);
    return true;
}

SmartPtr<CConditionComp> CConditionModel::FindComponent(const GID_Par& gid) const
{
    for (const auto& comp : m_components)
        if (comp && comp->GetGID() == gid)
            return comp;
    return SmartPtr<CConditionComp>();
}

namespace {

// The event sources a list of parameters stands for, without repeats, in order.
QList<DescribeParameter> outflowSources(const QList<DescribeParameter>& parameters)
{
    // An outflow parameter stands for itself; an analog or discrete one is replaced by the outflow
    // parameter that reports its states. Two analog parameters sharing one outflow therefore give
    // a single source. Parameters of other kinds, or without a known outflow, are passed over.
    QList<DescribeParameter> sources;
    auto contains = [&sources](const GID_Par& gid) {
        return std::any_of(sources.begin(), sources.end(), [&gid](const DescribeParameter& p) { return p.gid() == gid; });
    };
    for (const DescribeParameter& p : parameters) {
        if (!p.isValid())
            continue;
        if (p.isOutflow()) {
            if (!contains(p.gid()))
                sources.append(p);
        } else if (p.isAnalog() || p.isDiscrete()) {
            const GID_Par outflow = p.gidOutflow();
            if (outflow.isEmpty())
                continue;
            const DescribeParameter found = DescribeParameter::find(outflow);
            if (found.isValid() && !contains(found.gid()))
                sources.append(found);
        }
    }
    return sources;
}

} // namespace

bool CConditionModel::AcceptsParameters(const QList<DescribeParameter>& parameters)
{
    return !outflowSources(parameters).isEmpty();
}

int CConditionModel::AddParameters(const QList<DescribeParameter>& parameters)
{
    const QList<DescribeParameter> sources = outflowSources(parameters);
    auto* batch = new phm::CmdBatch(static_cast<int>(sources.size()));
    int added = 0;
    for (const DescribeParameter& p : sources) {
        // Looks at components already on the map. Repeats within the list were removed by
        // outflowSources, which matters because the new components join the map only when the
        // batch runs.
        if (FindComponent(p.gid()))
            continue;
        auto* comp = new CConditionComp(p.gid());
        batch->Push(new CCmdCreateComp(this, comp));
        ++added;
    }
    if (batch->empty()) {
        delete batch;
        return 0;
    }
    // The batch passes to the model when execute accepts it; otherwise it is still ours to delete.
    if (!execute(batch))
        delete batch;
    return added;
}

// Number components are left out because their event value is a number and not a parameter
// identifier. Events come grouped by component, not sorted by time. The answer tells whether `out`
// holds something, so events it held before the call count too.
bool CConditionModel::CollectEvents(const TimeUlvoRange& range, CCondEventVector& out) const
{
    for (const auto& comp : m_components)
        if (comp && !comp->IsNumber())
            comp->CollectEvents(range, out);
    return !out.empty();
}

// Describes the day, the components and their histories as a list of words and compares it with
// the list saved when the index was built. A new event, a changed day or a removed component makes
// them differ. The fresh list stays in m_keyScratch for CollectEarliest to take over.
bool CConditionModel::indexCurrent() const
{
    m_keyScratch.clear();
    m_keyScratch.reserve(m_dayEventsKey.size() + 8);
    m_keyScratch.push_back(static_cast<std::uintptr_t>(m_day.start().value()));
    m_keyScratch.push_back(static_cast<std::uintptr_t>(m_day.stop().value()));
    for (const auto& comp : m_components) {
        m_keyScratch.push_back(reinterpret_cast<std::uintptr_t>(comp.get()));
        if (comp && !comp->IsNumber())
            comp->AppendHistoryKey(m_keyScratch);
    }
    return m_dayEventsBuilt && m_keyScratch == m_dayEventsKey;
}

// Appends at most `limit` events in order of time but returns how many the range holds: with 12
// events and a limit of 5, five are appended and 12 is returned. Events on the same tick keep the
// order of their components, since both sorts are stable.
std::size_t CConditionModel::CollectEarliest(const TimeUlvoRange& range, std::size_t limit, CCondEventVector& out) const
{
    const bool insideDay = range.start() >= m_day.start() && range.stop() <= m_day.stop();
    if (!insideDay) {
        // Outside the day nothing is kept: the histories are asked directly.
        CCondEventVector all;
        CollectEvents(range, all);
        std::vector<const CConditionEvent*> sorted(all.begin(), all.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const CConditionEvent* a, const CConditionEvent* b) {
            return a->m_Time.m_Ticks < b->m_Time.m_Ticks;
        });
        for (std::size_t i = 0; i < sorted.size() && i < limit; ++i)
            if (!out.Append(sorted[i]->m_Time, sorted[i]->m_State, sorted[i]->Gid()))
                break;
        return sorted.size();
    }
    if (!indexCurrent()) {
        m_dayEvents.clear();
        m_dayEventsRange = m_day;
        for (const auto& comp : m_components)
            if (comp && !comp->IsNumber())
                comp->ForEachEvent(m_day, [this](const CTimeUlvo& time, BYTE state, std::uint32_t value) {
                    m_dayEvents.push_back({time.m_Ticks, value, state});
                    return true;
                });
        std::stable_sort(m_dayEvents.begin(), m_dayEvents.end(),
                         [](const IndexedEvent& a, const IndexedEvent& b) { return a.ticks < b.ticks; });
        // The key comes from the indexCurrent call above, so nothing in between may write to
        // m_keyScratch.
        m_dayEventsKey.swap(m_keyScratch);
        m_dayEventsBuilt = true;
    }
    const qint64 from = range.start().value();
    const qint64 to = range.stop().value();
    // The index is sorted by time, so two binary searches find the span with both ends included.
    // For ticks 10, 20, 20, 30 and the range 20 to 20, `first` is at position 1 and `last` at 3,
    // which gives a total of 2.
    auto first = std::lower_bound(m_dayEvents.begin(), m_dayEvents.end(), from,
                                  [](const IndexedEvent& e, qint64 t) { return e.ticks < t; });
    auto last = std::upper_bound(first, m_dayEvents.end(), to, [](qint64 t, const IndexedEvent& e) { return t < e.ticks; });
    const std::size_t total = static_cast<std::size_t>(last - first);
    for (auto it = first; it != last && limit > 0; ++it, --limit)
        if (!out.Append(CTimeUlvo(it->ticks), it->state, GID_Par(it->value)))
            break;
    return total;
}

// --- events into cells ----------------------------------------------------------------------

bool CConditionModel::cellFor(const CValueEvent& event, int* cell) const
{
    const TimeUlvo t(CTimeUlvo(event.m_Time));
    // The day is tested before the cell is computed, because an event of another day would
    // otherwise mark the same minute of this one. `*cell` is written only when the answer is true.
    if (t < m_day.start() || t > m_day.stop())
        return false;
    const int i = CellOfTime(t);
    if (i < 0 || i >= kCells) {
        // Only a broken time conversion gets here; the event is dropped, not thrown at the
        // receiver host.
        qCritical().noquote() << "CConditionModel: cell" << i << "of" << t.toString() << "outside the day";
        return false;
    }
    *cell = i;
    return true;
}

bool CConditionModel::applyState(const CValueEvent& event)
{
    // Codes 1 to 8 map to the eight bits of the cell: state 0x23 has code 3 and sets bit 0x04.
    // Code 0 means no state, and a code above 8 has no bit in the byte.
    const int code = static_cast<BYTE>(event.m_State) & 0x1F;
    if (code == 0 || code > 8)
        return false;
    int cell = 0;
    if (!cellFor(event, &cell))
        return false;
    BYTE& b = m_cells[static_cast<std::size_t>(cell)];
    const BYTE before = b;
    // Bits gather, so a minute shows each state that occurred in it. A repeated state leaves the
    // byte as it was and answers false, which saves a redraw.
    b = static_cast<BYTE>(b | (1u << (code - 1)));
    return b != before;
}

bool CConditionModel::applyNumber(const CValueEvent& event)
{
    const std::uint32_t value = event.m_Value;
    // Zero is ignored and does not erase a number already stored. Otherwise the event applied last
    // wins, as a cell keeps one number and not a sum.
    if (value == 0)
        return false;
    int cell = 0;
    if (!cellFor(event, &cell))
        return false;
    DWORD& n = m_numbers[static_cast<std::size_t>(cell)];
    if (n == value)
        return false;
    n = value;
    return true;
}

void CConditionModel::notifyUpdateTime(const TimeUlvo& t)
{
    CCmdUpdateTime cmd(t);
    Notify(nullptr, &cmd);
}

void CConditionModel::OnStateEvent(const CValueEvent& event)
{
    if (applyState(event))
        notifyUpdateTime(TimeUlvo(CTimeUlvo(event.m_Time)));
}

void CConditionModel::OnNumberEvent(const CValueEvent& event)
{
    if (applyNumber(event))
        notifyUpdateTime(TimeUlvo(CTimeUlvo(event.m_Time)));
}

namespace {
template <class Apply>
void applyVector(CConditionModel& model, const VectorEventPtr& vector, Apply apply)
{
    CVectorEvent* v = vector.data();
    if (!v || v->IsEmpty())
        return;
    bool changed = false;
    for (unsigned i = 0; i < v->Count(); ++i)
        changed = apply((*v)[i]) || changed;
    // One notification covers the span from the first event to the last, instead of one for each
    // event. Update cuts it to the day.
    if (changed)
        model.Update(TimeUlvoRange(TimeUlvo(CTimeUlvo(v->Vector()->m_Time)), TimeUlvo(CTimeUlvo(v->End()->m_Time))));
}
} // namespace

void CConditionModel::OnStateVector(const VectorEventPtr& vector)
{
    applyVector(*this, vector, [this](const CValueEvent& e) { return applyState(e); });
}

void CConditionModel::OnNumberVector(const VectorEventPtr& vector)
{
    applyVector(*this, vector, [this](const CValueEvent& e) { return applyNumber(e); });
}

// --- view settings --------------------------------------------------------------------------

void CConditionModel::CustomizeView(const CustomView& view)
{
    auto* cmd = new CCmdCustomizeView(this, view);
    // Commands are counted by reference. This one is run directly and not through execute as the
    // batch in AddParameters is, so the reference taken here keeps it alive while observers are
    // told.
    cmd->AddRef();
    cmd->Execute();
    cmd->Release();
}

// Empty when the map has no space; Attach and Detach then leave the registry alone.
CString CConditionModel::CustomKeyPath() const
{
    IMapHost* host = CurrentHost();
    phm::Space* space = host ? host->Space() : nullptr;
    if (!space)
        return CString();
    CString path;
    space->GetRegEntry(path);
    path += "\\Custom";
    return path;
}

// --- presentation ---------------------------------------------------------------------------

void CConditionModel::Attach(phm::Model* model)
{
    m_model = model;
    IMapHost* host = CurrentHost();
    if (host) {
        ulvo::TracePagePtr device = host->TracePage();
        if (device) {
            CString name;
            name.Format("PresentModel<%s>", model ? model->Property().name.GetString() : "");
            m_trace = ulvo::TracePagePtr(device->createPage(1000, name.GetString(), nullptr));
        }
    }
    // Added before the loop below so that it gets its owner along with the others. The search
    // prevents a second one when the map already has it, for instance after being loaded with it.
    if (phm::Location().isLocationWKS10() && !FindComponent(GID_Par(kWks10Number))) {
        SmartPtr<CConditionComp> number(new NumberComp(GID_Par(kWks10Number)));
        m_components.push_back(number);
    }
    for (auto& comp : m_components)
        if (comp)
            comp->SetModel(this);
    if (m_trace)
        m_trace->trace(QStringLiteral("Presented with %1 components").arg(m_components.size()), ulvo::TraceColor{});
    const CString key = CustomKeyPath();
    // Without a key the present view settings stay. What does not depend on the registry has to be
    // done before this return.
    if (key.IsEmpty())
        return;
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.GetString(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return;
    // Read into a separate structure and taken over only if the stored size matches exactly, so a
    // value of another length leaves m_view unchanged.
    CustomView stored{};
    DWORD type = 0, size = sizeof stored;
    if (RegQueryValueExA(h, "CustomView", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size) == ERROR_SUCCESS &&
        size == sizeof stored)
        m_view = stored;
    RegCloseKey(h);
}

void CConditionModel::Detach()
{
    const CString key = CustomKeyPath();
    if (!key.IsEmpty()) {
        HKEY h = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.GetString(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(h, "CustomView", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&m_view), sizeof m_view);
            RegCloseKey(h);
        }
    }
    SmartPtr<CConditionModel> self(this); // the components' references may be the last ones
    // Breaks the reference cycle between model and components. The components stay in the list,
    // and a later Attach gives them their owner again.
    for (auto& comp : m_components)
        if (comp)
            comp->SetModel(nullptr);
    m_model = nullptr;
    m_trace.reset();
}

// --- commands -------------------------------------------------------------------------------

void CCmdSetMode::Sprint(CString& out) { out = "Set mode"; }
void CCmdChangeDay::Sprint(CString& out) { out = "Change day"; }
void CCmdUpdateTime::Sprint(CString& out) { out = "Update cell"; }
void CCmdUpdateRange::Sprint(CString& out) { out = "Update cell range"; }

CCmdCreateComp::CCmdCreateComp(CConditionModel* model, CConditionComp* comp) : m_model(model), m_comp(comp) {}
CCmdCreateComp::~CCmdCreateComp() = default;
void CCmdCreateComp::Sprint(CString& out) { out = "Create condition component"; }

int CCmdCreateComp::Execute()
{
    if (!m_model || !m_comp)
        return 0;
    m_model->Components().push_back(m_comp);
    // The owner must be set before Connect, which refuses to start without one.
    m_comp->SetModel(m_model);
    m_comp->Connect();
    m_model->Notify(nullptr, this);
    return 1;
}

int CCmdCreateComp::Unexecute()
{
    // Undo runs the opposite command on the same component. This command's own reference keeps the
    // component alive meanwhile, so a later redo puts back the same object.
    auto* undo = new CCmdDestroyComp(m_model, m_comp.get());
    undo->AddRef();
    const int r = undo->Execute();
    undo->Release();
    return r;
}

CCmdDestroyComp::CCmdDestroyComp(CConditionModel* model, CConditionComp* comp) : m_model(model), m_comp(comp) {}
CCmdDestroyComp::~CCmdDestroyComp() = default;
void CCmdDestroyComp::Sprint(CString& out) { out = "destroy condition component"; }

int CCmdDestroyComp::Execute()
{
    if (!m_model || !m_comp)
        return 0;
    SmartPtr<CConditionModel> model(m_model); // the component may hold the last reference
    // The selection is dropped first, so that it does not go on pointing at a component that is
    // off the map.
    if (model->Selected() == m_comp.get())
        model->SetSelected(nullptr);
    m_comp->Disconnect();
    m_comp->SetModel(nullptr);
    auto& comps = model->Components();
    // Compares addresses and not parameters, so exactly this component is removed.
    auto it = std::find_if(comps.begin(), comps.end(), [this](const SmartPtr<CConditionComp>& c) { return c.get() == m_comp.get(); });
    if (it != comps.end())
        comps.erase(it);
    // A cell does not record which component set a bit, so one component's marks cannot be taken
    // out alone. Once it is off the list, the cells are cleared and filled again from the
    // histories of those that remain.
    model->Refresh();
    model->Notify(nullptr, this);
    return 1;
}

int CCmdDestroyComp::Unexecute()
{
    // The component is appended at the end of the list, so after an undo it may stand in another
    // place than before.
    auto* redo = new CCmdCreateComp(m_model, m_comp.get());
    redo->AddRef();
    const int r = redo->Execute();
    redo->Release();
    return r;
}

CCmdCustomizeView::CCmdCustomizeView(CConditionModel* model, const CustomView& view)
    : m_model(model), m_new(view), m_old(CustomView::defaults())
{
    if (model)
        m_old = model->View();
}

void CCmdCustomizeView::Sprint(CString& out) { out = "customize view"; }

int CCmdCustomizeView::Execute()
{
    if (!m_model)
        return 0;
    m_model->setView(m_new);
    m_model->Notify(nullptr, this);
    return 1;
}

int CCmdCustomizeView::Unexecute()
{
    // Undo is a new command carrying the old settings, so observers are notified in the same way
    // as for a forward change.
    auto* back = new CCmdCustomizeView(m_model.get(), m_old);
    back->AddRef();
    const int r = back->Execute();
    back->Release();
    return r;
}

} // namespace cmap
