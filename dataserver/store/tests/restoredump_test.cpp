// The restore dump of record files and the parameter import of a new parameters file.
#include "dataserver/store/restoredump.h"

#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordxml.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

using storetest::Image;

// Works with two places: the project folder, which holds the record files and the marker, and the
// dump folder, whose files are named after the record file plus a suffix. A test usually opens and
// closes the store under the marker to get a dump, saves an edited copy as the .make file, deletes
// the parameters file and opens again to import it.
class RestoreDump : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // An empty answer means that the folder was refused; going on would build paths from the
        // root directory.
        dumps = restoredump::DumpFolder();
        ASSERT_FALSE(dumps.empty());
        parameters = storetest::systemFile(1, 6);
        // The dump folder is not part of the fresh project, so files of an earlier test may still
        // lie there. A leftover .make would be imported by the next open that creates a parameters
        // file.
        for (const char* suffix : {".log", ".struct.log", ".xml", ".make", ".make.log"})
            std::remove((dumps + "/" + parameters + suffix).c_str());
    }
    void TearDown() override
    {
        std::remove((folder + "/restore.dev").c_str());
        StoreTest::TearDown();
    }
    // The marker counts by being there; its content does not matter. It is looked at when the
    // store opens, so it has to be switched while the store is closed.
    void Marker(bool on)
    {
        if (on)
            std::ofstream(folder + "/restore.dev") << "x";
        else
            std::remove((folder + "/restore.dev").c_str());
    }
    CDescribeOfParameter* AddParameter(std::uint16_t number, const char* name)
    {
        Image p(IDI_EDescribeOfParameter);
        p.as<CDescribeOfParameter>()->type = CDescribeOfParameter::TypeAnalog;
        p.as<CDescribeOfParameter>()->gid = CGID_Par(1, number);
        std::strcpy(p.as<CDescribeOfParameter>()->name, name);
        return static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), p.record));
    }
    // Gives an empty text for a missing file as well as an empty one, because a failed read leaves
    // the string untouched. Use Exists where the difference matters.
    std::string Read(const std::string& suffix)
    {
        std::string text;
        recordxml::ReadTextFile(dumps + "/" + parameters + suffix, &text);
        return text;
    }
    // A parameter list that holds parameter 5, "five", opened again under the restore marker:
    // the open that dumps the lists.
    void ReopenWithFiveUnderTheMarker()
    {
        // The parameter is stored in a session of its own before the marker is set, since the dump
        // is written by the open and shows what the file held then. The marker is taken away at
        // the end because it would also keep a later open from importing.
        Open();
        AddParameter(5, "five");
        Close();
        Marker(true);
        Open();
        Close();
        Marker(false);
    }
    // The dump of a parameter list that holds parameter 5, "five": `dump` gets its text, `after`
    // the position after five's item; the item's text is returned.
    std::string DumpWithFive(std::string& dump, std::size_t& after)
    {
        ReopenWithFiveUnderTheMarker();
        dump = Read(".log");
        // Looks for the name first and then for the next closing tag, so the item found is five's
        // even if others stand before it.
        const std::size_t to = dump.find("</item>", dump.find("<name>five</name>"));
        EXPECT_NE(to, std::string::npos);
        // A function that returns a value cannot use ASSERT, so a failure returns an empty text
        // and leaves `after` alone; callers have to check for the empty text before using either.
        if (to == std::string::npos)
            return {};
        // 7 is the length of the closing item tag, so `after` is a place where another item can be
        // inserted.
        after = to + 7;
        const std::size_t from = dump.rfind("<item>", to);
        return dump.substr(from, after - from);
    }
    bool Exists(const std::string& suffix)
    {
        struct stat st {};
        return ::stat((dumps + "/" + parameters + suffix).c_str(), &st) == 0;
    }

    std::string dumps;
    std::string parameters;
};

