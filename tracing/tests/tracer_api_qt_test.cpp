// A client that includes QString: the QString forms of the tracing calls, and the shared owner
// of page handles, which releases a handle once when its last copy goes.
#include "tracing/tracer.h"
#include "tracing/tests/logfolder.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <thread>

#include <gtest/gtest.h>

namespace {

using ulvo::ITracePage;
using ulvo::ITraceTable;
using ulvo::TraceColor;
using ulvo::Tracer;
using ulvo::TracerCommonPage;
using ulvo::TracerThreadPage;

// Exercises the tracing calls that take QString, first with no trace thread and then with pages
// open. Tracing state belongs to the whole process: creating the first page starts the trace
// thread and releasing the last one ends it, so each test gives back the pages it made. Ownership
// through TracePagePtr is checked with a fake handle that counts releases, then with a real page.
// The later tests send Qt's own messages through the trace and read the common log file once the
// root page is released.
TEST(TracerApiQt, QStringFormsAreHarmlessWhileNoTraceThreadRuns)
{
    const QString text = QStringLiteral("текст");
    const QString empty;
    using Level = void (*)(const QString&);
    // The element type picks the overload with one QString from each name, so a level lacking that
    // form fails to compile.
    const Level levels[] = {
        &TracerCommonPage::log,  &TracerCommonPage::info,  &TracerCommonPage::info2,
        &TracerCommonPage::info3, &TracerCommonPage::warn, &TracerCommonPage::error,
        &TracerThreadPage::log,  &TracerThreadPage::info,  &TracerThreadPage::info2,
        &TracerThreadPage::info3, &TracerThreadPage::warn, &TracerThreadPage::error,
    };
    for (Level level : levels)
        level(text);
    TracerCommonPage::info(text, empty);
    TracerThreadPage::error(text, text);
    Tracer::traceCommonPage(text, TraceColor(0x00C0C0C0));
    Tracer::traceCommonPage(text, empty, TraceColor(0x00C0C0C0));
    Tracer::traceThreadPage(text, TraceColor(0x008080FF));
    Tracer::traceThreadPage(text, text, TraceColor(0x008080FF));
    Tracer::setCaption(text);
    // Narrow and wide texts still pick their own forms when QString is complete.
    TracerCommonPage::info("narrow", "two");
    TracerThreadPage::warn(L"wide", L"two");

    // A lookup only searches: it returns null and starts no trace thread, as the next check shows.
    EXPECT_EQ(Tracer::findPage(text, QChar(u'/')), nullptr);
    EXPECT_FALSE(Tracer::isLogging());
    EXPECT_FALSE(Tracer::isVisible());
}

// A page handle that counts its releases.
class CountingPage : public ITracePage {
public:
    // Keeps a reference, so the counter must outlive the handle. The test can then read the count
    // after the handle has deleted itself.
    explicit CountingPage(int& releases) : m_releases(releases) {}
    void trace(const char*, const char*, TraceColor) override {}
    void trace(const wchar_t*, const wchar_t*, TraceColor) override {}
    void trace(const QString&, const QString&, TraceColor) override {}
    void trace(const char*, TraceColor) override {}
    void trace(const wchar_t*, TraceColor) override {}
    void trace(const QString&, TraceColor) override {}
    void release() override
    {
        // Counted before the delete, since m_releases is a member and is gone afterwards.
        ++m_releases;
        // The handle frees itself, so it must come from new, and its owner must call release() and
        // not delete it as well.
        delete this;
    }
    ITracePage* createPage(int, const char*, HICON) override { return nullptr; }
    ITracePage* createPage(int, const wchar_t*, HICON) override { return nullptr; }
    ITracePage* createPage(int, const QString&, HICON) override { return nullptr; }
    ITraceTable* createTable(int) override { return nullptr; }
    void setName(const char*) override {}
    void setName(const wchar_t*) override {}
    void setName(const QString&) override {}
    QString name() override { return QStringLiteral("page"); }
    QString fullName(QChar) override { return name(); }
    void setIcon(HICON) override {}
    ITraceTable* table() override { return nullptr; }

private:
    int& m_releases;
};

TEST(TracerApiQt, PagePointerReleasesItsHandleOnceWhenTheLastCopyGoes)
{
    int releases = 0;
    {
        ulvo::TracePagePtr page(new CountingPage(releases));
        EXPECT_EQ(page->name(), QStringLiteral("page"));
        ulvo::TracePagePtr copy = page;
        // One of two owners lets go; copy still holds the handle, so the count stays 0.
        page.reset();
        EXPECT_EQ(releases, 0);
        // A move hands the ownership over and leaves copy empty, so nothing is released here
        // either.
        ulvo::TracePagePtr moved = std::move(copy);
        EXPECT_EQ(releases, 0);
    }
    // At the end of the block only moved still owned the handle, which gives exactly one release.
    EXPECT_EQ(releases, 1);
}

TEST(TracerApiQt, ASharedPageEndsTheTraceThreadWithItsLastCopy)
{
    ulvo::TracePagePtr page(Tracer::createThreadPage(10, QStringLiteral("shared"), nullptr));
    ASSERT_TRUE(page);
    EXPECT_TRUE(Tracer::isLogging());
    ulvo::TracePagePtr copy = page;
    page.reset();
    EXPECT_EQ(copy->name(), QStringLiteral("shared"));
    copy.reset();
    // False straight after the reset: the last copy released the only page, and the trace thread
    // had ended by the time that call returned.
    EXPECT_FALSE(Tracer::isLogging());
}

} // namespace

