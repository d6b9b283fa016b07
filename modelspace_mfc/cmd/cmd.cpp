// The command base and the batch.
#include "modelspace_mfc/cmd/cmd.h"

#include "platform/mfc/codepage.h"

template <>
ulvo::Heap& ulvo::HeapOwnerAllocator<phm::Cmd>::heap()
{
    static Heap* const h = new Heap("unknown"); // never destroyed: see heapowner.h
    return *h;
}

PHM_BEGIN_NAMESPACE

Cmd::~Cmd() = default;

// Gets the text from the CString overload, then widens it from Windows-1251; each UTF-16 unit
// becomes one wchar_t.
void Cmd::Sprint(std::wstring& out)
{
    CString text;
    Sprint(text);
    const std::u16string wide = cp1251::toUtf16(text.view());
    out.assign(wide.begin(), wide.end());
}

CmdBatch::CmdBatch(int reserve)
{
    // A negative count would become a huge size_t in the cast.
    if (reserve > 0)
        m_cmds.reserve(static_cast<std::size_t>(reserve));
}

// Gives back the reference Push took on each command.
CmdBatch::~CmdBatch()
{
    for (Cmd* cmd : m_cmds)
        cmd->Release();
}

// Null is ignored, so the loops can call every entry unchecked.
void CmdBatch::Push(Cmd* cmd)
{
    if (!cmd)
        return;
    cmd->AddRef();
    m_cmds.push_back(cmd);
}

void CmdBatch::Sprint(CString& out) { out = "Batch command"; }

int CmdBatch::Execute()
{
    for (Cmd* cmd : m_cmds)
        cmd->Execute();
    return 1;
}

// Undoes in reverse, so A, B, C is taken back as C, B, A and each command finds the state it left.
int CmdBatch::Unexecute()
{
    for (auto it = m_cmds.rbegin(); it != m_cmds.rend(); ++it)
        (*it)->Unexecute();
    return 1;
}

PHM_END_NAMESPACE
