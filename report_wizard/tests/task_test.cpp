// The report task and its progress window: a builder run once on the pool with its progress shown,
// the abort question, a stop before the run began, an exception in the run, two tasks side by side
// and a task deleted while its report runs.
#include "fixture.h"
#include "platform/ui/messagebox.h"
#include "report_wizard/progressdialog.h"
#include "report_wizard/reporttask.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace reporttest;
using report::Model;
using report::MyProgressDialog;
using report::ReportTask;

namespace {

// Each test gets its own model and holds one reference to it from SetUp to TearDown, so a test
// body never releases it. The recorded message boxes are cleared before each test, so that none of
// another test's calls are counted.
struct ReportTaskFixture : ::testing::Test {
    void SetUp() override
    {
        app();
        model = new Model;
        model->AddRef();
        win::clearMessageBoxRecord();
    }
    void TearDown() override
    {
        // The sinks capture locals of the test body by reference, and those are gone by now, so
        // the sink is dropped before anything below can raise another message.
        win::setMessageBoxSink({});
        model->Release();
        // Nothing of a test's pool jobs outlives it.
        QThreadPool::globalInstance()->waitForDone(120000);
        testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(0));
    }
    // The task gets no parent, so each test must end it itself, by deleteLater() in its finished
    // handler or by a plain delete. The builder works on the caller's Play through a bare pointer:
    // a test has to wait for play.destroyed before that local goes out of scope.
    ReportTask* makeTask(Play* play, const QString& name)
    {
        auto* task = new ReportTask(new PlayBuilder(model, play, name), nullptr);
        return task;
    }
    Model* model = nullptr;
};

// Holds every pool thread until released, so that a job waits in the queue.
struct PoolBlock {
    // Waits until all the jobs are inside at the same moment. If the pool has fewer free threads
    // than count, the wait runs out after 60 seconds and the constructor returns without an error,
    // so the caller must check allRunning() before relying on the block.
    explicit PoolBlock(int count) : m_count(count)
    {
        for (int i = 0; i < count; ++i)
            QThreadPool::globalInstance()->start([this] {
                std::unique_lock<std::mutex> lock(m_lock);
                ++m_running;
                m_changed.notify_all();
                // Waiting gives up the lock, which lets the other jobs enter and count themselves.
                // The predicate covers a release that came before this wait, and the 120 seconds
                // free the pool thread even if no release comes.
                m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_released; });
                --m_running;
                // Notified with the lock still held: the destructor cannot see the count reach
                // zero and destroy the condition variable while this job is still using it.
                m_changed.notify_all();
            });
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_running == m_count; });
    }
    // Returns once every blocking job has left this object.
    ~PoolBlock()
    {
        // Without the release the wait below would last until the jobs' own 120 seconds ran out.
        release();
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool allRunning()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_running == m_count;
    }

private:
    std::mutex m_lock;
    // One condition serves three events, a job entering, the release and a job leaving, so each
    // change wakes all waiters and each waiter tests its own predicate.
    std::condition_variable m_changed;
    int m_count;
    int m_running = 0;
    bool m_released = false;
};

} // namespace

TEST(ReportProgressDialog, AbortEmitsOnEveryPressAndStepsStopAtTheMaximum)
{
    app();
    MyProgressDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Создание отчета <%1>..."));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ProgressDialog"));
    EXPECT_EQ(dialog.size(), QSize(400, 196));
    EXPECT_EQ(dialog.abortButton()->text(), QStringLiteral("Прервать"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    QSignalSpy abort(&dialog, &MyProgressDialog::abort);
    dialog.abortButton()->click();
    dialog.abortButton()->click();
    // A press does no more to the button than emit the signal: it stays enabled, so the question
    // can be raised again after an answer of No.
    EXPECT_EQ(abort.count(), 2);
    EXPECT_TRUE(dialog.abortButton()->isEnabled());

    EXPECT_EQ(dialog.currentBar()->minimum(), 0);
    EXPECT_EQ(dialog.currentBar()->maximum(), 100);
    // From 1 in a range of 0 to 2, the first step reaches 2 and the second changes nothing.
    dialog.setRange(0, 2);
    dialog.setPos(1);
    dialog.stepIt();
    dialog.stepIt();
    EXPECT_EQ(dialog.currentBar()->value(), 2);
    dialog.setCommonRange(0, 1);
    dialog.stepCommonIt();
    dialog.stepCommonIt();
    EXPECT_EQ(dialog.commonBar()->value(), 1);
    dialog.setCommonPos(0);
    EXPECT_EQ(dialog.commonBar()->value(), 0);
    dialog.setStatus(QStringLiteral("<Котёл>. Прием данных..."));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("<Котёл>. Прием данных..."));
}

