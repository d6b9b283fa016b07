// Identifiers of the MFC layer: their stored bytes, text forms, readers and comparisons.
#include "runtime/records/gid.h"

#include "platform/mfc/codepage.h"
#include "runtime/basetypes/reginfostation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Texts are compared in UTF-8 so that the tables read naturally.
std::string utf8(const CString& s) { return cp1251::toUtf8(s.view()); }
// The inverse of utf8 above, for tests that feed Cyrillic text to a reader, which expects
// Windows-1251 bytes.
std::string cp(const char* utf8Text) { return cp1251::fromUtf8(utf8Text); }

// Gives the object as it lies in memory, so a test can pin the stored layout. T has to be
// trivially copyable for the copied bytes to mean anything.
template <class T>
std::vector<unsigned char> bytesOf(const T& v)
{
    // The vector is as long as the object, so comparing it with a literal list also checks the
    // size: a type that grows by padding or a new field fails.
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// ---- CGID_Categ

TEST(CGID_Categ, DefaultIsNullAndPrintsNULL)
{
    // All four bytes start as 255, which is the null identifier; it prints as a word and not as
    // 255.255.255.255.
    CGID_Categ c;
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(std::uint32_t(c), 0xFFFFFFFFu);
    EXPECT_EQ(CString(c), "NULL");
}

TEST(CGID_Categ, BytesAreStoredInOrderLittleEndian)
{
    // The first argument takes the lowest address, so it is the least significant byte of the
    // word: 1, 2, 3, 4 reads as 0x04030201.
    const CGID_Categ c(1, 2, 3, 4);
    EXPECT_EQ(bytesOf(c), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(std::uint32_t(c), 0x04030201u);
    EXPECT_EQ(CGID_Categ(0x04030201u), c);
    // 0x101 keeps only its low byte, 1, and 0x202 keeps 2, so this equals the identifier built
    // from 1, 2, 3, 4.
    EXPECT_EQ(CGID_Categ(0x101, 0x202, 3, 4), c) << "each value is truncated to a byte";
}

TEST(CGID_Categ, IndexWrapsIntoTheFourBytes)
{
    // An index is taken modulo four and never gives a negative position: 4 leads to byte 0, -1 to
    // byte 3 and 6 to byte 2.
    CGID_Categ c(10, 20, 30, 40);
    EXPECT_EQ(c[0], 10);
    EXPECT_EQ(c[3], 40);
    EXPECT_EQ(c[4], 10);
    EXPECT_EQ(c[-1], 40);
    // The operator gives a reference on a non-const object, so the write through index 6 shows up
    // at index 2.
    c[6] = 99;
    EXPECT_EQ(c[2], 99);
}

TEST(CGID_Categ, LocalWhenAnyByteHasItsTopBit)
{
    EXPECT_FALSE(CGID_Categ(1, 2, 3, 4).IsLocal());
    // 0x80 is the smallest byte value with its top bit set. The null identifier, being all 255,
    // counts as local too, so code that treats the two differently has to test IsNull first.
    EXPECT_TRUE(CGID_Categ(1, 0x80, 3, 4).IsLocal());
    EXPECT_TRUE(CGID_Categ(0, 0, 0, 0xFF).IsLocal());
    EXPECT_TRUE(CGID_Categ().IsLocal());
}

TEST(CGID_Categ, ComparesTheRawWordUnsigned)
{
    // As words these are 0x01090909 and 0x02000000, so the last byte outweighs the three nines
    // before it.
    EXPECT_LT(CGID_Categ(9, 9, 9, 1), CGID_Categ(0, 0, 0, 2)) << "b3 is the most significant byte";
    // 0x80000000 has to be greater than 0x7FFFFFFF; a signed comparison would turn the order
    // round.
    EXPECT_GT(CGID_Categ(0, 0, 0, 0x80), CGID_Categ(0xFF, 0xFF, 0xFF, 0x7F));
    EXPECT_LE(CGID_Categ(1, 2, 3, 4), CGID_Categ(1, 2, 3, 4));
    EXPECT_NE(CGID_Categ(1, 2, 3, 4), CGID_Categ(1, 2, 3, 5));
}

TEST(CGID_Categ, EmptyMakesItNull)
{
    CGID_Categ c(1, 2, 3, 4);
    c.Empty();
    EXPECT_TRUE(c.IsNull());
}

// A byte the reader could not fill is expected as 255, so a partly read text gives a partly filled
// identifier.
struct CategText {
    const char* text;
    std::uint8_t b0, b1, b2, b3;
};

TEST(CGID_Categ, ReadsTexts)
{
    // Numbers are read as 16 bits and then cut to a byte: 300 becomes 300 - 256 = 44 and 65535
    // becomes 255, but 65536 does not fit and counts as unreadable. The first unreadable number
    // ends the reading, so "1.x.3.4" keeps the 1 and loses the 3 and 4. A run of separators counts
    // as one.
    const CategText cases[] = {
        {"1.2.3.4", 1, 2, 3, 4},
        {"1/2\\3.4", 1, 2, 3, 4},
        {"1\\\\2//3..4", 1, 2, 3, 4},
        {"  1 . 2 . 3 . 4  ", 1, 2, 3, 4},
        {"+1.+2.3.4", 1, 2, 3, 4},
        {"0.0.0.0", 0, 0, 0, 0},
        {"255.255.255.254", 255, 255, 255, 254},
        {"300.1.1.1", 44, 1, 1, 1},
        {"65535.1.1.1", 255, 1, 1, 1},
        {"65536.1.1.1", 255, 255, 255, 255},
        {"1.2", 1, 2, 255, 255},
        {"1.x.3.4", 1, 255, 255, 255},
        {"1.-2.3.4", 1, 255, 255, 255},
        {"12abc", 12, 255, 255, 255},
        {"1.2.3.4.5", 1, 2, 3, 4},
        {"", 255, 255, 255, 255},
        {"NULL", 255, 255, 255, 255},
        {"null", 255, 255, 255, 255},
        {"garbage", 255, 255, 255, 255},
        {"...", 255, 255, 255, 255},
    };
    for (const auto& c : cases) {
        CGID_Categ g(7, 7, 7, 7);
        g = c.text;
        EXPECT_EQ(g, CGID_Categ(c.b0, c.b1, c.b2, c.b3)) << '"' << c.text << '"';
    }
}

TEST(CGID_Categ, NullTextChangesNothing)
{
    CGID_Categ g(1, 2, 3, 4);
    // The cast selects the assignment from text. A null pointer leaves the value alone, whereas an
    // empty string makes it null.
    g = static_cast<const char*>(nullptr);
    EXPECT_EQ(g, CGID_Categ(1, 2, 3, 4));
}

TEST(CGID_Categ, PrintsAndReadsBack)
{
    // A single 255 is an ordinary byte and is printed as a number; only all four together turn
    // into the word NULL, which is why that value is missing here.
    const CGID_Categ values[] = {CGID_Categ(1, 2, 3, 4), CGID_Categ(0, 0, 0, 0), CGID_Categ(255, 255, 255, 254),
                                 CGID_Categ(255, 0, 255, 0)};
    const char* texts[] = {"1.2.3.4", "0.0.0.0", "255.255.255.254", "255.0.255.0"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(CString(values[i]), texts[i]);
        CGID_Categ back;
        back = CString(values[i]);
        EXPECT_EQ(back, values[i]);
    }
}

// ---- CGID_Device and CGID_List

TEST(CGID_Device, HalvesAndSpecialNumbers)
{
    // A default device has both halves at 0xFFFF.
    CGID_Device d;
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(std::uint32_t(d), 0xFFFFFFFFu);

    const CGID_Device byUser(3, 0xFFFE); // user first, device second
    EXPECT_EQ(byUser.IdUser(), 3);
    EXPECT_EQ(byUser.IdDevice(), 0xFFFE);
    EXPECT_EQ(std::uint32_t(byUser), 0x0003FFFEu);
    EXPECT_EQ(bytesOf(byUser), (std::vector<unsigned char>{0xFE, 0xFF, 3, 0}));
    EXPECT_TRUE(byUser.IsDeviceStartUp());
    EXPECT_TRUE(CGID_Device(1, 0xFFFD).IsDeviceForDescDev());
    EXPECT_TRUE(CGID_Device(1, 0).IsDeviceForDescList());
    EXPECT_FALSE(CGID_Device(0xFFFF, 5).IsNull()) << "only the device number decides";

    // The assignment yields a value that converts to the assigned word. 0x00070006 splits into
    // user 7 in the high half and device 6 in the low half.
    std::uint32_t given = (d = 0x00070006u);
    EXPECT_EQ(given, 0x00070006u);
    EXPECT_EQ(d.IdDevice(), 6);
    EXPECT_EQ(d.IdUser(), 7);
    // Init takes its arguments in the order of the constructor, user before device.
    d.Init(9, 4);
    EXPECT_EQ(d, CGID_Device(0x00090004u));
    EXPECT_NE(d, CGID_Device(0x00090005u));
}

TEST(CGID_Device, CorrectUserTakesTheCurrentUser)
{
    // The current user is a static shared by the whole process, so it is saved here and put back
    // at the end. Tests that expect it to be unset depend on that.
    const CGID_UserUlvo saved = CGID_UserUlvo::CurUserUlvo;
    CGID_UserUlvo::CurUserUlvo = 12;
    CGID_Device d(3, 6);
    // Only the high half changes: 0x00030006 becomes 0x000C0006 and the device number 6 stays.
    d.CorrectUser();
    EXPECT_EQ(d, CGID_Device(12, 6));

    // A list corrects the device identifier it carries; before that its user is 3, which is not
    // the current user 12.
    CGID_List list(CGID_Device(3, 6), 0);
    EXPECT_FALSE(list.IsCurUser());
    list.CorrectUser();
    EXPECT_TRUE(list.IsCurUser());
    EXPECT_EQ(list.GIdDevice(), CGID_Device(12, 6));
    CGID_UserUlvo::CurUserUlvo = saved;
}

TEST(CGID_List, DefaultAndNull)
{
    const CGID_List l;
    EXPECT_TRUE(l.IsNull());
    EXPECT_EQ(bytesOf(l), std::vector<unsigned char>(8, 0xFF));
    EXPECT_TRUE(CGID_List(CGID_Device(1, 6), 0xFFFFFFFFu).IsNull()) << "only the list number decides";
    // A null device with a list number of 0 is not a null list. This matters because
    // GID_ListOfList and GID_ListOfDevice hold exactly this value until a user is set.
    EXPECT_FALSE(CGID_List(0xFFFFFFFFu, 0).IsNull());
    EXPECT_EQ(CGID_List(0x00010006u, 5), CGID_List(CGID_Device(1, 6), 5));
    // The device word comes first and the list number second, each with its low byte first.
    EXPECT_EQ(bytesOf(CGID_List(0x00010006u, 5)), (std::vector<unsigned char>{6, 0, 1, 0, 5, 0, 0, 0}));
    EXPECT_NE(CGID_List(0x00010006u, 5), CGID_List(0x00010006u, 4));
    EXPECT_NE(CGID_List(0x00010006u, 5), CGID_List(0x00020006u, 5));
}

TEST(CGID_List, Allocators)
{
    // The expected answers stand in the order of the checks below: any allocator, start-up, device
    // descriptions, list descriptions.
    struct Case {
        CGID_List list;
        bool any, startUp, descDev, descList;
    };
    // The list number 0xFFFFFFF9 makes a list an allocator, and the device number then tells which
    // kind. Device 4 is an allocator of no special kind, and 0xFFFE with list 0 is none at all, so
    // both numbers have to be tested. The user plays no part.
    const Case cases[] = {
        {CGID_List(CGID_Device(5, 0xFFFE), 0xFFFFFFF9u), true, true, false, false},
        {CGID_List(CGID_Device(0, 0xFFFD), 0xFFFFFFF9u), true, false, true, false},
        {CGID_List(CGID_Device(7, 0), 0xFFFFFFF9u), true, false, false, true},
        {CGID_List(CGID_Device(7, 4), 0xFFFFFFF9u), true, false, false, false},
        {CGID_List(CGID_Device(7, 0xFFFE), 0), false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.list.IsAllocator(), c.any);
        EXPECT_EQ(c.list.AllocatorForDevStartUp(), c.startUp);
        EXPECT_EQ(c.list.AllocatorForDevForDescDev(), c.descDev);
        EXPECT_EQ(c.list.AllocatorForDevForDescList(), c.descList);
    }
}

TEST(CGID_List, MainListsCompareWithTheFixedLists)
{
    // Without a user GID_ListOfList and GID_ListOfDevice are equal, so these checks do not claim
    // that the two can be told apart; the negative case uses the station list instead.
    EXPECT_TRUE(CGID_List(CGID_List::GID_ListOfList).IsMainListOfList());
    EXPECT_TRUE(CGID_List(CGID_List::GID_ListOfDevice).IsMainListOfDevice());
    EXPECT_FALSE(CGID_List(CGID_List::GID_ListOfStation).IsMainListOfList());
    EXPECT_TRUE(CGID_List::GID_Null_List.IsNull());
    EXPECT_EQ(CGID_List::GID_ListOfGroupUser, CGID_List(CGID_Device(0, 8), 1));
}

TEST(CGID_List, ForgettingTheUserGivesBackTheIdentifiersOfALoadedLibrary)
{
    // As the library loads them (no test has set a user yet in a fresh process).
    const std::vector<CGID_List> loaded = {CGID_List::GID_ListOfList, CGID_List::GID_ListOfDevice,
                                           CGID_List::GID_ListOfStation, CGID_List::GID_ListOfFolder};
    // SetUser is given the address of this local, so the user has to be forgotten before the test
    // ends; the null checks below confirm that no pointer to it remains.
    CRegInfoStation self{};
    self.Ид = 7;
    CGID_UserUlvo::SetUser(7, &self, &self);
    // Proves that the user really reached the fixed lists. Without it the final comparison would
    // also pass if SetUser had changed nothing.
    ASSERT_EQ(CGID_List::GID_ListOfStation.GIdDevice().IdUser(), 7);

    runtime::forgetProcessUser();
    EXPECT_EQ(CGID_UserUlvo::CurUserUlvo, 0xFFFF);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoThis, nullptr);
    EXPECT_EQ(CGID_UserUlvo::sm_pInfoConfig, nullptr);
    // These two go back to the whole word 0xFFFFFFFF, while the other lists go back to user 0 with
    // their own device number.
    EXPECT_EQ(CGID_List::GID_ListOfList, CGID_List(0xFFFFFFFFu, 0));
    EXPECT_EQ(CGID_List::GID_ListOfDevice, CGID_List(0xFFFFFFFFu, 0));
    EXPECT_EQ(CGID_List::GID_ListOfStation, CGID_List(CGID_Device(0, 1), 0));
    EXPECT_EQ(CGID_List::GID_ListOfGroupUser, CGID_List(CGID_Device(0, 8), 1));
    EXPECT_EQ(CGID_Device::GID_DevStartUp, CGID_Device(0, 0xFFFE));
    EXPECT_EQ(CGID_Device::GID_DevForDescList, CGID_Device(0, 0));
    EXPECT_EQ((std::vector<CGID_List>{CGID_List::GID_ListOfList, CGID_List::GID_ListOfDevice,
                                      CGID_List::GID_ListOfStation, CGID_List::GID_ListOfFolder}),
              loaded);
}

// ---- CGID_IUDevice

TEST(CGID_IUDevice, WordAndOrder)
{
    CGID_IUDevice d;
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.AsValue(), 0xFFFFFFFFu);

    // The registrator is the low half and the device the high half, so a is 0x00000005 and b is
    // 0x00010001: b is greater although its registrator is smaller.
    const CGID_IUDevice a(5, 0), b(1, 1);
    EXPECT_LT(a, b) << "the device number is compared first";
    EXPECT_EQ(a.AsValue(), 5u);
    EXPECT_EQ(b.AsValue(), 0x00010001u);
    EXPECT_EQ(bytesOf(CGID_IUDevice(0x0102, 0x0304)), (std::vector<unsigned char>{2, 1, 4, 3}));

    CGID_IUDevice e(2, 3);
    // AsRef gives the whole word for writing, and both halves follow: 0x00090008 is registrator 8
    // and device 9.
    e.AsRef() = 0x00090008u;
    EXPECT_EQ(e.GetIdRegistrator(), 8);
    EXPECT_EQ(e.GetIdDevice(), 9);
    // The getter returns a reference, so this writes the high half only: 11 is 0x000B and the word
    // becomes 0x000B0008.
    e.GetIdDevice() = 11;
    EXPECT_EQ(e.AsValue(), 0x000B0008u);
    e.Empty();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.AsValue(), 0xFFFFFFFFu);
}

