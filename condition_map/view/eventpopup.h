#pragma once
// The popup of a cell's events: a header with the cell's start time, one line per event (earliest
// first, at most 199) naming the parameter in the colour and with the image of the event's
// state, and a greyed line for the events beyond ("Далее еще %d событи%s..."). Each event line
// starts with a waiting text and is rewritten when its history query answers (QueryHistoryComp,
// through the model's popup lines), also while the popup is open.
//
// The popup is a state of the view: Open builds the lines, the widget in the GUI thread shows
// them (and their rewrites), the answer (the chosen id, 0 for none) ends it. Choosing the line of
// event k hands the oscilloscopes that event's instant and parameter. Device thread only.
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/conditionmodel.h"
#include "core/plugin/contextjump.h"

#include <functional>
#include <vector>

namespace cmap {

inline constexpr DWORD kPopupHeader = 0x900;
inline constexpr DWORD kPopupEvent = 0x100;
inline constexpr UINT kPopupFirstId = 1000;
inline constexpr int kPopupMaxLines = 200;

struct PopupLine {
    DWORD kind = 0;       // 0x900 header, 0x100 event, 0 the greyed "further events" line
    int image = 0;        // state code of the event (index into the state images)
    CString text;         // Windows-1251
    COLORREF colour = 0;  // the back colour of the event's state
    UINT id = 0;          // 1000 + the event's index (0 for the header)
    bool enabled = true;
};

class CEventPopup : public IPopupLines {
public:
    CEventPopup() = default;
    ~CEventPopup();
    CEventPopup(const CEventPopup&) = delete;
    CEventPopup& operator=(const CEventPopup&) = delete;

    // Builds the popup of `cell`: marks the cell pressed, registers the lines with the model and
    // starts a history query per event line. False (nothing opened) for a cell without events.
    bool Open(CConditionModel* model, int cell);
    bool IsOpen() const { return m_model != nullptr; }
    int Cell() const { return m_cell; }
    const std::vector<PopupLine>& Lines() const { return m_lines; }
    // The jump a chosen line gives: the map's path, the event's instant as the range, its
    // parameter when its record is valid. False for 0 or an id of no event.
    bool JumpFor(UINT id, ContextJump* jump) const;
    // Ends the queries, takes the lines from the model, raises the cell again.
    void Close();

    // Called after a line was rewritten (the widget shows the new text).
    std::function<void(UINT id)> onLineChanged;

    // IPopupLines
    CString LineText(UINT id) const override;
    bool SetLineText(UINT id, const CString& text) override;

private:
    SmartPtr<CConditionModel> m_model;
    int m_cell = -1;
    CCondEventVector m_events;
    std::vector<const CConditionEvent*> m_sorted;
    std::vector<PopupLine> m_lines;
    std::vector<SmartPtr<QueryHistoryComp>> m_queries;
};

// The jump of a double click on a cell starting at `t`: no path, no parameters, t ± 30 s.
ContextJump MinuteJump(const TimeUlvo& t);
// Hands a jump to every running oscilloscope; with none running, reports the error and sends
// nothing. Answers the number of oscilloscopes reached.
int JumpToOscilloscopes(const ContextJump& jump);

} // namespace cmap
