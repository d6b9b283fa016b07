// The channel of a link without a socket: what it lets out before and after its registration,
// what it posts to its window (silence, errors, the far registration), and how it hands items on.
#include "dataserver/net/netmessages.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/tests/channelpair.h"
#include "platform/winreg/winreg.h"

#include <cstring>

#include <deque>

using namespace nettest;
using namespace netpacket;

namespace {

// A window on the test's thread that keeps what it was posted.
class Recorder final : public CNetWindow {
public:
    // For NetMsgFarRegistered, wParam is a pointer to an item that OnMessage has already freed, so
    // tests may count such entries but must not follow the pointer.
    struct Posted {
        UINT message;
        WPARAM wParam;
    };
    std::deque<Posted> posted;

    // Handles what is queued for this thread now.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    int Count(UINT message)
    {
        // Posted messages reach OnMessage only when dispatched, so the count pumps first. Nothing
        // clears posted, so a count covers the whole test: a later check that still expects 1
        // proves that no second message came.
        Pump();
        int n = 0;
        for (const Posted& p : posted)
            n += p.message == message ? 1 : 0;
        return n;
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= NetMsgStop && message <= NetMsgItems) {
            posted.push_back({message, wParam});
            // This message hands over an item in wParam, and the window that receives it must free
            // it. Otherwise each accepted registration would leak one item.
            if (message == NetMsgFarRegistered) {
                auto* copy = reinterpret_cast<CItemHead*>(wParam);
                FreeItem(&copy);
            }
            return 0;
        }
        return Default(message, wParam, lParam);
    }
};

class ChanalTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(window.CreateHidden("recorder"));
        // The link expects station 8. Tests pass 8 as the last argument of PeerRegistration to be
        // accepted, and 7 to be refused.
        record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 8, 1);
        channel = CreateInterObjAs<CChanalSocket>(kClassChanalSocket, kIdInterChanalSocket);
        channel->Init();
        channel->SetWindow(window.Handle());
        channel->SetLinkRecord(record);
        channel->SetOwnerRecord(record);
        channel->Open();
        channel->SendReady();
    }
    void TearDown() override
    {
        channel->Close(1);
        channel->Shutdown();
        channel->ReleaseObject();
        // Whatever is still queued is dispatched while the window exists, so that an item carried
        // by a pending NetMsgFarRegistered is freed by OnMessage and not lost with the window.
        window.Pump();
        window.Destroy();
        NetTest::TearDown();
    }
    // Everything the channel would send now, as items.
    std::vector<PeerItem> Outgoing()
    {
        // Draining empties the queue, and some tests call this only for that, to get the
        // registration out of the way.
        std::vector<PeerItem> items;
        PacketHeader* p = nullptr;
        while (channel->TakeNextPacket(&p)) {
            UnbundlePacket(p, ZipOperator(), [&](const CItemHead* item) {
                const auto* b = reinterpret_cast<const unsigned char*>(item);
                items.push_back(PeerItem{std::vector<unsigned char>(b, b + item->length)});
            });
            FreeBuffer(&p);
        }
        return items;
    }
    // Hands a packet of the items to the channel as if it came from the socket, and dispatches it.
    void Receive(std::vector<CItemHead*> items)
    {
        // Takes over the items: AppendItem has put their bytes in the packet, so each one is freed
        // straight away and the caller must not use it again. All items of one call share one
        // packet and one dispatch.
        PacketHeader* p = NewSendBuffer();
        for (CItemHead* item : items) {
            AppendItem(p, item);
            FreeItem(&item);
        }
        channel->PutReceived(&p);
        channel->DispatchMessageSocket();
    }

    Recorder window;
    LinkRecordPtr record;
    CChanalSocket* channel = nullptr;
};

} // namespace