TEST(CGID_IUDevice, TextForms)
{
    struct Case {
        CGID_IUDevice id;
        const char* text;
    };
    // The registrator alone decides emptiness, so 0xFFFF with device 3 prints as Null. 0xFFFE is
    // the largest registrator that prints as a number, and a device of 0xFFFF is still printed.
    const Case cases[] = {
        {CGID_IUDevice(), "Null"},
        {CGID_IUDevice(0xFFFF, 3), "Null"},
        {CGID_IUDevice(0, 0), "0.0"},
        {CGID_IUDevice(5, 17), "5.17"},
        {CGID_IUDevice(0xFFFE, 0xFFFF), "65534.65535"},
    };
    for (const auto& c : cases) {
        // The old content shows that the text is replaced and not appended to, and the address
        // check that the caller's own string is returned for chaining.
        CString out("old");
        EXPECT_EQ(&c.id.String(out), &out);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(c.id.String(), c.text);
        std::ostringstream stream;
        c.id.Stream(stream);
        EXPECT_EQ(stream.str(), c.text);
    }
}

// ---- CGID_Location

TEST(CGID_Location, DefaultIsEmptyNegatedAndUnset)
{
    // In 0xE000FFFF the top bit is the negation, the next two bits are the kind, both set, and the
    // low 16 bits are the number, 0xFFFF when unset. With both kind bits set the value is neither
    // "all" nor a group.
    CGID_Location l;
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_TRUE(l.IsNegative());
    EXPECT_FALSE(l.IsAll());
    EXPECT_FALSE(l.IsGroup());
    EXPECT_EQ(l.AsValue(), 0xE000FFFFu);
    EXPECT_EQ(l.String(), "Null");
}

