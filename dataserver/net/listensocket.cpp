// The listener and the incoming links.
#include "dataserver/net/listensocket.h"
#include "dataserver/store/storelock.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/psworker.h"
#include "dataserver/net/stationoneport.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/errors.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

constexpr UINT_PTR kTimer = 1;
// The link window's timer period is win::scaled(1000). Its ticks are counted in m_ticks, and at
// the 11th the channel's counters go into the client record and the count starts again at 0.
constexpr int kStatisticsTicks = 11;

bool isLoopback(const CString& address)
{
    in_addr a{};
    return inet_pton(AF_INET, address.GetString(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

} // namespace

// ======================================================================= listen socket

int CListenSocket::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterListenSocket || id == kIdListenSocket)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

int CListenSocket::OnInit()
{
    if (!m_record || !m_window)
        return 0;
    const unsigned station = ThisStation();
    CDescribeOfComputer* r = m_record->Record();
    unsigned port = StationOnePort();
    if (station != 1) {
        // The supervisor may move the port meanwhile, under the store lock.
        CStoreLockGuard store;
        // The mask keeps the low 16 bits, the width of a port: a stored 70000 (0x11170) becomes
        // 4464 (0x1170). Without a record the port is 0.
        port = r ? static_cast<unsigned>(r->ipPort) & 0xFFFF : 0u;
    }
    const CString host = m_record->FarHost();
    if (!Create(m_window->Handle(), NetMsgSocket, port, isLoopback(host) ? host.GetString() : nullptr)) {
        // Read straight after the failed call, before another call can replace it. Start takes it
        // later through LastSocketError and ErrorText.
        m_error = GetLastError();
        return 0;
    }
    if (!Listen(5))
        m_error = GetLastError();
    return 1;
}

CString CListenSocket::ErrorText() const
{
    CString text;
    return SocketErrorText(m_error, text);
}

void CListenSocket::OnSocketAccept(int)
{
    if (GetState() == 2 && m_window)
        m_window->Accept();
}

// ======================================================================= incoming socket

CPassiveSocket::CPassiveSocket() = default;

// This socket owns the reference to its thread object, while the thread has only a bare pointer
// back. The thread reference goes first, then the hold on the channel.
CPassiveSocket::~CPassiveSocket()
{
    if (GetState() != 0)
        Shutdown();
    if (m_thread) {
        m_thread->ReleaseObject();
        m_thread = nullptr;
    }
    SetChannel(nullptr);
}

int CPassiveSocket::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterPassiveSocket || id == kIdPassiveSocket)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

// Takes the lock because receive and send notifications use m_channel while holding it, so the
// channel cannot be exchanged in the middle of a read. Passing null just gives up the present
// reference, as the link's window does when it is destroyed.
void CPassiveSocket::SetChannel(CChanalSocket* channel)
{
    std::lock_guard hold(m_lock);
    HoldChannel(m_channel, channel);
}

// The first call needs a client record that is not null, since the trace page takes its title from
// the peer address. Accept therefore sets the peer in the record before it calls this. A later
// call changes the record but keeps the page and its old title.
void CPassiveSocket::SetClientRecord(LinkRecordPtr client)
{
    m_client = std::move(client);
    if (!m_page)
        m_page = std::make_unique<nettrace::LinkPage>(std::string(cp1251(u8"Гнездо ").data()) +
                                                       m_client->PeerAddress().GetString());
}

HANDLE CPassiveSocket::ThreadHandle() const { return m_thread ? m_thread->ThreadHandle() : nullptr; }

// Copies what the socket has been given into the new thread object, so the records and the
// listener window must be set before Init. Setting them on the socket afterwards does not reach
// the thread.
int CPassiveSocket::OnInit()
{
    m_thread = CreateInterObjAs<CPassiveSocketThread>(kClassPassiveSocketThread, kIdInterPassiveSocketThread);
    if (!m_thread)
        return 0;
    m_thread->SetLinkRecord(m_listener);
    m_thread->SetClientRecord(m_client);
    m_thread->SetSocket(this);
    m_thread->SetListenerWindow(m_listenerWindow);
    return m_thread->Init();
}

