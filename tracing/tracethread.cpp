/*
 * Runs the trace viewer on a thread of its own and carries the requests of other threads to it.
 * One mutex guards the current run, the handle sets and the page maps; functions ending in Locked
 * expect it to be held. Messages and table updates are queued and the frame is woken by a posted
 * message, while creating, renaming and destroying are sent and waited for under the lock. The
 * first page starts a run, and the release that leaves no root or thread page ends it. A thread
 * that does not end in time is set aside as abandoned, and no new run starts before it is gone.
 * Code on the trace thread itself is recognised by t_run and is refused, dropped or led past the
 * lock.
 */
#include "tracing/tracethread.h"

#include "tracing/check.h"
#include "tracing/diagnostic.h"
#include "tracing/pagespace.h"
#include "tracing/pendingrecords.h"
#include "tracing/proxytracepage.h"
#include "tracing/proxytracetable.h"
#include "tracing/tablemodel.h"
#include "tracing/tracetext.h"

#include "platform/ui/icons.h"
#include "platform/ui/messagebox.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <QtDebug>

#include <vector>

namespace traceulvo {

// One life of the trace thread, from its start to its end. The thread keeps its run alive while
// it runs; the TraceThread keeps the current run, or an abandoned one until its thread ended.
class TraceRun final : public FrameLink {
public:
    // The event is a manual-reset one, so it stays signalled once set. Its creation can fail;
    // startLocked tests `started` before it creates the thread.
    TraceRun(TraceThread& owner, std::uint64_t generation, std::size_t queueLimit)
        : owner(owner), generation(generation), queueLimit(queueLimit),
          started(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
    }
    // Runs when the last reference goes, which may be the trace thread's own. Closing the thread
    // handle does not end the thread.
    ~TraceRun()
    {
        if (thread)
            CloseHandle(thread);
        if (started)
            CloseHandle(started);
    }

    // The generation goes along so that a late report from an abandoned run cannot change the gate
    // of a newer one.
    void loggingChanged(bool on) override { owner.m_logging.set(generation, on); }
    void beforeDelivery(PageSpace& space) override
    {
        // The lines of Qt's log go to the common page in their order, after what was traced
        // before them only as far as the delivery ticks tell.
        PageModel* common = space.commonPage();
        PendingQueue<PendingReport>::Batch lines;
        // Taken out before the tests below, so lines that arrive without a common page or with
        // logging off are discarded instead of turning up later.
        const std::uint64_t dropped = owner.m_qtLines.takeAll(lines);
        if (!common || !space.logging())
            return;
        for (auto& line : lines) {
            line->setPage(common, common->serial());
            space.messageQueue().push(std::move(line));
        }
        if (dropped) {
            // Pushed after the surviving lines, so the notice stands behind them on the page.
            auto notice = std::make_unique<PendingReport>(
                QStringLiteral("%1 lines of Qt's message log were dropped: too many at once.").arg(dropped),
                displayColor(level::kWarn));
            notice->setPage(common, common->serial());
            space.messageQueue().push(std::move(notice));
        }
    }
    void visibleChanged(bool on) override { owner.m_visible.set(generation, on); }
    bool closeAllowed() const override { return m_closeAllowed.load(); }
    // Called by endLocked on the releasing thread while the trace thread may read the flag, hence
    // the atomic. It is not set back: a run closes once.
    void allowClose() { m_closeAllowed.store(true); }

