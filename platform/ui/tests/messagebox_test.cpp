/*
 * Checks how message boxes are answered and recorded, with and without a Qt application. A box
 * raised with no sink set takes the default button of its type; with a sink, a lambda of the test
 * picks the answer and notes which thread it ran on. Without an application the raising thread
 * answers, and with one the GUI thread does, so those tests use a helper that serves events while
 * the worker waits. Sink and record are shared by the process, so the fixture empties the record
 * before a test and removes the sink after it.
 */
#include "platform/ui/messagebox.h"
#include "platform/win/threads.h"
#include "qtapp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {
// "Привет" and "Станция" in Windows-1251.
const char kHello1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";
const char kStation1251[] = "\xD1\xF2\xE0\xED\xF6\xE8\xFF";

class MessageBox : public ::testing::Test {
protected:
    // The tests check exact record sizes, which hold only when no box of an earlier test is left
    // in the record.
    void SetUp() override { win::clearMessageBoxRecord(); }
    // The sinks below capture locals of the test body by reference. Left in place, such a sink
    // would let a later box write into a stack frame that is gone.
    void TearDown() override { win::setMessageBoxSink({}); }
};
} // namespace

TEST_F(MessageBox, DefaultAnswerIsTheDefaultButtonOfTheType)
{
    struct Case {
        UINT type;
        int answer;
    };
    // The MB_DEFBUTTON bits are an index into the buttons of the type, and an index past the last
    // button falls back to the first. MB_OK | MB_DEFBUTTON4 asks for index 3 in a list of one, so
    // the answer is IDOK. The last row adds icon and modality bits, which must not disturb the
    // choice.
    for (const Case& c : {
             Case{MB_OK, IDOK},
             Case{MB_OK | MB_DEFBUTTON4, IDOK},
             Case{MB_OKCANCEL, IDOK},
             Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
             Case{MB_YESNO, IDYES},
             Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
             Case{MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first
             Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
             Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
             Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
             Case{MB_RETRYCANCEL, IDRETRY},
             Case{MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
             Case{MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR | MB_SYSTEMMODAL | MB_TOPMOST, IDNO},
         }) {
        EXPECT_EQ(win::defaultMessageBoxAnswer(c.type), c.answer) << std::hex << c.type;
    }
    // The order matters as well as the set: MB_DEFBUTTON3 gives IDCANCEL above because it is third
    // in this list.
    EXPECT_EQ(win::messageBoxButtons(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
}

TEST_F(MessageBox, WithoutGuiABoxOnAWorkerNeverBlocksAndIsRecorded)
{
    DWORD workerId = 0;
    int plain = 0, marked = 0;
    testing::internal::CaptureStderr();
    // The join returns only if both boxes do, so a box that waited for a user would hang the test
    // here. It also orders the worker's writes before the reads below, which is why plain
    // variables are enough.
    std::thread([&] {
        workerId = GetCurrentThreadId();
        plain = MessageBoxA(nullptr, kHello1251, kStation1251, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
        // The mark is set between the two boxes, so the first comes from an ordinary thread and
        // the second from a marked one. Both have to come back with their default.
        win::setThreadMayNotBlock();
        EXPECT_FALSE(win::threadMayBlock());
        marked = MessageBoxA(nullptr, "second", nullptr, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    }).join();
    // Taken after the join, so that the trace holds what both boxes wrote.
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(win::threadMayBlock()); // the mark belongs to the worker
    EXPECT_EQ(plain, IDNO);
    EXPECT_EQ(marked, IDOK);

    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].request.text, QString::fromUtf8("Привет"));
    EXPECT_EQ(record[0].request.caption, QString::fromUtf8("Станция"));
    // The type is recorded whole, with the icon and default-button bits still in it.
    EXPECT_EQ(record[0].request.type, UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
    EXPECT_EQ(record[0].request.threadId, workerId);
    EXPECT_EQ(record[0].answer, IDNO);
    EXPECT_TRUE(record[0].byDefault);
    EXPECT_EQ(record[1].request.caption, "Error"); // as on Windows for no caption
    // The text went in as Windows-1251 bytes and is looked for here as UTF-8, so this also checks
    // the conversion on the way to stderr.
    EXPECT_NE(trace.find("Привет"), std::string::npos) << trace;
    EXPECT_NE(trace.find("No"), std::string::npos) << trace;

    win::clearMessageBoxRecord();
    EXPECT_TRUE(win::messageBoxRecord().empty());
}

TEST_F(MessageBox, WithoutGuiTheSinkAnswersOnTheRaisingThread)
{
    DWORD sinkThread = 0;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& request) {
        sinkThread = GetCurrentThreadId();
        // The default of the box below is IDCANCEL because of MB_DEFBUTTON2. IDRETRY can therefore
        // only come from the sink, and only if the text arrived intact.
        return request.text == "retry?" ? IDRETRY : IDCANCEL;
    });
    DWORD workerId = 0;
    int answer = 0;
    std::thread([&] {
        workerId = GetCurrentThreadId();
        answer = win::messageBox(nullptr, "retry?", "caption", MB_RETRYCANCEL | MB_DEFBUTTON2);
    }).join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(sinkThread, workerId);
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_FALSE(record[0].byDefault);
    EXPECT_EQ(record[0].answer, IDRETRY);
}

TEST_F(MessageBox, WithAnApplicationABoxFromAWorkerIsAnsweredOnTheGuiThread)
{
    auto app = uitest::makeApp<QApplication>();
    QThread* sinkThread = nullptr;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& request) {
        sinkThread = QThread::currentThread();
        // The box with the warning icon gets IDIGNORE, which is not its default (IDABORT), so the
        // answer proves that the sink was asked. The plain MB_OK box at the end has no icon bits
        // and gets IDOK.
        return request.type & MB_ICONWARNING ? IDIGNORE : IDOK;
    });
    int answer = 0;
    // The worker's answer has to come from this thread, so events must be served while it waits. A
    // bare join here would leave the request unserved.
    uitest::onWorker([&] {
        answer = MessageBoxW(nullptr, u"Продолжить?", u"Станция", MB_ABORTRETRYIGNORE | MB_ICONWARNING);
    });
    EXPECT_EQ(answer, IDIGNORE);
    EXPECT_EQ(sinkThread, app->thread());
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].request.text, QString::fromUtf8("Продолжить?"));
    EXPECT_FALSE(record[0].byDefault);

    // On the GUI thread itself the sink answers directly.
    EXPECT_EQ(win::messageBox(nullptr, "here", "caption", MB_OK), IDOK);
}

