#pragma once
// The base of every command of the model space (and of the commands viewers derive for their own
// documents) and the batch that makes one undo step of several.
//
// A command is at once the change that an undo transaction executes and unexecutes and the
// message a subject hands its observers, who tell commands apart by GetTypeID. Every command
// object of the family comes from the private heap of phm::Cmd. A command built with new starts
// at count 0 and belongs to whoever adds the first reference; one built on the stack is never
// counted. Commands are used on the thread that owns the space.
#include "core/types/heapowner.h"
#include "modelspace_mfc/generation.h"
#include "platform/mfc/cstring.h"
#include "tracing/mvc/command.h"

#include <algorithm>
#include <cstddef>
#include <vector>

PHM_BEGIN_NAMESPACE
class Cmd;
PHM_END_NAMESPACE

// One heap for the whole family, in this library: commands that other libraries derive, make
// and delete go to it too.
namespace ulvo {
template <>
PHM_API Heap& HeapOwnerAllocator<phm::Cmd>::heap();
}

PHM_BEGIN_NAMESPACE

class PHM_API Cmd : public mvc::MvcCommand, public ulvo::HeapOwnerAllocator<Cmd> {
public:
    Cmd() = default;
    ~Cmd() override;

    using ulvo::HeapOwnerAllocator<Cmd>::operator new;
    using ulvo::HeapOwnerAllocator<Cmd>::operator delete;

    unsigned GetTypeID() const override = 0;
    // The command's one-line text (replaces `out`), 8-bit.
    virtual void Sprint(CString& out) = 0;
    // The same text for the view framework.
    void Sprint(std::wstring& out) override;

    // 0: nothing done (a transaction records a command only when Execute answers non-zero).
    int Execute() override { return 0; }
    int Unexecute() override { return 0; }

private:
    Cmd(const Cmd&) = delete;
    Cmd& operator=(const Cmd&) = delete;
};

// The one-line text of a kind of command, as a template argument.
template <std::size_t N>
struct CmdText {
    constexpr CmdText(const char (&text)[N]) { std::copy_n(text, N, m_text); }
    char m_text[N];
};

// A kind of command: its type number `Id` (m_nID, GetTypeID) and its text `Text` (Sprint), over
// `Base` (Cmd, or a base of its own whose constructors it passes on). A kind declares only what
// it carries and does:
//
//     class CmdModelActivate : public CmdKind<CmdModelBase, 4102, "Activate phModel"> {
//     public:
//         explicit CmdModelActivate(Model* model) : CmdKind(model) {}
//     };
template <class Base, unsigned Id, CmdText Text>
class CmdKind : public Base {
public:
    static constexpr unsigned m_nID = Id;
    unsigned GetTypeID() const override { return Id; }
    using Cmd::Sprint;
    void Sprint(CString& out) override { out = Text.m_text; }

protected:
    using Base::Base;
};

// Commands executed and unexecuted as one step: in push order, and back in the reverse order.
class PHM_API CmdBatch : public Cmd {
public:
    static constexpr unsigned m_nID = 4097;

    // Reserves room for `reserve` commands (none for 0).
    explicit CmdBatch(int reserve = 0);
    ~CmdBatch() override;

    // Appends a command; the batch holds a reference to it from now on (a command nobody else
    // holds goes with the batch).
    void Push(Cmd* cmd);
    bool empty() const { return m_cmds.empty(); }
    std::size_t size() const { return m_cmds.size(); }

    unsigned GetTypeID() const override { return m_nID; }
    using Cmd::Sprint;
    void Sprint(CString& out) override;
    // Every command's Execute in push order, whatever they answer; answers 1.
    int Execute() override;
    // Every command's Unexecute in reverse order; answers 1.
    int Unexecute() override;

private:
    std::vector<Cmd*> m_cmds;
};

PHM_END_NAMESPACE
