#pragma once
// The parameter wizard's link: how another device uses the wizard as its parameter chooser.
//
//   ParamFinderInterface   device interface 0x2000000 of the wizard: Create(owner) opens the link
//                          for the caller's callback object (null while the wizard is not
//                          initialised; an earlier owner hears OnClosed first)
//   IParamFinder           the link: Setup(flags, filter, tag) is posted to the wizard's frame
//                          (WM_USER+466); Close() ends the link (no OnClosed for it) and closes
//                          the wizard's window; the frame's window handle
//   IOwnerParamFinder      the caller's callbacks; the callee deletes each container
//
// Usage (the caller's thread):
//
//     IParamFinder* link = finder->Create(&myOwner);      // may wait up to 5 s for the wizard
//     if (link)
//         link->Setup(ParamFinderReportSelection | 15, nullptr, 7);
//     ...
//     link->Close();                                      // no callback reaches myOwner after it
//
// Threads: OnSelectionChanged, OnParametersChosen and the OnClosed of a closing window run on the
// wizard's thread; the OnClosed of a replaced link on the thread of the new caller's Create, and
// that of a closing device on the host's thread. Callbacks run under the link's lock, so that none
// is in progress or to come once Close returns: a callback posts on to the caller's own window
// (WM_USER+10 closed, +11 selection, +12 chosen) and never waits for the caller's thread.
#include "core/model/describeparametercontainer.h"
#include "platform/win/wintypes.h"
#include "runtime/components/components.h"

class AbstractFilterDescibeList;

constexpr DWORD IID_ParamFinderNumber = 0x2000000;

// Setup flags.
enum : int {
    ParamFinderTypeMask = 0x000F,       // 1 analog, 2 discrete, 4 outflow, 8 string
    ParamFinderReportSelection = 0x0010,
    ParamFinderReportChosen = 0x0020,
    ParamFinderCloseAfterAdd = 0x0040,
    ParamFinderUseFilter = 0x0100,
    ParamFinderSingleSelection = 0x8000,
};

struct IOwnerParamFinder {
    virtual void OnClosed() = 0;
    virtual void OnSelectionChanged(DescribeParameterContainer* selection) = 0;
    virtual void OnParametersChosen(DescribeParameterContainer* chosen) = 0;

protected:
    ~IOwnerParamFinder() = default;
};

struct IParamFinder {
    // Posts the request; false when it could not be posted (nothing is then held).
    virtual BOOL Setup(int flags, AbstractFilterDescibeList* filter, int tag) = 0;
    // Ends the link at once, then posts WM_CLOSE to the frame; the post's result.
    virtual BOOL Close() = 0;
    virtual HWND GetWindow() const = 0;

protected:
    ~IParamFinder() = default;
};

struct ParamFinderInterface : IUlvoUnknown {
    static constexpr DWORD kId = IID_ParamFinderNumber;
    virtual IParamFinder* Create(IOwnerParamFinder* owner) = 0;

protected:
    ~ParamFinderInterface() = default;
};
