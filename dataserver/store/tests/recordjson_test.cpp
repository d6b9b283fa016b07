// The JSON form of records: writers, readers and their round trips.
#include "dataserver/store/recordjson.h"

#include "dataserver/store/records.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace recordjson;
using runtime::detail::cp1251;
using storetest::Image;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each byte goes out low nibble first and the bytes go in memory order. On a little-endian machine
// 0x1F is stored as 1F 00 00 00 and becomes f1 00 00 00. The prefix is part of the value, and a
// block of nothing but zero bytes shrinks to a bare 0.
TEST(RecordJson, HexBlobsPutTheLowNibbleFirstAndZerosAsZero)
{
    const std::uint32_t one = 1, zero = 0, x = 0x1F;
    EXPECT_EQ(HexBlob(&one, 4), "-hex-10000000");
    EXPECT_EQ(HexBlob(&zero, 4), "0");
    EXPECT_EQ(HexBlob(&x, 4), "-hex-f1000000");
    // The start pattern makes untouched bytes visible: one pair replaces the lowest byte with 1F
    // and the other three stay AA.
    std::uint32_t back = 0xAAAAAAAAu;
    ReadHexBlob("-hex-f1", &back, 4);
    EXPECT_EQ(back, 0xAAAAAA1Fu) << "only whole pairs overwrite bytes";
    // An empty value and "0" must stay apart: the first leaves the field alone, the second clears
    // all four bytes.
    ReadHexBlob("", &back, 4);
    EXPECT_EQ(back, 0xAAAAAA1Fu) << "an empty value changes nothing";
    ReadHexBlob("0", &back, 4);
    EXPECT_EQ(back, 0u);
}

// The reader finds the end of a member by its punctuation, so a text may hold none of these
// characters in the clear. The escapes are bracketed names such as [comma].
TEST(RecordJson, TextsEscapeWhatWouldEndAMemberAndReadBack)
{
    const std::string text = "a\\b:c,d{e}f\"g";
    const std::string escaped = EscapeText(text);
    for (const char c : {'\\', ':', ',', '{', '}', '"'})
        EXPECT_EQ(escaped.find(c), std::string::npos) << c;
    EXPECT_EQ(UnescapeText(escaped), text);
    EXPECT_EQ(UnescapeText("x[comma]y[amp][leftswitch]"), "x,y&<") << "the XML form's escapes read too";
}

// The search includes the quotes around the key, so the tail of "shortname" is not taken for
// "name". The nested "name" inside "x" loses only because it stands later in the text, which makes
// the writers' member order matter.
TEST(RecordJson, FindJsonValueTakesTheFirstKeyWithItsQuotes)
{
    const std::string text = "\"shortname\":a,\"name\":b,\"x\":{\"name\":c}";
    EXPECT_EQ(FindJsonValue(text, "name", false), "b");
    // With the last argument true the value is a braced group, returned without its outer braces
    // so that it can be searched in turn.
    EXPECT_EQ(FindJsonValue(text, "x", true), "\"name\":c");
    // A missing key gives an empty text, the same answer as a member without content.
    EXPECT_EQ(FindJsonValue(text, "none", false), "");
}

// Fills the caller's image and returns a pointer into it, so the image must outlive the pointer.
// The four borders get different values (1, 2, 8, 9), so a reader that mixed them up would be
// noticed.
CDescribeOfParameter* Analog(Image& image)
{
    auto* p = image.as<CDescribeOfParameter>();
    p->gid = CGID_Par(2, 33);
    p->type = CDescribeOfParameter::TypeAnalog;
    std::strcpy(p->shortName, "T1");
    // The comma, braces and colon would cut the member short or open a group if the writer left
    // them unescaped.
    std::strcpy(p->name, "temp, {outer}: 1");
    std::strcpy(p->units, "C");
    std::strcpy(p->sourceInfo, "hw\\1");
    p->gidFolder = CGID_Folder(7);
    // The range is set to something other than zero so that the zeros expected in the text can
    // only come from the writer.
    p->propertyAnalog._min = 5;
    p->propertyAnalog._max = 50;
    p->propertyAnalog.precision = 2;
    p->propertyAnalog.borderLL = 1;
    p->propertyAnalog.borderL = 2;
    p->propertyAnalog.borderH = 8;
    p->propertyAnalog.borderHH = 9;
    p->propertyAnalog.activeBorders = 15;
    p->propertyAnalog.minViewport = -1;
    p->propertyAnalog.maxViewport = 11;
    p->propertyAnalog.bordersAlgorithm.type = 2;
    p->streamEnableAlert.words[0] = 2;
    p->lastEvent = CValueEvent(123456789, 42, 4, 1);
    // The bit is OR-ed in, so the rest of the status the image starts with is kept.
    p->status |= 0x20000000u;
    return p;
}

