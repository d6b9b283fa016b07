#pragma once
// Two channels joined in memory, without sockets or windows: what one packs the other unbundles,
// pumped by the test on its own thread. Each side's owner object is a small object whose Deliver
// hands the item to a function of the test at once. Used to run the list and parameter protocols
// deterministically.
#include "dataserver/net/chanal.h"
#include "dataserver/net/classtable.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/tests/netfixture.h"
#include "platform/win/handletable.h"

#include <functional>

namespace nettest {

// An owner object of a link: Deliver calls the test's handler with the item.
class FakeOwner final : public CInterCounted<CInter> {
public:
    int QueryObject(int id, void** out) override { return id == kInterSelf ? Answer(this, out) : Refuse(out); }
    int Deliver(void* item) override
    {
        if (handler)
            handler(static_cast<const CItemHead*>(item));
        return 1;
    }
    std::function<void(const CItemHead*)> handler;
    static FakeOwner* Make()
    {
        auto* o = new (ObjectHeap()) FakeOwner();
        o->AddRef();
        return o;
    }
};

class ChannelPair {
public:
    ChannelPair()
    {
        for (int i = 0; i < 2; ++i) {
            Side& s = m_sides[i];
            // Both sides are this station: each expects it.
            s.record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, ThisStationNumber(), 1, static_cast<std::uint32_t>(i + 1));
            s.owner = FakeOwner::Make();
            s.ownerHandle = win::HandleTable::addPointer(s.owner, win::ObjectKind::Pointer);
            s.record->SetOwner(s.owner, s.ownerHandle);
            s.channel = CreateInterObjAs<CChanalSocket>(kClassChanalSocket, kIdInterChanalSocket);
            s.channel->Init();
            s.channel->SetLinkRecord(s.record);
            s.channel->SetOwnerRecord(s.record);
            s.channel->Open();
            s.channel->SendReady();
            s.record->SetChannel(s.channel);
        }
        // The registration handshake: side 1 first, side 0 answers.
        m_sides[1].channel->SendRegistration();
        Pump();
    }
    ~ChannelPair()
    {
        for (Side& s : m_sides) {
            s.record->SetChannel(nullptr);
            s.record->ClearOwner(s.owner);
            s.channel->Close(1);
            s.channel->Shutdown();
            s.channel->ReleaseObject();
            win::HandleTable::remove(s.ownerHandle);
            s.owner->ReleaseObject();
        }
    }

    // Moves packets both ways until neither side has anything to send; the packets moved.
    int Pump(int rounds = 10000)
    {
        int moved = 0;
        for (int r = 0; r < rounds; ++r) {
            bool any = false;
            for (int i = 0; i < 2; ++i) {
                netpacket::PacketHeader* p = nullptr;
                while (m_sides[i].channel->TakeNextPacket(&p)) {
                    any = true;
                    ++moved;
                    m_sides[1 - i].channel->PutReceived(&p);
                    m_sides[1 - i].channel->DispatchMessageSocket();
                    while (m_sides[1 - i].channel->PacketsWaiting())
                        m_sides[1 - i].channel->DispatchMessageSocket();
                }
            }
            if (!any)
                break;
        }
        return moved;
    }

    LinkRecordPtr Record(int side) { return m_sides[side].record; }
    CChanalSocket* Channel(int side) { return m_sides[side].channel; }
    DWORD OwnerHandle(int side) { return m_sides[side].ownerHandle; }
    void OnItem(int side, std::function<void(const CItemHead*)> handler) { m_sides[side].owner->handler = std::move(handler); }

    static unsigned ThisStationNumber() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }

private:
    struct Side {
        LinkRecordPtr record;
        FakeOwner* owner = nullptr;
        DWORD ownerHandle = 0;
        CChanalSocket* channel = nullptr;
    };
    Side m_sides[2];
};

} // namespace nettest