    TraceThread& owner;
    const std::uint64_t generation;
    const std::size_t queueLimit;
    HANDLE started;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    // Set by the trace thread before `started`; read by callers under the tracer lock while the
    // run is current.
    HWND frame = nullptr;
    // Owned by traceThreadMain, not by the run. Callers reach it through m_run, which endLocked
    // empties before it asks the frame to close.
    PageSpace* space = nullptr;
    PageModel* commonPage = nullptr;
    // Handles released while the run was abandoned: deleted once its thread has ended, since its
    // teardown may still clear their model pointers.
    std::vector<ProxyTracePage*> deferredPages;
    std::vector<ProxyTraceTable*> deferredTables;

private:
    std::atomic<bool> m_closeAllowed{false};
};

namespace {

// A request to the trace thread made while holding the tracer lock. Meanwhile the caller serves no
// message sent to its own thread: the handler of such a message may trace, and would then wait
// for the lock its own thread holds. The trace thread sends to no other thread, so the caller
// cannot block it. 0 when the request could not be delivered.
LRESULT sendHoldingLock(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    // A request that was handled and answered with 0 looks the same as one that failed; callers
    // take both as "not done".
    return SendMessageTimeoutA(frame, message, wParam, lParam, SMTO_BLOCK, INFINITE, &result)
               ? static_cast<LRESULT>(result)
               : 0;
}

// Read once for each start, so a change takes effect with the next run and leaves the current
// queue as it is.
std::atomic<std::size_t> g_queueLimit{kDefaultQueueLimit};

// The run of the trace thread on that thread, null elsewhere.
thread_local TraceRun* t_run = nullptr;

DWORD traceThreadMain(LPVOID parameter)
{
    std::shared_ptr<TraceRun> run;
    {
        // The parameter is a heap copy of the shared pointer made by startLocked. The thread takes
        // its own reference and frees the copy, so the run lives as long as this function does.
        std::unique_ptr<std::shared_ptr<TraceRun>> given(static_cast<std::shared_ptr<TraceRun>*>(parameter));
        run = *given;
    }
    win::setCurrentThreadName("TraceUlvo");
    t_run = run.get();
    {
        // Declared outside the block of the frame, because the frame refers to the space and must
        // be destroyed first.
        auto space = std::make_unique<PageSpace>(settingsKeyPath(), nullptr, run->queueLimit);
        {
            MainFrame frame(*space, *run);
            run->space = space.get();
            run->frame = frame.create();
            run->commonPage = space->commonPage();
            const bool created = run->frame != nullptr;
            // Signalled after the three fields are stored, so the waiting starter sees them
            // complete. It is signalled for a failed frame too; otherwise startLocked would wait
            // for ever.
            SetEvent(run->started);
            if (created) {
                MSG m;
                // GetMessageA returns 0 for WM_QUIT and -1 for an error; comparing with > 0 ends
                // the loop on both.
                while (GetMessageA(&m, nullptr, 0, 0) > 0) {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
            }
        }
        // Every page and table that is left goes now; every handle on them turns dead.
        space.reset();
    }
    // Cleared only after the teardown: until then, functions that test t_run do not wait for the
    // lock, which endLocked holds while it waits for this thread.
    t_run = nullptr;
    return 0;
}

// Call this without the tracer lock. The box serves messages of the calling thread, and a handler
// among them may trace and need that lock.
void cannotCreateThread()
{
    MessageBoxA(nullptr, "ERROR: Cannot create thread!!!", "TraceUlvo", MB_OK);
}

} // namespace

void TraceThread::Gate::set(std::uint64_t generation, bool on)
{
    // A gate packs the generation and the state into one word: generation 3 switched on is 7,
    // switched off 6. One atomic exchange thus tests the generation and changes the state
    // together.
    std::uint64_t word = m_word.load(std::memory_order_relaxed);
    const std::uint64_t wanted = (generation << 1) | (on ? 1 : 0);
    // A failed exchange reloads `word`, so the generation is tested again before each new try;
    // once the gate belongs to another run, the loop ends without writing.
    while ((word >> 1) == generation &&
           !m_word.compare_exchange_weak(word, wanted, std::memory_order_relaxed)) {
    }
}

TraceThread& TraceThread::instance()
{
    // Never destroyed: a trace thread may outlive the static objects at the process's end.
    static TraceThread* const self = new TraceThread;
    return *self;
}

TraceThread::TraceThread() = default;

// A limit of 0 is raised to 1, so the queue can hold at least one record.
void TraceThread::setQueueLimit(std::size_t limit) { g_queueLimit.store(limit ? limit : 1); }

// ---- start and end

TraceThread::Start TraceThread::startLocked(bool& startedNow)
{
    // The lock is held through the whole start, so two threads creating their first pages at once
    // share one run. CannotCreate makes the caller show a message box; Failed does not.
    startedNow = false;
    if (m_run)
        return Start::Running;
    // A thread that was abandoned must be gone before a new one starts.
    if (!reapAbandonedLocked(win::scaled(kEndWait))) {
        TRACEULVO_CRITICAL("TraceThread: the previous trace thread has not ended yet; no new one starts");
        return Start::Failed;
    }
    {
        // Lines of Qt's log that an earlier run never delivered belong to its time.
        PendingQueue<PendingReport>::Batch stale;
        m_qtLines.takeAll(stale);
    }
    // Each attempt takes a new generation, a failing one included, so reports from an earlier run
    // do not match the gates.
    auto run = std::make_shared<TraceRun>(*this, ++m_generation, g_queueLimit.load());
    if (!run->started)
        return Start::CannotCreate;
    // The new run may set the gates from now on; they open when its frame has read the settings.
    m_logging.open(run->generation);
    m_visible.open(run->generation);
    // The copy belongs to the new thread, which frees it. When CreateThread fails, no thread will,
    // so it is deleted below. The gates are opened before this point because set() ignores a
    // generation the gate does not carry.
    auto* parameter = new std::shared_ptr<TraceRun>(run);
    run->thread = CreateThread(nullptr, 0, &traceThreadMain, parameter, 0, &run->threadId);
    if (!run->thread) {
        delete parameter;
        m_logging.close();
        m_visible.close();
        return Start::CannotCreate;
    }
    // Waits with the tracer lock held, so nothing the new thread does before it sets the event may
    // need that lock.
    WaitForSingleObject(run->started, INFINITE);
    if (!run->frame) {
        // The frame could not be made; the thread ends by itself.
        WaitForSingleObject(run->thread, win::scaled(kEndWait));
        // m_run was not set yet, so callers never saw this run. If the wait timed out, the
        // thread's own reference keeps the run alive.
        m_logging.close();
        m_visible.close();
        return Start::Failed;
    }
    m_run = std::move(run);
    // createTopPage fills this in when its own call started the run. A run started through
    // commonPage therefore has no first page and reports no leaks.
    m_firstPage = nullptr;
    startedNow = true;
    return Start::Running;
}

void TraceThread::endLocked()
{
    // Moved out first: with m_run empty, liveLocked treats every handle as dead, and calling this
    // again does nothing.
    std::shared_ptr<TraceRun> run = std::move(m_run);
    if (!run)
        return;
    m_logging.close();
    m_visible.close();
    m_threadPages.clear();
    // Kept equal to the size of m_threadPages so that traceThread can look at it without the lock.
    m_threadPageCount.store(0);
    m_rootPages.clear();
    m_firstPage = nullptr;
    // Must come before WM_CLOSE, so that closeAllowed() already reads true when the close arrives.
    run->allowClose();
    // Sent without waiting: it goes ahead of posted messages and cannot find the queue full.
    SendNotifyMessageA(run->frame, WM_CLOSE, 0, 0);
    // The wait has a limit because the lock is held and a stuck trace thread would otherwise block
    // every caller. When the thread ends in time, the run is released here.
    if (WaitForSingleObject(run->thread, win::scaled(kEndWait)) != WAIT_OBJECT_0) {
        TRACEULVO_CRITICAL("TraceThread: the trace thread did not end in time and is abandoned");
        // The place is free: a run can start only after reapAbandonedLocked has succeeded, so at
        // most one run is abandoned at a time.
        m_abandoned = std::move(run);
    }
}

bool TraceThread::reapAbandonedLocked(DWORD wait)
{
    if (!m_abandoned)
        return true;
    // A wait of 0 merely polls, as the release functions do; startLocked allows the thread some
    // time to finish.
    if (WaitForSingleObject(m_abandoned->thread, wait) != WAIT_OBJECT_0)
        return false;
    // The thread has ended, so nothing can write to these handles any more and they can be
    // deleted.
    for (ProxyTracePage* handle : m_abandoned->deferredPages)
        delete handle;
    for (ProxyTraceTable* handle : m_abandoned->deferredTables)
        delete handle;
    m_abandoned.reset();
    return true;
}

HWND TraceThread::frameLocked() const { return m_run ? m_run->frame : nullptr; }

PageModel* TraceThread::liveLocked(ProxyTracePage* handle) const
{
    PageModel* model = handle->model();
    // A model pointer alone is not enough: a handle of an abandoned run may still have one while
    // that thread tears the page down. Only a handle of the current run may be used.
    return model && m_run && handle->run() == m_run.get() ? model : nullptr;
}

TableModel* TraceThread::liveLocked(ProxyTraceTable* handle) const
{
    TableModel* model = handle->model();
    return model && m_run && handle->run() == m_run.get() ? model : nullptr;
}

bool TraceThread::isRunning()
{
    std::lock_guard lock(m_mutex);
    // A snapshot: another thread may start or end the run as soon as the lock is released.
    return m_run != nullptr;
}

bool TraceThread::callOnTraceThread(const TraceCall& call)
{
    // The frame is fetched under the lock but the call is sent without it, since SendMessageA
    // serves messages sent to the calling thread meanwhile, and their handlers may trace.
    HWND frame;
    {
        std::lock_guard lock(m_mutex);
        frame = frameLocked();
    }
    // The call is passed by address, which works because SendMessageA returns after it was
    // handled. Any answer other than 1, such as 0 for a window that has gone, counts as not run.
    return frame && SendMessageA(frame, WM_TRACE_CALL, reinterpret_cast<WPARAM>(&call), 0) == 1;
}

bool TraceThread::deliverNow()
{
    // Delivers on the trace thread and returns when that is done; false when no run took the call.
    return callOnTraceThread([](PageSpace&, MainFrame& frame) { frame.deliver(); });
}

// ---- messages

void TraceThread::pushMessageLocked(PageModel* page, std::unique_ptr<PendingReport> report)
{
    report->setPage(page, page->serial());
    // The frame is woken only when the queue asks for it, so a burst of messages does not fill the
    // window's message queue with wake-ups.
    if (m_run->space->messageQueue().push(std::move(report)) == MessageQueue::Push::QueuedWake)
        PostMessageA(m_run->frame, WM_TRACE_DELIVER, 0, 0);
}

namespace {
std::unique_ptr<PendingReport> makeReport(const QString& text, const QString& text2,
                                          ulvo::TraceColor color)
{
    // Joining, cutting and darkening happen on the tracing thread before it takes the lock, which
    // keeps the time under the lock short.
    return std::make_unique<PendingReport>(joinMessage(text, text2), displayColor(color));
}
} // namespace

void TraceThread::traceCommon(const QString& text, const QString& text2, ulvo::TraceColor color)
{
    // Tested before the report is built, so a message that will be dropped costs little.
    if (!acceptsMessages())
        return;
    if (TraceRun* own = t_run) {
        // Traced by the trace thread itself (a message handler, say): straight into its queue,
        // without the tracer lock that a caller waiting for this thread may hold.
        if (own->space && own->space->logging() && own->commonPage) {
            auto report = makeReport(text, text2, color);
            report->setPage(own->commonPage, own->commonPage->serial());
            own->space->messageQueue().push(std::move(report));
        }
        return;
    }
    auto report = makeReport(text, text2, color);
    std::lock_guard lock(m_mutex);
    // Tested again under the lock, because the run may have ended or logging may have been
    // switched off since the first look.
    if (m_run && m_logging.on())
        pushMessageLocked(m_run->commonPage, std::move(report));
}

void TraceThread::traceThread(const QString& text, const QString& text2, ulvo::TraceColor color)
{
    // Threads without a page cost one more look, not a message record.
    if (!acceptsMessages() || t_run || m_threadPageCount.load(std::memory_order_relaxed) == 0)
        return;
    // The count was read without the lock and is only a hint; the lookup below decides. A relaxed
    // read is enough, since a thread's own page is registered by that thread itself.
    auto report = makeReport(text, text2, color);
    std::lock_guard lock(m_mutex);
    ProxyTracePage* handle = m_threadPages.value(GetCurrentThreadId());
    PageModel* page = handle ? liveLocked(handle) : nullptr;
    if (page && m_logging.on())
        pushMessageLocked(page, std::move(report));
}

void TraceThread::tracePage(ProxyTracePage* handle, const QString& text, const QString& text2,
                            ulvo::TraceColor color)
{
    // Dropped on the trace thread, which must not wait for the lock: its holder may be waiting for
    // this very thread.
    if (!acceptsMessages() || t_run)
        return;
    auto report = makeReport(text, text2, color);
    std::lock_guard lock(m_mutex);
    PageModel* page = liveLocked(handle);
    if (page && m_logging.on())
        pushMessageLocked(page, std::move(report));
}

// ---- Qt's message log

void TraceThread::queueQtLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Works without the tracer lock on purpose. releasePage writes to Qt's log while it holds the
    // lock, and such a line comes back here on the same thread.
    if (type == QtFatalMsg || t_run || !acceptsMessages())
        return;
    // Debug lines and message types not listed below keep this word and the log colour.
    const char* word = "debug";
    ulvo::TraceColor color = level::kLog;
    switch (type) {
    case QtInfoMsg:
        word = "info";
        color = level::kInfo;
        break;
    case QtWarningMsg:
        word = "warning";
        color = level::kWarn;
        break;
    case QtCriticalMsg:
        word = "critical";
        color = level::kError;
        break;
    default:
        break;
    }
    QString line = QString::fromLatin1(word);
    // The default category is left out. A warning "x" in category "net" becomes "warning (net):
    // x", without a category "warning: x".
    if (context.category && qstrcmp(context.category, "default") != 0)
        line += QStringLiteral(" (%1)").arg(QString::fromUtf8(context.category));
    line += QStringLiteral(": ");
    // The length limit counts the prefix too. The line waits in m_qtLines until beforeDelivery
    // moves it to the common page.
    m_qtLines.push(std::make_unique<PendingReport>(joinMessage(line + text, QString()), displayColor(color)));
}

// ---- pages

ulvo::ITracePage* TraceThread::createTopPage(bool threadPage, int capacity, const QString& name,
                                             HICON icon)
{
    // The trace thread would have to wait for itself here, so it gets null.
    if (t_run)
        return nullptr;
    Start start;
    ulvo::ITracePage* result = nullptr;
    {
        std::lock_guard lock(m_mutex);
        bool startedNow = false;
        start = startLocked(startedNow);
        if (start == Start::Running) {
            const DWORD threadId = GetCurrentThreadId();
            ProxyTracePage* own = threadPage ? m_threadPages.value(threadId) : nullptr;
            if (PageModel* model = own ? liveLocked(own) : nullptr) {
                // Not an owner: releasing this handle leaves the page in place.
                result = new ProxyTracePage(model, false, m_run.get());
                m_pages.insert(static_cast<ProxyTracePage*>(result));
            } else {
                // The request sits on this stack and points to the caller's data; both hold
                // because the send returns after the page was made or refused.
                CreateRequest request{capacity, nullptr, name, icon, threadId};
                auto* page = reinterpret_cast<PageModel*>(sendHoldingLock(
                    m_run->frame, WM_TRACE_CREATE_PAGE, reinterpret_cast<WPARAM>(&request), 0));
                if (page) {
                    // The owning handle: its release destroys the page, whatever other handles
                    // exist on it.
                    auto* handle = new ProxyTracePage(page, true, m_run.get());
                    m_pages.insert(handle);
                    if (threadPage) {
                        m_threadPages.insert(threadId, handle);
                        m_threadPageCount.store(m_threadPages.size());
                    }
                    else
                        m_rootPages.insert(handle);
                    // Marks the page whose creation started the run; its release triggers the leak
                    // report in releasePage.
                    if (startedNow)
                        m_firstPage = handle;
                    result = handle;
                } else if (m_threadPages.empty() && m_rootPages.empty()) {
                    // With no root or thread page registered, the run is ended again instead of
                    // being left without a page.
                    endLocked();
                }
            }
        }
    }
    if (start == Start::CannotCreate)
        cannotCreateThread();
    return result;
}

ulvo::ITracePage* TraceThread::createRootPage(int capacity, const QString& name, HICON icon)
{
    return createTopPage(false, capacity, name, icon);
}

ulvo::ITracePage* TraceThread::createThreadPage(int capacity, const QString& name, HICON icon)
{
    return createTopPage(true, capacity, name, icon);
}

ulvo::ITracePage* TraceThread::createChildPage(ProxyTracePage* parent, int capacity,
                                               const QString& name, HICON icon)
{
    if (t_run)
        return nullptr;
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(parent);
    if (!model)
        return nullptr;
    CreateRequest request{capacity, model, name, icon, GetCurrentThreadId()};
    auto* page = reinterpret_cast<PageModel*>(
        sendHoldingLock(m_run->frame, WM_TRACE_CREATE_PAGE, reinterpret_cast<WPARAM>(&request), 0));
    if (!page)
        return nullptr;
    // A child is entered in m_pages but in neither top-level container, so it does not keep the
    // run alive once the root and thread pages are gone.
    auto* handle = new ProxyTracePage(page, true, m_run.get());
    m_pages.insert(handle);
    return handle;
}

ulvo::ITracePage* TraceThread::findPage(const QString& name, QChar separator)
{
    if (t_run)
        return nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_run)
        return nullptr;
    for (ProxyTracePage* handle : std::as_const(m_pages)) {
        PageModel* model = liveLocked(handle);
        if (model && model->fullName(separator) == name) {
            auto* found = new ProxyTracePage(model, false, m_run.get());
            // The insertion changes the container being searched, so the loop must be left at
            // once. When several pages share the full name, the first one met is taken.
            m_pages.insert(found);
            return found;
        }
    }
    return nullptr;
}

