#include "runtime/aids/tests/aidstesting.h"

#include "platform/ui/messagebox.h"
#include "platform/win/tls.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectenv.h"
#include "runtime/components/dllloaders.h"
#include "runtime/tests/tracerecorder.h"
#include "runtime/threadslots.h"

#include <algorithm>
#include <cstring>

namespace aidstest {

Record<CDescribeOfStation> stationRecord(unsigned number, int level, const char* name)
{
    Record<CDescribeOfStation> r(static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation)));
    r->gid = number;
    r->levelAccess = static_cast<ERTLevelAccess>(level);
    std::strncpy(r->name, cp(name).c_str(), sizeof r->name - 1);
    return r;
}

CGID_IUDevice deviceGid(std::uint16_t device) { return CGID_IUDevice(static_cast<std::uint16_t>(kStation), device); }

Record<CDescribeOfIUDevice> deviceRecord(std::uint16_t device, const char* name, int level, int type)
{
    Record<CDescribeOfIUDevice> r(
        static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice)));
    r->gid = deviceGid(device);
    r->permission.SetAll();
    r->permission.SetNegative(false);
    std::strncpy(r->name, cp(name).c_str(), sizeof r->name - 1);
    std::strncpy(r->nameDevice, "TestTool", sizeof r->nameDevice - 1);
    r->type = static_cast<ETypeIUDevice>(type);
    r->levelAccess = static_cast<ERTLevelAccess>(level);
    r->isEnableExecute = 1;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    return r;
}

Record<CDescribeOfParameter> parameterRecord(std::uint16_t number, const char* name)
{
    Record<CDescribeOfParameter> r(
        static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter)));
    r->gid = CGID_Par(static_cast<std::uint16_t>(kStation), number);
    r->type = CDescribeOfParameter::TypeAnalog;
    r->SetName(cp(name).c_str());
    return r;
}

namespace {
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
realserver::Session* g_session = nullptr;
#endif
} // namespace

DWORD addRecord(const CGID_List& list, const CDescribe& record)
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    CDescribe* image = CDescribe::CreateDescribe(EInterface(record.typeDescribe));
    if (!image)
        return 0xFFFFFFFFu;
    std::memcpy(static_cast<void*>(image), &record, CDescribe::SizeOf(EInterface(record.typeDescribe)));
    CDescribe* rec = g_session ? g_session->add(list, image) : nullptr;
    CDescribe::ReleaseDescribe(image);
    return rec ? rec->idRecord : 0xFFFFFFFFu;
#else
    return inmemory::store().add(list, record);
#endif
}

bool changeRecord(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    return g_session && g_session->change(list, id, edit);
#else
    return inmemory::store().change(list, id, edit);
#endif
}

bool removeRecord(const CGID_List& list, DWORD id)
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    return g_session && g_session->remove(list, id);
#else
    return inmemory::store().remove(list, id);
#endif
}

std::vector<CDescribe*> listRecords(const CGID_List& list)
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    return g_session ? g_session->records(list) : std::vector<CDescribe*>();
#else
    return inmemory::store().records(list);
#endif
}

int liveComponents()
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    return static_cast<int>(realserver::Session::liveComponents());
#else
    return inmemory::store().liveComponents();
#endif
}

DWORD addStation(unsigned number, int level)
{
    return addRecord(CGID_List::GID_ListOfStation, *stationRecord(number, level));
}

DWORD addDevice(const CDescribeOfIUDevice& record) { return addRecord(CGID_List::GID_ListOfIUDevice, record); }

namespace {
DWORD recordIdOf(const CGID_List& list, EInterface kind, DWORD objectId)
{
    for (CDescribe* r : listRecords(list)) {
        if (r->typeDescribe != kind)
            continue;
        const DWORD id = kind == IDI_EDescribeOfIUDevice ? static_cast<CDescribeOfIUDevice*>(r)->gid.AsValue()
                                                         : static_cast<CDescribeOfStation*>(r)->gid;
        if (id == objectId)
            return r->idRecord;
    }
    return 0xFFFFFFFFu;
}
} // namespace

bool changeDevice(std::uint16_t device, const std::function<void(CDescribeOfIUDevice&)>& edit)
{
    const DWORD id = recordIdOf(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, deviceGid(device).AsValue());
    return changeRecord(CGID_List::GID_ListOfIUDevice, id,
                        [&](CDescribe& r) { edit(static_cast<CDescribeOfIUDevice&>(r)); });
}

bool removeDevice(std::uint16_t device)
{
    const DWORD id = recordIdOf(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, deviceGid(device).AsValue());
    return removeRecord(CGID_List::GID_ListOfIUDevice, id);
}

bool changeStation(unsigned number, const std::function<void(CDescribeOfStation&)>& edit)
{
    const DWORD id = recordIdOf(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, number);
    return changeRecord(CGID_List::GID_ListOfStation, id,
                        [&](CDescribe& r) { edit(static_cast<CDescribeOfStation&>(r)); });
}

ThreadHeapScope::ThreadHeapScope() { TlsSetValue(idx_tls_HeapThreadPtr, &m_heap); }

ThreadHeapScope::~ThreadHeapScope()
{
    TlsSetValue(idx_tls_HeapThreadPtr, nullptr);
    m_heap.Release();
}

bool tracedInBothPages(const std::string& part)
{
    const std::string text = cp(part.c_str());
    bool common = false;
    bool thread = false;
    for (const auto& m : tracerecorder::messages()) {
        if (m.text.find(text) == std::string::npos && m.text2.find(text) == std::string::npos)
            continue;
        (m.common ? common : thread) = true;
    }
    return common && thread;
}

bool boxShown(const std::string& part)
{
    const QString text = QString::fromUtf8(part.c_str());
    for (const auto& box : win::messageBoxRecord())
        if (box.request.text.contains(text))
            return true;
    return false;
}

void AidsTest::SetUp()
{
    // Nothing of an earlier test: its records, its project environment and its boxes (the
    // registry values of this program, window placements, were in its own registry).
#ifndef ULVO_AIDS_TESTS_ON_REAL_SERVER
    inmemory::store().reset();
#endif
    runtime::resetProjectEnvironment();
    win::clearMessageBoxRecord();
    DevRuntimeInstall();
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    // The real server's store, with this station (kStation, its registration) among its records.
    m_session.emplace();
    ASSERT_TRUE(m_session->ok()) << m_session->reason();
    g_session = &*m_session;
#else
    inmemory::registerWithRuntime();
    CRegInfoStation info{};
    info.Ид = static_cast<INT>(kStation);
    std::strncpy(info.m_Name, "Station", sizeof info.m_Name - 1);
    CGID_UserUlvo::SetUser(kStation, &info, nullptr);
#endif
    m_blocks = CValueEvent::sm_CountBlock.load();
}

void AidsTest::TearDown()
{
#ifdef ULVO_AIDS_TESTS_ON_REAL_SERVER
    g_session = nullptr;
    m_session.reset();
#endif
    EXPECT_EQ(liveComponents(), 0);
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_blocks);
#ifndef ULVO_AIDS_TESTS_ON_REAL_SERVER
    inmemory::registerWithRuntime(false);
#endif
    runtime::forgetProcessUser();
    DevRuntimeUninstall();
}

} // namespace aidstest
