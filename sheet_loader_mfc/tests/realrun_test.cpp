// Loads and exports on the real data server: the records the loader makes and changes, and the
// sheets it leaves, read back by openpyxl.
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/modulelist.h"
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/pump.h"
#include "sheet_loader_mfc/model/xldocument.h"
#include "sheet_loader_mfc/tests/python.h"

#include "dataserver/store/tests/realserver.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/aids/descfinder.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

using sheetloader::Model;
using sheetloadertest::runPython;

namespace {

// The literals of this file are UTF-8 while the model and the records hold Windows-1251, so
// Cyrillic text passes through here before it is set or compared.
CString cp(const char* utf8) { return CString(cp1251::fromQString(QString::fromUtf8(utf8))); }
// The other way, for a record's fixed field. The search for the closing zero stops at the field's
// size, so a field filled to its last byte is not read past its end.
std::string utf8(const char* field, std::size_t size)
{
    return QString(cp1251::toQString(std::string_view(field, strnlen(field, size)))).toStdString();
}

// Collects the log texts of a model.
class Log final : public IObserver {
public:
    bool QueryGuid(const GUID&, void** out) override
    {
        *out = nullptr;
        return false;
    }
    // Nothing is counted: the log is a member of the fixture and outlives its attachment, which
    // TearDown ends.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override
    {
        void* p = nullptr;
        message->QueryGuid(IID_MvcCommand, &p);
        auto* cmd = static_cast<mvc::MvcCommand*>(p);
        types.push_back(cmd->GetTypeID());
        if (cmd->GetTypeID() == sheetloader::CmdInfo::m_nID)
            text += cp1251::toQString(static_cast<sheetloader::CmdInfo*>(cmd)->text.view()).toStdString();
        // Keeps the upper border of the last message only, so after several loads it belongs to
        // the latest one; -1 means that no borders were ever sent.
        if (cmd->GetTypeID() == sheetloader::CmdProgressBorders::m_nID)
            high = static_cast<sheetloader::CmdProgressBorders*>(cmd)->high;
    }
    // Counts since the test began: clearing the text does not clear the types, so the counts of
    // two loads add up.
    int count(unsigned type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
    std::vector<unsigned> types;
    std::string text;
    int high = -1;
};

// A sheet in the loader's layout written by openpyxl: argv[2] is a file with a JSON list of rows,
// each a map from key to value (numbers stay numbers).
const char* kWriteSheet = R"(
import json, sys, openpyxl
keys = ["plcAddress","plcNameInDB","plcType","Type","Name","ShortName","GidInput","GidParam","ValueMin","ValueMax",
        "ValueUnits","ValuePresition","HH_Alarm","H_Alarm","L_Alarm","LL_Alarm","Value0","Status0","Value1","Status1",
        "TypeLogicInput","Params"]
wb = openpyxl.Workbook(); ws = wb.active
for i, k in enumerate(keys):
    ws.cell(row=1, column=i + 1, value="d " + k)
    ws.cell(row=2, column=i + 1, value=k)
for r, row in enumerate(json.load(open(sys.argv[2], encoding="utf-8"))):
    for k, v in row.items():
        ws.cell(row=3 + r, column=keys.index(k) + 1, value=v)
wb.save(sys.argv[1])
)";

// The first sheet as JSON: per row from 3 a map key -> [value, fill rgb or null].
const char* kReadSheet = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
keys = [c.value for c in ws[2]]
rows = []
for r in range(3, ws.max_row + 1):
    row = {}
    for i, k in enumerate(keys):
        c = ws.cell(row=r, column=i + 1)
        if k is None: continue
        row[k] = [c.value, c.fill.fgColor.rgb if c.fill.patternType == "solid" else None, type(c.value).__name__]
    rows.append(row)
print(json.dumps({"keys": keys, "rows": rows, "header1": [c.value for c in ws[1]]}))
)";

