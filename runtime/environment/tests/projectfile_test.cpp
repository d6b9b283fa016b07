// The project and solution files, read against an independent reader of the same documents.
#include "runtime/environment/projectfile.h"

#include "runtime/environment/projectenv.h"
#include "runtime/environment/sharedfolders.h"
#include "runtime/environment/netaddress.h"
#include "tests/support/testenv.h"

#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <libconfig.h++>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// All bits set. The table uses it for a station id or a type that the document leaves without a
// usable value: station 300 and a missing common.type are both expected to read back as this.
constexpr unsigned kNotSet = 0xFFFFFFFFu;

// How SetPath ended. Read means that it returned normally; the other three stand for libconfig's
// ParseException, SettingNotFoundException and SettingTypeException, as DocumentTable maps them.
enum class Outcome { Read, ParseError, MissingSetting, WrongKind };

// One project document and the environment it leaves.
struct Document {
    const char* label;
    const char* text; // UTF-8
    Outcome outcome;
    const char* missing; // the setting an independent reader finds missing, for MissingSetting
    const char* name;    // null: not checked
    // "NULL" when the read is expected to fail before a name is applied. That value also switches
    // off the check of devices.
    const char* instance;
    unsigned idStation;
    // The full text after the read, including the "/SyncRelay=2 " that is put in front when the
    // document names no SyncRelay of its own.
    const char* devices;
    // 0: not checked. A missing common.type is expected as kNotSet, not as 0.
    unsigned type;
    // The host after the solution's aliases are applied, so it can differ from the address written
    // in the document.
    const char* serverHost;
    unsigned serverPort;
    const char* netInterface; // "%L": the first local address
    unsigned localPort;
    const char* storage; // "%P": the program's folder
};

const char kSolution[] = "common = { name = \"sol\"; title = \"Tit\"; guids = \"{g}\"; alias = \"/srv1=10.0.0.5\"; };\n";

