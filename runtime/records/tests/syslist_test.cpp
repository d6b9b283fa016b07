// The fixed identifiers of the system lists, their texts and the names of the store files.
#include "runtime/records/gid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The call is given no size, so the buffer has to hold the longest name. The longest expected
// below have 31 characters and a terminator, which fits in 40. An answer of 1 means that a name
// was written.
std::string recordFile(const CGID_Device& d)
{
    char buffer[40] = {};
    EXPECT_EQ(d.GetNameDevice(buffer), 1);
    return buffer;
}

// Same contract as recordFile, but for the link file that belongs to the store.
std::string linkFile(const CGID_Device& d)
{
    char buffer[40] = {};
    EXPECT_EQ(d.GetNameLnkDevice(buffer), 1);
    return buffer;
}

// Each test starts with the identifiers of a loaded library, before the process learns its user.
struct SystemLists : ::testing::Test {
    // The identifiers are statics of the process, so a user set by one test would otherwise change
    // the values seen by the next. Resetting on both sides makes the tests independent of their
    // order.
    void SetUp() override { runtime::forgetProcessUser(); }
    void TearDown() override { runtime::forgetProcessUser(); }
};

// Holds the address of the static list and not a copy, so a row is checked against the value the
// list has at that moment.
struct ListValue {
    const CGID_List* list;
    std::uint32_t device;
    std::uint32_t number;
};

} // namespace

TEST_F(SystemLists, ValuesBeforeTheUserIsSet)
{
    // Before a user is known the user half is 0 and the word is just the device number. Several
    // lists can share a device and differ only in the list number: the categories are device 4
    // with 0 to 3, and the user groups are list 1 of device 8.
    const ListValue cases[] = {
        {&CGID_List::GID_ListOfList, 0xFFFFFFFF, 0},   {&CGID_List::GID_ListOfDevice, 0xFFFFFFFF, 0},
        {&CGID_List::GID_ListOfStation, 1, 0},         {&CGID_List::GID_ListOfRegistrator, 2, 0},
        {&CGID_List::GID_ListOfAlgorithm, 3, 0},       {&CGID_List::GID_ListOfCategory, 4, 0},
        {&CGID_List::GID_ListOfCategory1, 4, 1},       {&CGID_List::GID_ListOfCategory2, 4, 2},
        {&CGID_List::GID_ListOfCategory3, 4, 3},       {&CGID_List::GID_ListOfComplex, 5, 0},
        {&CGID_List::GID_ListOfParameter, 6, 0},       {&CGID_List::GID_ListOfArchive, 7, 0},
        {&CGID_List::GID_ListOfIUDevice, 8, 0},        {&CGID_List::GID_ListOfGroupUser, 8, 1},
        {&CGID_List::GID_ListOfFolder, 9, 0},          {&CGID_List::GID_Null_List, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const ListValue& c : cases) {
        // The text of the list is added to a failure message only; it shows which row is wrong,
        // since the rows have no names.
        EXPECT_EQ(std::uint32_t(c.list->GIdDevice()), c.device) << CString(*c.list).GetString();
        EXPECT_EQ(c.list->LIdList(), c.number);
    }
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevStartUp), 0xFFFEu);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevForDescDev), 0xFFFDu);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevForDescList), 0u);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_Null_Device), 0xFFFFFFFFu);
}

TEST_F(SystemLists, SettingTheUserFillsEveryUserPartButTheNullOnes)
{
    // User 3 goes into the high half, so device 1 becomes 0x30001. The first two lists change
    // altogether: from 0xFFFFFFFF they move to devices 0xFFFD and 0xFFFE of this user.
    CGID_List::SetUserOfSystemIdentifiers(3);
    const ListValue cases[] = {
        {&CGID_List::GID_ListOfList, 0x3FFFD, 0},  {&CGID_List::GID_ListOfDevice, 0x3FFFE, 0},
        {&CGID_List::GID_ListOfStation, 0x30001, 0}, {&CGID_List::GID_ListOfRegistrator, 0x30002, 0},
        {&CGID_List::GID_ListOfAlgorithm, 0x30003, 0}, {&CGID_List::GID_ListOfCategory3, 0x30004, 3},
        {&CGID_List::GID_ListOfParameter, 0x30006, 0}, {&CGID_List::GID_ListOfGroupUser, 0x30008, 1},
        {&CGID_List::GID_ListOfFolder, 0x30009, 0},  {&CGID_List::GID_Null_List, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const ListValue& c : cases) {
        EXPECT_EQ(std::uint32_t(c.list->GIdDevice()), c.device) << CString(*c.list).GetString();
        EXPECT_EQ(c.list->LIdList(), c.number);
    }
    // The fixed devices follow the same user as the lists, and the null device stays as it was, so
    // a test for null gives the same answer before and after.
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevStartUp), 0x3FFFEu);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevForDescDev), 0x3FFFDu);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_DevForDescList), 0x30000u);
    EXPECT_EQ(std::uint32_t(CGID_Device::GID_Null_Device), 0xFFFFFFFFu);
    // The getters answer the members themselves.
    EXPECT_EQ(&CGID_List::GetGID_ListOfParameter(), &CGID_List::GID_ListOfParameter);
    EXPECT_EQ(&CGID_List::GetGID_Null_List(), &CGID_List::GID_Null_List);
    EXPECT_EQ(&CGID_List::GetGID_ListOfFolder(), &CGID_List::GID_ListOfFolder);
}

