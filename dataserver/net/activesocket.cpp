// Outgoing links: the socket, its thread and its window.
#include "dataserver/net/activesocket.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/connectpath.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/mfc/cstring.h"
#include "platform/win/errors.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "runtime/records/describe.h"

#include <cstring>
#include <mutex>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr int kConnectTicks = 20;
constexpr int kReconnectTicks = 10;
constexpr int kStatisticsTicks = 5;

// Socket creation of the outgoing sockets of the process is serialised (as MFC needed).
std::mutex gCreateMutex;

} // namespace

// ======================================================================= socket

CActiveSocket::CActiveSocket() = default;

CActiveSocket::~CActiveSocket()
{
    if (GetState() != 0)
        Shutdown();
    m_reader.Reset();
    SetChannel(nullptr);
}

int CActiveSocket::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterActiveSocket || id == kIdActiveSocket)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

void CActiveSocket::SetChannel(CChanalSocket* channel)
{
    HoldChannel(m_channel, channel);
}

void CActiveSocket::SetContext(LinkRecordPtr record, HWND window)
{
    m_record = std::move(record);
    m_window = window;
    char name[64];
    std::snprintf(name, sizeof name, "active(%u)", static_cast<unsigned>(m_record ? m_record->FarStation() : 0));
    m_traceName = name;
    if (!m_page)
        m_page = std::make_unique<nettrace::LinkPage>(m_traceName);
}

int CActiveSocket::OnInit()
{
    std::lock_guard hold(gCreateMutex);
    if (Create(m_window, NetMsgSocket))
        return 1;
    char text[256];
    std::snprintf(text, sizeof text,
                  cp1251(u8"!!!====ИСПРАВЛЕНИЕ=====!!!CActiveSocket::CreateObj catch(..) id=%d\n---api:%s\n").data(),
                  m_record ? m_record->Identifier() : -1, TranslateApiError(static_cast<DWORD>(GetLastError())).GetString());
    nettrace::Common(text, nettrace::kError);
    CloseSocket();
    return 0;
}

int CActiveSocket::OnOpen()
{
    m_closed = false;
    if (m_page) {
        m_page->Trace("OpenObj");
        m_page->Rename(m_traceName + "-Open");
    }
    return 1;
}

int CActiveSocket::OnClose(int)
{
    m_reader.Reset();
    m_closed = true;
    if (m_page) {
        m_page->Trace("CloseObj");
        m_page->Rename(m_traceName + "-Close");
    }
    ShutDown();
    PostToWindow(NetMsgSocketClosed);
    return 1;
}

void CActiveSocket::PostToWindow(UINT message, WPARAM wParam)
{
    if (m_window)
        PostMessageA(m_window, message, wParam, 0);
}

void CActiveSocket::Report(const char* text, int error)
{
    const CString line = LinkErrorText(text, error);
    if (m_page)
        m_page->Trace("error:", line.GetString(), nettrace::kError);
    if (m_channel)
        m_channel->ReportError(error, line.GetString());
}

void CActiveSocket::OnSocketConnect(int error)
{
    if (error)
        Report("OnConnect()", error);
    PostToWindow(NetMsgConnected, static_cast<WPARAM>(error));
}

void CActiveSocket::OnSocketReceive(int error)
{
    if (error)
        Report("OnReceive()", error);
    ReceivePackets();
}

void CActiveSocket::OnSocketClose(int error)
{
    if (m_page) {
        m_page->Trace("OnClose");
        m_page->Rename(m_traceName + " onClose");
    }
    m_closed = true;
    if (error)
        Report("OnClose()", error);
    PostToWindow(NetMsgSocketClosed);
}

void CActiveSocket::OnSocketSend(int error)
{
    if (m_closed)
        return;
    if (error)
        Report("OnSend", error);
    // The connection line goes first, whole, before any packet.
    while (m_linePosition < m_line.GetLength()) {
        const int n = Send(m_line.GetString() + m_linePosition, m_line.GetLength() - m_linePosition);
        if (n <= 0)
            return; // would block: the next OnSend goes on
        m_linePosition += n;
    }
    if (m_channel)
        m_channel->SendReady();
}

