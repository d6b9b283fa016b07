#pragma once
// A parameter wizard of the condition map's tests: its link records each setup and close, and it
// makes that one link (or refuses) for whoever asks.
#include "param_wizard/paramfinderinterface.h"

#include <vector>

namespace cmaptest {

class FakeLink : public IParamFinder {
public:
    BOOL Setup(int flags, AbstractFilterDescibeList* filter, int tag) override
    {
        setups.push_back({flags, filter != nullptr, tag});
        return TRUE;
    }
    BOOL Close() override
    {
        ++closes;
        return TRUE;
    }
    HWND GetWindow() const override { return nullptr; }
    struct Call {
        int flags;
        bool filter;
        int tag;
    };
    std::vector<Call> setups;
    int closes = 0;
};

class FakeWizard : public ParamFinderInterface {
public:
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int QueryInterface(const ULVOIID&, IUlvoUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    IParamFinder* Create(IOwnerParamFinder* owner) override
    {
        ++creates;
        lastOwner = owner;
        return refuse ? nullptr : &link;
    }
    FakeLink link;
    int creates = 0;
    bool refuse = false;
    IOwnerParamFinder* lastOwner = nullptr;
};

} // namespace cmaptest
