// The XML form of records.
#include "dataserver/store/recordxml.h"

#include "dataserver/store/recordjson.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace recordxml;
using storetest::Image;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Unlike the JSON form, zero bytes are written in full, because the XML reader ignores a content
// without a whole pair and a bare 0 would not clear a field.
TEST(RecordXml, ZerosAreWrittenOutAndTextsUseTheXmlEscapes)
{
    const std::uint32_t zero = 0;
    EXPECT_EQ(XmlHexBlob(&zero, 4), "-hex-00000000");
    // Colon and comma stay as they are, since they end nothing in XML. The backslash becomes
    // [slash] and the forward slash [backslash]; the reader must keep the names this way round, or
    // existing texts would come back with the two swapped.
    const std::string text = "<a href=\"x\">&'\\/:,";
    const std::string escaped = EscapeXmlText(text);
    EXPECT_EQ(escaped, "[leftswitch]a href=[dq]x[dq][rightswitch][amp][q][slash][backslash]:,");
    EXPECT_EQ(UnescapeXmlText(escaped), text);
}

// A tag matches only by its whole name, so the search for "lo" passes over "lolo" although it
// stands first, and it still accepts attributes after the name.
TEST(RecordXml, ElementsAreFoundByTheirOwnTagEvenWithAttributes)
{
    const std::string text = "<lolo>1</lolo><lo a=\"b\">2</lo><x>no end";
    EXPECT_EQ(FindXmlElement(text, "lo"), "2");
    EXPECT_EQ(FindXmlElement(text, "lolo"), "1");
    EXPECT_EQ(FindXmlElement(text, "x"), "") << "no end tag";
    std::string tag;
    std::size_t end = 0;
    // The end is the position just past the closing tag, from which a walk over the items can go
    // on: 6 characters of opening tag, 1 of content and 7 of closing tag make 14.
    EXPECT_EQ(FirstXmlElement(text, &tag, &end), "1");
    EXPECT_EQ(tag, "lolo");
    EXPECT_EQ(end, 14u);
}

// Runs one record of each class through the writer and back. The common members are checked for
// all four, the class's own properties only where it has some.
TEST(RecordXml, ParametersOfEveryClassRoundTrip)
{
    for (const std::uint32_t type : {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete,
                                     CDescribeOfParameter::TypeString, CDescribeOfParameter::TypeOutflow}) {
        SCOPED_TRACE(type);
        Image image(IDI_EDescribeOfParameter);
        auto* p = image.as<CDescribeOfParameter>();
        p->type = type;
        p->gid = CGID_Par(1, 9);
        // Set to something other than a fresh image's category, because this form reads it back
        // while the JSON reader leaves it alone.
        p->category = CGID_Categ(1, 2, 3, 4);
        // Holds each character that the XML form escapes except the backslash, with a comma and a
        // colon that have to pass unchanged.
        std::strcpy(p->name, "a <b> & 'c' / \"d\", e: f");
        p->status |= 0x20000000u;
        if (type == CDescribeOfParameter::TypeAnalog) {
            p->propertyAnalog.precision = 3;
            // Halves are exact in binary, so the values can be compared for equality even if they
            // travel as decimal text.
            p->propertyAnalog.borderL = 2.5f;
            p->propertyAnalog.borderLL = 1.5f;
            p->propertyAnalog.activeBorders = 3;
            p->propertyAnalog.bordersAlgorithm.type = 3;
        } else if (type == CDescribeOfParameter::TypeDiscrete) {
            std::memset(&p->propertyLogic, 0, sizeof p->propertyLogic);
            p->propertyLogic.count = 2;
            std::strcpy(p->propertyLogic.items[0].caption, "off");
            std::strcpy(p->propertyLogic.items[1].caption, "<on>");
            p->propertyLogic.items[1].state = 5;
        }
        p->lastEvent = CValueEvent(77, 88, 1, 0);
        const std::string text = ParameterRecordToXml(p, false);
        EXPECT_TRUE(text.starts_with("<this>")) << text;
        if (type == CDescribeOfParameter::TypeString) {
            EXPECT_TRUE(text.ends_with("<string></string>")) << text;
        }
        if (type == CDescribeOfParameter::TypeOutflow) {
            EXPECT_TRUE(text.ends_with("<stock></stock>")) << text;
        }

        Image back(IDI_EDescribeOfParameter);
        auto* q = back.as<CDescribeOfParameter>();
        // The target starts with the value 2, which tells a field that was read (88) from one that
        // was left alone.
        q->lastEvent = CValueEvent(1, 2, 1, 0);
        ParameterRecordFromXml(text, q, false);
        EXPECT_EQ(q->type, type);
        EXPECT_EQ(q->gid.AsValue(), p->gid.AsValue());
        EXPECT_EQ(q->category, p->category) << "the XML reader takes the category";
        EXPECT_STREQ(q->name, p->name);
        EXPECT_TRUE(q->status & 0x20000000u);
        // Only analog and discrete texts carry the last event; the other two end with their
        // marker, and the target's own value has to survive.
        const bool trailing = type == CDescribeOfParameter::TypeAnalog || type == CDescribeOfParameter::TypeDiscrete;
        EXPECT_EQ(std::uint32_t{q->lastEvent.m_Value}, trailing ? 88u : 2u);
        if (type == CDescribeOfParameter::TypeAnalog) {
            EXPECT_EQ(q->propertyAnalog.precision, 3);
            EXPECT_EQ(q->propertyAnalog.borderL, 2.5f) << "\"lo\" is not taken for \"lolo\"";
            EXPECT_EQ(q->propertyAnalog.borderLL, 1.5f);
            EXPECT_EQ(q->propertyAnalog.bordersAlgorithm.type, 3);
        }
        if (type == CDescribeOfParameter::TypeDiscrete) {
            ASSERT_EQ(q->propertyLogic.count, 2);
            EXPECT_STREQ(q->propertyLogic.items[1].caption, "<on>");
            EXPECT_EQ(q->propertyLogic.items[1].state, 5);
        }
    }
}

