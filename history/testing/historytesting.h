#pragma once
// Shared helpers of the history devices' tests: the device runtime with the in-memory data server
// behind its creators, this station's identity, an owner that counts its device's notifications
// and finds running devices through the runtime, a small external device creator through which
// those lookups find the devices a test started (until the station host's device supervisor
// exists), texts in Windows-1251, and waits.
//
// Test programs add ${ULVO_HISTORY_TESTING_SOURCES}: besides these helpers they stand in for the
// tracing library's messages, pages and viewer requests (runtime/tests/tracerecorder.h,
// history/testing/viewerrecorder.h).
#include "history/testing/viewerrecorder.h"
#include "platform/mfc/codepage.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/tests/tracerecorder.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace historytest {

inline std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }
inline std::string utf8(const std::string& text) { return cp1251::toUtf8(text); }

constexpr unsigned kStation = 1;

// Whether the runtime's trace recorder holds a message with `part` (UTF-8), on the common page
// (common = true), the thread's page (false), or either.
bool traced(const std::string& part);
bool tracedOn(bool common, const std::string& part);
int countTraced(const std::string& part);
// Whether a message box showed a text holding `part` (UTF-8).
bool boxShown(const std::string& part);

// Waits without serving messages.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the calling thread's message loop until `done` holds.
using testsupport::pumpUntil;

// An owner of one device that counts its notifications; device lookups (IOwnerIUDevice's
// QueryInterface with a count) go to the runtime's external device creator.
class TestOwner : public CUlvoComDevice {
public:
    // The device record: `name` as instance name, `options` as its local options.
    explicit TestOwner(const char* name = nullptr, const char* options = nullptr);

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override { return CUlvoComDevice::QueryInterface(iid, out); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;
    void NtfOwner_Opened() override;
    void NtfOwner_Initialized() override { ++initialized; }
    void NtfOwner_Hiding() override { ++hiding; }
    void NtfOwner_Sleeping() override { ++sleeping; }
    void NtfOwner_Executing() override { ++executing; }
    void NtfOwner_Error() override { ++errors; }
    void NtfOwner_CriticalError() override { ++critical; }
    void NtfOwner_WantClose() override { ++wantClose; }
    void NtfOwner_Closed() override { ++closed; }

    std::atomic<int> opened{0};
    std::atomic<int> initialized{0};
    std::atomic<int> hiding{0};
    std::atomic<int> sleeping{0};
    std::atomic<int> executing{0};
    std::atomic<int> errors{0};
    std::atomic<int> critical{0};
    std::atomic<int> wantClose{0};
    std::atomic<int> closed{0};
};

// The running devices of a test: a device added here is found by interface id through the
// runtime (UlvoQueryInterface), as the device supervisor makes the station's devices findable.
// Registered with the runtime while it lives.
class DeviceDirectory : public IExternCreatorDevice {
public:
    DeviceDirectory();
    ~DeviceDirectory();
    DeviceDirectory(const DeviceDirectory&) = delete;
    DeviceDirectory& operator=(const DeviceDirectory&) = delete;

    // The device's IIUDevice (not referenced: the caller keeps it alive while it is listed).
    void add(IUlvoUnknown* device);
    void remove(IUlvoUnknown* device);

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;

private:
    std::mutex m_lock;
    std::vector<IUlvoUnknown*> m_devices;
};

// The device runtime installed, the in-memory data server behind its creators, this station
// (kStation) set, recorders cleared; at the end every component released and every value-event
// block given back.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    long m_blocks = 0;
};

} // namespace historytest