// Gives each test a server session with one complex and one module, a model set to that module,
// and a record of every message box. Files are written and read by Python, records are looked up
// in the session, so neither check depends on the loader's own reading.
class RealRun : public ::testing::Test {
protected:
    // A failed assertion here skips the test's body, but gtest still calls TearDown, which is why
    // the model may be null there.
    void SetUp() override
    {
        session = std::make_unique<realserver::Session>();
        ASSERT_TRUE(session->ok()) << session->reason();
        complex = addComplex();
        ASSERT_NE(complex, nullptr);
        // 840 is the module type a load accepts; the entry checks below use 839 to be refused.
        module = addModule(complex, 840);
        ASSERT_NE(module, nullptr);
        model = Model::fromBytes({});
        // Attached before the settings are made, so the change messages of the next lines are in
        // the list too. The tests therefore count by type and never by the list's whole length.
        model->Attach(&log);
        CString gid;
        model->setModule(module->gid.String(gid));
        model->setCategory("1.0.0.0");
        win::clearMessageBoxRecord();
        // Every box is recorded and answered at once, so a run that asks something does not wait
        // for a user. The sink holds this fixture's address and must be taken out before the
        // fixture goes.
        win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back(r);
            return boxAnswer;
        });
    }
    void TearDown() override
    {
        // The order matters: first the sink that points into this object, then the model with its
        // observer, and the session last, so that the model is gone before the server is.
        win::setMessageBoxSink({});
        if (model) {
            model->Detach(&log);
            model->Release();
        }
        session.reset();
    }

    CDescribeOfComplex* addComplex()
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
        CDescribe* rec = session->add(CGID_List::GetGID_ListOfComplex(), image);
        // The image is only the pattern for the new record and is released here; the record handed
        // back is the one the session answered, with its ids filled in.
        CDescribe::ReleaseDescribe(image);
        return static_cast<CDescribeOfComplex*>(rec);
    }
    CDescribeOfModul* addModule(CDescribeOfComplex* c, int kind)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
        // The type is set on the image before it is added, so the record is in the list with its
        // type from the start.
        static_cast<CDescribeOfModul*>(image)->type = EInterface(kind);
        CDescribe* rec = session->add(c->gidListModule, image);
        CDescribe::ReleaseDescribe(image);
        return static_cast<CDescribeOfModul*>(rec);
    }
    // Reads the list anew at each call, so a test sees what the last load left. The tests take the
    // inputs by index and rely on the order in which the rows made them.
    std::vector<CDescribeOfInput*> inputsOf(CDescribeOfModul* m)
    {
        std::vector<CDescribeOfInput*> out;
        for (CDescribe* r : session->records(m->gidListInput))
            out.push_back(static_cast<CDescribeOfInput*>(r));
        return out;
    }
    // The parameters are in one list for the whole server, not one per module as the inputs are,
    // so this counts those of all modules.
    std::vector<CDescribeOfParameter*> parameters()
    {
        std::vector<CDescribeOfParameter*> out;
        for (CDescribe* r : session->records(CGID_List::GetGID_ListOfParameter()))
            out.push_back(static_cast<CDescribeOfParameter*>(r));
        return out;
    }
    std::vector<CDescribeOfArchive*> archives()
    {
        std::vector<CDescribeOfArchive*> out;
        for (CDescribe* r : session->records(CGID_List::GetGID_ListOfArchive()))
            out.push_back(static_cast<CDescribeOfArchive*>(r));
        return out;
    }
    std::string file(const char* name) { return testenv::root() + "/" + name; }
    void writeSheet(const std::string& path, const QJsonArray& rows)
    {
        // Through a file: a row of long cells is more than one argument may carry.
        QFile json(QString::fromStdString(path + ".json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
        json.close();
        runPython(kWriteSheet, {QString::fromStdString(path), json.fileName()});
    }
    // Each cell comes back as an array: 0 is the value, 1 the fill colour or null, 2 the name of
    // the value's Python type. Index 0 of the rows is row 3 of the sheet. When the script fails,
    // the object is empty and the failure is already reported.
    QJsonObject readSheet(const std::string& path)
    {
        return QJsonDocument::fromJson(runPython(kReadSheet, {QString::fromStdString(path)})).object();
    }
    // The load runs to its end within this call, so records, boxes and file can be checked as soon
    // as it returns.
    void load(const std::string& path)
    {
        model->setFileName(CString(cp1251::fromQString(QString::fromStdString(path))));
        model->loadFromWorkbook();
    }
    void exportTo(const std::string& path)
    {
        model->setFileName(CString(cp1251::fromQString(QString::fromStdString(path))));
        model->exportToWorkbook();
    }

    std::unique_ptr<realserver::Session> session;
    CDescribeOfComplex* complex = nullptr;
    CDescribeOfModul* module = nullptr;
    Model* model = nullptr;
    Log log;
    std::vector<win::MessageBoxRequest> boxes;
    int boxAnswer = IDYES;
};

// A complete analog row. It has no GidInput and GidParam, so a load has to make both records. The
// low border is a text with a decimal comma on purpose, and H_Alarm and LL_Alarm are left out to
// show that a missing border stays switched off.
QJsonObject analogRow(const char* name)
{
    return QJsonObject{{"Type", "аналоговый"}, {"Name", name}, {"ShortName", "кр"}, {"ValueMin", 0}, {"ValueMax", 100},
                       {"ValueUnits", "°C"}, {"ValuePresition", 2}, {"HH_Alarm", 90}, {"L_Alarm", "10,5"},
                       {"plcAddress", "DB1.DBD0"}, {"plcNameInDB", "temp"}, {"plcType", "REAL"}, {"Params", "p=1"}};
}
// A complete discrete row, again without ids: two states with a caption and a status each, and the
// inverse logic.
QJsonObject discreteRow(const char* name)
{
    return QJsonObject{{"Type", "дискретный"}, {"Name", name}, {"ShortName", "кл"}, {"Value0", "закрыт"}, {"Status0", "Н"},
                       {"Value1", "открыт"}, {"Status1", "А"}, {"TypeLogicInput", "инверсный"}, {"ValueUnits", "шт"}};
}

} // namespace

