// The wizard's link: owner, setup and reports.
#include "param_wizard/paramfinderlink.h"

#include "core/lists/filterdescribelist.h"
#include "platform/ui/messagebox.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"

#include <vector>

namespace {

constexpr auto kCritical = runtime::detail::cp1251(u8"Критическая ошибка");

// An exception from the owner ends here in a message box that shows `where`, so the caller still
// finishes its own step, such as taking the new owner in Open.
void tellClosed(IOwnerParamFinder* owner, const char* where)
{
    try {
        owner->OnClosed();
    } catch (...) {
        MessageBoxA(nullptr, where, kCritical.data(), MB_SYSTEMMODAL | MB_ICONERROR);
    }
}

} // namespace

// Gives back the filter reference only; an owner still set is not told from here.
ParamFinderLink::~ParamFinderLink() { DropFilter(); }

BOOL ParamFinderLink::Setup(int flags, AbstractFilterDescibeList* filter, int tag)
{
    auto* block = new SetupBlock{flags, tag, filter};
    // The block carries its own reference, taken before the post because the receiver may handle
    // and delete the block before PostMessageA returns. After a successful post the block must not
    // be touched here.
    if (filter)
        filter->AddRef();
    HWND hwnd = m_hWnd.load();
    if (hwnd && PostMessageA(hwnd, MessageSetup, reinterpret_cast<WPARAM>(block), 0))
        return TRUE;
    // Not posted: nobody will free the block or drop its reference.
    if (filter)
        filter->Release();
    delete block;
    return FALSE;
}

BOOL ParamFinderLink::Close()
{
    {
        // Waits for a callback running on another thread; the reports check the owner under this
        // same lock. Being recursive, it also lets a callback call Close itself.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_pOwner = nullptr;
    }
    HWND hwnd = m_hWnd.load();
    return hwnd ? PostMessageA(hwnd, WM_CLOSE, 0, 0) : FALSE;
}

void ParamFinderLink::Open(IOwnerParamFinder* owner)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IOwnerParamFinder* earlier = m_pOwner) {
        // Cleared before the call: if OnClosed comes back into the link on this thread, it finds
        // no owner to tell a second time.
        m_pOwner = nullptr;
        tellClosed(earlier, "DeviceParamFinder::Create()");
    }
    m_pOwner = owner;
}

// A second call finds no owner and does nothing, so an owner hears of the closing once.
void ParamFinderLink::CloseNotifying(const char* where)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IOwnerParamFinder* owner = m_pOwner) {
        m_pOwner = nullptr;
        tellClosed(owner, where);
    }
}

bool ParamFinderLink::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_pOwner != nullptr;
}

void ParamFinderLink::DropFilter()
{
    if (AbstractFilterDescibeList* filter = m_pFilter) {
        m_pFilter = nullptr;
        filter->Release();
    }
}

// Takes over the block and its reference from Setup, and must run once per block.
void ParamFinderLink::HandleSetup(SetupBlock* block)
{
    if (!block)
        return;
    m_Tag = block->tag;
    m_Flags = block->flags;
    if (block->flags & ParamFinderUseFilter) {
        // The member's own reference, beside the block's. A filter in use gains one here and loses
        // the block's below, which leaves one for DropFilter to release later.
        if (block->filter)
            block->filter->AddRef();
        DropFilter();
        m_pFilter = block->filter;
    } else {
        // Without the flag an earlier filter goes, and one sent in the block is ignored.
        DropFilter();
    }
    if (block->filter)
        block->filter->Release();
    delete block;
}

bool ParamFinderLink::HandleWindowClose()
{
    m_Tag = 0;
    // Read before DropFilter clears it; the result tells the caller whether a filter was in force.
    const bool held = m_pFilter != nullptr;
    DropFilter();
    CloseNotifying("DeviceParamFinder::OnClose()");
    return held;
}

DescribeParameterContainer* ParamFinderLink::MakeContainer(const QList<DescribeParameter>& selection, int tag)
{
    auto* container = new DescribeParameterContainer(tag);
    container->reserve(selection.size());
    for (const DescribeParameter& parameter : selection) {
        // Identifiers 5, 5, 7 give 5, 7: the first of each stays, in the order of the selection.
        if (parameter.isNull() || container->contains(parameter.gid()))
            continue;
        container->append(parameter);
    }
    return container;
}

bool ParamFinderLink::ReportSelection(const QList<DescribeParameter>& selection)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pOwner)
        return false;
    // The result says whether an owner exists, not whether it was called. The container is made
    // only when the flag is set, since the owner is the one to delete it.
    if (m_Flags & ParamFinderReportSelection)
        m_pOwner->OnSelectionChanged(MakeContainer(selection, m_Tag));
    return true;
}

bool ParamFinderLink::ReportChosen(const QList<DescribeParameter>& selection)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pOwner)
        return false;
    // Flags 0x1F have 0x10 but not 0x20: selections are reported, while this returns true without
    // a call.
    if (m_Flags & ParamFinderReportChosen)
        m_pOwner->OnParametersChosen(MakeContainer(selection, m_Tag));
    return true;
}
