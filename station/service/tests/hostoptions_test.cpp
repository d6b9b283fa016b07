// The service host's command-line rules and the service parameter text, case by case.
#include "station/service/hostoptions.h"

#include "platform/win/cmdline.h"

#include <gtest/gtest.h>

using namespace stationservice;

namespace {

// Makes the given line the process's command line, which chooseMode and chooseControlKey read
// because they take no line of their own, and also returns it split into arguments for
// deviceOptions. Each call replaces the line of the case before, so call it before the function
// under test.
std::vector<std::string> use(const std::string& line)
{
    win::setCommandLine(line.c_str());
    return win::splitCommandLine(line.c_str());
}

// The kind of key decides, not its place in the line: /process wins over /debug and /device, and
// /debug wins over /device, even when /device comes first. The process name spyproject, in any
// letter case, selects the spy and leaves the device empty. A key with an empty value counts as
// absent. In a value, ## and two hex digits stand for one character, so a##20b becomes "a b".
TEST(HostCommandLine, ModeKeysInTheirOrder)
{
    struct Case {
        const char* line;
        Mode mode;
        const char* device;
    } cases[] = {
        {"StationService", Mode::None, ""},
        {"StationService /debug=Dev /process=spyproject /device=X", Mode::Spy, ""},
        {"StationService /process=SPYPROJECT", Mode::Spy, ""},
        {"StationService /device=X /process=Child", Mode::Child, "Child"},
        {"StationService /device=X /debug=Dbg", Mode::Debug, "Dbg"},
        {"StationService --device=Svc", Mode::Service, "Svc"},
        {"StationService /device=", Mode::None, ""},
        {"StationService /Device=a##20b", Mode::Service, "a b"},
    };
    for (const Case& c : cases) {
        use(c.line);
        const ModeChoice choice = chooseMode();
        EXPECT_EQ(choice.mode, c.mode) << c.line;
        EXPECT_STREQ(choice.device.GetString(), c.device) << c.line;
    }
}

// An explicit /lpdevice or /gpdevice fills its own text and leaves the other empty. With neither,
// the arguments that are not the host's own keys are joined into the local text, each followed by
// a space, and the global text is /oldstyle. The prefix matters: /devices=1,2 is dropped, while
// --devices=1,2 is passed on.
TEST(HostCommandLine, DeviceOptionsFromTheArguments)
{
    struct Case {
        const char* line;
        const char* local;
        const char* global;
    } cases[] = {
        {"StationService /debug=D /lpdevice=a", "a", ""},
        {"StationService /debug=D /gpdevice=g", "", "g"},
        {"StationService /device=x /station=1 /MyKey=5 -flag", "/MyKey=5 -flag ", "/oldstyle"},
        {"StationService /debug=D /devices=1,2", "", "/oldstyle"},
        {"StationService /debug=D --devices=1,2", "--devices=1,2 ", "/oldstyle"},
        {"StationService /debug=D /Trace=1 /Parent=5 /keep", "/keep ", "/oldstyle"},
    };
    for (const Case& c : cases) {
        const DeviceOptions options = deviceOptions(use(c.line));
        EXPECT_STREQ(options.local.GetString(), c.local) << c.line;
        EXPECT_STREQ(options.global.GetString(), c.global) << c.line;
    }
    // The argument has 103 characters, 3 for "/k=" and 100 for the value, so the local text must
    // be cut to its limit of 79.
    const std::string longArg = "/k=" + std::string(100, 'v');
    const DeviceOptions cut = deviceOptions(use("StationService /debug=D " + longArg));
    EXPECT_EQ(cut.local.GetLength(), 79);
}

// Keys are accepted with a slash, a dash or no prefix, and in any letter case. In DISPLNAME a #
// becomes a space; in PARAMS a % becomes a slash and an @ a space, so %a=1@%b=2 gives "/a=1 /b=2".
// An unsupported start type such as BOOT keeps the default 3 (on demand), and of two STARTTYPE
// keys the later AUTO does not replace DISABLED (4). DISPLNAME without a value empties the display
// name.
TEST(ServiceParameterText, KeysApplyInTheirFixedOrder)
{
    const CString program = "/opt/ulvo/StationService";
    struct Case {
        const char* text;
        const char* name;
        const char* imagePath;
        const char* display;
        unsigned startType;
        const char* account;
    } cases[] = {
        {"", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev ", "Dev", 3, "LocalSystem"},
        // NAME after EXEPATH still names the image path's device.
        {"/EXEPATH=C:\\x.exe /NAME=New", "New", "\"C:\\x.exe\" /Device=New ", "Dev", 3, "LocalSystem"},
        {"displname=My#Service /STARTTYPE=AUTO", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev ", "My Service", 2,
         "LocalSystem"},
        {"STARTTYPE=BOOT", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev ", "Dev", 3, "LocalSystem"},
        {"PARAMS=%a=1@%b=2", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev /a=1 /b=2", "Dev", 3, "LocalSystem"},
        {"USER=op /DISPLNAME -PASSWORD=secret", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev ", "", 3, ".\\op"},
        {"/STARTTYPE=DISABLED /STARTTYPE=AUTO", "Dev", "\"/opt/ulvo/StationService\" /Device=Dev ", "Dev", 4, "LocalSystem"},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each row, because apply changes the object in place and would carry
        // one row's keys into the next.
        ServiceInfo info = ServiceInfo::defaults("Dev", program);
        info.apply(c.text);
        EXPECT_STREQ(info.name.GetString(), c.name) << c.text;
        EXPECT_STREQ(info.imagePath.GetString(), c.imagePath) << c.text;
        EXPECT_STREQ(info.displayName.GetString(), c.display) << c.text;
        EXPECT_EQ(info.startType, c.startType) << c.text;
        EXPECT_STREQ(info.account.GetString(), c.account) << c.text;
    }
}

// When several control keys are given, the order of precedence is uninstall, install, stop, start,
// tool, wherever they stand in the line. An empty value, as in /start=, does not count as a
// request.
TEST(ServiceParameterText, ControlKeysInTheirOrder)
{
    struct Case {
        const char* line;
        ControlKey key;
    } cases[] = {
        {"S /device=D", ControlKey::None},
        {"S /device=D /start=x /uninstall=1", ControlKey::Uninstall},
        {"S /device=D /start=x /install=y", ControlKey::Install},
        {"S /device=D /start=x /stop=1", ControlKey::Stop},
        {"S /device=D /start=x", ControlKey::Start},
        {"S /device=D /start=", ControlKey::None},
        {"S /device=D /tool=open:TreeStudio", ControlKey::Tool},
        {"S /device=D /stop=1 /tool=open:TreeStudio", ControlKey::Stop},
    };
    for (const Case& c : cases) {
        use(c.line);
        CString value;
        EXPECT_EQ(chooseControlKey(value), c.key) << c.line;
    }
}

// The verb is matched in any letter case and blanks around the tool name are trimmed, so "CLOSE:
// TrendScope " names TrendScope. A name that is empty after trimming makes the request invalid.
TEST(ServiceParameterText, ToolRequestsOpenOrCloseANamedTool)
{
    struct Case {
        const char* value;
        bool valid;
        bool open;
        const char* tool;
    } cases[] = {
        {"open:TreeStudio", true, true, "TreeStudio"},
        {"CLOSE: TrendScope ", true, false, "TrendScope"},
        {"Close:IncidentChart", true, false, "IncidentChart"},
        {"open:", false, false, ""},
        {"open: ", false, false, ""},
        {"start:TreeStudio", false, false, ""},
        {"TreeStudio", false, false, ""},
        {":TreeStudio", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a parser that reports success without
        // setting it fails the case.
        bool open = !c.open;
        CString tool;
        ASSERT_EQ(parseToolRequest(c.value, open, tool), c.valid) << c.value;
        if (!c.valid)
            continue;
        EXPECT_EQ(open, c.open) << c.value;
        EXPECT_STREQ(tool.GetString(), c.tool) << c.value;
    }
}

// The first argument, the program's own path, is left out and the rest are joined with single
// spaces. The image comes from the name passed in, not from argv: the sleep row still expects
// werfault.exe.
TEST(SpyProcessList, EntriesCarryImageIdAndArguments)
{
    struct Case {
        std::vector<std::string> argv;
        const char* arguments;
    } cases[] = {
        {{"/usr/bin/sleep", "30"}, "30"},
        {{"werfault.exe", "-u", "-p", "1234"}, "-u -p 1234"},
        {{"werfault.exe"}, ""},
        {{}, ""}, // a kernel thread has none
    };
    for (const Case& c : cases) {
        const CString expected =
            CString("<item><image>werfault.exe<image><id>42</id><arg>") + c.arguments + "</arg></item><br>";
        EXPECT_EQ(processListEntry("werfault.exe", 42, c.argv), expected) << c.arguments;
    }
}

} // namespace

namespace {
// Ten million ticks a second make one tick 100 nanoseconds.
constexpr long long kSecond = 10000000; // ticks
using Pids = std::vector<unsigned long>;
} // namespace

// Elapsed time is cut to whole seconds and must exceed the limit. First seen at 100 s, the process
// has 10 s at 110 s and still 10 s one tick before 111 s; only at 111 s does it reach 11 and
// become due.
TEST(SpyWatch, AProcessIsDueOnceSeenForMoreThanTenWholeSeconds)
{
    SeenProcesses seen;
    EXPECT_EQ(seen.scan({42}, 100 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 110 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 111 * kSecond - 1, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 111 * kSecond, 10), Pids{42});
}

// A fork of the report that has not yet started a program of its own is listed under the
// report's name for a moment: it must not start the report's time again, and a second report
// keeps a time of its own.
TEST(SpyWatch, AShortLivedCopyNeitherRestartsNorHidesTheReport)
{
    SeenProcesses seen;
    EXPECT_EQ(seen.scan({42}, 0, 10), Pids{});
    EXPECT_EQ(seen.scan({42, 43}, 5 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 6 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42, 50}, 7 * kSecond, 10), Pids{});
    // Process 42 has been seen for 11 s, counted from 0 despite the copy 43, while 50 has only 4 s
    // since its first scan at 7 s.
    EXPECT_EQ(seen.scan({42, 50}, 11 * kSecond, 10), Pids{42});
    EXPECT_EQ(seen.scan({50}, 18 * kSecond, 10), Pids{50});
}

TEST(SpyWatch, AProcessMissingFromAScanIsSeenAnew)
{
    SeenProcesses seen;
    EXPECT_EQ(seen.scan({42}, 0, 10), Pids{});
    EXPECT_EQ(seen.scan({}, 5 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 6 * kSecond, 10), Pids{});
    // Counted from the new sighting at 6 s this is only 10 s; a time kept from the first scan
    // would be 16 s and already due.
    EXPECT_EQ(seen.scan({42}, 16 * kSecond, 10), Pids{});
    EXPECT_EQ(seen.scan({42}, 17 * kSecond, 10), Pids{42});
}
