// Column checks of addresses and variable names, and the word checks of a name cell with a
// scripted spell checker that records what it was asked.
#include "sheet_loader/model/tests/tagbook.h"

#include "platform/spellplug/spellcheckerinterface.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace sheettest;
using namespace sheetloader;

namespace {

// The tests here share this name; OpenModel removes the previous file before it writes a new one.
const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

// Accepts exactly the words it was given and calls all others misspelled, so results do not depend
// on an installed dictionary.
class ScriptedChecker : public SpellCheckerInterface {
public:
    explicit ScriptedChecker(QSet<QString> known) : m_known(std::move(known)) {}
    bool check(const QString& word) override
    {
        // Recorded before the answer and with repeats, so a test can see which words were asked,
        // in what order and how often.
        asked.append(word);
        return m_known.contains(word);
    }
    QStringList asked;

private:
    QSet<QString> m_known;
};

// Sets the three cells these checks are about and leaves the rest of the standard analog row as it
// is.
QJsonObject addressRow(const char* db, const char* address, const char* name)
{
    return analogRow({{"PlcDB", QString::fromUtf8(db)}, {"PlcAddressDB", QString::fromUtf8(address)},
                      {"ShortName", QString::fromUtf8(name)}});
}

} // namespace

TEST(SL(AddressColumnCheck), EmptyCyrillicAndRepeatedAddresses)
{
    QJsonArray list;
    // The numbers at the line ends are sheet rows: data begins at row 4, so list index 0 is row 4
    // and index 7 is row 11.
    list.append(addressRow("DB1", "DBW2", "A4"));          // 4
    list.append(addressRow("DB1", "DBX0.0", "A5"));        // 5
    list.append(addressRow("DB1", "   ", "A6"));           // 6
    list.append(addressRow("DB1", "DBХ1.0", "A7"));        // 7: Cyrillic Х
    list.append(addressRow("DB1", "DBW10", "A8"));         // 8
    // The block differs from row 5 but the address text is the same, and it is still expected as a
    // duplicate: PlcDB plays no part in the comparison.
    list.append(addressRow("DB2", "DBX0.0", "A9"));        // 9
    // Letter case does count, so this is no duplicate of DBW10 in row 8.
    list.append(addressRow("DB1", "dbw10", "A10"));        // 10: another text
    list.append(addressRow("DB1", "DBX0.0", "A11"));       // 11
    OpenModel open(kFile, QJsonObject{{"user", list}});
    EXPECT_FALSE(open.model->checkAddresses());
    const QVector<Finding> f = open.recorder->findings;
    // Eight rows give four findings, in sheet order: 6, 7, 9 and 11. The size is asserted because
    // the lines below index the list.
    ASSERT_EQ(f.size(), 4) << open.recorder->dump().toStdString();
    EXPECT_EQ(f.at(0).code, 214);
    EXPECT_EQ(f.at(0).msg, QStringLiteral("В строке 6 обнаружен пустой адрес"));
    EXPECT_EQ(f.at(0).col, 2);
    EXPECT_EQ(f.at(1).code, 216);
    EXPECT_EQ(f.at(1).msg, QStringLiteral("Адрес содержит кириллические символы"));
    EXPECT_EQ(f.at(1).row, 7);
    EXPECT_EQ(f.at(2).code, 215);
    EXPECT_EQ(f.at(2).msg, QStringLiteral("В строке 9 обнаружен дубликат адреса 'DBX0.0' со строкой 5"));
    // Row 11 is compared with row 5, the first place of the address, and not with row 9, the
    // nearest one.
    EXPECT_EQ(f.at(3).msg, QStringLiteral("В строке 11 обнаружен дубликат адреса 'DBX0.0' со строкой 5"));
    const QJsonObject book = open.saveAndRead();
    // The comment goes to the repeated cell; the first occurrence in B5 stays unmarked.
    EXPECT_EQ(comment(book, "user", "B9"), f.at(2).msg);
    EXPECT_EQ(comment(book, "user", "B5"), QString());
}

TEST(SL(NameColumnCheck), RepeatedNameIsAWarningAnEmptyOneAnError)
{
    OpenModel open(kFile, QJsonObject{{"user", rows({addressRow("DB1", "DBW2", "TT101"), addressRow("DB1", "DBW4", "X"),
                                                     addressRow("DB1", "DBW6", "Y"), addressRow("DB1", "DBW8", "TT101")})}});
    // The check succeeds although TT101 appears twice, since a warning does not make it fail. The
    // empty name further down is an error and turns the result to false.
    EXPECT_TRUE(open.model->checkVariableNames());
    ASSERT_EQ(open.recorder->findings.size(), 1);
    const Finding& w = open.recorder->findings.at(0);
    EXPECT_FALSE(w.error);
    EXPECT_EQ(w.code, 206);
    EXPECT_EQ(w.row, 7);
    EXPECT_EQ(w.col, 4);
    EXPECT_EQ(w.msg, QStringLiteral("Имя переменной дублирует имя в строке 4"));

    // This replaces the workbook on disk that the first model opened, so nothing may be saved
    // through that model from here on. A single blank counts as an empty name.
    OpenModel empty(kFile, QJsonObject{{"user", rows({addressRow("DB1", "DBW2", "TT101"), addressRow("DB1", "DBW4", " ")})}});
    EXPECT_FALSE(empty.model->checkVariableNames());
    ASSERT_EQ(empty.recorder->findings.size(), 1);
    EXPECT_EQ(empty.recorder->findings.at(0).code, 211);
    EXPECT_EQ(empty.recorder->findings.at(0).msg, QStringLiteral("В строке 5 обнаружено пустое имя переменной"));
}

