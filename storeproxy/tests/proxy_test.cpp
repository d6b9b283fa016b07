// The storage proxy in the test's process: one instance per process, the descriptions it
// announces for N = 1 and N = 2, its tick, its counters, releasing channels, a socket that cannot
// be made, and requests relayed to a storage server and answered.
#include "storeproxy/contextctrl.h"
#include "tests/support/storage/fakepages.h"

#include "platform/mfc/codepage.h"
#include "platform/storewire/storewire.h"
#include "platform/win/library.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/vectorregistry.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"
#include "tests/support/storage/storageserver.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

// The proxy adds its owner codes to this base when it posts, and Owner::take subtracts it again.
constexpr UINT kOwnerBase = WM_APP + 200;

// Asks the kernel for an unused port by binding to port 0, then closes the socket so that the
// proxy can bind that port. Tests also use it to get a port on which nobody answers.
unsigned freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Writes one value under the key of the given storage number. The proxy takes its settings from
// there when it is created, so a test has to call this before load(); a later call with the same
// name replaces what SetUp wrote.
void setting(DWORD number, const char* name, DWORD value)
{
    CString path;
    path.Format("%s\\StoreProxy\\%u", project::GetPathRegistry().GetString(), number);
    CRegVar reg(HKEY_CURRENT_USER, path);
    reg.m_Value = value;
    reg.m_VarName = name;
    reg.Save();
}

// The same for text values. With both overloads present a bare 0 would be ambiguous between a
// number and a null pointer, hence the DWORD(0) in the calls.
void setting(DWORD number, const char* name, const char* value)
{
    CString path;
    path.Format("%s\\StoreProxy\\%u", project::GetPathRegistry().GetString(), number);
    CRegVar reg(HKEY_CURRENT_USER, path);
    reg.m_Value = value;
    reg.m_VarName = name;
    reg.Save();
}

// The name is made from the number, so station 2 is "station2", and the tests find it again in the
// descriptions the proxy announces. snprintf cuts text that is too long for the field and still
// terminates it.
CRegInfoStation stationInfo(int number, const char* address)
{
    CRegInfoStation s{};
    s.Ид = number;
    std::snprintf(s.m_Name, sizeof s.m_Name, "station%d", number);
    std::snprintf(s.m_Address, sizeof s.m_Address, "%s", address);
    return s;
}

// Page names are in code page 1251, so the UTF-8 literal has to be converted before a page can be
// found by it.
std::string pageName(DWORD n) { return cp1251::fromUtf8("Прокси STG ") + std::to_string(n); }

// An owner of the proxy on a thread of its own: keeps what the proxy posts.
class Owner {
public:
    // A copy of what one posted message carried, kept after the posted object itself is freed. The
    // code is relative to kOwnerBase, and of desc, request and count only the one that belongs to
    // the code is filled.
    struct Message {
        UINT code;
        WPARAM word;
        Root::CDescSrvStorage desc{};
        Root::CGetSegment request{};
        DWORD count = 0;
    };

