#pragma once
// The process's trace thread and everything the tracing API and the handles need of it.
//
// One TraceThread object per process holds the tracer lock, the registries of page and table
// handles and the current run of the trace thread. The trace thread starts at the first page
// creation (a root page, a thread page or the common page) and ends when the last owning page
// handle is released; it owns the page space and the frame (mainframe.h), reached only through
// the two queues and window requests to the frame: setters are posted, creation and destruction
// of pages and tables are sent and awaited.
//
// Lock order: the tracer lock, then a queue lock. Callers hold the tracer lock while they wait
// for a sent request, so the trace thread never takes it; while they wait they serve no message
// sent to their own thread (its handler could trace and wait for the lock they hold). A page or table ends only inside such
// a request, or when the trace thread ends while the ending caller holds the lock; handles read
// their model pointer atomically and use it only under the lock.
//
// The end waits at most 20 s (scaled by the time scale). A thread that has not ended by then is
// abandoned: its handles go dead at once, their deletion waits for its end, and a new trace
// thread starts only after it has ended (a start waits up to 20 s more for it, else fails).
#include "tracing/mainframe.h"
#include "tracing/pendingqueue.h"
#include "tracing/pendingrecords.h"
#include "tracing/pointerset.h"
#include "tracing/tracecolor.h"

#include "platform/win/wintypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ulvo {
class ITracePage;
class ITraceTable;
} // namespace ulvo

namespace traceulvo {

class PageModel;
class PendingReport;
class ProxyTracePage;
class TableModel;
class ProxyTraceTable;
class TraceRun;

class TraceThread {
public:
    // The longest wait for the trace thread's end (before the time scale).
    static constexpr DWORD kEndWait = 20000;

    static TraceThread& instance();

    // ---- messages (any thread)
    // Whether messages are taken now (a trace thread runs and logging is on); read without a
    // lock, so callers skip converting texts that would be dropped.
    bool acceptsMessages() const { return m_logging.on(); }
    // One message into the common page, the calling thread's page, or the handle's page.
    void traceCommon(const QString& text, const QString& text2, ulvo::TraceColor color);
    void traceThread(const QString& text, const QString& text2, ulvo::TraceColor color);
    void tracePage(ProxyTracePage* handle, const QString& text, const QString& text2,
                   ulvo::TraceColor color);

    // ---- Qt's message log (any thread)
    // The most lines of Qt's log kept between two deliveries; more are counted and dropped.
    static constexpr std::size_t kQtLineLimit = 4096;
    // Keeps a line of Qt's message log for the common page until the trace thread's next
    // delivery (within 100 ms). Takes no tracer lock: the line may come from code that holds it.
    // Dropped while messages are not taken, and on the trace thread itself, whose own
    // diagnostics (a log file that cannot be written, say) must not feed the trace they are about.
    void queueQtLine(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // ---- pages (any thread)
    ulvo::ITracePage* createRootPage(int capacity, const QString& name, HICON icon);
    ulvo::ITracePage* createThreadPage(int capacity, const QString& name, HICON icon);
    ulvo::ITracePage* createChildPage(ProxyTracePage* parent, int capacity, const QString& name,
                                      HICON icon);
    ulvo::ITracePage* findPage(const QString& name, QChar separator);
    ulvo::ITracePage* commonPage();
    ulvo::ITracePage* threadPage(DWORD threadId);
    QString pageName(ProxyTracePage* handle);
    QString pageFullName(ProxyTracePage* handle, QChar separator);
    void renamePage(ProxyTracePage* handle, const QString& name);
    void setPageIcon(ProxyTracePage* handle, HICON icon);
    // Releases and deletes the handle; the release of the last owning handle ends the thread.
    void releasePage(ProxyTracePage* handle);

    // ---- tables (any thread)
    ulvo::ITraceTable* createTable(ProxyTracePage* page);
    ulvo::ITraceTable* pageTable(ProxyTracePage* page);
    // kind: TransportMsgTable::Kind. Names, suffixes and removals are queued whenever the thread
    // runs, values only while logging is on.
    void queueTableUpdate(ProxyTraceTable* handle, int kind, int item, const QString& text);
    QList<int> tableItems(ProxyTraceTable* handle);
    void releaseTable(ProxyTraceTable* handle);

    // ---- viewer requests (any thread; dropped while no trace thread runs)
    void postRequest(UINT message, WPARAM wParam);
    void setCaption(const QString& caption);
    // The frame gets a copy of the icon; the caller keeps its own.
    void setTrayIcon(HICON icon);
    bool isLogging() const { return m_logging.on(); }
    bool isVisible() const { return m_visible.on(); }

    // ---- for tests
    bool isRunning();
    // Runs `call` on the trace thread and waits for it; false when no trace thread runs.
    bool callOnTraceThread(const TraceCall& call);
    // Has everything queued so far delivered to its pages; false when no trace thread runs.
    bool deliverNow();
    // The queue limit of the next trace thread's page space.
    static void setQueueLimit(std::size_t limit);

    // A flag readers check without a lock and only the current run may change: the run's
    // generation and the value share one word, so a run that was abandoned cannot set it.
    class Gate {
    public:
        bool on() const { return m_word.load(std::memory_order_relaxed) & 1; }
        void open(std::uint64_t generation) { m_word.store(generation << 1, std::memory_order_relaxed); }
        void close() { m_word.store(0, std::memory_order_relaxed); }
        void set(std::uint64_t generation, bool on);

    private:
        std::atomic<std::uint64_t> m_word{0};
    };

private:
    friend class TraceRun;
    TraceThread();

    enum class Start { Running, Failed, CannotCreate };
    Start startLocked(bool& startedNow);
    void endLocked();
    bool reapAbandonedLocked(DWORD wait);
    // The handle's model when the handle belongs to the running trace thread.
    PageModel* liveLocked(ProxyTracePage* handle) const;
    TableModel* liveLocked(ProxyTraceTable* handle) const;
    void pushMessageLocked(PageModel* page, std::unique_ptr<PendingReport> report);
    // A new handle on a live table of the current run, registered.
    ulvo::ITraceTable* newTableHandleLocked(TableModel* table);
    ulvo::ITracePage* createTopPage(bool threadPage, int capacity, const QString& name, HICON icon);
    void dispose(ProxyTracePage* handle);
    void dispose(ProxyTraceTable* handle);
    HWND frameLocked() const;

    // Lines of Qt's log waiting for the trace thread (a queue lock of its own).
    PendingQueue<PendingReport> m_qtLines{kQtLineLimit};

    std::mutex m_mutex; // the tracer lock
    std::shared_ptr<TraceRun> m_run;
    std::shared_ptr<TraceRun> m_abandoned;
    std::uint64_t m_generation = 0;
    Gate m_logging;
    Gate m_visible;
    QHash<DWORD, ProxyTracePage*> m_threadPages;
    std::atomic<int> m_threadPageCount{0}; // its size, read without the lock
    QSet<ProxyTracePage*> m_rootPages;
    ProxyTracePage* m_firstPage = nullptr;
    PointerSet<ProxyTracePage> m_pages; // every live page handle
    QSet<ProxyTraceTable*> m_tables;
};

} // namespace traceulvo