void CActiveSocket::ReceivePackets()
{
    if (m_closed)
        return;
    const CPacketReader::Result r = m_reader.Read(*this, m_channel);
    char text[160];
    switch (r) {
    case CPacketReader::Result::Done:
        if (m_page && BytesWaiting() == 0 && m_reader.BytesRead()) {
            std::snprintf(text, sizeof text, cp1251(u8"Cчитал iter = %3d msg %5db осталось %5db").data(), m_reader.Iterations(),
                          static_cast<int>(m_reader.BytesRead()), 0);
            m_page->Trace(text);
        }
        return;
    case CPacketReader::Result::WouldBlock: return;
    case CPacketReader::Result::Ended: return; // OnClose tells it
    case CPacketReader::Result::BadLength:
        std::snprintf(text, sizeof text, "%s%u", cp1251(u8"Закрываю неисправный поток - длина ").data(),
                      static_cast<unsigned>(m_reader.Length()));
        nettrace::Common(text, nettrace::kError);
        Report(text, NetErrNotRead);
        break;
    case CPacketReader::Result::NoMemory:
        std::snprintf(text, sizeof text, cp1251(u8"нет памяти для чтения %d").data(), static_cast<int>(m_reader.Length()));
        nettrace::Common(text, nettrace::kError);
        Report(text, NetErrNotRead);
        break;
    case CPacketReader::Result::Failed:
        Report(cp1251(u8"Закрываю непонятный поток").data(), m_reader.Error());
        break;
    }
    ShutDown();
    Close(1);
}

int CActiveSocket::SendPacket(PacketHeader* packet, std::uint32_t* position)
{
    if (m_closed)
        return 0;
    int error = 0;
    const std::uint32_t length = packet->length;
    const int r = WritePacket(*this, packet, position, &error);
    char text[128];
    if (r == 1) {
        return 1;
    }
    if (r == 0) {
        if (m_page) {
            std::snprintf(text, sizeof text, "send %u from %u none blocking", *position, length);
            m_page->Trace(text);
        }
        return 0;
    }
    const CString reason = LinkErrorText("", error);
    std::snprintf(text, sizeof text, "send %u from %u close by error=%s", *position, length, reason.GetString());
    if (m_page)
        m_page->Trace(text, nettrace::kError);
    Report("Send", error);
    ShutDown();
    Close(1);
    return 0;
}

void CActiveSocket::ConnectFar()
{
    if (!m_record)
        return;
    const ConnectPath path =
        ChooseConnectPath(GatherConnectInputs(m_record->FarHost(), m_record->FarStation(), m_record->FarPort()));
    m_line = path.line;
    m_linePosition = 0;
    char name[128];
    std::snprintf(name, sizeof name, "active(%u) [%s:%u]", static_cast<unsigned>(m_record->FarStation()),
                  path.host.GetString(), path.port);
    m_traceName = name;
    if (m_page)
        m_page->Rename(m_traceName + "-wait connect");
    if (Connect(path.host.GetString(), path.port)) {
        if (m_page)
            m_page->Rename(m_traceName + "-ok");
    } else if (GetLastError() != static_cast<int>(WSAEWOULDBLOCK)) {
        Report(cp1251(u8"При попытке соединиться").data(), GetLastError());
        if (m_page)
            m_page->Rename(m_traceName + "-fail");
    }
}

void CActiveSocket::TraceRegistered()
{
    if (m_page)
        m_page->Rename(m_traceName + " register");
}

// ======================================================================= thread

CActiveSocketThread::CActiveSocketThread() : CNetThread(NetPriorityNormal, INFINITE) {}

CActiveSocketThread::~CActiveSocketThread()
{
    if (GetState() == 2 && !IsOwnThread())
        StopThread(1);
}

int CActiveSocketThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterActiveSocketThread || id == kIdActiveSocketThread)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

void CActiveSocketThread::SetContext(LinkRecordPtr record) { m_record = std::move(record); }