    // Returns only after the thread has made its window, because link() reads m_Window from the
    // test's thread.
    Owner()
    {
        std::promise<void> ready;
        m_Thread = std::thread([this, &ready] {
            // Each test has an Owner of its own but a window class can be registered only once in
            // a process, so the registration sits in a static initializer.
            static const ATOM atom = [] {
                WNDCLASSEXA wc{};
                wc.cbSize = sizeof wc;
                wc.lpfnWndProc = &Owner::proc;
                wc.lpszClassName = "StoreProxyTestOwner";
                return RegisterClassExA(&wc);
            }();
            (void)atom;
            m_Tid = GetCurrentThreadId();
            // A window's messages go to the queue of the thread that created it, so it has to be
            // created here and not in the constructor's own thread.
            m_Window = CreateWindowExA(0, "StoreProxyTestOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            // Until this is set, proc finds no Owner and passes everything to the default
            // procedure, including the messages sent during creation.
            SetWindowLongPtrA(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ready.set_value();
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
            // Messages still queued after WM_QUIT may carry heap objects. They go straight to
            // take(), which frees them; dropping them would leak.
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                take(m.message, m.wParam, m.lParam);
            // Windows lets only the creating thread destroy a window, so this cannot move to the
            // destructor.
            DestroyWindow(m_Window);
        });
        ready.get_future().wait();
    }
    // The thread works on the members, so it must have ended before they are destroyed.
    ~Owner()
    {
        PostThreadMessageA(m_Tid, WM_QUIT, 0, 0);
        m_Thread.join();
    }
    // Makes a fresh record each time. That matters because a successful create overwrites the
    // record it is given with the proxy's own address.
    CContextParentCtrl link(DWORD number) const
    {
        CContextParentCtrl l;
        l.m_hWnd = m_Window;
        l.m_BaseMessage = kOwnerBase;
        l.m_Cookie = 55;
        l.m_Number = number;
        return l;
    }
    // Returns copies in the order of arrival, taken under the lock, so a test can look at them
    // while the proxy goes on posting.
    std::vector<Message> messages(UINT code) const
    {
        std::lock_guard guard(m_Lock);
        std::vector<Message> out;
        for (const Message& m : m_Messages)
            if (m.code == code)
                out.push_back(m);
        return out;
    }
    void clear()
    {
        std::lock_guard guard(m_Lock);
        m_Messages.clear();
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (auto* o = reinterpret_cast<Owner*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
            if (o->take(message, wParam, lParam))
                return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    // Takes over the object behind lParam: its contents are copied into a Message and the object
    // is freed according to the type that goes with the code. Messages outside the proxy's range
    // are refused and go to the default procedure.
    bool take(UINT message, WPARAM wParam, LPARAM lParam)
    {
        using namespace storeproxy;
        // Relies on OwnerServicePoint being the highest owner code; a code above it would be
        // ignored and its object not freed.
        if (message < kOwnerBase || message > kOwnerBase + OwnerServicePoint)
            return false;
        Message m{message - kOwnerBase, wParam};
        void* p = reinterpret_cast<void*>(lParam);
        switch (m.code) {
        case OwnerDescSrvStorage:
        case OwnerChanalOpen:
        case OwnerChanalClose:
            m.desc = *static_cast<Root::CDescSrvStorage*>(p);
            delete static_cast<Root::CDescSrvStorage*>(p);
            break;
        case OwnerGetSegment:
        case OwnerGetSegmentFail:
            m.request = *static_cast<Root::CGetSegment*>(p);
            delete static_cast<Root::CGetSegment*>(p);
            break;
        case OwnerGetSegmentAnswer:
            // The count has to be read before the answer is released, and an answer is released
            // with Root::Free, not with delete.
            m.count = static_cast<Root::CGetSegmentAnswer*>(p)->m_Count;
            Root::Free(static_cast<Root::CGetSegmentAnswer*>(p));
            break;
        case OwnerDescVault:
            delete static_cast<Root::CDescVault*>(p);
            break;
        case OwnerGetListVault:
            delete static_cast<Root::CGetListVault*>(p);
            break;
        case OwnerGetListVaultEof:
            delete static_cast<Root::CGetListVaultEof*>(p);
            break;
        case OwnerStorageOff:
            delete static_cast<Root::CStorageOff*>(p);
            break;
        // Codes that arrive here, such as OwnerTick and OwnerServicePoint, are kept with their
        // wParam alone, and nothing is freed for them.
        default:
            break;
        }
        std::lock_guard guard(m_Lock);
        m_Messages.push_back(m);
        return true;
    }

    std::thread m_Thread;
    DWORD m_Tid = 0;
    HWND m_Window = nullptr;
    // Mutable so that messages(), which is const, can lock it.
    mutable std::mutex m_Lock;
    std::vector<Message> m_Messages;
};

class StoreProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DevRuntimeInstallOnce();
        fakepages::clear();
        const CRegInfoStation self = stationInfo(2, "127.0.0.1");
        const CRegInfoStation config = stationInfo(1, "127.0.0.1");
        // This process is station 2 and the configuration storage is station 1, whichever storage
        // number a test loads.
        CGID_UserUlvo::SetUser(2, &self, &config);
        // Both numbers get settings because a test may load either one. The ports are picked anew
        // for each test so that it does not meet a port still in use.
        for (DWORD n : {1u, 2u}) {
            setting(n, "Address", "127.0.0.1");
            setting(n, "Port", DWORD(freeUdpPort()));
            setting(n, "ConfigPort", DWORD(10000));
            setting(n, "Peers", "");
        }
    }
    void TearDown() override
    {
        // The proxy has to stop first, while the user and the owner's window it posts to still
        // exist.
        m_Device.reset();
        // The time scale holds for the whole process, so a test that speeds time up must not pass
        // it on to the next.
        win::setTimeScale(1);
        CGID_UserUlvo::ResetUser();
    }
    // Runs before every test and has no guard of its own, so both calls must bear being repeated.
    static void DevRuntimeInstallOnce()
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
    }
    // Creates the proxy with m_Link as its parent record. After a success m_Link addresses the
    // proxy, and the tests post their messages through it.
    bool load(DWORD number)
    {
        m_Link = m_Owner.link(number);
        m_Device = std::make_unique<CDllDevice>();
        CContextChildCtrl* child = nullptr;
        return m_Device->Create("StoreProxy", &m_Link, &child, DirectCommonPage) != 0;
    }
    // Declared before m_Device and so destroyed after it: the window is still there when the proxy
    // goes.
    Owner m_Owner;
    CContextParentCtrl m_Link;
    std::unique_ptr<CDllDevice> m_Device;
};

TEST_F(StoreProxyTest, ASecondCreateInTheSameProcessGivesZeroAlsoAfterRelease)
{
    HMODULE module = win::loadComponent("StoreProxy");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<int (*)(CContextParentCtrl*)>(GetProcAddress(module, "Create"));
    auto release = reinterpret_cast<int (*)(int)>(GetProcAddress(module, "Release"));
    ASSERT_TRUE(create && release);
    CContextParentCtrl first = m_Owner.link(1), second = m_Owner.link(1);
    EXPECT_EQ(create(&first), 1);
    EXPECT_EQ(first.m_BaseMessage, 1124u) << "the record now addresses the proxy";
    // A new link shows the owner's window, which the record held before the call.
    EXPECT_NE(first.m_hWnd, m_Owner.link(1).m_hWnd);
    EXPECT_EQ(create(&second), 0);
    EXPECT_EQ(release(1), 1);
    EXPECT_EQ(create(&second), 0) << "never again in this process";
    EXPECT_EQ(release(1), 1) << "nothing to stop";
    FreeLibrary(module);
}

TEST_F(StoreProxyTest, StorageOneAnnouncesOneDescriptionOnItsPort)
{
    ASSERT_TRUE(load(1));
    ASSERT_TRUE(eventually([&] { return !m_Owner.messages(storeproxy::OwnerDescSrvStorage).empty(); }));
    // The wait above ends with the first description. This pause gives a surplus one time to
    // arrive, without which the count of exactly one would prove little.
    std::this_thread::sleep_for(50ms);
    const auto d = m_Owner.messages(storeproxy::OwnerDescSrvStorage);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].word, 1u);
    EXPECT_EQ(d[0].desc.m_Number, 1u);
    // The name comes from the station this process runs as, not from the storage number, so
    // storage 1 is announced as "station2".
    EXPECT_STREQ(d[0].desc.m_Name, "station2");
    // SetUp chose the port at random, so it is read back from the settings.
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry() + "\\StoreProxy\\1");
    reg.SelectVar("Port");
    EXPECT_EQ(ntohs(d[0].desc.m_Port), static_cast<unsigned>(reg.m_Value)) << "the port of the settings";
    ASSERT_EQ(m_Owner.messages(storeproxy::OwnerServicePoint).size(), 1u);
    EXPECT_NE(m_Owner.messages(storeproxy::OwnerServicePoint)[0].word, 0u) << "the socket's router client";
}

