// The header check and the identifier check on workbooks made by openpyxl, read back by it.
#include "sheet_loader/model/tests/tagbook.h"

#include "widgets/export/tabledocuments.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <gtest/gtest.h>

using namespace sheettest;

namespace {

const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

// Turns a header into the JSON form that the "userHeader" and "systemHeader" keys of a workbook
// spec take.
QJsonArray names(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

// Built from the loader's own column table, so a test starts from a valid header and spoils one
// place in it. The 23 names fill columns A to W.
QStringList standardUser()
{
    QStringList list;
    for (const sheetloader::ColumnSpec& c : sheetloader::userColumns())
        list.append(c.name);
    return list;
}

// CellAddress counts rows from zero while the tests speak of sheet rows: (2, 3) becomes
// CellAddress(2, 2), that is "C3".
QString CellAddressText(int col, int sheetRow) { return CellAddress(col, sheetRow - 1).address(); }

// Reads sheet row 3, which holds the column names; row 2 above it has the readable titles and the
// data starts in row 4.
QStringList headerOf(const QJsonObject& book, const char* sheet, int columns)
{
    QStringList list;
    for (int c = 0; c < columns; ++c)
        list.append(cell(book, sheet, CellAddressText(c, 3)));
    return list;
}

} // namespace

TEST(SL(HeaderCheck), MissingOptionsColumnIsAddedTwoColumnsRightOfTheLastUsedOne)
{
    QStringList header = standardUser();
    // Options is the last standard column, so without it the last used column is V, index 21. The
    // new one goes to X, index 23, and W stays empty.
    header.removeLast();  // ends in V
    QJsonObject spec{{"userHeader", names(header)}, {"user", rows({analogRow()})}};
    {
        // With the third argument left out, opening already runs the header check, so its lines
        // are in the recorder at once. Tests that need the check's return value pass false and
        // call it themselves.
        OpenModel open(kFile, spec);
        EXPECT_TRUE(open.recorder->logged(
            QStringLiteral("Закладка \"Перечень тегов\". Добавил колонку 'Options' (индекс: X).")))
            << open.recorder->dump().toStdString();
        EXPECT_EQ(open.model->userColumn(sheetloader::Options), 23);
        const QJsonObject book = open.saveAndRead();
        EXPECT_EQ(cell(book, "user", "X3"), QStringLiteral("Options"));
        EXPECT_EQ(cell(book, "user", "X2"), QStringLiteral("Дополнительные опции сигнала"));
        EXPECT_EQ(cell(book, "user", "W3"), QString());
        EXPECT_EQ(fill(book, "user", "X3"), QStringLiteral("FFFFFF"));
    }
    // An empty spec reopens the workbook saved above. The column added there must now be
    // recognised, or each opening would add one more.
    OpenModel again(kFile, QJsonObject());
    for (const LogLine& line : again.recorder->log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("Добавил"))) << line.text.toStdString();
}

TEST(SL(HeaderCheck), HeaderNamesAreComparedExactlyAndOnlyTheFirstMissingUserColumnIsNamed)
{
    QStringList header = standardUser();
    // Two names are spoiled: one by case, one by a trailing space. Each counts as missing, but the
    // check stops at the first, so a single error names PlcDB.
    header[0] = QStringLiteral("plcdb");
    header[6] = QStringLiteral("Name3 ");
    OpenModel open(kFile, QJsonObject{{"userHeader", names(header)}}, false);
    EXPECT_FALSE(open.model->checkHeader());
    const QVector<Finding> errors = open.recorder->errors();
    ASSERT_EQ(errors.size(), 1) << open.recorder->dump().toStdString();
    // A missing key column is an error of the whole header, in contrast to Options, which is
    // added. The position is therefore row 1 and column 0, not a cell.
    EXPECT_EQ(errors.at(0).code, 102);
    EXPECT_EQ(errors.at(0).msg, QStringLiteral("Закладка \"Перечень тегов\". В заголовке таблицы не найдена колонка 'PlcDB'"));
    EXPECT_EQ(errors.at(0).row, 1);
    EXPECT_EQ(errors.at(0).col, 0);
}

