#pragma once
// The drop target of the map view: parameters dragged onto the map (from the parameter picker,
// the wizard, the oscilloscope or another map) are offered to the view, which decides.
//
// One rule for every dragged parameter list: the drag's own data in the parameter-list format
// (Clipboard::describeParameterMimeType) first; the clipboard's list only for a drag that
// announces the format without carrying it (as the older tools did); any other drag (files, text)
// gets the no-drop effect and the holder is never asked to drop.
//
// The target lives with the widget that shows the view, on the GUI thread (drags are Qt's there);
// the holder is the view on its device thread, reached by sent messages (UM_MAP_DRAG_OVER,
// UM_MAP_DROP) whose long parameter is a DropRequest that lives for the call.
#include "core/model/describeparametercontainer.h"
#include "platform/winmsg/winmsg.h"

class QMimeData;

namespace cmap {

inline constexpr DWORD kDropEffectNone = 0;
inline constexpr DWORD kDropEffectLink = 4;

// Sent to the view: the answer of a drag over it is the effect, of a drop 0.
inline constexpr UINT UM_MAP_DRAG_OVER = 0x0400 + 470;
inline constexpr UINT UM_MAP_DROP = 0x0400 + 471;

struct DropRequest {
    DWORD keyState = 0;
    POINT client{0, 0};
    const QList<DescribeParameter>* parameters = nullptr;
};

// What decides about a drag: slot 0 OnDragEnter, slot 1 OnDragOver (drop effects), slot 2 OnDrop.
class DescribeDropTargetHolder {
public:
    virtual DWORD OnDragEnter(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) = 0;
    virtual DWORD OnDragOver(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) = 0;
    virtual void OnDrop(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) = 0;

protected:
    ~DescribeDropTargetHolder() = default;
};

// A holder that sends each question to a view window (and waits for its answer).
class WindowDropHolder : public DescribeDropTargetHolder {
public:
    explicit WindowDropHolder(HWND view) : m_view(view) {}
    DWORD OnDragEnter(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) override;
    DWORD OnDragOver(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) override;
    void OnDrop(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters) override;

private:
    HWND m_view;
};

class DescribeDropTarget {
public:
    explicit DescribeDropTarget(DescribeDropTargetHolder* holder) : m_holder(holder) {}

    // The drag's parameters by the rule above; the holder's effect, or none without the format.
    DWORD DragEnter(const QMimeData* data, DWORD keyState, POINT client);
    // The holder's effect for the list read at DragEnter (empty after a drop or a leave).
    DWORD DragOver(DWORD keyState, POINT client);
    void DragLeave();
    // The holder's OnDrop when there is data and the effect is not none; then as DragLeave.
    void Drop(const QMimeData* data, DWORD keyState, POINT client, DWORD effect);

    const QList<DescribeParameter>& Parameters() const { return m_parameters.parameters(); }

private:
    DescribeDropTargetHolder* m_holder;
    DescribeParameterContainer m_parameters;
};

} // namespace cmap
