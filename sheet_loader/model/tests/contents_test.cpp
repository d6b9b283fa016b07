// The whole check task on the real data server's project: what it writes into the system sheet,
// how it marks cells and finishes the workbook, and what it reports, on workbooks made and read
// back by openpyxl.
#include "sheet_loader/model/tests/tagbook.h"

#include "dataserver/store/tests/realserver.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace sheettest;
using namespace sheetloader;

namespace {

// Fixture for a full check() against a live data server session. A test describes its rows as
// JSON, calls run(), and then looks at two results: the findings and log lines held by the
// recorder, and the saved workbook parsed back into book.
class SL(CheckTask) : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session is built anew for each test and must be up before a model runs. The ASSERT
        // here stops the test body from running, so a server that fails to start shows its own
        // reason instead of a string of unrelated mismatches.
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
    }
    void TearDown() override { session.reset(); }

    // Makes the workbook, runs check() and reads the result back.
    bool run(const QString& fileName, const QJsonObject& spec, const std::function<void(DownloadModel&)>& prepare = {},
             bool readBack = true)
    {
        model = std::make_unique<DownloadModel>();
        recorder = std::make_unique<Recorder>(model.get());
        model->setWorkbookFolder(testFolder());
        model->setFileName(fileName);
        // The path is asked from the model, so the test writes, checks and reads back the same
        // file the model will open.
        path = model->filePath();
        // Removes what an earlier run left under this name; with an empty spec the old workbook
        // would otherwise still be there.
        QFile::remove(path);
        if (!spec.isEmpty())
            makeWorkbook(path, spec);
        if (prepare)
            prepare(*model);
        // By now the workbook exists and prepare has run, so prepare can read or replace the file
        // or connect to the model's signals before the first line is logged.
        const bool result = model->check();
        // These four hold for every run, passed or refused: one start, one finish, the busy state
        // cleared and no identifiers left behind.
        EXPECT_EQ(recorder->started, 1);
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_FALSE(model->isBusy());
        EXPECT_TRUE(model->identifiers().isEmpty());
        // Cleared first, so that a run without a readable file leaves book empty and not filled
        // with the previous run's cells.
        book = QJsonObject();
        // A file of zero bytes is no workbook for openpyxl, so it is not read. Pass readBack as
        // false when the file has content that is not a workbook.
        if (readBack && QFile::exists(path) && QFile(path).size() > 0)
            book = readWorkbook(path);
        return result;
    }

    QString dump() const { return recorder->dump(); }

    std::optional<realserver::Session> session;
    std::unique_ptr<DownloadModel> model;
    // Declared after model and so destroyed before it, since the recorder is built on a plain
    // pointer to the model.
    std::unique_ptr<Recorder> recorder;
    QString path;
    QJsonObject book;
};

// The name carries the data the rows are checked against: with DB12 in it, the PlcDB cells have to
// say DB12 too.
const QString kS7 = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

QJsonObject stringRow()
{
    // The type is written in lower case with inner spaces on purpose: "string [ 10 ]" has to come
    // out as "STRING[10]" in the system sheet.
    return row({{"PlcDB", "DB12"}, {"PlcAddressDB", "DBB20"}, {"PlcType", "string [ 10 ]"}, {"ShortName", "ST1"},
                {"Name1", "ЦЕХ-1"}, {"Name2", "АГРЕГАТ-2"}, {"Name3", "Марка"}});
}

} // namespace

