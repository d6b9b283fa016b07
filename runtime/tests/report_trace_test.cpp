// Where error reports go by their target bits: the trace pages and the message-box service.
// (tracerecorder.h: the messages are recorded by this program.)
#include "runtime/report.h"

#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "runtime/tests/tracerecorder.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

struct ReportTraceTest : ::testing::Test {
    void SetUp() override
    {
        // Both records outlive a single test, so they are emptied here; otherwise the counts would
        // include earlier reports.
        tracerecorder::clear();
        win::setCommandLine("program");
        win::clearMessageBoxRecord();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override { win::setMessageBoxSink({}); }
};

// Traced texts are compared as bytes, so the captions are spelled out in the code page that cp1251
// produces, whatever the encoding of this source.
const std::string kReportCaption = "\xCE\xF2\xF7\xE5\xF2"; // "Отчет" in Windows-1251
const std::string kErrorCaption = "\xCE\xF8\xE8\xE1\xEA\xE0"; // "Ошибка"

} // namespace

TEST_F(ReportTraceTest, TargetBitsChooseThePagesAndTheBoxes)
{
    struct Case {
        bool error; // ReportUlvoError, else ReportUlvo
        int target;
        bool common;
        bool thread;
        bool box;
    } cases[] = {
        {false, 0, false, false, false}, {true, 0, false, false, false},
        {false, 1, false, true, false},  {true, 1, false, true, false},
        {false, 2, true, false, false},  {true, 2, true, false, false},
        {false, 3, true, true, false},   {true, 3, true, true, false},
        {false, 4, false, false, false}, {true, 4, false, false, true},
        {false, 8, false, false, true},  {true, 8, false, false, false},
        {false, 15, true, true, true},   {true, 7, true, true, true},
    };
    for (const Case& c : cases) {
        tracerecorder::clear();
        win::clearMessageBoxRecord();
        if (c.error)
            ReportUlvoError("text", nullptr, c.target);
        else
            ReportUlvo("text", nullptr, c.target);
        // Each recorded message sets the flag of the page it went to.
        bool common = false;
        bool thread = false;
        for (const tracerecorder::Message& t : tracerecorder::messages()) {
            (t.common ? common : thread) = true;
            EXPECT_EQ(t.text, c.error ? kErrorCaption : kReportCaption);
            EXPECT_EQ(t.text2, "text");
            EXPECT_EQ(t.color, c.error ? 0x000000FFu : 0x0080FF80u);
        }
        const std::string where = (c.error ? "error, target " : "report, target ") + std::to_string(c.target);
        // The flags alone would miss a message written twice to the same page; the count catches
        // it.
        EXPECT_EQ(tracerecorder::messages().size(), std::size_t(c.common) + std::size_t(c.thread)) << where;
        EXPECT_EQ(common, c.common) << where;
        EXPECT_EQ(thread, c.thread) << where;
        EXPECT_EQ(win::messageBoxRecord().size(), c.box ? 1u : 0u) << where;
    }
}

TEST_F(ReportTraceTest, HideFlagKeepsTheTracesAndDropsTheBox)
{
    for (const char* line : {"program /Hide", "program --hide", "program /project=p /HIDE=1"}) {
        tracerecorder::clear();
        win::clearMessageBoxRecord();
        win::setCommandLine(line);
        ReportUlvoError("error", "Caption", 7);
        // Target 7 asks for both pages and the box. The two messages show that the flag stops just
        // the box.
        EXPECT_EQ(tracerecorder::messages().size(), 2u) << line;
        EXPECT_TRUE(win::messageBoxRecord().empty()) << line;
        ReportUlvo("info", nullptr, 8); // the flag suppresses error boxes only
        // The record was emptied before the error report, so the single box is the one from
        // ReportUlvo.
        EXPECT_EQ(win::messageBoxRecord().size(), 1u) << line;
    }
}

TEST_F(ReportTraceTest, ApiErrorTracesTheTextAndTheSystemText)
{
    // The two calls use different pages, 2 for the common one and 1 for the thread's, so the
    // common flag below shows which message is which.
    ReportApiError(0, "plain", nullptr, 2);
    ReportApiError(2, "missing", "Open", 1);
    const auto traced = tracerecorder::messages();
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_TRUE(traced[0].common);
    EXPECT_EQ(traced[0].text2, "plain");
    EXPECT_FALSE(traced[1].common);
    EXPECT_EQ(traced[1].text, "Open");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(traced[1].text2.rfind("missing\n", 0), 0u);
    // The prefix is 8 bytes long, so a longer text must contain something from the system.
    EXPECT_GT(traced[1].text2.size(), 8u);
}