// The rows that fail fix the order in which settings are applied: name, station id, devices and
// type, then the network, then the storage. What was applied before the failing setting stays, and
// the rest keeps its default. "p4" stops at network.offline with type 2 already set, but with
// ports 1001 and 1000 and no storage; "p5" gets as far as srv9 and port 7. In the configuration
// server row the host group lacks a port, so its address is not taken either and the host stays
// "NULL".
const Document kDocuments[] = {
    {"full client project",
     "common = { name = \"p1\"; idStation = 3; erase = \"x\"; devices = \"/a=1\"; type = \"client\";\n"
     "           wks9compatible = 1; };\n"
     "network = { offline = false;\n"
     "            hostServer = { address = \"SRV1\"; port = 2001; };\n"
     "            localServer = { address = \"10.1.1.1\"; port = 2002; };\n"
     "            hostIServer = { port = 12000; }; };\n"
     "storage = { path = \"/data/$(solution)/$(project)\"; };\n",
     Outcome::Read, nullptr, "p1", "p1", 3, "/SyncRelay=2 /a=1", 4, "10.0.0.5", 2001, "auto", 2002, "/data/sol/p1"},
    {"minimal project, storage beside the program",
     "common = { name = \"p2\"; idStation = 300; };\n"
     "network = { offline = true; };\n"
     "storage = { path = \"..\\\\store\\\\$(project)\"; };\n",
     Outcome::Read, nullptr, "p2", "p2", kNotSet, "/SyncRelay=2 ", kNotSet, "NULL", 1001, "NULL", 1000,
     "%P/..\\store\\p2"},
    {"configuration server, host group without a port",
     "common = { name = \"cfg\"; idStation = 1; type = \"server_configuration\"; devices = \"/SyncRelay=1 /lgst=1\"; };\n"
     "network = { offline = false; hostServer = { address = \"10.0.0.1\"; };\n"
     "            localServer = { address = \"all\"; port = 1500; }; };\n"
     "storage = { path = \"/s\"; };\n",
     Outcome::Read, nullptr, "cfg", "cfg", 1, "/SyncRelay=1 /lgst=1", 1, "NULL", 1001, "%L", 1500, "/s"},
    {"Russian names",
     "common = { name = \"Проект\"; idStation = 8; };\n"
     "network = { offline = false; };\n"
     "storage = { path = \"/д/$(project)\"; };\n",
     Outcome::Read, nullptr, "Проект", "Проект", 8, "/SyncRelay=2 ", kNotSet, "NULL", 1001, "NULL", 1000, "/д/Проект"},
    {"no network.offline: stops after common.type",
     "common = { name = \"p4\"; idStation = 4; type = \"server_x\"; };\n"
     "storage = { path = \"/s\"; };\n",
     Outcome::MissingSetting, "offline", "p4", "p4", 4, "/SyncRelay=2 ", 2, "NULL", 1001, "NULL", 1000, "NULL"},
    {"no storage.path: the network is applied",
     "common = { name = \"p5\"; idStation = 5; };\n"
     "network = { offline = false; hostServer = { address = \"srv9\"; port = 7; }; };\n",
     Outcome::MissingSetting, "storage", "p5", "p5", 5, "/SyncRelay=2 ", kNotSet, "srv9", 7, "NULL", 1000, "NULL"},
    {"no common.name: nothing applied",
     "common = { idStation = 6; };\nnetwork = { offline = false; };\nstorage = { path = \"/s\"; };\n",
     Outcome::MissingSetting, "name", nullptr, "NULL", kNotSet, "", 0, "NULL", 1001, "NULL", 1000, "NULL"},
    {"syntax error",
     "common = { name = \"p7\"; idStation = 7 };\nnetwork = {\n",
     Outcome::ParseError, nullptr, nullptr, "NULL", kNotSet, "", 0, "NULL", 1001, "NULL", 1000, "NULL"},
    {"a station id of the wrong kind",
     "common = { name = \"p8\"; idStation = \"eight\"; };\nnetwork = { offline = false; };\n"
     "storage = { path = \"/s\"; };\n",
     Outcome::WrongKind, nullptr, "p8", "p8", kNotSet, "", 0, "NULL", 1001, "NULL", 1000, "NULL"},
};

// The table is UTF-8 while the project getters answer in code page 1251, so expected texts pass
// through here before a comparison. "Проект" takes 12 bytes in the table and 6 in the answer.
std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }

// The folder must exist already, since an output stream creates none and a failed open goes
// unnoticed here. The stream closes on return, so the code under test finds the whole text on
// disk.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. A test that
// must tell the two apart has to ask fs::exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GetModuleFolder answers a reference to its first argument, here a local string, so the text is
// copied into the result before that string goes away.
std::string programFolder()
{
    CString folder;
    CString file;
    return GetModuleFolder(folder, file).GetString();
}

// Reads the files with python3-libconf; the answer maps each file to what it found.
QJsonObject readIndependently(const std::vector<std::string>& files)
{
    const char* script = std::getenv("ULVO_LIBCONF_READER");
    // EXPECT and an empty answer instead of ASSERT, because ASSERT can only leave a function that
    // returns void. The caller then stops at its own check for an empty object.
    EXPECT_NE(script, nullptr);
    if (!script)
        return {};
    const std::string output = testenv::root() + "/libconf.json";
    // The script gets the output path first and the documents after it. It keys its answer by
    // these same path strings, so the caller must look a document up by exactly the path passed
    // here.
    std::vector<std::string> args{script, output};
    args.insert(args.end(), files.begin(), files.end());
    win::ProcessPtr reader = win::startProcess("/usr/bin/python3", args);
    EXPECT_TRUE(reader);
    if (!reader)
        return {};
    // The exit code and the output file mean something only once the process has ended, so the
    // wait comes before both.
    EXPECT_TRUE(reader->wait(60000));
    EXPECT_EQ(reader->exitCode(), 0u);
    QFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that is not valid JSON gives a null document, whose object is empty, so a broken answer
    // ends like a missing one.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Solution and project settings are held for the whole process, so each test begins with a bare
// command line and a reset environment. Otherwise a /nameinst or /pathinstance given by one test
// would still count in the next.
struct ProjectFileTest : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program");
        runtime::resetProjectEnvironment();
        // Creates the parent "projects" as well, which the solution file written next needs.
        fs::create_directories(folder);
        writeFile(solutionFile, kSolution);
    }
    // No trailing separator: project::GetPath is compared with this exact text.
    std::string folder = testenv::root() + "/projects/p";
    std::string solutionFile = testenv::root() + "/projects/solution.cfg";
};

} // namespace