// Covers the full text, head included, that the parameter writer and reader exchange. The members
// not carried over are checked too: the range and the category.
TEST(RecordJson, AnAnalogParameterRoundTrips)
{
    Image image(IDI_EDescribeOfParameter);
    CDescribeOfParameter* p = Analog(image);
    // The second argument leaves out the head when true, and the third drops the comma after the
    // last member.
    const std::string text = ParameterRecordToJson(p, false, true);
    EXPECT_TRUE(text.starts_with("\"this\":"));
    EXPECT_EQ(text.back(), '0') << "no comma after the last member (lastevent's digits end it): " << text;
    EXPECT_TRUE(Contains(text, "\"_min\":0.000000,\"_max\":0.000000")) << "the peers' own range travels as zero";

    // The text is read into a second, fresh image, so a value set by Analog can reach it only
    // through the text.
    Image back(IDI_EDescribeOfParameter);
    auto* q = back.as<CDescribeOfParameter>();
    ParameterRecordFromJson(text, q, false);
    EXPECT_EQ(q->gid.AsValue(), p->gid.AsValue());
    EXPECT_STREQ(q->name, p->name);
    EXPECT_STREQ(q->shortName, p->shortName);
    EXPECT_STREQ(q->sourceInfo, p->sourceInfo);
    EXPECT_EQ(q->gidFolder.AsValue(), 7u);
    EXPECT_EQ(q->propertyAnalog._min, 0) << "written as zero";
    EXPECT_EQ(q->propertyAnalog.precision, 2);
    EXPECT_EQ(q->propertyAnalog.borderH, 8);
    EXPECT_EQ(q->propertyAnalog.borderHH, 9);
    EXPECT_EQ(q->propertyAnalog.activeBorders, 15u);
    EXPECT_EQ(q->propertyAnalog.maxViewport, 11);
    EXPECT_EQ(q->propertyAnalog.bordersAlgorithm.type, 2);
    EXPECT_EQ(q->streamEnableAlert.words[0], 2u);
    EXPECT_EQ(std::uint32_t{q->lastEvent.m_Value}, 42u);
    EXPECT_TRUE(q->status & 0x20000000u);
    EXPECT_EQ(q->category, CGID_Categ(0xFFFFFFFFu)) << "the category is never read";
}

// The state travels in the head. A text without the head has the enable bit in a member of its
// own, which the parameter reader heeds only when its last argument is true.
TEST(RecordJson, WithoutItsHeadAParameterCarriesItsEnableBit)
{
    Image image(IDI_EDescribeOfParameter);
    CDescribeOfParameter* p = Analog(image);
    const std::string text = RecordToJson(p, true, false);
    // The bit is written as the number 1, not in its place in the status: 0x20000000 itself would
    // read -hex-00000002.
    EXPECT_TRUE(text.starts_with("\"enable\":-hex-10000000,")) << text;
    EXPECT_EQ(text.back(), ',');
    Image back(IDI_EDescribeOfParameter);
    auto* q = back.as<CDescribeOfParameter>();
    ParameterRecordFromJson(text, q, false);
    EXPECT_FALSE(q->status & 0x20000000u) << "no state: the enable bit is cleared";
    // The read before has just cleared the bit, so finding it set now proves that it came from the
    // enable member.
    ParameterRecordFromJson(text, q, true);
    EXPECT_TRUE(q->status & 0x20000000u) << "and set again from enable";
}

// The table is a nested group with a count and one numbered group per entry, val0, val1 and so on,
// each with a name and a state.
TEST(RecordJson, ADiscreteParametersTableRoundTrips)
{
    Image image(IDI_EDescribeOfParameter);
    auto* p = image.as<CDescribeOfParameter>();
    p->type = CDescribeOfParameter::TypeDiscrete;
    // Clears the whole table first, so that entries beyond the two filled here hold zeros.
    std::memset(&p->propertyLogic, 0, sizeof p->propertyLogic);
    p->propertyLogic.count = 2;
    std::strcpy(p->propertyLogic.items[0].caption, "a,b");
    p->propertyLogic.items[0].state = 1;
    std::strcpy(p->propertyLogic.items[1].caption, "on");
    p->propertyLogic.items[1].state = 4;
    std::strcpy(p->name, "valve");
    const std::string text = ParameterRecordToJson(p, false, false);
    EXPECT_TRUE(Contains(text, "\"logic\":{\"count\":2,\"val0\":{\"name\":a[comma]b,\"state\":1},\"val1\":{\"name\":on,\"state\":4}},"))
        << text;
    Image back(IDI_EDescribeOfParameter);
    auto* q = back.as<CDescribeOfParameter>();
    ParameterRecordFromJson(text, q, false);
    // The table's entries carry "name" members too, and the search takes the first one in the
    // text. The record's own name therefore has to be written ahead of the table, or "a,b" would
    // be read here instead.
    EXPECT_STREQ(q->name, "valve") << "the top-level name comes first";
    // Stops the test on a wrong count, since the next checks index the entries.
    ASSERT_EQ(q->propertyLogic.count, 2);
    EXPECT_STREQ(q->propertyLogic.items[0].caption, "a,b");
    EXPECT_EQ(q->propertyLogic.items[1].state, 4);

    // An empty table keeps the comma after its count. The target still holds two entries from the
    // read before, so a count of 0 shows that the reader takes this form and overwrites the old
    // count.
    p->propertyLogic.count = 0;
    const std::string empty = ParameterRecordToJson(p, false, false);
    EXPECT_TRUE(Contains(empty, "\"logic\":{\"count\":0,}"));
    ParameterRecordFromJson(empty, q, false);
    EXPECT_EQ(q->propertyLogic.count, 0);
}