TEST_F(RestoreDump, AFolderOthersMayWriteToIsNotUsed)
{
    struct stat st {};
    ASSERT_EQ(::stat(dumps.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << "the folder is made for its owner only";
    // Covers write access for everybody, for the group alone, and for everybody with the sticky
    // bit; the sticky bit does not make the folder acceptable.
    for (const mode_t widened : {mode_t(0777), mode_t(0770), mode_t(01777)}) {
        // A new capture for each mode, so the message has to come from this round and not from the
        // one before.
        storetest::TraceCapture trace;
        ASSERT_EQ(::chmod(dumps.c_str(), widened), 0);
        EXPECT_EQ(restoredump::DumpFolder(), "") << std::oct << widened;
        EXPECT_TRUE(trace.Contains("others may write to it")) << "a message says why";
        ASSERT_EQ(::stat(dumps.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, widened) << "the folder is left as it was found";
    }
    // Nothing is dumped into it, nor imported from it.
    ReopenWithFiveUnderTheMarker();
    EXPECT_FALSE(Exists(".log"));
    // Gives the folder back its owner-only mode, which the other tests need too, as they share it.
    ASSERT_EQ(::chmod(dumps.c_str(), 0700), 0);
    EXPECT_EQ(restoredump::DumpFolder(), dumps) << "an owner-only folder is used again";
}

TEST_F(RestoreDump, DumpsAndLogsAreReadableByTheirOwnerOnly)
{
    ReopenWithFiveUnderTheMarker();
    // Returns the permission bits. If the file is missing the zeroed structure gives 0, which
    // fails the caller's comparison as well.
    auto mode = [&](const char* suffix) {
        struct stat st {};
        EXPECT_EQ(::stat((dumps + "/" + parameters + suffix).c_str(), &st), 0) << suffix;
        return st.st_mode & 07777;
    };
    for (const char* suffix : {".log", ".struct.log", ".xml"})
        EXPECT_EQ(mode(suffix), 0600u) << suffix;
    // Also over an older dump that others could read, and for the import's log.
    ASSERT_EQ(::chmod((dumps + "/" + parameters + ".log").c_str(), 0644), 0);
    // Opening under the marker again replaces the dump, and the 0644 of the old file must not
    // carry over to the new one.
    Marker(true);
    Open();
    Close();
    Marker(false);
    EXPECT_EQ(mode(".log"), 0600u);
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", Read(".log")));
    // An import happens only when the parameters file is created anew, so the old one has to go
    // while the store is closed.
    std::remove((folder + "/" + parameters).c_str());
    Open();
    Close();
    EXPECT_EQ(mode(".make.log"), 0600u);
}

TEST_F(RestoreDump, AnImportFileOfAnotherUserIsNotImported)
{
    ReopenWithFiveUnderTheMarker();
    const std::string make = dumps + "/" + parameters + ".make";
    ASSERT_TRUE(recordxml::WriteTextFile(make, Read(".log")));
    // Changing the owner is normally allowed to root only, so elsewhere the test is skipped and
    // not failed.
    if (::chown(make.c_str(), 4321, 4321) != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    std::remove((folder + "/" + parameters).c_str());
    storetest::TraceCapture trace;
    Open();
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfParameter()).empty()) << "another user's file is not imported";
    EXPECT_TRUE(Exists(".make")) << "and is left where it is";
    EXPECT_FALSE(Exists(".make.log"));
    EXPECT_TRUE(trace.Contains("belongs to user 4321")) << "a message says why";
    Close();
    // The same file made this user's is imported.
    ASSERT_EQ(::chown(make.c_str(), ::geteuid(), ::getegid()), 0);
    // The refused import still left a new, empty parameters file behind. It has to be deleted
    // again, or the next open would find a file and import nothing.
    std::remove((folder + "/" + parameters).c_str());
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 1u);
    EXPECT_FALSE(Exists(".make"));
}

TEST_F(RestoreDump, OpeningWithTheMarkerWritesTheThreeDumps)
{
    Open();
    AddParameter(5, "five");
    Close();
    EXPECT_FALSE(Exists(".log")) << "no marker, no dump";
    Marker(true);
    Open();
    Close();
    // The three files share the same frame and differ in content: whole records, heads only, and
    // the lists.
    for (const char* suffix : {".log", ".struct.log", ".xml"}) {
        const std::string text = Read(suffix);
        EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"windows-1251\"?><root>")) << suffix;
        EXPECT_TRUE(text.ends_with("</root>")) << suffix;
    }
    EXPECT_NE(Read(".log").find("<name>five</name>"), std::string::npos);
    EXPECT_EQ(Read(".struct.log").find("<name>"), std::string::npos) << "heads only";
    EXPECT_NE(Read(".xml").find("<list_-hex-"), std::string::npos);
}