TEST(CGID_Location, SettersAndTexts)
{
    CGID_Location l;
    // A setter replaces kind and number but keeps the sign, so 0xE000FFFF becomes 0xC0000007.
    // Callers who want a positive entry have to clear the negation themselves.
    l.SetIdGroup(7);
    EXPECT_TRUE(l.IsGroup());
    EXPECT_EQ(l.GetId(), 7);
    EXPECT_EQ(utf8(l.String()), "-[Группа 7]") << "the default value carries the negation";
    l.SetNegative(false);
    EXPECT_EQ(utf8(l.String()), "+[Группа 7]");
    // Choosing "all" also zeroes the number, so the group 7 set earlier does not linger in the
    // word.
    l.SetAll();
    EXPECT_EQ(utf8(l.String()), "+[Везде]");
    EXPECT_EQ(l.GetId(), 0);
    EXPECT_EQ(l.AsValue(), 0x20000000u);
    l.SetNegative(true);
    EXPECT_EQ(utf8(l.String()), "-[Везде]");
    // A single user has both kind bits clear: 42 is 0x2A, and with the negation set just before
    // the word is 0x8000002A.
    l.SetIdUser(42);
    EXPECT_FALSE(l.IsAll());
    EXPECT_FALSE(l.IsGroup());
    EXPECT_EQ(l.AsValue(), 0x8000002Au);
    EXPECT_EQ(l.String(), "-[42]");
    l.SetNegative(false);
    std::ostringstream stream;
    l.Stream(stream);
    EXPECT_EQ(stream.str(), "+[42]");
    // Emptying brings the negation back as well, although it was cleared a few steps earlier.
    l.Empty();
    EXPECT_EQ(l.AsValue(), 0xE000FFFFu);
}