TEST_F(ProjectFileTest, DocumentTable)
{
    // The solution has to be set before any project: without it SetPath throws FileIOException and
    // no project document is read.
    solution::SetConfig(solutionFile.c_str());
    EXPECT_STREQ(solution::GetName(), "sol");
    EXPECT_STREQ(solution::GetTitleName(), "Tit");
    EXPECT_STREQ(solution::GetScada(), "{g}");
    EXPECT_STREQ(solution::GetAlias(), "/srv1=10.0.0.5");

    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(kDocuments); ++i) {
        files.push_back(folder + "/doc" + std::to_string(i) + ".ulvoproj");
        writeFile(files.back(), kDocuments[i].text);
    }
    // One run of the reader covers all documents, so every file must be written before this call.
    const QJsonObject independent = readIndependently(files);
    // The value that "%L" in the table stands for. It depends on the machine, so it cannot be
    // written into the table.
    const std::string local = TCPIP_Space::select_list_interfaces(1).GetString();

    for (std::size_t i = 0; i < std::size(kDocuments); ++i) {
        const Document& d = kDocuments[i];
        SCOPED_TRACE(d.label);
        Outcome outcome = Outcome::Read;
        // Only the three kinds of failure in the table are caught. Anything else, such as
        // FileIOException, leaves the test body and is reported by googletest as a failure.
        try {
            project::SetPath(files[i].c_str());
        } catch (const libconfig::ParseException&) {
            outcome = Outcome::ParseError;
        } catch (const libconfig::SettingNotFoundException&) {
            outcome = Outcome::MissingSetting;
        } catch (const libconfig::SettingTypeException&) {
            outcome = Outcome::WrongKind;
        }
        EXPECT_EQ(outcome, d.outcome);
        // Holds for the failing rows too, since the folder is stored before the document is read.
        EXPECT_EQ(std::string(project::GetPath()), folder);
        if (d.name) {
            EXPECT_EQ(std::string(project::GetName()), cp(d.name));
        }
        EXPECT_EQ(std::string(project::GetNameInstance()), cp(d.instance));
        EXPECT_EQ(project::GetIdStation(), d.idStation);
        // Rows that end before a name is applied are not checked. "p8" is: its read stops at the
        // station id, so devices must still be empty, without even the SyncRelay prefix.
        if (d.outcome != Outcome::ParseError && std::string_view(d.instance) != "NULL") {
            EXPECT_EQ(project::GetDevices(), d.devices);
        }
        if (d.type != 0) {
            EXPECT_EQ(project::GetType(), d.type);
        }
        EXPECT_STREQ(project::GetServerHost(), d.serverHost);
        EXPECT_EQ(project::GetServerPort(), d.serverPort);
        // The string_view makes this a comparison of text; two char pointers would be compared by
        // address.
        EXPECT_EQ(std::string(project::GetNetInterface()), std::string_view(d.netInterface) == "%L" ? local : d.netInterface);
        EXPECT_EQ(project::GetLocalPort(), d.localPort);
        std::string storage = cp(d.storage);
        // Looking backwards from position 0 can only match at the very start, so this asks whether
        // the text begins with the mark. "%P/..\store\p2" becomes the program's folder followed by
        // "/..\store\p2".
        if (storage.rfind("%P", 0) == 0)
            storage = programFolder() + storage.substr(2);
        EXPECT_EQ(std::string(project::GetPathStorage()), storage);
        // Expected for all rows, including the minimal project, whose document has offline = true.
        EXPECT_EQ(project::GetOffline(), 0u);

        // The independent reader agrees on the syntax and on the values as written.
        const QJsonObject other = independent.value(QString::fromStdString(files[i])).toObject();
        // Without this stop the syntax error row would agree with no answer at all, because an
        // absent "parsed" also reads as false.
        ASSERT_FALSE(other.isEmpty());
        EXPECT_EQ(other.value("parsed").toBool(), d.outcome != Outcome::ParseError);
        if (d.outcome == Outcome::MissingSetting) {
            // Qt answers Undefined, not Null, for an absent key, so the reader has to write an
            // explicit null for a setting it did not find.
            EXPECT_TRUE(other.value(d.missing).isNull());
        }
        if (d.outcome == Outcome::Read) {
            EXPECT_EQ(cp1251::fromUtf8(other.value("name").toString().toStdString()), cp(d.name));
            if (d.idStation != kNotSet) {
                EXPECT_EQ(other.value("idStation").toInt(), static_cast<int>(d.idStation));
            } else {
                // The reader reports the id as written. A row that expects kNotSet must therefore
                // hold an id of 255 or more, as 300 does in the minimal project.
                EXPECT_GE(other.value("idStation").toInt(), 255);
            }
            EXPECT_TRUE(other.value("offline").isBool());
            const std::string devices = other.value("devices").toString().toStdString();
            // Only the end is compared, because a SyncRelay option may have been put in front. For
            // "/a=1" these are the last 4 characters of "/SyncRelay=2 /a=1"; without a devices
            // setting both sides are empty.
            EXPECT_EQ(project::GetDevices().Right(static_cast<int>(devices.size())), CString(devices));
            // The reader sees the path with $(project) still unexpanded, so only its presence can
            // be compared.
            EXPECT_FALSE(other.value("storage").toString().isEmpty());
        }
    }
    // The first document's other settings.
    project::SetPath(files[0].c_str());
    EXPECT_EQ(project::GetErase(), "<disable>");
    EXPECT_EQ(project::Getwks9compatible(), 1);
    EXPECT_EQ(project::GetIServerPort(), 12000u);
    // The group gives a port and no address: the port is taken and the host keeps its default.
    EXPECT_STREQ(project::GetIServerHost(), "NULL");
    EXPECT_EQ(project::get_mode_syncrelay(), 2u);
    // The shared folder of the topic "subst" exists after a project read.
    char subst[MAX_PATH];
    // The last argument 0 means that the folder is not created, so a nonzero answer proves that
    // the project read made it.
    EXPECT_NE(GetAllUserFolderApplicationData(subst, "subst", 0), 0);
}