TEST_F(MessageBox, ABoxOverAWidgetHasItAsParentOnTheGuiThreadAndFromAWorker)
{
    auto app = uitest::makeApp<QApplication>();
    std::vector<QWidget*> parents;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& request) {
        // The boxes are answered on the GUI thread, which is this one, so the vector needs no
        // lock.
        parents.push_back(request.parent);
        return IDOK;
    });
    auto* window = new QWidget;
    EXPECT_EQ(win::messageBoxOver(window, "over", "caption", MB_OK), IDOK);
    // The window is created and deleted by the GUI thread; the worker only passes its pointer
    // along.
    uitest::onWorker([&] { win::messageBoxOver(window, "from a worker", "caption", MB_OK); });
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0], window);
    EXPECT_EQ(parents[1], window) << "the worker's box is shown over the widget too";
    EXPECT_EQ(win::messageBoxRecord().back().request.parent, window);
    // The last box comes after the window is gone and names no parent, so a null pointer below
    // shows that the earlier parent was not carried over.
    delete window;
    EXPECT_EQ(win::messageBox(nullptr, "plain", "caption", MB_OK), IDOK);
    EXPECT_EQ(parents.back(), nullptr);
}

TEST_F(MessageBox, WithAnApplicationAThreadThatMayNotBlockIsAnsweredAtOnce)
{
    auto app = uitest::makeApp<QApplication>();
    std::atomic<int> shown{0};
    win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        ++shown;
        // Differs from the default of MB_YESNO, which is IDYES, so the answer tells whether the
        // worker got the default or waited for the sink.
        return IDNO;
    });
    int answer = 0;
    testing::internal::CaptureStderr();
    // The GUI thread serves no events while the worker runs: a wait would never end.
    std::thread([&] {
        win::setThreadMayNotBlock();
        answer = win::messageBox(nullptr, "service", "caption", MB_YESNO);
    }).join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDYES);
    // No events have been served yet, so the sink cannot have run on the GUI thread, and it must
    // not have run on the worker either.
    EXPECT_EQ(shown, 0);
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_TRUE(record[0].byDefault);

    // The box is still shown on the GUI thread, later.
    QCoreApplication::processEvents();
    // The sink's IDNO comes too late to matter: the worker has ended and its answer was checked
    // above.
    EXPECT_EQ(shown, 1);
}

namespace {
// The handler runs on whichever thread logs, and one of the two boxes is raised on a worker.
std::mutex g_logMutex;
std::vector<QString> g_log;
// Keeps the lines about boxes (Qt may log other things meanwhile).
void keepLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard hold(g_logMutex);
    if (text.startsWith("message box"))
        g_log.push_back(text);
}
} // namespace

// Nobody sees a box on the offscreen display: without a sink, a box of the GUI thread and one of a
// worker are answered at once with their default, and each is written to Qt's log with its answer.
TEST_F(MessageBox, OnADisplayThatShowsNothingEveryBoxIsAnsweredAtOnceAndLogged)
{
    auto app = uitest::makeApp<QApplication>();
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_TRUE(win::unattended());
    {
        std::lock_guard hold(g_logMutex);
        g_log.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(&keepLine);
    // A wait would never end here: nothing serves the GUI thread's events while the worker runs.
    const int here = MessageBoxW(nullptr, u"Элемент 0 из 27 имеет адрес NULL", u"Ошибка", MB_YESNO | MB_DEFBUTTON2 | MB_SYSTEMMODAL);
    int there = 0;
    std::thread([&] { there = win::messageBox(nullptr, "restore?", "store", MB_OKCANCEL | MB_ICONQUESTION); }).join();
    // Restored before the ASSERTs below, since a failing one returns from the test and would leave
    // the handler installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(here, IDNO);
    EXPECT_EQ(there, IDOK);
    const auto record = win::messageBoxRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_TRUE(record[0].byDefault);
    EXPECT_TRUE(record[1].byDefault);
    std::lock_guard hold(g_logMutex);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_TRUE(g_log[0].contains(QString::fromUtf8("Элемент 0 из 27 имеет адрес NULL"))) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[0].contains("No")) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[1].contains("restore?")) << g_log[1].toStdString();
    EXPECT_TRUE(g_log[1].contains("OK")) << g_log[1].toStdString();
}
