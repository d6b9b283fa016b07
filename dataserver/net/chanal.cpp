// The channel of a link: queues, packing, dispatch, registration and keep-alive.
#include "dataserver/net/chanal.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/nettrace.h"
#include "platform/win/handletable.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

// Carries items between a link's socket and its owner. PutOutgoing queues items at two levels, and
// TakeNextPacket packs them into one buffer when the window handles NetMsgSendNext; PutReceived
// queues arriving packets, and DispatchMessageSocket unpacks them and routes each item by its
// address. Flags let at most one message of each of these kinds be posted by the channel at a
// time. Before the far side's registration is accepted nothing reaches the owner, and before the
// own registration is queued nothing else goes out. TickTimer drives the deadline for registering,
// keep-alives, detection of silence and the renewal of lost posts.
std::atomic<bool> gCompression{true};

// Packets unbundled per 1059, packets taken per socket notification: the two keep each other
// in step, so a flooding peer cannot grow the queue of received packets without bound.
constexpr int kDispatchBatch = 64;
// Error messages posted to the window per tick, at most.
constexpr int kErrorsPerTick = 16;
// Counted in ticks of TickTimer. Ticks that find m_silent at 0 to 50 pass, so the 52nd tick in a
// row without a sign of life reports the silence.
constexpr DWORD kSilentLimit = 50;
constexpr DWORD kKeepAliveMs = 8000;

// Reads at most `size` bytes, so a fixed-size field filled to its end without a terminator is
// still read within its bounds.
CString fieldText(const char* field, std::size_t size) { return CString(field, static_cast<int>(strnlen(field, size))); }

} // namespace

// TakeNextPacket reads the switch for each packet, so a change applies from the next one packed.
void SetNetCompression(bool on) { gCompression.store(on); }
bool NetCompression() { return gCompression.load(); }

namespace {

std::mutex gLimitsMutex;
// Empty until the first CurrentLinkLimits, and again after ReloadLinkLimits.
std::optional<LinkLimits> gLimits;

// A positive decimal deployment setting, or `fallback`.
template <class T>
T positiveSetting(const char* name, T fallback)
{
    const CString text = project::DeploymentSetting(name);
    if (text.IsEmpty())
        return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.GetString(), &end, 10);
    // The whole text must be a number that fits T: "30s" stops at the "s", and "5000000000"
    // exceeds the 2147483647 of an int, so both give the fallback.
    if (!end || *end != '\0' || value == 0 || value > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return fallback;
    return static_cast<T>(value);
}

} // namespace

void SetLinkLimits(const LinkLimits& limits)
{
    std::lock_guard hold(gLimitsMutex);
    gLimits = limits;
}

void ReloadLinkLimits()
{
    std::lock_guard hold(gLimitsMutex);
    // Drops limits given by SetLinkLimits too; the next CurrentLinkLimits reads the deployment
    // settings.
    gLimits.reset();
}

LinkLimits CurrentLinkLimits()
{
    std::lock_guard hold(gLimitsMutex);
    // The settings are read once and kept. The caller gets a copy, so a later change of the limits
    // does not alter what it holds.
    if (!gLimits) {
        LinkLimits l;
        l.registerTicks = positiveSetting<DWORD>("LinkRegisterSeconds", l.registerTicks);
        l.unregisteredLinks = positiveSetting<int>("LinkUnregistered", l.unregisteredLinks);
        l.unregisteredPerAddress = positiveSetting<int>("LinkUnregisteredPerAddress", l.unregisteredPerAddress);
        l.queuedBytes = positiveSetting<std::uint64_t>("LinkQueueBytes", l.queuedBytes);
        gLimits = l;
    }
    return *gLimits;
}

CChanalSocket::CChanalSocket() = default;

CChanalSocket::~CChanalSocket()
{
    if (GetState() != 0)
        Shutdown();
    EmptyQueues();
    FreeReceived();
    if (DWORD id = m_ownMailbox.exchange(0))
        win::HandleTable::remove(id);
}