ulvo::ITracePage* TraceThread::commonPage()
{
    if (t_run)
        return nullptr;
    Start start;
    ulvo::ITracePage* result = nullptr;
    {
        std::lock_guard lock(m_mutex);
        bool startedNow = false;
        start = startLocked(startedNow);
        if (start == Start::Running && m_run->commonPage) {
            // This handle does not count as a root or thread page: a release that finds neither
            // ends the run, even if common page handles remain.
            auto* handle = new ProxyCommonTracePage(m_run->commonPage, m_run.get());
            m_pages.insert(handle);
            result = handle;
        }
    }
    if (start == Start::CannotCreate)
        cannotCreateThread();
    return result;
}

ulvo::ITracePage* TraceThread::threadPage(DWORD threadId)
{
    if (t_run)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // An unknown thread id gives null from value(), the same as a thread whose page was released.
    ProxyTracePage* own = m_threadPages.value(threadId);
    PageModel* model = own ? liveLocked(own) : nullptr;
    if (!model)
        return nullptr;
    auto* handle = new ProxyTracePage(model, false, m_run.get());
    m_pages.insert(handle);
    return handle;
}

QString TraceThread::pageName(ProxyTracePage* handle)
{
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(handle);
    // Read directly from the model: renamePage holds the same lock until its change was handled,
    // so the name cannot change halfway.
    return model ? model->name() : QString();
}