TEST_F(ChanalTest, OnlyARegistrationLeavesBeforeOursWasSent)
{
    // PutOutgoing returns 0 for a refusal and 1 once the item is queued. It owns the item either
    // way, so callers do not free it after the call.
    EXPECT_EQ(channel->PutOutgoing(1, BuildOpenParameter(1, 2, 3, 4, 1)), 0);
    EXPECT_EQ(ItemHeap().LiveBlocks(), 0) << "a refused item is freed";
    EXPECT_EQ(channel->SendRegistration(), 1);
    EXPECT_EQ(channel->PutOutgoing(1, BuildOpenParameter(1, 2, 3, 4, 1)), 1);
    auto items = Outgoing();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].itemClass(), ClassRegistration) << "level 0 goes first";
    EXPECT_EQ(items[1].operation(), OpenParameter);
}

TEST_F(ChanalTest, AnItemThatCanNeverFitAPacketIsRefusedWhenQueued)
{
    channel->SendRegistration();
    Outgoing();
    // 4096 bytes is the largest item that is queued: 4097 is refused here, and the same class with
    // 4096 goes through below.
    CItemHead* big = NewItem(4097, ClassBlock, 1);
    EXPECT_EQ(channel->PutOutgoing(1, big), 0);
    CItemHead* bad = NewItem(16, 7, 1);
    EXPECT_EQ(channel->PutOutgoing(1, bad), 0);
    CItemHead* fits = NewItem(4096, ClassBlock, 1);
    EXPECT_EQ(channel->PutOutgoing(1, fits), 1);
    auto items = Outgoing();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].head()->length, 4096u);
}

TEST_F(ChanalTest, ARegistrationFromAnotherStationIsRefusedAndTheExpectedOneIsAnswered)
{
    // Station 7 calls where the record expects 8. The refusal is reported to the window and the
    // channel stays usable, which is why the right registration below is still accepted on it.
    Receive({PeerRegistration(0, 0x71, 0x72, 7)});
    EXPECT_FALSE(channel->FarAccepted());
    EXPECT_TRUE(Outgoing().empty()) << "no answer to a station the link does not expect";
    EXPECT_EQ(channel->LastError(), NetErrUnknownKind);
    EXPECT_EQ(window.Count(NetMsgShutLink), 1) << "the window decides what a refusal means";

    Receive({PeerRegistration(0, 0x81, 0x82, 8)});
    EXPECT_TRUE(channel->FarAccepted());
    EXPECT_EQ(channel->FarMailbox(), 0x81u);
    EXPECT_EQ(window.Count(NetMsgFarRegistered), 1);
    auto items = Outgoing();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].itemClass(), ClassRegistration);
    EXPECT_EQ(items[0].address(), 0x81u) << "our registration carries the far mailbox";

    // A second registration on the same connection is only a sign of life.
    Receive({PeerRegistration(channel->OwnMailbox(), 0x81, 0x82, 8)});
    EXPECT_EQ(window.Count(NetMsgFarRegistered), 1);
    EXPECT_TRUE(Outgoing().empty());
}

TEST_F(ChanalTest, TheFiftySecondSilentTickPostsFarSilentAndKeepAlivesKeepTheCountLow)
{
    channel->SendRegistration();
    Receive({PeerRegistration(channel->OwnMailbox(), 0x81, 0x82, 8)});
    // The registration just received starts the silence count at 0. Ticks 1 to 51 pass without a
    // message, and the 52nd tick below is the first to post.
    for (int tick = 1; tick <= 51; ++tick)
        channel->TickTimer(0);
    EXPECT_EQ(window.Count(NetMsgFarSilent), 0);
    channel->TickTimer(0);
    EXPECT_EQ(window.Count(NetMsgFarSilent), 1) << "the 52nd tick";

    channel->SendReady();
    // Keep-alives come at ticks 0, 8, 16 and so on up to 192, which makes 25. Each resets the
    // silence count, so it stays far below the 52 that would post again.
    for (int tick = 0; tick < 200; ++tick) {
        if (tick % 8 == 0)
            Receive({BuildKeepAlive(channel->OwnMailbox())});
        channel->TickTimer(0);
    }
    EXPECT_EQ(window.Count(NetMsgFarSilent), 1) << "a keep-alive every 8 ticks keeps the link";
    EXPECT_GE(channel->KeepAlivesReceived(), 25u);
}