int CChanalSocket::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterChanalSocket || id == kIdChanalSocket)
        return Answer(static_cast<CInter*>(this), out);
    return Refuse(out);
}

void CChanalSocket::SetOwnerRecord(LinkRecordPtr record) { m_ownerRecord = std::move(record); }
void CChanalSocket::SetLinkRecord(LinkRecordPtr record) { m_linkRecord = std::move(record); }

void CChanalSocket::SetName(const char* text)
{
    // Clearing the whole array and copying at most one byte less than its size keeps the name
    // terminated; null gives an empty name.
    std::memset(m_name, 0, sizeof m_name);
    if (text)
        std::memcpy(m_name, text, strnlen(text, sizeof m_name - 1));
}

int CChanalSocket::OnOpen()
{
    m_bytesSent = m_bytesReceived = m_bytesPlain = 0;
    EmptyQueues();
    if (DWORD old = m_ownMailbox.exchange(0))
        win::HandleTable::remove(old);
    m_ownMailbox = win::HandleTable::addPointer(static_cast<CInter*>(this), win::ObjectKind::Pointer);
    // Paired with the Release in OnClose.
    AddRef(); // the own mailbox holds the channel while it is open
    m_sendPosted = m_dispatchPosted = false;
    m_silent = m_keepAlives = 0;
    m_registered = m_farAccepted = m_refused = m_overflowed = false;
    m_openTicks = 0;
    m_farMailbox = 0;
    m_lastQueued = GetTickCount64();
    return 1;
}

int CChanalSocket::OnClose(int)
{
    m_bytesSent = m_bytesReceived = m_bytesPlain = 0;
    m_ready = m_sendPosted = m_dispatchPosted = false;
    EmptyQueues();
    m_registered = m_farAccepted = m_refused = m_overflowed = false;
    m_openTicks = 0;
    m_lastError = 0;
    m_farMailbox = 0;
    m_silent = m_keepAlives = 0;
    FreeReceived();
    // The exchange lets one caller alone see the id, so a repeated OnClose does not release twice.
    // No member is touched after Release, which may drop the last reference.
    if (DWORD id = m_ownMailbox.exchange(0)) {
        win::HandleTable::remove(id);
        Release(); // the own mailbox's reference; the owner of the channel holds another
    }
    return 1;
}

void CChanalSocket::EmptyQueues()
{
    for (Queue& q : m_queues) {
        std::deque<CItemHead*> items;
        {
            std::lock_guard hold(q.mutex);
            // The items are swapped out under the lock and freed after it, so that senders are not
            // held up by the freeing.
            items.swap(q.items);
            q.bytes = 0;
        }
        for (CItemHead* item : items)
            FreeItem(&item);
    }
}

void CChanalSocket::FreeReceived()
{
    std::deque<PacketHeader*> packets;
    {
        std::lock_guard hold(m_receiveMutex);
        packets.swap(m_received);
    }
    for (PacketHeader* p : packets)
        FreeBuffer(&p);
}

void CChanalSocket::Post(UINT message, WPARAM wParam)
{
    if (HWND w = Window())
        PostMessageA(w, message, wParam, 0);
}

std::uint64_t CChanalSocket::BytesQueued() const
{
    std::uint64_t total = 0;
    for (const Queue& q : m_queues) {
        // The queues are locked one after the other, so with other threads at work the sum need
        // not match a single moment.
        std::lock_guard hold(const_cast<std::mutex&>(q.mutex));
        total += q.bytes;
    }
    return total;
}

std::size_t CChanalSocket::PacketsWaiting()
{
    std::lock_guard hold(m_receiveMutex);
    return m_received.size();
}