TEST_F(SL(CheckTask), GoodWorkbookGetsItsSystemSheetAndIsFinished)
{
    // Data starts at sheet row 4, so the analog, discrete and string rows land in rows 4, 5 and 6
    // of both sheets.
    const QJsonObject spec{{"user", rows({analogRow({{"Name3", "Насос12"}}), discreteRow(), stringRow()})}};
    EXPECT_TRUE(run(kS7, spec)) << dump().toStdString();
    EXPECT_TRUE(recorder->errors().isEmpty()) << dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("Таблица соответствует требуемому формату!")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("Проверка орфографии отключена")));
    // The missing space is put in even though the spelling check is off, and it is logged as a
    // correction, not reported as an error.
    EXPECT_TRUE(recorder->logged(QStringLiteral("В ячейке G4, в слове 'Насос12' пропущен пробел. Корректирую")));

    EXPECT_EQ(cell(book, "system", "A4"), QStringLiteral("INT TT101"));
    EXPECT_EQ(cell(book, "system", "B4"), QStringLiteral("аналоговый"));
    EXPECT_EQ(cell(book, "system", "C4"), QStringLiteral("INT"));
    // The full name joins the filled name parts and the short name with ". ". It uses the
    // corrected text: "Насос12" was typed, "Насос 12" arrives here and is written back to G4 of
    // the user sheet as well.
    EXPECT_EQ(cell(book, "system", "D4"), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. Насос 12. TT101"));
    EXPECT_EQ(cell(book, "user", "G4"), QStringLiteral("Насос 12"));
    EXPECT_EQ(cell(book, "system", "B5"), QStringLiteral("дискретный"));
    EXPECT_EQ(cell(book, "system", "C5"), QStringLiteral("BOOL"));
    EXPECT_EQ(cell(book, "system", "B6"), QStringLiteral("строковый"));
    EXPECT_EQ(cell(book, "system", "C6"), QStringLiteral("STRING[10]"));

    // Both filters sit on header row 3 and span the columns of their own sheet, A to W for the
    // user and A to F for the system sheet.
    EXPECT_EQ(book.value("user").toObject().value("autofilter").toString(), QStringLiteral("A3:W3"));
    EXPECT_EQ(book.value("system").toObject().value("autofilter").toString(), QStringLiteral("A3:F3"));
    EXPECT_EQ(book.value("active").toInt(), 2);
    // The sheet that is not part of the check keeps its contents, and the count below shows that
    // no sheet is added or dropped on saving.
    EXPECT_EQ(book.value("free").toArray(), (QJsonArray{"free title", "free notes"}));
    EXPECT_EQ(book.value("sheets").toArray().size(), 4);
}

TEST_F(SL(CheckTask), ThreeSheetsAreRefusedAndTheFileIsNotSaved)
{
    QJsonObject spec{{"sheets", 3}, {"user", rows({analogRow()})}};
    makeWorkbook(testFolder() + QStringLiteral("/probe.xlsx"), spec);
    // The sheet count is tested before the header is looked at: the message appears once and the
    // log line that opens the header check is absent.
    EXPECT_FALSE(run(kS7, spec));
    EXPECT_EQ(recorder->withText(QStringLiteral("В файле должно быть 4 закладки")).size(), 1);
    EXPECT_FALSE(recorder->logged(QStringLiteral("Проверка заголовка таблицы...")));
}

TEST_F(SL(CheckTask), FiveSheetsAreReadFromTheThirdAndFourth)
{
    // Despite the wording of the message, four is a lower bound. A fifth sheet is accepted and the
    // results still go to the same system sheet.
    EXPECT_TRUE(run(kS7, QJsonObject{{"sheets", 5}, {"user", rows({analogRow()})}})) << dump().toStdString();
    EXPECT_EQ(cell(book, "system", "A4"), QStringLiteral("INT TT101"));
}

