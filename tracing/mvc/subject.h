#pragma once
// Subjects (models) and observers (views). A subject tells its observers about a change by
// passing them a message, synchronously and in attach order; the observer decides from the
// message's type number what changed.
#include "tracing/mvc/queryguid.h"

#include <algorithm>
#include <memory>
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

// An observer whose owner keeps it alive: it counts no references and answers only IObserver.
class OwnedObserver : public IObserver {
public:
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = id == IID_IObserver ? static_cast<IObserver*>(this) : nullptr;
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    ~OwnedObserver() = default;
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
// A subject without observers holds no list (one pointer): models are many, observers few.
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
        if (!m_list)
            m_list = std::make_unique<List>();
        observer->AddRef();
        m_list->observers.push_back(observer);
    }

    void Detach(IObserver* observer) override
    {
        if (!observer || !m_list)
            return;
        std::vector<IObserver*>& observers = m_list->observers;
        int removed = 0;
        if (m_list->notifying > 0) {
            // Iteration by index is running: leave holes, closed when the outermost round ends.
            for (IObserver*& entry : observers) {
                if (entry == observer) {
                    entry = nullptr;
                    ++removed;
                }
            }
            m_list->holes = m_list->holes || removed > 0;
        } else {
            const auto end = std::remove(observers.begin(), observers.end(), observer);
            removed = static_cast<int>(observers.end() - end);
            observers.erase(end, observers.end());
            if (observers.empty())
                m_list.reset();
        }
        for (int i = 0; i < removed; ++i)
            observer->Release();
    }

    void Notify(IObserver* except, IMessage* message) override
    {
        if (!m_list)
            return;
        // The list stays while a round runs: it is given back only outside every round.
        struct Round {
            ISubjectImpl& s;
            explicit Round(ISubjectImpl& subject) : s(subject) { ++s.m_list->notifying; }
            ~Round()
            {
                List& list = *s.m_list;
                if (--list.notifying == 0 && list.holes) {
                    std::erase(list.observers, nullptr);
                    list.holes = false;
                    if (list.observers.empty())
                        s.m_list.reset();
                }
            }
        } round(*this);
        const std::size_t count = m_list->observers.size();
        for (std::size_t i = 0; i < count; ++i) {
            IObserver* observer = m_list->observers[i];
            if (observer && observer != except)
                observer->OnUpdate(this, message);
        }
    }

    ~ISubjectImpl() override
    {
        if (!m_list)
            return;
        for (auto it = m_list->observers.rbegin(); it != m_list->observers.rend(); ++it) {
            if (*it)
                (*it)->Release();
        }
    }

protected:
    ISubjectImpl() = default;
    ISubjectImpl(const ISubjectImpl&) = delete;
    ISubjectImpl& operator=(const ISubjectImpl&) = delete;

private:
    struct List {
        std::vector<IObserver*> observers;
        int notifying = 0;
        bool holes = false;
    };
    std::unique_ptr<List> m_list;
};