QString TraceThread::pageFullName(ProxyTracePage* handle, QChar separator)
{
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(handle);
    return model ? model->fullName(separator) : QString();
}

void TraceThread::renamePage(ProxyTracePage* handle, const QString& name)
{
    if (t_run)
        return;
    std::lock_guard lock(m_mutex);
    // The name is passed by address, which holds because the send waits for the handler.
    if (PageModel* model = liveLocked(handle))
        sendHoldingLock(m_run->frame, WM_TRACE_RENAME_PAGE, reinterpret_cast<WPARAM>(model),
                     reinterpret_cast<LPARAM>(&name));
}

void TraceThread::setPageIcon(ProxyTracePage* handle, HICON icon)
{
    if (t_run)
        return;
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(handle);
    if (!model)
        return;
    // The page gets a copy, so the caller may destroy its icon at any time. A non-zero answer
    // means the copy was taken over; otherwise it is destroyed here.
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    if (!sendHoldingLock(m_run->frame, WM_TRACE_SET_PAGE_ICON, reinterpret_cast<WPARAM>(model),
                      reinterpret_cast<LPARAM>(copy)) &&
        copy)
        DestroyIcon(copy);
}

void TraceThread::releasePage(ProxyTracePage* handle)
{
    if (t_run) {
        // The handle is left untouched, neither unregistered nor deleted.
        TRACEULVO_CRITICAL("ProxyTracePage::release on the trace thread is refused");
        return;
    }
    std::lock_guard lock(m_mutex);
    // A look without waiting, so that handles held back for an abandoned run are freed soon after
    // its thread has ended.
    reapAbandonedLocked(0);
    if (PageModel* model = liveLocked(handle)) {
        model->removeHandle(handle);
        if (handle->owner()) {
            if (!model->parent()) {
                // The page may be released from another thread than the one it is bound to, so the
                // key is the page's own thread id. The entry goes only if it is this very handle.
                if (!m_rootPages.remove(handle) && m_threadPages.value(model->threadId()) == handle) {
                    m_threadPages.remove(model->threadId());
                    m_threadPageCount.store(m_threadPages.size());
                }
            }
            // The handle has left both containers by now, so the lists name only other pages.
            // Clearing m_firstPage afterwards keeps the report to one per run.
            if (handle == m_firstPage && (!m_threadPages.empty() || !m_rootPages.empty())) {
                for (ProxyTracePage* page : std::as_const(m_threadPages))
                    qCritical().noquote()
                        << "!!!!!!!!!!!!!!!!!!!!! Detected leak thread ProxyTracePage: <" +
                               page->model()->name() + ">";
                for (ProxyTracePage* page : std::as_const(m_rootPages))
                    qCritical().noquote()
                        << "!!!!!!!!!!!!!!!!!!!!! Detected leak root ProxyTracePage: <" +
                               page->model()->name() + ">";
                m_firstPage = nullptr;
            }
            sendHoldingLock(m_run->frame, WM_TRACE_DESTROY_PAGE, reinterpret_cast<WPARAM>(model), 0);
        }
        handle->clearModel();
        m_pages.remove(handle);
        // Checked after every release of a live handle, an owning one or not.
        if (m_threadPages.empty() && m_rootPages.empty())
            endLocked();
    } else {
        // Model null means the page was destroyed before this handle was released. A handle that
        // still has a model but belongs to an earlier run passes without a warning.
        if (!handle->model())
            qWarning("ProxyTracePage::release for deleted PageModel");
        m_pages.remove(handle);
    }
    // A later handle could get the same address and be mistaken for the first page.
    if (handle == m_firstPage)
        m_firstPage = nullptr;
    // Must follow endLocked, which may just have abandoned this handle's run; dispose then holds
    // the handle back instead of deleting it.
    dispose(handle);
}

