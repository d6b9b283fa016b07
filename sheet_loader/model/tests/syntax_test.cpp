// The tag workbook's tables and the cell grammar, case by case as the loader's users write cells.
#include "sheet_loader/model/tagsyntax.h"
#include "sheet_loader/model/tagworkbook.h"

#include <gtest/gtest.h>

using namespace sheetloader;

namespace {
// Decodes the source's UTF-8 bytes; a Latin-1 conversion would turn each Cyrillic letter into two
// wrong characters.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
} // namespace

TEST(TagWorkbookFormat, ColumnTablesHoldTheNamesCaptionsAndColoursInTableOrder)
{
    // The sizes are asserted, not merely expected, because the lines below index both tables and
    // must not run past a shorter one.
    ASSERT_EQ(userColumns().size(), 23);
    ASSERT_EQ(systemColumns().size(), 6);
    EXPECT_EQ(userColumns().at(PlcDB).name, u("PlcDB"));
    EXPECT_EQ(userColumns().at(ValuePresition).name, u("ValuePresition"));
    EXPECT_EQ(userColumns().at(Options).name, u("Options"));
    EXPECT_EQ(userColumns().at(Options).caption, u("Дополнительные опции сигнала"));
    EXPECT_EQ(userColumns().at(Options).colour, 0xC0C0C0u);
    // CC FF CC as red, green, blue is 0xCCFFCC in 0x00BBGGRR.
    EXPECT_EQ(userColumns().at(PlcDB).colour, 0xCCFFCCu);
    // FF CC 99: red FF, green CC, blue 99.
    EXPECT_EQ(userColumns().at(Name1).colour, 0x99CCFFu);
    // Blue FF, green CC, red 99: the mirror image of the Name1 colour above. Together the two
    // cases catch a table whose red and blue bytes are swapped, which the CC FF CC case cannot
    // show.
    EXPECT_EQ(userColumns().at(Value0).colour, 0xFFCC99u);
    EXPECT_EQ(userColumns().at(ValueMin).colour, 0xFF99CCu);
    // Two blanks before the dash, byte for byte.
    EXPECT_TRUE(userColumns().at(Status0).caption.contains(u("пустая клетка  - норма")));
    EXPECT_EQ(userColumns().at(Status1).caption,
              u("Состояние для значения =1 (А - авария, П-предавария, Н или пустая клетка  - норма). Только для "
                "дискретных сигналов"));
    const QStringList systemNames{u("ID"), u("Type"), u("DataType"), u("Name"), u("GidInput"), u("GidParam")};
    for (int k = 0; k < systemNames.size(); ++k) {
        EXPECT_EQ(systemColumns().at(k).name, systemNames.at(k));
        EXPECT_EQ(systemColumns().at(k).colour, 0xFFFFFFu);
    }
    // Red FF, green FF, blue 99, a light yellow. A workbook dump writes the same colour in red,
    // green, blue order as FFFF99.
    EXPECT_EQ(MarkColour, 0x99FFFFu);
}

TEST(TagWorkbookFormat, TagKindIsLowerCasedButNotTrimmed)
{
    EXPECT_EQ(inputTypeOfKind(u("аналоговый")), 851);
    EXPECT_EQ(inputTypeOfKind(u("Аналоговый")), 851);
    // One trailing blank makes the kind unknown, which is reported as -1, so a caller that wants
    // to accept such a cell has to trim it first.
    EXPECT_EQ(inputTypeOfKind(u("аналоговый ")), -1);
    EXPECT_EQ(inputTypeOfKind(u("ДИСКРЕТНЫЙ")), 852);
    EXPECT_EQ(inputTypeOfKind(u("строковый")), 855);
    EXPECT_EQ(inputTypeOfKind(QString()), -1);
    // The parameter type is looked up from the input type found above, so аналоговый leads to 851
    // and then to 56.
    EXPECT_EQ(parameterTypeOfInput(851), 56);
    EXPECT_EQ(parameterTypeOfInput(852), 57);
    EXPECT_EQ(parameterTypeOfInput(855), 71);
}