TEST_F(StoreProxyTest, AnotherStorageAnnouncesItselfAndTheConfigurationStorage)
{
    ASSERT_TRUE(load(2));
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerDescSrvStorage).size() >= 2; }));
    std::this_thread::sleep_for(50ms);
    const auto d = m_Owner.messages(storeproxy::OwnerDescSrvStorage);
    ASSERT_EQ(d.size(), 2u);
    // The order counts: the storage's own description comes first and the configuration storage's
    // second.
    EXPECT_EQ(d[0].desc.m_Number, 2u);
    EXPECT_EQ(d[1].desc.m_Number, 1u);
    // This is the ConfigPort from SetUp, not the Port set for storage 1.
    EXPECT_EQ(ntohs(d[1].desc.m_Port), 10000u);
    EXPECT_STREQ(d[1].desc.m_Name, "station1");
}

TEST_F(StoreProxyTest, WithoutPortSettingsStorageOneListensOn10000AndOthersOn300)
{
    // Addresses of their own so that no other test's port is taken.
    setting(1, "Port", DWORD(0));
    setting(1, "Address", "127.0.0.3");
    ASSERT_TRUE(load(1));
    ASSERT_TRUE(eventually([&] { return !m_Owner.messages(storeproxy::OwnerDescSrvStorage).empty(); }));
    EXPECT_EQ(ntohs(m_Owner.messages(storeproxy::OwnerDescSrvStorage)[0].desc.m_Port), 10000u);
}