// Takes ownership of the item in every case: a refused one is freed here, so the caller must not
// touch it after the call. Level 0 goes to the queue that is packed first, any other level to the
// second.
int CChanalSocket::PutOutgoing(int level, CItemHead* item)
{
    if (!item)
        return 0;
    // Until SendRegistration has run, a registration is the one class let through. The size limits
    // make sure that the item has a full head and fits a packet's payload.
    if (GetState() != 2 || (!m_registered && item->itemClass != ClassRegistration) ||
        item->length < sizeof(CItemHead) || item->length > kPayloadCapacity || item->itemClass > kMaxClass) {
        FreeItem(&item);
        return 0;
    }
    // Reaching the limit exactly is allowed: with a limit of 1000 and 900 bytes queued, an item of
    // 100 passes and one of 101 is refused.
    if (BytesQueued() + item->length > CurrentLinkLimits().queuedBytes) {
        // The far side does not read what it asks for: the link ends rather than grow without
        // bound or drop items unseen.
        FreeItem(&item);
        m_lastError = NetErrTooBig;
        // The exchange makes the trace and the message appear once per connection, however many
        // items are refused; OnOpen and OnClose clear the flag.
        if (!m_overflowed.exchange(true)) {
            nettrace::Common("PutOutgoing() the outgoing queue is full: the far side does not read", nettrace::kError);
            Post(NetMsgLinkError, static_cast<WPARAM>(NetErrTooBig));
        }
        return 0;
    }
    // Any item queued puts off the next keep-alive, since it shows the far side the same sign of
    // life.
    m_lastQueued = GetTickCount64();
    Queue& q = m_queues[level ? 1 : 0];
    {
        std::lock_guard hold(q.mutex);
        q.items.push_back(item);
        // Still inside the lock, because Fill may pack and free the item as soon as the lock is
        // gone.
        q.bytes += item->length;
    }
    PostSendIfReady();
    return 1;
}

void CChanalSocket::PostSendIfReady()
{
    if (!m_ready.load())
        return;
    bool expected = false;
    // Whoever turns the flag from false to true posts; others rely on the message already under
    // way. A failed post clears it again, or no later call would post.
    if (m_sendPosted.compare_exchange_strong(expected, true)) {
        HWND w = Window();
        if (!w || !PostMessageA(w, NetMsgSendNext, 0, 0))
            m_sendPosted = false;
    }
}

void CChanalSocket::SendReady()
{
    m_ready = true;
    m_sendPosted = false;
    PostSendIfReady();
}

// Packs items in order and tells whether the buffer has room left for the next queue. It gives
// false when free space falls below kFreeToStop or an item does not fit.
bool CChanalSocket::Fill(PacketHeader* buffer, Queue& q)
{
    std::lock_guard hold(q.mutex);
    while (!q.items.empty()) {
        if (kBufferSize - buffer->length < kFreeToStop)
            return false;
        CItemHead* item = q.items.front();
        // An item that does not fit stays at the front and starts the next packet, so the order
        // within a queue holds.
        if (!AppendItem(buffer, item))
            return false;
        q.items.pop_front();
        q.bytes -= item->length;
        FreeItem(&item);
    }
    return kBufferSize - buffer->length >= kFreeToStop;
}

// On success the caller owns the packet in `out`; on 0 it is null, also when there was simply
// nothing to send.
int CChanalSocket::TakeNextPacket(PacketHeader** out)
{
    *out = nullptr;
    // Cleared before the queues are read, so an item queued during the packing can post a new
    // message.
    m_sendPosted = false;
    if (GetState() != 2 || !m_ready)
        return 0;
    PacketHeader* buffer = NewSendBuffer();
    if (!buffer)
        return 0;
    // The second queue gets a turn only when the first is empty and enough room is left.
    if (Fill(buffer, m_queues[0]))
        Fill(buffer, m_queues[1]);
    if (buffer->count == 0 || !HeaderValid(*buffer)) {
        FreeBuffer(&buffer);
        return 0;
    }
    // Added before PreparePacket, which is given the same buffer and returns the size counted as
    // sent.
    m_bytesPlain += buffer->length;
    m_bytesSent += PreparePacket(buffer, ZipOperator(), NetCompression());
    if (BytesQueued() > 0)
        PostSendIfReady();
    *out = buffer;
    return 1;
}