void TraceThread::dispose(ProxyTracePage* handle)
{
    TraceRun* run = handle->run();
    if (m_abandoned && run == m_abandoned.get()) {
        // Its page may still be in the middle of its teardown on the abandoned thread.
        handle->clearModel();
        // Deleted later by reapAbandonedLocked; m_abandoned keeps the run and this list alive
        // until then.
        run->deferredPages.push_back(handle);
        return;
    }
    handle->clearModel();
    delete handle;
}

// ---- tables

ulvo::ITraceTable* TraceThread::newTableHandleLocked(TableModel* table)
{
    // Table handles have no owner among them: the table goes with the last one, see releaseTable.
    auto* handle = new ProxyTraceTable(table, m_run.get());
    TRACEULVO_CHECK(!m_tables.contains(handle));
    m_tables.insert(handle);
    return handle;
}

ulvo::ITraceTable* TraceThread::createTable(ProxyTracePage* page)
{
    if (t_run)
        return nullptr;
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(page);
    if (!model)
        return nullptr;
    // Uses the page request with the page as parent; capacity, name and icon stay empty.
    CreateRequest request{0, model, QString(), nullptr, GetCurrentThreadId()};
    auto* table = reinterpret_cast<TableModel*>(
        sendHoldingLock(m_run->frame, WM_TRACE_CREATE_TABLE, reinterpret_cast<WPARAM>(&request), 0));
    return table ? newTableHandleLocked(table) : nullptr;
}

