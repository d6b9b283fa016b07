// A client that includes only the tracing header: every call compiles without Qt's headers and,
// while no trace thread runs, does nothing, from any thread.
#include "tracing/tracer.h"

#ifdef QSTRING_H
#error "the tracing header must not pull in QString"
#endif

#include <gtest/gtest.h>

#include <thread>

namespace {

using ulvo::TraceColor;
using ulvo::Tracer;
using ulvo::TracerCommonPage;
using ulvo::TracerThreadPage;

template <class Level>
void everyLevel()
{
    const char* nullText = nullptr;
    const wchar_t* nullWide = nullptr;
    Level::log("log"), Level::log("log", "two"), Level::log(L"log"), Level::log(L"log", L"two");
    Level::info("info"), Level::info("info", ""), Level::info(L"info"), Level::info(L"info", L"");
    Level::info2("i2"), Level::info2("i2", "x"), Level::info2(L"i2"), Level::info2(L"i2", L"x");
    Level::info3("i3"), Level::info3("i3", "x"), Level::info3(L"i3"), Level::info3(L"i3", L"x");
    Level::warn("warn"), Level::warn("w", "x"), Level::warn(L"warn"), Level::warn(L"w", L"x");
    Level::error(nullText), Level::error(nullText, nullText), Level::error(nullWide),
        Level::error(nullWide, nullWide);
    Level::error("\xCE\xF8\xE8\xE1\xEA\xE0\n", "second\r\nline");
}

void everyCall()
{
    everyLevel<TracerCommonPage>();
    everyLevel<TracerThreadPage>();
    Tracer::traceCommonPage("any", TraceColor(0x00123456));
    Tracer::traceCommonPage("any", "two", TraceColor(0xFFFFFFFF));
    Tracer::traceCommonPage(L"any", TraceColor(0));
    Tracer::traceCommonPage(L"any", L"two", TraceColor(0));
    Tracer::traceThreadPage("any", TraceColor(0x00123456));
    Tracer::traceThreadPage("any", "two", TraceColor(0));
    Tracer::traceThreadPage(L"any", TraceColor(0));
    Tracer::traceThreadPage(L"any", L"two", TraceColor(0));
    Tracer::setLogging(true);
    Tracer::setVisible(true);
    Tracer::visible(false);
    Tracer::toggleVisible();
    Tracer::setVisibleWindow(true);
    Tracer::setCaption("caption");
    Tracer::setCaption(L"caption");
    Tracer::setCaption(static_cast<const char*>(nullptr));
    Tracer::setTrayIcon(nullptr);
}

TEST(TracerApi, MessagesAndViewerRequestsAreDroppedWhileNoTraceThreadRuns)
{
    everyCall();
    std::thread other(everyCall);
    other.join();
    EXPECT_FALSE(Tracer::isLogging());
    EXPECT_FALSE(Tracer::isVisible());
}

TEST(TracerApi, NoPageIsCreatedOrFoundWhileNoTraceThreadRuns)
{
    EXPECT_EQ(Tracer::createRootPage(100, "root", nullptr), nullptr);
    EXPECT_EQ(Tracer::createRootPage(100, L"root", nullptr), nullptr);
    EXPECT_EQ(Tracer::createThreadPage(100, "thread", nullptr), nullptr);
    EXPECT_EQ(Tracer::createThreadPage(100, L"thread", nullptr), nullptr);
    EXPECT_EQ(Tracer::findPage("root", '/'), nullptr);
    EXPECT_EQ(Tracer::findPage(L"root", L'/'), nullptr);
    EXPECT_EQ(Tracer::getCommonPage(), nullptr);
    EXPECT_EQ(Tracer::getThreadPage(0), nullptr);

    // A null handle is held and dropped like any other.
    ulvo::TracePagePtr page(Tracer::getCommonPage());
    EXPECT_FALSE(page);
    ulvo::TracePagePtr copy = page;
    EXPECT_EQ(copy.get(), nullptr);
}

} // namespace