int CPassiveSocket::OnOpen()
{
    // The flag starts as true, and while it is true SendPacket and ReceivePackets do nothing. It
    // is cleared before the thread opens because the link's window may begin to read and send
    // before Open returns.
    m_closed = false;
    if (m_page)
        m_page->Trace("OpenObj()");
    return m_thread && m_thread->Open() ? 1 : 0;
}

int CPassiveSocket::OnClose(int wait)
{
    {
        // The lock lets a read under way finish before its buffer is freed. It is given up before
        // the thread is closed: the link's window takes the same lock in SetChannel and
        // CloseStream as it goes, so a wait for the thread with the lock held could not end.
        std::lock_guard hold(m_lock);
        m_closed = true;
        m_reader.Reset();
    }
    if (m_page)
        m_page->Trace("CloseObj()");
    return m_thread ? m_thread->Close(wait) : 1;
}

void CPassiveSocket::TakePeerName()
{
    CString address;
    UINT port = 0;
    if (GetPeerName(address, port) && m_client)
        m_client->SetPeer(address, port);
}

void CPassiveSocket::PostToLink(UINT message)
{
    // The handle is loaded once into a local because the link's window sets it to null when it is
    // destroyed, possibly on another thread. From then on the message is dropped.
    if (m_client)
        if (HWND w = m_client->socketWindow.load())
            PostMessageA(w, message, 0, 0);
}

void CPassiveSocket::Fail(const char* text, int error)
{
    CString line = LinkErrorText(text, error);
    // NetErrNotRead is the code for a stream that cannot go on: further reads and writes are
    // stopped, the packet under way is freed and the socket is shut down. With another code the
    // error is traced and reported to the channel, and the stream stays open.
    if (error == NetErrNotRead) {
        line += cp1251(u8" спец ошибка").data();
        m_closed = true;
        m_reader.Reset();
        ShutDown();
    }
    if (m_page)
        m_page->Trace("error:", line.GetString(), nettrace::kError);
    if (m_channel)
        m_channel->ReportError(error, line.GetString());
}

void CPassiveSocket::OnSocketReceive(int error)
{
    // ReceivePackets takes this lock again on the same thread, which works because the mutex is
    // recursive. If Fail has closed the stream, that call returns at once.
    std::lock_guard hold(m_lock);
    if (error)
        Fail("OnReceive()", error);
    ReceivePackets();
}

void CPassiveSocket::OnSocketSend(int error)
{
    std::lock_guard hold(m_lock);
    if (error)
        Fail("Error OnSend()", error);
    else if (m_page)
        m_page->Trace(cp1251(u8"Готово к передаче").data(), nettrace::kBlue);
    if (m_channel)
        m_channel->SendReady();
}

void CPassiveSocket::OnSocketClose(int error)
{
    if (error)
        Fail("OnClose()", error);
    // The link is not taken apart inside the notification. The posted message lets its window
    // close the channel and stop the worker in its own turn.
    PostToLink(NetMsgSocketClosed);
}

void CPassiveSocket::ReceivePackets()
{
    std::lock_guard hold(m_lock);
    if (m_closed)
        return;
    const CPacketReader::Result r = m_reader.Read(*this, m_channel);
    char text[160];
    switch (r) {
    case CPacketReader::Result::Done:
    case CPacketReader::Result::WouldBlock:
    // The end of the stream is not treated as an error here; the link's teardown starts from
    // OnSocketClose.
    case CPacketReader::Result::Ended: return;
    // Packet boundaries are known only from the length words, so after a bad one there is no way
    // to find the next packet and the link is given up. A length of 10 or 4117 ends here, while 11
    // and 4116 are accepted.
    case CPacketReader::Result::BadLength:
        std::snprintf(text, sizeof text, "%s%u", cp1251(u8"Закрываю неисправный поток - длина =").data(),
                      static_cast<unsigned>(m_reader.Length()));
        nettrace::Common(text, nettrace::kError);
        Fail(text, NetErrNotRead);
        return;
    case CPacketReader::Result::NoMemory:
        std::snprintf(text, sizeof text, cp1251(u8"нет памяти для чтения %d").data(), static_cast<int>(m_reader.Length()));
        Fail(text, NetErrNotRead);
        return;
    case CPacketReader::Result::Failed: Fail(cp1251(u8"Закрываю непонятный поток").data(), NetErrNotRead); return;
    }
}