TEST_F(RestoreDump, ADumpReadBackGivesTheSameParameters)
{
    Open();
    AddParameter(5, "five");
    AddParameter(9, "nine");
    Close();
    Marker(true);
    Open();
    Close();
    // The dump becomes the import of a new parameters file.
    const std::string dump = Read(".log");
    ASSERT_FALSE(dump.empty());
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", dump));
    // The marker rules out an import even though both other conditions hold: a .make file is there
    // and the parameters file is missing.
    Marker(true);
    std::remove((folder + "/" + parameters).c_str());
    Open();
    EXPECT_TRUE(Exists(".make")) << "with the marker nothing is imported";
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfParameter()).empty());
    Close();
    Marker(false);
    // The open under the marker created an empty parameters file, so it is removed once more
    // before the open that should import.
    std::remove((folder + "/" + parameters).c_str());
    Open();
    EXPECT_FALSE(Exists(".make")) << "the import file is used up";
    EXPECT_TRUE(Exists(".make.log"));
    ASSERT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 2u);
    auto* five = static_cast<CDescribeOfParameter*>(CRecordStore::FindObject(CGID_Par(1, 5).AsValue(), 0));
    auto* nine = static_cast<CDescribeOfParameter*>(CRecordStore::FindObject(CGID_Par(1, 9).AsValue(), 0));
    ASSERT_TRUE(five && nine);
    EXPECT_STREQ(five->name, "five");
    EXPECT_STREQ(nine->name, "nine");
    Close();
    // Opened once more before the counter is read, so the value comes from the stored file and not
    // from the import's memory.
    Open();
    CInterListItem* list = List(CGID_List::GetGID_ListOfParameter());
    // The number is in the high 16 bits of an identifier and the station in the low 16, so the
    // highest number 9 gives a next one of 10.
    EXPECT_EQ(list->NextId() >> 16, 10u) << "the counter passes the highest number, also after a reopen";
}

TEST_F(RestoreDump, AnImportKeepsOnlyThisStationsParametersAndTheirIdentifiers)
{
    Open();
    AddParameter(5, "five");
    AddParameter(9, "nine");
    Close();
    Marker(true);
    Open();
    Close();
    Marker(false);
    std::string dump = Read(".log");
    ASSERT_FALSE(dump.empty());
    // Another station's parameter and a non-parameter of this station are appended to the dump.
    const std::string tail = "<item><idx>7</idx><typedesc>117</typedesc><gid>-hex-20000700</gid><name>far</name></item>\r\n"
                             "<item><idx>8</idx><typedesc>114</typedesc><gid>-hex-10000800</gid><name>input</name></item>\r\n"
                             "</root>";
    // Replaces the closing root tag, 7 characters long, by the tail, which brings its own. The
    // first added gid has the bytes 02 00 70 00, so its low half names station 2. The second names
    // station 1 and is ruled out only by its typedesc of 114.
    dump.replace(dump.rfind("</root>"), 7, tail);
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", dump));
    std::remove((folder + "/" + parameters).c_str());
    Open();
    const auto records = Records(CGID_List::GetGID_ListOfParameter());
    ASSERT_EQ(records.size(), 2u);
    // The low half of the identifier is the station and has to be 1 for both records.
    for (CDescribe* rec : records)
        EXPECT_EQ(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue() & 0xFFFF, 1u) << "this station's only";
    EXPECT_TRUE(CRecordStore::FindObject(CGID_Par(1, 5).AsValue(), 0));
    EXPECT_TRUE(CRecordStore::FindObject(CGID_Par(1, 9).AsValue(), 0));
    const std::string log = Read(".make.log");
    EXPECT_NE(log.find("name=[five]xd\n"), std::string::npos) << log;
    EXPECT_NE(log.find("name=[nine]xd\n"), std::string::npos) << log;
    // The log has an entry for each record the import tried to add, so a name that is missing from
    // it was filtered out before any attempt.
    EXPECT_EQ(log.find("far"), std::string::npos) << "other stations' items are not tried";
    EXPECT_EQ(log.find("input"), std::string::npos) << "non-parameters are not tried";
}

TEST_F(RestoreDump, ADuplicateIdentifierInTheImportIsRefusedNotRenumbered)
{
    std::string dump;
    std::size_t after = 0;
    std::string again = DumpWithFive(dump, after);
    ASSERT_FALSE(again.empty());
    // Only the name changes, a replacement of 17 characters; the gid stays, so the copy claims
    // number 5 a second time.
    again.replace(again.find("<name>five</name>"), 17, "<name>again</name>");
    dump.insert(after, again);
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", dump));
    std::remove((folder + "/" + parameters).c_str());
    Open();
    const auto records = Records(CGID_List::GetGID_ListOfParameter());
    ASSERT_EQ(records.size(), 1u) << "the second record with number 5 is not added under another number";
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(records[0])->name, "five");
    const std::string log = Read(".make.log");
    const std::size_t refused = log.find("name=[again]xd");
    ASSERT_NE(refused, std::string::npos) << "every attempt is logged: " << log;
    // Searches backwards from the refused name, to get the report that belongs to this attempt and
    // not five's before it.
    const std::size_t line = log.rfind("report=[FromStream ", refused);
    ASSERT_NE(line, std::string::npos);
    // The distance between the two is compared with the length of the bare frame: anything longer
    // means that text stands between the brackets.
    EXPECT_GT(refused - line, std::string("report=[FromStream ]---------------").size()) << "the refusal has a reason";
    // Only the accepted number 5 moves the counter, to 6; the refused record uses up no number.
    EXPECT_EQ(List(CGID_List::GetGID_ListOfParameter())->NextId() >> 16, 6u);
}