TEST(SL(HeaderCheck), ColumnNamedTwiceUsesTheRightmost)
{
    QStringList header = standardUser();
    header.append(QStringLiteral("ShortName"));  // column X
    // ShortName stands in D and again in X. The row spec fills "left" and "userCells" puts "right"
    // in X4, so the text read tells which column was taken.
    OpenModel open(kFile, QJsonObject{{"userHeader", names(header)}, {"user", rows({row({{"ShortName", "left"}})})},
                                      {"userCells", QJsonObject{{"X4", "right"}}}});
    EXPECT_EQ(open.model->userColumn(sheetloader::ShortName), 23);
    // Row 3 is counted from zero: it is sheet row 4, the first data row.
    EXPECT_EQ(open.model->userText(sheetloader::ShortName, 3), QStringLiteral("right"));
}

TEST(SL(HeaderCheck), ObsoleteSystemColumnsGoRightToLeftAndLostIdColumnComesBack)
{
    const QStringList old{QStringLiteral("ID"),       QStringLiteral("Type"),   QStringLiteral("DataOffset"),
                          QStringLiteral("DataType"), QStringLiteral("TypeLogicInput"), QStringLiteral("Name"),
                          QStringLiteral("GidInput"), QStringLiteral("GidParam"), QStringLiteral("Params")};
    {
        // The obsolete columns stand at C, E and I. Deleting from the right keeps the places of
        // those still to go: taking C out first would move TypeLogicInput from E to D.
        OpenModel open(kFile, QJsonObject{{"systemHeader", names(old)}});
        QStringList removed;
        for (const LogLine& line : open.recorder->log) {
            if (line.text.contains(QStringLiteral("Удалил колонку")))
                removed.append(line.text);
        }
        // The whole list is compared, so both the order and the absence of a further deletion are
        // checked.
        EXPECT_EQ(removed, (QStringList{QStringLiteral("Закладка \"Служебные данные\". Удалил колонку 'Params'"),
                                        QStringLiteral("Закладка \"Служебные данные\". Удалил колонку 'TypeLogicInput'"),
                                        QStringLiteral("Закладка \"Служебные данные\". Удалил колонку 'DataOffset'")}));
        const QJsonObject book = open.saveAndRead();
        // Seven columns are read though six are expected; the empty seventh shows that the rest
        // closed up with nothing left behind.
        EXPECT_EQ(headerOf(book, "system", 7),
                  (QStringList{"ID", "Type", "DataType", "Name", "GidInput", "GidParam", QString()}));
    }
    // The first column has a foreign name where "ID" should be. It is not renamed: a new column
    // goes in before it and "Тип" moves to B.
    const QStringList lost{QStringLiteral("Тип"), QStringLiteral("Type"), QStringLiteral("DataType"),
                           QStringLiteral("Name"), QStringLiteral("GidInput"), QStringLiteral("GidParam")};
    OpenModel open(kFile, QJsonObject{{"systemHeader", names(lost)}}, false);
    EXPECT_TRUE(open.model->checkHeader());  // "Тип" is no "ID": a new column A is
    EXPECT_TRUE(open.recorder->logged(QStringLiteral("Закладка \"Служебные данные\". Добавил колонку 'ID'")));
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(cell(book, "system", "A3"), QStringLiteral("ID"));
    EXPECT_EQ(cell(book, "system", "A2"), QStringLiteral("ID тега"));
    EXPECT_EQ(cell(book, "system", "B3"), QStringLiteral("Тип"));
    EXPECT_EQ(fill(book, "system", "A3"), QStringLiteral("F0F0F0"));
}

