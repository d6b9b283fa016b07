// A load killed part-way: a child process (this program, its test RealRunChild.Load) loads 2,000
// rows into a module of the real data server and kills itself after a chosen entry of the load's
// journal; the next load's start then leaves the configuration and the workbook as before or as
// after that load, never between. Also: an ".xls" workbook converted before it loads.
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/tests/python.h"

#include "dataserver/store/tests/realserver.h"
#include "platform/mfc/qcodepage.h"
#include "platform/officeconv/officeconv.h"
#include "platform/winreg/regsettings.h"
#include "platform/ui/messagebox.h"
#include "runtime/aids/changeset.h"
#include "runtime/records/describe.h"
#include "tests/support/sanitizer.h"
#include "tests/support/testenv.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

using sheetloader::Model;
using sheetloadertest::runPython;

namespace {

// The sanitizers multiply the cost of every row: fewer rows keep the thirty kills within the
// limit, the kill points spread over the smaller load alike.
constexpr int kRows = testsupport::kUnderSanitizer ? 300 : 2000;

// Takes the workbook's path and the number of data rows. Sheet row 1 holds descriptions, row 2 the
// column keys, and data starts at row 3, the layout kCountIds relies on. GidInput and GidParam are
// left empty, so a fresh book counts 0 ids until a load has written them; the first data row is
// DB1.DBD0 with tag0.
const char* kWriteRows = R"(
import sys, openpyxl
keys = ["plcAddress","plcNameInDB","plcType","Type","Name","ShortName","GidInput","GidParam","ValueMin","ValueMax",
        "ValueUnits","ValuePresition","HH_Alarm","H_Alarm","L_Alarm","LL_Alarm","Value0","Status0","Value1","Status1",
        "TypeLogicInput","Params"]
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["d " + k for k in keys]); ws.append(keys)
for r in range(int(sys.argv[2])):
    ws.append(["DB1.DBD%d" % r, "tag%d" % r, "REAL", "аналоговый", "Параметр %d" % r, "П%d" % r, None, None, 0, 100,
               "C", 1, 90, None, None, None, None, None, None, None, None, "p"])
wb.save(sys.argv[1])
)";

// The GidInput cells that hold an id, and the rows.
const char* kCountIds = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(sum(1 for r in range(3, ws.max_row + 1) if ws.cell(row=r, column=7).value), ws.max_row - 2)
)";

CString cp(const QString& text) { return CString(cp1251::fromQString(text)); }

// Builds the smallest tree a load needs: a complex in the list of complexes, then a module in that
// complex's own list. The result is null if either add fails. Only the pointers returned by add
// are used afterwards; the records made here are released on both paths, so the module's record is
// released even when there is no complex to hold it.
CDescribeOfModul* addModule(realserver::Session& session)
{
    CDescribe* c = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
    auto* complex = static_cast<CDescribeOfComplex*>(session.add(CGID_List::GetGID_ListOfComplex(), c));
    CDescribe::ReleaseDescribe(c);
    CDescribe* m = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
    // Set before add, so the record enters the list with its type already in place.
    static_cast<CDescribeOfModul*>(m)->type = EInterface(840);
    auto* module = complex ? static_cast<CDescribeOfModul*>(session.add(complex->gidListModule, m)) : nullptr;
    CDescribe::ReleaseDescribe(m);
    return module;
}

// Prints the model's log texts (a child's output tells the parent what happened).
class Printer final : public IObserver {
public:
    // Offers no other interface; the out pointer is cleared so that a caller never reads a stale
    // value.
    bool QueryGuid(const GUID&, void** out) override
    {
        *out = nullptr;
        return false;
    }
    // The counts are constants because the printer lives on runLoad's stack: its lifetime ends
    // with that scope, not with a last Release, and so it has to be detached before then.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override
    {
        // Stays null when the message gives no command, and such a message is passed over.
        void* p = nullptr;
        message->QueryGuid(IID_MvcCommand, &p);
        auto* cmd = static_cast<mvc::MvcCommand*>(p);
        // The type number is compared first, since the cast to CmdInfo is valid for that command
        // alone.
        if (cmd && cmd->GetTypeID() == sheetloader::CmdInfo::m_nID) {
            // Texts with one of the four beginnings below are dropped, which keeps the repeated
            // lines out of the output; the rest is printed as UTF-8, because the parent quotes it
            // in its failure messages.
            const QString text = cp1251::toQString(static_cast<sheetloader::CmdInfo*>(cmd)->text.view());
            if (!text.startsWith(QStringLiteral("колонка")) && !text.startsWith(QStringLiteral("Вход")) &&
                !text.startsWith(QStringLiteral("Аналоговый")) && !text.startsWith(QStringLiteral(" создан")))
                std::printf("%s", text.toUtf8().constData());
        }
    }
};