TEST_F(ChanalTest, AnUnknownAddressIsErrorTwelveThousandAndTheWalkGoesOn)
{
    std::vector<const CItemHead*> delivered;
    auto* owner = FakeOwner::Make();
    owner->handler = [&](const CItemHead* item) { delivered.push_back(item); };
    const DWORD handle = win::HandleTable::addPointer(owner, win::ObjectKind::Pointer);
    record->SetOwner(owner, handle);

    // Before the far side registered nothing reaches the owner.
    Receive({BuildListEnd(handle, 1)});
    EXPECT_TRUE(delivered.empty());

    Receive({PeerRegistration(0, 0x81, 0x82, 8)});
    Outgoing();
    // One packet, three items: an address that no owner has, a block with address 0, and a good
    // one. Only the last reaches the owner, so delivered ends at 1, and LastError still shows the
    // failed lookup.
    Receive({BuildListEnd(0x12345, 1), NewItem(20, ClassBlock, 0), BuildListEnd(handle, 2)});
    EXPECT_EQ(delivered.size(), 1u) << "the item after the unknown address and the block is delivered";
    EXPECT_EQ(channel->LastError(), NetErrNoReceiver);

    // Undone in this order so that neither the record nor the handle table still leads to the
    // owner when its reference is released.
    record->ClearOwner(owner);
    win::HandleTable::remove(handle);
    owner->ReleaseObject();
}

TEST_F(ChanalTest, BeforeTheFarSideRegisteredNotesAndKeepAlivesAreNoSignOfLife)
{
    // A host that has our registration (the incoming side sends it first) but never registers,
    // sending notes addressed 0 and keep-alives to our mailbox at every tick.
    SetLinkLimits(LinkLimits{});
    channel->SendRegistration();
    Outgoing();
    const DWORD deadline = CurrentLinkLimits().registerTicks;
    for (DWORD tick = 1; tick <= deadline; ++tick) {
        Receive({NewItem(sizeof(CItemHead), ClassMailboxNote, 0), BuildKeepAlive(channel->OwnMailbox())});
        channel->TickTimer(0);
    }
    // At tick number deadline the link is still kept; the refusal comes with the next one. The
    // silence count is then deadline + 1, as neither notes nor keep-alives lower it before the far
    // side has registered.
    EXPECT_EQ(window.Count(NetMsgShutLink), 0) << "the deadline has not passed yet";
    Receive({NewItem(sizeof(CItemHead), ClassMailboxNote, 0)});
    channel->TickTimer(0);
    EXPECT_EQ(window.Count(NetMsgShutLink), 1) << "a link that has not registered in time is refused";
    EXPECT_EQ(channel->LastError(), NetErrUnknownKind);
    EXPECT_EQ(channel->SilentTicks(), deadline + 1) << "the notes did not reset the silence count";
    // Sixty more ticks carry the silence past its 52nd tick whatever the deadline is, and give a
    // second refusal the chance to show.
    for (int tick = 0; tick < 60; ++tick) {
        Receive({NewItem(sizeof(CItemHead), ClassMailboxNote, 0)});
        channel->TickTimer(0);
    }
    EXPECT_EQ(window.Count(NetMsgShutLink), 1) << "refused once";
    EXPECT_EQ(window.Count(NetMsgFarSilent), 1) << "and silent after 51 ticks whatever it sent";
}

TEST_F(ChanalTest, AFarSideThatRegistersInTimeIsKeptAndItsKeepAlivesCount)
{
    SetLinkLimits(LinkLimits{});
    channel->SendRegistration();
    const DWORD deadline = CurrentLinkLimits().registerTicks;
    // Stops one tick short of the deadline, so the registration arrives in time.
    for (DWORD tick = 1; tick < deadline; ++tick)
        channel->TickTimer(0);
    Receive({PeerRegistration(channel->OwnMailbox(), 0x81, 0x82, 8)});
    EXPECT_TRUE(channel->FarAccepted());
    for (int tick = 0; tick < 200; ++tick) {
        if (tick % 8 == 0)
            Receive({NewItem(sizeof(CItemHead), ClassMailboxNote, 0)});
        channel->TickTimer(0);
    }
    EXPECT_EQ(window.Count(NetMsgShutLink), 0);
    EXPECT_EQ(window.Count(NetMsgFarSilent), 0) << "after the registration a note is a sign of life";
}