TEST(SL(HeaderCheck), EarlierMarksAreWipedFromTheTableColumnsOnly)
{
    {
        OpenModel open(kFile, QJsonObject{{"user", rows({analogRow()})}, {"userCells", QJsonObject{{"Y4", "outside"}}}});
        // Marked after the opening, whose header check would have wiped it. Row 3 counts from
        // zero, so the mark is on E4.
        open.model->markUser(sheetloader::Name1, 3, QStringLiteral("old mark"));
        // Here row and column count from one: (4, 25) is Y4, two columns right of the table's last
        // column W.
        open.model->userSheet()->cells(4, 25)->addComments("keep", "SheetLoader");
        // The marks have to be in the file, since the second opening starts from what was saved.
        open.saveAndRead();
    }
    OpenModel open(kFile, QJsonObject());
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(comment(book, "user", "E4"), QString());
    // The wiped cell gets back the fill of its own column, and the fills differ between columns:
    // E, A and W each have another colour.
    EXPECT_EQ(fill(book, "user", "E4"), QStringLiteral("FFCC99"));
    EXPECT_EQ(fill(book, "user", "A4"), QStringLiteral("CCFFCC"));
    EXPECT_EQ(fill(book, "user", "W4"), QStringLiteral("C0C0C0"));
    EXPECT_EQ(comment(book, "user", "Y4"), QStringLiteral("keep"));
}

TEST(SL(IdentifierCheck), RowsWithoutKeysAreDeletedAndEmptyKeysWarnedColumnByColumn)
{
    // Name1 is filled, yet the row counts as empty: the key columns decide, and cells with nothing
    // but spaces are blank.
    QJsonObject blankKeys = row({{"PlcDB", " "}, {"PlcAddressDB", "  "}, {"Name1", "ЦЕХ-1"}});
    QJsonArray list = rows({analogRow(), blankKeys, analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}})});
    // Four filler rows, T0 to T3 at DBW20 to DBW26, with distinct names and addresses so that they
    // give no findings of their own.
    for (int k = 0; k < 4; ++k)
        list.append(analogRow({{"ShortName", QStringLiteral("T%1").arg(k)}, {"PlcAddressDB", QStringLiteral("DBW%1").arg(20 + 2 * k)}}));
    // Sheet row 10 (after the deletion) has no PlcType, and its PlcDB is empty too.
    list.append(analogRow({{"PlcType", ""}, {"PlcDB", ""}, {"ShortName", "T9"}}));
    OpenModel open(kFile, QJsonObject{{"user", list}});
    // The result is true although two empty keys are reported: they are warnings and do not fail
    // the check.
    EXPECT_TRUE(open.model->checkIdentifiers()) << open.recorder->dump().toStdString();
    const QVector<Finding> deleted = open.recorder->withText(QStringLiteral("Закладка \"Перечень тегов\". Удаляю пустые записи: 1"));
    ASSERT_EQ(deleted.size(), 1);
    // The deletion is a message about the sheet, with no file name and no code, so it cannot be
    // mistaken for a finding on a cell.
    EXPECT_EQ(deleted.at(0).fileName, QString());
    EXPECT_EQ(deleted.at(0).code, 0);
    const QVector<Finding> empty = open.recorder->withCode(101);
    ASSERT_EQ(empty.size(), 2) << open.recorder->dump().toStdString();
    // Column by column: PlcDB first, then PlcType.
    EXPECT_EQ(empty.at(0).msg, QStringLiteral("Закладка \"Перечень тегов\". В строке 10 пустая ячейка 'Номер DB в контроллере'"));
    // Finding columns count from one: 1 is A, PlcDB, and 3 is C, PlcType.
    EXPECT_EQ(empty.at(0).col, 1);
    EXPECT_EQ(empty.at(1).msg, QStringLiteral("Закладка \"Перечень тегов\". В строке 10 пустая ячейка 'Тип переменной в контроллере'"));
    EXPECT_EQ(empty.at(1).row, 10);
    EXPECT_EQ(empty.at(1).col, 3);
    // Eight rows went in, sheet rows 4 to 11, and one was deleted. Index 0 is sheet row 4, index 6
    // is row 10.
    ASSERT_EQ(open.model->identifiers().size(), 7);
    EXPECT_EQ(open.model->identifiers().at(0), QStringLiteral("INT TT101"));
    EXPECT_EQ(open.model->identifiers().at(1), QStringLiteral("INT TT102"));
    // An identifier is the type, a space and the short name. Without a type none is built, but the
    // entry stays, so indexes still match rows.
    EXPECT_EQ(open.model->identifiers().at(6), QString());
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(cell(book, "user", "D5"), QStringLiteral("TT102"));
    // Both cells of the row were warned about, but the mark colour is expected on A10; C10 keeps
    // its column colour.
    EXPECT_EQ(fill(book, "user", "C10"), QStringLiteral("CCFFCC"));
    EXPECT_EQ(fill(book, "user", "A10"), QStringLiteral("FFFF99"));
    // Rows beyond the system sheet's last row get their ID from the content check, not here.
    EXPECT_EQ(cell(book, "system", "A4"), QString());
}