// The reader counts the val elements it finds, here two, and stores that instead of the 3 in the
// text. An element of another name between them is stepped over and does not end the table.
TEST(RecordXml, ALogicCountAboveItsEntriesReadsTheEntriesThereAre)
{
    Image back(IDI_EDescribeOfParameter);
    auto* q = back.as<CDescribeOfParameter>();
    ParameterRecordFromXml("<typepar>57</typepar><logic><count>3</count><val><name>a</name><state>1</state></val>"
                           "<other></other><val><name>b</name><state>4</state></val></logic>",
                           q, false);
    EXPECT_EQ(q->propertyLogic.count, 2);
    EXPECT_STREQ(q->propertyLogic.items[1].caption, "b");
}

// The two forms read a folder through one reader but keep their own rules for a binary field:
// JSON's "0" clears it, while XML changes nothing for a content without a whole pair; a missing
// member leaves the field in both, and a missing text is empty.
TEST(RecordXml, EachFormKeepsItsOwnRuleForAShortOrMissingBinaryField)
{
    // Each row gives one short text to the reader of its form and states what the parent and the
    // name must be afterwards.
    const struct {
        bool xml;
        const char* text;
        std::uint32_t parent; // the gidparent read over 0x11223344
        const char* name;
    } cases[] = {
        {false, "\"gidparent\":0,\"chrName\":a[comma]b,", 0, "a,b"},
        {false, "\"gidparent\":-hex-10000000,\"chrName\":x", 1, "x"},
        {false, "\"chrName\":x,", 0x11223344u, "x"},
        {true, "<gidparent>0</gidparent><chrName>a[amp]b</chrName>", 0x11223344u, "a&b"},
        {true, "<gidparent></gidparent><chrName>x</chrName>", 0x11223344u, "x"},
        {true, "<gidparent>-hex-10000000</gidparent>", 1, ""},
        {true, "<chrName>x</chrName>", 0x11223344u, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Image back(IDI_EDescribeOfFolder);
        auto* f = back.as<CDescribeOfFolder>();
        // Four different bytes, so a partial or shifted overwrite would show as well as a full
        // one.
        const std::uint32_t before = 0x11223344u;
        // Copied as raw bytes, so the field holds exactly this pattern whatever the identifier's
        // own constructors would make of it.
        std::memcpy(&f->gidParent, &before, 4);
        // The old name shows that a missing text member empties the field: the row without chrName
        // expects "", not "old".
        std::strcpy(f->name, "old");
        if (c.xml)
            FolderRecordFromXml(c.text, f);
        else
            recordjson::FolderRecordFromJson(c.text, f);
        std::uint32_t parent = 0;
        std::memcpy(&parent, &f->gidParent, 4);
        EXPECT_EQ(parent, c.parent);
        EXPECT_STREQ(f->name, c.name);
    }
}

// Besides the round trips, the remaining kinds are only checked for how their text begins or ends.
TEST(RecordXml, StationsAndFoldersRoundTripAndEveryKindWrites)
{
    Image station(IDI_EDescribeOfStation);
    auto* s = station.as<CDescribeOfStation>();
    s->gid = 3;
    // The slash would be taken for part of a closing tag if it were written as it is.
    std::strcpy(s->ipAddress, "host/a");
    std::strcpy(s->name, "st & co");
    Image backStation(IDI_EDescribeOfStation);
    auto* t = backStation.as<CDescribeOfStation>();
    StationRecordFromXml(RecordToXml(s, false), t);
    EXPECT_EQ(t->gid, 3u);
    EXPECT_STREQ(t->ipAddress, "host/a");
    EXPECT_STREQ(t->name, "st & co");

    Image folder(IDI_EDescribeOfFolder);
    auto* f = folder.as<CDescribeOfFolder>();
    f->gid = CGID_Folder(0);
    f->gidParent = CGID_Folder(2);
    std::strcpy(f->name, "x");
    Image backFolder(IDI_EDescribeOfFolder);
    auto* g = backFolder.as<CDescribeOfFolder>();
    // Starts from 9, so that the zero identifier in the text has to overwrite something.
    g->gid = CGID_Folder(9);
    // Here true leaves out the head, so the text opens with the folder's own first member.
    const std::string text = RecordToXml(f, true);
    EXPECT_TRUE(text.starts_with("<gid>-hex-00000000</gid>")) << text;
    FolderRecordFromXml(text, g);
    EXPECT_EQ(g->gid.AsValue(), 0u) << "written out, the zero reads back";
    EXPECT_EQ(g->gidParent.AsValue(), 2u);

    Image module(IDI_EDescribeOfModul);
    const std::string m = ModuleRecordToXml(module.record, false);
    // A child list is only a placeholder whose blob is part of the tag name. The blob is spelled
    // out whatever its value, so the test need not clear the list field first, as the JSON test
    // does.
    EXPECT_TRUE(Contains(m, "<inputs_-hex-")) << m;
    EXPECT_TRUE(Contains(m, ">items_-hex-")) << m;
    // The head is written by one function for all kinds and closes with the kind's number, behind
    // which the members of the record follow.
    for (const EInterface kind : {IDI_EDescribeOfComplex, IDI_EDescribeOfInput, IDI_EDescribeOfArchive,
                                  IDI_EDescribeOfCategory, IDI_EDescribeOfAlgorithm}) {
        Image image(kind);
        EXPECT_TRUE(RecordHeadToXml(image.record).ends_with("</typedesc>"));
    }
    Image archive(IDI_EDescribeOfArchive);
    EXPECT_TRUE(ArchiveRecordToXml(archive.record, true).ends_with("</daysforcopy>"));
}

TEST(RecordXml, WholeFilesAreWrittenAndReadBack)
{
    const std::string folder = storetest::freshProject("recordxml");
    const std::string path = folder + "/dump.xml";
    // The folder is listed before the first write, so that whatever the writer leaves behind can
    // be told from what the project had.
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        before.insert(e.path().filename().string());
    // A failed read must not touch the caller's text, so a caller may keep a default in it.
    std::string text = "kept";
    EXPECT_FALSE(ReadTextFile(path, &text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(WriteTextFile(path, "<a>1</a>"));
    ASSERT_TRUE(ReadTextFile(path, &text));
    EXPECT_EQ(text, "<a>1</a>");
    // Writing an empty text succeeds, but reading it fails just as for a missing file; the result
    // alone cannot tell the two apart.
    ASSERT_TRUE(WriteTextFile(path, ""));
    EXPECT_FALSE(ReadTextFile(path, &text)) << "an empty file";
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        after.insert(e.path().filename().string());
    // The dump itself is the one name allowed to be new; any other name in the later listing fails
    // the comparison.
    before.insert("dump.xml");
    EXPECT_EQ(after, before) << "no temporary file is left beside it";
}

} // namespace