TEST(TagWorkbookFormat, DataBlockOfTheFileNameIsTakenAsWritten)
{
    EXPECT_EQ(dataBlockOfFileName(u("1_ЦЕХ-1_АГРЕГАТ_S7_PLC1_DB12.xlsx")), u("DB12"));
    EXPECT_EQ(dataBlockOfFileName(u("/some/folder/ЦЕХ_S7_PLC_DB7.xlsx")), u("DB7"));
    // A name without a data block gives an empty text. QString treats null and empty as equal, so
    // the comparison accepts either.
    EXPECT_EQ(dataBlockOfFileName(u("ЦЕХ_OPC_10.0.0.1@Server.xlsx")), QString());
    // Only the last suffix goes: the block is still found before it.
    EXPECT_EQ(dataBlockOfFileName(u("ЦЕХ_S7_PLC_DB3.old.xlsx")), u("DB3"));
}

TEST(TagWorkbookFormat, LegacyWorkbookNameChangesOnlyItsSuffix)
{
    EXPECT_TRUE(isLegacyWorkbookName(u("a.XLS")));
    EXPECT_FALSE(isLegacyWorkbookName(u("a.xlsx")));
    EXPECT_EQ(convertedWorkbookName(u("a.XLS")), u("a.xlsx"));
    // Replacing every ".xls" would give my.xlsx.backup.xlsx; the inner one has to stay.
    EXPECT_EQ(convertedWorkbookName(u("my.xls.backup.xls")), u("my.xls.backup.xlsx"));
}

// One row of the table below: a rule, a text and the expected answer. The rules share one
// signature, so a plain function pointer can hold any of them.
struct RuleCase {
    bool (*rule)(const QString&);
    const char* text;
    bool holds;
};

TEST(CellGrammar, RulesHoldAsWritten)
{
    // Many cases sit in pairs on both sides of a limit. DBW0 holds but DBW012 fails on its leading
    // zero; bit 7 holds and bit 8 fails; five digits hold and six fail. An S7 string length of 254
    // holds while 255 and 0 fail, yet UCHAR takes 255. TCP bits reach 31, may have a leading zero
    // as in 12.07, and need "bit" in lower case. TIMEX passes as an S7 numeric type, so text after
    // a known name is let through there, while LREAL is refused.
    const RuleCase cases[] = {
        {isS7Address, "dbx0.7", true},     {isS7Address, "DBD99999", true},  {isS7Address, "DBW0", true},
        {isS7Address, "DBW012", false},    {isS7Address, "DBX1.8", false},   {isS7Address, "DBW100000", false},
        {isS7Address, "DB|0", true},       // the bar inside the bracket is a character
        {isS7ByteAddress, "DBW4.0", true}, {isS7ByteAddress, "DBW4.1", false},
        {isS7BitAddress, "DBX4.3", true},  {isS7BitAddress, "DBB4", false},
        {isS7BoolType, "BOOLEAN", true},   {isS7BoolType, "bool", true},
        {isS7NumericType, "int", true},    {isS7NumericType, "TIMEX", true}, {isS7NumericType, "LREAL", false},
        {isS7StringType, "STRING", true},  {isS7StringType, "string [254]", true},
        {isS7StringType, "STRING[255]", false}, {isS7StringType, "STRING[0]", false},
        {isTcpStringType, "UCHAR[255]", true},  {isTcpStringType, "STRING", false},
        {isTcpBitAddress, "12.bit31", true},    {isTcpBitAddress, "12.07", true}, {isTcpBitAddress, "12.3", true},
        {isTcpBitAddress, "12.BIT3", false},    {isTcpBitAddress, "12.32", false},
        {isTcpAddress, "00012", true},          {isTcpAddress, "123456", false},
        {isTcpBoolType, "Bool", true},          {isTcpBoolType, "BOOLEAN", false},
        {isTcpNumericType, "uint", true},       {isTcpNumericType, "LONG", false},
        {isOpcDiscreteType, "word.bit15", true}, {isOpcDiscreteType, "DWORD.07", true},
        {isOpcDiscreteType, "BYTE.8", false},
        {isOpcNumericType, "xDINT", true},      {isOpcNumericType, "LONG", false},
        {isDbSource, "db12", true},             {isDbSource, "DB", false},
        {isOpcSource, "opc server", true},      {isTcpSource, "TCP1", true},
        {isDisplayFormat, "hex16", true},       {isDisplayFormat, "TIMESEC", true},
        {isDisplayFormat, " hex", false},       {isDisplayFormat, "oct", false},
    };
    // EXPECT lets the loop go on after a failure, so one run shows all wrong cases. The message
    // holds the text but not the rule, which has to be found in the table.
    for (const RuleCase& c : cases)
        EXPECT_EQ(c.rule(QString::fromUtf8(c.text)), c.holds) << c.text;
}

