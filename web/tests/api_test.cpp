// The REST interface as curl and jq see it, on records and values of the real data server's
// station (its parameter runtime judging the values written); history answers come from the
// station's long-term storage through the history assembler (ApiWithTheArchive).
#include "core/types/timeulvo.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/environment/projectenv.h"
#include "web/controllers/accounts.h"
#include "web/tests/realstation.h"
#include "web/tests/stationarchive.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <ctime>
#include <vector>

using namespace rttesting;
using namespace webtesting;

namespace {

constexpr qint64 kTime = 1700000000000; // 2023-11-14 22:13:20 UTC

// Turns Unix milliseconds into the tick value a CValueEvent is built with. The tests go back the
// other way with TimeUlvo(m_Time).toMSecsSinceEpoch().
LONGLONG ticksOf(qint64 ms) { return TimeUlvo::fromMSecsSinceEpoch(ms).value(); }

// One HTTP exchange. The body is held by value, so an earlier answer can still be compared after
// further curl calls have rewritten the body file.
struct Answer {
    // Stays 0 when curl's output is no number. Curl prints 000 when no response came, which also
    // reads as 0 and so matches no expected status.
    int status = 0;
    QByteArray body;
};

// Brings up records, configuration, accounts and a web server anew for each test. Derived fixtures
// choose the data server by overriding onTheStation(), which works because SetUp runs after the
// whole object is constructed.
struct ApiTest : ::testing::Test {
    // Whether the records live on the real station (else in the in-memory data server).
    virtual bool onTheStation() const { return false; }
    void SetUp() override
    {
        application();
        if (onTheStation()) {
            station = std::make_unique<RealStation>();
            // A failed ASSERT leaves this function alone, not the test's whole setup. Derived
            // SetUp methods therefore check HasFatalFailure() before they use the station.
            ASSERT_TRUE(station->ok()) << station->reason();
        } else {
            inmemory::store().reset();
            inmemory::registerWithRuntime();
        }
        // The arguments are id, parent and name. Parent 0xFFFFFFFF marks a top-level folder and
        // appears in the JSON as 4294967295; Burner lies inside Boiler, which gives the folder
        // tree one nested level.
        addFolder(7, 0xFFFFFFFF, "Boiler");
        addFolder(8, 7, "Burner");
        addFolder(9, 0xFFFFFFFF, "Pumps");
        // Temp warns beyond 20..80 and alarms beyond 10..90.
        if (station)
            station->addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 7, nullptr,
                                  analogBorders(10, 20, 80, 90));
        else
            addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 7);
        addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"));
        // The name carries markup characters on purpose: the HTML history shows it as a heading,
        // where <, > and & must come out escaped.
        addParameter(3, DescribeParameter::Type::String, QStringLiteral("A<b>&\"C\""));
        // The port is chosen before the configuration is written, because both the server's web
        // settings and the URLs built in curl() use it.
        port = freePort();
        folders = std::make_unique<Folders>(webJson(
            port, R"([{"controller":"AuthenticationController","allowAnonimous":true,"writeRoles":["admin"]}])"));
        // The accounts file has to exist before the server starts. Admin's role is among the
        // writeRoles configured above; viewer's role "user" is not, so viewer can log in and still
        // be refused a write.
        writeFile(folders->prj + "accounts.json",
                  JsonAccountProvider::toJson(
                      {Account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword("s3cret"), QStringLiteral("admin"), {}},
                       Account{QStringLiteral("viewer"), JsonAccountProvider::hashPassword("look"), QStringLiteral("user"), {}}}));
        ASSERT_TRUE(server.start(*folders));
        bodyFile = freshFolder(QStringLiteral("curl")) + QStringLiteral("/body");
    }
    // Stops the server while the station still exists; members are destroyed after TearDown, in
    // reverse order of declaration.
    void TearDown() override { server.stop(); }

    // curl on the path; `extra` are further curl arguments.
    Answer curl(const QString& path, const QStringList& extra = {})
    {
        QByteArray out;
        // The body goes to a file and the status code to standard output, so a binary or empty
        // body cannot mix with the status.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), bodyFile, QStringLiteral("-w"),
                              QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("60")};
        // The path is put in last, so percent escapes within it are left alone. Were it inserted
        // before the port, the "%2" of a "%2B" in a query would be taken for a placeholder.
        arguments << extra << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
        run(QStringLiteral("curl"), arguments, &out);
        return Answer{out.toInt(), readFile(bodyFile)};
    }
    // jq's compact output of a filter over the text.
    QByteArray jq(const QString& filter, const QByteArray& text)
    {
        QByteArray out;
        // The text goes to jq's standard input. With -c jq prints on one line and keeps the order
        // of keys, so expected strings must list keys in the order the server sends them.
        run(QStringLiteral("jq"), {QStringLiteral("-c"), filter}, &out, 60000, text);
        // Drops the newline jq ends its output with, so the result can be compared with a literal.
        return out.trimmed();
    }
    // Credentials as curl arguments. They don't set the method: a call with these alone is a GET,
    // and a write has to add -X POST.
    static QStringList admin() { return {QStringLiteral("-u"), QStringLiteral("Admin:s3cret")}; }

    std::unique_ptr<RealStation> station; // outlives the server
    int port = 0;
    std::unique_ptr<Folders> folders;
    Server server;
    QString bodyFile;
};

