#pragma once
// The change object of the view framework. A model that changes builds a command describing the
// change (type number and payload) and passes it to its observers as the message.
//
// The step flag tells undo stacks whether the command is undone and redone as a step of its own
// (non-zero, the default) or is carried along with its neighbours without being executed (zero).
// A command built on the stack is never released to zero; one built on the heap starts at count 0
// and belongs to whoever adds the first reference.
#include "tracing/mvc/refcount.h"
#include "tracing/mvc/subject.h"

#include <string>

inline constexpr GUID IID_MvcCommand = com::guid("{92627E6B-AC36-42D7-9720-B79DC327041C}");

namespace mvc {
class MvcCommand : public CRefCountImpl<IMessage> {
public:
    // Answers only the command identifier, with the command itself.
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_MvcCommand)
            *out = static_cast<MvcCommand*>(this);
        return *out != nullptr;
    }
    // The type number observers tell commands apart by.
    virtual unsigned GetTypeID() const = 0;
    // A one-line description.
    virtual void Sprint(std::wstring& out) = 0;
    ~MvcCommand() override = default;

    virtual int GetStep() const { return m_step; }
    virtual void SetStep(int step) { m_step = step; }
    virtual int Execute() { return 1; }
    virtual int Unexecute() { return 1; }

private:
    std::int32_t m_step = 1;
};
} // namespace mvc
