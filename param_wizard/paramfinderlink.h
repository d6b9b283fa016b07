#pragma once
// ParamFinderLink: the wizard's one link (paramfinderinterface.h) and its state. The device owns
// it, so it outlives the frame; the frame publishes its window and handles the posted setup.
//
// The owner pointer is read and changed under the link's lock only, and every callback runs under
// it (a recursive lock: a callback may call Close), so Close and Create never return while a
// callback to an earlier owner is running. Flags, tag and the external filter belong to the
// wizard thread (set by the setup message and the window's close).
#include "param_wizard/paramfinderinterface.h"
#include "core/model/describeparameter.h"
#include "platform/winmsg/winmsg.h"

#include <QList>

#include <atomic>
#include <mutex>

class ParamFinderLink final : public IParamFinder {
public:
    static constexpr UINT MessageSetup = WM_USER + 466; // 1490

    // The block a Setup posts: one reference held on `filter`.
    struct SetupBlock {
        int flags = 0;
        int tag = 0;
        AbstractFilterDescibeList* filter = nullptr;
    };

    ParamFinderLink() = default;
    ~ParamFinderLink();
    ParamFinderLink(const ParamFinderLink&) = delete;
    ParamFinderLink& operator=(const ParamFinderLink&) = delete;

    // ---- IParamFinder (any thread)
    BOOL Setup(int flags, AbstractFilterDescibeList* filter, int tag) override;
    BOOL Close() override;
    HWND GetWindow() const override { return m_hWnd.load(); }

    // ---- the device's side
    // Replaces the owner; an earlier one hears OnClosed (an exception from it ends in the box
    // "<where>" / "Критическая ошибка").
    void Open(IOwnerParamFinder* owner);
    // Ends the link, telling its owner (as Open for an exception); nothing without a link.
    void CloseNotifying(const char* where);
    bool IsOpen() const;
    // The frame's window, set while it exists.
    void SetWindow(HWND hwnd) { m_hWnd.store(hwnd); }

    // ---- the wizard thread
    // The setup message: takes flags, tag and (with 0x100) the filter, frees the block.
    void HandleSetup(SetupBlock* block);
    // The window closes: tag 0, the external filter dropped, the owner told and the link closed.
    // Whether a filter was held.
    bool HandleWindowClose();
    // Reports to the owner as the flags ask; false when there was no link to report to.
    bool ReportSelection(const QList<DescribeParameter>& selection);
    bool ReportChosen(const QList<DescribeParameter>& selection);
    int Flags() const { return m_Flags; }
    int Tag() const { return m_Tag; }
    AbstractFilterDescibeList* ExternalFilter() const { return m_pFilter; }

    // The container of a report: each identifier once, top row first, with the tag.
    static DescribeParameterContainer* MakeContainer(const QList<DescribeParameter>& selection, int tag);

private:
    void DropFilter();

    mutable std::recursive_mutex m_Lock;
    IOwnerParamFinder* m_pOwner = nullptr; // under m_Lock
    std::atomic<HWND> m_hWnd{nullptr};
    int m_Flags = 15;
    int m_Tag = 0;
    AbstractFilterDescibeList* m_pFilter = nullptr;
};

// The device that holds the link, as the frame finds it through the thread's device.
struct ParamFinderHost {
    virtual ParamFinderLink& Link() = 0;

protected:
    ~ParamFinderHost() = default;
};
