// The registrator device of the configuration server in a process with the in-memory data server,
// and a station's entry client played by a scripted peer on a second router ("st5").
#include "station/gate/entrymessages.h"

#include "platform/win/cmdline.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/inmemory.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace stationentry;

namespace {

using testsupport::eventually;

class RegistryDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setCommandLine("registry_test /nameinst=serverconfig");
        inmemory::store().reset();
        DevRuntimeInstall();
        inmemory::registerWithRuntime();
        m_pServer = inmemory::createServer();
        CRegInfoStation config{};
        config.Ид = 1;
        config.m_Port = 1001;
        std::strcpy(config.m_Name, "/prj=\"serverconfig\"");
        CGID_UserUlvo::SetUser(1, &config, &config);
        auto* s = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
        s->gid = 5;
        s->SetIPAddress("st5");
        std::strcpy(s->name, "Station5");
        s->SetStatusBit(CDescribe::StatusEnableWork, true);
        m_Record = inmemory::store().add(CGID_List::GID_ListOfStation, *s);
        CDescribe* d = s;
        CDescribe::ReleaseDescribe(d);
        UlvoRegister("StationRegistry");
        ASSERT_TRUE(m_Holder.OpenInner("StationRegistry"));
        m_pEntry = std::make_unique<testsupport::ServicePointEntry>("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=st5");
        m_pClient = std::make_unique<testsupport::RouterPeer>(m_pEntry->attacher(), kServiceName, "st5");
    }
    void TearDown() override
    {
        // The registrator goes first: its router is released while the library is still in use.
        m_Holder.CloseInner();
        m_Holder.ReleaseInnerDevice();
        m_pClient.reset();
        m_pEntry.reset();
        UlvoUnRegister("StationRegistry");
        m_pServer->Release();
        inmemory::registerWithRuntime(false);
        runtime::forgetProcessUser();
        DevRuntimeUninstall();
    }
    std::uint32_t active() const
    {
        // The registrator writes its live record on its own thread: read the copy it committed.
        const std::vector<std::byte> bytes = inmemory::store().committed(CGID_List::GID_ListOfStation, m_Record);
        if (bytes.size() < sizeof(CDescribeOfStation))
            return 0xFFFFFFFFu;
        return reinterpret_cast<const CDescribeOfStation*>(bytes.data())->isActive;
    }
    bool received(std::size_t size, std::uint8_t type) const
    {
        for (const auto& m : m_pClient->messages())
            if (m.data.size() == size && std::uint8_t(m.data[1]) == type)
                return true;
        return false;
    }
    bool sendToRegistrator(const std::string& bytes)
    {
        return m_pClient->send("serverconfig", kServiceName, bytes, m_pClient->context());
    }

    IUlvoServerData* m_pServer = nullptr;
    DWORD m_Record = 0;
    CUlvoComDevice m_Holder{CUlvoComDevice::Flavor::Core};
    std::unique_ptr<testsupport::ServicePointEntry> m_pEntry;
    std::unique_ptr<testsupport::RouterPeer> m_pClient;
};

TEST_F(RegistryDevice, StationLogsInThenGoesLateAndLost)
{
    // The registrator binds its router on its first tick: repeat until it answers.
    ASSERT_TRUE(eventually([&] {
        sendToRegistrator(registration(5, 77, KindStart, 1000, "st5"));
        return eventually([&] { return received(179, TypePermission); }, std::chrono::milliseconds(300));
    }));
    EXPECT_TRUE(eventually([&] { return active() == 0; }));
    // Silence: late, then lost, and the session's host hears the refusal.
    EXPECT_TRUE(eventually([&] { return active() == 2; }));
    EXPECT_TRUE(eventually([&] { return active() == 1; }));
    EXPECT_TRUE(eventually([&] { return received(7, TypePermission); }));
}

TEST_F(RegistryDevice, ForeignHostIsRefused)
{
    testsupport::ServicePointEntry other("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=intruder");
    testsupport::RouterPeer intruder(other.attacher(), kServiceName, "intruder");
    auto got = [&] {
        for (const auto& m : intruder.messages())
            if (m.data.size() == 7)
                return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] {
        intruder.send("serverconfig", kServiceName, registration(5, 77, KindStart, 1000, "x"), intruder.context());
        return eventually(got, std::chrono::milliseconds(300));
    }));
    for (const auto& m : intruder.messages())
        EXPECT_NE(m.data.size(), 179u) << "a permission went to a foreign host";
}

} // namespace