// Runs one load the way both its callers' settings describe it: module, category and file name are
// set before loadFromWorkbook. When the kill point is reached the process ends inside that call,
// so Detach and Release run only after a load that returned.
void runLoad(const std::string& book, const CString& moduleGid)
{
    Printer printer;
    Model* model = Model::fromBytes({});
    model->Attach(&printer);
    model->setModule(moduleGid);
    model->setCategory("1.0.0.0");
    model->setFileName(cp(QString::fromStdString(book)));
    model->loadFromWorkbook();
    model->Detach(&printer);
    model->Release();
}

// The folder of the built programs. The environment variable wins; otherwise it is the bin folder
// beside the one holding this executable, so /build/tests/prog gives /build/bin.
std::string binDir()
{
    if (const char* bin = std::getenv("ULVO_BIN_DIR"))
        return bin;
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

} // namespace

// The child's side (skipped unless the parent runs it).
TEST(RealRunChild, Load)
{
    // This variable decides for all four: the parent sets them together, and an ordinary run of
    // the test program has none and skips.
    const char* folder = std::getenv("SHEETLOADER_CHILD_FOLDER");
    if (!folder)
        GTEST_SKIP() << "run by KilledLoad";
    // Opens the folder the parent has already filled, so the module named in the environment
    // exists here.
    realserver::Session session(folder);
    ASSERT_TRUE(session.ok()) << session.reason();
    // Set before the load starts, as the point is counted in that load's journal entries.
    Model::setKillPoint(std::atoi(std::getenv("SHEETLOADER_KILL_POINT")));
    // The environment carries UTF-8; the model takes Windows-1251.
    runLoad(std::getenv("SHEETLOADER_BOOK"), cp(QString::fromUtf8(std::getenv("SHEETLOADER_MODULE"))));
    // Reached only when the load ended before its kill point; the parent then sees a normal exit.
    Model::setKillPoint(0);
}

// Thirty kills in ten tests of three: each round is a whole load in a child of its own, and the
// tests can run side by side.
constexpr int kGroups = 10;
constexpr int kRoundsPerGroup = 3;

// The parameter is never read: it only multiplies the test, and each instance draws its own kill
// points.
class KilledLoad : public ::testing::TestWithParam<int> {};

// Each round prepares a configuration and a workbook, lets the child load them, recovers the
// folder, and then checks that inputs, parameters and workbook ids all tell the same story.
TEST_P(KilledLoad, LeavesTheConfigurationAndTheWorkbookBeforeOrAfterTheLoad)
{
    // Seeded afresh on each run, which is why the messages carry the kill point. With 2,000 rows
    // the points run from 1 to 14,000 inclusive against about 12,000 entries, so roughly one draw
    // in seven lets the load complete.
    std::mt19937 random(std::random_device{}());
    // Each row journals about six entries; some points lie past the end (the load completes).
    std::uniform_int_distribution<int> point(1, kRows * 7);
    int before = 0, after = 0;
    for (int round = 0; round < kRoundsPerGroup; ++round) {
        // These outlive the block below, whose session and module record are gone by the time the
        // child runs.
        std::string folder;
        std::string book;
        CString moduleGid;
        CGID_List inputList;
        {
            // The parent's session is confined to this block, so it is closed before the child
            // opens the same folder.
            realserver::Session session;
            ASSERT_TRUE(session.ok()) << session.reason();
            CDescribeOfModul* module = addModule(session);
            ASSERT_NE(module, nullptr);
            module->gid.String(moduleGid);
            inputList = module->gidListInput;
            folder = session.folder();
            book = folder + "/book.xlsx";
            runPython(kWriteRows, {QString::fromStdString(book), QString::number(kRows)});
        }
        const int kill = point(random);
        QProcess child;
        // Setting a process environment replaces the whole of it, so the parent's own variables
        // are copied first and the four added to them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHEETLOADER_CHILD_FOLDER"), QString::fromStdString(folder));
        env.insert(QStringLiteral("SHEETLOADER_KILL_POINT"), QString::number(kill));
        env.insert(QStringLiteral("SHEETLOADER_BOOK"), QString::fromStdString(book));
        env.insert(QStringLiteral("SHEETLOADER_MODULE"), cp1251::toQString(moduleGid.view()));
        child.setProcessEnvironment(env);
        // Error output joins standard output, so the single read below collects both.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
                    {QStringLiteral("--gtest_filter=RealRunChild.Load")});
        // The limit is in milliseconds: four minutes for one load.
        ASSERT_TRUE(child.waitForFinished(240000)) << "kill point " << kill;
        // Death by a signal is reported as CrashExit. A child that exits normally must return 0,
        // meaning that its own assertions held.
        const bool killed = child.exitStatus() == QProcess::CrashExit;
        const std::string output = child.readAllStandardOutput().toStdString();
        if (!killed)
            ASSERT_EQ(child.exitCode(), 0) << output;

        realserver::Session session(folder);
        ASSERT_TRUE(session.ok()) << session.reason();
        std::string reason;
        // Comes before the counting, because a killed child may leave a journal behind. Any result
        // but Failed is accepted here; the counts below judge what recovery did.
        ASSERT_NE(CConfigChangeSet::Recover(folder, &reason), CConfigChangeSet::Recovery::Failed) << reason;
        const std::size_t inputs = session.records(inputList).size();
        const std::size_t parameters = session.records(CGID_List::GetGID_ListOfParameter()).size();
        // The script prints two numbers, ids and data rows, so an untouched book of 2,000 rows
        // gives "0 2000".
        const QList<QByteArray> ids = runPython(kCountIds, {QString::fromStdString(book)}).trimmed().split(' ');
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(ids[1].toInt(), kRows) << "the workbook is whole";
        // Zero inputs selects the state before the load. A partial result, say 700 inputs, falls
        // into the other branch and fails there against kRows.
        if (inputs == 0) {
            ++before;
            EXPECT_EQ(parameters, 0u) << "kill point " << kill;
            EXPECT_EQ(ids[0].toInt(), 0) << "the old workbook with the old configuration; kill point " << kill;
        } else {
            ++after;
            EXPECT_EQ(inputs, std::size_t(kRows)) << "kill point " << kill;
            EXPECT_EQ(parameters, std::size_t(kRows)) << "kill point " << kill;
            EXPECT_EQ(ids[0].toInt(), kRows) << "the new workbook with the new configuration; kill point " << kill;
        }
        // Holds for both outcomes: once recovery is done, no journal may remain.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "/" + CConfigChangeSet::kJournalName)));
        // Without this, a completed load that stored nothing would pass as a valid state before
        // the load.
        if (!killed)
            EXPECT_EQ(inputs, std::size_t(kRows)) << "a load that was not killed completes; kill point " << kill << "\n" << output;
    }
    std::printf("%d kills: %d before, %d after\n", kRoundsPerGroup, before, after);
}