int CActiveSocketThread::Deliver(void* item) { return PostItemCopy(Window(), item); }

BOOL CActiveSocketThread::InitInstance()
{
    if (!m_record)
        return FALSE;
    m_record->threadHandle.store(Handle());
    m_wnd = std::make_unique<CActiveSocketWnd>(this, m_record);
    if (!m_wnd->CreateHidden("")) {
        m_wnd.reset();
        return FALSE;
    }
    SetWindow(m_wnd->Handle());
    m_wnd->Post(NetMsgStart);
    return TRUE;
}

void CActiveSocketThread::ExitInstance()
{
    m_wnd.reset();
    if (m_record) {
        if (HWND owner = m_record->ownerWindow.load())
            PostMessageA(owner, NetMsgEnded, Handle(), 0);
        m_record->threadHandle.store(0);
    }
}

// ======================================================================= window

CActiveSocketWnd::CActiveSocketWnd(CActiveSocketThread* thread, LinkRecordPtr record)
    : m_thread(thread), m_record(std::move(record))
{
}

CActiveSocketWnd::~CActiveSocketWnd()
{
    CloseSocket();
    m_sender.Drop();
    ReleaseLinkChannel(m_channel);
}

void CActiveSocketWnd::PostOwner(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HWND owner = m_record->ownerWindow.load())
        PostMessageA(owner, message, wParam, lParam);
}

void CActiveSocketWnd::CloseSocket()
{
    if (!m_socket)
        return;
    if (m_channel)
        m_channel->Close(0);
    m_sender.Drop();
    m_socket->Close(0);
    m_socket->Shutdown();
    m_socket->CloseSocket();
    m_socket->ReleaseObject();
    m_socket = nullptr;
    m_connected = false;
}

void CActiveSocketWnd::UpdateStatistics() { UpdateLinkStatistics(*m_record, m_channel); }

void CActiveSocketWnd::SendNext() { m_sender.SendNext(m_socket, m_channel); }

void CActiveSocketWnd::OnTick()
{
    if (m_closing) {
        m_state = 1;
        m_countdown = 1 << 30;
        if (!m_socket)
            Post(NetMsgEnded);
    }
    switch (m_state) {
    case 1:
        if (m_socket) {
            CloseSocket();
            m_state = 3;
            m_countdown = kReconnectTicks;
            UpdateStatistics();
            m_record->SetConnected(false);
        } else {
            m_state = 3;
        }
        break;
    case 2:
        if (!m_socket) {
            m_socket = CreateInterObjAs<CActiveSocket>(kClassActiveSocket, kIdInterActiveSocket);
            m_attempts = 0;
            if (!m_socket)
                break;
            m_socket->SetChannel(m_channel);
            m_socket->SetContext(m_record, Handle());
            if (m_socket->Init()) {
                m_socket->ConnectFar();
                m_state = 4;
            } else {
                m_socket->ReleaseObject();
                m_socket = nullptr;
            }
        }
        break;
    case 3:
        if (m_countdown <= 0)
            m_state = 2;
        else
            --m_countdown;
        break;
    case 4:
        if (m_attempts++ > kConnectTicks) {
            m_state = 1;
            m_attempts = 0;
        }
        break;
    case 5:
        if (m_channel && m_socket)
            m_channel->TickTimer(m_socket->Waiting());
        break;
    default: break;
    }
    if (++m_ticks > kStatisticsTicks) {
        UpdateStatistics();
        m_ticks = 0;
    }
}

