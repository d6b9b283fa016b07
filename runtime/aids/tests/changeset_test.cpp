// The configuration change set on the real data server: a committed batch keeps every write and
// replaces the workbook; a rolled-back one leaves the configuration and the workbook as they were;
// and a child process that downloads 2,000 rows through it, killed at 30 random points, leaves a
// project that an opening loader turns into the state before or the state after that download,
// with the old or the new workbook to match.
#include "runtime/aids/changeset.h"
#include "runtime/aids/listclients.h"
#include "runtime/aids/tests/aidstesting.h"

#include "dataserver/store/tests/realserver.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/xlsx/xlsx.h"
#include "tests/support/sanitizer.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace aidstest;
namespace fs = std::filesystem;

namespace {

// The sanitizers multiply the cost of every row: fewer rows keep the thirty kills within the
// limit, the kill points spread over the smaller download alike.
constexpr int kRows = testsupport::kUnderSanitizer ? 300 : 2000;
constexpr int kSpares = 200;
constexpr const char* kChildFolder = "ULVO_CHANGESET_CHILD";
constexpr const char* kChildKill = "ULVO_CHANGESET_KILLPOINT";

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parameters' names, each with its gid number (what a download writes and what a reader sees).
std::map<std::string, std::uint16_t> parameterNames(realserver::Session& session)
{
    std::map<std::string, std::uint16_t> names;
    for (CDescribe* r : session.records(CGID_List::GetGID_ListOfParameter())) {
        auto* p = static_cast<CDescribeOfParameter*>(r);
        names[std::string(p->name, strnlen(p->name, sizeof p->name))] = p->gid.GetIdParameter();
    }
    return names;
}

// The project the download starts from: spare parameters "Spare_k" and a workbook of one sheet.
void seedProject(realserver::Session& session, const std::string& workbook)
{
    for (int k = 0; k < kSpares; ++k) {
        auto record = parameterRecord(static_cast<std::uint16_t>(100 + k), ("Spare_" + std::to_string(k)).c_str());
        ASSERT_NE(session.add(CGID_List::GetGID_ListOfParameter(), record.get()), nullptr);
    }
    xlsx::Document book = xlsx::Document::create();
    xlsx::Sheet sheet = book.addSheet("Tags");
    sheet.setText(1, 1, "old");
    book.save(workbook);
}

// What the download does, row by row: a new parameter per row, and every tenth row takes a spare
// parameter (renamed in place); then the workbook with the new identifiers, then the commit.
// Prints "row N" after each row, "staged" and "committed".
int runDownload(const std::string& folder, int killPoint)
{
    realserver::Session session(folder);
    if (!session.ok()) {
        std::printf("no session: %s\n", session.reason().c_str());
        return 2;
    }
    std::string reason;
    if (CConfigChangeSet::Recover(folder, &reason) == CConfigChangeSet::Recovery::Failed) {
        std::printf("recover failed: %s\n", reason.c_str());
        return 2;
    }
    const std::string workbook = folder + "/tags.xlsx";
    CConfigChangeSet set;
    set.SetKillPoint(killPoint);
    if (!set.Begin(folder, workbook)) {
        std::printf("begin failed: %s\n", set.Reason().c_str());
        return 2;
    }
    CListItems parameters(0);
    if (parameters.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0) != 0)
        return 2;
    xlsx::Document book = xlsx::Document::open(workbook);
    xlsx::Sheet sheet = book.sheet(0);
    for (int row = 0; row < kRows; ++row) {
        auto record = parameterRecord(static_cast<std::uint16_t>(1000 + row), ("Tag_" + std::to_string(row)).c_str());
        if (set.Append(CGID_List::GetGID_ListOfParameter(), parameters.m_pList, record.get()) != 0) {
            std::printf("append refused at row %d\n", row);
            return 3;
        }
        sheet.setText(row + 2, 1, std::to_string(1000 + row));
        if (row % 10 == 0) {
            const int k = row / 10;
            CDescribe* current = nullptr;
            // The spare parameter's record: found by its name as the loader takes the first spare.
            int count = 0;
            parameters.m_pList->GetCount(&count);
            const std::string spare = "Spare_" + std::to_string(k);
            for (int i = 0; i < count; ++i) {
                CDescribe* r = nullptr;
                if (parameters.m_pList->GetAt(i, &r) == 0 && r
                    && std::string(static_cast<CDescribeOfParameter*>(r)->name) == spare) {
                    current = r;
                    break;
                }
            }
            if (!current || parameters.m_pList->SelectByKey(current->idRecord, &current) == 1 || !current)
                return 3;
            if (!set.Touch(parameters.m_pList, current))
                return 3;
            static_cast<CDescribeOfParameter*>(current)->SetName(("Used_" + std::to_string(k)).c_str());
            if (parameters.m_pList->Uodate() == 1) {
                std::printf("update refused at row %d\n", row);
                return 3;
            }
        }
        std::printf("row %d\n", row);
        std::fflush(stdout);
    }
    book.save(set.StagedWorkbook());
    std::printf("staged\n");
    std::fflush(stdout);
    if (!set.Commit()) {
        std::printf("commit failed: %s\n", set.Reason().c_str());
        return 4;
    }
    std::printf("committed\n");
    std::fflush(stdout);
    return 0;
}

