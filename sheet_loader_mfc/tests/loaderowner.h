#pragma once
// A loader device made by the test program's own copy of the loader (as CreateObject makes it),
// opened by a recording owner, on a project folder of the test's own, with device and station
// records in the in-memory data server; the frame read through its view.
#include "history/testing/historytesting.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/frame/device.h"
#include "tests/support/inmemory.h"

#include <gtest/gtest.h>

#include "tests/support/ownproject.h"
#include "tests/support/testenv.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace loadertest {

using namespace historytest;
using inmemory::ObjectKind;
using inmemory::store;


constexpr std::uint16_t kOwnDevice = 500;

inline CGID_IUDevice deviceGid(std::uint16_t device) { return CGID_IUDevice(static_cast<std::uint16_t>(kStation), device); }

// A user tool of this station that may run, allowed to every level.
inline void addDevice(std::uint16_t device, const std::string& name)
{
    auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    r->gid = deviceGid(device);
    r->permission.SetAll();
    r->permission.SetNegative(false);
    std::strncpy(r->name, cp(name.c_str()).c_str(), sizeof r->name - 1);
    std::strncpy(r->nameDevice, "TestTool", sizeof r->nameDevice - 1);
    r->type = static_cast<ETypeIUDevice>(1);
    r->levelAccess = static_cast<ERTLevelAccess>(0);
    r->isEnableExecute = 1;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    store().add(CGID_List::GID_ListOfIUDevice, *r);
    CDescribe* record = r;
    CDescribe::ReleaseDescribe(record);
}

inline DWORD recordOf(std::uint16_t device)
{
    for (CDescribe* r : store().records(CGID_List::GID_ListOfIUDevice))
        if (static_cast<CDescribeOfIUDevice*>(r)->gid.AsValue() == deviceGid(device).AsValue())
            return r->idRecord;
    return 0xFFFFFFFFu;
}

inline void addStation(int level)
{
    auto* r = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    r->gid = kStation;
    r->levelAccess = static_cast<ERTLevelAccess>(level);
    std::strncpy(r->name, "Station", sizeof r->name - 1);
    store().add(CGID_List::GID_ListOfStation, *r);
    CDescribe* record = r;
    CDescribe::ReleaseDescribe(record);
}

// The owner of a loader device made by this program's copy of the loader, so that the test can
// read the device's frame.
class LoaderOwner : public TestOwner {
public:
    LoaderOwner() : TestOwner("Загрузчик") { Describe().gid = deviceGid(kOwnDevice); }

    bool open()
    {
        IUlvoUnknown* out = nullptr;
        if (!sheetloader::createDeviceObject(sheetloader::kDeviceName, CString("SheetLoader"),
                                             ULVOIID{IID_IIUDeviceNumber}, static_cast<IOwnerIUDevice*>(this), &out))
            return false;
        m_pInner = static_cast<IIUDevice*>(out);
        return GetInner()->ContinueOpenDevice() == 1;
    }
    sheetloader::CDevice* device() const { return static_cast<sheetloader::CDevice*>(GetInner()); }
    // The frame, once the device counts as initialised (its pointer was set before, under the
    // lock that DeviceIsInitialize takes).
    sheetloader::CMainFrame* frame() const { return device()->GetFrame(); }
    HWND window() const { return frame()->m_hWnd.load(); }
    sheetloader::DeviceFramePart::View view() const { return frame()->view(); }
    deviceaids::MenuPopup tools() const
    {
        const auto bar = view().menu;
        return bar.popups.size() > 1 ? bar.popups[1] : deviceaids::MenuPopup{};
    }
};

class LoaderFrameTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        m_project = testsupport::useOwnProject();
        addStation(2);
        addDevice(kOwnDevice, "Загрузчик");
    }
    void TearDown() override
    {
        if (m_owner.GetInner()) {
            m_owner.CloseInner();
            waitUntil([&] { return m_owner.GetInner()->DeviceIsOpen() == 0; });
            m_owner.ReleaseInnerDevice();
        }
        HistoryTest::TearDown();
    }
    void start()
    {
        ASSERT_TRUE(m_owner.open());
        ASSERT_TRUE(waitUntil([&] { return m_owner.GetInner()->DeviceIsInitialize() == 1; }));
    }

    LoaderOwner m_owner;
    std::string m_project;
};

inline std::string text(const CString& cp1251Text) { return utf8(cp1251Text.GetString()); }

} // namespace loadertest
