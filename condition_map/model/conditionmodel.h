#pragma once
// The document of one condition map: the viewed day cut into 1440 one-minute cells, the
// condition components that feed states and numbers into them, the interaction mode, the view
// settings and the undo history of the map's edits.
//
// Cell i is minute i of the local day (row i / 60 is the hour, column i % 60 the minute) and the
// document rectangle left = (i % 60) * 16, top = (i / 60) * 24, 16 x 24 logical units: the
// document is 960 x 576. A cell's byte is a set of state codes (bit k: an event with code k + 1,
// 1 to 8, fell into the minute); its number is the last non-zero value a number component gave.
//
// Observers are told of every change with a command as the message, told apart by GetTypeID:
//   4097 batch, 4111 CCmdSetMode, 4112 CCmdCreateComp, 4113 CCmdDestroyComp, 4115 CCmdChangeDay,
//   4116 CCmdUpdateTime, 4117 CCmdUpdateRange, 4119 CCmdCustomizeView.
// Only creating and destroying components enters the undo history (alone or as one batch).
//
// Threads: the model, its components and its commands live on the device thread of the map;
// nothing locks. A model is counted (it is deleted by the last Release).
#include "core/types/timeulvo.h"
#include "modelspace_mfc/cmd/cmd.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/win/wintypes.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"
#include "tracing/itracepage.h"
#include "tracing/mvc/transaction.h"

#include <QList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CValueEvent;
class DescribeParameter;
class GID_Par;
class VectorEventPtr;
PHM_BEGIN_NAMESPACE
class Model;
PHM_END_NAMESPACE

namespace cmap {

class CConditionComp;

// The event popup as the history queries see it: its lines by command id. The view that shows
// the popup sets it on the model while the popup is open.
class IPopupLines {
public:
    virtual CString LineText(UINT id) const = 0;
    // Replaces the text of line `id`; false when the popup has no such line.
    virtual bool SetLineText(UINT id, const CString& text) = 0;

protected:
    ~IPopupLines() = default;
};

inline constexpr int kCells = 1440;
inline constexpr int kCellWidth = 16;   // logical units
inline constexpr int kCellHeight = 24;
inline constexpr int kDocWidth = 960;
inline constexpr int kDocHeight = 576;

// Interaction modes.
enum ConditionMode : std::int32_t {
    ModeSelect = 0,
    ModePan = 2,
    ModePanning = 3,
    ModeZoomRect = 4,
    ModeUnused5 = 5,
    ModeFollow = 6,
};

// The view settings, also the registry value "CustomView" (40 bytes, little-endian).
#pragma pack(push, 1)
struct CustomView {
    COLORREF backColor;      // outside the grid
    COLORREF pastColor;      // cells of the elapsed part of the day
    COLORREF futureColor;    // cells of the rest of the day
    COLORREF gridColor;
    COLORREF textColor;      // cell numbers and texts
    std::int32_t valuePaneBottom; // non-zero: the value pane below the map
    std::int32_t valuePane;       // non-zero: the value pane shown
    std::int32_t valueColumns;    // 0 automatic, 2 to 5 fixed
    std::int32_t zoomX;           // percent, 20 to 200
    std::int32_t zoomY;
    // The defaults (system colours of the button face and shadow).
    static CustomView defaults();
};
#pragma pack(pop)
static_assert(sizeof(CustomView) == 40);

// A vector of counted references to components, in order of creation or reading.
class CConditionCompVector : public std::vector<SmartPtr<CConditionComp>> {
public:
    // Count, then each entry as a tagged object; reading keeps only condition components (a
    // number component is one), in order.
    void Serialize(CArchPersist& ar);
};

class CCondEventVector;

class CConditionModel : public CRefCountImpl<mvc::MvcModel>, public IPersistence, public mvc::ITransactionImpl {
public:
    CConditionModel();
    ~CConditionModel() override;
    CConditionModel(const CConditionModel&) = delete;
    CConditionModel& operator=(const CConditionModel&) = delete;

    // --- persistence (the stream "ConditionModel") ---
    const CRTFactory& GetRTFactory() const override;
    void Serialize(CArchPersist& ar) override;
    static IPersistence* FactoryObject();

