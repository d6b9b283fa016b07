#pragma once
// A small synchronous conversation with a service through the service point router.
//
// CStreamServicePoint is the conversation: it opens a link under its own service name (Create),
// sends, and runs the link's wait on the calling thread (Wait), which reads the arriving messages
// and hands them to its handlers: the router's "loop" events (OnError, OnNetRegister), pings
// (answered with an echo), echoes (OnEcho) and everything else (OnAnswer). Derived classes
// override the handlers; CRtRegistration (rtregistration.h) is the station's registration.
//
// Who sent a message is what the router reports (ServicePointSender), never what its texts say:
// only the router's own events count as loop events, a ping is echoed to its sender, and a handler
// checks its asker with Sender() or FromTarget().
//
// CFriendStreamServicePoint is the link: the router's client. It creates the router component
// "ServicePoint" through an outer device object of this library and attaches to it; the router
// calls it on its own threads only to signal that data waits (or that it goes away), and every
// message is read on the thread that waits.
//
// Texts are 8-bit (Windows-1251).
#include "platform/mfc/cstring.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"
#include "runtime/components/ulvocomdevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CStreamServicePoint;

class DEVRUNTIME_API CFriendStreamServicePoint : public IServicePointClient {
public:
    // The router component's name.
    static constexpr const char* kDeviceName = "ServicePoint";
    // How many registration attempts of the router may go unanswered after a registration.
    static constexpr int kCountdown = 5;

    CFriendStreamServicePoint(CStreamServicePoint* owner, const char* serviceName);
    CFriendStreamServicePoint(const CFriendStreamServicePoint&) = delete;
    CFriendStreamServicePoint& operator=(const CFriendStreamServicePoint&) = delete;

    // ---- IServicePointClient (router threads)
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

    // ---- Traces, forwarded to the owner's.
    virtual void Trace(const char* text);
    virtual void Trace(const char* text, std::uint32_t color);
    virtual void Trace(const char* text1, const char* text2, std::uint32_t color);
    // Closes the link.
    virtual ~CFriendStreamServicePoint();

    // Makes the events, creates the router device and attaches (at once true when attached
    // already). True when a router was received.
    BOOL Create();
    // Detaches, gives back the trace page and the device, closes the events.
    void Close();
    // Reads and handles messages until the stop event or for at most `milliseconds` (see the
    // conversation's Wait).
    BOOL Wait(unsigned milliseconds);
    // Ends the current or next wait.
    void SignalStop();
    // Hands a message to the router; 0 without a router.
    int Send(const char* host, const char* service, const char* query, int queryLength, const char* context,
             int contextLength, const char* body, int bodyLength);

    ulvo::ITracePage* GetTracePage() const { return m_pTracePage; }
    int GetCountdown() const { return m_Countdown; }
    bool HasRouter() const { return m_pRouter.load() != nullptr; }
    // The sender of the message being handled (empty outside a handler); the waiting thread only.
    const ServicePointSender& GetSender() const { return m_Sender; }

private:
    // Reads one message and handles it; `more` is nonzero while further messages wait.
    void ReadOne(int& more);
    void HandleLoopEvent(const CString& query);

    CStreamServicePoint* m_pOwner;
    std::atomic<IServicePointRouter*> m_pRouter{nullptr};
    CString m_DeviceName = kDeviceName;
    CUlvoComDevice m_Device{CUlvoComDevice::Flavor::Runtime};
    CString m_ServiceName;
    HANDLE m_hData = nullptr;
    HANDLE m_hStop = nullptr;
    int m_Countdown = -1;
    // The last read left messages waiting: the router does not signal again until they are read.
    bool m_MorePending = false;
    ServicePointSender m_Sender;
    ulvo::ITracePage* m_pTracePage = nullptr;
};

class DEVRUNTIME_API CStreamServicePoint {
public:
    CStreamServicePoint();
    CStreamServicePoint(const CStreamServicePoint&) = delete;
    CStreamServicePoint& operator=(const CStreamServicePoint&) = delete;

    // ---- Overridable, in this order
    // Trace(text, null, colour).
    virtual void Trace(const char* text, std::uint32_t color);
    // Into the link's trace page when there is one, else into the common page as
    // "<service>:<text1>" with text2.
    virtual void Trace(const char* text1, const char* text2, std::uint32_t color);
    // The reply address of every message sent: "?host=<instance>&service=<service>".
    virtual void GetContext(CString& out);
    // Stores the service name, closes a previous link, makes a new one and creates it (a link
    // whose creation fails is dropped). True when the object now has a link.
    virtual BOOL Create(const char* serviceName);
    virtual void OnAnswer(CString query, CString context, CString body);
    virtual void OnError(const char* text);
    virtual void OnNetRegister();
    virtual void OnPing(CString ping, CString context);
    virtual void OnEcho(CString echo, CString context);
    virtual ~CStreamServicePoint();

    // Runs the link's wait on the calling thread: reads and handles the arriving messages until
    // the stop event (true) or until `milliseconds` have passed (false). With 0 it handles at most
    // one message.
    BOOL Wait(unsigned milliseconds);
    // Traces "send <host>\<service>", then hands the message to the router; dropped without a
    // link or a router (0).
    int Send(const char* host, const char* service, const char* query, int queryLength, const char* context,
             int contextLength, const char* body, int bodyLength);
    // "ping=<project>" with this object's context; null host or service: the target's.
    int SendPing(const char* host, const char* service);
    void Close();

    const CString& GetServiceName() const { return m_ServiceName; }
    CFriendStreamServicePoint* GetLink() const { return m_pLink.get(); }

protected:
    // Ends the current or next wait.
    void SignalStop();
    // The sender of the message being handled, as the router reports it (empty outside a
    // handler). Answers and checks go by it, never by the host or service a message's text names.
    ServicePointSender Sender() const;
    // The message being handled came from the target service on the target host (the
    // configuration service "rt_tyvela" on "serverconfig", the name its station sends under).
    bool FromTarget() const;

    std::unique_ptr<CFriendStreamServicePoint> m_pLink;
    CString m_ServiceName = "noname";
    CString m_TargetService;
    CString m_TargetHost;
};
