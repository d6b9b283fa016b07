#pragma once
// Subjects (models) and observers (views). A subject tells its observers about a change by
// passing them a message, synchronously and in attach order; the observer decides from the
// message's type number what changed.
#include "tracing/mvc/queryguid.h"

#include <algorithm>
#include <vector>

inline constexpr GUID IID_ISubject = com::guid("{6D2A25C1-BE4A-4F2C-9CD2-E461B7D0DA49}");
inline constexpr GUID IID_IObserver = com::guid("{92FC248C-8324-4580-99F2-425959FB01E2}");

// The abstract message passed to observers (the framework's only implementation is the command,
// mvc/command.h).
class IMessage : public IQueryGuid, public IRefCount {
protected:
    ~IMessage() = default;
};

class ISubject;

class IObserver : public IQueryGuid, public IRefCount {
public:
    virtual void OnUpdate(ISubject* subject, IMessage* message) = 0;

protected:
    ~IObserver() = default;
};

class ISubject : public IQueryGuid, public IRefCount {
public:
    virtual void Attach(IObserver* observer) = 0;
    virtual void Detach(IObserver* observer) = 0;
    virtual void Notify(IObserver* except, IMessage* message) = 0;
    virtual ~ISubject() = default;
};

// The observer list of a subject.
// - Attach: a null observer is ignored; otherwise the observer gets a reference and is appended.
//   The same observer attached twice has two entries and is notified twice.
// - Detach: removes every entry of the observer, one Release per entry; others keep their order.
// - Notify: calls OnUpdate(this, message) on every entry in attach order, skipping entries equal
//   to `except` (null skips none). Nothing is queued and no reference is taken on the message.
// - The destructor releases the observers from the last to the first.
// No lock: attach, detach and notify of one subject happen on one thread, and the caller keeps
// the subject alive while it notifies. An observer may attach
// or detach observers of the same subject from inside OnUpdate: one detached during the round is
// not called any more, one attached during the round is called from the next round on.
class ISubjectImpl : public ISubject {
public:
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_ISubject || id == IID_IQueryGuid)
            *out = static_cast<ISubject*>(this);
        else if (id == IID_IRefCount)
            *out = static_cast<IRefCount*>(this);
        return *out != nullptr;
    }

    void Attach(IObserver* observer) override
    {
        if (!observer)
            return;
        observer->AddRef();
        m_observers.push_back(observer);
    }

    void Detach(IObserver* observer) override
    {
        if (!observer)
            return;
        int removed = 0;
        if (m_notifying > 0) {
            // Iteration by index is running: leave holes, closed when the outermost round ends.
            for (IObserver*& entry : m_observers) {
                if (entry == observer) {
                    entry = nullptr;
                    ++removed;
                }
            }
            m_holes = m_holes || removed > 0;
        } else {
            const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
            removed = static_cast<int>(m_observers.end() - end);
            m_observers.erase(end, m_observers.end());
        }
        for (int i = 0; i < removed; ++i)
            observer->Release();
    }

    void Notify(IObserver* except, IMessage* message) override
    {
        struct Round {
            ISubjectImpl& s;
            explicit Round(ISubjectImpl& subject) : s(subject) { ++s.m_notifying; }
            ~Round()
            {
                if (--s.m_notifying == 0 && s.m_holes) {
                    std::erase(s.m_observers, nullptr);
                    s.m_holes = false;
                }
            }
        } round(*this);
        const std::size_t count = m_observers.size();
        for (std::size_t i = 0; i < count; ++i) {
            IObserver* observer = m_observers[i];
            if (observer && observer != except)
                observer->OnUpdate(this, message);
        }
    }

    ~ISubjectImpl() override
    {
        for (auto it = m_observers.rbegin(); it != m_observers.rend(); ++it) {
            if (*it)
                (*it)->Release();
        }
    }

protected:
    ISubjectImpl() = default;
    ISubjectImpl(const ISubjectImpl&) = delete;
    ISubjectImpl& operator=(const ISubjectImpl&) = delete;

private:
    std::vector<IObserver*> m_observers;
    int m_notifying = 0;
    bool m_holes = false;
};