    // --- the viewed day ---
    const TimeUlvoRange& Day() const { return m_day; }
    // The local day that contains t; nothing else, no notification. Within a day of either end
    // of the tick count no day fits: the outermost day that does is taken and the answer is false.
    bool SetDay(const TimeUlvo& t);
    // To the day of t; when it differs: SetDay and Refresh.
    void ChangeDay(const TimeUlvo& t);
    // Moves the day start by delta ticks in local time; when it moved: SetDay and Refresh.
    void ShiftDay(qint64 delta);
    // Clears the cells, asks every component's history for the day again, notifies
    // CCmdChangeDay and sets the space caption's suffix.
    void Refresh();
    // Notifies CCmdUpdateRange with range ∩ day (a reversed range is logged, nothing notified).
    void Update(const TimeUlvoRange& range);
    void UpdateCaption();

    // --- the mode ---
    std::int32_t GetMode() const { return m_mode; }
    void SetMode(std::int32_t mode);
    // Mode 0 when `mode` is the current one, otherwise `mode`.
    void ToggleMode(std::int32_t mode);

    // --- cells ---
    BYTE CellState(int cell) const { return m_cells[static_cast<std::size_t>(cell)]; }
    DWORD CellNumber(int cell) const { return m_numbers[static_cast<std::size_t>(cell)]; }
    const std::array<BYTE, kCells>& Cells() const { return m_cells; }
    const std::array<DWORD, kCells>& Numbers() const { return m_numbers; }
    // 0..1439 for any time: the minute of the local day.
    int CellOfTime(const TimeUlvo& t) const;
    // Universal time of the start of cell i of the viewed day.
    TimeUlvo TimeOfCell(int cell) const;
    static RECT CellRect(int cell);
    // The cell under a document point; -1 outside the document.
    int CellAtPoint(POINT pt) const;
    const RECT& DocumentRect() const { return m_rcDocument; }
    // The cursor resource id of the mode table for a document point; false (nothing set) outside
    // the document (right and bottom edges outside).
    bool SetCursorForPoint(POINT pt);
    // The cursor id the last SetCursorForPoint chose (0 before any).
    int CurrentCursor() const { return m_cursor; }
    static int CursorFor(std::int32_t mode, bool nonEmptyCell);

    // --- components ---
    CConditionCompVector& Components() { return m_components; }
    const CConditionCompVector& Components() const { return m_components; }
    // The first component whose source carries `gid` (counted), or null.
    SmartPtr<CConditionComp> FindComponent(const GID_Par& gid) const;
    // Adds components for outflow parameters (analog and discrete ones through their outflow
    // parameter) not yet on the map, as one undo step; nothing new records nothing. Answers the
    // count of components added.
    int AddParameters(const QList<DescribeParameter>& parameters);
    // Whether a drop of these parameters would add something (an outflow parameter, or one whose
    // outflow parameter is valid).
    static bool AcceptsParameters(const QList<DescribeParameter>& parameters);
    // The events of every condition component (not number components) over `range`, in
    // component order; true when any.
    bool CollectEvents(const TimeUlvoRange& range, CCondEventVector& out) const;
    // The same events in time order (equal times in component order, then in each history's
    // order), at most `limit` of them appended to `out`; answers how many the range holds. The
    // day's events are gathered from every history once and kept until a history, the
    // components or the day change, so that the tooltips of all the day's minutes ask the
    // histories once rather than once a minute.
    std::size_t CollectEarliest(const TimeUlvoRange& range, std::size_t limit, CCondEventVector& out) const;

    // --- inputs from the components (device thread) ---
    void OnStateEvent(const CValueEvent& event);
    void OnStateVector(const VectorEventPtr& vector);
    void OnNumberEvent(const CValueEvent& event);
    void OnNumberVector(const VectorEventPtr& vector);

    // --- view settings ---
    const CustomView& View() const { return m_view; }
    // Executes a CCmdCustomizeView at once (not recorded).
    void CustomizeView(const CustomView& view);

    // --- selection, pressed cell, open popup ---
    CConditionComp* Selected() const { return m_selected; }
    void SetSelected(CConditionComp* comp) { m_selected = comp; }
    int PressedCell() const { return m_pressedCell; }
    void SetPressedCell(int cell) { m_pressedCell = cell; }
    // The event popup the view shows and history queries fill; null when none.
    IPopupLines* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(IPopupLines* menu) { m_popupMenu = menu; }

    // The observers' attach and detach beside the space model's.
    using CRefCountImpl<mvc::MvcModel>::Attach;
    using CRefCountImpl<mvc::MvcModel>::Detach;