TEST_F(SL(CheckTask), DataBlocksMustMatchTheFileNameExactlyAndRowPassIsSkippedOnFailure)
{
    // Three ways to get the block wrong, each with its own message: row 4 has the right number in
    // lower case, which shows that the comparison minds case, row 5 is empty, and row 6 lacks the
    // DB prefix.
    const QJsonObject spec{{"user", rows({analogRow({{"PlcDB", "db12"}}),
                                           analogRow({{"PlcDB", ""}, {"ShortName", "T2"}, {"PlcAddressDB", "DBW12"}}),
                                           analogRow({{"PlcDB", "X12"}, {"ShortName", "T3"}, {"PlcAddressDB", "DBW14"}})})}};
    EXPECT_FALSE(run(kS7, spec));
    const QVector<Finding> errors = recorder->errors();
    // Stops before the indexed reads below if findings are missing. It is a lower bound because
    // the closing verdict is reported as well.
    ASSERT_GE(errors.size(), 3) << dump().toStdString();
    EXPECT_EQ(errors.at(0).msg, QStringLiteral("В строке 4 номер DB не соответствует номеру DB в имени файла"));
    EXPECT_EQ(errors.at(0).col, 1);
    EXPECT_EQ(errors.at(1).msg, QStringLiteral("В строке 5 обнаружен пустой номер DB"));
    EXPECT_EQ(errors.at(2).msg, QStringLiteral("В строке 6 должен быть указан блок данных вида: DB<nnn>"));
    // Read back from the file, so this also proves that a failed check saves its marks: a comment
    // with the message, its author and the fill colour.
    EXPECT_EQ(comment(book, "user", "A5"), QStringLiteral("В строке 5 обнаружен пустой номер DB"));
    EXPECT_EQ(commentAuthor(book, "user", "A5"), QStringLiteral("SheetLoader"));
    EXPECT_EQ(fill(book, "user", "A5"), QStringLiteral("FFFF99"));
    // Block errors end the check before the row pass. Its closing line is therefore never logged
    // and the system cells, which that pass fills, stay empty.
    EXPECT_FALSE(recorder->logged(QStringLiteral("Проверка данных выполнена")));
    EXPECT_EQ(recorder->withText(QStringLiteral("Таблица не соответствует требуемому формату!")).size(), 1);
    EXPECT_EQ(cell(book, "system", "B4"), QString());
}