struct ChildRun {
    int lines = 0;
    bool killed = false;
    bool exited = false;
    int code = -1;
    std::string output;
};

// Runs this program as the download child on `folder`; kills it once it has printed `killAfterLines`
// lines and then `extraMicros` more have passed (-1: never).
ChildRun runChild(const std::string& folder, int killAfterLines, int extraMicros, int seam)
{
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildFolder) + "=" + folder);
    env.push_back(std::string(kChildKill) + "=" + std::to_string(seam));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ChangeSetChild.Download";
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    bool killSent = false;
    std::chrono::steady_clock::time_point reached{};
    bool reachedSet = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < limit) {
        if (!killSent && reachedSet
            && std::chrono::steady_clock::now() - reached >= std::chrono::microseconds(extraMicros)) {
            ::kill(pid, SIGKILL);
            killSent = true;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, reachedSet && !killSent ? 0 : 100) <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n')
                ++run.lines;
        run.output.append(buffer, static_cast<std::size_t>(n));
        if (killAfterLines >= 0 && !reachedSet && run.lines >= killAfterLines) {
            reached = std::chrono::steady_clock::now();
            reachedSet = true;
        }
    }
    if (std::chrono::steady_clock::now() >= limit && !killSent)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

class ChangeSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<realserver::Session>();
        ASSERT_TRUE(session->ok()) << session->reason();
        folder = session->folder();
        workbook = folder + "/tags.xlsx";
        seedProject(*session, workbook);
        before = parameterNames(*session);
        oldBook = readBytes(workbook);
    }
    void TearDown() override { session.reset(); }

    std::unique_ptr<realserver::Session> session;
    std::string folder;
    std::string workbook;
    std::map<std::string, std::uint16_t> before;
    std::string oldBook;
};

TEST_F(ChangeSetTest, CommittedBatchKeepsEveryWriteAndReplacesTheWorkbook)
{
    CConfigChangeSet set;
    ASSERT_TRUE(set.Begin(folder, workbook)) << set.Reason();
    EXPECT_FALSE(CConfigChangeSet().Begin(folder, workbook)) << "a second batch while a journal is there";
    CListItems list(0);
    ASSERT_EQ(list.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0), 0);
    auto record = parameterRecord(5000, "New");
    ASSERT_EQ(set.Append(CGID_List::GetGID_ListOfParameter(), list.m_pList, record.get()), 0);
    xlsx::Document book = xlsx::Document::create();
    book.addSheet("Tags").setText(1, 1, "new");
    book.save(set.StagedWorkbook());
    ASSERT_TRUE(set.Commit()) << set.Reason();
    EXPECT_FALSE(fs::exists(folder + "/" + CConfigChangeSet::kJournalName));
    EXPECT_FALSE(fs::exists(set.StagedWorkbook()));
    EXPECT_EQ(parameterNames(*session).count("New"), 1u);
    EXPECT_EQ(xlsx::Document::open(workbook).sheet(0).value(1, 1).text, "new");
    EXPECT_EQ(CConfigChangeSet::Recover(folder), CConfigChangeSet::Recovery::Nothing);
}