    // --- presentation of a space model ---
    // Keeps the model, makes the trace page, adds the WKS10 number component, sets every
    // component's owner and reads "CustomView" from the registry.
    void Attach(phm::Model* model);
    // Writes "CustomView", drops the components' owner, releases the model and the trace page.
    void Detach();
    phm::Model* GetPhModel() const { return m_model.get(); }
    const ulvo::TracePagePtr& TracePage() const { return m_trace; }

    // The registry path of the map's view settings: <space path>\Custom (empty without a space).
    CString CustomKeyPath() const;

    static CRTFactory sm_rtf;

private:
    friend class CCmdCustomizeView;
    void setView(const CustomView& view) { m_view = view; }
    void notifyUpdateTime(const TimeUlvo& t);
    bool applyState(const CValueEvent& event);
    bool applyNumber(const CValueEvent& event);
    bool cellFor(const CValueEvent& event, int* cell) const;

    RECT m_rcDocument{0, 0, kDocWidth, kDocHeight};
    SmartPtr<phm::Model> m_model;
    CConditionCompVector m_components;
    std::int32_t m_mode = ModeFollow;
    CustomView m_view;
    TimeUlvoRange m_day;
    std::array<BYTE, kCells> m_cells{};
    // The day's condition events in time order (CollectEarliest), with what they were gathered
    // from: the day and the histories' key.
    struct IndexedEvent {
        qint64 ticks;
        std::uint32_t value;
        BYTE state;
    };
    bool indexCurrent() const;
    mutable std::vector<IndexedEvent> m_dayEvents;
    mutable std::vector<std::uintptr_t> m_dayEventsKey;
    mutable std::vector<std::uintptr_t> m_keyScratch;
    mutable TimeUlvoRange m_dayEventsRange;
    mutable bool m_dayEventsBuilt = false;
    std::array<DWORD, kCells> m_numbers{};
    CConditionComp* m_selected = nullptr;
    std::int32_t m_pressedCell = -1;
    IPopupLines* m_popupMenu = nullptr;
    ulvo::TracePagePtr m_trace;
    int m_cursor = 0;
    // The local offset of the viewed day when it is the same at both ends (no switch of summer
    // time that day): cells of times inside the day are then found without the zone database.
    qint64 m_dayOffset = 0;
    bool m_dayOffsetFixed = false;
};

using ConditionModelPtr = SmartPtr<CConditionModel>;

// --- commands --------------------------------------------------------------------------------

class CCommand : public phm::Cmd {
public:
    using phm::Cmd::Sprint;
    // Every command of the map is a step of its own.
    int GetStep() const override { return 1; }
};

class CCmdSetMode : public CCommand {
public:
    static constexpr unsigned m_nID = 4111;
    explicit CCmdSetMode(std::int32_t mode) : m_mode(mode) {}
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    std::int32_t m_mode;
};

class CCmdCreateComp : public CCommand {
public:
    static constexpr unsigned m_nID = 4112;
    CCmdCreateComp(CConditionModel* model, CConditionComp* comp);
    ~CCmdCreateComp() override;
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;
    CConditionModel* m_model;
    SmartPtr<CConditionComp> m_comp;
};

class CCmdDestroyComp : public CCommand {
public:
    static constexpr unsigned m_nID = 4113;
    CCmdDestroyComp(CConditionModel* model, CConditionComp* comp);
    ~CCmdDestroyComp() override;
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;
    CConditionModel* m_model;
    SmartPtr<CConditionComp> m_comp;
};

class CCmdChangeDay : public CCommand {
public:
    static constexpr unsigned m_nID = 4115;
    explicit CCmdChangeDay(const TimeUlvoRange& day) : m_day(day) {}
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    TimeUlvoRange m_day;
};

class CCmdUpdateTime : public CCommand {
public:
    static constexpr unsigned m_nID = 4116;
    explicit CCmdUpdateTime(const TimeUlvo& time) : m_time(time) {}
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    TimeUlvo m_time;
};

class CCmdUpdateRange : public CCommand {
public:
    static constexpr unsigned m_nID = 4117;
    explicit CCmdUpdateRange(const TimeUlvoRange& range) : m_range(range) {}
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    TimeUlvoRange m_range;
};

class CCmdCustomizeView : public CCommand {
public:
    static constexpr unsigned m_nID = 4119;
    CCmdCustomizeView(CConditionModel* model, const CustomView& view);
    unsigned GetTypeID() const override { return m_nID; }
    void Sprint(CString& out) override;
    int Execute() override;
    int Unexecute() override;
    SmartPtr<CConditionModel> m_model;
    CustomView m_new;
    CustomView m_old;
};

} // namespace cmap