struct ApiOnTheStation : ApiTest {
    bool onTheStation() const override { return true; }
};

// The station with its long-term storage: history answers come from the storage server through
// the history assembler, as on a running station.
struct ApiWithTheArchive : ApiOnTheStation {
    void SetUp() override
    {
        ApiOnTheStation::SetUp();
        // The base setup may have stopped halfway, leaving no usable station or server; going on
        // would bury the first failure under later ones.
        if (HasFatalFailure())
            return;
        archive = std::make_unique<StationArchive>();
        ASSERT_TRUE(archive->ok()) << archive->reason();
    }
    void TearDown() override
    {
        // The archive goes first, before the server is stopped and before the station is
        // destroyed, the reverse of the order in SetUp.
        archive.reset();
        ApiOnTheStation::TearDown();
    }
    std::unique_ptr<StationArchive> archive;
};

} // namespace

TEST_F(ApiOnTheStation, ConstsAreOneCachedScriptOfSortedEnumerations)
{
    const Answer first = curl("/api/consts");
    // The other spelling must reach the same script, so the name in the path is matched without
    // regard to case.
    const Answer second = curl("/api/CONSTS");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, second.body);
    ASSERT_TRUE(first.body.startsWith("var api="));
    // Cuts off the 8 characters of "var api=", leaving bare JSON that jq can parse.
    const QByteArray json = first.body.mid(8);
    EXPECT_EQ(jq(".", json), json) << "compact with sorted keys";
    // The -S option sorts keys at every level. Output equal to the unsorted form shows that the
    // server had sorted them already.
    EXPECT_EQ(jq("-S", json), jq(".", json));
    // The constant has to come out as a signed 32-bit number; written unsigned, the same bits
    // would read 2147483648.
    EXPECT_EQ(jq(".Posts.OnlyForFireEvent", json), "-2147483648");
    EXPECT_EQ(jq(".Posts.Realtime", json), "17301504");
    EXPECT_EQ(jq(".TypeDescribe.Folder", json), "862");
    EXPECT_EQ(jq(".ParameterType", json), R"({"Analog":56,"Discrete":57,"Outflow":54,"String":71,"UnknownType":-1})");
    EXPECT_EQ(jq(".EventState.Refusal", json), "7");
}

