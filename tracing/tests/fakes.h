#pragma once
// Doubles for the tracing library's tests: a clock that tests move by hand, a page space that
// records what pages and tables tell it, an observer that records its notifications, and a handle
// link.
#include "tracing/localclock.h"
#include "tracing/modelhost.h"
#include "tracing/modellink.h"
#include "tracing/mvc/command.h"
#include "tracing/mvc/subject.h"
#include "tracing/notifications.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <string>
#include <vector>

namespace traceulvo::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalTicks start = joinTicks({2024, 1, 2, 9, 5, 30, 250})) : m_now(start)
    {
        setClock(this);
    }
    ~FakeClock() override { setClock(nullptr); }
    LocalTicks now() const override { return m_now.load(); }
    void set(const LocalFields& f) { m_now = joinTicks(f); }
    void advance(LocalTicks ticks) { m_now += ticks; }

private:
    std::atomic<LocalTicks> m_now;
};

// One notification as an observer saw it: who saw it, its type and its index or mask.
struct Seen {
    std::string who;
    unsigned type = 0;
    int index = 0;
    bool operator==(const Seen&) const = default;
};

inline int payloadOf(IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    if (!command)
        return 0;
    if (command->GetTypeID() == NotifyPageUpdate::TypeId)
        return static_cast<NotifyPageUpdate*>(command)->index();
    if (command->GetTypeID() == NotifySpaceChangeProperty::TypeId)
        return static_cast<int>(static_cast<NotifySpaceChangeProperty*>(command)->mask());
    return 0;
}

inline unsigned typeOf(IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    return command ? command->GetTypeID() : 0;
}

// An uncounted observer that appends what it sees to a shared journal.
class Recorder final : public IObserver {
public:
    Recorder(std::string name, std::vector<Seen>& journal) : m_name(std::move(name)), m_journal(journal) {}
    bool QueryGuid(const GUID& id, void** out) override
    {
        *out = nullptr;
        if (id == IID_IObserver || id == IID_IQueryGuid)
            *out = static_cast<IObserver*>(this);
        return *out != nullptr;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void OnUpdate(ISubject*, IMessage* message) override
    {
        m_journal.push_back({m_name, typeOf(message), payloadOf(message)});
    }
    int refs = 0;

private:
    std::string m_name;
    std::vector<Seen>& m_journal;
};

// A page space reduced to what pages and tables need of it.
class FakeHost final : public ModelHost {
public:
    struct Line {
        DWORD threadId;
        QString source;
        QString text;
        bool operator==(const Line&) const = default;
    };

    explicit FakeHost(std::vector<Seen>* journal = nullptr) : m_journal(journal) {}

    void addLivePage(PageModel* page) override { livePages.insert(page); }
    void removeLivePage(PageModel* page) override { livePages.remove(page); }
    void addLiveTable(TableModel* table) override { liveTables.insert(table); }
    void removeLiveTable(TableModel* table) override { liveTables.remove(table); }
    void notifySpace(mvc::MvcCommand& command) override
    {
        if (m_journal)
            m_journal->push_back({"space", command.GetTypeID(), payloadOf(&command)});
        spaceCommands.push_back(command.GetTypeID());
    }
    bool logsToFile() const override { return logging; }
    void writeLogLine(DWORD threadId, const QString& source, const QString& text) override
    {
        lines.push_back({threadId, source, text});
    }

    bool logging = true;
    QSet<PageModel*> livePages;
    QSet<TableModel*> liveTables;
    std::vector<unsigned> spaceCommands;
    std::vector<Line> lines;

private:
    std::vector<Seen>* m_journal;
};

template <class Model>
class TestLink final : public ModelLink<Model> {
public:
    explicit TestLink(Model* model) : ModelLink<Model>(model) {}
};

} // namespace traceulvo::test