ulvo::ITraceTable* TraceThread::pageTable(ProxyTracePage* page)
{
    if (t_run)
        return nullptr;
    std::lock_guard lock(m_mutex);
    PageModel* model = liveLocked(page);
    // Taken from the model under the lock without asking the trace thread; null when the page has
    // no table yet.
    TableModel* table = model ? model->table() : nullptr;
    return table ? newTableHandleLocked(table) : nullptr;
}

void TraceThread::queueTableUpdate(ProxyTraceTable* handle, int kind, int item, const QString& text)
{
    if (t_run)
        return;
    std::lock_guard lock(m_mutex);
    TableModel* table = liveLocked(handle);
    // While logging is off only item values are dropped. Other kinds of update still pass.
    if (!table || (kind == TransportMsgTable::ItemValue && !m_logging.on()))
        return;
    if (!m_tables.contains(handle)) {
        TRACEULVO_CRITICAL("table is invalid: %p", static_cast<void*>(handle));
        TRACEULVO_CHECK(m_tables.contains(handle));
    }
    // Everything is copied into the update, since it is handled after this call has returned and
    // the caller's text may be gone.
    auto update = std::make_unique<TransportMsgTable>();
    update->table = table;
    update->tableSerial = table->serial();
    update->item = item;
    update->text = text;
    update->kind = kind;
    if (m_run->space->tableQueue().push(std::move(update)) == TableQueue::Push::QueuedWake)
        PostMessageA(m_run->frame, WM_TRACE_DELIVER, 0, 0);
}