TEST_F(ChangeSetTest, RolledBackBatchLeavesConfigurationAndWorkbookAsTheyWere)
{
    {
        CConfigChangeSet set;
        ASSERT_TRUE(set.Begin(folder, workbook)) << set.Reason();
        CListItems list(0);
        ASSERT_EQ(list.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0), 0);
        for (int i = 0; i < 20; ++i) {
            auto record = parameterRecord(static_cast<std::uint16_t>(5000 + i), ("New_" + std::to_string(i)).c_str());
            ASSERT_EQ(set.Append(CGID_List::GetGID_ListOfParameter(), list.m_pList, record.get()), 0);
        }
        CDescribe* spare = nullptr;
        int count = 0;
        list.m_pList->GetCount(&count);
        ASSERT_GT(count, 0);
        ASSERT_EQ(list.m_pList->GetAt(0, &spare), 0);
        ASSERT_EQ(list.m_pList->SelectByKey(spare->idRecord, &spare), 0);
        ASSERT_TRUE(set.Touch(list.m_pList, spare));
        static_cast<CDescribeOfParameter*>(spare)->SetName("Renamed");
        ASSERT_NE(list.m_pList->Uodate(), 1);
        xlsx::Document book = xlsx::Document::create();
        book.addSheet("Tags").setText(1, 1, "new");
        book.save(set.StagedWorkbook());
        // The batch ends without a commit: the change set's end takes it back.
    }
    EXPECT_EQ(parameterNames(*session), before);
    EXPECT_EQ(readBytes(workbook), oldBook);
    EXPECT_FALSE(fs::exists(folder + "/" + CConfigChangeSet::kJournalName));
    EXPECT_FALSE(fs::exists(workbook + ".new"));
}

TEST_F(ChangeSetTest, CommitWithoutTheNewWorkbookRollsBack)
{
    CConfigChangeSet set;
    ASSERT_TRUE(set.Begin(folder, workbook));
    CListItems list(0);
    ASSERT_EQ(list.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0), 0);
    auto record = parameterRecord(5000, "New");
    ASSERT_EQ(set.Append(CGID_List::GetGID_ListOfParameter(), list.m_pList, record.get()), 0);
    EXPECT_FALSE(set.Commit());
    EXPECT_NE(set.Reason().find("was not written"), std::string::npos) << set.Reason();
    EXPECT_EQ(parameterNames(*session), before);
}

TEST_F(ChangeSetTest, ARunningBatchIsLeftAloneByASecondOne)
{
    CConfigChangeSet first;
    ASSERT_TRUE(first.Begin(folder, workbook));
    CListItems list(0);
    ASSERT_EQ(list.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0), 0);
    auto record = parameterRecord(5000, "New");
    ASSERT_EQ(first.Append(CGID_List::GetGID_ListOfParameter(), list.m_pList, record.get()), 0);
    std::string reason;
    EXPECT_EQ(CConfigChangeSet::Recover(folder, &reason), CConfigChangeSet::Recovery::Failed);
    EXPECT_NE(reason.find("another batch"), std::string::npos) << reason;
    CConfigChangeSet second;
    EXPECT_FALSE(second.Begin(folder, workbook));
    EXPECT_EQ(parameterNames(*session).count("New"), 1u) << "the running batch's write stays";
    EXPECT_TRUE(first.Rollback());
    EXPECT_EQ(parameterNames(*session), before);
}

TEST_F(ChangeSetTest, TornOrForeignJournalIsNoBatch)
{
    for (const std::string& bytes : {std::string(), std::string("ULVO"), std::string("garbage that is no journal")}) {
        std::ofstream(folder + "/" + CConfigChangeSet::kJournalName, std::ios::binary) << bytes;
        EXPECT_EQ(CConfigChangeSet::Recover(folder), CConfigChangeSet::Recovery::RolledBack);
        EXPECT_FALSE(fs::exists(folder + "/" + CConfigChangeSet::kJournalName));
        EXPECT_EQ(parameterNames(*session), before);
    }
}

// A journal as a batch killed between an append and its answer leaves it, written by hand: the
// head, the old image of a record the batch renamed in place to the appended name, the intent of
// the append (no record of that name before it) and no answer.
namespace handmade {
std::uint32_t crc(const std::string& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}
void u32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void text(std::string& out, const std::string& t)
{
    u32(out, static_cast<std::uint32_t>(t.size()));
    out += t;
}
void list(std::string& out, const CGID_List& l)
{
    u32(out, std::uint32_t(l.GIdDevice().IdDevice()) | std::uint32_t(l.GIdDevice().IdUser()) << 16);
    u32(out, l.LIdList());
}
void entry(std::string& journal, const std::string& body)
{
    u32(journal, static_cast<std::uint32_t>(body.size()));
    u32(journal, crc(body));
    journal += body;
}
} // namespace handmade

