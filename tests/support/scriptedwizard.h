#pragma once
// A parameter wizard for tests: while it lives, the one running device that serves the wizard's
// interface (0x2000000), found through the process's device creator as the real wizard is.
//
//     testsupport::ScriptedWizard wizard;
//     wizard.chosen = {parameter};        // handed over once set up; empty: the wizard only closes
//     wizard.choose(1, 7);                // or a stand-alone record of its own
//     window->action("actionParamFinder")->trigger();
//     EXPECT_EQ(wizard.setupFlags, 0x6F);
//
// Its answers come from a thread of its own, as the wizard's callbacks do. `refuseLink` makes
// Create answer no link. The counters may be read from any thread.
#include "core/model/describeparametercontainer.h"
#include "param_wizard/paramfinderinterface.h"
#include "runtime/components/components.h"

#include <QList>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedWizard : public ParamFinderInterface, public IParamFinder, public IExternCreatorDevice {
public:
    ScriptedWizard() { UlvoRegisterCreatorDevice(this); }
    ~ScriptedWizard()
    {
        UlvoRegisterCreatorDevice(nullptr);
        joinAnswer();
        for (CDescribe* r : m_records)
            CDescribe::ReleaseDescribe(r);
    }
    ScriptedWizard(const ScriptedWizard&) = delete;
    ScriptedWizard& operator=(const ScriptedWizard&) = delete;

    // What the next link is given (the records must outlive the wizard's answer).
    QList<DescribeParameter> chosen;
    bool refuseLink = false;

    std::atomic<int> created{0};    // links asked for (refused ones too)
    std::atomic<int> setupFlags{0}; // the flags of the last Setup
    std::atomic<int> setups{0};
    std::atomic<int> closed{0};

    // Adds a stand-alone parameter record of the wizard's own (released with it) to `chosen`.
    void choose(std::uint16_t station, std::uint16_t number)
    {
        auto* r = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        r->gid = CGID_Par(station, number);
        m_records.push_back(r);
        chosen.append(DescribeParameter(r));
    }

    // IUlvoUnknown: the wizard lives as long as the test keeps it.
    int AddRef() override { return 2; }
    int Release() override { return 1; }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 0;
        *out = iid.number == IID_ParamFinderNumber || iid.number == 0 ? static_cast<ParamFinderInterface*>(this) : nullptr;
        return *out ? 1 : 0;
    }
    // IExternCreatorDevice: the only running device, and only for the wizard's interface.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice*) override
    {
        if (!out || !count || *count == 0 || iid.number != IID_ParamFinderNumber)
            return 0;
        out[0] = static_cast<ParamFinderInterface*>(this);
        *count = 1;
        return 1;
    }
    // ParamFinderInterface
    IParamFinder* Create(IOwnerParamFinder* owner) override
    {
        ++created;
        if (refuseLink)
            return nullptr;
        m_owner = owner;
        return this;
    }
    // IParamFinder
    BOOL Setup(int flags, AbstractFilterDescibeList*, int) override
    {
        setupFlags = flags;
        ++setups;
        joinAnswer();
        IOwnerParamFinder* owner = m_owner;
        const QList<DescribeParameter> list = chosen;
        m_answer = std::thread([owner, list] {
            if (list.isEmpty())
                owner->OnClosed();
            else
                owner->OnParametersChosen(new DescribeParameterContainer(list));
        });
        return TRUE;
    }
    BOOL Close() override
    {
        ++closed;
        joinAnswer();
        return TRUE;
    }
    HWND GetWindow() const override { return nullptr; }

private:
    void joinAnswer()
    {
        if (m_answer.joinable() && m_answer.get_id() != std::this_thread::get_id())
            m_answer.join();
    }

    IOwnerParamFinder* m_owner = nullptr;
    std::thread m_answer;
    std::vector<CDescribe*> m_records;
};

} // namespace testsupport