// For these two classes the text closes with an empty marker member where an analog parameter has
// its last event.
TEST(RecordJson, StringAndSinkParametersEndWithTheirMarker)
{
    Image image(IDI_EDescribeOfParameter);
    auto* p = image.as<CDescribeOfParameter>();
    p->type = CDescribeOfParameter::TypeString;
    std::string text = ParameterRecordToJson(p, false, true);
    EXPECT_TRUE(text.ends_with("\"string\":")) << text;
    EXPECT_FALSE(Contains(text, "lastevent"));
    p->type = CDescribeOfParameter::TypeOutflow;
    text = ParameterRecordToJson(p, false, false);
    EXPECT_TRUE(text.ends_with("\"stock\":,"));
    Image back(IDI_EDescribeOfParameter);
    auto* q = back.as<CDescribeOfParameter>();
    // The value 6 is put in beforehand: a reader that cleared or guessed the absent last event
    // would lose it.
    q->lastEvent = CValueEvent(5, 6, 1, 0);
    ParameterRecordFromJson(text, q, false);
    EXPECT_EQ(std::uint32_t{q->lastEvent.m_Value}, 6u) << "the trailing fields keep their values";
    EXPECT_EQ(q->type, CDescribeOfParameter::TypeOutflow);
}

TEST(RecordJson, StationsAndFoldersRoundTrip)
{
    Image station(IDI_EDescribeOfStation);
    auto* s = station.as<CDescribeOfStation>();
    s->gid = 4;
    s->type = 1;
    s->ipPort = 1004;
    std::strcpy(s->ipAddress, "10.0.0.4");
    // The name is in the one-byte Windows-1251 encoding and holds a colon, so escaping has to work
    // between bytes above 127 without changing them.
    std::strcpy(s->name, cp1251(u8"Станция: 4").data());
    std::strcpy(s->note, "remark {x}");
    std::strcpy(s->options, "/a=1,/b=2");
    s->status |= 0x20000000u;
    Image backStation(IDI_EDescribeOfStation);
    auto* t = backStation.as<CDescribeOfStation>();
    StationRecordFromJson(RecordToJson(s, false, true), t);
    EXPECT_EQ(t->gid, 4u);
    EXPECT_EQ(t->ipPort, 1004);
    EXPECT_STREQ(t->ipAddress, "10.0.0.4");
    EXPECT_STREQ(t->name, s->name);
    EXPECT_STREQ(t->note, s->note);
    EXPECT_STREQ(t->options, s->options);
    EXPECT_TRUE(t->status & 0x20000000u);
    // The target still has the bit from the first read. The station reader has no argument for an
    // enable member as the parameter reader has, so a text without the head clears the bit and
    // nothing sets it again.
    StationRecordFromJson(RecordToJson(s, true, true), t);
    EXPECT_FALSE(t->status & 0x20000000u) << "without its head the enable bit is lost";

    Image folder(IDI_EDescribeOfFolder);
    auto* f = folder.as<CDescribeOfFolder>();
    f->gid = CGID_Folder(9);
    f->gidParent = CGID_Folder(0);
    std::strcpy(f->name, "top\\sub");
    Image backFolder(IDI_EDescribeOfFolder);
    auto* g = backFolder.as<CDescribeOfFolder>();
    // Starts from parent 5, so that the 0 in the text has to clear the field; a reader that
    // skipped it would leave 5.
    g->gidParent = CGID_Folder(5);
    const std::string text = RecordToJson(f, false, true);
    EXPECT_TRUE(Contains(text, "\"gidparent\":0,")) << "an all-zero identifier is 0";
    FolderRecordFromJson(text, g);
    EXPECT_EQ(g->gid.AsValue(), 9u);
    EXPECT_EQ(g->gidParent.AsValue(), 0u);
    EXPECT_STREQ(g->name, "top\\sub");
}

