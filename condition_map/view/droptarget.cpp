/*
 * Carries a drag's parameter list from the GUI side to the map view's window and brings the view's
 * drop effect back. The list is read once, when the drag enters, kept for the later moves and the
 * drop, and cleared on a leave, a drop or a failed read. The window holder packs a question into a
 * message and waits for the answer.
 */
#include "condition_map/view/droptarget.h"

#include "platform/clipboard/clipboard.h"

namespace cmap {

namespace {
LRESULT send(HWND view, UINT msg, DWORD keyState, POINT client, const QList<DescribeParameter>& parameters)
{
    if (!view || !IsWindow(view))
        return kDropEffectNone;
    DropRequest request{keyState, client, &parameters};
    return SendMessageA(view, msg, 0, reinterpret_cast<LPARAM>(&request));
}
} // namespace

DWORD WindowDropHolder::OnDragEnter(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters)
{
    return OnDragOver(keyState, client, parameters);
}

DWORD WindowDropHolder::OnDragOver(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters)
{
    return static_cast<DWORD>(send(m_view, UM_MAP_DRAG_OVER, keyState, client, parameters));
}

void WindowDropHolder::OnDrop(DWORD keyState, POINT client, const QList<DescribeParameter>& parameters)
{
    send(m_view, UM_MAP_DROP, keyState, client, parameters);
}

DWORD DescribeDropTarget::DragEnter(const QMimeData* data, DWORD keyState, POINT client)
{
    // A negative result means no list was obtained; clearing keeps a partly read one from reaching
    // later moves.
    if (Clipboard::putListParameterFromMimeData(data, m_parameters) < 0) {
        m_parameters.clear();
        return kDropEffectNone;
    }
    return m_holder ? m_holder->OnDragEnter(keyState, client, m_parameters.parameters()) : kDropEffectNone;
}

DWORD DescribeDropTarget::DragOver(DWORD keyState, POINT client)
{
    return m_holder ? m_holder->OnDragOver(keyState, client, m_parameters.parameters()) : kDropEffectNone;
}

void DescribeDropTarget::DragLeave() { m_parameters.clear(); }

void DescribeDropTarget::Drop(const QMimeData* data, DWORD keyState, POINT client, DWORD effect)
{
    // The list delivered is the one read at DragEnter: `data` is only tested for null here. The
    // list is cleared even when nothing is delivered.
    if (data && effect != kDropEffectNone && m_holder)
        m_holder->OnDrop(keyState, client, m_parameters.parameters());
    DragLeave();
}

} // namespace cmap