// The packet stays the caller's in all cases. An answer of 0 covers both a blocked and a dead
// socket, and CLinkSender tells them apart by IsClosedFlag: a write error goes through Fail, which
// sets the flag, so the packet is dropped; a full socket leaves it clear, so the packet is held.
// If 1500 of 4000 bytes went out, *position is 1500 and the next call goes on from there.
int CPassiveSocket::SendPacket(PacketHeader* packet, std::uint32_t* position)
{
    std::lock_guard hold(m_lock);
    if (m_closed)
        return 0;
    int error = 0;
    const std::uint32_t length = packet->length;
    const int r = WritePacket(*this, packet, position, &error);
    if (r == 1)
        return 1;
    char text[96];
    if (r == 0) {
        if (m_page) {
            std::snprintf(text, sizeof text, "send %u from %u none blocking", *position, length);
            m_page->Trace(text);
        }
        return 0;
    }
    std::snprintf(text, sizeof text, "send %u from %u close by error", *position, length);
    Fail(text, NetErrNotRead);
    return 0;
}

// Runs on the listener's thread, so the shutdown is done under the lock that sends and reads hold.
// The post needs no lock, as the window handle is atomic. The link's window answers it by closing
// the channel and then ending itself.
void CPassiveSocket::ShutDownChanal()
{
    {
        std::lock_guard hold(m_lock);
        if (m_page)
            m_page->Trace("ShutDownChanal()");
        ShutDown();
    }
    PostToLink(NetMsgChanalShut);
}

void CPassiveSocket::CloseStream()
{
    std::lock_guard hold(m_lock);
    // Set before the socket is closed, so that a send or read waiting for the lock finds the flag
    // and returns without touching the closed socket.
    m_closed = true;
    CloseSocket();
}

// ======================================================================= incoming thread

CPassiveSocketThread::CPassiveSocketThread() : CNetThread(NetPriorityAboveNormal, INFINITE)
{
    // A manual-reset event, not yet signalled. It stays set once set, so AfterStart sees it even
    // if the window finished its start before the wait began.
    m_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CPassiveSocketThread::~CPassiveSocketThread()
{
    // A thread cannot wait for its own end, hence the IsOwnThread check. The stop comes before the
    // event is closed because the thread's window still sets that event while starting.
    if (GetState() == 2 && !IsOwnThread())
        StopThread(1);
    if (m_started)
        CloseHandle(m_started);
}

int CPassiveSocketThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterPassiveSocketThread || id == kIdPassiveSocketThread)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

int CPassiveSocketThread::Deliver(void* item) { return PostItemCopy(Window(), item); }

BOOL CPassiveSocketThread::InitInstance()
{
    if (!m_socket || !m_client)
        return FALSE;
    m_client->threadHandle.store(Handle());
    m_wnd = std::make_unique<CPassiveSocketWnd>(m_socket, m_listener, m_client, m_listenerWindow);
    if (!m_wnd->CreateHidden("PassiveSocketWnd")) {
        m_wnd.reset();
        SetEvent(m_started); // the opener stops waiting; the link ends at once
        return FALSE;
    }
    SetWindow(m_wnd->Handle());
    // The start work is posted, so it runs from the thread's message loop. The event handle
    // travels in wParam, and the window signals it when the link is ready.
    m_wnd->Post(NetMsgStart, reinterpret_cast<WPARAM>(m_started));
    return TRUE;
}

// Waits for the event in steps of 5 ms and looks between them whether the thread has ended.
// Without that second check, a thread that left InitInstance for want of a socket or client
// record, and so never set the event, would keep the opener waiting for ever.
BOOL CPassiveSocketThread::AfterStart()
{
    // Open returns once the window and the channel exist.
    while (WaitForSingleObject(m_started, 5) != WAIT_OBJECT_0)
        if (WaitForSingleObject(ThreadHandle(), 0) == WAIT_OBJECT_0)
            return FALSE;
    return TRUE;
}

