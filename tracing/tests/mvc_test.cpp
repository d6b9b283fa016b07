// The view framework's core: identity, reference counting, subjects and observers, commands.
#include "tracing/mvc/command.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"
#include "tracing/tests/fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <latch>
#include <thread>

using traceulvo::test::Recorder;
using traceulvo::test::Seen;

namespace {

// Copies the identifier as it lies in memory, so the integer fields appear in the machine's byte
// order, lowest byte first on Windows.
std::array<BYTE, 16> bytesOf(const GUID& g)
{
    std::array<BYTE, 16> b{};
    std::memcpy(b.data(), &g, 16);
    return b;
}

// Adds one to the given counter when it is destroyed. Commands on the stack pass no counter, and
// the null default then skips the count.
class TestCommand : public mvc::MvcCommand {
public:
    explicit TestCommand(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~TestCommand() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    // The tests expect this number in the middle field of every Seen entry, so the two must change
    // together.
    unsigned GetTypeID() const override { return 77; }
    void Sprint(std::wstring& out) override { out = L"test"; }

private:
    int* m_destroyed;
};

// A counted model that reports its destruction.
template <template <class> class Counting>
class CountedModel : public Counting<mvc::MvcModel> {
public:
    explicit CountedModel(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~CountedModel() override { ++m_destroyed; }

private:
    // Lives outside the model so that it can be read after the destruction, and is atomic because
    // the last release may come from either of two threads.
    std::atomic<int>& m_destroyed;
};

TEST(MvcIdentity, IdentifiersHaveTheRegistryLayoutAndDifferInAnyByte)
{
    EXPECT_EQ(bytesOf(IID_IRefCount),
              (std::array<BYTE, 16>{0xB0, 0xB2, 0x07, 0x84, 0x5E, 0x4B, 0xD3, 0x11, 0xAF, 0x1B, 0x00,
                                    0x60, 0x08, 0xAF, 0xE0, 0x59}));
    EXPECT_EQ(IID_ISubject.Data1, 0x6D2A25C1u);
    EXPECT_EQ(IID_IObserver.Data3, 0x4580u);
    EXPECT_EQ(IID_MvcCommand.Data4[7], 0x1Cu);
    // IRefCount and IQueryGuid differ only in the first field's last digit.
    EXPECT_FALSE(IID_IRefCount == IID_IQueryGuid);
    // Flips one bit in the very last byte, which a comparison that stopped early would miss.
    GUID changed = IID_ISubject;
    changed.Data4[7] ^= 1;
    EXPECT_FALSE(changed == IID_ISubject);
}

TEST(MvcIdentity, ModelAnswersSubjectItselfAndItsCountPart)
{
    mvc::MvcModel model;
    void* out = &model;
    ASSERT_TRUE(model.QueryGuid(IID_ISubject, &out));
    EXPECT_EQ(out, static_cast<ISubject*>(&model));
    ASSERT_TRUE(model.QueryGuid(IID_IQueryGuid, &out));
    EXPECT_EQ(out, static_cast<ISubject*>(&model));
    ASSERT_TRUE(model.QueryGuid(IID_IRefCount, &out));
    EXPECT_EQ(out, static_cast<IRefCount*>(&model));
    // The count part is a separate base at its own address. A caller must therefore cast the
    // result to the interface it asked for and to no other.
    EXPECT_NE(out, static_cast<void*>(static_cast<ISubject*>(&model)));

    // Starts from a non-null pointer, so that the null below must come from the refused query.
    out = &model;
    EXPECT_FALSE(model.QueryGuid(IID_IObserver, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(mvc::queryGuid<IRefCount>(&model, IID_IRefCount)->AddRef(), 1u);
}

TEST(MvcIdentity, CommandAnswersOnlyItsOwnIdentifier)
{
    TestCommand command;
    void* out = nullptr;
    ASSERT_TRUE(command.QueryGuid(IID_MvcCommand, &out));
    EXPECT_EQ(out, static_cast<mvc::MvcCommand*>(&command));
    for (const GUID& other : {IID_IQueryGuid, IID_IRefCount, IID_ISubject, IID_IObserver}) {
        // Set again in each pass; otherwise the null left by the previous identifier would hide a
        // query that does not clear it.
        out = &command;
        EXPECT_FALSE(command.QueryGuid(other, &out));
        EXPECT_EQ(out, nullptr);
    }
}

TEST(MvcSubject, NotifiesInAttachOrderAndDetachRemovesEveryEntry)
{
    std::vector<Seen> journal;
    Recorder a("A", journal), b("B", journal);
    // Declared after the recorders and so destroyed before them: the model's destructor releases
    // whatever is still attached.
    mvc::MvcModel model;
    TestCommand message;

    model.Attach(&a);
    model.Attach(&b);
    model.Attach(&a);
    model.Attach(nullptr);
    // Two entries hold two references. The null attached above adds no entry, as the three lines
    // in the journal below confirm.
    EXPECT_EQ(a.refs, 2);
    model.Notify(nullptr, &message);
    EXPECT_EQ(journal, (std::vector<Seen>{{"A", 77, 0}, {"B", 77, 0}, {"A", 77, 0}}));

    // Takes out both entries of a and gives both references back, so the count goes from 2 to 0.
    // The event router differs here: its RemoveListener takes one entry at a time.
    model.Detach(&a);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 1);
    journal.clear();
    model.Notify(nullptr, &message);
    EXPECT_EQ(journal, (std::vector<Seen>{{"B", 77, 0}}));

    model.Detach(&a); // not attached any more: nothing happens
    EXPECT_EQ(a.refs, 0);
    model.Detach(&b);
}

TEST(MvcSubject, NotifySkipsTheGivenObserver)
{
    std::vector<Seen> journal;
    Recorder a("A", journal), b("B", journal), c("C", journal);
    mvc::MvcModel model;
    model.Attach(&a);
    model.Attach(&b);
    model.Attach(&c);
    TestCommand message;
    model.Notify(&b, &message);
    EXPECT_EQ(journal, (std::vector<Seen>{{"A", 77, 0}, {"C", 77, 0}}));
    model.Detach(&a);
    model.Detach(&b);
    model.Detach(&c);
}

TEST(MvcSubject, DestructorReleasesObserversFromLastToFirst)
{
    std::vector<std::string> released;
    struct Releasing : IObserver {
        std::string name;
        std::vector<std::string>* log;
        // The comma expression clears the pointer and then answers false, so this observer offers
        // no interface at all.
        bool QueryGuid(const GUID&, void** out) override { return *out = nullptr, false; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return log->push_back(name), 0; }
        void OnUpdate(ISubject*, IMessage*) override {}
    } a, b;
    a.name = "A", a.log = &released;
    b.name = "B", b.log = &released;
    {
        // The model ends with this block, while the observers and the log they write to live on.
        mvc::MvcModel model;
        model.Attach(&a);
        model.Attach(&b);
        model.Attach(&a);
    }
    EXPECT_EQ(released, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(MvcSubject, ObserversMayAttachAndDetachDuringARound)
{
    std::vector<Seen> journal;
    Recorder late("late", journal), victim("victim", journal);
    mvc::MvcModel model;
    struct Changer : IObserver {
        mvc::MvcModel* model;
        IObserver* attach;
        IObserver* detach;
        bool QueryGuid(const GUID&, void** out) override { return *out = nullptr, false; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        void OnUpdate(ISubject*, IMessage*) override
        {
            // The exchange empties the field before the call, so each change happens once and the
            // second round leaves the list alone.
            if (detach)
                model->Detach(std::exchange(detach, nullptr));
            if (attach)
                model->Attach(std::exchange(attach, nullptr));
        }
    } changer;
    changer.model = &model;
    changer.attach = &late;
    changer.detach = &victim;

    // The changer has to come before the victim: it detaches the victim while that one's turn in
    // the round is still ahead.
    model.Attach(&changer);
    model.Attach(&victim);
    TestCommand message;
    model.Notify(nullptr, &message);
    EXPECT_TRUE(journal.empty()); // the victim was detached, the late one comes next round
    EXPECT_EQ(victim.refs, 0);
    model.Notify(nullptr, &message);
    EXPECT_EQ(journal, (std::vector<Seen>{{"late", 77, 0}}));
    model.Detach(&late);
}

TEST(MvcSubject, EveryObserverMayLeaveDuringARoundAndNewOnesComeAfterwards)
{
    std::vector<Seen> journal;
    Recorder other("other", journal), next("next", journal);
    mvc::MvcModel model;
    // Detaches every observer, itself included, from inside the round; the round goes on safely
    // and the subject is usable afterwards.
    struct Leaver : IObserver {
        mvc::MvcModel* model;
        std::vector<IObserver*> all;
        int calls = 0;
        bool QueryGuid(const GUID&, void** out) override { return *out = nullptr, false; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        void OnUpdate(ISubject*, IMessage*) override
        {
            ++calls;
            // Walks the observer's own list and not the model's, so detaching cannot disturb this
            // loop. The leaver comes first and has thus lost its entry while its OnUpdate is still
            // running.
            for (IObserver* o : all)
                model->Detach(o);
        }
    } leaver;
    leaver.model = &model;
    leaver.all = {&leaver, &other};

    TestCommand message;
    model.Notify(nullptr, &message); // no observer yet: nothing happens
    model.Attach(&leaver);
    model.Attach(&other);
    model.Notify(nullptr, &message);
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(other.refs, 0);
    // Nobody is attached any more, so the call count stays at 1.
    model.Notify(nullptr, &message);
    EXPECT_EQ(leaver.calls, 1);

    // Attached, detached to none and attached again, over and over.
    for (int round = 0; round < 3; ++round) {
        model.Attach(&next);
        model.Notify(nullptr, &message);
        model.Detach(&next);
        model.Notify(nullptr, &message);
    }
    // Six notifications, but next was attached for only three of them.
    EXPECT_EQ(journal, (std::vector<Seen>(3, Seen{"next", 77, 0})));
    EXPECT_EQ(next.refs, 0);
}

TEST(MvcRefCount, PlainCountDestroysOnTheLastRelease)
{
    std::atomic<int> destroyed = 0;
    auto* model = new CountedModel<CRefCountImpl>(destroyed);
    // The count starts at zero, so a new model belongs to nobody until the first AddRef.
    EXPECT_EQ(model->AddRef(), 1u);
    EXPECT_EQ(model->AddRef(), 2u);
    EXPECT_EQ(model->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The answer 0 means that the model has been destroyed; the pointer must not be used after
    // this.
    EXPECT_EQ(model->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(MvcRefCount, AtomicCountIsDestroyedOnceWhenTwoThreadsReleaseTogether)
{
    // The overlap of the two releases depends on the scheduler, so many rounds are needed to make
    // a race likely to show.
    constexpr int kRounds = 300;
    std::atomic<int> destroyed = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto* model = new CountedModel<SafeRefCountImpl>(destroyed);
        // One reference for each thread, taken before either starts.
        model->AddRef();
        model->AddRef();
        std::latch start(2);
        auto release = [&] {
            // Each thread waits until both are here, which brings the two releases as close
            // together as possible.
            start.arrive_and_wait();
            model->Release();
        };
        std::thread t1(release), t2(release);
        // Both threads use the latch and the model pointer of this pass, so they must end before
        // the pass does.
        t1.join();
        t2.join();
    }
    // An exact comparison finds both faults: a model destroyed twice makes the number too high,
    // one never destroyed makes it too low.
    EXPECT_EQ(destroyed, kRounds);
}

TEST(MvcRefCount, SmartPtrTakesTheNewReferenceBeforeDroppingTheOld)
{
    std::atomic<int> destroyed = 0;
    auto* first = new CountedModel<SafeRefCountImpl>(destroyed);
    SmartPtr<CountedModel<SafeRefCountImpl>> p = first;
    // Releasing first would take the count from 1 to 0 and destroy the model before it could be
    // taken again.
    p = first; // the only reference assigned to itself must survive
    EXPECT_EQ(destroyed, 0);
    SmartPtr<CountedModel<SafeRefCountImpl>> q = p;
    p = new CountedModel<SafeRefCountImpl>(destroyed);
    EXPECT_EQ(destroyed, 0); // q still holds the first
    // Drops the last reference to the first model; p and q now share the second.
    q = p;
    EXPECT_EQ(destroyed, 1);
    // The second model now has three holders. Two let go below and nothing is destroyed, then the
    // last one releases it through the base type and the derived destructor still runs.
    SmartPtr<mvc::MvcModel> base = p; // converts to a base
    p.reset();
    q = nullptr;
    EXPECT_EQ(destroyed, 1);
    base.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(MvcCommand, DefaultsOfAFreshCommand)
{
    TestCommand command;
    EXPECT_EQ(command.GetStep(), 1);
    EXPECT_EQ(command.Execute(), 1);
    EXPECT_EQ(command.Unexecute(), 1);
    // Zero is kept as given and not replaced by the default of 1.
    command.SetStep(0);
    EXPECT_EQ(command.GetStep(), 0);
    std::wstring text;
    command.Sprint(text);
    EXPECT_EQ(text, L"test");
}

TEST(MvcCommand, HeapCommandBelongsToItsFirstReference)
{
    int destroyed = 0;
    {
        // The raw pointer is handed over here and needs no release of its own. The copy keeps the
        // command alive after the reset and destroys it at the end of the block.
        SmartPtr<mvc::MvcCommand> command = new TestCommand(&destroyed);
        SmartPtr<mvc::MvcCommand> copy = command;
        command.reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(MvcModel, PlainModelIsNotCounted)
{
    mvc::MvcModel model;
    EXPECT_EQ(model.AddRef(), 1u);
    EXPECT_EQ(model.Release(), 1u);
    // A second release in a row still answers 1 and leaves the stack object alone. Real counting
    // comes from a wrapper such as the one CountedModel derives from.
    EXPECT_EQ(model.Release(), 1u);
}

} // namespace