// The keys of a record's text in their order (a child list's placeholder without its blob).
std::vector<std::string> Keys(const std::string& text)
{
    // The name is matched as short as possible, so a trailing blob falls into the optional second
    // group: both modules_0 and modules_-hex-12 give modules_. Keys inside nested groups would be
    // listed as well.
    static const std::regex key("\"([A-Za-z_]+?)(-hex-[0-9a-f]*|0)?\":");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

// The first five shared members are the head and the rest are the common body. The members of the
// kind itself must follow them, so a new shared member has to be put in the same place for both
// kinds.
TEST(RecordJson, ComplexesAndModulesWriteTheirSharedMembersInTheSameOrder)
{
    const std::vector<std::string> shared = {"this",   "next",   "state",      "owner",   "typedesc",
                                             "prim",   "id_input", "name",     "params",  "id_par",
                                             "list_modul", "typepar", "typeobj", "extern"};
    const struct {
        EInterface kind;
        std::vector<std::string> own;
    } cases[] = {
        {IDI_EDescribeOfComplex, {"modules_"}},
        {IDI_EDescribeOfModul, {"address", "countinput", "pooling", "inputs_"}},
    };
    // The images are left as they start, since only the keys and their order are compared, not the
    // values.
    for (const auto& c : cases) {
        Image image(c.kind);
        const std::string text = RecordToJson(image.record, false, true);
        std::vector<std::string> expected = shared;
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        EXPECT_EQ(Keys(text), expected) << text;
    }
}

// Checks the text without its head, which then opens with the kind's first own member.
TEST(RecordJson, EveryOtherKindWritesItsMembersInOrder)
{
    struct Case {
        EInterface kind;
        const char* first;
        const char* last;
    };
    // The prim member of a complex is a word in Windows-1251, so the expected text is converted to
    // the same bytes before comparing.
    const std::string complexWord = cp1251(u8"комплекс").data();
    const Case cases[] = {
        {IDI_EDescribeOfComplex, "\"prim\":", "\"modules_0\":items_0"},
        {IDI_EDescribeOfModul, "\"prim\":", "\"inputs_0\":items_0"},
        {IDI_EDescribeOfInput, "\"prim\":", "\"exttype\":"},
    };
    for (const Case& c : cases) {
        Image image(c.kind);
        // These eight bytes go into the placeholder's key and value as a blob. Zeroed, they give
        // the fixed text modules_0 or inputs_0 instead of a -hex- form. The offset 48 follows the
        // record layout and must change with it.
        std::memset(reinterpret_cast<char*>(image.record) + 48, 0, 8); // no member list
        const std::string text = RecordToJson(image.record, true, true);
        EXPECT_TRUE(text.starts_with(c.first)) << text;
        EXPECT_TRUE(Contains(text, c.last)) << text;
    }
    Image complex(IDI_EDescribeOfComplex);
    EXPECT_TRUE(RecordToJson(complex.record, true, true).starts_with("\"prim\":" + complexWord + ","));
    Image archive(IDI_EDescribeOfArchive);
    // The general writer answers an archive with an empty text and no other sign, so a caller has
    // to pick the archive writer itself.
    EXPECT_EQ(RecordToJson(archive.record, true, true), "") << "archives have their own writer";
    const std::string a = ArchiveRecordToJson(archive.record, false, true);
    EXPECT_TRUE(a.starts_with("\"this\":"));
    EXPECT_TRUE(Contains(a, "\"daysforcopy\":")) << a;

    // Here the device is laid over plain zeroed bytes, aligned for its members, so the identifiers
    // in its list heads come out as 0. Its kind has to be set by hand.
    alignas(8) unsigned char bytes[sizeof(CDescribeOfDevice)] = {};
    auto* d = reinterpret_cast<CDescribeOfDevice*>(bytes);
    d->typeDescribe = IDI_EDescribeOfDevice;
    std::strcpy(d->path, "C:\\project");
    const std::string dev = DeviceRecordToJson(d, true);
    EXPECT_TRUE(Contains(dev, "\"listfree\":{\"typelist\":0,\"gid_list\":0,\"last\":0,\"count\":0},")) << dev;
    // In these escapes the backslash is called [slash]; the colon is escaped as well.
    EXPECT_TRUE(dev.ends_with("\"chrPath\":C[colon][slash]project"));
    auto* l = reinterpret_cast<CDescribeOfList*>(bytes);
    l->typeDescribe = IDI_EDescribeOfList;
    EXPECT_TRUE(ListRecordToJson(l, true).ends_with("\"auxdata\":0"));
}

} // namespace