void CPassiveSocketThread::ExitInstance()
{
    // The window goes first: its destructor stops the worker, frees a held packet and releases the
    // channel before the listener is told of the end. The listener answers NetMsgEnded by waiting
    // for this thread and releasing the socket.
    m_wnd.reset();
    // -2 stands for a missing client record. It must differ from -1, which the listener's window
    // reads as a message that concerns no link.
    const std::int32_t id = m_client ? m_client->Identifier() : -2;
    if (m_listenerWindow)
        PostMessageA(m_listenerWindow, NetMsgEnded, static_cast<WPARAM>(id), 0);
}

// ======================================================================= incoming window

CPassiveSocketWnd::CPassiveSocketWnd(CPassiveSocket* socket, LinkRecordPtr listener, LinkRecordPtr client,
                                     HWND listenerWindow)
    : m_socket(socket), m_listener(std::move(listener)), m_client(std::move(client)), m_listenerWindow(listenerWindow)
{
}

CPassiveSocketWnd::~CPassiveSocketWnd()
{
    StopWorker();
    m_sender.Drop();
    ReleaseLinkChannel(m_channel);
}

void CPassiveSocketWnd::PostListener(UINT message)
{
    if (m_listenerWindow)
        PostMessageA(m_listenerWindow, message, static_cast<WPARAM>(m_client->Identifier()), 0);
}

// May be called repeatedly, as NetMsgEnded, WM_DESTROY and the destructor all do: the pointer is
// cleared after the release, and later calls return at once.
void CPassiveSocketWnd::StopWorker()
{
    if (!m_worker)
        return;
    m_worker->Close(1);
    m_worker->Shutdown();
    m_worker->ReleaseObject();
    m_worker = nullptr;
}

void CPassiveSocketWnd::UpdateStatistics() { UpdateLinkStatistics(*m_client, m_channel); }

void CPassiveSocketWnd::SendNext() { m_sender.SendNext(m_socket, m_channel); }

