/*
 * Gives the history tests their checks on recorded traces and message boxes, an owner that counts
 * notifications, a directory that answers device lookups, and the fixture around each test. A
 * lookup made through TestOwner goes to the runtime, which can reach the DeviceDirectory
 * registered there, and that asks its listed devices in turn. The fixture clears the recorders and
 * notes the value-event block count before a test, then compares against that count afterwards.
 */
#include "history/testing/historytesting.h"

#include "platform/ui/messagebox.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/inmemory.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <thread>

namespace historytest {

bool tracedOn(bool common, const std::string& part)
{
    // The search is bytewise, so the UTF-8 argument is first converted to Windows-1251. An empty
    // part matches any message on the chosen page.
    const std::string text = cp(part.c_str());
    for (const tracerecorder::Message& m : tracerecorder::messages())
        if (m.common == common && (m.text.find(text) != std::string::npos || m.text2.find(text) != std::string::npos))
            return true;
    return false;
}

bool traced(const std::string& part) { return tracedOn(true, part) || tracedOn(false, part); }

// Counts messages, not occurrences: one that holds the part in both text and text2 adds 1.
int countTraced(const std::string& part)
{
    const std::string text = cp(part.c_str());
    int n = 0;
    for (const tracerecorder::Message& m : tracerecorder::messages())
        if (m.text.find(text) != std::string::npos || m.text2.find(text) != std::string::npos)
            ++n;
    return n;
}

bool boxShown(const std::string& part)
{
    const QString text = QString::fromUtf8(part.c_str());
    for (const auto& box : win::messageBoxRecord())
        if (box.request.text.contains(text))
            return true;
    return false;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return testsupport::eventually(done, limit);
}

// ---- the owner

TestOwner::TestOwner(const char* name, const char* options) : CUlvoComDevice(Flavor::Core)
{
    if (name)
        CharXCopy(Describe().name, cp(name).c_str(), sizeof Describe().name - 1);
    // Unlike the name, the options are passed on without conversion from UTF-8.
    if (options)
        CharXCopy(Describe().localOptions, options, sizeof Describe().localOptions - 1);
}

int TestOwner::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    return UlvoQueryInterface(iid, out, count, selector);
}

void TestOwner::NtfOwner_Opened()
{
    ++opened;
    CUlvoComDevice::NtfOwner_Opened();
}

// ---- the directory of running devices

DeviceDirectory::DeviceDirectory() { UlvoRegisterCreatorDevice(this); }

DeviceDirectory::~DeviceDirectory() { UlvoRegisterCreatorDevice(nullptr); }

void DeviceDirectory::add(IUlvoUnknown* device)
{
    std::lock_guard guard(m_lock);
    m_devices.push_back(device);
}

void DeviceDirectory::remove(IUlvoUnknown* device)
{
    std::lock_guard guard(m_lock);
    // Drops every entry equal to the pointer, so a device added twice goes at once; an unlisted
    // one changes nothing.
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

// On entry *count is the room in out, on return the number filled. With room for 2 and three
// matching devices, the first two added are returned and *count stays 2.
int DeviceDirectory::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice*)
{
    if (!out || !count)
        return 0;
    // Held while the devices are queried, so a device's QueryInterface must not call add or remove
    // here: the mutex is not recursive.
    std::lock_guard guard(m_lock);
    unsigned filled = 0;
    for (IUlvoUnknown* device : m_devices) {
        if (filled >= *count)
            break;
        IUlvoUnknown* answer = nullptr;
        // A device that refuses the interface takes no slot, so the answers stay contiguous.
        if (device->QueryInterface(iid, &answer) && answer)
            out[filled++] = answer;
    }
    *count = filled;
    return filled != 0;
}

// ---- the fixture

void HistoryTest::SetUp()
{
    inmemory::store().reset();
    runtime::resetProjectEnvironment();
    RegDeleteTreeA(HKEY_CURRENT_USER, GetPathRegistry());
    win::clearMessageBoxRecord();
    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    CRegInfoStation info{};
    info.Ид = static_cast<INT>(kStation);
    std::strncpy(info.m_Name, "Station", sizeof info.m_Name - 1);
    CGID_UserUlvo::SetUser(kStation, &info, nullptr);
    // Cleared after the installation steps, so that nothing they trace can satisfy a test's check.
    tracerecorder::clear();
    viewerrecorder::clear();
    m_blocks = CValueEvent::sm_CountBlock.load();
}

void HistoryTest::TearDown()
{
    // Components may be released late by other threads, hence the wait; it comes before the block
    // comparison, which is made once without waiting.
    EXPECT_TRUE(waitUntil([] { return inmemory::store().liveComponents() == 0; }, std::chrono::seconds(10)))
        << "every component of the data server is given back";
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_blocks) << "every value-event block is freed";
    inmemory::registerWithRuntime(false);
    runtime::forgetProcessUser();
    DevRuntimeUninstall();
}

} // namespace historytest