// The name holds %1 and %2 on purpose: they must reach the title as plain text, not be taken as
// places for further arguments.
TEST_F(ReportTaskFixture, ARunShowsItsProgressAndEndsOnceWithTheNameInTheTitle)
{
    Play play;
    play.totalSteps = 7;
    ReportTask* task = makeTask(&play, QStringLiteral("Котёл 100%1 и %2"));
    EXPECT_EQ(task->progressDialog()->windowTitle(), QStringLiteral("Создание отчета <Котёл 100%1 и %2>..."));
    EXPECT_FALSE(task->progressDialog()->isVisible());
    int finished = 0;
    int commonAtEnd = -1;
    QString statusAtEnd;
    // The bar and the label are read inside the handler, while the task is still alive. It is
    // deleted with deleteLater() because the handler runs within the task's own signal.
    QObject::connect(task, &ReportTask::finished, [&] {
        ++finished;
        commonAtEnd = task->progressDialog()->commonBar()->value();
        statusAtEnd = task->progressDialog()->statusLabel()->text();
        task->deleteLater();
    });
    task->start();
    EXPECT_TRUE(task->progressDialog()->isVisible());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(play.generated, 1);
    EXPECT_EQ(play.steps, 7);
    // The steps are numbered from 0, so seven of them leave the bar at 7 and the last status at
    // "step 6".
    EXPECT_EQ(commonAtEnd, 7);
    EXPECT_EQ(statusAtEnd, QStringLiteral("step 6"));
}

TEST_F(ReportTaskFixture, AnsweringNoLetsTheReportRunToItsEndAndYesStopsItEarly)
{
    for (const int answer : {IDNO, IDYES}) {
        Play play;
        // The hold keeps the run from taking steps until the question is answered. A Yes is
        // therefore known before the first step and gives exactly 0 steps, while a No gives all of
        // them.
        play.hold = true;
        ReportTask* task = makeTask(&play, QStringLiteral("Смена"));
        int finished = 0;
        QObject::connect(task, &ReportTask::finished, [&] {
            ++finished;
            task->deleteLater();
        });
        QString asked;
        QWidget* askedOver = nullptr;
        win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
            asked = r.text;
            askedOver = r.parent;
            EXPECT_EQ(r.caption, QStringLiteral("ReportComposer"));
            EXPECT_EQ(r.type & MB_TYPEMASK, MB_YESNO);
            return answer;
        });
        task->start();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return play.running.load(); }));
        task->progressDialog()->abortButton()->click();
        // The question is asked within click() itself, so its text and parent can be checked
        // without pumping events.
        EXPECT_EQ(asked, QStringLiteral("Do you want to abort the report <Смена>?"));
        EXPECT_EQ(askedOver, task->progressDialog());
        play.hold = false;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));
        EXPECT_EQ(finished, 1);
        if (answer == IDNO)
            EXPECT_EQ(play.steps, play.totalSteps);
        else
            EXPECT_EQ(play.steps, 0);
        win::setMessageBoxSink({});
    }
}

TEST_F(ReportTaskFixture, AStopWhileTheJobWaitsInThePoolIsHonoured)
{
    Play play;
    ReportTask* task = makeTask(&play, QStringLiteral("Очередь"));
    int finished = 0;
    QObject::connect(task, &ReportTask::finished, [&] {
        ++finished;
        task->deleteLater();
    });
    {
        // With every pool thread taken, the task's job can only queue. The end of this scope frees
        // the threads, and the job then starts with the stop already set.
        PoolBlock block(QThreadPool::globalInstance()->maxThreadCount());
        ASSERT_TRUE(block.allRunning());
        task->start();
        EXPECT_TRUE(task->isRunning());
        task->stop();
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));
    // The stopped job still gets its turn in the pool: it generates nothing, yet deletes the
    // builder and ends the task once.
    EXPECT_EQ(play.generated, 0);
    EXPECT_EQ(finished, 1);
}