LRESULT CPassiveSocketWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        m_channel = CreateInterObjAs<CChanalSocket>(kClassChanalSocket, kIdInterChanalSocket);
        if (m_channel)
            m_channel->Init();
        // From here on the socket's PostToLink can reach this window.
        m_client->socketWindow.store(Handle());
        SetTimer(Handle(), kTimer, win::scaled(1000), nullptr);
        return 0;
    case NetMsgStart: {
        if (m_channel) {
            m_channel->SetWindow(Handle());
            m_channel->SetLinkRecord(m_client);
            m_channel->SetOwnerRecord(m_client);
            m_channel->SetName("Hello Active socket.I'm passive.");
            m_channel->Open();
        }
        m_socket->TakePeerName();
        m_client->SetStatistics(0, 0, 0, 0);
        m_client->SetConnected(true);
        // The channel is given to the socket before AttachWindow turns on its notifications. In
        // the other order, a packet that had already arrived could be read with no channel to take
        // it.
        m_socket->SetChannel(m_channel);
        m_client->SetChannel(m_channel);
        m_socket->AttachWindow(Handle(), NetMsgSocket);
        m_worker = CreateInterObjAs<CInterObj>(kClassPSWorkThread, kIdInterPSWorkThread);
        if (auto* worker = static_cast<CPSWorkThread*>(m_worker)) {
            worker->Init();
            worker->SetFarRecord(m_client);
            worker->SetPassiveWindow(Handle());
            worker->Open();
        }
        PostListener(NetMsgReady);
        // Signalled last, because the listener's thread is waiting in Open for it. When Open
        // returns, the channel is attached and the worker has been started.
        SetEvent(reinterpret_cast<HANDLE>(wParam));
        return 0;
    }
    case NetMsgStop:
        m_closing = true;
        // With the channel in state 2 the stop goes round through the listener: NetMsgShutLink
        // there calls ShutDownChanal, which posts NetMsgChanalShut back here, and that leads to
        // NetMsgEnded. Otherwise there is no open channel to close and the window ends directly.
        if (m_channel && m_channel->GetState() == 2)
            PostListener(NetMsgShutLink);
        else
            Post(NetMsgEnded);
        return 0;
    case NetMsgEnded:
        StopWorker();
        Destroy();
        return 0;
    case NetMsgSocketClosed:
        PostListener(NetMsgSocketClosed);
        // The listener does nothing on NetMsgSocketClosed, so this post is what moves the link on
        // to its end.
        Post(NetMsgChanalShut);
        m_client->SetConnected(false);
        return 0;
    case NetMsgChanalShut:
        if (m_channel)
            m_channel->Close(0);
        Post(NetMsgEnded);
        return 0;
    case NetMsgShutLink: // the channel refused the far station
        PostListener(NetMsgShutLink);
        return 0;
    case NetMsgDispatch:
        if (m_channel)
            m_channel->DispatchMessageSocket();
        return 0;
    case NetMsgSendNext: SendNext(); return 0;
    case NetMsgFarSilent:
        m_client->SetErrorText("Attempt closed becouse far socket is silence.<>");
        PostListener(NetMsgShutLink);
        return 0;
    case NetMsgFarRegistered: {
        auto* item = reinterpret_cast<CItemHead*>(wParam);
        // The size is checked before the item is read as a RegistrationItem, as a shorter one
        // would be read past its end. The item belongs to this message and is freed on both paths.
        if (ItemCovers(item, sizeof(RegistrationItem))) {
            m_client->SetErrorText("Far socket was registered<>.");
            const auto reg = ReadItem<RegistrationItem>(item);
            m_client->TakeFarRegistration(reg, true);
            if (auto* worker = static_cast<CPSWorkThread*>(m_worker))
                worker->SetFarOwner(reg.owner);
        }
        FreeItem(&item);
        PostListener(NetMsgFarRegistered);
        return 0;
    }
    case NetMsgLinkError: {
        const int code = static_cast<int>(wParam);
        // NetErrTooMuch does not end the link; it makes another read pass at once. NetErrNotRead
        // and NetErrTooBig ask the listener to shut the link down. The code and its text go into
        // the client record in all cases.
        if (code == NetErrTooMuch)
            m_socket->ReceivePackets();
        else if (code == NetErrNotRead || code == NetErrTooBig)
            PostListener(NetMsgShutLink);
        CString text;
        SocketErrorText(code, text);
        m_client->SetError(code, text.GetString());
        return 0;
    }
    case NetMsgItems: {
        // The posted copy belongs to the window that receives it. This window has no use for the
        // contents, but leaving the message out would leak the copy.
        auto* item = reinterpret_cast<CItemHead*>(wParam);
        FreeItem(&item);
        return 0;
    }
    case NetMsgSocket: CNetSocket::Dispatch(wParam, lParam); return 0;
    case WM_TIMER:
        if (wParam == kTimer && m_channel) {
            m_channel->TickTimer(m_socket->BytesWaiting());
            if (++m_ticks >= kStatisticsTicks) {
                m_ticks = 0;
                UpdateStatistics();
            }
        }
        return 0;
    case WM_DESTROY:
        KillTimer(Handle(), kTimer);
        // The ways into this window are cut one after another: the worker is stopped, socket and
        // record let go of the channel, the handle is cleared so that PostToLink finds no window,
        // and the stream is closed. The window's own channel reference lasts until its destructor.
        StopWorker();
        m_socket->SetChannel(nullptr);
        m_client->SetChannel(nullptr);
        m_client->socketWindow.store(nullptr);
        m_socket->CloseStream();
        return 0;
    default: return Default(message, wParam, lParam);
    }
}

// ======================================================================= listener thread

CListenSocketThread::CListenSocketThread() : CNetConnectionThread(NetPriorityHighest, INFINITE) {}

CListenSocketThread::~CListenSocketThread()
{
    if (GetState() == 2 && !IsOwnThread())
        StopThread(1);
}

int CListenSocketThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    // Id 0 is answered with the CStoreConnectionObject base, unlike the other classes here, which
    // give CInterObj. The result passes through a void pointer, which is not adjusted between
    // bases, so a caller must use the type that belongs to the id it asked for.
    if (id == 0)
        return Answer(static_cast<CStoreConnectionObject*>(this), out);
    if (id == kInterSelf || id == kIdInterListenSocketThread || id == kIdListenSocketThread)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

int CListenSocketThread::Deliver(void* item) { return PostItemCopy(Window(), item); }

