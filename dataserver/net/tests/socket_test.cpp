// The asynchronous socket: a readiness whose bytes were read elsewhere is not taken for the far
// side closing; the far side's close is told once, with 0.
#include "dataserver/net/asyncsocket.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/tests/netfixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace nettest;

namespace {

constexpr UINT kSocketMessage = WM_USER + 0x300;

class Probe final : public CNetSocket {
public:
    int connects = 0;
    int connectError = -1;
    int receives = 0;
    int closes = 0;
    int closeError = -1;

protected:
    void OnSocketConnect(int error) override
    {
        ++connects;
        connectError = error;
    }
    void OnSocketReceive(int) override { ++receives; }
    void OnSocketClose(int error) override
    {
        ++closes;
        closeError = error;
    }
};

class SocketWindow final : public CNetWindow {
public:
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // Whether a notification of the socket is queued here, within the time (it stays queued).
    bool NotificationQueued(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        MSG msg;
        while (std::chrono::steady_clock::now() < end) {
            if (PeekMessageA(&msg, Handle(), kSocketMessage, kSocketMessage, PM_NOREMOVE))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    template <class F>
    bool PumpUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kSocketMessage) {
            CNetSocket::Dispatch(wParam, lParam);
            return 0;
        }
        return Default(message, wParam, lParam);
    }
};

class SocketTest : public NetTest {};

TEST_F(SocketTest, AReadinessWhoseBytesWereReadElsewhereIsNoCloseAndTheRealCloseIsToldOnce)
{
    SocketWindow window;
    ASSERT_TRUE(window.CreateHidden("socket probe"));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    ASSERT_EQ(::listen(listener, 1), 0);

    Probe probe;
    ASSERT_TRUE(probe.Create(window.Handle(), kSocketMessage));
    probe.Connect("127.0.0.1", ntohs(a.sin_port));
    const int far = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(far, 0);
    ASSERT_TRUE(window.PumpUntil([&] { return probe.connects == 1; }));
    EXPECT_EQ(probe.connectError, 0);

    // Bytes come; their notification is queued, and before it is handled a read made elsewhere
    // (as the link's timer does when bytes pile up) takes them all.
    ASSERT_EQ(::send(far, "0123456789", 10, 0), 10);
    ASSERT_TRUE(window.NotificationQueued(std::chrono::seconds(5)));
    char buffer[64];
    ASSERT_TRUE(eventually([&] { return probe.BytesWaiting() == 10; }));
    EXPECT_EQ(probe.Receive(buffer, sizeof buffer), 10);
    window.Pump();
    EXPECT_EQ(probe.closes, 0) << "a readiness with nothing left to read is not the far side closing";

    // The socket goes on: more bytes are told, and the far side's close is told once, with 0.
    ASSERT_EQ(::send(far, "abc", 3, 0), 3);
    ASSERT_TRUE(window.PumpUntil([&] { return probe.receives >= 1; }));
    EXPECT_EQ(probe.Receive(buffer, sizeof buffer), 3);
    ::close(far);
    ASSERT_TRUE(window.PumpUntil([&] { return probe.closes == 1; }));
    EXPECT_EQ(probe.closeError, 0);
    window.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(probe.closes, 1);

    probe.CloseSocket();
    ::close(listener);
    window.Pump();
    window.Destroy();
}

} // namespace
