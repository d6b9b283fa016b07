#pragma once
// Helpers of the value source tests: the in-memory data server behind the runtime's and the
// model's creators, parameter records, a receiving thread with a Qt event loop, and the counters
// of everything a notification can leave behind.
#include "core/model/tests/inmemorysession.h"
#include "core/plugin/tests/qtapplication.h"
#include "core/plugin/values/receiverhost_p.h"
#include "dataserver/store/eventqueue.h"
#include "runtime/records/describe.h"
#include "runtime/devruntime.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vectorregistry.h"
#include "tests/support/eventually.h"
#include "tests/support/pump.h"
#include "tests/support/runin.h"
#include "tests/support/inmemory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace valuetesting {

constexpr std::uint16_t kStation = 1;

// What notifications can leave behind: value-event blocks, event queues and their item blocks,
// live vectors, components and host windows.
struct Counters {
    long events = CValueEvent::sm_CountBlock.load();
    long queues = deque_univerevent::sm_CountBlock.load();
    std::size_t vectors = runtime::registeredVectorCount();
    int windows = ulvo::values::liveReceiverHostWindows();

    static Counters now() { return Counters{}; }
};

inline void expectSame(const Counters& before)
{
    const Counters after = Counters::now();
    EXPECT_EQ(after.events, before.events) << "value-event blocks";
    EXPECT_EQ(after.queues, before.queues) << "event queue blocks";
    EXPECT_EQ(after.vectors, before.vectors) << "live vectors";
    EXPECT_EQ(after.windows, before.windows) << "receiver host windows";
}

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttesting::application();
        DevRuntimeInstall();
        inmemory::store().reset();
        inmemory::registerWithRuntime();
        session_.emplace(false);
        before_ = Counters::now();
    }

    void TearDown() override
    {
        session_.reset();
        inmemory::registerWithRuntime(false);
        EXPECT_EQ(inmemory::store().liveComponents(), 0);
        expectSame(before_);
        DevRuntimeUninstall();
    }

    // An analog or discrete parameter kStation.number.
    static void addParameter(std::uint16_t number, std::uint32_t type = CDescribeOfParameter::TypeAnalog)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(kStation, number);
        p->type = type;
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }

    static DWORD parameterId(std::uint16_t number) { return CGID_Par(kStation, number).AsValue(); }

    std::optional<inmemory::ModelSession> session_;
    Counters before_;
};

// A thread with a Qt event loop in which sources are created, used and destroyed.
class ReceivingThread {
public:
    ReceivingThread()
    {
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }
    ~ReceivingThread() { stop(); }

    // Runs `f` in the thread and waits for it.
    void run(const std::function<void()>& f) { testsupport::runIn(context_, f); }
    // Queues `f` for the thread without waiting.
    void post(const std::function<void()>& f) { QMetaObject::invokeMethod(context_, f, Qt::QueuedConnection); }

    void stop()
    {
        if (!context_)
            return;
        thread_.quit();
        thread_.wait();
        delete context_;
        context_ = nullptr;
    }
    QThread* thread() { return &thread_; }

private:
    QThread thread_;
    QObject* context_ = nullptr;
};

// Waits (without serving events) until `done` holds; false after the limit.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return testsupport::eventually(done, limit);
}

// Serves the calling thread's events until `done` holds; false after the limit.
using testsupport::pumpUntil;

} // namespace valuetesting