TEST(CellGrammar, S7AddressAgreesWithTypeBySearchNotAnchor)
{
    EXPECT_TRUE(S7::checkAdrress(u("DBW10"), u("int")));
    // A byte area cannot hold a WORD, though the address is well formed by itself.
    EXPECT_FALSE(S7::checkAdrress(u("DBB4"), u("WORD")));
    // Bit 0 stands for the start of the byte, so DBX4.0 is accepted for a REAL. DBX4.1 with BYTE
    // fails below because a value of whole bytes cannot start inside one.
    EXPECT_TRUE(S7::checkAdrress(u("DBX4.0"), u("REAL")));
    EXPECT_FALSE(S7::checkAdrress(u("DBX4.1"), u("BYTE")));
    EXPECT_TRUE(S7::checkAdrress(u("DBX4.3"), u("BOOL")));
    // The address is found inside a longer text: the DB5. prefix does not disturb the match.
    EXPECT_TRUE(S7::checkAdrress(u("DB5.DBX4.3"), u("BOOL")));
    EXPECT_TRUE(S7::checkAdrress(u("DBB0"), u("STRING[10]")));
    EXPECT_FALSE(S7::checkAdrress(u("DBB0"), u("LREAL")));
}

TEST(CellGrammar, DerivedDataTypeTexts)
{
    EXPECT_EQ(s7DataType(u("dint"), u("DBD4")), u("DINT"));
    // An address that does not suit the type gives an empty text, not an error, so the caller has
    // to test for emptiness.
    EXPECT_EQ(s7DataType(u("DINT"), u("DBX4.1")), QString());
    EXPECT_EQ(s7DataType(u("int"), u("DBW4")), u("INT"));
    // TIMEX passes isS7NumericType but yields no data type here, so a cell that satisfies the rule
    // can still end without a type.
    EXPECT_EQ(s7DataType(u("TIMEX"), u("DBD4")), QString());
    EXPECT_EQ(s7BoolDataType(u("BOOL"), u("DBX1.1")), u("BOOL"));
    EXPECT_EQ(s7BoolDataType(u("BOOL"), u("DBB1")), QString());
    // Blanks before and inside the brackets are dropped and the letters raised, so differently
    // written cells give one spelling.
    EXPECT_EQ(s7StringDataType(u("string [ 20 ]")), u("STRING[20]"));
    EXPECT_EQ(tcpStringDataType(u("uchar [255]")), u("UCHAR[255]"));
    EXPECT_EQ(tcpStringDataType(u("STRING")), QString());
    EXPECT_EQ(opcDataTypeName(u("dint")), u("int"));
    EXPECT_EQ(opcDataTypeName(u("real")), u("float"));
    EXPECT_EQ(opcDataTypeName(u("word.3")), u("WORD.3"));
    // Unlike the functions above, this one answers an unknown type with a text of its own, so a
    // test for emptiness would miss it.
    EXPECT_EQ(opcDataTypeName(u("LONG")), u("Unknown type"));
}

TEST(CellGrammar, AreaAndByteOffsetOfS7Addresses)
{
    bool ok = false;
    EXPECT_EQ(s7ByteOffset(u("DBX10.0"), &ok), 10);
    EXPECT_TRUE(ok);
    // Zero is also a valid offset, as in DBX0.0, so only the flag tells failure from success. It
    // is still true from the call above, which proves that a failing call clears it.
    EXPECT_EQ(s7ByteOffset(u("DBZ10"), &ok), 0);
    EXPECT_FALSE(ok);
    // The area follows the size of the type: INT takes two bytes and gives DBW, REAL takes four
    // and gives DBD, a string is addressed by bytes. BOOL has no such area and gives an empty
    // text.
    EXPECT_EQ(s7AreaOfType(u("int")), u("DBW"));
    EXPECT_EQ(s7AreaOfType(u("Real")), u("DBD"));
    EXPECT_EQ(s7AreaOfType(u("STRING[4]")), u("DBB"));
    EXPECT_EQ(s7AreaOfType(u("BOOL")), QString());
}