TEST(SL(IdentifierCheck), EmptyUserRowGoesWithItsSystemRowUnlessThatNamesRecords)
{
    const QJsonObject empty = row({{"Name1", "ЦЕХ-1"}});
    // Sheet rows 4 to 8, with rows 5 and 7 lacking keys. The system row beside 5 is blank, while
    // the one beside 7 holds a parameter GID, so only row 5 may go.
    const QJsonArray user = rows({analogRow({{"ShortName", "T1"}}), empty, analogRow({{"ShortName", "T3"}}), empty,
                                  analogRow({{"ShortName", "T5"}})});
    const QJsonArray system = rows({row({{"ID", "INT T1"}, {"GidInput", "1.1.0"}}), row({{"ID", ""}}),
                                    row({{"ID", "INT T3"}, {"GidInput", "1.1.2"}}), row({{"GidParam", "0.7"}}),
                                    row({{"ID", "INT T5"}, {"GidInput", "1.1.4"}})});
    OpenModel open(kFile, QJsonObject{{"user", user}, {"system", system}});
    EXPECT_TRUE(open.model->checkIdentifiers()) << open.recorder->dump().toStdString();
    EXPECT_EQ(open.recorder->withText(QStringLiteral("Закладка \"Перечень тегов\". Удаляю пустые записи: 1")).size(), 1);
    // The message says row 6, not 7: the rows are numbered as they stand after the deletion.
    const QVector<Finding> kept = open.recorder->withText(QStringLiteral(
        "Закладка \"Перечень тегов\". В строке 6 нет тега, но служебная строка хранит GID входа или параметра: строка оставлена"));
    ASSERT_EQ(kept.size(), 1) << open.recorder->dump().toStdString();
    EXPECT_EQ(kept.at(0).row, 6);
    const QJsonObject book = open.saveAndRead();
    // Sheet row 5 went on both sheets: every system row still stands beside its user row.
    EXPECT_EQ(cell(book, "user", "D5"), QStringLiteral("T3"));
    // Had row 5 gone from the user sheet alone, T3 would now stand beside a blank system row and
    // T5 beside the GIDs of another tag.
    EXPECT_EQ(cell(book, "system", "E5"), QStringLiteral("1.1.2"));
    EXPECT_EQ(cell(book, "system", "F6"), QStringLiteral("0.7"));
    EXPECT_EQ(cell(book, "user", "E6"), QStringLiteral("ЦЕХ-1"));
    EXPECT_EQ(cell(book, "user", "D7"), QStringLiteral("T5"));
    EXPECT_EQ(cell(book, "system", "E7"), QStringLiteral("1.1.4"));
}

