#pragma once
// A command device for tests: a message-only window of the thread that makes it routes the three
// notice channels to the handlers, and every callback is written into a log. HostThread runs one
// on a thread of its own with a private heap, as a device thread would.
#include "runtime/aids/cmddevice.h"
#include "runtime/aids/tests/aidstesting.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace aidstest {

class TestHost : public ICmdDeviceImp {
public:
    static constexpr UINT kListBase = 1047;
    static constexpr UINT kDeviceBase = 1067;
    static constexpr UINT kStationBase = 1087;

    explicit TestHost(const CGID_IUDevice& own = CGID_IUDevice());
    ~TestHost() override;

    HWND window() const { return m_window; }
    // Runs `work` on the host's thread (sent to its window from any other thread).
    void run(const std::function<void()>& work);
    template <class T>
    T ask(const std::function<T()>& question)
    {
        T answer{};
        run([&] { answer = question(); });
        return answer;
    }

    BOOL GetNotifyChanalListDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalStation(CNotifyInformation& info) override;
    void CreateDeviceItem(CPDevice* item) override;
    void ModifyDeviceItem(CPDevice* item, const unsigned& changes) override;
    void ReleaseDeviceItem(CPDevice* item) override;
    BOOL ActivateDevice(CPDevice* item) override;
    BOOL DeactivateDevice(CPDevice* item) override;
    void OnModifyLevelAccess(ERTLevelAccess level) override;

    // The names of the items shown (created and not released), in UTF-8.
    std::vector<std::string> shown() const;
    // The state code last received for a device, -1 when none.
    int stateOf(std::uint16_t device) const;

    std::vector<std::string> log; // UTF-8: "create Name", "modify Name 1", "release Name"
    std::vector<int> levels;      // levels of access told
    int activations = 0;
    int deactivations = 0;
    BOOL answerActivate = TRUE;
    BOOL answerDeactivate = TRUE;
    bool channels = true; // the notice channels are offered

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT route(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    std::map<const void*, std::string> m_shown;
    unsigned m_nextCommand = 100;
};

// A TestHost on a thread of its own; `own` is the host's own device.
class HostThread {
public:
    explicit HostThread(const CGID_IUDevice& own);
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    TestHost& host() { return *m_host; }
    void run(const std::function<void()>& work) { m_host->run(work); }
    template <class T>
    T ask(const std::function<T()>& question)
    {
        return m_host->ask(question);
    }
    // Ends the thread (the host is released and deleted on it).
    void stop();

private:
    std::thread m_thread;
    TestHost* m_host = nullptr;
    std::promise<void> m_ready;
};

} // namespace aidstest