TEST(CellGrammar, NumericTypeAlternationWithoutGroup)
{
    // In an alternation without a group the start anchor binds to the first alternative and the
    // end anchor to the last, so longer words can slip through, as the next two lines show.
    EXPECT_TRUE(isKnownNumericType(u("DINT")));
    EXPECT_TRUE(isKnownNumericType(u("LREAL")));  // ends with REAL
    EXPECT_TRUE(isKnownNumericType(u("BYTES")));  // begins with BYTE
    for (const char* t : {"CHAR", "SHORT", "S5TIME", "TIME", "DATE", "TIME_OF_DAY", "DATE_AND_TIME", "FLOAT", "DOUBLE"})
        EXPECT_FALSE(isKnownNumericType(QString::fromLatin1(t))) << t;
}

TEST(CellGrammar, StatusLetters)
{
    // Cyrillic and Latin look-alikes count as the same letter, in either case: Cyrillic а and
    // Latin A both give 5, and Latin h stands for Н.
    EXPECT_EQ(stateOfStatusLetter(u("а")).code(), 5);
    EXPECT_EQ(stateOfStatusLetter(u("A")).code(), 5);
    EXPECT_EQ(stateOfStatusLetter(u("п")).code(), 4);
    EXPECT_EQ(stateOfStatusLetter(u("h")).code(), 1);
    EXPECT_EQ(stateOfStatusLetter(u("Ж")).code(), 0);
    // An empty cell means normal and gives 1, whereas an unknown letter gives 0, so the two must
    // not be merged.
    EXPECT_EQ(stateOfStatusLetter(QString()).code(), 1);
    // The whole cell is compared, not its first letter: a word beginning with Н is unknown.
    EXPECT_EQ(stateOfStatusLetter(u("Норма")).code(), 0);
}

TEST(CellGrammar, FolderPathSplitsAtPointAndBlank)
{
    // A point splits only when a blank follows it, so "А.Б" stays one folder. The empty third name
    // adds no level.
    EXPECT_EQ(folderPathOfNames({u("ЦЕХ-1. Участок 2"), u("А.Б"), QString()}),
              (QStringList{u("ЦЕХ-1"), u("Участок 2"), u("А.Б")}));
    // Parts are trimmed on both sides, and a name made of blanks adds nothing, so no folder gets
    // an empty name.
    EXPECT_EQ(folderPathOfNames({u("  Цех .  Узел  "), u(" ")}), (QStringList{u("Цех"), u("Узел")}));
}

TEST(WordTests, MixedAlphabetAndSplitting)
{
    // The first letter is a Latin T before Cyrillic letters. Digits belong to neither alphabet, so
    // TT101 below is not mixed.
    EXPECT_TRUE(isMixedAlphabet(u("Tемпература")));
    EXPECT_FALSE(isMixedAlphabet(u("TT101")));
    EXPECT_FALSE(isMixedAlphabet(QString()));
    // Splitting leaves the letters alone: the second word keeps its Latin H for the alphabet test,
    // and the hyphen makes 2 a word of its own.
    EXPECT_EQ(splitWords(u("Насос Hасос-2")), (QStringList{u("Насос"), u("Hасос"), u("2")}));
    EXPECT_TRUE(splitWords(u(" -+=/\\.,;:№°_ ")).isEmpty());
    EXPECT_EQ(splitWords(u("a|b~c`d'e\"f")), (QStringList{u("a"), u("b"), u("c"), u("d"), u("e"), u("f")}));
}

TEST(WordTests, ShapesNeverSpellChecked)
{
    // The exempt shapes include an initial capital, a leading digit or underscore, and a single
    // letter. A late digit alone is not enough: ab1 is exempt, but abcd1 below is checked.
    for (const char* w : {"Насос", "TT101", "12кг", "я", "_x1", "ab1", "XYZ"})
        EXPECT_TRUE(isSpellExempt(QString::fromUtf8(w))) << w;
    for (const char* w : {"насос", "abcd1", "kg"})
        EXPECT_FALSE(isSpellExempt(QString::fromUtf8(w))) << w;
}