TEST_F(ApiOnTheStation, CountsListsAndPages)
{
    struct Case {
        const char* path;
        int status;
        // The jq filter applied to the body before comparing; null means that just the status is
        // checked.
        const char* filter;
        const char* expected;
    };
    // Three parameters and three folders exist. A page is cut at the end of the list: begin=2 with
    // count=10 leaves 1 entry, begin=1 with len=5 leaves 2. Without begin and count the list is
    // empty, not complete. An unknown parameter still answers 200 with a null gid, while an
    // unknown kind of record gives 404.
    const Case cases[] = {
        {"/api/count/Parameter", 200, ".", R"({"count":3})"},
        {"/api/count/parameter", 200, ".", R"({"count":3})"},
        {"/api/count/folder", 200, ".count", "3"},
        {"/api/count/module", 404, nullptr, nullptr},
        {"/api/list/parameter?begin=0&count=2", 200, "length", "2"},
        {"/api/list/Parameter?begin=2&count=10", 200, "length", "1"},
        {"/api/list/parameter", 200, ".", "[]"},
        {"/api/list/Input", 404, nullptr, nullptr},
        {"/api/listType?type=114", 404, nullptr, nullptr},
        {"/api/listType?type=862&begin=0&count=9", 200, "length", "3"},
        {"/api/parameter/1.1", 200, "[.gid,.type,.folder]", R"(["1.1","Analog",7])"},
        {"/api/parameter/99.99", 200, "[.gid,(.logic|type)]", R"([null,"array"])"},
        {"/api/parameter?begin=1&len=5", 200, "length", "2"},
        {"/api/folders/abc", 200, ".", "[]"},
        {"/api/folders/7", 200, ".", R"([{"id":8,"name":"Burner","parent":7}])"},
        {"/api/folders", 200, ".",
         R"([{"children":[{"id":8,"leaf":true,"name":"Burner","parent":7}],"id":7,"name":"Boiler","parent":4294967295},)"
         R"({"id":9,"leaf":true,"name":"Pumps","parent":4294967295}])"},
        {"/api/nothing", 404, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Answer answer = curl(QString::fromLatin1(c.path));
        EXPECT_EQ(answer.status, c.status) << c.path;
        if (c.filter) {
            EXPECT_EQ(jq(QString::fromLatin1(c.filter), answer.body), QByteArray(c.expected)) << c.path;
        }
    }
    const Answer parameters = curl("/api/parameters");
    EXPECT_EQ(parameters.status, 200);
    // The plural path is accepted but answers with no body at all, not even an empty JSON list.
    EXPECT_TRUE(parameters.body.isEmpty());
}

// What a source writes comes back with the state the runtime judges from the parameter's borders.
TEST_F(ApiOnTheStation, EventsAreReadByAnyoneAndWrittenOnlyByAnAccountThatMayWrite)
{
    // The value 2.5 lies below the lower alarm border of 10, hence state 5 in the expected body.
    // The event enters through the station, not through the web interface.
    ASSERT_TRUE(station->fire(1, 2.5, ticksOf(kTime)));
    const QByteArray expected = R"({"state":5,"time":1700000000000,"value":2.5})";
    // The value reaches the web side some time after it is fired, so the test polls. The later
    // checks rely on this event having arrived.
    ASSERT_TRUE(testsupport::eventually([&] { return curl("/api/event/1.1").body == expected; }))
        << curl("/api/event/1.1").body.toStdString();
    const Answer read = curl("/api/event/1.1");
    EXPECT_EQ(read.status, 200);
    // The name form is the folder path followed by the parameter's name, and must give the very
    // same body as the number.
    EXPECT_EQ(curl("/api/event/Boiler/Temp").body, read.body) << "by name";
    EXPECT_EQ(curl("/api/event/").status, 404);
    EXPECT_EQ(curl("/api/event/42.42").status, 404);

    EXPECT_EQ(curl("/api/event/1.1?value=3.5", {"-X", "POST"}).status, 403) << "anonymous";
    EXPECT_EQ(curl("/api/event/1.1?value=3.5", {"-X", "POST", "-u", "viewer:look"}).status, 403) << "may not write";
    EXPECT_EQ(curl("/api/event/1.1").body, expected) << "nothing was written";
    struct Case {
        const char* value;
        qint64 time;
        int state; // as the runtime judges the value
    };
    // The borders are 10, 20, 80 and 90: 50.5 is within 20..80 and gets 1, 85 and 15 lie between a
    // warning and an alarm border and get 4, and 95.25 is above 90 and gets 5. The times rise by a
    // second, so each event can be told from the one before.
    const Case cases[] = {{"50.5", kTime + 1000, 1}, {"85", kTime + 2000, 4}, {"95.25", kTime + 3000, 5}, {"15", kTime + 4000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Answer written = curl(QStringLiteral("/api/event/1.1?value=%1&time=%2").arg(c.value).arg(c.time),
                                    QStringList{"-X", "POST"} + admin());
        EXPECT_EQ(written.status, 200);
        EXPECT_TRUE(written.body.isEmpty());
        CValueEvent last;
        // Waits for the time that was posted, not for the value: the time is unique to each case,
        // so an older event cannot satisfy the wait.
        ASSERT_TRUE(testsupport::eventually([&] {
            return station->lastEvent(1, &last) && TimeUlvo(last.m_Time).toMSecsSinceEpoch() == c.time;
        }));
        EXPECT_EQ(last.GetFloat(), QByteArray(c.value).toFloat());
        EXPECT_EQ(last.m_State.Code(), c.state);
        // These values are exact in single precision, so they return from the runtime with the
        // same decimal text, for example [95.25,5].
        EXPECT_EQ(jq("[.value,.state]", curl("/api/event/1.1").body),
                  "[" + QByteArray::number(QByteArray(c.value).toDouble()) + "," + QByteArray::number(c.state) + "]");
    }
}

TEST_F(ApiWithTheArchive, HistoryInThreeFormats)
{
    // Arguments are time, value and state, the same order as in the JSON triples below. Parameter
    // 2 serves the JSON and binary checks, parameter 3 the HTML one, and parameter 1 gets nothing
    // so that its history is empty.
    const std::vector<CValueEvent> events{CValueEvent(ticksOf(kTime), 0, 1), CValueEvent(ticksOf(kTime + 500), 1, 5)};
    ASSERT_TRUE(archive->store(2, events));
    ASSERT_TRUE(archive->store(3, events));
    const QString range = QStringLiteral("?from=%1&to=%2").arg(kTime - 1000).arg(kTime + 1000);
    const Answer json = curl("/api/history/1.2" + range);
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.body, "[[1700000000000,0,1],[1700000000500,1,5]]");
    EXPECT_EQ(curl("/api/historyRange/1.2?range=" + QString::number(kTime - 1000) + "," + QString::number(kTime + 1000)).body,
              json.body);
    // The storage's answer starts with the last event before the range: the value at its start.
    EXPECT_EQ(curl(QStringLiteral("/api/history/1.2?from=%1&to=%2").arg(kTime + 100).arg(kTime + 1000)).body, json.body);

    const Answer bin = curl("/api/history/1.2" + range + "&format=bin");
    // A record is 8 bytes of time as a double, 4 bytes of value and 1 byte of state. The second
    // one starts at 13, with its value at 21 and its state at 25.
    ASSERT_EQ(bin.body.size(), 26) << "13 bytes an event, no format byte";
    double time = 0;
    // The bits are read as a little-endian integer and then copied into the double, which avoids
    // an unaligned access at offset 13.
    const quint64 bits = qFromLittleEndian<quint64>(bin.body.constData() + 13);
    std::memcpy(&time, &bits, 8);
    // Exact comparison is right here: a double holds every whole number up to 2^53, far above
    // these milliseconds.
    EXPECT_EQ(time, double(kTime + 500));
    // The discrete value travels as an unsigned integer; as a single-precision number, 1 would
    // have the bits 0x3F800000.
    EXPECT_EQ(qFromLittleEndian<quint32>(bin.body.constData() + 21), 1u);
    EXPECT_EQ(quint8(bin.body.at(25)), 5);

    const Answer html = curl("/api/history/1.3" + range + "&format=html");
    EXPECT_TRUE(html.body.startsWith(R"(<html><head><meta charset="utf-8"></head><body><h3>A&lt;b&gt;&amp;"C"</h3>)"))
        << html.body.constData();
    EXPECT_TRUE(html.body.contains("<tr><td>2023.11.14 22:13:20</td>")) << html.body.constData();
    EXPECT_EQ(html.body.count("<tr>"), 2);
    EXPECT_EQ(curl("/api/history/77.77" + range).status, 404);
    EXPECT_EQ(curl("/api/history/1.1" + range).body, "[]") << "a parameter the storage holds nothing of";
}

TEST_F(ApiWithTheArchive, StorageDatesAreLocalTime)
{
    // The storage's answer starts with the last event before the range's start: 22:13:20 UTC finds
    // the event of 19:13:21, 22:13:20 in Moscow (19:13:20 UTC) the one of 19:13:19.
    const qint64 first[] = {kTime - 3 * 3600000 - 1000, kTime - 3 * 3600000 + 1000, kTime + 1000};
    ASSERT_TRUE(archive->store(2, {CValueEvent(ticksOf(first[0]), 1, 1), CValueEvent(ticksOf(first[1]), 2, 1),
                                   CValueEvent(ticksOf(first[2]), 3, 1)}));
    const QByteArray zone = qgetenv("TZ");
    for (const auto& [tz, expected] : {std::pair{"UTC", first[1]}, std::pair{"Europe/Moscow", first[0]}}) {
        qputenv("TZ", tz);
        // Makes the C library take up the changed TZ. The variable belongs to the whole process,
        // so it is put back after the loop for the tests that follow.
        tzset();
        const Answer answer = curl("/api/storage/1.2?from=20231114221320&to=20231114231320");
        EXPECT_EQ(answer.status, 200) << tz;
        // Takes the time of the first event in the answer, which is the one preceding the start of
        // the range.
        EXPECT_EQ(jq(".[0][0]", answer.body), QByteArray::number(expected)) << tz << " " << answer.body.constData();
    }
    qputenv("TZ", zone);
    tzset();
}

TEST_F(ApiWithTheArchive, ASilentStorageGives408)
{
    // The scale is kept to be restored at the end, since it is set outside the fixture and would
    // carry over into other tests.
    const double scale = win::timeScale();
    win::setTimeScale(20);
    // Holding has to begin before the request, or the storage could answer it. The checks below
    // are EXPECTs, so a failure still reaches the lines that release the storage and restore the
    // scale.
    archive->hold(true);
    EXPECT_EQ(curl("/api/history/1.1?from=0&to=1").status, 408);
    EXPECT_GE(archive->pending(), 1u) << "the query reached the storage, which kept it";
    archive->hold(false);
    win::setTimeScale(scale);
}

TEST_F(ApiOnTheStation, ApplicationCommandsNeedAdminAndPost)
{
    // The window procedure is a lambda without captures, as a plain function pointer requires, so
    // what it counts and compares must have static storage.
    static std::atomic<int> updates{0};
    static std::atomic<int> restarts{0};
    // Registering the same string gives the same message number everywhere in the session, so the
    // window can recognise the message without sharing a constant with its sender.
    static UINT message = RegisterWindowMessageA("TyvelaUpdate");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        // One message serves both commands: a wParam of 1 counts as an update, any other value as
        // a restart.
        if (msg == message)
            ++(w == 1 ? updates : restarts);
        return DefWindowProcA(hwnd, msg, w, l);
    };
    wc.lpszClassName = "ApiTestMainWindow";
    RegisterClassExA(&wc);
    // A message-only window: it is never shown and receives no broadcasts, but can be sent and
    // posted messages like any other.
    HWND window = CreateWindowExA(0, "ApiTestMainWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HWND previous = project::GetHwndMainWindow();
    project::SetHwndMainWindow(window);

    // The refusals differ: a missing or insufficient account gives 403, the right account with GET
    // gives 405, and an unknown command gives 404. None of them may reach the window, which the
    // exact counts at the end confirm.
    EXPECT_EQ(curl("/api/application/update", {"-X", "POST"}).status, 403);
    EXPECT_EQ(curl("/api/application/update", {"-X", "POST", "-u", "viewer:look"}).status, 403);
    EXPECT_EQ(curl("/api/application/update", admin()).status, 405);
    EXPECT_EQ(curl("/api/application/other", QStringList{"-X", "POST"} + admin()).status, 404);
    const Answer update = curl("/api/application/update", QStringList{"-X", "POST"} + admin());
    EXPECT_EQ(update.status, 200);
    EXPECT_EQ(update.body, "Do Update...");
    EXPECT_EQ(curl("/api/application/restart", QStringList{"-X", "POST"} + admin()).body, "Do Restart...");
    MSG msg;
    EXPECT_TRUE(testsupport::eventually([&] {
        // Messages posted to a window are delivered by the thread that created it, so this thread
        // has to drain its own queue at each try.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        return updates == 1 && restarts == 1;
    }));
    // The former handle is put back before the window is destroyed, so the project doesn't keep
    // the handle of a dead window.
    project::SetHwndMainWindow(previous);
    DestroyWindow(window);
}


namespace {

// Parameters of the station written to outputs of its device: 1.4 to a register of unsigned words,
// 1.5 to a place of unsigned 32-bit words, 1.6 to a place of single-precision numbers.
struct ApiWritesToOutputs : ApiOnTheStation {
    void SetUp() override
    {
        ApiOnTheStation::SetUp();
        if (HasFatalFailure())
            return;
        // Each parameter is bound to an output of its own number type, so the same write request
        // meets different limits depending on the parameter.
        station->addParameter(4, DescribeParameter::Type::Analog, QStringLiteral("Set-point"), 0xFFFFFFFF, nullptr,
                              boundToInput(station->addOutput("ushort", "3:20")));
        station->addParameter(5, DescribeParameter::Type::Analog, QStringLiteral("Counter"), 0xFFFFFFFF, nullptr,
                              boundToInput(station->addOutput("uint", "3:30")));
        station->addParameter(6, DescribeParameter::Type::Analog, QStringLiteral("Ratio"), 0xFFFFFFFF, nullptr,
                              boundToInput(station->addOutput("float", "3:40")));
    }
};

} // namespace

// A number is judged as it was sent, before single precision rounds it: a fraction next to a whole
// number is no whole number, and a whole number single precision does not hold is not written
// as another one.
TEST_F(ApiWritesToOutputs, NumbersAreCheckedAsSentBeforeSinglePrecision)
{
    // Near misses of single precision: 65535.0000001 would round to 65535, 1e-320 to 0 and
    // 16777217 to 16777216. The value 4294967295.0000001 is already 4294967295 as a double, so it
    // is refused for exactness, not for its fraction. The largest single is about 3.40282347e38,
    // so 3.4028235e38 is just past it. Yet 0.1 is accepted, as rounding a fraction is normal for a
    // float output.
    const struct {
        std::uint16_t number;
        const char* value;
        int status;
        const char* why; // words of the refusal
    } cases[] = {
        {4, "65535", 200, nullptr},
        {4, "65535.0000001", 400, "does not fit"},
        {4, "1e-320", 400, "does not fit"},
        {4, "-1e-320", 400, "does not fit"},
        {4, "12.0000000001", 400, "does not fit"},
        {4, "65535.5", 400, "does not fit"},
        {4, "65536", 400, "does not fit"},
        {4, "1e40", 400, "beyond the numbers"},
        {4, "nan", 400, "no finite number"},
        {4, "12", 200, nullptr},
        {5, "16777216", 200, nullptr},
        {5, "16777217", 400, "holds exactly"},
        {5, "4294967295", 400, "holds exactly"},
        {5, "4294967296", 400, "does not fit"},
        {5, "4294967295.0000001", 400, "holds exactly"},
        {6, "0.1", 200, nullptr},
        {6, "3.4028235e38", 400, "does not fit"},
        {6, "-3.4028235e38", 400, "does not fit"},
        {6, "3.4028234e38", 200, nullptr},
    };
    qint64 time = kTime;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " to 1." + std::to_string(c.number));
        // Every case gets a time of its own, so the wait for an accepted value cannot be met by
        // the event of an earlier case.
        time += 1000;
        CValueEvent before;
        // Remembers whether there was an event at all: a refused write must neither replace the
        // last event nor create a first one.
        const bool had = station->lastEvent(c.number, &before);
        const Answer written = curl(QStringLiteral("/api/event/1.%1?value=%2&time=%3").arg(c.number).arg(c.value).arg(time),
                                    QStringList{"-X", "POST"} + admin());
        EXPECT_EQ(written.status, c.status) << written.body.constData();
        if (c.why) {
            EXPECT_TRUE(written.body.contains(c.why)) << written.body.constData();
            CValueEvent after;
            EXPECT_EQ(station->lastEvent(c.number, &after), had);
            if (had)
                EXPECT_EQ(after.m_Time, before.m_Time) << "nothing was written";
        } else {
            CValueEvent last;
            ASSERT_TRUE(testsupport::eventually([&] {
                return station->lastEvent(c.number, &last) && TimeUlvo(last.m_Time).toMSecsSinceEpoch() == time;
            }));
            // The expected text is rounded to single precision too, so 0.1 compares equal though
            // it has no exact binary form.
            EXPECT_EQ(last.GetFloat(), QByteArray(c.value).toFloat());
        }
    }
}