LRESULT CActiveSocketWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        m_record->socketWindow.store(Handle());
        SetTimer(Handle(), kTimer, win::scaled(1000), nullptr);
        m_channel = CreateInterObjAs<CChanalSocket>(kClassChanalSocket, kIdInterChanalSocket);
        if (m_channel) {
            m_channel->Init();
            m_channel->SetWindow(Handle());
            CString name;
            const CString host = m_record->FarHost();
            name.Format("CONNECT %s:%d http1/1\r\nhost: %s:%d\r\n\r\n", host.GetString(), 10000, host.GetString(), 10000);
            m_channel->SetName(name.GetString());
            m_channel->SetLinkRecord(m_record);
            m_channel->SetOwnerRecord(m_record);
            m_record->SetChannel(m_channel);
        }
        return 0;
    }
    case NetMsgStop:
        if (!m_socket) {
            Post(NetMsgEnded);
            m_closing = true;
        } else if (!m_closing) {
            m_closing = true;
            PostOwner(NetMsgShutLink);
        }
        return 0;
    case NetMsgStart:
        m_state = 2;
        Post(NetMsgReady);
        return 0;
    case NetMsgEnded:
        if (m_closing && !m_socket)
            Destroy();
        return 0;
    case NetMsgReady:
        PostOwner(NetMsgReady, reinterpret_cast<WPARAM>(m_channel), reinterpret_cast<LPARAM>(Handle()));
        return 0;
    case NetMsgConnected:
        if (wParam != 0) {
            m_state = 1;
        } else if (m_state == 4 && m_socket) {
            if (m_socket->Open()) {
                m_state = 5;
                m_connected = true;
                if (m_channel)
                    m_channel->Open();
                m_record->SetConnected(true);
                PostOwner(NetMsgConnected);
            }
        }
        return 0;
    case NetMsgSocketClosed:
        if (m_socket) {
            if (m_channel)
                m_channel->Close(0);
            m_state = 1;
            UpdateStatistics();
        }
        PostOwner(NetMsgSocketClosed);
        return 0;
    case NetMsgShutLink:
    case NetMsgChanalShut: return 0;
    case NetMsgDispatch:
        if (m_channel)
            m_channel->DispatchMessageSocket();
        return 0;
    case NetMsgSendNext: SendNext(); return 0;
    case NetMsgFarSilent:
        m_record->SetErrorText("Attempt closed becouse far socket is silence.<>");
        m_state = 1;
        return 0;
    case NetMsgFarRegistered: {
        auto* item = reinterpret_cast<CItemHead*>(wParam);
        if (ItemCovers(item, sizeof(RegistrationItem))) {
            m_record->SetErrorText("Far socket was registered<>.");
            m_record->TakeFarRegistration(ReadItem<RegistrationItem>(item), false);
            if (m_socket)
                m_socket->TraceRegistered();
        }
        HWND owner = m_record->ownerWindow.load();
        if (!owner || !PostMessageA(owner, NetMsgFarRegistered, 0, reinterpret_cast<LPARAM>(item)))
            FreeItem(&item);
        return 0;
    }
    case NetMsgLinkError: {
        const int code = static_cast<int>(wParam);
        if (code == 0)
            return 0;
        if (code == static_cast<int>(WSAECONNABORTED) || code == NetErrNotRead || code == NetErrTooBig)
            m_state = 1;
        else if (code == NetErrTooMuch && m_socket)
            m_socket->ReceivePackets();
        CString text;
        SocketErrorText(code, text);
        m_record->SetError(code, text.GetString());
        return 0;
    }
    case NetMsgItems: {
        auto* item = reinterpret_cast<CItemHead*>(wParam);
        FreeItem(&item);
        return 0;
    }
    case NetMsgSocket: CNetSocket::Dispatch(wParam, lParam); return 0;
    case WM_TIMER:
        if (wParam == kTimer)
            OnTick();
        return 0;
    case WM_DESTROY:
        KillTimer(Handle(), kTimer);
        CloseSocket();
        if (m_channel) {
            m_channel->Close(1);
            m_channel->Shutdown();
        }
        m_record->SetChannel(nullptr);
        m_record->socketWindow.store(nullptr);
        return 0;
    default: return Default(message, wParam, lParam);
    }
}

namespace {
int createSocket(int id, int, CDescribe*, void** out) { return CreateOnHeap<CActiveSocket>(id, out, ActiveSocketHeap()); }
int createThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CActiveSocketThread>(id, out); }
const InterClassRegistrar kSocket(kClassActiveSocket, &createSocket);
const InterClassRegistrar kThread(kClassActiveSocketThread, &createThread);
} // namespace
