#pragma once
// A viewer for tests: records what the trace thread hands it, and can hold the trace thread in
// its detach (a viewer that hangs while the trace thread ends).
#include "tracing/viewerfeed.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace traceulvo::test {

struct ViewerJournal {
    std::mutex mutex;
    std::condition_variable changed;
    ViewerAttach attached;
    std::shared_ptr<const ViewerUpdate> all;
    std::vector<std::shared_ptr<const ViewerUpdate>> updates;
    int detaches = 0;
    int made = 0;
    // What the viewers answer to pagesWhileHidden.
    bool pagesWhileHidden = true;
    // While set, detach waits until it is cleared.
    bool holdDetach = false;
    bool inDetach = false;

    void release()
    {
        std::lock_guard lock(mutex);
        holdDetach = false;
        changed.notify_all();
    }
};

class FakeViewer final : public IViewer {
public:
    explicit FakeViewer(std::shared_ptr<ViewerJournal> journal) : m_journal(std::move(journal)) {}

    bool pagesWhileHidden() const override { return m_journal->pagesWhileHidden; }

    void attach(const ViewerAttach& frame, std::shared_ptr<const ViewerUpdate> all) override
    {
        std::lock_guard lock(m_journal->mutex);
        m_journal->attached = frame;
        m_journal->all = std::move(all);
        m_journal->changed.notify_all();
    }
    void update(std::shared_ptr<const ViewerUpdate> changes) override
    {
        std::lock_guard lock(m_journal->mutex);
        m_journal->updates.push_back(std::move(changes));
        m_journal->changed.notify_all();
    }
    void detach() override
    {
        std::unique_lock lock(m_journal->mutex);
        ++m_journal->detaches;
        m_journal->inDetach = true;
        m_journal->changed.notify_all();
        m_journal->changed.wait(lock, [this] { return !m_journal->holdDetach; });
        m_journal->inDetach = false;
    }

private:
    std::shared_ptr<ViewerJournal> m_journal;
};

// Installs a factory of fake viewers for the life of the object.
class FakeViewerFactory {
public:
    FakeViewerFactory() : journal(std::make_shared<ViewerJournal>())
    {
        setViewerFactory([j = journal]() -> std::unique_ptr<IViewer> {
            {
                std::lock_guard lock(j->mutex);
                ++j->made;
            }
            return std::make_unique<FakeViewer>(j);
        });
    }
    ~FakeViewerFactory() { setViewerFactory({}); }

    std::shared_ptr<ViewerJournal> journal;
};

} // namespace traceulvo::test