// A time past the end of what the storages take (the year 10000 and later) stands for that end,
// so the history up to it is answered; a time that is no number is the client's mistake.
TEST_F(ApiWithTheArchive, HistoryTimesAreNumbersHeldWithinTheYear9999)
{
    ASSERT_TRUE(archive->store(2, {CValueEvent(ticksOf(kTime), 0, 1), CValueEvent(ticksOf(kTime + 500), 1, 5)}));
    const QByteArray all = "[[1700000000000,0,1],[1700000000500,1,5]]";
    const QString from = QString::number(kTime - 1000);
    // Digits too large for 64 bits, such as 18446744073709551616 (2^64), still count as a late
    // time and not as a parsing error. A sign, an exponent, a fraction or a letter makes the text
    // no number and gives 400; %2B sends a plus sign. The storage date with 10 digits in place of
    // 14 is refused as well.
    const struct {
        QString query;
        int status;
        QByteArray body; // empty: not compared
    } cases[] = {
        {"/api/history/1.2?from=" + from + "&to=253402300799999", 200, all},   // 9999-12-31 23:59:59.999
        {"/api/history/1.2?from=" + from + "&to=253402300800000", 200, all},   // 10000-01-01
        {"/api/history/1.2?from=" + from + "&to=300000000000000", 200, all},   // the year 11476
        {"/api/history/1.2?from=" + from + "&to=9223372036854775807", 200, all},
        {"/api/history/1.2?from=" + from + "&to=18446744073709551615", 200, all},
        {"/api/history/1.2?from=" + from + "&to=99999999999999999999", 200, all},
        {"/api/historyRange/1.2?range=" + from + ",253402300800000", 200, all},
        {"/api/historyRange/1.2?range=" + from + ",18446744073709551616", 200, all},
        {"/api/history/1.2?from=" + from + "&to=253402300800000&format=bin", 200, QByteArray()},
        {"/api/history/1.2?from=" + from + "&to=abc", 400, QByteArray()},
        {"/api/history/1.2?from=" + from + "&to=-5", 400, QByteArray()},
        {"/api/history/1.2?from=" + from + "&to=1e12", 400, QByteArray()},
        {"/api/history/1.2?from=" + from + "&to=1700000001000.5", 400, QByteArray()},
        {"/api/history/1.2?from=x" + from + "&to=1700000001000", 400, QByteArray()},
        {"/api/history/1.2?from=%2B" + from + "&to=1700000001000", 400, QByteArray()},
        {"/api/historyRange/1.2?range=" + from + ",abc", 400, QByteArray()},
        {"/api/historyRange/1.2?range=abc,1700000001000", 400, QByteArray()},
        {"/api/storage/1.2?from=2023111422&to=20231114231320", 400, QByteArray()},
        // What the interface names as it was: an empty or backward range is refused by the source.
        {"/api/historyRange/1.2?range=" + from, 403, "Parameter::requestHistory return false"},
        {"/api/history/1.2?from=1700000001000&to=" + from, 403, "Parameter::requestHistory return false"},
    };
    for (const auto& c : cases) {
        const Answer answer = curl(c.query);
        EXPECT_EQ(answer.status, c.status) << c.query.toStdString() << " " << answer.body.constData();
        if (!c.body.isEmpty())
            EXPECT_EQ(answer.body, c.body) << c.query.toStdString();
        // Each 400 must also explain itself; the fragment "is no " is common to these messages,
        // whichever argument was wrong.
        if (c.status == 400)
            EXPECT_TRUE(answer.body.contains("is no ")) << c.query.toStdString() << " " << answer.body.constData();
    }
    // Both events again at 13 bytes each, so the late end is held back in the binary format as in
    // JSON.
    EXPECT_EQ(curl("/api/history/1.2?from=" + from + "&to=253402300800000&format=bin").body.size(), 26);
    // A range that begins past the end asks for the value the storage holds at its end.
    EXPECT_EQ(curl("/api/history/1.2?from=300000000000000&to=300000000000001").status, 200);
}