// Takes over the buffer whether or not the channel is open; packets that arrive outside state 2
// are freed unread.
int CChanalSocket::PutReceived(PacketHeader** buffer)
{
    if (!buffer || !*buffer)
        return 0;
    if (GetState() != 2) {
        FreeBuffer(buffer);
        return 0;
    }
    {
        std::lock_guard hold(m_receiveMutex);
        // Counted under the lock, since the dispatching thread may free the packet once it is in
        // the queue and the lock is released.
        m_bytesReceived += (*buffer)->length;
        m_received.push_back(*buffer);
    }
    *buffer = nullptr;
    bool expected = false;
    if (m_dispatchPosted.compare_exchange_strong(expected, true)) {
        HWND w = Window();
        if (!w || !PostMessageA(w, NetMsgDispatch, 0, 0))
            m_dispatchPosted = false;
    }
    return 1;
}

void CChanalSocket::DispatchMessageSocket()
{
    // Cleared first, so a packet that arrives during the loop can post the next message. A backlog
    // of 150 packets takes three calls: 64, 64 and 22.
    m_dispatchPosted = false;
    for (int n = 0; n < kDispatchBatch; ++n) {
        PacketHeader* packet = nullptr;
        {
            std::lock_guard hold(m_receiveMutex);
            if (m_received.empty())
                break;
            packet = m_received.front();
            m_received.pop_front();
        }
        // The receive lock is not held here, so packets can still be queued while handlers run.
        UnbundlePacket(packet, ZipOperator(), [this](const CItemHead* item) { DeliverItem(item); });
        FreeBuffer(&packet);
        // A handler may have closed the link; packets still queued are then left to FreeReceived.
        if (GetState() != 2)
            break;
    }
    if (GetState() == 2 && PacketsWaiting() > 0) {
        bool expected = false;
        if (m_dispatchPosted.compare_exchange_strong(expected, true)) {
            HWND w = Window();
            if (!w || !PostMessageA(w, NetMsgDispatch, 0, 0))
                m_dispatchPosted = false;
        }
    }
}

void CChanalSocket::DeliverItem(const CItemHead* item)
{
    try {
        const std::uint32_t address = item->address;
        if (address) {
            const DWORD owner = m_ownerRecord ? m_ownerRecord->OwnerHandle() : 0;
            if (item->itemClass == ClassBlock) {
                // accepted and ignored
            } else if (owner && address == owner) {
                if (!m_farAccepted) {
                    ReportError(NetErrNoReceiver, "DispatchMessageSocket() before the far side registered");
                    return;
                }
                // Only an item the owner takes counts as a sign of life.
                if (m_ownerRecord->DeliverToOwner(const_cast<CItemHead*>(item)))
                    m_silent = 0;
            } else if (address == m_ownMailbox.load()) {
                UserMailBox(item);
            } else {
                ReportError(NetErrNoReceiver, "DispatchMessageSocket() for other addres UnknownAddres");
            }
        } else if (item->itemClass == ClassBlock) {
            // Blocks carry nothing this system reads: accepted and ignored.
        } else {
            if (item->itemClass != ClassRegistration && item->itemClass != ClassMailboxNote)
                ReportError(NetErrNoReceiver, "DispatchMessageSocket()UnknownAddres");
            UserMailBox(item);
        }
    } catch (...) {
        // One item's failure does not end the walk.
    }
}