TEST_F(ChangeSetTest, AnUnansweredAppendTakesOnlyTheNewRecordNotOneTheBatchRenamedToItsName)
{
    const CGID_List owner = CGID_List::GetGID_ListOfParameter();
    // Spare_0 before the batch, its old image; then renamed to "Tag_X" as the batch did.
    CDescribe* spare = nullptr;
    for (CDescribe* r : session->records(owner))
        if (std::string(static_cast<CDescribeOfParameter*>(r)->name) == "Spare_0")
            spare = r;
    ASSERT_NE(spare, nullptr);
    const std::uint32_t spareId = spare->idRecord;
    const unsigned size = CDescribe::SizeOf(EInterface(spare->typeDescribe));
    const std::string oldImage(reinterpret_cast<const char*>(spare), size);
    ASSERT_TRUE(session->change(owner, spareId, [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("Tag_X"); }));
    // The appended record, whose answer never reached the journal.
    auto record = parameterRecord(5000, "Tag_X");
    CDescribe* added = session->add(owner, record.get());
    ASSERT_NE(added, nullptr);
    const std::uint32_t addedId = added->idRecord;

    std::string journal("ULVOCSJ1");
    std::string body(1, char(1));
    handmade::text(body, workbook);
    handmade::text(body, workbook + ".new");
    handmade::entry(journal, body);
    body.assign(1, char(4));
    handmade::list(body, owner);
    handmade::u32(body, spareId);
    handmade::u32(body, static_cast<std::uint32_t>(spare->typeDescribe));
    handmade::u32(body, size);
    body += oldImage;
    handmade::entry(journal, body);
    body.assign(1, char(2));
    handmade::u32(body, 1);
    handmade::list(body, owner);
    handmade::u32(body, static_cast<std::uint32_t>(IDI_EDescribeOfParameter));
    handmade::text(body, "Tag_X");
    handmade::u32(body, 0);
    handmade::entry(journal, body);
    std::ofstream(folder + "/" + CConfigChangeSet::kJournalName, std::ios::binary) << journal;

    std::string reason;
    ASSERT_EQ(CConfigChangeSet::Recover(folder, &reason), CConfigChangeSet::Recovery::RolledBack) << reason;
    EXPECT_EQ(parameterNames(*session), before) << "the renamed record is back under its name, the new one gone";
    bool spareThere = false, addedThere = false;
    for (CDescribe* r : session->records(owner)) {
        spareThere = spareThere || r->idRecord == spareId;
        addedThere = addedThere || r->idRecord == addedId;
    }
    EXPECT_TRUE(spareThere);
    EXPECT_FALSE(addedThere);
}

// The child's side: runs only when the parent starts it.
TEST(ChangeSetChild, Download)
{
    const char* folder = std::getenv(kChildFolder);
    if (!folder)
        GTEST_SKIP() << "runs as the child of KilledDownloadEndsBeforeOrAfter";
    const char* kill = std::getenv(kChildKill);
    std::exit(runDownload(folder, kill ? std::atoi(kill) : 0));
}

// The thirty kill points in five tests of six: each point is a whole download in a child of its
// own, and the five can run side by side (a sanitizer build runs one for many seconds).
constexpr int kPoints = 30;
constexpr int kGroups = 5;

class ChangeSetKill : public ::testing::TestWithParam<int> {};