TEST(CGID_Location, TextOfRawWords)
{
    struct Case {
        std::uint32_t word;
        const char* text;
    };
    // The number is tested first: 0xFFFF prints as Null whatever the sign and kind bits say. After
    // that 0x80000000 picks the sign, 0x40000000 a group and 0x20000000 everywhere, so 0xC0000000
    // is the negated group 0.
    const Case cases[] = {
        {0x0000FFFFu, "Null"},
        {0x2000FFFFu, "Null"},
        {0x00000000u, "+[0]"},
        {0x6000FFFEu, "+[65534]"}, // kind 11 with a number prints as a single user
        {0xC0000000u, "-[Группа 0]"},
        {0x40000003u, "+[Группа 3]"},
        {0xA0000005u, "-[Везде]"},
    };
    for (const auto& c : cases) {
        CGID_Location l;
        // Writing the raw word goes round the setters and so reaches combinations they do not
        // produce in the test above, such as both kind bits with a real number.
        l.AsRef() = c.word;
        EXPECT_EQ(utf8(l.String()), c.text) << std::hex << c.word;
    }
}

// ---- CGID_Par

TEST(CGID_Par, WordAndEmpty)
{
    CGID_Par p;
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.AsValue(), 0xFFFFFFFFu);
    EXPECT_EQ(bytesOf(CGID_Par(0x0102, 0x0304)), (std::vector<unsigned char>{2, 1, 4, 3}));
    EXPECT_TRUE(CGID_Par(0xFFFF, 7).IsEmpty()) << "only the registrator decides";
    // The parameter is the high half: 0x0020 is 32.
    p.AsRef() = 0x00200001u;
    EXPECT_EQ(p.GetIdRegistrator(), 1);
    EXPECT_EQ(p.GetIdParameter(), 32);
}