void CChanalSocket::RefuseFar(const std::string& why)
{
    // TickTimer looks at this flag, so a refused link is not refused again for missing its
    // registration deadline.
    m_refused = true;
    // The record shows why (the code 12001 with the reason in place of its usual text).
    if (m_linkRecord)
        m_linkRecord->SetError(NetErrUnknownKind, why.c_str());
    // The window decides: an incoming link is shut down, an outgoing one waits until the far side
    // falls silent.
    Post(NetMsgShutLink);
}

int CChanalSocket::UserMailBox(const CItemHead* item)
{
    const DWORD own = m_ownMailbox.load();
    switch (item->itemClass) {
    case ClassRegistration: {
        // The size is checked before ReadItem reads a whole RegistrationItem from the packet.
        if ((item->address != 0 && item->address != own) || !ItemCovers(item, sizeof(RegistrationItem)))
            break;
        if (m_farAccepted) { // a registration is made once per connection; a repeat is only a sign of life
            m_silent = 0;
            return 1;
        }
        const RegistrationItem reg = ReadItem<RegistrationItem>(item);
        char text[400];
        if (m_linkRecord) {
            CDescribeOfComputer* r = m_linkRecord->Record();
            std::snprintf(text, sizeof text, "{<%d><%u><%s:%u><%s><%s>}", m_linkRecord->Identifier(),
                          static_cast<unsigned>(m_linkRecord->FarStation()), m_linkRecord->FarHost().GetString(),
                          m_linkRecord->FarPort(), m_linkRecord->Name().GetString(),
                          r ? fieldText(r->secondName, 79).GetString() : "");
            // Compares with the low 16 bits of the far number: 0x00010005 agrees with station 5.
            // This picks the colour of the trace only; AcceptFarRegistration below decides.
            const bool agree = m_linkRecord->FarStation() == (reg.station & 0xFFFF);
            nettrace::Common(text, agree ? nettrace::kCyan : nettrace::kWarn);
            std::snprintf(text, sizeof text, "{req <%x><%u><%s:%u><%s><%s>}", reg.head.address, reg.station,
                          fieldText(reg.stationHost, 29).GetString(), reg.stationPort,
                          fieldText(reg.stationName, 79).GetString(), fieldText(reg.stationName2, 79).GetString());
            nettrace::Common(text, agree ? nettrace::kCyan : nettrace::kWarn);
        }
        std::string why;
        if (!m_linkRecord || !m_linkRecord->AcceptFarRegistration(reg, &why)) {
            std::snprintf(text, sizeof text, "catch(%u) %s %s", static_cast<unsigned>(m_linkRecord ? m_linkRecord->FarStation() : 0),
                          fieldText(reg.stationName, 79).GetString(), why.c_str());
            nettrace::Common(text, nettrace::kError);
            m_lastError = NetErrUnknownKind;
            RefuseFar(why.empty() ? "refused" : why);
            return 0;
        }
        m_farAccepted = true;
        m_silent = 0;
        // Must be set before SendRegistration, which passes it on to BuildRegistration.
        m_farMailbox = reg.ownMailbox;
        // The item lies in a packet that is freed after the walk, so the window gets a copy of its
        // own. The handler of the message takes that copy over; it is freed here only if the post
        // fails.
        if (CItemHead* copy = CopyItem(item)) {
            HWND w = Window();
            if (!w || !PostMessageA(w, NetMsgFarRegistered, reinterpret_cast<WPARAM>(copy), 0))
                FreeItem(&copy);
        }
        // Address 0 comes from a side that does not know this mailbox yet, so it is answered. A
        // registration sent to the mailbox itself gets no answer, which ends the exchange.
        if (item->address == 0)
            SendRegistration();
        return 1;
    }
    // Before the far side registered, nothing it sends is a sign of life: a host that only sends
    // keep-alives or notes must not hold the link for ever.
    case ClassKeepAlive:
        if (item->address != own)
            break;
        ++m_keepAlives;
        if (m_farAccepted)
            m_silent = 0;
        return 1;
    case ClassMailboxNote:
        if (item->address != 0)
            break;
        ++m_keepAlives;
        if (m_farAccepted)
            m_silent = 0;
        return 1;
    case ClassBlock: return 1; // accepted and ignored
    default: break;
    }
    ReportError(NetErrUnknownKind, "UserMailBox()UnknownType");
    return 0;
}