TEST_F(RealRun, EntryChecksShowTheirBoxesAndChangeNothing)
{
    model->setCategory("");
    // The file does not exist, and no box speaks of it: the category is checked before the
    // workbook is opened.
    load(file("none.xlsx"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Не корректный GID категории!\nОперация прервана."));

    model->setCategory("1.0.0.0");
    model->setModule("Модуль 9.9");
    load(file("none.xlsx"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Не корректный GID модуля!\nОперация прервана."));

    // This module does exist, so the check of its id passes and the one of its type has to refuse
    // it.
    CDescribeOfModul* other = addModule(complex, 839);
    ASSERT_NE(other, nullptr);
    CString gid;
    model->setModule(other->gid.String(gid));
    load(file("none.xlsx"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, QStringLiteral("Тип должен быть <Модуль смешанный универсальный>!\nОперация прервана."));
    // An export checks neither the category nor the module's type.
    EXPECT_TRUE(model->openRun(false));
    model->closeRun();
    EXPECT_EQ(boxes.size(), 3u);
}

// Five rows make three inputs and two parameters. The first two give one of each, the row with the
// unknown type and the row without ValueMax give nothing, and the last gives an input alone
// because its GidParam says no_param.
TEST_F(RealRun, ALoadCreatesInputsAndParametersAndWritesTheirIdsBack)
{
    const std::string path = file("load.xlsx");
    QJsonObject bad = analogRow("без типа");
    // Only the first letter differs from the known word: the type is compared with its letter
    // case.
    bad["Type"] = "Аналоговый";
    QJsonObject noRange = analogRow("без диапазона");
    noRange.remove("ValueMax");
    writeSheet(path, QJsonArray{analogRow("Температура"), discreteRow("Клапан"), bad, noRange,
                                QJsonObject{{"Type", "дискретный"}, {"Name", "Вход без параметра"}, {"GidParam", "no_param"}}});
    load(path);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();

    const std::vector<CDescribeOfInput*> inputs = inputsOf(module);
    // Asserted before the indexing below, which would otherwise run past the end; the log says
    // which row went wrong.
    ASSERT_EQ(inputs.size(), 3u) << log.text;
    const std::vector<CDescribeOfParameter*> params = parameters();
    ASSERT_EQ(params.size(), 2u) << log.text;

    const CDescribeOfInput* analogIn = inputs[0];
    const CDescribeOfParameter* analog = params[0];
    EXPECT_EQ(utf8(analogIn->name, sizeof analogIn->name), "Температура");
    EXPECT_EQ(static_cast<int>(analogIn->type), 851);
    // The names cross here: plcAddress goes into extName and plcNameInDB into extAddress.
    EXPECT_EQ(utf8(analogIn->extName, sizeof analogIn->extName), "DB1.DBD0");
    EXPECT_EQ(utf8(analogIn->extAddress, sizeof analogIn->extAddress), "temp");
    EXPECT_EQ(utf8(analogIn->options, sizeof analogIn->options), "p=1");
    EXPECT_TRUE(analogIn->isEnableWork());
    EXPECT_EQ(analog->type, 56u);
    EXPECT_EQ(analog->propertyAnalog.maxViewport, 100.0f);
    EXPECT_EQ(analog->propertyAnalog.precision, 2);
    // Only the borders whose cells are filled have their bit, 4 | 2 = 6; the empty H_Alarm and
    // LL_Alarm add none.
    EXPECT_EQ(analog->propertyAnalog.activeBorders, 4u | 2u) << "HH and L (10,5 with a comma)";
    // 10.5 has an exact float value, so the plain comparison holds.
    EXPECT_EQ(analog->propertyAnalog.borderL, 10.5f);
    EXPECT_EQ(utf8(analog->units, sizeof analog->units), "°C");
    // Bound to each other.
    EXPECT_EQ(analogIn->gidParameter, analog->gid);
    EXPECT_EQ(analog->gidInput, analogIn->gid);
    EXPECT_EQ(analog->gidListInput, module->gidListInput);

    const CDescribeOfInput* discreteIn = inputs[1];
    const CDescribeOfParameter* discrete = params[1];
    EXPECT_EQ(static_cast<int>(discreteIn->typeAction), 4099);
    EXPECT_EQ(discrete->type, 57u);
    // The mask keeps the low five bits, where the status "А" is stored as 5; the bits above them
    // are not part of this check.
    EXPECT_EQ(discrete->propertyLogic.items[1].state & 0x1F, 5);
    EXPECT_EQ(utf8(discrete->propertyLogic.items[0].caption, 10), "закрыт");
    // The archives are found again by their names, as Unicode.
    ASSERT_EQ(archives().size(), 2u);
    // One archive for each kind of parameter, in the order in which the rows first needed them.
    EXPECT_EQ(analog->gidArchive, archives()[0]->gid);
    EXPECT_EQ(utf8(archives()[0]->name, 60), "Аналоговые");
    EXPECT_EQ(utf8(archives()[1]->name, 60), "Дискретные");

    const QJsonArray rows = readSheet(path)["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    CString inputGid, paramGid;
    EXPECT_EQ(rows[0].toObject()["GidInput"].toArray()[0].toString().toStdString(),
              QString(cp1251::toQString(analogIn->gid.String(inputGid).view())).toStdString());
    EXPECT_EQ(rows[0].toObject()["GidParam"].toArray()[0].toString().toStdString(), analog->gid.String(paramGid).GetString());
    // The id has to be a text cell: a number there would not read back as the same id.
    EXPECT_EQ(rows[0].toObject()["GidParam"].toArray()[2].toString(), QStringLiteral("str"));
    // An unknown type is overwritten with question marks and filled with opaque yellow. The
    // missing ValueMax of the next row is filled only, and that row gets no id because no record
    // was made for it.
    EXPECT_EQ(rows[2].toObject()["Type"].toArray()[0].toString(), QStringLiteral("???"));
    EXPECT_EQ(rows[2].toObject()["Type"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    EXPECT_EQ(rows[3].toObject()["ValueMax"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    EXPECT_TRUE(rows[3].toObject()["GidInput"].toArray()[0].isNull());
    // The no_param row made its input only; its GidParam cell is marked.
    EXPECT_FALSE(rows[4].toObject()["GidInput"].toArray()[0].isNull());
    EXPECT_EQ(rows[4].toObject()["GidParam"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    // Every row makes a step, the refused ones too. The upper border also counts the two header
    // rows: 5 + 2 = 7.
    EXPECT_EQ(log.count(sheetloader::CmdProgressStep::m_nID), 5);
    EXPECT_EQ(log.count(sheetloader::CmdProgressEnd::m_nID), 1);
    EXPECT_EQ(log.high, 7);

    // A second load of the same sheet finds its records and adds none.
    load(path);
    // The sheet now carries the ids written by the first load, so its rows are found instead of
    // made again; the two refused rows are refused once more.
    EXPECT_EQ(inputsOf(module).size(), 3u);
    EXPECT_EQ(parameters().size(), 2u);
    EXPECT_EQ(archives().size(), 2u);
}

TEST_F(RealRun, AWordInValueMinEndsTheRunAndTheRowsAboveKeepTheirIds)
{
    const std::string path = file("word.xlsx");
    QJsonArray rows;
    for (int i = 0; i < 6; ++i)
        rows.append(analogRow(QStringLiteral("Т%1").arg(i).toUtf8().constData()));
    QJsonObject word = analogRow("слово");
    // The seventh row of the list, index 6, is row 3 + 6 = 9 of the sheet, and ValueMin is the
    // ninth key, column I. This is the cell I9 that is mended below.
    word["ValueMin"] = "слово";
    rows.append(word);
    rows.append(analogRow("после"));
    writeSheet(path, rows);
    load(path);
    EXPECT_EQ(inputsOf(module).size(), 6u);
    // The end message comes only from a run that reaches the last row, so an ended run leaves the
    // bar as it was.
    EXPECT_EQ(log.count(sheetloader::CmdProgressEnd::m_nID), 0) << "the bar stays shown";
    ASSERT_FALSE(boxes.empty()) << "the automation error is reported";
    const QJsonArray back = readSheet(path)["rows"].toArray();
    ASSERT_EQ(back.size(), 8);
    // The ids of the rows before the word must be in the saved file. Without them the next load
    // would make the same six inputs a second time.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(back[i].toObject()["GidInput"].toArray()[0].isNull()) << i;
    EXPECT_TRUE(back[6].toObject()["GidInput"].toArray()[0].isNull());
    // Loaded again after the word is mended: the six are found, two are added.
    runPython("import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1])\nwb.active['I9']=0\nwb.save(sys.argv[1])", {QString::fromStdString(path)});
    load(path);
    // The six rows above are found by their ids; the mended row and the one after it, which was
    // never reached, are new: 6 + 2 = 8.
    EXPECT_EQ(inputsOf(module).size(), 8u);
    EXPECT_EQ(parameters().size(), 8u);
}

// The report of a value that does not convert names the row the spreadsheet shows, the column's
// key and the cell, whichever of the numeric cells holds it.
TEST_F(RealRun, AValueThatIsNoNumberIsReportedWithItsRowAndColumn)
{
    struct Case {
        const char* key;
        const char* expected;
    };
    // The word is always in the second row, which is row 4 under the two header rows. The letters
    // follow the list of keys: ValueMin is the 9th, I, ValueMax the 10th, J, and ValuePresition
    // the 12th, L.
    const Case cases[] = {
        {"ValueMin", "Строка 4, колонка ValueMin (I4): Несоответствие типа: \"слово\" не число."},
        {"ValueMax", "Строка 4, колонка ValueMax (J4): Несоответствие типа: \"слово\" не число."},
        {"ValuePresition", "Строка 4, колонка ValuePresition (L4): Несоответствие типа: \"слово\" не число."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string path = file((std::string("notanumber_") + c.key + ".xlsx").c_str());
        QJsonObject word = analogRow("слово");
        word[QString::fromLatin1(c.key)] = "слово";
        writeSheet(path, QJsonArray{analogRow("до"), word});
        // Boxes of the case before are dropped, so that exactly one belongs to this load. The
        // records are not dropped; the module gains an input with each case.
        boxes.clear();
        load(path);
        ASSERT_EQ(boxes.size(), 1u) << log.text;
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.expected));
    }
}

TEST_F(RealRun, IdsOutsideTheModuleAreRefusedAndMarked)
{
    // Records of another module, and a text whose complex number does not fit its byte.
    CDescribeOfModul* other = addModule(complex, 840);
    ASSERT_NE(other, nullptr);
    // The model is pointed at the other module just long enough to make an input there. A run has
    // to be open for createInput and is closed before the model goes back to its own module.
    model->setModule([&] {
        CString g;
        return other->gid.String(g);
    }());
    ASSERT_TRUE(model->openRun(true));
    const CGID_Input foreign = model->createInput(851, sheetloader::InputTexts{cp("чужой"), {}, {}, {}, {}, {}});
    model->closeRun();
    ASSERT_FALSE(foreign.IsEmpty());
    CString g;
    model->setModule(module->gid.String(g));

    const std::string path = file("foreign.xlsx");
    CString foreignText;
    foreign.String(foreignText);
    QJsonObject a = analogRow("чужой вход");
    a["GidInput"] = cp1251::toQString(foreignText.view());
    QJsonObject wrap = analogRow("перенос");
    // If the complex number were cut to a byte, 256 + 1 would become 1 and the id would name the
    // module being loaded. It must be refused as it stands and not wrapped into a valid one.
    wrap["GidInput"] = QStringLiteral("Вход %1.%2.0").arg(256 + module->gid.GetIdComplex()).arg(module->gid.GetIdModule());
    writeSheet(path, QJsonArray{a, wrap});
    load(path);
    // A refused id does not fall back to making a new input: the row leaves no record at all.
    EXPECT_TRUE(inputsOf(module).empty());
    EXPECT_EQ(utf8(inputsOf(other)[0]->name, 256), "чужой") << "the other module's input is untouched";
    const QJsonArray back = readSheet(path)["rows"].toArray();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].toObject()["GidInput"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    EXPECT_EQ(back[1].toObject()["GidInput"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    EXPECT_NE(log.text.find("не относится к модулю"), std::string::npos);
}

TEST_F(RealRun, AnExportReadsBackAndLoadsBackWithoutChanges)
{
    const std::string first = file("first.xlsx");
    writeSheet(first, QJsonArray{analogRow("Давление"), discreteRow("Насос"),
                                 QJsonObject{{"Type", "аналоговый"}, {"Name", "Свободный"}, {"GidParam", "no_param"},
                                             {"ValueMin", 0}, {"ValueMax", 1}}});
    load(first);
    ASSERT_EQ(inputsOf(module).size(), 3u) << log.text;

    const std::string path = file("export.xlsx");
    // Emptied so that the search finds the lines of the export and not those of the load before
    // it.
    log.text.clear();
    exportTo(path);
    EXPECT_NE(log.text.find("Создание таблицы закончил"), std::string::npos) << log.text;
    const QJsonObject sheet = readSheet(path);
    // All 22 keys of the layout are written, used or not; index 21 is the heading above the last
    // one, Params.
    EXPECT_EQ(sheet["keys"].toArray().size(), 22);
    EXPECT_EQ(sheet["header1"].toArray()[21].toString(), QStringLiteral("Настроечные параметры входа"));
    const QJsonArray rows = sheet["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject analog = rows[0].toObject();
    EXPECT_EQ(analog["Name"].toArray()[0].toString(), QStringLiteral("Давление"));
    EXPECT_EQ(analog["ValueMax"].toArray()[0].toDouble(), 100.0);
    EXPECT_EQ(analog["HH_Alarm"].toArray()[0].toDouble(), 90.0);
    EXPECT_EQ(analog["L_Alarm"].toArray()[0].toDouble(), 10.5);
    // A border that is switched off must not come out as a number; a missing cell and an empty
    // text are both accepted.
    EXPECT_TRUE(analog["H_Alarm"].toArray()[0].isNull() || analog["H_Alarm"].toArray()[0].toString().isEmpty());
    EXPECT_EQ(analog["GidParam"].toArray()[2].toString(), QStringLiteral("str"));
    const QJsonObject discrete = rows[1].toObject();
    EXPECT_EQ(discrete["TypeLogicInput"].toArray()[0].toString(), QStringLiteral("инверсный"));
    EXPECT_EQ(discrete["Value1"].toArray()[0].toString(), QStringLiteral("открыт"));
    const QJsonObject unbound = rows[2].toObject();
    EXPECT_EQ(unbound["GidParam"].toArray()[0].toString(), QStringLiteral("no_param"));
    // This row gave no ShortName and has no parameter, so the export shows the input's own name
    // there.
    EXPECT_EQ(unbound["ShortName"].toArray()[0].toString(), QStringLiteral("Свободный"));

    // xlsx2csv reads it too.
    QProcess csv;
    csv.start(QStringLiteral("xlsx2csv"), {QString::fromStdString(path)});
    // The wait fails as well when the program cannot be started.
    ASSERT_TRUE(csv.waitForFinished(120000));
    EXPECT_TRUE(QString::fromUtf8(csv.readAllStandardOutput()).contains(QStringLiteral("Давление")));

    // Loaded back: nothing changes, nothing is added.
    log.text.clear();
    // The ids in the exported sheet lead back to the same records, and each value must read back
    // as the one stored. A value changed on its way through the sheet would show up as a line with
    // "Изменил".
    load(path);
    EXPECT_EQ(log.text.find("Изменил"), std::string::npos) << log.text;
    EXPECT_EQ(log.text.find("создан"), std::string::npos) << log.text;
    EXPECT_EQ(inputsOf(module).size(), 3u);
    EXPECT_EQ(parameters().size(), 2u);
    // Rows with a parameter carry their range and are not marked. (An unbound analog input has
    // no range to export, and the range check of its row marks the two cells.)
    const QJsonArray back = readSheet(path)["rows"].toArray();
    for (int i = 0; i < 2; ++i)
        for (const QString& key : {QStringLiteral("ValueMin"), QStringLiteral("ValueMax"), QStringLiteral("Name")})
            EXPECT_TRUE(back[i].toObject()[key].toArray()[1].isNull()) << i << key.toStdString();
}

TEST_F(RealRun, AnEditedSheetChangesTheRecordsAndYesToReuseClearsTheSheet)
{
    // Row 3 is the first data row; E is Name and M is HH_Alarm. Both edits go to a row whose ids
    // were written by the first load, so they must change records and not add any.
    const std::string path = file("edit.xlsx");
    writeSheet(path, QJsonArray{analogRow("Старое имя"), discreteRow("Клапан")});
    load(path);
    ASSERT_EQ(parameters().size(), 2u);
    runPython("import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1])\nws=wb.active\nws['E3']='Новое имя'\nws['M3']=95\nwb.save(sys.argv[1])",
              {QString::fromStdString(path)});
    log.text.clear();
    load(path);
    EXPECT_NE(log.text.find("Изменил свойства параметра <Новое имя>"), std::string::npos) << log.text;
    const CDescribeOfParameter* p = parameters()[0];
    EXPECT_EQ(utf8(p->name, sizeof p->name), "Новое имя");
    EXPECT_EQ(p->propertyAnalog.borderHH, 95.0f);
    // One Name cell feeds both records: the parameter and its input are renamed together.
    EXPECT_EQ(utf8(inputsOf(module)[0]->name, 256), "Новое имя");

    // The discrete row's record goes; the export over the old file (Yes) leaves one row.
    session->remove(module->gidListInput, inputsOf(module)[1]->idRecord);
    // The file exists, so the export asks about reusing it, and this is the only box of the whole
    // test. With Yes the old contents are cleared first; otherwise the removed valve's row would
    // remain below the single new one.
    boxAnswer = IDYES;
    exportTo(path);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(readSheet(path)["rows"].toArray().size(), 1);
}

TEST_F(RealRun, AStaleInputIdIsMarkedAndUnbindsNothing)
{
    const std::string path = file("stale.xlsx");
    writeSheet(path, QJsonArray{analogRow("Первое")});
    load(path);
    ASSERT_EQ(parameters().size(), 1u);
    // A copy, taken before the second load, because the record it comes from is what that load
    // might change.
    const CGID_Input boundTo = parameters()[0]->gidInput;
    runPython("import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1])\nws=wb.active\nws['E3']='Второе'\nwb.save(sys.argv[1])",
              {QString::fromStdString(path)});
    // From here the sheet and the parameter both still name an input that is gone.
    ASSERT_TRUE(session->remove(module->gidListInput, inputsOf(module)[0]->idRecord));
    load(path);
    const QJsonArray back = readSheet(path)["rows"].toArray();
    EXPECT_EQ(back[0].toObject()["GidInput"].toArray()[1].toString(), QStringLiteral("FFFFFF00"));
    const CDescribeOfParameter* p = parameters()[0];
    EXPECT_EQ(p->gidInput, boundTo) << "a row binds and unbinds only records it found";
    // The parameter's id in the row is good and the name was edited, yet nothing is taken over: a
    // stale input id stops the whole row. No new input takes the place of the lost one either.
    EXPECT_EQ(utf8(p->name, sizeof p->name), "Первое");
    EXPECT_TRUE(inputsOf(module).empty());
}

TEST_F(RealRun, HostileSheetsAreMarkedCutOrRefused)
{
    // Cells of 32,767 characters, a word in an integer cell, a stored dimension of the whole sheet.
    const std::string path = file("hostile.xlsx");
    // 32,767 characters are the most a spreadsheet cell can hold. The letter takes two bytes in
    // UTF-8 but one in Windows-1251, so characters and field bytes count alike below.
    const QString longText(32767, QChar(0x0416)); // "Ж"
    QJsonObject huge = analogRow("x");
    huge["Name"] = longText;
    huge["ShortName"] = longText;
    huge["ValueUnits"] = longText;
    huge["Params"] = longText;
    huge["plcAddress"] = longText;
    QJsonObject word = analogRow("слово в точности");
    word["ValuePresition"] = "два";
    writeSheet(path, QJsonArray{huge, word, analogRow("не дошли")});
    // Only the stated dimension is rewritten, to the largest sheet there is; the cells stay. The
    // archive is copied first because every entry is read from the copy while the new file is
    // written.
    runPython(R"(
import openpyxl, sys, zipfile, re, shutil
shutil.copy(sys.argv[1], sys.argv[1] + '.tmp')
zin = zipfile.ZipFile(sys.argv[1] + '.tmp'); zout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == 'xl/worksheets/sheet1.xml':
        data = re.sub(rb'<dimension ref="[^"]*"', b'<dimension ref="A1:XFD1048576"', data)
    zout.writestr(item, data)
zout.close()
)", {QString::fromStdString(path)});
    load(path);
    // The long row is taken with its texts cut to the fields; the word ends the run at its row.
    const std::vector<CDescribeOfInput*> inputs = inputsOf(module);
    ASSERT_EQ(inputs.size(), 1u) << log.text;
    // Each text is cut one byte short of its field, which leaves room for the closing zero: the
    // name of 256 bytes keeps 255 characters.
    EXPECT_EQ(strnlen(inputs[0]->name, sizeof inputs[0]->name), 255u);
    EXPECT_EQ(strnlen(inputs[0]->options, sizeof inputs[0]->options), 511u);
    EXPECT_EQ(strnlen(inputs[0]->extName, sizeof inputs[0]->extName), 31u);
    const CDescribeOfParameter* p = parameters()[0];
    EXPECT_EQ(strnlen(p->units, sizeof p->units), 15u);
    // Three data rows and two header rows give 5. Trusting the dimension would give over a million
    // rows to step through.
    EXPECT_EQ(log.high, 5) << "the rows as the cells give them, not as the dimension claims";
    EXPECT_EQ(log.count(sheetloader::CmdProgressEnd::m_nID), 0);
    ASSERT_FALSE(boxes.empty());
    const QJsonArray back = readSheet(path)["rows"].toArray();
    ASSERT_EQ(back.size(), 3);
    // The run ends at the second row but the workbook is still saved, so the finished row keeps
    // its id and the third, never reached, has none.
    EXPECT_FALSE(back[0].toObject()["GidInput"].toArray()[0].isNull()) << "the first row's id is saved";
    EXPECT_TRUE(back[2].toObject()["GidInput"].toArray()[0].isNull());
}

// The page and the model keep each other up to date: an edit goes to the model, a change of the
// model comes back into the page's state, and the listener hears of it. The page is a local, so it
// is gone before TearDown releases the model.
TEST_F(RealRun, TheFormPageMirrorsTheModelShowsTheRunAndRunsTheCommands)
{
    sheetloader::FormPage page(model);
    int feeds = 0;
    page.setListener([&](const sheetloader::FormState&) { ++feeds; });
    CString gid;
    module->gid.String(gid);
    EXPECT_EQ(page.state().moduleText, gid) << "the fields start from the model";
    EXPECT_EQ(page.state().moduleName, CString(module->name, static_cast<int>(strnlen(module->name, sizeof module->name))));

    page.onModuleEdited(cp("Модуль 77.77"));
    // The text goes into the model even though it names no module; the page only shows the error
    // in place of the name. The check that stops a run is made when the run starts.
    EXPECT_EQ(model->moduleGid(), cp("Модуль 77.77"));
    EXPECT_EQ(page.state().moduleName, cp("Некорректный GID модуля!"));
    // A change of the model comes back into the edits.
    model->setModule(gid);
    EXPECT_EQ(page.state().moduleText, gid);
    EXPECT_GT(feeds, 0);

    // A category chosen in its dialog goes to the model as its dotted text.
    const CGID_Categ category(1, 2, 3, 4);
    page.onCategoryChosen(&category);
    EXPECT_EQ(model->categoryGid(), CString("1.2.3.4"));
    EXPECT_EQ(page.state().categoryText, CString("1.2.3.4"));
    page.onCategoryChosen(nullptr);
    EXPECT_EQ(model->categoryGid(), CString("1.2.3.4"));

    // The file dialog: a path chosen, then a cancel. It takes a new name too (the file an
    // export is to write), where an open dialog would take existing files only.
    const std::string path = file("form.xlsx");
    win::setDialogSink([&](const win::DialogRequest& r) {
        EXPECT_EQ(r.caption, QStringLiteral("Выбор файла"));
        EXPECT_EQ(r.kind, win::DialogKind::AnyFile);
        win::DialogAnswer a;
        a.paths << QString::fromStdString(path);
        return a;
    });
    page.onChooseFile();
    // An answer without paths is a cancel; the path chosen before must survive it.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer(); });
    page.onChooseFile();
    win::setDialogSink({});
    EXPECT_EQ(page.state().fileName, CString(cp1251::fromQString(QString::fromStdString(path))));

    // The load command clears the log, fills it and shows the progress until its end.
    writeSheet(path, QJsonArray{analogRow("С формы")});
    std::vector<bool> shown;
    // The command returns after the bar is hidden again, so the only trace of its being shown is
    // in the states fed during the run. From here the listener collects that flag instead of
    // counting.
    page.setListener([&](const sheetloader::FormState& s) { shown.push_back(s.progressVisible); });
    // False here does not mean that the command was not known: the made-up 12345 below gets the
    // same answer. That the load ran is seen from its records and its log.
    EXPECT_FALSE(page.onCommand(sheetloader::FormPage::kCommandLoad));
    EXPECT_EQ(inputsOf(module).size(), 1u);
    const std::string logText = cp1251::toQString(page.state().log.view()).toStdString();
    // Searching backwards from position 0 tests whether the log begins with this line, which also
    // shows that it was cleared before the run.
    EXPECT_EQ(logText.rfind("Загрузка входов и параметров из таблицы...", 0), 0u) << logText;
    EXPECT_NE(logText.find("Загрузка входов и параметров из таблицы закончена\r\n."), std::string::npos);
    EXPECT_NE(std::find(shown.begin(), shown.end(), true), shown.end());
    EXPECT_FALSE(page.state().progressVisible);
    // One data row: the border is 1 + 2 header rows = 3, while the position counts the single step
    // made, so a finished load does not fill the bar.
    EXPECT_EQ(page.state().progressHigh, 3);
    EXPECT_EQ(page.state().progressPosition, 1);
    EXPECT_FALSE(page.onCommand(12345));

    // Clears the log and also puts the progress range back to 100.
    page.clearMessages();
    EXPECT_TRUE(page.state().log.IsEmpty());
    EXPECT_EQ(page.state().progressHigh, 100);
}

TEST_F(RealRun, TheModuleListShowsEveryModuleAndRemembersTheChoice)
{
    // Two complexes of three modules each (the fixture's complex already has one).
    auto name = [](CDescribeOfComplex* c, const char* utf8) {
        // Copies at most one byte less than the field, so the last byte of the field is left
        // alone.
        std::strncpy(c->name, cp(utf8).GetString(), sizeof c->name - 1);
    };
    name(complex, "Котельная");
    addModule(complex, 750);
    addModule(complex, 751);
    CDescribeOfComplex* second = addComplex();
    ASSERT_NE(second, nullptr);
    name(second, "Насосная");
    for (int i = 0; i < 3; ++i)
        addModule(second, 840);
    addComplex(); // without modules: no row

    const CString entry = "Software\\Ulvo\\Test\\CLSID_SheetLoader\\GID_1";
    {
        sheetloader::ModuleList list(entry);
        list.fill();
        // Three modules of the first complex and three of the second.
        ASSERT_EQ(list.rows().size(), 6u);
        for (const sheetloader::ModuleRow& row : list.rows())
            EXPECT_EQ(cp1251::toQString(row.text.view()).left(10), QStringLiteral("Комплекс <")) << row.text.GetString();
        // The texts are compared as Unicode and without letter case, as byte values would not
        // follow the alphabet; equal neighbours are allowed.
        for (std::size_t i = 1; i < list.rows().size(); ++i)
            EXPECT_LE(cp1251::toQString(list.rows()[i - 1].text.view()).compare(cp1251::toQString(list.rows()[i].text.view()),
                                                                               Qt::CaseInsensitive),
                      0);
        EXPECT_EQ(list.selected(), -1) << "nothing stored yet";
        EXPECT_FALSE(list.selectedModule());
        list.select(4);
        // The choice is kept only when it is stored. The list goes out of scope right after, so
        // the next one can know the choice from the registry alone.
        list.store();
    }
    sheetloader::ModuleList again(entry);
    again.fill();
    // What is stored is the module's id and not its index; the index is 4 again because the second
    // list has the same modules in the same order.
    ASSERT_EQ(again.selected(), 4) << "the stored module is selected again";
    const auto chosen = again.selectedModule();
    ASSERT_TRUE(chosen);
    CString text;
    chosen->String(text);
    EXPECT_EQ(cp1251::toQString(text.view()).left(6), QStringLiteral("Модуль"));
    // The form page takes the chosen module.
    sheetloader::FormPage page(model);
    page.onModuleChosen(&*chosen);
    EXPECT_EQ(model->moduleGid(), text);
    // The registry value, read with sqlite3 from the registry's database: REG_DWORD, little-endian.
    QProcess sqlite;
    // Reads the stored bytes past the registry functions, so that a mistake shared by writing and
    // reading would show. The query finds the value by its name alone.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QString::fromStdString(win::registryPath()),
                                             QStringLiteral("SELECT type, hex(data) FROM vals WHERE name = CAST('GidModule' AS BLOB);")});
    ASSERT_TRUE(sqlite.waitForFinished(120000));
    // 4 is REG_DWORD, and the low byte comes first: an id with the value 0x01020304 would read
    // 4|04030201. The upper case matches the digits that hex() prints.
    const DWORD word = chosen->AsValue();
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(),
              QStringLiteral("4|%1%2%3%4").arg(word & 0xFF, 2, 16, QLatin1Char('0')).arg((word >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                  .arg((word >> 16) & 0xFF, 2, 16, QLatin1Char('0')).arg(word >> 24, 2, 16, QLatin1Char('0')).toUpper());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, entry + "\\Custom", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof value;
    // The same value through the registry functions, under the key "Custom" that store adds below
    // the given entry.
    EXPECT_EQ(RegQueryValueExA(key, "GidModule", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, chosen->AsValue());
}

namespace {

// A window of the test thread standing for the loader's frame: it runs the form page's load on
// 32782 and notes what it hears, and whether a run was going on then.
struct FrameStandIn {
    sheetloader::FormPage* page = nullptr;
    // Counts the module's inputs at the moment a message arrives, which tells whether the first
    // load had already made its record.
    std::function<std::size_t()> inputs;
    struct Heard {
        UINT message;
        WPARAM wParam;
        bool inRun;
        std::size_t inputs;
    };
    std::vector<Heard> heard;
    std::vector<bool> notices;
};
// The window procedure reaches the test's object through this pointer. While it is null every
// message gets the default handling, so it is set before the window is made and cleared before it
// is destroyed.
FrameStandIn* g_standIn = nullptr;

LRESULT CALLBACK standInProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_standIn && message == WM_USER + 405) {
        // A list notice: it passes during a run.
        g_standIn->notices.push_back(sheetloader::PumpRun::current() != nullptr);
        return 0;
    }
    if (g_standIn && (message == WM_COMMAND || message == WM_SYSKEYDOWN || message == WM_USER + 402)) {
        // Noted before the load below is started: afterwards the count of inputs would include
        // that load's work, and the messages it serves would be listed ahead of the command
        // itself.
        g_standIn->heard.push_back({message, wParam, sheetloader::PumpRun::current() != nullptr, g_standIn->inputs()});
        if (message == WM_COMMAND && LOWORD(wParam) == sheetloader::FormPage::kCommandLoad)
            g_standIn->page->onCommand(sheetloader::FormPage::kCommandLoad);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

TEST_F(RealRun, ASecondLoadAltAAndTheCloseRequestDuringARunWaitForItsEnd)
{
    sheetloader::FormPage page(model);
    FrameStandIn standIn;
    standIn.page = &page;
    standIn.inputs = [&] { return inputsOf(module).size(); };
    g_standIn = &standIn;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = standInProc;
    wc.lpszClassName = "SheetLoaderRunProbe";
    RegisterClassExA(&wc);
    HWND frame = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);

    const std::string path = file("twice.xlsx");
    writeSheet(path, QJsonArray{analogRow("Дважды")});
    model->setFileName(CString(cp1251::fromQString(QString::fromStdString(path))));
    // What the engineer and the owner do while the load runs: a second load, Alt+A, the close.
    PostMessageA(frame, WM_COMMAND, sheetloader::FormPage::kCommandLoad, 0);
    // Bit 29 says that Alt is held down, and the low part is a repeat count of 1.
    PostMessageA(frame, WM_SYSKEYDOWN, 'A', (LPARAM(1) << 29) | 1);
    PostMessageA(frame, WM_USER + 402, 0, 0);
    PostMessageA(frame, WM_USER + 405, 0, 0);
    // Called directly, so the first load is under way while the four messages are in the queue.
    // Its pump lets the list notice through and holds the other three.
    page.onCommand(sheetloader::FormPage::kCommandLoad);
    EXPECT_TRUE(standIn.heard.empty()) << "nothing of it was served during the run";
    // Exactly one notice, heard inside the run. It shows that the pump did work; without it the
    // empty list above would prove little.
    EXPECT_EQ(standIn.notices, std::vector<bool>{true}) << "the run served the thread's other messages";
    ASSERT_EQ(inputsOf(module).size(), 1u);

    // After it, in their order, each outside any run: the second load found the first one's
    // input (the sheet carries its id) and changed it instead of adding one.
    MSG msg{};
    // Dispatching the command starts the second load inside this loop, and its run may meet the
    // other two in the queue, hold them and post them again. The loop ends with three heard or
    // with an empty queue, so a lost message fails the next check and does not hang the test.
    while (standIn.heard.size() < 3 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    ASSERT_EQ(standIn.heard.size(), 3u);
    EXPECT_EQ(standIn.heard[0].message, UINT(WM_COMMAND));
    EXPECT_EQ(standIn.heard[1].message, UINT(WM_SYSKEYDOWN));
    EXPECT_EQ(standIn.heard[2].message, UINT(WM_USER + 402));
    for (const auto& h : standIn.heard) {
        // None of the three may arrive inside a run, the second load's run included.
        EXPECT_FALSE(h.inRun) << h.message;
        EXPECT_EQ(h.inputs, 1u) << "the first load had ended";
    }
    // Still one input after two loads of the same row, since the second found the id that the
    // first had saved.
    EXPECT_EQ(inputsOf(module).size(), 1u);
    const std::string logText = cp1251::toQString(page.state().log.view()).toStdString();
    EXPECT_NE(logText.find("Загрузка входов и параметров из таблицы закончена"), std::string::npos) << logText;
    // Cleared first, because the object is a local and the window still gets messages while it is
    // destroyed.
    g_standIn = nullptr;
    DestroyWindow(frame);
}