TEST_P(ChangeSetKill, KilledDownloadEndsBeforeOrAfterWithTheMatchingWorkbook)
{
    // The project before the download, made once and copied for every run.
    std::string templ;
    std::map<std::string, std::uint16_t> before;
    std::string oldBook;
    {
        realserver::Session session;
        ASSERT_TRUE(session.ok()) << session.reason();
        templ = session.folder();
        seedProject(session, templ + "/tags.xlsx");
        before = parameterNames(session);
        oldBook = readBytes(templ + "/tags.xlsx");
    }
    std::map<std::string, std::uint16_t> after = before;
    for (int k = 0; k < kSpares && k * 10 < kRows; ++k) {
        after["Used_" + std::to_string(k)] = after["Spare_" + std::to_string(k)];
        after.erase("Spare_" + std::to_string(k));
    }
    for (int row = 0; row < kRows; ++row)
        after["Tag_" + std::to_string(row)] = static_cast<std::uint16_t>(1000 + row);

    // Journal entries of the whole download: the head, an intent and an answer per row, an old
    // image per tenth row, the commit record.
    const int entries = 1 + 2 * kRows + kRows / 10 + 1;
    std::mt19937 random(6020);
    struct Point {
        int lines;
        int micros;
        int seam;
    };
    std::vector<Point> points = {
        {-1, 0, 2},             // between the first append and its answer
        {-1, 0, -entries},      // the workbook staged, no commit record yet
        {-1, 0, entries},       // the commit record written, the workbook not renamed
        {-1, 0, entries / 2},   // halfway
    };
    // Around the end: the workbook being written and staged, the commit and the rename.
    for (int i = 0; i < 4; ++i)
        points.push_back({kRows + static_cast<int>(random() % 2), static_cast<int>(random() % 20000), 0});
    while (points.size() < kPoints)
        points.push_back({static_cast<int>(random() % (kRows + 2)), static_cast<int>(random() % 3000), 0});
    const std::size_t first = points.size() / kGroups * static_cast<std::size_t>(GetParam());
    const std::size_t end = first + points.size() / kGroups;

    int sawBefore = 0, sawAfter = 0, rolledBack = 0, finished = 0, completed = 0;
    int seams = 0, seamsBefore = 0, seamsAfter = 0;
    for (std::size_t i = first; i < end; ++i) {
        const Point& point = points[i];
        SCOPED_TRACE("kill point " + std::to_string(i) + ": after line " + std::to_string(point.lines) + " +"
                     + std::to_string(point.micros) + " us, seam " + std::to_string(point.seam));
        const std::string folder = templ + "-run" + std::to_string(i);
        fs::remove_all(folder);
        fs::copy(templ, folder, fs::copy_options::recursive);
        const ChildRun run = runChild(folder, point.lines, point.micros, point.seam);
        ASSERT_TRUE(run.killed || (run.exited && run.code == 0)) << "the child failed: " << run.output;

        realserver::Session session(folder);
        ASSERT_TRUE(session.ok()) << session.reason();
        std::string reason;
        const auto recovery = CConfigChangeSet::Recover(folder, &reason);
        ASSERT_NE(recovery, CConfigChangeSet::Recovery::Failed) << reason;
        rolledBack += recovery == CConfigChangeSet::Recovery::RolledBack;
        finished += recovery == CConfigChangeSet::Recovery::Finished;
        completed += !run.killed;
        EXPECT_FALSE(fs::exists(folder + "/" + CConfigChangeSet::kJournalName));
        EXPECT_FALSE(fs::exists(folder + "/tags.xlsx.new"));
        const auto names = parameterNames(session);
        const std::string book = readBytes(folder + "/tags.xlsx");
        seams += point.seam != 0;
        if (names == before) {
            ++sawBefore;
            seamsBefore += point.seam != 0;
            EXPECT_EQ(book, oldBook) << "the configuration is as before, the workbook must be the old one";
        } else {
            ++sawAfter;
            seamsAfter += point.seam != 0;
            EXPECT_EQ(names, after) << "neither the state before nor after the download (" << names.size()
                                    << " parameters)";
            xlsx::Document opened = xlsx::Document::open(folder + "/tags.xlsx");
            EXPECT_EQ(opened.sheet(0).value(kRows + 1, 1).text, std::to_string(1000 + kRows - 1))
                << "the configuration is as after, the workbook must be the new one";
        }
        fs::remove_all(folder);
    }
    std::printf("before %d, after %d; rolled back %d, finished %d, not killed %d\n", sawBefore, sawAfter, rolledBack,
                finished, completed);
    // The seams alone give both outcomes (they are the first points).
    if (first == 0) {
        EXPECT_EQ(seams, 4);
        EXPECT_GT(seamsBefore, 0);
        EXPECT_GT(seamsAfter, 0);
    }
    fs::remove_all(templ);
}

INSTANTIATE_TEST_SUITE_P(SixPoints, ChangeSetKill, ::testing::Range(0, kGroups));

} // namespace