BOOL CListenSocketThread::InitInstance()
{
    if (!m_record)
        return FALSE;
    m_wnd = std::make_unique<CListenSocketWnd>(m_record);
    if (!m_wnd->CreateHidden("ListenSocket")) {
        m_wnd.reset();
        return FALSE;
    }
    SetWindow(m_wnd->Handle());
    m_wnd->Post(NetMsgStart);
    return TRUE;
}

void CListenSocketThread::ExitInstance()
{
    // Destroying the window closes the links it still has, so the supervisor's window hears
    // NetMsgEnded after they are gone. An id of -1 means there was no record.
    m_wnd.reset();
    if (HWND main = NetSupervisorWindow())
        PostMessageA(main, NetMsgEnded, static_cast<WPARAM>(m_record ? m_record->Identifier() : -1), 0);
}

int CListenSocketThread::RunningLinks()
{
    CListenSocketWnd* w = m_wnd.get();
    return w ? w->RunningLinks() : 0;
}

UINT CListenSocketThread::Port()
{
    CListenSocketWnd* w = m_wnd.get();
    return w ? w->Port() : 0;
}

std::vector<LinkRecordPtr> CListenSocketThread::Clients()
{
    CListenSocketWnd* w = m_wnd.get();
    return w ? w->Clients() : std::vector<LinkRecordPtr>{};
}

// ======================================================================= listener window

CListenSocketWnd::CListenSocketWnd(LinkRecordPtr record) : m_record(std::move(record))
{
    m_page = std::make_unique<nettrace::LinkPage>(cp1251(u8"Сервер прослушивания").data());
}

CListenSocketWnd::~CListenSocketWnd()
{
    std::vector<Link> links;
    {
        // The list is emptied under the mutex but the links are closed without it. Close(1) may
        // take long, and RunningLinks or Clients would be blocked for that time.
        std::lock_guard hold(m_linksMutex);
        links.swap(m_links);
    }
    for (Link& l : links)
        if (l.socket) {
            l.socket->Close(1);
            l.socket->Shutdown();
            l.socket->ReleaseObject();
        }
    if (m_listen) {
        m_listen->CloseSocket();
        m_listen->ReleaseObject();
        m_listen = nullptr;
    }
}

int CListenSocketWnd::RunningLinks()
{
    std::lock_guard hold(m_linksMutex);
    return static_cast<int>(m_links.size());
}

UINT CListenSocketWnd::Port()
{
    CListenSocket* l = m_listen;
    return l ? l->Port() : 0;
}

std::vector<LinkRecordPtr> CListenSocketWnd::Clients()
{
    // The copied pointers share ownership, so a record in the answer stays valid even if its link
    // ends right afterwards.
    std::lock_guard hold(m_linksMutex);
    std::vector<LinkRecordPtr> out;
    for (const Link& l : m_links)
        out.push_back(l.client);
    return out;
}

void CListenSocketWnd::Start()
{
    if (!m_listen) {
        m_listen = CreateInterObjAs<CListenSocket>(kClassListenSocket, kIdInterListenSocket);
        if (!m_listen)
            return;
        m_listen->SetContext(m_record);
        m_listen->SetWindow(this);
        // When Init fails, the reason goes to the trace page and the record, and this call returns
        // without posting NetMsgReady to the supervisor's window.
        if (!m_listen->Init()) {
            const CString text = m_listen->ErrorText();
            m_page->Trace(text.GetString(), nettrace::kError);
            m_record->SetError(m_listen->LastSocketError(), text.GetString());
            return;
        }
        m_listen->Open();
    }
    if (HWND main = NetSupervisorWindow())
        PostMessageA(main, NetMsgReady, static_cast<WPARAM>(m_record->Identifier()), 0);
    m_record->SetStatistics(0, 0, 0, 0);
    m_record->SetConnected(true);
}