namespace {

// Qt's own log lines, from any thread, reach the trace (and so the log file of a program without
// a viewer), and still reach the handler that was there before.
using QtLogInTheTrace = tracelogs::LogFolderTest;

TEST_F(QtLogInTheTrace, LinesOffTheMainThreadReachTheLogFile)
{
    // The worker opens no page of its own, so this one keeps the trace thread running for its
    // lines.
    ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    std::thread worker([] {
        qWarning("refused off the GUI thread: %s", "token-1");
        qCritical("a critical line %d", 2);
        // A named category appears in brackets after the level, as in "info (ulvo.test): ". Lines
        // of the default category carry the level alone.
        const QLoggingCategory category("ulvo.test");
        qCInfo(category, "with its category");
    });
    // Joined before the main thread logs, so the order of the four expected lines is fixed.
    worker.join();
    qDebug("from the main thread");
    root->release();
    const std::vector<std::string> common = linesOf(kCommon);
    EXPECT_EQ(common, (std::vector<std::string>{"warning: refused off the GUI thread: token-1",
                                                "critical: a critical line 2",
                                                "info (ulvo.test): with its category",
                                                "debug: from the main thread"}));
}

TEST_F(QtLogInTheTrace, LinesWhileNoTraceThreadRunsAreNotKept)
{
    qWarning("before any page");
    ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    // The only one of the three messages sent while a page exists, and so the only one in the
    // file.
    qWarning("while tracing");
    root->release();
    qWarning("after the end");
    EXPECT_EQ(linesOf(kCommon), std::vector<std::string>{"warning: while tracing"});
}

TEST_F(QtLogInTheTrace, AHandlerInstalledLaterStillGetsEveryLine)
{
    // Static because a message handler is a plain function pointer: the lambda cannot capture, but
    // it can use a static local.
    static QStringList seen;
    // The list outlives the test, so a repeated run in the same process would otherwise start with
    // old lines.
    seen.clear();
    // Returns the handler that was installed until now, which is kept both to restore it and to
    // call it directly.
    const QtMessageHandler routing = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        seen << text;
    });
    qWarning("to the later handler");
    // Put back before the checks, so later messages no longer land in seen.
    qInstallMessageHandler(routing);
    EXPECT_EQ(seen, QStringList{QStringLiteral("to the later handler")});
    // The one it replaced was the trace's: handing lines on to it traces them.
    ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    // The default context names no category, so the line is written as "warning: handed on" with
    // no brackets.
    routing(QtWarningMsg, QMessageLogContext(), QStringLiteral("handed on"));
    root->release();
    EXPECT_EQ(linesOf(kCommon), std::vector<std::string>{"warning: handed on"});
}

} // namespace