TEST_F(ProjectFileTest, SolutionDocuments)
{
    const std::string path = testenv::root() + "/projects/s2.cfg";
    writeFile(path, "common = { name = \"only\"; };\n");
    solution::SetConfig(path.c_str());
    EXPECT_STREQ(solution::GetName(), "only");
    // The title is optional and falls back to this text. The name is not, and a document without
    // one throws below.
    EXPECT_STREQ(solution::GetTitleName(), "ulvo");
    EXPECT_STREQ(solution::GetConfig(), path.c_str());

    writeFile(path, "common = { title = \"t\"; };\n");
    EXPECT_THROW(solution::SetConfig(path.c_str()), libconfig::SettingNotFoundException);
    EXPECT_THROW(solution::SetConfig((path + ".none").c_str()), libconfig::FileIOException);
    // The text "NULL" stands for no solution file, so it is accepted where another missing path
    // throws.
    solution::SetConfig("NULL");
    EXPECT_STREQ(solution::GetConfig(), "NULL");
}

TEST_F(ProjectFileTest, FolderWithTheProjectFileAndTheCommandLineInstance)
{
    // Until a project is read, the instance name comes from the command line; the name in the
    // document then replaces it.
    win::setCommandLine("program /nameinst=st05");
    EXPECT_STREQ(project::GetNameInstance(), "st05");
    // The file name is the bare extension. It is the one SetPath opens when it is given a folder
    // instead of a file.
    writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; idStation = 2; };\nnetwork = { offline = false; };\n"
                                     "storage = { path = \"/s\"; };\n");
    solution::SetConfig(solutionFile.c_str());
    project::SetPath(folder.c_str());
    EXPECT_EQ(std::string(project::GetPath()), folder);
    EXPECT_STREQ(project::GetNameInstance(), "proj");
    EXPECT_STREQ(project::GetName(), "proj");
}