TEST_F(ChanalTest, TheOutgoingQueueIsBoundedAndItsOverflowEndsTheLinkOnce)
{
    // At the default bound: a far side that asks and never reads fills the queue, and no more.
    SetLinkLimits(LinkLimits{});
    channel->SendRegistration();
    // The registration must leave first: its bytes would count as queued and the sums below would
    // not match.
    Outgoing();
    const std::uint64_t bound = CurrentLinkLimits().queuedBytes;
    std::uint64_t queued = 0;
    int refused = 0;
    // At most bound / 4096 items fit, so 100 further tries guarantee at least 100 refusals
    // whatever the bound is.
    for (std::uint64_t tries = 0; tries < bound / 4096 + 100; ++tries) {
        if (channel->PutOutgoing(1, NewItem(4096, ClassBlock, 1)))
            queued += 4096;
        else
            ++refused;
    }
    EXPECT_LE(channel->BytesQueued(), bound);
    EXPECT_GT(channel->BytesQueued(), bound - 4096) << "the queue takes what fits";
    EXPECT_EQ(queued, channel->BytesQueued());
    EXPECT_GE(refused, 100);
    EXPECT_EQ(ItemHeap().LiveBlocks(), static_cast<long>(queued / 4096)) << "refused items are freed";
    EXPECT_EQ(channel->LastError(), NetErrTooBig);
    window.Pump();
    // Count looks at the message alone, so the error code in wParam is checked by hand here.
    int overflows = 0;
    for (const auto& p : window.posted)
        overflows += p.message == NetMsgLinkError && p.wParam == static_cast<WPARAM>(NetErrTooBig) ? 1 : 0;
    EXPECT_EQ(overflows, 1) << "the window is told once, and ends the link";

    // Once the socket took the packets, the queue has room again.
    Outgoing();
    EXPECT_EQ(channel->BytesQueued(), 0u);
    EXPECT_EQ(channel->PutOutgoing(1, NewItem(4096, ClassBlock, 1)), 1);
}

TEST_F(ChanalTest, TheLinkBoundsAreDeploymentSettingsAndABadValueKeepsTheDefault)
{
    auto set = [](const char* name, const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>(std::strlen(value) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    set("LinkRegisterSeconds", "12");
    set("LinkUnregistered", "100");
    set("LinkUnregisteredPerAddress", "x3");
    set("LinkQueueBytes", "0");
    ReloadLinkLimits();
    const LinkLimits read = CurrentLinkLimits();
    const LinkLimits defaults;
    EXPECT_EQ(read.registerTicks, 12u);
    EXPECT_EQ(read.unregisteredLinks, 100);
    EXPECT_EQ(read.unregisteredPerAddress, defaults.unregisteredPerAddress) << "not a number";
    EXPECT_EQ(read.queuedBytes, defaults.queuedBytes) << "not positive";

    // The channel keeps the deadline it reads: the far side is refused after 12 ticks.
    channel->SendRegistration();
    // The setting of 12 seconds became 12 ticks. Ticks 1 to 12 are within the deadline; the 13th
    // exceeds it and posts the refusal.
    for (int tick = 1; tick <= 12; ++tick)
        channel->TickTimer(0);
    EXPECT_EQ(window.Count(NetMsgShutLink), 0);
    channel->TickTimer(0);
    EXPECT_EQ(window.Count(NetMsgShutLink), 1);
    // The registry key and the limits outlive this test, so both are put back for the tests after
    // it. The checks in the test body are EXPECT, which do not end it early, so this is reached
    // even when one fails.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment");
    SetLinkLimits(LinkLimits{});
}
