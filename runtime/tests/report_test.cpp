/*
 * Checks which message boxes the report functions open, with what type, caption and text, and when
 * the flag Hide holds them back. The fixture sets a plain command line, empties the box record and
 * installs a sink that answers IDOK, so no test waits for a user. Tests then change the command
 * line, send reports and read the record. Trace pages are not checked here.
 */
#include "runtime/report.h"

#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct ReportTest : ::testing::Test {
    void SetUp() override
    {
        // Without this a Hide flag set by an earlier test would hold back the error boxes of the
        // next.
        win::setCommandLine("program");
        win::clearMessageBoxRecord();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override { win::setMessageBoxSink({}); }
};

} // namespace

TEST_F(ReportTest, BoxesFollowTheTargetBitsOfEachKind)
{
    ReportUlvo("text", nullptr, 0);
    ReportUlvo("text", nullptr, DirectErrorBox); // not an info box
    ReportUlvoError("text", nullptr, DirectInfoBox); // not an error box
    EXPECT_TRUE(win::messageBoxRecord().empty());

    ReportUlvo("info", nullptr, DirectInfoBox);
    // 7 is both trace pages plus the error box (1 + 2 + 4); as a plain int it goes through the
    // inline overload.
    ReportUlvoError("error", "Caption", 7);
    auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 2u);
    // 0x1040 is MB_SYSTEMMODAL (0x1000) with MB_ICONINFORMATION (0x40); the error box below has
    // MB_ICONHAND (0x10) instead.
    EXPECT_EQ(boxes[0].request.type, 0x1040u);
    EXPECT_EQ(boxes[0].request.caption, QString::fromUtf8(reinterpret_cast<const char*>(u8"Отчет")));
    EXPECT_EQ(boxes[1].request.type, 0x1010u);
    EXPECT_EQ(boxes[1].request.caption, QStringLiteral("Caption"));
    EXPECT_EQ(boxes[1].request.text, QStringLiteral("error"));
}

TEST_F(ReportTest, HideFlagSuppressesErrorBoxesOnly)
{
    win::setCommandLine("program /project=x /Hide");
    ReportUlvoError("error", nullptr, 7);
    EXPECT_TRUE(win::messageBoxRecord().empty());
    ReportUlvo("info", nullptr, DirectInfoBox);
    EXPECT_EQ(win::messageBoxRecord().size(), 1u);
}

TEST_F(ReportTest, HideFlagMustEndAtAKeyBoundary)
{
    // The word may be followed by the end of the line, "=", a slash or two hyphens. "/hidden
    // /hide" shows that the search goes on after a longer key that merely begins with the word.
    struct Case {
        const char* line;
        bool hidden;
    } cases[] = {
        {"program /Hide", true},       {"program --hide", true},   {"program /HIDE=1", true},
        {"program /project=a/hide", true}, {"program /hidden", false}, {"program -hide", false},
        {"program hide", false},       {"program /hid", false},    {"program /x /hide/y", true},
        {"program /hidden /hide", true}, {"program \"/name=a b\" --Hide", true},
        {"program --hidden", false},   {"program /hide--x", true}, {"program /hideout=1", false},
    };
    for (const Case& c : cases) {
        win::setCommandLine(c.line);
        EXPECT_EQ(project::detail::hideFlagSet(), c.hidden) << c.line;
    }
}

TEST_F(ReportTest, BoxesFollowTheHideFlagOfTheCommandLineKeys)
{
    // The flag is read through the command-line keys: a slash or two hyphens, any case, and a
    // key boundary after the word.
    struct Case {
        const char* line;
        std::size_t boxes;
    } cases[] = {
        {"program /hidden", 1}, {"program --HiDe", 0}, {"program /hide=0", 0}, {"program /x=hide", 1},
    };
    // In "/hide=0" the key alone counts: its value does not switch the box back on.
    for (const Case& c : cases) {
        win::clearMessageBoxRecord();
        win::setCommandLine(c.line);
        ReportUlvoError("error", nullptr, DirectErrorBox);
        EXPECT_EQ(win::messageBoxRecord().size(), c.boxes) << c.line;
    }
}

TEST_F(ReportTest, ApiErrorAppendsTheSystemText)
{
    // Code 0 adds nothing, not even the line feed.
    ReportApiError(0, "plain", nullptr, DirectErrorBox);
    ReportApiError(2, "missing", nullptr, DirectErrorBox);
    auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("plain"));
    EXPECT_TRUE(boxes[1].request.text.startsWith(QStringLiteral("missing\n")));
    // "missing" and the line feed make 8 characters, so at least two must come from the system's
    // text.
    EXPECT_GT(boxes[1].request.text.size(), 9);
    EXPECT_FALSE(TranslateApiError(2).IsEmpty());
}