TEST(SL(WordChecks), MixedWordsAreNamedOnceWithALatinC)
{
    OpenModel open(kFile, QJsonObject{{"user", rows({analogRow()})}});
    // The words come from the argument, not from the cell; the column and row say where the
    // finding is placed. Насос is all Cyrillic and 2 has no letters, which leaves the word with
    // the Latin H.
    open.model->checkWords(QStringLiteral("Насос Hасос-2"), Name3, FirstRow);
    ASSERT_EQ(open.recorder->findings.size(), 1);
    const Finding& w = open.recorder->findings.at(0);
    EXPECT_EQ(w.code, 207);
    EXPECT_EQ(w.col, 7);
    EXPECT_EQ(w.row, 4);
    EXPECT_EQ(w.fileName, kFile);
    // Byte for byte: the first letter is the Latin C (0x43), the rest Cyrillic.
    EXPECT_EQ(w.msg.toUtf8(), QByteArray("C\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE 'H\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81' "
                                         "\xD1\x81\xD0\xBE\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB6\xD0\xB8\xD1\x82 "
                                         "\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB8\xD0\xBD\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB5 \xD0\xB8 "
                                         "\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x87\xD0\xB5\xD1\x81"
                                         "\xD0\xBA\xD0\xB8\xD0\xB5 \xD1\x81\xD0\xB8\xD0\xBC\xD0\xB2\xD0\xBE\xD0\xBB\xD1\x8B"));
    // Emptying the list makes the next finding index 0 again. It also ends the life of what w
    // refers to, so w must not be used below.
    open.recorder->findings.clear();
    // Two mixed words give one finding with the plural text, joined by a bare comma. The spelling
    // warning joins its words with a comma and a blank.
    open.model->checkWords(QStringLiteral("Tемп Pасход"), Name4, FirstRow);
    ASSERT_EQ(open.recorder->findings.size(), 1);
    EXPECT_EQ(open.recorder->findings.at(0).msg,
              QStringLiteral("Cлова 'Tемп,Pасход' содержат латинские и кириллические символы"));
    open.recorder->findings.clear();
    // Separators alone yield no words, so there is nothing to report.
    open.model->checkWords(QStringLiteral(" -+/., "), Name5, FirstRow);
    EXPECT_TRUE(open.recorder->findings.isEmpty());
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(comment(book, "user", "G4"), QStringLiteral("Cлово 'Hасос' содержит латинские и кириллические символы"));
    // This is MarkColour, 0x99FFFF in blue, green, red order, written as red, green, blue.
    EXPECT_EQ(fill(book, "user", "G4"), QStringLiteral("FFFF99"));
}

TEST(SL(WordChecks), SpellingAsksOnlyLowerCaseWordsAndNamesEachUnknownOnce)
{
    // Declared before the model so that it is destroyed after it: the model is given a bare
    // pointer, which the last line of the test takes back.
    ScriptedChecker checker({QStringLiteral("насос"), QStringLiteral("подачи")});
    OpenModel open(kFile, QJsonObject{{"user", rows({analogRow()})}});
    open.model->setSpellChecker(&checker);
    // Of the eight words five are exempt by their shape, and the repeated ошибко is asked once,
    // which leaves two questions. Only the second answer is no, so one word comes back.
    const QStringList wrong = open.model->misspelledWords(
        {QStringLiteral("Насос"), QStringLiteral("TT101"), QStringLiteral("12кг"), QStringLiteral("я"), QStringLiteral("насос"),
         QStringLiteral("ошибко"), QStringLiteral("ошибко"), QStringLiteral("ab12")});
    EXPECT_EQ(checker.asked, (QStringList{QStringLiteral("насос"), QStringLiteral("ошибко")}));
    EXPECT_EQ(wrong, QStringList{QStringLiteral("ошибко")});

    // Two of the three words are known to the checker, so the message uses the singular form with
    // the one left.
    open.model->checkWords(QStringLiteral("насос подачи ошибко"), Name3, FirstRow);
    ASSERT_EQ(open.recorder->findings.size(), 1);
    EXPECT_EQ(open.recorder->findings.at(0).code, 229);
    EXPECT_EQ(open.recorder->findings.at(0).msg, QStringLiteral("Орфографические ошибки в слове 'ошибко'"));
    open.recorder->findings.clear();

    // The third word begins with a Latin h. It is in lower case, so its shape alone would not keep
    // it from the spell checker.
    open.model->checkWords(QStringLiteral("ошибко ашибка hасос"), Name4, FirstRow);
    ASSERT_EQ(open.recorder->findings.size(), 2) << open.recorder->dump().toStdString();
    EXPECT_EQ(open.recorder->findings.at(0).code, 207);
    EXPECT_EQ(open.recorder->findings.at(1).code, 229);
    // The mixed word is named only in the alphabet warning.
    const QString msg = open.recorder->findings.at(1).msg;
    // The order of the unknown words is not part of the contract, so both orders are accepted.
    EXPECT_TRUE(msg == QStringLiteral("Орфографические ошибки в словах 'ошибко, ашибка'") ||
                msg == QStringLiteral("Орфографические ошибки в словах 'ашибка, ошибко'"))
        << msg.toStdString();
    open.model->setSpellChecker(nullptr);
}