TEST_F(SystemLists, TextsOfDevicesAndLists)
{
    // Numbers are printed in hexadecimal, padded with blanks to five places for the device and
    // four for the list; longer ones are not cut, as 12345678 shows. The special words depend on
    // the device number alone, so 0x0002FFFF prints as Null despite its user 2.
    struct Case {
        std::uint32_t device;
        std::uint32_t list;
        const char* deviceText;
        const char* listText;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, "Null", "Null.Null"},
        {0x0002FFFF, 0, "Null", "Null.   0"},
        {0x0002FFFE, 1, "StartUp", "StartUp.   1"},
        {0x0000FFFD, 0xFFFFFFF9, "DevDev", "DevDev.Allocator"},
        {0x00000005, 0xFFFFFFF9, "    5", "    5.Allocator"},
        {0x00010006, 0x1A, "10006", "10006.  1A"},
        {0x12345678, 0x12345, "12345678", "12345678.12345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(CGID_Device(c.device)), c.deviceText);
        EXPECT_EQ(CString(CGID_List(c.device, c.list)), c.listText);
    }
}

TEST_F(SystemLists, RecordAndLinkFileNames)
{
    // The user matters for the start-up and description stores: only with user 2 does 0x0002FFFE
    // get the name StartUp.
    CGID_List::SetUserOfSystemIdentifiers(2);
    // A name starts with the device word as eight lowercase hexadecimal digits and a blank. The
    // rest follows from the device number: 0 to 9 are system stores, and from 0x1000 on the rows
    // change with the top digit, so 0x1234 is an archive of references and 0x2000 one of data.
    // Record and link have separate columns because they can differ, as for device 9.
    struct Case {
        std::uint32_t device;
        const char* record;
        const char* link;
    } cases[] = {
        {0x00010006, "00010006 System.Parameters.Dev", "00010006 System.Parameters.Lnk"},
        {0x00010000, "00010000 System.ListsOfUser.Dev", "00010000 System.ListsOfUser.Lnk"},
        {0x00010001, "00010001 System.Stations.Dev", "00010001 System.Stations.Lnk"},
        {0x00010002, "00010002 System.Connections.Dev", "00010002 System.Connections.Lnk"},
        {0x00010003, "00010003 System.Algorithm.Dev", "00010003 System.Algorithm.Lnk"},
        {0x00010004, "00010004 System.Category.Dev", "00010004 System.Category.Lnk"},
        {0x00010005, "00010005 System.Complex.Dev", "00010005 System.Complex.Lnk"},
        {0x00010007, "00010007 System.Archives.Dev", "00010007 System.Archives.Lnk"},
        {0x00010008, "00010008 System.UIDevice.Dev", "00010008 System.UIDevice.Lnk"},
        {0x00010009, "00010009 System.Folder.Dev", "00010009 System.Undefine.Lnk"},
        {0x0001000A, "0001000a System.Undefine.Dev", "0001000a System.Undefine.Lnk"},
        {0x00011234, "00011234 Archive(Refs).Dev", "00011234 Archive(Refs).Lnk"},
        {0x00012000, "00012000 Archive(Data).Dev", "00012000 Archive(Data).Lnk"},
        {0x00013000, "00013000 Albome.Dev", "00013000 Albome.Lnk"},
        {0x00014000, "00014000 User.Dev", "00014000 User.Lnk"},
        {0x00015000, "00015000 Undefine.Dev", "00015000 Undefine.Lnk"},
        {0x0001E000, "0001e000 Undefine.Dev", "0001e000 Undefine.Lnk"},
        {0x0002FFFE, "0002fffe StartUp.Dev", "0002fffe StartUp.Lnk"},
        {0x0002FFFD, "0002fffd Devices.Dev", "0002fffd Devices.Lnk"},
        {0x0003FFFE, "0003fffe ", "0003fffe "}, // not the start-up store of this user
        {0x0002FFFC, "0002fffc ", "0002fffc "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordFile(CGID_Device(c.device)), c.record);
        EXPECT_EQ(linkFile(CGID_Device(c.device)), c.link);
    }
    // With user 2 set this identifier is 0x0002FFFE, so it has to give the same file name as that
    // row of the table. Its display text carries no user.
    EXPECT_EQ(CString(CGID_Device::GID_DevStartUp), "StartUp");
    EXPECT_EQ(recordFile(CGID_Device::GID_DevStartUp), "0002fffe StartUp.Dev");
}

TEST_F(SystemLists, NullBufferAnswersZero)
{
    // A null buffer is reported by the answer 0 instead of being written to.
    EXPECT_EQ(CGID_Device(6).GetNameDevice(nullptr), 0);
    EXPECT_EQ(CGID_Device(6).GetNameLnkDevice(nullptr), 0);
}

TEST_F(SystemLists, InitReadsADecimalNumber)
{
    CGID_Device d;
    // Null text is refused with 0 and the identifier keeps its null value.
    EXPECT_EQ(d.Init(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(std::uint32_t(d), 0xFFFFFFFFu);
    // The input is decimal although the texts are printed in hexadecimal: 65542 is 0x10006, that
    // is user 1 and device 6.
    EXPECT_EQ(d.Init("65542"), 1);
    EXPECT_EQ(std::uint32_t(d), 65542u);
    // Leading blanks and a plus sign are accepted, and reading stops at the first character that
    // is not a digit.
    EXPECT_EQ(d.Init("  +7 rest"), 1);
    EXPECT_EQ(std::uint32_t(d), 7u);
    // Text without a number still answers 1 and keeps the earlier 7, so the answer only tells that
    // the pointer was not null.
    EXPECT_EQ(d.Init("none"), 1);
    EXPECT_EQ(std::uint32_t(d), 7u);
}

TEST_F(SystemLists, EmptyMakesTheNullList)
{
    // Starts with both parts set, so the comparison with the null list shows that Empty clears the
    // device as well as the list number.
    CGID_List l(6, 3);
    l.Empty();
    EXPECT_TRUE(l == CGID_List::GID_Null_List);
    EXPECT_TRUE(l.IsNull());
}
