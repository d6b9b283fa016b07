// The command base and the batch: order of execution, ownership, texts, the class heap.
#include "modelspace_mfc/cmd/cmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the command base and the batch through steps that write to a shared journal when they are
// run, undone and destroyed, so one comparison of strings covers both order and lifetime. Tests
// that read the journal clear it first, as it outlives each of them.
std::vector<std::string> journal;

struct Step : phm::Cmd {
    explicit Step(std::string n) : name(std::move(n)) {}
    ~Step() override { journal.push_back("~" + name); }
    unsigned GetTypeID() const override { return 5000; }
    using phm::Cmd::Sprint;
    void Sprint(CString& out) override { out = name.c_str(); }
    int Execute() override
    {
        journal.push_back("do " + name);
        // The 0 from "B" must not reach the caller: the batch still runs "C" and returns 1, and
        // its undo calls "B" as well.
        return name == "B" ? 0 : 1; // a command that did nothing does not stop the batch
    }
    int Unexecute() override
    {
        journal.push_back("undo " + name);
        return 1;
    }
    std::string name;
};

} // namespace

TEST(CmdBatch, ExecutesInPushOrderAndUnexecutesInReverseAgainAndAgain)
{
    journal.clear();
    {
        auto* batch = new phm::CmdBatch(3);
        // The one reference held here is dropped by Release below. That destroys the batch and
        // with it the steps, which nobody else holds, so the journal ends with "~A", "~B", "~C".
        batch->AddRef();
        EXPECT_TRUE(batch->empty());
        for (const char* n : {"A", "B", "C"})
            batch->Push(new Step(n));
        EXPECT_EQ(batch->size(), 3u);
        EXPECT_EQ(batch->Execute(), 1);
        EXPECT_EQ(batch->Unexecute(), 1);
        EXPECT_EQ(batch->Execute(), 1);
        EXPECT_EQ(batch->GetTypeID(), 4097u);
        CString text;
        batch->Sprint(text);
        EXPECT_EQ(text, CString("Batch command"));
        std::wstring wide;
        batch->Sprint(wide);
        EXPECT_EQ(wide, L"Batch command");
        batch->Release();
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"do A", "do B", "do C", "undo C", "undo B", "undo A", "do A", "do B",
                                                 "do C", "~A", "~B", "~C"}));
}

TEST(CmdBatch, ACommandHeldElsewhereOutlivesTheBatch)
{
    journal.clear();
    auto* kept = new Step("K");
    kept->AddRef();
    {
        phm::CmdBatch batch; // a local command: never counted
        batch.Push(kept);
        // A null command is dropped, so the size stays 1.
        batch.Push(nullptr);
        EXPECT_EQ(batch.size(), 1u);
    }
    // The batch gave up its own reference at the end of the scope; the one taken by the test still
    // keeps the step alive.
    EXPECT_TRUE(journal.empty());
    kept->Release();
    EXPECT_EQ(journal, std::vector<std::string>{"~K"});
}

TEST(Cmd, TheBaseDoesNothingAndCommandsComeFromTheFamilyHeap)
{
    struct Bare : phm::Cmd {
        unsigned GetTypeID() const override { return 1; }
        using phm::Cmd::Sprint;
        void Sprint(CString& out) override { out = "bare"; }
    };
    auto* bare = new Bare;
    EXPECT_EQ(bare->Execute(), 0);
    EXPECT_EQ(bare->Unexecute(), 0);
    EXPECT_EQ(bare->GetStep(), 1);
    void* same = nullptr;
    EXPECT_TRUE(bare->QueryGuid(IID_MvcCommand, &same));
    EXPECT_EQ(same, static_cast<mvc::MvcCommand*>(bare));
    // The heap of the family is named after phm::Cmd (with this generation's namespace).
    EXPECT_STREQ(phm::Cmd::heap().id(), "phm::phm_mfc::Cmd");
    // A new command starts without a reference, so this pair takes the count to one and back,
    // which destroys the object.
    bare->AddRef();
    bare->Release();
}