TEST(SL(IdentifierCheck), OldIdentifierFormIsRewrittenWithoutRowLogs)
{
    const QJsonArray user = rows({analogRow({{"PlcDB", "DB10"}}), analogRow({{"PlcDB", "DB10"}, {"ShortName", "T2"}})});
    // Both old IDs begin with the DB of their row, "DB10". The second is not even a full old
    // identifier, and it is replaced all the same.
    const QJsonArray system = rows({row({{"ID", "DB10 DBW10 INT"}}), row({{"ID", "DB10 x"}})});
    OpenModel open(kFile, QJsonObject{{"user", user}, {"system", system}});
    EXPECT_TRUE(open.model->checkIdentifiers());
    EXPECT_TRUE(open.recorder->logged(QStringLiteral("Перехожу на новый формат идентификатора...")));
    // The change of form is told in one line for the whole sheet. A changed ID in the new form
    // does get a line per row, as the next test shows.
    for (const LogLine& line : open.recorder->log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("добавил запись"))) << line.text.toStdString();
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(cell(book, "system", "A4"), QStringLiteral("INT TT101"));
    EXPECT_EQ(cell(book, "system", "A5"), QStringLiteral("INT T2"));
}

TEST(SL(IdentifierCheck), SystemRowsBeyondTheUserRowsAreErrorsAndChangedIdsAreLogged)
{
    QJsonArray user;
    // Five user rows, sheet rows 4 to 8, against seven system rows, 4 to 10. Rows 9 and 10 have no
    // partner and give one error each; the stale ID in row 6 is corrected and is no error.
    for (int k = 0; k < 5; ++k)
        user.append(analogRow({{"ShortName", QStringLiteral("T%1").arg(k)}}));
    QJsonArray system;
    for (int k = 0; k < 7; ++k)
        system.append(row({{"ID", k == 2 ? QStringLiteral("stale") : QStringLiteral("INT T%1").arg(k)}}));
    OpenModel open(kFile, QJsonObject{{"user", user}, {"system", system}});
    EXPECT_FALSE(open.model->checkIdentifiers());
    const QVector<Finding> errors = open.recorder->errors();
    ASSERT_EQ(errors.size(), 2) << open.recorder->dump().toStdString();
    EXPECT_EQ(errors.at(0).row, 9);
    EXPECT_EQ(errors.at(1).row, 10);
    // The error gives the row without a column, while its colour goes on the ID cell in A.
    EXPECT_EQ(errors.at(0).col, 0);
    EXPECT_EQ(errors.at(0).msg,
              QStringLiteral("Строка в закладке \"Служебные данные\" не соответствует строке в закладке \"Список тегов\""));
    EXPECT_TRUE(open.recorder->logged(QStringLiteral("Закладка \"Служебные данные\". В строке 6 добавил запись INT T2")));
    // The check runs to its end despite the errors, and row 6 is still corrected. The closing line
    // therefore means that it finished, not that it passed.
    EXPECT_TRUE(open.recorder->logged(QStringLiteral("Проверка идентификаторов выполнена")));
    const QJsonObject book = open.saveAndRead();
    EXPECT_EQ(fill(book, "system", "A9"), QStringLiteral("FFFF99"));
    EXPECT_EQ(cell(book, "system", "A6"), QStringLiteral("INT T2"));
}

TEST(SL(IdentifierCheck), AbortDuringTheFirstStageReturnsFalseWithoutTheClosingLine)
{
    OpenModel open(kFile, QJsonObject{{"user", rows({analogRow(), analogRow({{"ShortName", "T2"}})})}});
    // Requested before the check starts. checkIdentifiers() must not clear the request on entry,
    // or it would run through and return true.
    open.model->requestAbort();
    EXPECT_FALSE(open.model->checkIdentifiers());
    EXPECT_FALSE(open.recorder->logged(QStringLiteral("Проверка идентификаторов выполнена")));
}