TEST_F(StoreProxyTest, WithoutPortSettingsOtherStoragesListenOn300)
{
    setting(2, "Port", DWORD(0));
    setting(2, "Address", "127.0.0.4");
    ASSERT_TRUE(load(2));
    ASSERT_TRUE(eventually([&] { return !m_Owner.messages(storeproxy::OwnerDescSrvStorage).empty(); }));
    // Index 0 is the storage's own description; the one of the configuration storage would show
    // 10000.
    EXPECT_EQ(ntohs(m_Owner.messages(storeproxy::OwnerDescSrvStorage)[0].desc.m_Port), 300u);
}

TEST_F(StoreProxyTest, EveryFifteenthTickReachesTheOwner)
{
    // At normal speed a tick takes a second and the owner hears of every fifteenth, so three
    // messages would take 45 seconds. Scaled by 200 they take about 225 ms.
    win::setTimeScale(200); // a tick every 5 ms
    ASSERT_TRUE(load(1));
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerTick).size() >= 3; }));
    for (const auto& m : m_Owner.messages(storeproxy::OwnerTick))
        EXPECT_EQ(m.word, 0u);
}

TEST_F(StoreProxyTest, ASocketThatCannotBeMadeIsTracedAndTheProxyStillRuns)
{
    // Stays open during the test and so keeps the port taken, which makes the proxy's own bind to
    // it fail.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &n);
    setting(1, "Port", DWORD(ntohs(a.sin_port)));
    ASSERT_TRUE(load(1)) << "started all the same";
    EXPECT_TRUE(eventually([&] { return fakepages::traced(pageName(1), cp1251::fromUtf8("Не могу создать гнездо")); }));
    // The proxy stops while the port is still taken, so at no moment of the test does it find the
    // port free.
    m_Device.reset();
    ::close(blocker);
}

TEST_F(StoreProxyTest, ReleasingAChannelWithoutTextFailsItsRequestsWithNoneText)
{
    ASSERT_TRUE(load(1));
    Root::CDescSrvStorage peer;
    peer.m_Number = 7;
    peer.m_Port = htons(WORD(freeUdpPort()));
    peer.m_Address = htonl(INADDR_LOOPBACK);
    // The order of the three posts matters: the description opens channel 7, the request then
    // waits on it, and the release finds that request still unanswered. The proxy gets a heap
    // copy, since a posted object belongs to the receiver.
    ASSERT_TRUE(m_Link.Post(storeproxy::ProxyDescSrvStorage, 7, reinterpret_cast<LPARAM>(new Root::CDescSrvStorage(peer))));
    auto* request = new Root::CGetSegment;
    // Traced as "gid=1.2": the low word 1 comes first, then the high word 2.
    request->m_Gid = 0x00020001;
    request->m_IdQuery = 31;
    ASSERT_TRUE(m_Link.Post(storeproxy::ProxyGetSegment, 7, reinterpret_cast<LPARAM>(request)));
    ASSERT_TRUE(m_Link.Post(storeproxy::ProxyReleaseChanal, 7, 0));
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerGetSegmentFail).size() == 1; }));
    EXPECT_EQ(m_Owner.messages(storeproxy::OwnerGetSegmentFail)[0].request.m_IdQuery, 31u);
    EXPECT_TRUE(fakepages::traced(pageName(1), "FireGetSegmentFail none text Sender=7 gid=1.2"));
}