// Until the link is in m_links, a path that gives up has to release the socket itself. Once it is
// listed, LinkEnded does that.
void CListenSocketWnd::Accept()
{
    auto* socket = CreateInterObjAs<CPassiveSocket>(kClassPassiveSocket, kIdInterPassiveSocket);
    if (!socket)
        return;
    // No window is given here, so the new socket sends no notifications until the link's own
    // window attaches itself.
    if (!m_listen->Accept(*socket, nullptr, 0)) {
        socket->ReleaseObject();
        return;
    }
    if (m_closing) {
        // A connection accepted while the listener closes gets no client record.
        socket->CloseSocket();
        socket->ReleaseObject();
        return;
    }
    CString address;
    UINT port = 0;
    socket->GetPeerName(address, port);
    if (const char* why = RefuseUnregistered(address)) {
        // Each incoming link costs two threads until it ends: hosts that have not registered yet
        // may hold only a bounded number of them.
        char text[200];
        std::snprintf(text, sizeof text, "refused a connection from %s:%u: %s", address.GetString(), port, why);
        m_page->Trace(text, nettrace::kError);
        nettrace::Common(text, nettrace::kError);
        socket->CloseSocket();
        socket->ReleaseObject();
        return;
    }
    auto* record = static_cast<CDescribeOfComputer*>(CDescribe::CreateDescribe(IDI_EDescribeOfComputer));
    if (!record) {
        socket->ReleaseObject();
        return;
    }
    record->type = CDescribeOfComputer::KindIncoming;
    record->idRecord = static_cast<std::uint32_t>(m_nextClient++);
    record->gid = 0;
    record->status |= CDescribe::StatusWork | 0x80000000u;
    auto client = std::make_shared<CLinkRecord>(record, true);
    if (!address.IsEmpty())
        client->SetPeer(address, port);
    ++m_started;
    // These must come before Init, which passes them on to the link's thread.
    socket->SetLinkRecord(m_record);
    socket->SetClientRecord(client);
    socket->SetListenerWindow(Handle());
    {
        std::lock_guard hold(m_linksMutex);
        // Listed before the link is started, because its thread posts messages that carry this id
        // and LinkEnded finds the socket through the list.
        m_links.push_back(Link{client, socket, client->Identifier(), address, false});
    }
    if (!socket->Init() || !socket->Open()) {
        // Cleans up a failed start in the same way as a normal end. If the link's thread has also
        // posted NetMsgEnded, that message later finds no entry and does nothing.
        LinkEnded(client->Identifier());
        return;
    }
}

// Links that have registered are not counted, and the new connection is not in the list yet, hence
// the >= tests: with a bound of 3 per address, three waiting links from one address are kept and a
// fourth is refused. The overall bound is tested first and so gives the reason when both are
// reached. The answer is a string literal that the caller must not free.
const char* CListenSocketWnd::RefuseUnregistered(const CString& address)
{
    const LinkLimits limits = CurrentLinkLimits();
    int all = 0;
    int fromAddress = 0;
    {
        std::lock_guard hold(m_linksMutex);
        for (const Link& l : m_links)
            if (!l.registered) {
                ++all;
                if (l.address == address)
                    ++fromAddress;
            }
    }
    if (all >= limits.unregisteredLinks)
        return "too many links not yet registered";
    if (fromAddress >= limits.unregisteredPerAddress)
        return "too many links not yet registered from this address";
    return nullptr;
}

// From now on the link no longer counts against the bounds in RefuseUnregistered. An id that is
// not in the list changes nothing.
void CListenSocketWnd::MarkRegistered(std::int32_t id)
{
    std::lock_guard hold(m_linksMutex);
    for (Link& l : m_links)
        if (l.id == id)
            l.registered = true;
}

void CListenSocketWnd::LinkEnded(std::int32_t id)
{
    Link link;
    {
        std::lock_guard hold(m_linksMutex);
        auto it = std::find_if(m_links.begin(), m_links.end(), [id](const Link& l) { return l.id == id; });
        if (it == m_links.end())
            return;
        // The entry is copied and removed before the wait, so a second end message for the same id
        // returns above and the socket is released once. The wait runs without the mutex, leaving
        // other threads free to read the list.
        link = *it;
        m_links.erase(it);
    }
    if (link.socket) {
        // The socket holds the thread object, so the thread must have finished before the socket
        // is closed and released. The link threads post to this window and do not wait for an
        // answer, so they can finish while this thread is blocked.
        if (HANDLE thread = link.socket->ThreadHandle())
            WaitForSingleObject(thread, INFINITE);
        link.socket->Close(1);
        link.socket->Shutdown();
        link.socket->ReleaseObject();
    }
    if (m_running > 0)
        --m_running;
    if (m_started > 0)
        --m_started;
}

