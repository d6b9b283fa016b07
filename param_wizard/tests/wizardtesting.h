#pragma once
// The wizard on its own thread for the tests: a host owner that records its notices and accepts
// activations, a main frame that runs closures on the device thread, callers that record their
// callbacks, and parameter records with chosen identifiers.
#include "param_wizard/device.h"

#include "core/types/stringconvert.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"
#include "platform/win/time.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace wizardtest {

// The clipboard's text in one of the two text formats ("<not open>" when it would not open).
inline QString clipboardText(UINT format)
{
    QString text;
    if (!OpenClipboard(nullptr))
        return QStringLiteral("<not open>");
    if (HANDLE data = GetClipboardData(format)) {
        const void* at = GlobalLock(data);
        if (format == CF_UNICODETEXT)
            text = QString::fromUtf16(static_cast<const char16_t*>(at));
        else
            text = TextCodecWindows1251::instance()->toUnicode(static_cast<const char*>(at), -1);
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}


class HostOwner : public CUlvoComDevice {
public:
    HostOwner()
    {
        Describe().gid = CGID_IUDevice(1, 41);
        std::strncpy(Describe().name, "Wizard", sizeof Describe().name - 1);
    }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        ++activations;
        if (result)
            *result = 1;
    }
    void NtfOwner_WantClose() override { ++wantClose; }
    void NtfOwner_CriticalError() override { ++critical; }
    std::atomic<int> activations{0}, wantClose{0}, critical{0};
};

struct StandInServer {
    bool create(IIUDeviceImp*) { return true; }
    bool destroy() { return true; }
};

// Work for the wizard thread, posted behind what the test posted before.
struct Job {
    std::function<void(CMainFrame&)> work;
    std::promise<void> done;
};

class TestMainFrame : public CMainFrame {
public:
    static constexpr UINT kRun = WM_APP + 7;

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message == kRun) {
            auto* job = reinterpret_cast<Job*>(lParam);
            job->work(*this);
            job->done.set_value();
            result = 0;
            return true;
        }
        return CMainFrame::ProcessWindowMessage(message, wParam, lParam, result);
    }
};

using TestDevice = ParamFinderDeviceT<StandInServer, TestMainFrame>;

// A caller of the link: counts and copies what it was handed, deletes the containers.
class Caller final : public IOwnerParamFinder {
public:
    void OnClosed() override
    {
        ++closed;
        if (throwOnClose)
            throw 1;
    }
    void OnSelectionChanged(DescribeParameterContainer* selection) override { keep(selection, selections); }
    void OnParametersChosen(DescribeParameterContainer* chosen) override { keep(chosen, choices); }

    struct Seen {
        std::vector<std::uint32_t> gids;
        std::int32_t tag = 0;
    };
    std::vector<Seen> snapshot(const std::vector<Seen>& list) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return list;
    }

    std::atomic<int> closed{0};
    bool throwOnClose = false;
    std::vector<Seen> selections, choices;

private:
    void keep(DescribeParameterContainer* container, std::vector<Seen>& into)
    {
        Seen seen;
        seen.tag = container->tag();
        for (int i = 0; i < container->count(); ++i)
            seen.gids.push_back(container->at(i).gid().idParameter());
        delete container;
        std::lock_guard<std::mutex> lock(m_lock);
        into.push_back(seen);
    }
    mutable std::mutex m_lock;
};

// Parameter records that live as long as the object.
class Parameters {
public:
    ~Parameters()
    {
        for (CDescribe* record : m_records)
            CDescribe::ReleaseDescribe(record);
    }
    DescribeParameter make(std::uint16_t number)
    {
        CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        m_records.push_back(record);
        DescribeParameter parameter(record);
        parameter.setGid(GID_Par(1, number));
        return parameter;
    }

private:
    std::vector<CDescribe*> m_records;
};

// The wizard over a fixture of the test's choice (one with a data server, for instance).
template <class Base = ::testing::Test>
class WizardT : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        win::setTimeScale(100);
    }
    void TearDown() override
    {
        closeDevice();
        win::setTimeScale(1);
        Base::TearDown();
    }

    // Closes and ends the device (when open). Its end waits for the device thread, a wait for a
    // condition: it runs at the real time scale, or a loaded machine's slow turn makes the short
    // scaled wait give the thread up, and the device is left behind.
    void closeDevice(bool close = true)
    {
        if (!m_device)
            return;
        const testsupport::ScopedTimeScale real(1);
        if (close)
            m_device->CloseDevice();
        m_device->OnDestroyObject();
        EXPECT_FALSE(m_device->IsAbandoned()) << "the device thread ended";
        m_device->DeleteObject();
        m_device = nullptr;
    }

    // Opens the device and, when asked, initialises it.
    TestDevice& open(bool initialize = true)
    {
        m_device = new TestDevice(static_cast<IOwnerIUDevice*>(&m_host), "ParamFinder");
        EXPECT_EQ(m_device->ContinueOpenDevice(), 1);
        EXPECT_TRUE(testsupport::eventually([&] { return m_device->DeviceIsOpen() != 0; }));
        if (initialize) {
            m_device->Initialize();
            EXPECT_TRUE(testsupport::eventually([&] { return m_device->DeviceIsInitialize() != 0; }));
        }
        return *m_device;
    }

    // Runs `work` on the wizard thread with its frame, and waits for it.
    void onFrame(const std::function<void(CMainFrame&)>& work)
    {
        HWND hwnd = m_device->Link().GetWindow();
        ASSERT_NE(hwnd, nullptr);
        Job job{work, {}};
        std::future<void> done = job.done.get_future();
        ASSERT_TRUE(PostMessageA(hwnd, TestMainFrame::kRun, 0, reinterpret_cast<LPARAM>(&job)));
        done.wait();
    }
    // Waits until the wizard thread handled everything posted before.
    void settle()
    {
        onFrame([](CMainFrame&) {});
    }

    // A caller that outlives the device's close in TearDown (which tells a linked caller).
    Caller& newCaller() { return m_callers.emplace_back(); }

    HostOwner m_host;
    std::deque<Caller> m_callers;
    TestDevice* m_device = nullptr;
};

using Wizard = WizardT<>;

} // namespace wizardtest