TEST_F(StoreProxyTest, AnUnansweredRequestIsRecalledThroughTheProxyThenFails)
{
    // The proxy waits for an answer before it recalls a request and again before it gives up; the
    // scale makes those waits a hundred times shorter.
    win::setTimeScale(100);
    ASSERT_TRUE(load(1));
    Root::CDescSrvStorage peer;
    peer.m_Number = 7;
    peer.m_Port = htons(WORD(freeUdpPort())); // nobody answers there
    peer.m_Address = htonl(INADDR_LOOPBACK);
    m_Link.Post(storeproxy::ProxyDescSrvStorage, 7, reinterpret_cast<LPARAM>(new Root::CDescSrvStorage(peer)));
    auto* request = new Root::CGetSegment;
    // The gid is left unset and appears as "gid=0.0" in the trace, so the query number is what
    // identifies this request.
    request->m_IdQuery = 12;
    m_Link.Post(storeproxy::ProxyGetSegment, 7, reinterpret_cast<LPARAM>(request));
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerGetSegmentFail).size() == 1; }));
    // No waiting is needed here, because the recall comes before the failure that has already
    // arrived.
    EXPECT_TRUE(fakepages::traced(pageName(1), "FireGetSegmentRecall  Sender=7 gid=0.0 lastidQuery=12"));
}

TEST_F(StoreProxyTest, AnAnswerThatCannotBeSentIsCountedAndFreed)
{
    ASSERT_TRUE(load(1));
    // Read before the answer's vector is created, so that a return to this number shows the vector
    // was released.
    const std::size_t before = runtime::registeredVectorCount();
    auto* answer = new Root::CGetSegmentAnswer;
    answer->m_Train.insert(CVectorEvent::Create(3, "test"));
    // No storage 4711 was ever described to the proxy, so there is no channel to send the answer
    // on.
    ASSERT_TRUE(m_Link.Post(storeproxy::ProxyGetSegmentAnswer, 4711, reinterpret_cast<LPARAM>(answer)));
    ASSERT_TRUE(eventually([&] { return fakepages::page(pageName(1)).values[2] == 1; }));
    EXPECT_TRUE(eventually([&] { return runtime::registeredVectorCount() == before; })) << "its train released";
    const auto page = fakepages::page(pageName(1));
    // Value 1 on the page counts the answers sent and value 2 those not sent, so the same answer
    // must not appear in both.
    EXPECT_EQ(page.values.at(1), 0);
    EXPECT_EQ(page.names.at(2), cp1251::fromUtf8("Не отправленных ответов"));
    EXPECT_EQ(page.names.at(3), cp1251::fromUtf8("Ошибок на ответах"));
}

