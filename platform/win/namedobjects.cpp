// Named events, mutexes and semaphores shared between processes (see named.h).
#include "platform/win/named.h"
#include "platform/win/namedshared.h"

#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace win {

namespace {

using named::atomic;
using named::SharedFilePtr;

// The signal lives in the object file. An auto-reset event's signal is taken when a wait finds
// it (compare-and-swap), so two processes never both consume one signal.
class NamedEvent final : public EventObject {
public:
    NamedEvent(SharedFilePtr file, bool manualReset) : EventObject(manualReset, false), file_(std::move(file)), manual_(manualReset) {}

    bool isPolled() const override { return true; }
    std::uint32_t* wakeWord() const override { return &file_->header().wake; }

    bool isSignaledLocked(DWORD) const override
    {
        if (claimed_ || tickets_ > 0)
            return true;
        auto state = atomic(file_->header().state);
        if (manual_)
            return state.load() != 0;
        std::int32_t expected = 1;
        if (state.compare_exchange_strong(expected, 0)) {
            claimed_ = true;
            return true;
        }
        return false;
    }

    bool satisfyLocked(DWORD) override
    {
        if (claimed_)
            claimed_ = false;
        else if (tickets_ > 0 && !(manual_ && atomic(file_->header().state).load() != 0))
            --tickets_;
        return false;
    }

    void unclaimLocked(DWORD) override
    {
        if (claimed_) {
            atomic(file_->header().state).store(1);
            claimed_ = false;
            named::changed(file_->header());
        }
    }

    void set() override
    {
        std::lock_guard guard(lock());
        atomic(file_->header().state).store(1);
        wakeWaitersLocked();
        named::changed(file_->header());
    }

    void reset() override
    {
        std::lock_guard guard(lock());
        atomic(file_->header().state).store(0);
        tickets_ = 0;
    }

    // Releases the waiters of this process; waiters in other processes may miss a pulse, as a
    // pulse is never certain to be seen on Windows either.
    void pulse() override
    {
        std::lock_guard guard(lock());
        atomic(file_->header().state).store(0);
        tickets_ = manual_ ? waiterCountLocked() : std::min<std::size_t>(1, waiterCountLocked());
        wakeWaitersLocked();
        named::changed(file_->header());
    }

private:
    SharedFilePtr file_;
    const bool manual_;
    mutable bool claimed_ = false;
    std::size_t tickets_ = 0;
};

// Ownership between processes is an exclusive flock on the owner file, held by the process while
// one of its threads owns the mutex; which thread owns it, and how often, the base class keeps.
// The owner's pid in the object file tells the next owner whether the last one released it: it
// alone decides "abandoned" whenever the flock is newly taken, because the base class's own flag
// only knows this process's threads and is stale once another process has owned the mutex since.
class NamedMutex final : public MutexObject {
public:
    NamedMutex(SharedFilePtr file, int ownerFd) : file_(std::move(file)), ownerFd_(ownerFd) {}

    bool isPolled() const override { return true; }
    std::uint32_t* wakeWord() const override { return &file_->header().wake; }

    bool isSignaledLocked(DWORD threadId) const override
    {
        if (!MutexObject::isSignaledLocked(threadId))
            return false; // another thread of this process owns it
        if (held_)
            return true;
        if (::flock(ownerFd_, LOCK_EX | LOCK_NB) != 0)
            return false;
        held_ = true;
        taken_ = true;
        previousOwner_ = atomic(file_->header().ownerPid).exchange(static_cast<std::int32_t>(::getpid()));
        return true;
    }

    bool satisfyLocked(DWORD threadId) override
    {
        bool abandoned = MutexObject::satisfyLocked(threadId); // also clears the base's flag
        if (taken_) {
            abandoned = previousOwner_ != 0; // its last owner ended without releasing it
            taken_ = false;
            previousOwner_ = 0;
        }
        return abandoned;
    }

    void unclaimLocked(DWORD) override
    {
        if (held_ && freeInProcessLocked()) {
            atomic(file_->header().ownerPid).store(previousOwner_);
            previousOwner_ = 0;
            taken_ = false;
            unlockLocked();
        }
    }

    bool release() override
    {
        if (!MutexObject::release())
            return false;
        std::lock_guard guard(lock());
        if (held_ && freeInProcessLocked()) {
            atomic(file_->header().ownerPid).store(0);
            unlockLocked();
        }
        return true;
    }