QList<int> TraceThread::tableItems(ProxyTraceTable* handle)
{
    std::lock_guard lock(m_mutex);
    TableModel* table = liveLocked(handle);
    // A dead handle gives an empty list, which looks the same as a table without items.
    if (!table)
        return {};
    if (!m_tables.contains(handle)) {
        TRACEULVO_CRITICAL("table is invalid: %p", static_cast<void*>(handle));
        return {};
    }
    return table->items();
}

void TraceThread::releaseTable(ProxyTraceTable* handle)
{
    if (t_run) {
        TRACEULVO_CRITICAL("ProxyTraceTable::release on the trace thread is refused");
        return;
    }
    std::lock_guard lock(m_mutex);
    reapAbandonedLocked(0);
    if (TableModel* table = liveLocked(handle)) {
        table->removeHandle(handle);
        if (!m_tables.remove(handle)) {
            TRACEULVO_CRITICAL("release invalid table %p", static_cast<void*>(handle));
            TRACEULVO_CHECK(!"release invalid table");
        }
        handle->clearModel();
        // Asked after removeHandle, so this handle no longer counts and the last release destroys
        // the table.
        if (!table->hasHandles())
            sendHoldingLock(m_run->frame, WM_TRACE_DESTROY_TABLE, reinterpret_cast<WPARAM>(table), 0);
    } else {
        if (!handle->model())
            qWarning("ProxyTraceTable::release for deleted PageTable");
        m_tables.remove(handle);
    }
    // Unlike releasePage, this does not end the run, whatever pages are left.
    dispose(handle);
}

