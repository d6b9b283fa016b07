#pragma once
// Helpers for the tests of the trace thread: looking at pages from the trace thread, waiting for
// posted requests, and checking that every test leaves no trace thread behind.
#include "tracing/mainframe.h"
#include "tracing/pagespace.h"
#include "tracing/proxytracepage.h"
#include "tracing/proxytracetable.h"
#include "tracing/tablemodel.h"
#include "tracing/tracethread.h"

#include "tracing/viewerfeed.h"
#include "tracing/viewersettings.h"

#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace traceulvo::test {

inline TraceThread& tt() { return TraceThread::instance(); }

struct Shown {
    QString text;
    unsigned color = 0;
    bool operator==(const Shown&) const = default;
};

// Runs `f` on the trace thread after everything queued so far was delivered.
template <class F>
bool onTraceThread(F f)
{
    return tt().deliverNow() &&
           tt().callOnTraceThread([&](PageSpace& space, MainFrame& frame) { f(space, frame); });
}

inline PageModel* modelOf(ulvo::ITracePage* page)
{
    return page ? static_cast<ProxyTracePage*>(page)->model() : nullptr;
}

// The messages the page holds now (empty when it is gone).
inline std::vector<Shown> shownIn(PageModel* page)
{
    std::vector<Shown> shown;
    onTraceThread([&](PageSpace& space, MainFrame&) {
        if (!space.isLivePage(page))
            return;
        for (const auto& m : page->messages())
            shown.push_back({m->text(), static_cast<unsigned>(m->color())});
    });
    return shown;
}

inline QStringList textsIn(PageModel* page)
{
    QStringList texts;
    for (const Shown& s : shownIn(page))
        texts << s.text;
    return texts;
}

inline PageModel* commonModel()
{
    PageModel* common = nullptr;
    tt().callOnTraceThread([&](PageSpace& space, MainFrame&) { common = space.commonPage(); });
    return common;
}

// Polls until `done` holds (posted requests take their turn in the trace thread's queue).
inline bool eventually(const std::function<bool()>& done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Every test ends with the trace thread ended: all its owning handles were released. Each test
// starts from the state of a new process: the default queue limit, the real time scale and no
// viewer factory (the registry, with the viewer settings, is the test's own: testenv).
class TraceThreadTest : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(); }
    void TearDown() override
    {
        EXPECT_FALSE(tt().isRunning());
        resetProcessState();
    }

    static void resetProcessState()
    {
        TraceThread::setQueueLimit(kDefaultQueueLimit);
        win::setTimeScale(1);
        setViewerFactory({});
    }
};

} // namespace traceulvo::test