TEST_F(SL(CheckTask), RowWithoutTypeIsNoTagAndAddressTypeDisagreementMarksBoth)
{
    // Row 4 has no type, row 5 puts a BOOL at the byte address DBB10, and row 6 is good. The last
    // one shows that the pass goes on after an error.
    const QJsonObject spec{{"user", rows({analogRow({{"PlcType", ""}}),
                                           discreteRow({{"PlcAddressDB", "DBB10"}}),
                                           analogRow({{"ShortName", "T3"}, {"PlcAddressDB", "DBW30"}})})}};
    EXPECT_FALSE(run(kS7, spec));
    // Without a type the row yields no tag, so name, class and full name are all left blank in the
    // system sheet.
    EXPECT_EQ(cell(book, "system", "A4"), QString());
    EXPECT_EQ(cell(book, "system", "B4"), QString());
    EXPECT_EQ(cell(book, "system", "D4"), QString());
    const QString msg = QStringLiteral("В строке 5 адрес 'DBB10' не соответствует типу данных 'BOOL'");
    ASSERT_EQ(recorder->withText(msg).size(), 1) << dump().toStdString();
    // One finding is reported, at the address in column 2, but the comment goes to both cells that
    // disagree, address B5 and type C5.
    EXPECT_EQ(recorder->withText(msg).at(0).col, 2);
    EXPECT_EQ(comment(book, "user", "B5"), msg);
    EXPECT_EQ(comment(book, "user", "C5"), msg);
    EXPECT_EQ(cell(book, "system", "D6"), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. Температура. T3"));
}

TEST_F(SL(CheckTask), ShopPatternMixedAlphabetAndFullNameRules)
{
    // Rows 4 to 8 in order: a shop name not in capitals, a Latin E among Cyrillic letters, an
    // empty Name3, a comma without a space, and a mix of commas with and without one.
    const QJsonObject spec{{"user", rows({analogRow({{"Name1", "Цех-1"}}),
                                           analogRow({{"Name1", QStringLiteral("ЦEХ-1")}, {"ShortName", "T2"}, {"PlcAddressDB", "DBW12"}}),
                                           analogRow({{"Name3", ""}, {"ShortName", "T1"}, {"PlcAddressDB", "DBW14"}}),
                                           analogRow({{"Name4", "A,B"}, {"ShortName", "T4"}, {"PlcAddressDB", "DBW16"}}),
                                           analogRow({{"Name4", "A, B,C"}, {"ShortName", "T5"}, {"PlcAddressDB", "DBW18"}})})}};
    EXPECT_FALSE(run(kS7, spec));
    const QVector<Finding> shop = recorder->withText(QStringLiteral(
        "В строке 4 наименование цеха и агрегата должно соответствовать шаблону: ЦЕХ[-номер], АГРЕГАТ[-номер]"));
    ASSERT_EQ(shop.size(), 1) << dump().toStdString();
    // Column 5 is E, the cell of Name1.
    EXPECT_EQ(shop.at(0).col, 5);
    const QVector<Finding> mixed = recorder->withCode(104);
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_EQ(mixed.at(0).row, 5);
    // An empty part is skipped together with its separator, so no ". . " appears between unit and
    // short name.
    EXPECT_EQ(cell(book, "system", "D6"), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. T1"));
    EXPECT_EQ(cell(book, "system", "D7"), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. Температура. A, B. T4"));
    // A space is put after every comma, also after one that already has it: "A, B,C" becomes "A,
    // B, C", with two spaces after the first comma.
    EXPECT_EQ(cell(book, "system", "D8"), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. Температура. A,  B, C. T5"));
}

TEST_F(SL(CheckTask), RepeatedFullNameWarnsAtTheSecondRowOnly)
{
    // The rows differ in short name and address and share all name parts. They still count as
    // repeated, so the short name takes no part in the comparison.
    const QJsonObject spec{{"user", rows({analogRow({{"Name6", "Один"}}),
                                           analogRow({{"Name6", "Один"}, {"ShortName", "T2"}, {"PlcAddressDB", "DBW12"}})})}};
    // A repeated name is a warning, which does not turn the result to false.
    EXPECT_TRUE(run(kS7, spec)) << dump().toStdString();
    const QVector<Finding> w = recorder->withCode(205);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w.at(0).msg, QStringLiteral("Имя дублирует имя в строке 4"));
    EXPECT_EQ(w.at(0).row, 5);
    // Column 0 means that the finding belongs to the row as a whole and not to one cell.
    EXPECT_EQ(w.at(0).col, 0);
    // The mark goes to several places: the full name in the system sheet, and on the user sheet
    // the name cells E to J, where E5 is painted and J5 carries the comment. Row 4, the first use
    // of the name, stays unmarked.
    EXPECT_EQ(comment(book, "system", "D5"), w.at(0).msg);
    EXPECT_EQ(comment(book, "user", "J5"), w.at(0).msg);
    EXPECT_EQ(fill(book, "user", "E5"), QStringLiteral("FFFF99"));
    EXPECT_EQ(comment(book, "system", "D4"), QString());
    EXPECT_NE(fill(book, "user", "E4"), QStringLiteral("FFFF99"));
}

TEST_F(SL(CheckTask), LongNamesWarnAtTheFirstLostCharacter)
{
    // "ЦЕХ-1. АГРЕГАТ-2. " (18) + part + ". " + "TT10x" (5): the field keeps 255 characters.
    const QString part = QStringLiteral("Д") + QString(229, QChar(0x0434));
    // Row 4 gives 18 + 230 + 2 + 5 = 255 characters and just fits; row 5 has one letter more, 256,
    // and loses one. Rows 6 and 7 do the same for the short name, where 59 characters pass and 60
    // are reported.
    const QJsonObject spec{{"user", rows({analogRow({{"Name3", part}, {"ShortName", "TT101"}}),
                                           analogRow({{"Name3", part + QChar(0x0434)}, {"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}}),
                                           analogRow({{"PlcAddressDB", "DBW14"}, {"ShortName", QString(59, QLatin1Char('S'))}}),
                                           analogRow({{"PlcAddressDB", "DBW16"}, {"ShortName", QString(60, QLatin1Char('S'))}})})}};
    run(kS7, spec);
    EXPECT_EQ(cell(book, "system", "D4").size(), 255);
    const QVector<Finding> parameter = recorder->withCode(209);
    ASSERT_EQ(parameter.size(), 1) << dump().toStdString();
    EXPECT_EQ(parameter.at(0).row, 5);
    EXPECT_EQ(parameter.at(0).col, 0);
    EXPECT_EQ(parameter.at(0).msg, QStringLiteral("Имя параметра слишком длинное, to be lost 1 character(s)"));
    // Row 5 breaks two limits at once and gets a finding for each, codes 208 and 209. The comment
    // on the system cell carries the text of 208.
    ASSERT_EQ(recorder->withCode(208).size(), 1);
    EXPECT_EQ(recorder->withCode(208).at(0).msg, QStringLiteral("Имя входа слишком длинное, to be lost 1 character(s)"));
    EXPECT_EQ(comment(book, "system", "D5"), recorder->withCode(208).at(0).msg);
    const QVector<Finding> shortName = recorder->withCode(210);
    ASSERT_EQ(shortName.size(), 1);
    EXPECT_EQ(shortName.at(0).row, 7);
    EXPECT_EQ(comment(book, "user", "D7"), shortName.at(0).msg);
}

TEST_F(SL(CheckTask), AbortDuringTheRowPassSkipsTheFinalLineButSaves)
{
    const QJsonObject spec{{"user", rows({analogRow(), analogRow({{"ShortName", "T2"}, {"PlcAddressDB", "DBW12"}})})}};
    // The direct connection matters: the slot runs inside the emit, so the abort is requested
    // while check() stands at the start of the row pass. A queued call would arrive only after
    // check() had returned.
    run(kS7, spec, [](DownloadModel& m) {
        QObject::connect(&m, &DownloadModel::logConsole, &m, [&m](const QString& line) {
            if (line == QStringLiteral("Checking contents..."))
                m.requestAbort();
        }, Qt::DirectConnection);
    });
    // An aborted pass still logs its end, but gives neither verdict, good or bad, since the rows
    // were not all judged.
    EXPECT_TRUE(recorder->logged(QStringLiteral("Проверка данных выполнена")));
    EXPECT_FALSE(recorder->logged(QStringLiteral("Таблица соответствует требуемому формату!")));
    EXPECT_TRUE(recorder->withText(QStringLiteral("Таблица не соответствует требуемому формату!")).isEmpty());
    // The workbook is finished and saved all the same, while B4 of the system sheet is empty
    // because the abort came before the first row.
    EXPECT_EQ(book.value("user").toObject().value("autofilter").toString(), QStringLiteral("A3:W3"));
    EXPECT_EQ(cell(book, "system", "B4"), QString());
}

TEST_F(SL(CheckTask), TcpWorkbookNamedWithABlockIsCheckedAsS7)
{
    const QJsonObject spec{{"user", rows({analogRow({{"PlcDB", "DB3"}})})}};
    // The DB3 in the name decides the grammar: rows are read by the S7 rules and the type comes
    // out as "INT". The data source itself is still reported as TCP below.
    EXPECT_TRUE(run(QStringLiteral("ЦЕХ-1_TCP_PLC_DB3.xlsx"), spec)) << dump().toStdString();
    EXPECT_EQ(cell(book, "system", "C4"), QStringLiteral("INT"));
    EXPECT_EQ(model->typeDataSource(), DownloadModel::TCP);
}

TEST_F(SL(CheckTask), TcpGrammarKeepsTypesAsWrittenAndReportsUnknownOnes)
{
    // Builds a TCP row from an analog one. Addresses here are plain numbers, with a bit number
    // after a dot for bool.
    const auto tcp = [](const char* address, const char* type, const char* name) {
        return analogRow({{"PlcDB", "TCP1"}, {"PlcAddressDB", QString::fromLatin1(address)},
                          {"PlcType", QString::fromLatin1(type)}, {"ShortName", QString::fromLatin1(name)}});
    };
    QJsonObject bit = tcp("12.3", "bool", "B1");
    // Turns the analog row into a discrete one: the columns that describe a number are taken out
    // and the texts for the two states are put in.
    for (const char* idle : {"ValueMin", "ValueMax", "ValueUnits", "ValuePresition", "Options"})
        bit.remove(QLatin1String(idle));
    bit.insert("Value0", "Выкл");
    bit.insert("Value1", "Вкл");
    const QJsonObject spec{{"user", rows({bit, tcp("14", "int", "I1"), tcp("16", "LONG", "L1"), tcp("18.1", "REAL", "R1")})}};
    EXPECT_FALSE(run(QStringLiteral("ЦЕХ-1_TCP_PLC_conn1.xlsx"), spec));
    EXPECT_EQ(cell(book, "system", "B4"), QStringLiteral("дискретный"));
    // Types keep the case they were typed in, unlike S7 rows, where the system sheet gets
    // capitals.
    EXPECT_EQ(cell(book, "system", "C4"), QStringLiteral("bool"));
    EXPECT_EQ(cell(book, "system", "C5"), QStringLiteral("int"));
    const QVector<Finding> unknown = recorder->withText(QStringLiteral("В строке 6 неизвестный тип данных: LONG"));
    ASSERT_EQ(unknown.size(), 1) << dump().toStdString();
    // In a TCP row an unknown type is reported for the whole row, column 0, with the class cell of
    // the system sheet painted. S7 rows report it at the type cell instead.
    EXPECT_EQ(unknown.at(0).col, 0);
    EXPECT_EQ(fill(book, "system", "B6"), QStringLiteral("FFFF99"));
    // "18.1" names a bit, which a REAL cannot have.
    EXPECT_EQ(recorder->withText(QStringLiteral("В строке 7 адрес '18.1' не соответствует типу данных 'REAL'")).size(), 1);
}

// An S7 row names what is wrong with it: a type of no known class is an unknown type at the type
// cell (never a disagreement blamed on the address), a known type at an address of the wrong size
// is a disagreement.
TEST_F(SL(CheckTask), S7RowsNameAnUnknownTypeAsSuchAndADisagreementAtTheAddress)
{
    struct Case {
        const char* address;
        const char* type;
        const char* expected;    // the one finding of the row
        int col;                 // its column
        bool typeMarked;         // the system Type cell painted with the type text
    };
    // The first three put an unknown type at a word, a bit and a byte address, to show that the
    // address makes no difference. The last two pair a known type with an address of the wrong
    // size.
    const Case cases[] = {
        {"DBW8", "FOO", "В строке 4 неизвестный тип данных FOO", PlcType + 1, true},
        {"DBX10.1", "FOO", "В строке 5 неизвестный тип данных FOO", PlcType + 1, true},
        {"DBB12", "long", "В строке 6 неизвестный тип данных long", PlcType + 1, true},
        {"DBX14.1", "INT", "В строке 7 адрес 'DBX14.1' не соответствует типу данных 'INT'", PlcAddressDB + 1, false},
        {"DBW16", "BOOL", "В строке 8 адрес 'DBW16' не соответствует типу данных 'BOOL'", PlcAddressDB + 1, false},
    };
    QJsonArray userRows;
    int n = 0;
    for (const Case& c : cases)
        userRows.append(analogRow({{"PlcAddressDB", QString::fromLatin1(c.address)},
                                   {"PlcType", QString::fromLatin1(c.type)},
                                   {"ShortName", QStringLiteral("T%1").arg(++n)}}));
    EXPECT_FALSE(run(kS7, QJsonObject{{"user", userRows}}));
    // FirstRow counts from zero while findings and cell names count from one, so the first case is
    // expected in sheet row 4, the row its message names.
    int sheetRow = FirstRow + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Findings are picked by row because errors() also holds the closing verdict. Exactly one
        // per row is required, so a second complaint about the same mistake fails the test.
        QVector<Finding> ofRow;
        for (const Finding& f : recorder->errors())
            if (f.row == sheetRow)
                ofRow.append(f);
        ASSERT_EQ(ofRow.size(), 1) << dump().toStdString();
        EXPECT_EQ(ofRow.at(0).msg, QString::fromUtf8(c.expected));
        EXPECT_EQ(ofRow.at(0).col, c.col);
        const QString typeCell = QStringLiteral("B%1").arg(sheetRow);
        if (c.typeMarked) {
            EXPECT_EQ(cell(book, "system", typeCell), QString::fromLatin1(c.type));
            EXPECT_EQ(fill(book, "system", typeCell), QStringLiteral("FFFF99"));
        }
        ++sheetRow;
    }
    EXPECT_TRUE(recorder->withText(QStringLiteral("В строке 4 адрес 'DBW8' не соответствует типу данных 'FOO'")).isEmpty());
}

TEST_F(SL(CheckTask), OpcServerCellNeedsTwoPartsAndTypesAreNamedTheOpcWay)
{
    const auto opc = [](const char* address, const char* type, const char* name) {
        return analogRow({{"PlcDB", "OPC"}, {"PlcAddressDB", QString::fromLatin1(address)},
                          {"PlcType", QString::fromLatin1(type)}, {"ShortName", QString::fromLatin1(name)}});
    };
    // Row 4 has both parts, row 5 lacks the server name, and row 6 has a type that is not known.
    const QJsonObject spec{{"user", rows({opc("10.0.0.1@Server", "dint", "Item.1"), opc("10.0.0.1", "dint", "Item.2"),
                                           opc("10.0.0.1:Server", "LONG", "Item.3")})}};
    EXPECT_FALSE(run(QStringLiteral("ЦЕХ-1_OPC_10.0.0.1@Server.xlsx"), spec));
    // OPC rows get a type name of their own: "dint" is written as "int" and classed as analog.
    EXPECT_EQ(cell(book, "system", "C4"), QStringLiteral("int"));
    EXPECT_EQ(cell(book, "system", "B4"), QStringLiteral("аналоговый"));
    EXPECT_EQ(recorder->withText(QStringLiteral("В строке 5 адрес OPC сервера должен быть вида: <ip>@<OpcServer>")).size(), 1)
        << dump().toStdString();
    // The three sources word this message differently: S7 appends the bare type, TCP puts a colon
    // before it and OPC puts it in quotes. Keep them apart when changing one.
    EXPECT_EQ(recorder->withText(QStringLiteral("В строке 6 неизвестный тип данных 'LONG'")).size(), 1);
}

TEST_F(SL(CheckTask), HostileCellsStayText)
{
    // 32767 characters is the most an Excel cell can hold, so this text has to survive saving at
    // full length.
    const QString huge = QString(32767, QChar(0x0416));
    const QJsonObject spec{{"user", rows({analogRow({{"Name3", "=SUM(A1:A2)"}, {"Name4", "+1"}, {"Name5", huge}})})}};
    run(kS7, spec);
    EXPECT_TRUE(book.value("user").toObject().value("formulas").toArray().isEmpty());
    EXPECT_TRUE(book.value("system").toObject().value("formulas").toArray().isEmpty());
    // Text that starts like a formula is written back with a leading apostrophe, so it stays a
    // string when the workbook is opened; the formula lists above are empty for both sheets.
    EXPECT_EQ(cell(book, "user", "G4"), QStringLiteral("'=SUM(A1:A2)"));
    EXPECT_EQ(cell(book, "user", "H4"), QStringLiteral("'+1"));
    EXPECT_EQ(cell(book, "user", "I4").size(), 32767);
    // The huge part pushes the full name past its 255 characters, which gives the one warning for
    // the row.
    EXPECT_EQ(recorder->withCode(209).size(), 1);
}

TEST_F(SL(CheckTask), EmptyUnopenableAndMisnamedFiles)
{
    // The spec is empty, so the file comes from prepare: opening it for writing creates it with
    // zero bytes, and it is closed when the lambda ends.
    EXPECT_FALSE(run(kS7, QJsonObject(), [this](DownloadModel& m) {
        QFile f(m.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }));
    EXPECT_EQ(recorder->withText(QStringLiteral("Файл %1 имеет нулевой размер").arg(kS7)).size(), 1);

    // This file has content, so it passes the size test and fails only on opening. Reading it back
    // with openpyxl would fail too, hence the false at the end.
    EXPECT_FALSE(run(kS7, QJsonObject(), [](DownloadModel& m) {
        QFile f(m.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no workbook");
    }, false));
    ASSERT_EQ(recorder->errors().size(), 1) << dump().toStdString();
    // Only the start is compared, because the text after the colon is the reason given for the
    // failed opening.
    EXPECT_TRUE(recorder->errors().at(0).msg.startsWith(QStringLiteral("Не удалось открыть файл %1: ").arg(kS7)))
        << dump().toStdString();

    // The workbook itself is good here; the file name lacks the parts the rows are compared with.
    // The verdict comes last, after the single findings.
    EXPECT_FALSE(run(QStringLiteral("workbook.xlsx"), QJsonObject{{"user", rows({analogRow()})}}));
    EXPECT_EQ(recorder->errors().size(), 8) << dump().toStdString();
    EXPECT_EQ(recorder->errors().last().msg, QStringLiteral("Таблица не соответствует требуемому формату!"));
}

TEST_F(SL(CheckTask), NumbersWrittenAsNumbersAreReadInAnyLocale)
{
    QJsonObject r = analogRow();
    // The text values are taken out so that P4 and S4 hold real numeric cells. A fraction is used
    // because a decimal comma in the locale would otherwise turn 5.5 into a text that does not
    // parse.
    r.remove("ValueMax");
    r.remove("LL_Alarm");
    const QJsonObject spec{{"user", rows({r})}, {"userCells", QJsonObject{{"P4", 5.5}, {"S4", 0.5}}}};
    EXPECT_TRUE(run(kS7, spec)) << dump().toStdString();
    EXPECT_TRUE(recorder->findings.isEmpty()) << dump().toStdString();
}

// A sheet whose rows reach past what a check can work through is refused from its used range
// before any row is touched (it used to be worked through for minutes until the workbook engine
// refused a cell): the message names the sheet, its rows and the bound, and the file stays as it
// was.
TEST_F(SL(CheckTask), SheetsOfMoreRowsThanACheckCanHoldAreRefusedAtOnce)
{
    struct Case {
        const char* cells;
        const char* sheet;
    };
    const Case cases[] = {{"userCells", "Перечень тегов"}, {"systemCells", "Служебные данные"}};
    // One row more than allowed: the rows below the header number lastRow - HeaderSheetRow, which
    // is maxDataRows() + 1.
    const int lastRow = DownloadModel::maxDataRows() + HeaderSheetRow + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // A single blank in column K of the last row is enough to stretch the used range; the rows
        // between stay empty. The bound is tried on the user and the system sheet in turn.
        const QJsonObject spec{{"user", rows({analogRow()})},
                               {QString::fromLatin1(c.cells), QJsonObject{{QStringLiteral("K%1").arg(lastRow), " "}}}};
        QByteArray before;
        // The bytes are taken after the workbook is made and before check() starts, to be compared
        // with the file afterwards.
        EXPECT_FALSE(run(kS7, spec, [&](DownloadModel& m) {
            QFile f(m.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }, false));
        const QString expected = QStringLiteral("Закладка \"%1\". В таблице %2 строк, а обработать можно не более %3: "
                                                "удалите лишние строки")
                                     .arg(QString::fromUtf8(c.sheet))
                                     .arg(lastRow - HeaderSheetRow)
                                     .arg(DownloadModel::maxDataRows());
        ASSERT_EQ(recorder->errors().size(), 1) << dump().toStdString();
        EXPECT_EQ(recorder->errors().at(0).msg, expected);
        EXPECT_FALSE(recorder->logged(QStringLiteral("Проверка заголовка таблицы...")));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "the refused workbook is not saved";
    }
}