// After a refusal the import reuses the record it has in hand and fills it from the next suitable
// item. The items are chosen so that one skipped, or read twice, would change the names or the
// number of log lines.
TEST_F(RestoreDump, ARefusedRecordIsFilledAgainFromTheItemAfterIt)
{
    std::string dump;
    std::size_t after = 0;
    const std::string five = DumpWithFive(dump, after);
    ASSERT_FALSE(five.empty());
    // The item of `five` under another name and identifier (station in the low 16 bits).
    auto variant = [&](const char* name, std::uint16_t station, std::uint16_t number) {
        std::string item = five;
        item.replace(item.find("<name>five</name>"), 17, std::string("<name>") + name + "</name>");
        const std::size_t g = item.find("<gid>");
        const std::size_t e = item.find("</gid>", g);
        const std::uint32_t id = CGID_Par(station, number).AsValue();
        // Replaces just the content between the gid tags: it begins 5 characters after the opening
        // tag's start and runs to the closing tag. Station 0 with number 3 is 0x00030000 and is
        // written -hex-00003000.
        item.replace(g + 5, e - g - 5, recordxml::XmlHexBlob(&id, 4));
        return item;
    };
    // "again" is refused (number 5 is taken); the record is filled from the item after it, a local
    // parameter (station 0), which is then not walked again; "far" of station 2 is never tried, and
    // "nine" is read as usual.
    dump.insert(after, variant("again", 1, 5) + variant("local", 0, 3) + variant("far", 2, 4) + variant("nine", 1, 9));
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", dump));
    std::remove((folder + "/" + parameters).c_str());
    Open();
    std::set<std::string> names;
    for (CDescribe* rec : Records(CGID_List::GetGID_ListOfParameter()))
        names.insert(static_cast<CDescribeOfParameter*>(rec)->name);
    EXPECT_EQ(names, (std::set<std::string>{"five", "local", "nine"}));
    EXPECT_TRUE(CRecordStore::FindObject(CGID_Par(0, 3).AsValue(), 0));
    const std::string log = Read(".make.log");
    // The attempts are five, again, local and nine. A fifth line would mean that the item after
    // the refused one was walked a second time, or that the other station's was tried.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << "one line per attempt: " << log;
    for (const char* name : {"five", "again", "local", "nine"})
        EXPECT_NE(log.find(std::string("name=[") + name + "]xd"), std::string::npos) << log;
    EXPECT_LT(log.find("name=[again]xd"), log.find("name=[local]xd")) << log;
    EXPECT_EQ(log.find("far"), std::string::npos) << log;
    // The local parameters of station 0 are counted apart from the station's own: the highest
    // numbers, 9 and 3, give next numbers of 10 and 4.
    EXPECT_EQ(List(CGID_List::GetGID_ListOfParameter())->NextId() >> 16, 10u);
    EXPECT_EQ(List(CGID_List::GetGID_ListOfParameter())->NextIdAlt() >> 16, 4u);
}

TEST_F(RestoreDump, AnImportOfOtherStationsParametersImportsNothing)
{
    // The gid's bytes are 02 00 50 00, so the low half names station 2, while the typedesc is that
    // of a parameter; the station alone rules the item out.
    const std::string text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><root><item><idx>0</idx>"
                             "<typedesc>117</typedesc><gid>-hex-20000500</gid><name>far</name></item>\r\n</root>";
    ASSERT_TRUE(recordxml::WriteTextFile(dumps + "/" + parameters + ".make", text));
    // The first open in this project creates the parameters file, so the import runs without
    // anything being deleted first. The .make file is used up even though no item was taken.
    Open();
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfParameter()).empty());
    EXPECT_FALSE(Exists(".make"));
    EXPECT_EQ(Read(".make.log"), "") << "nothing tried";
    EXPECT_EQ(List(CGID_List::GetGID_ListOfParameter())->NextId() >> 16, 0u) << "the counter stays where a new file starts it";
}

} // namespace
