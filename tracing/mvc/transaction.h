#pragma once
// The undo and redo history of a document model of the view framework.
//
// A model derives from ITransactionImpl and runs its edits as commands through execute(); its frame
// asks undo(), redo() and, to enable its actions, nextUndo() and nextRedo(). Each stack entry holds
// one reference to its command.
//
// A command whose step flag is clear travels with its neighbours: undo moves it to the redo stack
// without running it and undoes the next command in the same call; redo moves it back and redoes
// the next one. The stacks belong to the model's thread; there is no locking.
#include "tracing/mvc/command.h"

#include <deque>

namespace mvc {

class ITransaction {
public:
    // Releases every command of both stacks.
    virtual void clearStacks() = 0;
    // Puts an executed command on top of the undo stack (dropping the oldest past the limit) and
    // empties the redo stack; answers 1.
    virtual int record(MvcCommand* command) = 0;
    // Runs the command; records it when it succeeded. Answers what record answered, or 0 when the
    // command failed (it is then neither recorded nor released here).
    virtual int execute(MvcCommand* command) = 0;
    // The command undone or redone (the first with its step flag set), or null.
    virtual MvcCommand* undo() = 0;
    virtual MvcCommand* redo() = 0;
    // The top of each stack without taking it off, or null.
    virtual MvcCommand* nextUndo() = 0;
    virtual MvcCommand* nextRedo() = 0;

protected:
    ~ITransaction() = default;
};

class ITransactionImpl : public ITransaction {
public:
    // The most commands the undo stack keeps.
    static constexpr int kDefaultLimit = 1024;

    ITransactionImpl() = default;
    ITransactionImpl(const ITransactionImpl&) = delete;
    ITransactionImpl& operator=(const ITransactionImpl&) = delete;
    virtual ~ITransactionImpl() { releaseAll(); }

    void clearStacks() override { releaseAll(); }

    int record(MvcCommand* command) override
    {
        if (!command)
            return 0;
        command->AddRef();
        m_undo.push_back(command);
        while (static_cast<int>(m_undo.size()) > m_limit) {
            MvcCommand* oldest = m_undo.front();
            m_undo.pop_front();
            oldest->Release();
        }
        releaseFromTop(m_redo);
        return 1;
    }

    int execute(MvcCommand* command) override
    {
        if (!command || command->Execute() == 0)
            return 0;
        return record(command);
    }

    MvcCommand* undo() override
    {
        while (!m_undo.empty()) {
            MvcCommand* command = m_undo.back();
            m_undo.pop_back();
            const bool step = command->GetStep() != 0;
            if (step)
                command->Unexecute();
            m_redo.push_back(command);
            if (step)
                return command;
        }
        return nullptr;
    }

    MvcCommand* redo() override
    {
        while (!m_redo.empty()) {
            MvcCommand* command = m_redo.back();
            m_redo.pop_back();
            const bool step = command->GetStep() != 0;
            if (step)
                command->Execute();
            m_undo.push_back(command); // the limit applies to new records only
            if (step)
                return command;
        }
        return nullptr;
    }

    MvcCommand* nextUndo() override { return m_undo.empty() ? nullptr : m_undo.back(); }
    MvcCommand* nextRedo() override { return m_redo.empty() ? nullptr : m_redo.back(); }

    int limit() const { return m_limit; }
    void setLimit(int limit) { m_limit = limit > 0 ? limit : 1; }
    std::size_t undoCount() const { return m_undo.size(); }
    std::size_t redoCount() const { return m_redo.size(); }

private:
    static void releaseFromTop(std::deque<MvcCommand*>& stack)
    {
        while (!stack.empty()) {
            MvcCommand* command = stack.back();
            stack.pop_back();
            command->Release();
        }
    }
    void releaseAll()
    {
        releaseFromTop(m_undo);
        releaseFromTop(m_redo);
    }

    std::int32_t m_limit = kDefaultLimit;
    std::deque<MvcCommand*> m_undo;
    std::deque<MvcCommand*> m_redo;
};

} // namespace mvc