TEST_F(ProjectFileTest, ProjectBeforeSolutionFailsAfterStoringTheFolder)
{
    writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; idStation = 2; };\n");
    // SetUp has reset the environment and no solution is set here, so the failure comes from the
    // solution, although a project file is present.
    EXPECT_THROW(project::SetPath(folder.c_str()), libconfig::FileIOException);
    EXPECT_EQ(std::string(project::GetPath()), folder);
    EXPECT_STREQ(project::GetName(), "NULL"); // no project file was read
}

TEST_F(ProjectFileTest, MigrationModeFromTheFlagFile)
{
    // The flag file is looked up in the folder given by /pathinstance; no project has to be read
    // first.
    win::setCommandLine(("program /pathinstance=" + folder).c_str());
    const std::string flag = folder + "/migrationTospRelay";
    writeFile(flag, "3");
    EXPECT_EQ(project::GetMigrationTospRelay(), 3u);
    EXPECT_EQ(readFile(flag), "3");
    writeFile(flag, "0"); // read once per process: the file is not read again
    EXPECT_EQ(project::GetMigrationTospRelay(), 3u);
    // Setting a new mode answers that mode and writes it to the flag file at once.
    EXPECT_EQ(project::SetMigrationTospRelay(4), 4u);
    EXPECT_EQ(readFile(flag), "4");
    EXPECT_EQ(project::SetMigrationTospRelay(4), 4u); // the same mode: the file is left as it is
    EXPECT_EQ(readFile(flag), "4");
    // Zero does not clear a mode that is set: the answer is still 4.
    EXPECT_EQ(project::SetMigrationTospRelay(0), 4u);
}

TEST_F(ProjectFileTest, MigrationModeWithoutAFlagFileIsZeroAndCreatesNothing)
{
    win::setCommandLine(("program /pathinstance=" + folder).c_str());
    EXPECT_EQ(project::GetMigrationTospRelay(), 0u);
    EXPECT_FALSE(fs::exists(folder + "/migrationTospRelay"));
}

TEST_F(ProjectFileTest, MigrationModeOfOtherFlagFiles)
{
    // The file's content, the mode expected from it and the content left afterwards. Only the
    // empty file is rewritten: it counts as mode 3 and then holds "3". "17x" gives 17 from its
    // leading digits and stays as it is.
    const struct {
        const char* content;
        unsigned mode;
        const char* after;
    } cases[] = {{"", 3, "3"},
                 {"0", 0, "0"},
                 // A migration asked for and not yet made stays asked for: a restarted data server
                 // must not take it as made.
                 {"1", 1, "1"},
                 {"2", 2, "2"},
                 {"5", 5, "5"},
                 {"17x", 17, "17x"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each in a process of its own: the mode is read once per process.
        const std::string sub = folder + "/m" + std::to_string(i);
        fs::create_directories(sub);
        writeFile(sub + "/migrationTospRelay", cases[i].content);
        // The helper hands the mode back as its exit code. Such a code keeps only 8 bits, so a
        // case added here needs a mode below 256.
        win::ProcessPtr child = win::startProcess(ULVO_PROJECT_HELPER, {"migration", "/pathinstance=" + sub});
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->wait(60000));
        EXPECT_EQ(child->exitCode(), cases[i].mode) << "content " << cases[i].content;
        EXPECT_EQ(readFile(sub + "/migrationTospRelay"), cases[i].after);
    }
}
