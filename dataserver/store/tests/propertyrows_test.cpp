// Property rows and child lists of every record kind.
#include "dataserver/store/propertyrows.h"

#include "dataserver/store/listitems.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using runtime::detail::cp1251;
using storetest::Image;


// One answered row, with name and value held in strings of its own, so it can still be read after
// the request in RowOf is gone.
struct Rows {
    int image = -1;
    std::string name;
    std::string value;
    int answer = 0;
};

// Group -1 asks for the record's own rows, 0 and 1 for the rows of a child list. The row is copied
// out whatever the answer, so a test can look at the answer alone or at the texts.
Rows RowOf(CDescribe* rec, int group, int row)
{
    PropertyRowRequest r{};
    r.group = static_cast<std::int16_t>(group);
    r.row = static_cast<std::int16_t>(row);
    // Preset to -1 so that a row which sets no image can't be mistaken for one with image 0.
    r.image = -1;
    Rows out;
    out.answer = recordtype::GetPropertyRow(rec, &r);
    out.image = r.image;
    out.name = r.name;
    out.value = r.value;
    return out;
}

// The counts of every kind: own rows, rows of child lists 0 and 1, child lists.
TEST(PropertyRows, CountsOfEveryKind)
{
    struct Case {
        EInterface kind;
        int own, group0, group1, children;
    };
    // Read as kind, own, group0, group1, children: a folder has 2 own rows, 2 rows for each of its
    // two child lists, and 2 child lists.
    const Case cases[] = {
        {IDI_EDescribeOfList, 3, 2, 0, 1},      {IDI_EDescribeOfDevice, 7, 2, 2, 2},
        {IDI_EDescribeOfComputer, 10, 0, 0, 0}, {IDI_EDescribeOfStation, 11, 0, 0, 0},
        {IDI_EDescribeOfArchive, 10, 2, 0, 1},  {IDI_EDescribeOfAlgorithm, 6, 0, 0, 0},
        {IDI_EDescribeOfCategory, 2, 2, 2, 2},  {IDI_EDescribeOfCategory3, 2, 2, 2, 1},
        {IDI_EDescribeOfInput, 16, 0, 0, 0},    {IDI_EDescribeOfModul, 6, 0, 0, 1},
        {IDI_EDescribeOfComplex, 4, 0, 0, 1},   {IDI_EDescribeOfParameter, 12, 0, 0, 0},
        {IDI_EDescribeOfIUDevice, 13, 0, 0, 0}, {IDI_EDescribeOfGroupUser, 2, 0, 0, 0},
        {IDI_EDescribeOfFolder, 2, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The store's own descriptions have no creation defaults: zeros of their type.
        alignas(8) static unsigned char own[512];
        // The buffer is static and serves more than one kind, so it is cleared on each pass;
        // otherwise the type written for the list would still be there for the device.
        std::memset(own, 0, sizeof own);
        const bool storeOwn = c.kind == IDI_EDescribeOfList || c.kind == IDI_EDescribeOfDevice;
        // For the store's own kinds a folder image is made only because an image needs a kind with
        // creation defaults; its record is not used then.
        Image image(storeOwn ? IDI_EDescribeOfFolder : c.kind);
        CDescribe* rec = storeOwn ? reinterpret_cast<CDescribe*>(own) : image.record;
        if (storeOwn)
            rec->typeDescribe = c.kind;
        ASSERT_NE(rec, nullptr);
        // 0xFFFF is -1 in 16 bits, the same group that RowOf passes for own rows.
        EXPECT_EQ(recordtype::GetPropertyRowFlags(rec, 0xFFFF), c.own);
        EXPECT_EQ(recordtype::GetPropertyRowFlags(rec, 0), c.group0);
        EXPECT_EQ(recordtype::GetPropertyRowFlags(rec, 1), c.group1);
        EXPECT_EQ(recordtype::GetPropertyRowFlags(rec, 2), 0);
        EXPECT_EQ(recordtype::GetChildListCount(rec), c.children);
        for (int row = 0; row < c.own; ++row)
            EXPECT_EQ(RowOf(rec, -1, row).answer, 1) << "own row " << row;
        // A parameter also answers rows 12 to 14 when asked by number.
        const int past = c.kind == IDI_EDescribeOfParameter ? c.own + 3 : c.own;
        // For a module this asks row 6, for a parameter row 12 + 3 = 15.
        EXPECT_EQ(RowOf(rec, -1, past).answer, 0) << "one row past the last";
    }
}

TEST(PropertyRows, ALevelThreeCategoryHasOneChildListAndNoRowsForTheSecondGroup)
{
    Image category(IDI_EDescribeOfCategory3);
    ChildListInfo info{};
    info.index = 0;
    ASSERT_EQ(recordtype::GetChildList(category.record, &info), 1);
    EXPECT_STREQ(info.caption, cp1251(u8"Параметры").data());
    EXPECT_EQ(info.filterOffset, 68u);
    EXPECT_EQ(info.image, 29);
    // The row count for this group is still 2 for this kind (see the table above), so a count
    // alone doesn't mean that the rows answer; the child list has to exist too.
    EXPECT_EQ(RowOf(category.record, 1, 0).answer, 0);
    info.index = 1;
    EXPECT_EQ(recordtype::GetChildList(category.record, &info), 0);
}

TEST(PropertyRows, IdentifierRowsLoseTheirWordAndBlanksButRow255KeepsThem)
{
    Image module(IDI_EDescribeOfModul);
    const Rows gid = RowOf(module.record, -1, 1);
    const Rows whole = RowOf(module.record, -1, 255);
    EXPECT_EQ(gid.name, "gid");
    EXPECT_EQ(whole.answer, 1);
    EXPECT_EQ(gid.value.find(' '), std::string::npos);
    EXPECT_EQ(gid.value.find(cp1251(u8"Модуль").data()), std::string::npos);
    // The expected text is built from row 255 of the same record, so the test doesn't depend on
    // which identifier a new module gets.
    std::string stripped = whole.value;
    for (std::size_t at; (at = stripped.find(cp1251(u8"Модуль").data())) != std::string::npos;)
        stripped.erase(at, std::strlen(cp1251(u8"Модуль").data()));
    std::erase(stripped, ' ');
    EXPECT_EQ(gid.value, stripped);
}

TEST(PropertyRows, AnInterfaceDeviceTellsWhenItStopsWhenIdle)
{
    Image device(IDI_EDescribeOfIUDevice);
    auto* d = device.as<CDescribeOfIUDevice>();
    // Both ends of the range, 0 and 0xFFFFFFFF, read as "never"; another value, such as 30 below,
    // is shown in seconds with a leading blank.
    for (const std::uint32_t idle : {0u, 0xFFFFFFFFu}) {
        d->borderSleepingForExit = idle;
        EXPECT_EQ(RowOf(device.record, -1, 10).value, cp1251(u8"Никогда").data());
    }
    d->borderSleepingForExit = 30;
    EXPECT_EQ(RowOf(device.record, -1, 10).value, cp1251(u8" через 30 сек").data());
}

TEST(PropertyRows, AConnectionsImageAddsItsKindItsObjectAndItsFlags)
{
    Image connection(IDI_EDescribeOfComputer);
    CDescribe* rec = connection.record;
    const std::int32_t kind = 6, object = 1;
    // The two fields are written by byte offset, 32 and 40, so this test has to follow if the
    // record's layout changes.
    std::memcpy(reinterpret_cast<char*>(rec) + 32, &kind, 4);
    std::memcpy(reinterpret_cast<char*>(rec) + 40, &object, 4);
    rec->status |= 0x30000000u;
    EXPECT_EQ(RowOf(rec, -1, 0).image, 21);
    // Bit 0x10000000 stays set; dropping 0x20000000 alone moves the image from 21 to 22.
    rec->status &= ~0x20000000u;
    EXPECT_EQ(RowOf(rec, -1, 0).image, 22);
    // A computer record with its creation values has no child lists; the fields set above give it
    // two.
    EXPECT_EQ(recordtype::GetChildListCount(rec), 2);
    EXPECT_EQ(RowOf(rec, 0, 0).value, cp1251(u8"Клиенты").data()) << "a caption row in front";
    // The caption row pushes the filter down to row 2; a folder, which has no such row, shows its
    // filter in row 1.
    EXPECT_EQ(RowOf(rec, 0, 2).value, "NULL") << "no filter";
    EXPECT_EQ(RowOf(rec, 0, 0).image, 3);
}

TEST(PropertyRows, AFoldersChildListsFilterByItsNumber)
{
    Image folder(IDI_EDescribeOfFolder);
    folder.as<CDescribeOfFolder>()->gid = CGID_Folder(0x12);
    ChildListInfo info{};
    info.index = 1;
    ASSERT_EQ(recordtype::GetChildList(folder.record, &info), 1);
    EXPECT_EQ(info.filterValue, 0x12u);
    EXPECT_EQ(info.filterOffset, 688u);
    // Offset, mask and value are in hexadecimal, the numbers padded with blanks to eight places:
    // 688 is 2B0, and folder 0x12 is 12.
    EXPECT_EQ(RowOf(folder.record, 1, 1).value, "([+     2B0] AND (+FFFFFFFF))==(+      12)");
}

TEST(PropertyRows, AParametersImageFollowsItsStationAndFlags)
{
    // The image depends on whether the parameter's station is this process's own, so the station
    // is fixed first: with no flags, station 1 gives 30, station 2 gives 31 and station 0 gives
    // 32.
    storetest::setStation(1);
    Image parameter(IDI_EDescribeOfParameter);
    auto* p = parameter.as<CDescribeOfParameter>();
    struct Case {
        std::uint16_t station;
        std::uint32_t flags;
        int image;
    };
    for (const Case& c : {Case{0, 0, 32}, Case{1, 0, 30}, Case{2, 0, 31}, Case{1, 0x10000000u, 42},
                          Case{2, 0x30000000u, 67}}) {
        p->gid = CGID_Par(c.station, 5);
        // One record serves all cases, so both flag bits are cleared before the case's own are
        // set.
        p->status = (p->status & ~0x30000000u) | c.flags;
        EXPECT_EQ(RowOf(parameter.record, -1, 0).image, c.image) << c.station << " " << c.flags;
    }
    p->type = CDescribeOfParameter::TypeDiscrete;
    const Rows algorithm = RowOf(parameter.record, -1, 14);
    EXPECT_EQ(algorithm.name, cp1251(u8"Алгоритм").data());
    EXPECT_EQ(algorithm.value, "");
    p->streamEnableAlert.words[0] = 1;
    // With 0xFFFFFFFF as the source the condition counts as empty, although the first word is set.
    p->streamEnableAlert.words[1] = 0xFFFFFFFFu;
    EXPECT_EQ(RowOf(parameter.record, -1, 13).value, "") << "an empty condition";
    p->streamEnableAlert.words[1] = CGID_Par(3, 4).AsValue();
    EXPECT_EQ(RowOf(parameter.record, -1, 13).value.substr(0, 4), "3.4 ") << "a source not found shows its identifier";
    EXPECT_EQ(RowOf(parameter.record, -1, 15).answer, 0);
}

TEST(PropertyRows, StateTextsOfParameters)
{
    EXPECT_EQ(recordtype::FormatRealWithPrecision(1.5, 2), "1.50");
    EXPECT_EQ(recordtype::FormatRealWithPrecision(1.5, 0), "2");
    EXPECT_EQ(recordtype::FormatMaskCondition(0, 0, 0), "NULL");

    Image parameter(IDI_EDescribeOfParameter);
    auto* p = parameter.as<CDescribeOfParameter>();
    p->type = CDescribeOfParameter::TypeAnalog;
    p->propertyAnalog.precision = 1;
    p->propertyAnalog.minViewport = 0;
    p->propertyAnalog.maxViewport = 10;
    p->propertyAnalog.activeBorders = 0;
    // The result is a fragment, a key with its value, to be placed inside an enclosing object.
    // Precision 1 gives 10.0 and 0.0, and with no active border the "borders" key is left out.
    EXPECT_EQ(recordtype::FormatParameterStateJson(p), "\"analog\":{\"max\":10.0,\"min\":0.0,\"precision\":1}");
    // 5 is bits 0 and 2, and it turns on LL and HH, which fill the first and last of the four
    // places. The bit order is therefore not the order in the array; inactive borders are written
    // as null and keep their place.
    p->propertyAnalog.activeBorders = 5;
    p->propertyAnalog.borderLL = 1;
    p->propertyAnalog.borderHH = 9;
    EXPECT_EQ(recordtype::FormatParameterStateJson(p),
              "\"analog\":{\"borders\":[1.0,null,null,9.0],\"max\":10.0,\"min\":0.0,\"precision\":1}");
    p->type = CDescribeOfParameter::TypeDiscrete;
    // Cleared first so that nothing left in the items can reach the text; count then limits the
    // output to the two items filled in below, each written as a caption and state pair.
    std::memset(&p->propertyLogic, 0, sizeof p->propertyLogic);
    p->propertyLogic.count = 2;
    std::strcpy(p->propertyLogic.items[0].caption, "off");
    p->propertyLogic.items[0].state = 1;
    std::strcpy(p->propertyLogic.items[1].caption, "on");
    p->propertyLogic.items[1].state = 4;
    EXPECT_EQ(recordtype::FormatParameterStateJson(p), "\"logic\":[[\"off\",1],[\"on\",4]]");
    p->type = CDescribeOfParameter::TypeString;
    EXPECT_EQ(recordtype::FormatParameterStateJson(p), "");
}

} // namespace
