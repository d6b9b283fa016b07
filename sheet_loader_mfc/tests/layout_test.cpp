// The sheet layout's code tables and addresses.
#include "sheet_loader_mfc/model/sheetlayout.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/records/describe.h"
#include "widgets/export/tabledocuments.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sheetloader;

namespace {
CString cp(const char* utf8) { return CString(cp1251::fromQString(QString::fromUtf8(utf8))); }
} // namespace

// Column letters have no zero digit: 25 is Z and 26 is AA. One and two letters together name 26 +
// 676 = 702 columns, so 701 is ZZ and 702 starts the three-letter names.
TEST(SheetLayout, AddressesCountColumnsFromZeroAndRowsFromZero)
{
    struct Case {
        int column, row;
        const char* address;
    } cases[] = {{0, 0, "A1"}, {21, 1, "V2"}, {25, 0, "Z1"}, {26, 2, "AA3"}, {701, 0, "ZZ1"}, {702, 0, "AAA1"}};
    for (const Case& c : cases)
        EXPECT_EQ(CellAddress(c.column, c.row).address().toStdString(), c.address) << c.column << "," << c.row;
}

// Cyrillic and Latin A look alike and both give 5, in either case. The length is that of the
// Windows-1251 text, where a Cyrillic letter is one byte. Code 1 is also the answer for empty,
// longer and unknown texts.
TEST(SheetLayout, StatusCodeLooksOnlyAtTextsOfOneCharacter)
{
    struct Case {
        const char* utf8;
        BYTE code;
    } cases[] = {{"А", 5}, {"а", 5}, {"A", 5}, {"a", 5}, {"П", 4}, {"п", 4}, {"Н", 1}, {"", 1}, {"АА", 1}, {"Пр", 1}, {"x", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(statusCode(cp(c.utf8)), c.code) << c.utf8;
}

// A capital letter, a trailing blank or an empty text falls back to 850.
TEST(SheetLayout, InputTypeTextsAreComparedWholeAndByCase)
{
    EXPECT_EQ(inputTypeCode(cp("аналоговый")), 851);
    EXPECT_EQ(inputTypeCode(cp("дискретный")), 852);
    EXPECT_EQ(inputTypeCode(cp("Аналоговый")), 850);
    EXPECT_EQ(inputTypeCode(cp("аналоговый ")), 850);
    EXPECT_EQ(inputTypeCode(cp("")), 850);

    // The way back from code to text: 853 has none and gives an empty string.
    CDescribeOfInput input{};
    input.type = static_cast<EInterface>(851);
    EXPECT_EQ(inputTypeText(input), cp("аналоговый"));
    input.type = static_cast<EInterface>(852);
    EXPECT_EQ(inputTypeText(input), cp("дискретный"));
    input.type = static_cast<EInterface>(853);
    EXPECT_TRUE(inputTypeText(input).IsEmpty());
}

// Only the exact lower-case text gives 4099; anything else tried here, empty included, gives 4098.
// The way back has no such default, so code 0 yields an empty text.
TEST(SheetLayout, InputActionIsCaseSensitive)
{
    EXPECT_EQ(inputAction(cp("инверсный")), 4099);
    EXPECT_EQ(inputAction(cp("Инверсный")), 4098);
    EXPECT_EQ(inputAction(cp("прямой")), 4098);
    EXPECT_EQ(inputAction(cp("")), 4098);
    EXPECT_EQ(actionText(4098), cp("прямой"));
    EXPECT_EQ(actionText(4099), cp("инверсный"));
    EXPECT_TRUE(actionText(0).IsEmpty());
}

// A key's position is its column index, so moving one shifts the columns: GidInput at index 6 is
// the seventh column that the workbook scripts count.
TEST(SheetLayout, ColumnTableHoldsTheTwentyTwoKeysInOrder)
{
    const char* keys[] = {"plcAddress", "plcNameInDB", "plcType", "Type", "Name", "ShortName", "GidInput", "GidParam",
                          "ValueMin", "ValueMax", "ValueUnits", "ValuePresition", "HH_Alarm", "H_Alarm", "L_Alarm",
                          "LL_Alarm", "Value0", "Status0", "Value1", "Status1", "TypeLogicInput", "Params"};
    // Stops the test here on a mismatch, before the loop could read past the end of keys.
    ASSERT_EQ(ColumnCount, 22);
    for (int i = 0; i < ColumnCount; ++i)
        EXPECT_STREQ(columnKey(i), keys[i]);
    EXPECT_EQ(columnDescription(ColParams), cp("Настроечные параметры входа"));
    // Two blanks before "- норма", as the sheets in use have them.
    EXPECT_NE(std::strstr(columnDescription(ColStatus0), cp("клетка  - норма")), nullptr);
}