    void abandonLocked() override
    {
        MutexObject::abandonLocked();
        if (held_ && freeInProcessLocked())
            unlockLocked(); // the owner pid stays: the next owner is told it was abandoned
    }

private:
    bool freeInProcessLocked() const { return MutexObject::isSignaledLocked(0); }
    // Gives the flock back and tells the waiters of every process (and of this one: a wait for
    // this mutex alone sleeps on the word).
    void unlockLocked()
    {
        ::flock(ownerFd_, LOCK_UN);
        held_ = false;
        named::changed(file_->header());
    }

    SharedFilePtr file_;
    const int ownerFd_;
    mutable bool held_ = false;
    mutable bool taken_ = false; // the flock was taken by the pending wait
    mutable std::int32_t previousOwner_ = 0;
};

class NamedSemaphore final : public SemaphoreObject {
public:
    explicit NamedSemaphore(SharedFilePtr file) : SemaphoreObject(0, 1), file_(std::move(file)) {}

    bool isPolled() const override { return true; }
    std::uint32_t* wakeWord() const override { return &file_->header().wake; }

    bool isSignaledLocked(DWORD) const override
    {
        if (claimed_)
            return true;
        auto count = atomic(file_->header().state);
        std::int32_t c = count.load();
        while (c > 0) {
            if (count.compare_exchange_weak(c, c - 1)) {
                claimed_ = true;
                return true;
            }
        }
        return false;
    }

    bool satisfyLocked(DWORD) override
    {
        claimed_ = false;
        return false;
    }

    void unclaimLocked(DWORD) override
    {
        if (claimed_) {
            atomic(file_->header().state).fetch_add(1);
            claimed_ = false;
            named::changed(file_->header());
        }
    }

    bool release(LONG count, LONG* previous) override
    {
        std::lock_guard guard(lock());
        if (count <= 0)
            return false;
        const std::int32_t maximum = file_->header().maximum;
        auto state = atomic(file_->header().state);
        std::int32_t c = state.load();
        do {
            if (count > maximum - c)
                return false;
        } while (!state.compare_exchange_weak(c, c + count));
        if (previous)
            *previous = c;
        wakeWaitersLocked();
        named::changed(file_->header());
        return true;
    }

private:
    SharedFilePtr file_;
    mutable bool claimed_ = false;
};

std::shared_ptr<HandleObject> crossProcessObject(const NamedObjectRequest& req, bool& created, DWORD& error)
{
    named::Request r;
    r.name = req.name;
    r.kind = req.kind;
    r.openOnly = req.openOnly;
    switch (req.kind) {
    case ObjectKind::Event:
        r.init = [&req](named::Header& h) {
            h.flags = req.manualReset ? named::kManualReset : 0;
            h.state = req.initialState ? 1 : 0;
        };
        r.make = [](SharedFilePtr file, bool) -> std::shared_ptr<HandleObject> {
            bool manual = (file->header().flags & named::kManualReset) != 0;
            return std::make_shared<NamedEvent>(std::move(file), manual);
        };
        break;
    case ObjectKind::Mutex:
        r.make = [](SharedFilePtr file, bool) -> std::shared_ptr<HandleObject> {
            int fd = file->ownerFd();
            if (fd < 0)
                return nullptr;
            return std::shared_ptr<NamedMutex>(new NamedMutex(std::move(file), fd));
        };
        break;
    case ObjectKind::Semaphore:
        r.init = [&req](named::Header& h) {
            h.state = req.initialCount;
            h.maximum = req.maximumCount;
        };
        r.make = [](SharedFilePtr file, bool) -> std::shared_ptr<HandleObject> {
            return std::make_shared<NamedSemaphore>(std::move(file));
        };
        break;
    default:
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto object = named::acquire(r, created, error);
    if (object && created && req.kind == ObjectKind::Mutex && req.initialState) {
        auto mutex = std::static_pointer_cast<MutexObject>(object);
        const DWORD tid = GetCurrentThreadId();
        std::lock_guard guard(Waitable::lock());
        if (mutex->isSignaledLocked(tid))
            mutex->satisfyLocked(tid);
    }
    return object;
}

[[maybe_unused]] const bool g_installed = (installNamedObjects(), true);

} // namespace

void installNamedObjects() { setNamedObjectFactory(&crossProcessObject); }

} // namespace win