TEST_F(ReportTaskFixture, AnExceptionInTheRunIsReportedAndStillEndsTheTaskOnce)
{
    Play play;
    play.throwAtStart = true;
    std::vector<QString> shown;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    ReportTask* task = makeTask(&play, QStringLiteral("Сбой"));
    int finished = 0;
    QObject::connect(task, &ReportTask::finished, [&] {
        ++finished;
        task->deleteLater();
    });
    task->start();
    // Waits for both the message and the builder's end, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load() && !shown.empty(); }));
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Сбой"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("the history server went away"))) << shown[0].toStdString();
    EXPECT_EQ(shown[0], QStringLiteral(u"Отчёт <Сбой> остановлен из-за ошибки: the history server went away"));
}

TEST_F(ReportTaskFixture, TwoTasksRunSideBySideEachWithItsOwnWindow)
{
    if (QThreadPool::globalInstance()->maxThreadCount() < 2)
        GTEST_SKIP() << "a pool of one thread runs one report at a time";
    // Each run knows the other, so that sawPartner can tell runs that overlap from runs that
    // follow one another. That needs two pool threads.
    Play a, b;
    a.partner = &b;
    b.partner = &a;
    ReportTask* first = makeTask(&a, QStringLiteral("Первый"));
    ReportTask* second = makeTask(&b, QStringLiteral("Второй"));
    int finished = 0;
    for (ReportTask* t : {first, second})
        QObject::connect(t, &ReportTask::finished, [&finished, t] {
            ++finished;
            t->deleteLater();
        });
    EXPECT_NE(first->progressDialog(), second->progressDialog());
    EXPECT_EQ(first->progressDialog()->windowTitle(), QStringLiteral("Создание отчета <Первый>..."));
    EXPECT_EQ(second->progressDialog()->windowTitle(), QStringLiteral("Создание отчета <Второй>..."));
    first->start();
    second->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return a.destroyed && b.destroyed; }));
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(a.sawPartner);
    EXPECT_TRUE(b.sawPartner);
}

TEST_F(ReportTaskFixture, ATaskDeletedWhileItsReportRunsStopsItAndTheJobDeletesTheBuilder)
{
    Play play;
    play.hold = true;
    ReportTask* task = makeTask(&play, QStringLiteral("Ушёл"));
    task->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.running.load(); }));
    delete task;
    // The hold is still on, so the builder is alive here: deleting the task neither waits for the
    // run nor takes the builder with it. The hold is never lifted, so only the stop can end the
    // run, with 0 steps.
    EXPECT_FALSE(play.destroyed);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));
    EXPECT_EQ(play.steps, 0);
}

// The end arrives while the question is open: the question closes, finished() comes once, after it.
TEST_F(ReportTaskFixture, AnOpenAbortQuestionClosesWhenTheReportEnds)
{
    Play play;
    play.hold = true;
    ReportTask* task = makeTask(&play, QStringLiteral("Вопрос"));
    int finished = 0;
    bool finishedWhileAsking = false;
    bool asking = false;
    QObject::connect(task, &ReportTask::finished, [&] {
        ++finished;
        // Records whether the question was still open when the signal came. The flag falls only
        // after exec() returns, so a signal sent from the box's own event loop would be caught
        // here.
        finishedWhileAsking = asking;
        task->deleteLater();
    });
    win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        asking = true;
        // The user thinks while the report ends by itself.
        play.hold = false;
        // The box lives on the stack with the progress window as its parent. That window must
        // outlive exec(), or Qt would delete the box as its child.
        QMessageBox box(task->progressDialog());
        box.setText(QStringLiteral("Do you want to abort?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.exec(); // closed by the task when its report ends
        asking = false;
        return IDYES;
    });
    task->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.running.load(); }));
    task->progressDialog()->abortButton()->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(finishedWhileAsking);
    // The Yes returned by the sink comes after the report's end, so it cuts nothing: all the steps
    // were taken.
    EXPECT_EQ(play.steps, play.totalSteps);
}