// Called after each NetMsgEnded; it acts once the listener is closing and the last link is gone.
// The window is then destroyed by a later message, not in the middle of this one.
void CListenSocketWnd::CheckEnd()
{
    if (!m_closing || RunningLinks() > 0)
        return;
    m_record->SetConnected(false);
    if (m_listen) {
        m_listen->CloseSocket();
        m_listen->ReleaseObject();
        m_listen = nullptr;
    }
    Post(NetMsgListenGone);
}

LRESULT CListenSocketWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetTimer(Handle(), kTimer, win::scaled(1000), nullptr);
        m_record->socketWindow.store(Handle());
        return 0;
    case NetMsgStart: Start(); return 0;
    case NetMsgStop: {
        m_closing = true;
        if (m_listen)
            m_listen->CloseSocket();
        // The sockets are copied so that they can be closed without the mutex. The bare pointers
        // stay valid because sockets in the list are released on this window's thread.
        std::vector<CPassiveSocket*> sockets;
        {
            std::lock_guard hold(m_linksMutex);
            for (const Link& l : m_links)
                sockets.push_back(l.socket);
        }
        for (CPassiveSocket* s : sockets)
            if (s)
                s->Close(0);
        // With no links there will be no NetMsgEnded from one, so the window posts its own. The id
        // -1 skips LinkEnded and goes straight to CheckEnd.
        if (sockets.empty())
            Post(NetMsgEnded, static_cast<WPARAM>(-1));
        return 0;
    }
    case NetMsgEnded:
        if (static_cast<std::int32_t>(wParam) != -1)
            LinkEnded(static_cast<std::int32_t>(wParam));
        CheckEnd();
        return 0;
    case NetMsgReady: ++m_running; return 0;
    case NetMsgListenGone:
        if (m_closing)
            Destroy();
        return 0;
    case NetMsgShutLink: {
        const auto id = static_cast<std::int32_t>(wParam);
        // The socket is looked up under the mutex and used after it is released. It cannot
        // disappear in between, as LinkEnded runs on this same thread. An id whose link has
        // already ended finds nothing.
        CPassiveSocket* socket = nullptr;
        {
            std::lock_guard hold(m_linksMutex);
            for (const Link& l : m_links)
                if (l.id == id)
                    socket = l.socket;
        }
        if (socket)
            socket->ShutDownChanal();
        return 0;
    }
    case NetMsgFarRegistered: MarkRegistered(static_cast<std::int32_t>(wParam)); return 0;
    case NetMsgSocketClosed: return 0;
    case NetMsgItems: {
        auto* item = reinterpret_cast<CItemHead*>(wParam);
        FreeItem(&item);
        return 0;
    }
    case NetMsgSocket: CNetSocket::Dispatch(wParam, lParam); return 0;
    case WM_TIMER: return 0;
    case WM_DESTROY:
        KillTimer(Handle(), kTimer);
        m_record->socketWindow.store(nullptr);
        return 0;
    default: return Default(message, wParam, lParam);
    }
}

namespace {
// These factories ignore the second argument and the describe record; the new objects get their
// records through setters or TakeRecord.
int createPassive(int id, int, CDescribe*, void** out) { return CreateOnHeap<CPassiveSocket>(id, out); }
int createPassiveThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CPassiveSocketThread>(id, out); }
int createListen(int id, int, CDescribe*, void** out) { return CreateOnHeap<CListenSocket>(id, out); }
int createListenThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CListenSocketThread>(id, out); }
// Objects at namespace scope, constructed at load, that tie the class numbers 2, 3, 5 and 6 to
// their factories. CreateInterObjAs is called with the same numbers above, so the two must agree.
const InterClassRegistrar kPassive(kClassPassiveSocket, &createPassive);
const InterClassRegistrar kPassiveThread(kClassPassiveSocketThread, &createPassiveThread);
const InterClassRegistrar kListen(kClassListenSocket, &createListen);
const InterClassRegistrar kListenThread(kClassListenSocketThread, &createListenThread);
} // namespace