void TraceThread::dispose(ProxyTraceTable* handle)
{
    TraceRun* run = handle->run();
    handle->clearModel();
    // The same rule as for page handles: a handle of the abandoned run waits until its thread has
    // ended.
    if (m_abandoned && run == m_abandoned.get())
        run->deferredTables.push_back(handle);
    else
        delete handle;
}

// ---- viewer requests

void TraceThread::postRequest(UINT message, WPARAM wParam)
{
    // The trace thread posts to its own frame without the lock, whose holder may be waiting for
    // it.
    if (TraceRun* own = t_run) {
        PostMessageA(own->frame, message, wParam, 0);
        return;
    }
    // Held until the message is posted, so endLocked cannot take the frame away between the look
    // and the post.
    std::lock_guard lock(m_mutex);
    if (HWND frame = frameLocked())
        PostMessageA(frame, message, wParam, 0);
}

void TraceThread::setTrayIcon(HICON icon)
{
    // Copied here, while the caller's icon surely lives.
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    HWND frame = nullptr;
    // Locked later and only off the trace thread; it then stays locked until the post below is
    // done.
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (TraceRun* own = t_run) {
        frame = own->frame;
    } else {
        lock.lock();
        frame = frameLocked();
    }
    // A posted copy belongs to the frame. Without a frame, or when the post fails, it is destroyed
    // here so that it does not leak.
    if ((!frame || !PostMessageA(frame, WM_TRACE_SET_ICON, reinterpret_cast<WPARAM>(copy), 0)) && copy)
        DestroyIcon(copy);
}

void TraceThread::setCaption(const QString& caption)
{
    // On the heap, because the message is handled after this function has returned.
    auto text = std::make_unique<QString>(caption);
    HWND frame = nullptr;
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (TraceRun* own = t_run) {
        frame = own->frame;
    } else {
        lock.lock();
        frame = frameLocked();
    }
    // Ownership passes to the receiver only with a successful post; in every other case the
    // unique_ptr frees the text.
    if (frame && PostMessageA(frame, WM_TRACE_SET_CAPTION, reinterpret_cast<WPARAM>(text.get()), 0))
        text.release();
}

} // namespace traceulvo
