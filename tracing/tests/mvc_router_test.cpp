// Routers: delivery order and answer, listener references, and listeners that change the router
// while it delivers.
#include "tracing/mvc/router.h"
#include "tracing/mvc/refcount.h"
#include "tracing/tests/mvc_testkit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mvc;
using mvc::test::Journal;
using mvc::test::Spy;

namespace {

// Gives the reference back instead of deleting, since the event may have other holders. The
// unique_ptr calls this once, and only for a non-null pointer, so an EventPtr stands for exactly
// one reference.
struct EventReleaser {
    void operator()(IEvent* e) const { e->Release(); }
};
using EventPtr = std::unique_ptr<IEvent, EventReleaser>;

EventPtr make(UINT msg, WPARAM w = 0, LPARAM l = 0)
{
    // Built on the first call and kept for the later ones. The reference that comes with the new
    // event passes to the EventPtr.
    static CEventFactory factory;
    return EventPtr(factory.CreateEvent(msg, w, l));
}

TEST(MvcRouter, EveryListenerGetsTheEventInInsertionOrder)
{
    Journal journal;
    Spy a("a", journal, Spy::All, true);
    Spy b("b", journal, Spy::All, true);
    // The last listener answers false on purpose: a router that passed on only the last answer
    // would fail here, and one that stopped at the first true would leave b and c out of the
    // journal.
    Spy c("c", journal, Spy::All, false);
    IEventRouterImpl router;
    EXPECT_TRUE(router.AddListener(a.listener()));
    EXPECT_TRUE(router.AddListener(b.listener()));
    EXPECT_TRUE(router.AddListener(c.listener()));
    // The id 40064 fits in the low 16 bits of wParam and the notification code in the high 16 bits
    // is 0, so the journal shows (40064,0,...). The third number is the filler for an operation
    // with two arguments.
    EventPtr e = make(WM_COMMAND, 40064, 0);

    // Two answering true: both called, true.
    EXPECT_TRUE(router.Route(e.get()));
    EXPECT_EQ(journal, (Journal{"a:OnCommand(40064,0,0)", "b:OnCommand(40064,0,0)", "c:OnCommand(40064,0,0)"}));

    // None answering true: all still called, false.
    a.answer = b.answer = false;
    journal.clear();
    EXPECT_FALSE(router.Route(e.get()));
    EXPECT_EQ(journal.size(), 3u);

    // Only the last answering true is enough.
    c.answer = true;
    EXPECT_TRUE(router.Route(e.get()));
}

TEST(MvcRouter, AListenerWithoutTheInterfaceAnswersFalseAndRoutingGoesOn)
{
    Journal journal;
    // This spy would answer true, but its QueryGuid refuses the window interface a timer event
    // needs, so the true below can only come from the second spy.
    Spy commandOnly("command", journal, Spy::Command, true);
    Spy window("window", journal, Spy::Window, true);
    IEventRouterImpl router;
    router.AddListener(commandOnly.listener());
    router.AddListener(window.listener());
    EventPtr timer = make(WM_TIMER, 9, 0);
    EXPECT_TRUE(router.Route(timer.get()));
    EXPECT_EQ(journal, Journal{"window:OnTimer(9,0,0)"});
    // HandleEvent counts before it dispatches, so 1 proves that the router did reach this spy
    // although it wrote no journal line.
    EXPECT_EQ(commandOnly.handled, 1);
}

TEST(MvcRouter, NullsAndMissingListenersAreRefused)
{
    IEventRouterImpl router;
    EXPECT_FALSE(router.Route(nullptr));
    EXPECT_FALSE(router.AddListener(nullptr));
    EXPECT_FALSE(router.RemoveListener(nullptr));
    Journal journal;
    Spy a("a", journal);
    EXPECT_FALSE(router.RemoveListener(a.listener()));
    EventPtr e = make(WM_TIMER);
    EXPECT_FALSE(router.Route(e.get())); // nobody to hear it
}

TEST(MvcRouter, ListenersAreCountedAndReleasedLastToFirst)
{
    Journal journal;
    std::vector<std::string> released;
    // Logs every Release by name, including those caused by RemoveListener, before passing it on
    // to the spy's plain count.
    class Tracked : public Spy {
    public:
        Tracked(std::string n, Journal& j, std::vector<std::string>& out) : Spy(std::move(n), j), out(out) {}
        ULONG Release() override
        {
            out.push_back(name);
            return Spy::Release();
        }
        std::vector<std::string>& out;
    };
    Tracked a("a", journal, released);
    Tracked b("b", journal, released);
    {
        IEventRouterImpl router;
        router.AddListener(a.listener());
        router.AddListener(b.listener());
        router.AddListener(a.listener()); // duplicates allowed
        // One reference per entry, not per listener: a is in the list twice.
        EXPECT_EQ(a.refs, 2);
        EXPECT_EQ(b.refs, 1);
        EXPECT_EQ(router.Listeners(), (std::vector<IEventListener*>{a.listener(), b.listener(), a.listener()}));

        // Remove takes the first entry only.
        EXPECT_TRUE(router.RemoveListener(a.listener()));
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(router.Listeners(), (std::vector<IEventListener*>{b.listener(), a.listener()}));
        // The removal above has already logged an "a". Clearing here leaves only what the router's
        // destructor releases at the end of the block.
        released.clear();
    }
    // The list was b, a at the end, so releasing from the back gives a, b.
    EXPECT_EQ(released, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);

    IEventRouterImpl router;
    // The router does not count its own references: both calls answer 1, and Release leaves this
    // stack object alive.
    EXPECT_EQ(router.AddRef(), 1u);
    EXPECT_EQ(router.Release(), 1u);
    void* p = nullptr;
    EXPECT_TRUE(router.QueryGuid(IID_IEventRouter, &p));
    EXPECT_EQ(p, static_cast<IEventRouter*>(&router));
    // p still holds the address from the successful query, so the null check after this shows that
    // a refused query clears the pointer.
    EXPECT_FALSE(router.QueryGuid(IID_IQueryGuid, &p));
    EXPECT_EQ(p, nullptr);
}

TEST(MvcRouter, ListenersChangedDuringDeliveryTakeEffectSafely)
{
    Journal journal;
    Spy a("a", journal);
    Spy b("b", journal);
    Spy c("c", journal);
    Spy late("late", journal);
    IEventRouterImpl router;
    router.AddListener(a.listener());
    router.AddListener(b.listener());
    router.AddListener(c.listener());

    // a removes b (not called any more) and adds late (called from the next delivery on).
    a.onCall = [&] {
        router.RemoveListener(b.listener());
        router.AddListener(late.listener());
        // Without this the next delivery would add late a second time. Clearing the hook from
        // inside itself works because Spy::note runs a copy of it.
        a.onCall = nullptr;
    };
    EventPtr e = make(WM_TIMER, 1, 0);
    router.Route(e.get());
    EXPECT_EQ(journal, (Journal{"a:OnTimer(1,0,0)", "c:OnTimer(1,0,0)"}));
    EXPECT_EQ(b.refs, 0);
    journal.clear();
    router.Route(e.get());
    EXPECT_EQ(journal, (Journal{"a:OnTimer(1,0,0)", "c:OnTimer(1,0,0)", "late:OnTimer(1,0,0)"}));
    EXPECT_EQ(router.Listeners(), (std::vector<IEventListener*>{a.listener(), c.listener(), late.listener()}));

    // A listener removing itself finishes its call and is gone afterwards; a nested delivery
    // from inside a listener sees the same list.
    journal.clear();
    // c writes its line for timer 1 before this hook runs. The inner delivery of timer 2 then runs
    // to its end inside c's call and reaches a and late, and only afterwards does the outer one go
    // on, so late hears 2 before 1.
    c.onCall = [&] {
        c.onCall = nullptr;
        router.RemoveListener(c.listener());
        EventPtr inner = make(WM_TIMER, 2, 0);
        router.Route(inner.get());
    };
    router.Route(e.get());
    EXPECT_EQ(journal, (Journal{"a:OnTimer(1,0,0)", "c:OnTimer(1,0,0)", "a:OnTimer(2,0,0)", "late:OnTimer(2,0,0)",
                                "late:OnTimer(1,0,0)"}));
    EXPECT_EQ(router.Listeners(), (std::vector<IEventListener*>{a.listener(), late.listener()}));
}

TEST(MvcRouter, ACountedListenerRemovingItselfLivesToTheEndOfItsCall)
{
    IEventRouterImpl router;
    // Deletes itself when its count falls to zero, so it must be made with new. The flags are
    // references to variables of the test because they are read after the object is gone.
    class Counted : public CEventListenerBase<ICommandListener> {
    public:
        Counted(IEventRouterImpl& r, bool& gone, bool& alive) : router(r), gone(gone), aliveAfterRemove(alive) {}
        ~Counted() override { gone = true; }
        ULONG AddRef() override { return static_cast<ULONG>(++refs); }
        ULONG Release() override
        {
            // The count is copied first, since the member may not be read after delete this.
            const int n = --refs;
            if (n == 0)
                delete this;
            return static_cast<ULONG>(n);
        }
        bool OnCommandQuery(void*) override { return false; }
        bool OnCommand(UINT, int) override
        {
            router.RemoveListener(this);
            // The removal drops the reference of the list entry. The router has to hold another
            // one during the call, or this line would already run in a destroyed object.
            aliveAfterRemove = !gone;
            return true;
        }
        IEventRouterImpl& router;
        bool& gone;
        bool& aliveAfterRemove;
        int refs = 0;
    };
    bool gone = false;
    bool aliveAfterRemove = false;
    router.AddListener(new Counted(router, gone, aliveAfterRemove)); // the router holds the only reference
    EventPtr e = make(WM_COMMAND, 1, 0);
    EXPECT_TRUE(router.Route(e.get()));
    EXPECT_TRUE(aliveAfterRemove);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(router.Listeners().empty());
}

} // namespace