TEST(CGID_Par, TextForms)
{
    struct Case {
        CGID_Par id;
        const char* text;
    };
    // A parameter of 65535 beside a valid registrator is printed as a number; only the registrator
    // turns the text into NULL.
    const Case cases[] = {
        {CGID_Par(), "NULL"},
        {CGID_Par(0xFFFF, 5), "NULL"},
        {CGID_Par(0, 0), "0.0"},
        {CGID_Par(3, 1200), "3.1200"},
        {CGID_Par(65534, 65535), "65534.65535"},
    };
    for (const auto& c : cases) {
        CString out("old");
        EXPECT_EQ(&c.id.String(out), &out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(CGID_Par, ReadsTexts)
{
    struct Case {
        const char* text;
        std::uint16_t registrator, parameter;
    };
    // Dots, slashes and blanks all separate, and separators before the first number are skipped,
    // so ".7" gives registrator 7. A number above 65535 is unreadable here and not truncated, and
    // an unreadable number ends the reading: "65536.1" fills neither half. A third number is
    // ignored.
    const Case cases[] = {
        {"3.1200", 3, 1200},
        {"3/1200", 3, 1200},
        {"3\\1200", 3, 1200},
        {"3\\\\1200", 3, 1200},
        {" 3 1200 ", 3, 1200},
        {"0.0", 0, 0},
        {"65535.65535", 65535, 65535},
        {"65536.1", 65535, 65535},
        {"3", 3, 65535},
        {"3.", 3, 65535},
        {"3.abc", 3, 65535},
        {".7", 7, 65535},
        {"x.7", 65535, 65535},
        {"", 65535, 65535},
        {"NULL", 65535, 65535},
        {"3.4.5", 3, 4},
    };
    for (const auto& c : cases) {
        // Starting from 1.1 shows that halves left unread are set to 65535 and do not keep their
        // old value.
        CGID_Par p(1, 1);
        p = c.text;
        EXPECT_EQ(p, CGID_Par(c.registrator, c.parameter)) << '"' << c.text << '"';
    }
    CGID_Par p(1, 2);
    p = static_cast<const char*>(nullptr);
    EXPECT_EQ(p, CGID_Par(1, 2));
}

// ---- CGID_Input

TEST(CGID_Input, WordAndEmpty)
{
    CGID_Input i;
    EXPECT_TRUE(i.IsEmpty());
    // One byte for the complex, one for the module and two for the input: 0x0111 is stored as
    // 0x11, 0x01.
    EXPECT_EQ(bytesOf(CGID_Input(3, 2, 0x0111)), (std::vector<unsigned char>{3, 2, 0x11, 0x01}));
    EXPECT_EQ(CGID_Input(3, 2, 17).AsValue(), 0x00110203u);
    // Complex and module at their maximum do not make it empty while the input differs, unlike
    // CGID_Par, where one half decides.
    EXPECT_FALSE(CGID_Input(0xFF, 0xFF, 0xFFFE).IsEmpty());
    i.AsRef() = 0x00050403u;
    EXPECT_EQ(i.GetIdComplex(), 3);
    EXPECT_EQ(i.GetIdModule(), 4);
    EXPECT_EQ(i.GetIdInput(), 5);
}

TEST(CGID_Input, TextForms)
{
    struct Case {
        CGID_Input id;
        const char* text;
    };
    // The word depends on the last part that is set: an input number gives the input form with all
    // three numbers, otherwise a module gives two, otherwise the complex stands alone. Unset parts
    // before it are printed as 255.
    const Case cases[] = {
        {CGID_Input(3, 2, 17), "Вход 3.2.17"},
        {CGID_Input(0, 0, 0), "Вход 0.0.0"},
        {CGID_Input(0xFF, 0xFF, 5), "Вход 255.255.5"},
        {CGID_Input(3, 0xFF, 0xFFFF), "Комплекс 3"},
        {CGID_Input(3, 2, 0xFFFF), "Модуль 3.2"},
        {CGID_Input(0xFF, 2, 0xFFFF), "Модуль 255.2"},
        {CGID_Input(0xFE, 0xFF, 0xFFFF), "Комплекс 254"},
        {CGID_Input(), "NULL"},
    };
    for (const auto& c : cases) {
        CString out("old");
        EXPECT_EQ(&c.id.String(out), &out);
        EXPECT_EQ(utf8(out), c.text);
        // The round trip relies on the reader marking missing parts as unset: the text for complex
        // 3 has one number and comes back as 3, 0xFF, 0xFFFF.
        CGID_Input back(1, 1, 1);
        back = out;
        EXPECT_EQ(back, c.id) << c.text << " reads back";
    }
}

TEST(CGID_Input, ReadsTexts)
{
    struct Case {
        const char* utf8Text;
        std::uint8_t complex, module;
        std::uint16_t input;
    };
    // Complex and module are cut to a byte, so 3217 becomes 3217 - 12 * 256 = 145 and 300 becomes
    // 44. The input keeps 16 bits, so 70000 is unreadable and stays unset. A word the reader does
    // not know blocks the first number and leaves everything unset.
    const Case cases[] = {
        {"Вход 3.2.17", 3, 2, 17},
        {"3.2.17", 3, 2, 17},
        {"3/2\\17", 3, 2, 17},
        {"Модуль 3.2", 3, 2, 0xFFFF},
        {"Комплекс 3", 3, 0xFF, 0xFFFF},
        {"Комплекс 3 Модуль 2 Вход 17", 145, 0xFF, 0xFFFF}, // words and blanks go: "3217" is one number
        {"Вход 1 2.3", 12, 3, 0xFFFF},             // blanks are removed before the numbers are read
        {"Вход 300.2.70000", 44, 2, 0xFFFF},
        {"Вход 3.x.17", 3, 0xFF, 0xFFFF},
        {"Выход 3.2.1", 0xFF, 0xFF, 0xFFFF},
        {"", 0xFF, 0xFF, 0xFFFF},
        {"NULL", 0xFF, 0xFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        CGID_Input i(1, 1, 1);
        // The converted string is a temporary that lives until the end of this statement, which is
        // long enough for the reader to parse it.
        i = cp(c.utf8Text).c_str();
        EXPECT_EQ(i, CGID_Input(c.complex, c.module, c.input)) << c.utf8Text;
    }
    CGID_Input i(1, 2, 3);
    i = static_cast<const char*>(nullptr);
    EXPECT_EQ(i, CGID_Input(1, 2, 3));
}

// ---- CGID_Folder, CGID_GroupUser, CGID_UserUlvo

TEST(CGID_Folder, RootByDefault)
{
    // The folder value is signed, so its unset state reads as -1, though the stored bytes are four
    // times 0xFF as in the other identifiers.
    CGID_Folder f;
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(f.AsValue(), -1);
    f.AsRef() = 12;
    EXPECT_EQ(f, CGID_Folder(12));
    f.Empty();
    EXPECT_EQ(bytesOf(f), std::vector<unsigned char>(4, 0xFF));
}

TEST(CGID_GroupUser, NoneByDefault)
{
    CGID_GroupUser g;
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_EQ(g.AsValue(), 0xFFFFFFFFu);
    // An ordinary number is stored unchanged.
    EXPECT_EQ(CGID_GroupUser(3).AsValue(), 3u);
    EXPECT_NE(CGID_GroupUser(3), g);
}

TEST(CGID_UserUlvo, SixteenBitsWithTheirComparisons)
{
    // Passes only while earlier tests in the process have put the shared user back.
    EXPECT_EQ(std::uint16_t(CGID_UserUlvo::CurUserUlvo), 0xFFFF) << "unset until the station entry sets it";

    // The 32-bit constructor keeps the low 16 bits, so 0x12345 becomes 0x2345.
    CGID_UserUlvo u(std::uint32_t(0x12345));
    EXPECT_EQ(std::uint16_t(u), 0x2345);
    EXPECT_EQ(std::uint32_t(u), 0x2345u);
    EXPECT_TRUE(u == std::uint16_t(0x2345));
    EXPECT_TRUE(u == std::uint32_t(0x2345));
    EXPECT_FALSE(u == std::uint32_t(0x12345)) << "against 32 bits the user number is zero-extended";
    EXPECT_TRUE(u == CGID_UserUlvo(std::uint16_t(0x2345)));
    // Assignment truncates in the same way: the high 0xFFFF is dropped and 7 remains.
    u = std::uint32_t(0xFFFF0007);
    EXPECT_TRUE(u == 7);
    EXPECT_EQ(bytesOf(u), (std::vector<unsigned char>{7, 0}));
}

} // namespace
