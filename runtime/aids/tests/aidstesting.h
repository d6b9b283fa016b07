#pragma once
// Shared helpers of the DeviceAids tests: a data server behind the runtime's creators (the real
// one, a store in the test's private folder, in programs built with ULVO_AIDS_TESTS_ON_REAL_SERVER
// linking ulvo_dataserver_real; else the in-memory one), this station's identity, records to seed
// the store with, a consumer thread with a private heap, and waits that run the calling thread's
// message loop.
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
#include "dataserver/store/tests/realserver.h"
#endif
#include "tests/support/dataserverdouble.h"
#include "tests/support/pump.h"

#include "platform/mfc/codepage.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aidstest {

inline std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }
inline std::string utf8(const std::string& text) { return cp1251::toUtf8(text); }

constexpr unsigned kStation = 1;

struct ReleaseRecord {
    void operator()(CDescribe* r) const { CDescribe::ReleaseDescribe(r); }
};
template <class T>
using Record = std::unique_ptr<T, ReleaseRecord>;

// Records of the kinds the tests use (names in UTF-8).
Record<CDescribeOfStation> stationRecord(unsigned number, int level, const char* name = "Station");
// A device of this station; a user tool that may run and is enabled, allowed everywhere, that
// asks for `level`.
Record<CDescribeOfIUDevice> deviceRecord(std::uint16_t device, const char* name, int level = 0, int type = 1);
Record<CDescribeOfParameter> parameterRecord(std::uint16_t number, const char* name);

CGID_IUDevice deviceGid(std::uint16_t device);

// Adds the records to the store; the identifier of the record.
DWORD addStation(unsigned number, int level);
DWORD addDevice(const CDescribeOfIUDevice& record);
// Changes a device or the station record in the store (committed: the views hear of it).
bool changeDevice(std::uint16_t device, const std::function<void(CDescribeOfIUDevice&)>& edit);
bool removeDevice(std::uint16_t device);
bool changeStation(unsigned number, const std::function<void(CDescribeOfStation&)>& edit);
// The same for any list: a copy of `record` added (its record identifier, 0xFFFFFFFF when
// refused), a record edited and committed or deleted as another client would, the live records in
// list order, and the data server's components living in the process.
DWORD addRecord(const CGID_List& list, const CDescribe& record);
bool changeRecord(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit);
bool removeRecord(const CGID_List& list, DWORD id);
std::vector<CDescribe*> listRecords(const CGID_List& list);
int liveComponents();

// Whether a trace line (of the programs that link runtime/tests/tracerecorder.cpp) holds `part`
// (UTF-8), in the common page and in the thread's page.
bool tracedInBothPages(const std::string& part);
// Whether a message box showed a text holding `part` (UTF-8).
bool boxShown(const std::string& part);

// Runs the calling thread's message loop until `done` holds (true) or a generous limit passes.
using testsupport::pumpUntil;
// Runs it for a while.
using testsupport::pumpFor;

// Publishes a private heap on the calling thread (as a device thread does) while it lives.
class ThreadHeapScope {
public:
    ThreadHeapScope();
    ~ThreadHeapScope();
    ThreadHeapScope(const ThreadHeapScope&) = delete;
    ThreadHeapScope& operator=(const ThreadHeapScope&) = delete;
    Heap& heap() { return m_heap; }

private:
    Heap m_heap;
};

// The device runtime installed, the in-memory data server behind its creators, this process's
// station (kStation) set; at the end every component released and every payload freed.
class AidsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LONG m_blocks = 0;
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    std::optional<realserver::Session> m_session;
#endif
};

} // namespace aidstest