// Range leaves out its end, so the instances are 0 to 9.
INSTANTIATE_TEST_SUITE_P(ThreeRounds, KilledLoad, ::testing::Range(0, kGroups));

// Here the load runs in this process while the session stays open, so the records can be counted
// directly afterwards.
TEST(XlsLoad, AnXlsWorkbookIsConvertedLoadedAndKeptAsABackup)
{
    realserver::Session session;
    ASSERT_TRUE(session.ok()) << session.reason();
    CDescribeOfModul* module = addModule(session);
    ASSERT_NE(module, nullptr);
    const std::string xls = session.folder() + "/old.xls";
    // One sparse data row: each value is placed by its key's position, Type in column 3 and Value0
    // in column 16 counted from zero, and the other cells are not written at all.
    runPython(R"(
import sys, xlwt
keys = ["plcAddress","plcNameInDB","plcType","Type","Name","ShortName","GidInput","GidParam","ValueMin","ValueMax",
        "ValueUnits","ValuePresition","HH_Alarm","H_Alarm","L_Alarm","LL_Alarm","Value0","Status0","Value1","Status1",
        "TypeLogicInput","Params"]
wb = xlwt.Workbook(); ws = wb.add_sheet("Лист1")
for i, k in enumerate(keys):
    ws.write(0, i, "d " + k); ws.write(1, i, k)
row = {"Type": "дискретный", "Name": "Старый клапан", "Value0": "закр", "Value1": "откр"}
for k, v in row.items():
    ws.write(2, keys.index(k), v)
wb.save(sys.argv[1])
)", {QString::fromStdString(xls)});
    // The converter program is ours, in the programs' folder; the setting names it.
    const std::string bin = binDir();
    {
        // The setting is written and synced, and its object closed, before the load that needs the
        // converter.
        auto settings = win::openRegistrySettings(QString::fromLatin1(officeconv::kSettingKey));
        ASSERT_TRUE(settings);
        settings->setValue(QString::fromLatin1(officeconv::kSettingValue), QString::fromStdString(bin) + QStringLiteral("/excelcnv.exe"));
        settings->sync();
    }
    Model* model = Model::fromBytes({});
    CString gid;
    model->setModule(module->gid.String(gid));
    model->setCategory("1.0.0.0");
    model->setFileName(cp(QString::fromStdString(xls)));
    model->loadFromWorkbook();
    // One data row in the old workbook makes one input.
    EXPECT_EQ(session.records(module->gidListInput).size(), 1u);
    EXPECT_EQ(cp1251::toQString(model->fileName().view()).toStdString(), session.folder() + "/old.xlsx")
        << "the model's path is switched to the converted workbook";
    model->Release();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(session.folder() + "/old_backup.xls")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(xls)));
    // openpyxl reads the newer format only, so this also shows that the conversion produced a real
    // .xlsx; the one id shows that the load wrote back into that file.
    const QList<QByteArray> ids = runPython(kCountIds, {QString::fromStdString(session.folder() + "/old.xlsx")}).trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0].toInt(), 1);
}