TEST_F(StoreProxyTest, RequestsFromAPeerAreAnsweredByTheStorageServerAndCounted)
{
    const std::string root = testenv::root() + "/proxy_vaults";
    teststorage::Options o;
    o.root = root;
    // The storage server brings up the proxy itself, so this test does not call load(). The proxy
    // still uses the settings SetUp wrote for storage 1.
    o.proxy = true;
    o.number = 1;
    o.service = false;
    teststorage::StorageServer server(o);
    ASSERT_TRUE(server.started());
    // The integer division drops the time of day, so t is the start of the day three days back: a
    // clock at 10.5 days gives (10 - 3) whole days.
    const LONGLONG t = (_Now().m_Ticks / CTimeUlvoBase::Day - 3) * CTimeUlvoBase::Day;
    server.call([&] {
        CVectorEvent* v = CVectorEvent::Create(30, "test");
        for (unsigned i = 0; i < 30; ++i)
            v->Put(CValueEvent(t + i, i));
        server.primary(0x00010001)->Insert(v);
    });
    // A peer of the proxy: a socket of the test's own, on a mailbox of its own thread.
    struct Peer : RootUDP::SocketCallBack {
        void FireDescSrvStorage(DWORD, Root::CDescSrvStorage* r) override { delete r; }
        void FireDescVault(DWORD, Root::CDescVault* r) override { delete r; }
        void FireGetSegment(DWORD, Root::CGetSegment* r) override { delete r; }
        void FireGetListVault(DWORD, Root::CGetListVault* r) override { delete r; }
        void FireGetSegmentAnswer(DWORD, Root::CGetSegmentAnswer* r) override
        {
            // The count is stored before answered is set, so the test's thread, once it sees
            // answered, also sees the right count.
            count = r->m_Count;
            Root::Free(r);
            answered = true;
        }
        void FireGetSegmentFail(DWORD, Root::CGetSegment* r, const char*) override { delete r; }
        void FireGetListVaultEof(DWORD, Root::CGetListVaultEof* r) override { delete r; }
        void FireStorageOff(DWORD, Root::CStorageOff* r) override { delete r; }
        void FireChanalOpen(DWORD, Root::CDescSrvStorage* r) override { delete r; }
        void FireChanalClose(DWORD, Root::CDescSrvStorage* r) override { delete r; }
        // A recall hands the request back for another try. It goes to Send again and is therefore
        // not deleted here, unlike in the other callbacks.
        void FireGetSegmentRecall(DWORD s, Root::CGetSegment* r) override { socket.Send(s, r); }
        RootUDP::CSocket socket;
        // Written on the pump thread and read on the test's thread, hence atomic.
        std::atomic<bool> answered{false};
        std::atomic<DWORD> count{0};
    } peer;
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry() + "\\StoreProxy\\1");
    reg.SelectVar("Port");
    const unsigned proxyPort = static_cast<unsigned>(reg.m_Value);
    std::atomic<bool> stop{false};
    // The peer's window and socket are made, used and released on this one thread, because the
    // socket's notifications arrive in the queue of the thread that owns the window.
    std::thread pump([&] {
        RootUDP::CAddress where;
        where.m_Address = htonl(INADDR_LOOPBACK);
        struct Box {
            static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp)
            {
                auto* p = reinterpret_cast<Peer*>(GetWindowLongPtrA(h, GWLP_USERDATA));
                // Create is given 2025 as its message; that number announces something to read,
                // and the next one, 2026, calls for sending.
                if (p && m == 2025)
                    p->socket.OnRead(lp);
                else if (p && m == 2026)
                    p->socket.OnSend();
                return DefWindowProcA(h, m, wp, lp);
            }
        };
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Box::proc;
        wc.lpszClassName = "StoreProxyTestPeer";
        RegisterClassExA(&wc);
        const HWND box = CreateWindowExA(0, "StoreProxyTestPeer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrA(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&peer));
        peer.socket.Create(where, box, 2025, &peer, nullptr);
        Root::CDescSrvStorage proxy;
        proxy.m_Number = 1;
        proxy.m_Port = htons(WORD(proxyPort));
        proxy.m_Address = htonl(INADDR_LOOPBACK);
        // Ties number 1 to the proxy's address and port. It has to come before Send, which names
        // its destination by that number.
        peer.socket.Register(proxy);
        auto* request = new Root::CGetSegment;
        request->m_Gid = 0x00010001;
        request->m_WantTime = t;
        request->m_IdQuery = 3;
        peer.socket.Send(1, request);
        // Polls instead of blocking in GetMessage, so that setting stop is enough to end the loop
        // and no quit message is needed.
        while (!stop) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            std::this_thread::sleep_for(1ms);
        }
        // The socket is released before the window it notifies is destroyed.
        peer.socket.Release();
        DestroyWindow(box);
    });
    // The result is kept and asserted only after the join. A failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the whole process.
    const bool answered = eventually([&] { return peer.answered.load(); });
    stop = true;
    pump.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(peer.count.load(), 30u);
    const auto page = fakepages::page(pageName(1));
    // Value 0 on the page counts requests and value 1 answers. With the server's own counter they
    // show that the single request passed through the proxy once in each direction.
    EXPECT_EQ(page.values.at(0), 1) << "one request";
    EXPECT_EQ(page.values.at(1), 1) << "one answer";
    EXPECT_EQ(server.counters().requests, 1);
}

TEST_F(StoreProxyTest, AfterTheOwnerHandsARouterOverTheDescriptionsAreAnnouncedAgain)
{
    testsupport::ServicePointEntry entry;
    ASSERT_TRUE(entry.created());
    ASSERT_TRUE(load(2));
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerServicePoint).size() == 1 &&
                                        m_Owner.messages(storeproxy::OwnerDescSrvStorage).size() == 2; }));
    // The proxy sends its router client as a pointer in wParam, so the message's word is cast
    // back.
    auto* client = reinterpret_cast<IServicePointClient*>(m_Owner.messages(storeproxy::OwnerServicePoint)[0].word);
    IServicePointRouter* router = nullptr;
    ASSERT_TRUE(entry.entry()->AttachClient(client, &router));
    // Both pointers go back to the proxy: the client it had announced and the router that
    // AttachClient returned for it.
    ASSERT_TRUE(m_Link.Post(storeproxy::ProxyServicePoint, reinterpret_cast<WPARAM>(client), reinterpret_cast<LPARAM>(router)));
    // Two descriptions from the start and the same two again after the handover make four.
    ASSERT_TRUE(eventually([&] { return m_Owner.messages(storeproxy::OwnerDescSrvStorage).size() == 4; }));
    m_Device.reset(); // the socket leaves the router before the router goes
}

} // namespace
