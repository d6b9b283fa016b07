// The undo and redo history of a document model: recording, the limit, undo and redo across
// commands carried along without a step of their own, failed commands, and who releases what.
#include "tracing/mvc/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A command that writes what happened to it into a shared journal ("+A" executed, "-A" undone,
// "~A" destroyed).
class JournalCommand : public mvc::MvcCommand {
public:
    JournalCommand(std::string name, std::vector<std::string>& journal, bool step = true, bool fails = false)
        : m_name(std::move(name)), m_journal(journal), m_fails(fails)
    {
        SetStep(step ? 1 : 0);
    }
    ~JournalCommand() override { m_journal.push_back("~" + m_name); }
    unsigned GetTypeID() const override { return 1; }
    void Sprint(std::wstring& out) override { out.assign(m_name.begin(), m_name.end()); }
    int Execute() override
    {
        m_journal.push_back("+" + m_name);
        return m_fails ? 0 : 1;
    }
    int Unexecute() override
    {
        m_journal.push_back("-" + m_name);
        return 1;
    }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    bool m_fails;
};

std::string nameOf(mvc::MvcCommand* command)
{
    return command ? static_cast<JournalCommand*>(command)->name() : std::string("null");
}

class TransactionTest : public ::testing::Test {
protected:
    // A heap command the transaction will own once it records it.
    JournalCommand* make(const std::string& name, bool step = true, bool fails = false)
    {
        return new JournalCommand(name, journal, step, fails);
    }
    std::vector<std::string> taken()
    {
        std::vector<std::string> out;
        out.swap(journal);
        return out;
    }

    std::vector<std::string> journal;
    mvc::ITransactionImpl stack;
};

using Journal = std::vector<std::string>;

} // namespace

TEST_F(TransactionTest, EmptyStacksAnswerNullAndChangeNothing)
{
    EXPECT_EQ(stack.undo(), nullptr);
    EXPECT_EQ(stack.redo(), nullptr);
    EXPECT_EQ(stack.nextUndo(), nullptr);
    EXPECT_EQ(stack.nextRedo(), nullptr);
    EXPECT_TRUE(taken().empty());
}

TEST_F(TransactionTest, AfterOneThousandAndTwentyFiveRecordsTheNewestOneThousandAndTwentyFourStay)
{
    for (int i = 0; i < 1025; ++i)
        ASSERT_EQ(stack.execute(make("c" + std::to_string(i))), 1);
    EXPECT_EQ(stack.undoCount(), 1024u);
    const Journal j = taken();
    ASSERT_EQ(j.size(), 1026u) << "1025 executions and one release";
    EXPECT_EQ(j[1024], "+c1024");
    EXPECT_EQ(j[1025], "~c0") << "the oldest goes as the newest comes";
    EXPECT_EQ(nameOf(stack.nextUndo()), "c1024");
}

TEST_F(TransactionTest, ANewRecordEmptiesTheRedoStackAndReleasesWhatWasThere)
{
    stack.execute(make("A"));
    stack.execute(make("B"));
    EXPECT_EQ(nameOf(stack.undo()), "B");
    EXPECT_EQ(nameOf(stack.nextRedo()), "B");
    stack.execute(make("C"));
    EXPECT_EQ(stack.nextRedo(), nullptr);
    EXPECT_EQ(stack.redoCount(), 0u);
    EXPECT_EQ(taken(), (Journal{"+A", "+B", "-B", "+C", "~B"}));
    EXPECT_EQ(nameOf(stack.nextUndo()), "C");
}

TEST_F(TransactionTest, CommandsWithoutAStepOfTheirOwnTravelWithTheNextOneAndAreNeverRun)
{
    stack.execute(make("A"));
    stack.execute(make("B"));
    stack.execute(make("hidden", false));
    taken();

    // Undo moves the hidden command to the redo stack unrun and undoes B in the same call.
    EXPECT_EQ(nameOf(stack.undo()), "B");
    EXPECT_EQ(taken(), (Journal{"-B"}));
    EXPECT_EQ(nameOf(stack.nextRedo()), "B");
    EXPECT_EQ(stack.redoCount(), 2u);

    // Redo redoes B and leaves the hidden command on the redo stack.
    EXPECT_EQ(nameOf(stack.redo()), "B");
    EXPECT_EQ(taken(), (Journal{"+B"}));
    EXPECT_EQ(nameOf(stack.nextRedo()), "hidden");

    // The next redo moves it back unrun; with nothing further to redo it answers null.
    EXPECT_EQ(stack.redo(), nullptr);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(nameOf(stack.nextUndo()), "hidden");
    EXPECT_EQ(stack.nextRedo(), nullptr);
}

TEST_F(TransactionTest, AFailedCommandIsNeitherRecordedNorReleased)
{
    stack.execute(make("A"));
    stack.undo();
    taken();
    JournalCommand* failing = make("F", true, true);
    failing->AddRef(); // the caller's reference decides its life
    EXPECT_EQ(stack.execute(failing), 0);
    EXPECT_EQ(taken(), (Journal{"+F"}));
    EXPECT_EQ(stack.nextUndo(), nullptr);
    EXPECT_EQ(nameOf(stack.nextRedo()), "A") << "the redo stack is left as it was";
    failing->Release();
    EXPECT_EQ(taken(), (Journal{"~F"}));
}

TEST_F(TransactionTest, ClearingAndDestructionReleaseEveryCommandFromTheTopDown)
{
    stack.execute(make("A"));
    stack.execute(make("B"));
    stack.execute(make("C"));
    stack.undo();
    taken();
    stack.clearStacks();
    EXPECT_EQ(taken(), (Journal{"~B", "~A", "~C"}));
    EXPECT_EQ(stack.nextUndo(), nullptr);
    EXPECT_EQ(stack.nextRedo(), nullptr);

    std::vector<std::string> journal2;
    {
        mvc::ITransactionImpl local;
        local.execute(new JournalCommand("X", journal2));
        local.execute(new JournalCommand("Y", journal2));
    }
    EXPECT_EQ(journal2, (Journal{"+X", "+Y", "~Y", "~X"}));
}
