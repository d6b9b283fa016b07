// Reading and writing packets on a link's socket.
#include "dataserver/net/linksocket.h"

#include "dataserver/net/chanal.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace netpacket;

namespace {
constexpr int kPacketsPerNotification = 64;
constexpr int kIterationLimit = 50;
constexpr std::uint32_t kBytesAfterIterations = 16000;
} // namespace

void CPacketReader::Reset()
{
    FreeBuffer(&m_buffer);
    m_lengthHave = 0;
    m_length = 0;
    m_have = 0;
}

CPacketReader::Result CPacketReader::Read(CNetSocket& socket, CChanalSocket* channel)
{
    m_total = 0;
    m_iterations = 0;
    int packets = 0;
    for (;;) {
        if (socket.BytesWaiting() == 0)
            return Result::Done;
        ++m_iterations;
        int n = 0;
        if (!m_buffer) {
            n = socket.Receive(m_lengthBytes + m_lengthHave, static_cast<int>(4 - m_lengthHave));
            if (n > 0) {
                m_lengthHave += static_cast<unsigned>(n);
                m_total += static_cast<std::uint32_t>(n);
                if (m_lengthHave < 4)
                    continue;
                m_lengthHave = 0;
                std::memcpy(&m_length, m_lengthBytes, 4);
                if (m_length < kMinPacket || m_length > kBufferSize)
                    return Result::BadLength;
                m_buffer = NewReceiveBuffer(m_length);
                if (!m_buffer)
                    return Result::NoMemory;
                m_have = 4;
                continue;
            }
        } else {
            n = socket.Receive(reinterpret_cast<char*>(m_buffer) + m_have, static_cast<int>(m_length - m_have));
            if (n > 0) {
                m_have += static_cast<std::uint32_t>(n);
                m_total += static_cast<std::uint32_t>(n);
                if (m_have == m_length) {
                    // The length word is in place already; the flag and the rest were read over.
                    m_buffer->length = m_length;
                    if (channel)
                        channel->PutReceived(&m_buffer);
                    FreeBuffer(&m_buffer);
                    m_have = 0;
                    if (++packets >= kPacketsPerNotification)
                        return Result::Done;
                }
                if (m_iterations > kIterationLimit && m_total > kBytesAfterIterations)
                    return Result::Done;
                continue;
            }
        }
        if (n == 0)
            return Result::Ended;
        m_error = socket.GetLastError();
        return m_error == static_cast<int>(WSAEWOULDBLOCK) ? Result::WouldBlock : Result::Failed;
    }
}

int WritePacket(CNetSocket& socket, PacketHeader* packet, std::uint32_t* position, int* error)
{
    const std::uint32_t length = packet->length;
    const auto* bytes = reinterpret_cast<const char*>(packet);
    while (*position < length) {
        const int n = socket.Send(bytes + *position, static_cast<int>(length - *position));
        if (n > 0) {
            *position += static_cast<std::uint32_t>(n);
            continue;
        }
        *error = socket.GetLastError();
        return *error == static_cast<int>(WSAEWOULDBLOCK) ? 0 : -1;
    }
    return 1;
}

CString LinkErrorText(const char* text, int error)
{
    CString reason;
    SocketErrorText(error, reason);
    CString line;
    line.Format("%s %s", text, reason.GetString());
    return line;
}

int PostItemCopy(HWND window, void* item)
{
    if (!window)
        return 1;
    CItemHead* copy = CopyItem(static_cast<CItemHead*>(item));
    if (copy && !PostMessageA(window, NetMsgItems, reinterpret_cast<WPARAM>(copy), 0))
        FreeItem(&copy);
    return 1;
}

void UpdateLinkStatistics(CLinkRecord& record, CChanalSocket* channel)
{
    if (IsDataServerClosing() || !channel)
        return;
    record.SetStatistics(static_cast<DWORD>(channel->BytesReceived()), static_cast<DWORD>(channel->BytesSent()),
                         channel->KeepAlivesReceived(), channel->SilentTicks());
}

void HoldChannel(CChanalSocket*& slot, CChanalSocket* channel)
{
    if (channel)
        channel->AddRef();
    if (CChanalSocket* old = std::exchange(slot, channel))
        old->ReleaseObject();
}

void ReleaseLinkChannel(CChanalSocket*& channel)
{
    if (!channel)
        return;
    channel->Close(1);
    channel->Shutdown();
    channel->ReleaseObject();
    channel = nullptr;
}