int CChanalSocket::SendRegistration()
{
    const DWORD owner = m_ownerRecord ? m_ownerRecord->OwnerHandle() : 0;
    const DWORD thread = m_linkRecord ? m_linkRecord->threadHandle.load() : 0;
    CItemHead* item = BuildRegistration(m_farMailbox, m_ownMailbox, m_name, owner, thread, ThisStationInfo());
    const int queued = PutOutgoing(0, item);
    // Set after the registration is in the queue, so that no other thread's item can get in ahead
    // of it.
    m_registered = true;
    return queued;
}

void CChanalSocket::SendKeepAlive()
{
    const DWORD far = m_farMailbox.load();
    // The far mailbox is known only after its registration was accepted; until then there is no
    // address to send to.
    if (!far)
        return;
    if (GetTickCount64() - m_lastQueued.load() < win::scaled(kKeepAliveMs))
        return;
    PutOutgoing(0, BuildKeepAlive(far));
}

namespace {
// Shared by the channels ticked on one thread and refilled by each TickTimer there. Of 20 errors
// between two refills, 16 are posted and the other 4 only set m_lastError.
thread_local int tErrorBudget = kErrorsPerTick;
}

void CChanalSocket::ReportError(int code, const char* text)
{
    m_lastError = code;
    if (tErrorBudget <= 0)
        return;
    --tErrorBudget;
    Post(NetMsgLinkError, static_cast<WPARAM>(code));
    // NetErrTooMuch goes to the window but not into the trace.
    if (text && code != NetErrTooMuch)
        nettrace::Common(text, nettrace::kError);
}

void CChanalSocket::TickTimer(DWORD waiting)
{
    tErrorBudget = kErrorsPerTick;
    if (GetState() != 2) {
        m_waiting = 0;
        return;
    }
    m_waiting = waiting;
    const DWORD ticks = ++m_openTicks;
    // With a limit of 30 the 31st tick refuses the link, and the text says 30 s, which takes a
    // tick as one second.
    if (!m_farAccepted && !m_refused && ticks > CurrentLinkLimits().registerTicks) {
        char text[120];
        std::snprintf(text, sizeof text, "the far side did not register within %u s", static_cast<unsigned>(ticks - 1));
        nettrace::Common(text, nettrace::kError);
        m_lastError = NetErrUnknownKind;
        RefuseFar(text);
    }
    const DWORD before = m_silent++;
    if (before <= kSilentLimit) {
        SendKeepAlive();
        // Posts again for a ready socket, so a send message that could not be posted earlier is
        // made up for within a tick.
        PostSendIfReady();
        bool expected = false;
        // Posted even when no packet waits: it recovers a dispatch whose post failed, and
        // DispatchMessageSocket ends at once on an empty queue.
        if (m_dispatchPosted.compare_exchange_strong(expected, true)) {
            HWND w = Window();
            if (!w || !PostMessageA(w, NetMsgDispatch, 0, 0))
                m_dispatchPosted = false;
        }
    } else {
        Post(NetMsgFarSilent);
        // Starting over at 0 repeats the message after another full span of silence instead of at
        // each tick. Clearing m_ready stops packing until SendReady is called.
        m_silent = 0;
        m_ready = false;
    }
    if (waiting > 20)
        ReportError(NetErrTooMuch, "TickTimer()");
}

namespace {
int createChanal(int id, int, CDescribe*, void** out) { return CreateOnHeap<CChanalSocket>(id, out); }
// Its construction during static initialisation registers the factory, so channels can be created
// by class id without naming the type.
const InterClassRegistrar kChanal(kClassChanalSocket, &createChanal);
} // namespace
