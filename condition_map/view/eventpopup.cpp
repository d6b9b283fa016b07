/*
 * Turns the events of one minute cell into menu lines and a chosen line back into a jump for the
 * oscilloscopes. Opening collects and sorts the events, numbers them from 1000 by their place in
 * that order and starts a history query for a line; the answer comes back by id through the line
 * text methods. The ids tie lines, queries and choices together, so the sorted list has to stay
 * unchanged until the popup closes.
 */
#include "condition_map/view/eventpopup.h"

#include "condition_map/view/cellpaint.h"
#include "core/model/describeparameter.h"
#include "core/plugin/deviceinterfaceenum.h"
#include "core/types/stringconvert.h"
#include "modelspace_mfc/model/model.h"
#include "runtime/report.h"

#include <algorithm>

namespace cmap {

namespace {
constexpr qint64 kMinuteTicks = 600000000LL;
constexpr qint64 kMillisecondTicks = 10000LL;
constexpr qint64 kSecondTicks = 10000000LL;

CString cp1251(const QString& text)
{
    return CString(TextCodecWindows1251::instance()->fromUnicode(text).constData());
}
} // namespace

CEventPopup::~CEventPopup() { Close(); }

bool CEventPopup::Open(CConditionModel* model, int cell)
{
    Close();
    if (!model || cell < 0 || cell >= kCells)
        return false;
    const TimeUlvo start = model->TimeOfCell(cell);
    // The range ends one millisecond before the next cell: for 12:05 it runs from 12:05:00.000 to
    // 12:05:59.999, so an event at 12:06:00.000 is left to the next cell.
    const TimeUlvoRange range(start, TimeUlvo(start.value() + kMinuteTicks - kMillisecondTicks));
    m_events.clear();
    if (!model->CollectEvents(range, m_events))
        return false;
    m_sorted.assign(m_events.begin(), m_events.end());
    // Events with equal times keep the order in which they were collected.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const CConditionEvent* a, const CConditionEvent* b) {
        return a->m_Time.m_Ticks < b->m_Time.m_Ticks;
    });
    // The model is kept only from here on, so IsOpen stays false when a cell has no events.
    m_model = model;
    m_cell = cell;
    model->SetPressedCell(cell);
    model->SetPopupMenu(this);

    const int n = static_cast<int>(m_sorted.size());
    // The header counts as a line: 3 events give m = 4 and i runs from 1 to 3, while 250 events
    // give m = 200 and only the first 199 get lines.
    const int m = std::min(n + 1, kPopupMaxLines);
    PopupLine header;
    header.kind = kPopupHeader;
    CTimeUlvo local;
    CTimeUlvo(start.value()).AsLocal(local);
    local.StringAsExist(header.text, CTimeUlvoBase::ETimeView(0x30000004));
    m_lines.push_back(header);
    for (int i = 1; i < m; ++i) {
        const CConditionEvent& e = *m_sorted[static_cast<std::size_t>(i - 1)];
        const UINT id = kPopupFirstId + UINT(i - 1);
        const DescribeParameter parameter = DescribeParameter::find(e.Gid());
        if (!parameter.isValid())
            continue; // no line, but the id stays the event's
        PopupLine line;
        line.kind = kPopupEvent;
        line.image = e.StateCode();
        line.colour = stateBackColor(e.StateCode());
        line.id = id;
        line.text = cp1251(QStringLiteral("   ") + parameter.name() + QStringLiteral(" [Значение запрошено. Ждите...]"));
        // The line is stored before its query starts, so an answer finds its id in `m_lines`
        // however early it comes.
        m_lines.push_back(line);
        SmartPtr<QueryHistoryComp> query(new QueryHistoryComp);
        query->Start(model, e.Gid(), TimeUlvo(e.m_Time), id);
        m_queries.push_back(query);
    }
    // With 250 events, 51 are left over and this line takes id 1199, the next after the event
    // lines. Its kind stays 0, so SetLineText does not rewrite it.
    if (n + 1 > kPopupMaxLines) {
        const int more = n + 1 - kPopupMaxLines;
        PopupLine further;
        further.id = kPopupFirstId + UINT(m - 1);
        further.enabled = false;
        further.text = cp1251(QStringLiteral("Далее еще %1 событи").arg(more) +
                              QString::fromUtf8(CountEnding(more, "е", "я", "й")) + QStringLiteral("..."));
        m_lines.push_back(further);
    }
    return true;
}

bool CEventPopup::JumpFor(UINT id, ContextJump* jump) const
{
    if (!jump || id < kPopupFirstId || !m_model)
        return false;
    const std::size_t index = id - kPopupFirstId;
    // Index 199 is the id of the line for further events; it gives no jump although `m_sorted` can
    // hold an event there.
    if (index >= m_sorted.size() || index + 1 >= std::size_t(kPopupMaxLines))
        return false;
    const CConditionEvent& e = *m_sorted[index];
    ContextJump j;
    if (phm::Model* space = m_model->GetPhModel())
        space->getPath(j.text, false);
    j.range.m_Begin = e.m_Time;
    j.range.m_End = e.m_Time;
    const DescribeParameter parameter = DescribeParameter::find(e.Gid());
    if (parameter.isValid())
        j.parameters.append(parameter);
    *jump = j;
    return true;
}

void CEventPopup::Close()
{
    // The queries were started with the model and the line ids, so they are stopped before either
    // is let go.
    for (auto& query : m_queries)
        if (query)
            query->Stop();
    m_queries.clear();
    if (m_model) {
        // Only this popup's own registration is taken back; one made by another popup since then
        // stays.
        if (m_model->PopupMenu() == this)
            m_model->SetPopupMenu(nullptr);
        m_model->SetPressedCell(-1);
    }
    m_lines.clear();
    // `m_sorted` holds pointers obtained from `m_events`, so it is emptied first.
    m_sorted.clear();
    m_events.clear();
    m_model = nullptr;
    m_cell = -1;
}

CString CEventPopup::LineText(UINT id) const
{
    for (const PopupLine& line : m_lines)
        if (line.id == id && line.kind != kPopupHeader)
            return line.text;
    return CString();
}

bool CEventPopup::SetLineText(UINT id, const CString& text)
{
    for (PopupLine& line : m_lines) {
        if (line.id == id && line.kind == kPopupEvent) {
            line.text = text;
            if (onLineChanged)
                onLineChanged(id);
            return true;
        }
    }
    return false;
}

ContextJump MinuteJump(const TimeUlvo& t)
{
    ContextJump jump;
    jump.range.m_Begin.m_Ticks = t.value() - 30 * kSecondTicks;
    jump.range.m_End.m_Ticks = t.value() + 30 * kSecondTicks;
    return jump;
}

int JumpToOscilloscopes(const ContextJump& jump)
{
    ulvocore::DeviceInterfaceEnumT<OscillographInterface, OscillographInterface::kId> scopes;
    if (!scopes.enumerate()) {
        ReportUlvoError(cp1251(QStringLiteral("Не возможно запустить <Oscillograph>!")).GetString(),
                        cp1251(QStringLiteral("Ошибка")).GetString(), 7);
        return 0;
    }
    int reached = 0;
    // An entry without an interface is skipped and not counted, so the result can be lower than
    // the number enumerated.
    for (int i = 0; i < scopes.count(); ++i)
        if (OscillographInterface* scope = scopes.at(i)) {
            scope->jump(jump);
            ++reached;
        }
    return reached;
}

} // namespace cmap
