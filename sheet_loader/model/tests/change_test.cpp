// A second download's row update and the pairing of an input with its parameter, on the real data
// server: records are read back through their handles after each step.
#include "sheet_loader/model/tests/tagbook.h"

#include "core/lists/describeinputlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/plugin/projectconfig.h"
#include "core/types/gidsource.h"

#include <gtest/gtest.h>

using namespace sheettest;
using namespace sheetloader;

namespace {

// The base name ends in "_DB12", the block that the module is named after in SetUp.
const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");
// The module's address in the form of an input GID. Both inputs below share its first two numbers,
// which makes them inputs of this module.
const GID_Input kModule(1, 1, 0xFFFF);
const GID_Input kInput(1, 1, 0);
const GID_Input kOtherInput(1, 1, 1);
const GID_Par kParameter(0, 1);
const GID_Par kOtherParameter(0, 2);

// Fixture that runs a download model over a one-row workbook against server records created
// beforehand. SetUp makes the records, openRow builds the model on top of them, and the tests call
// the model and read the records back by GID. A test that needs a second workbook must reset the
// model's lists and release the model before calling openRow again.
class ChangeTag : public kindstest::KindsTest {
protected:
    // Device, module and inputs are added parent first. The names are deliberately unlike those in
    // the rows, so an update shows and a refused one can be proved by the old name still being
    // there. Type 851 is the analog input type.
    void SetUp() override
    {
        KindsTest::SetUp();
        ASSERT_NE(addComplex(1, "PLC1", CGID_IUDevice()), nullptr);
        ASSERT_NE(addModule(1, 1, "DB12"), nullptr);
        ASSERT_NE(addInput(1, 1, 0, "старое имя", EInterface(851)), nullptr);
        ASSERT_NE(addInput(1, 1, 1, "другой вход", EInterface(851)), nullptr);
        ASSERT_NE(addParameter(0, 1, "старый параметр", "OLD"), nullptr);
        ASSERT_NE(addParameter(0, 2, "другой параметр", "OTHER"), nullptr);
    }
    void TearDown() override
    {
        // The lists are dropped before the model, and both before the base class tears down the
        // server they work on. A test may already have released the model, hence the check.
        if (open) {
            open->model->resetLists();
            open.reset();
        }
        KindsTest::TearDown();
    }

    // A workbook of one row whose system sheet the content check would have filled.
    void openRow(const QJsonObject& user, const QJsonObject& system)
    {
        // Calling emplace destroys a model still held here, without the resetLists call that the
        // tests make first.
        open.emplace(kFile, QJsonObject{{"user", rows({user})}, {"system", rows({system})}});
        DownloadModel& m = *open->model;
        m.setProjectType(ProjectConfig::TypeProjectServerConfiguration);
        m.setModule(kModule);
        // The input list is bound to the module's record, so that record must exist by now. The
        // model takes ownership of both lists.
        m.setLists(std::make_unique<DescribeInputList>(DescribeModule::find(GID_Module(kModule))),
                   std::make_unique<DescribeParameterList>());
    }
    // Counts lines since the log was last cleared, so a test that wants only the effect of its
    // next call clears the log first.
    std::size_t logLines(const QString& prefix) const
    {
        std::size_t n = 0;
        for (const LogLine& l : open->recorder->log)
            n += l.text.startsWith(prefix) ? 1 : 0;
        return n;
    }

    std::optional<OpenModel> open;
};

QJsonObject analogSystem()
{
    return row({{"ID", "INT TT101"}, {"Type", "аналоговый"}, {"DataType", "INT"},
                {"Name", "ЦЕХ-1. АГРЕГАТ-2. Температура. TT101"}});
}

} // namespace

TEST_F(ChangeTag, AnalogRowBringsInputAndParameterInLineAndPairsThem)
{
    // The address is given as a bit although the data type is INT, the limits use decimal commas,
    // and one option is to be dropped while the other stays. L_Alarm and H_Alarm are not set here,
    // which the border checks below rely on.
    openRow(analogRow({{"PlcAddressDB", "DBX10.0"}, {"Options", "/scale=1.0 /period_polling=1000"}, {"ValueUnits", "м2"},
                       {"LL_Alarm", "1,5"}, {"HH_Alarm", "90"}, {"ValueMin", "-10,5"}, {"ValueMax", "120"}}),
            analogSystem());
    open->model->changeTag(FirstRow, kInput, kParameter);
    EXPECT_TRUE(open->recorder->errors().isEmpty()) << open->recorder->dump().toStdString();

    const DescribeInput input = DescribeInput::find(kInput);
    ASSERT_TRUE(input.isValid());
    EXPECT_EQ(input.name(), QStringLiteral("ЦЕХ-1. АГРЕГАТ-2. Температура. TT101"));
    EXPECT_EQ(input.extType(), QStringLiteral("INT"));
    // An INT is read as a word, so the bit address DBX10.0 becomes DBW10: the byte offset 10 stays
    // and the bit number goes.
    EXPECT_EQ(input.extAddress(), QStringLiteral("DBW10"));
    EXPECT_FALSE(input.options().contains(QStringLiteral("scale")));
    EXPECT_TRUE(input.options().contains(QStringLiteral("period_polling")));
    EXPECT_EQ(input.gidParameter(), kParameter);
    EXPECT_TRUE(input.isEnableWork());
    // The option was written as "/scale=1.0" but is reported as "/scale=1", and the row is the
    // 1-based sheet row, FirstRow + 1 = 4.
    EXPECT_TRUE(open->recorder->logged(QStringLiteral("Удалил опцию '/scale=1' в строке 4")));
    // The corrected address is also written back to the user sheet, not just to the input record.
    EXPECT_EQ(open->model->userText(PlcAddressDB, FirstRow), QStringLiteral("DBW10"));

    const DescribeParameter parameter = DescribeParameter::find(kParameter);
    ASSERT_TRUE(parameter.isValid());
    EXPECT_TRUE(parameter.isAnalog());
    EXPECT_EQ(parameter.shortName(), QStringLiteral("TT101"));
    EXPECT_EQ(parameter.units(), QStringLiteral("м²"));
    // Pairing is checked from both ends: the input names the parameter above, and here the
    // parameter names the input as its source.
    EXPECT_EQ(parameter.gidSource(), GID_Source(kInput));
    EXPECT_TRUE(parameter.isEnableWork());
    const PropertyAnalogParameter analog = parameter.propertyAnalog();
    EXPECT_DOUBLE_EQ(analog.minViewport(), -10.5);
    EXPECT_DOUBLE_EQ(analog.maxViewport(), 120.0);
    EXPECT_EQ(analog.precision(), 1);
    EXPECT_TRUE(analog.isActivedBorderLL());
    // Each border has its own active flag, so a border switched off reads as 0.0 without being a
    // limit of zero.
    EXPECT_FALSE(analog.isActivedBorderL());
    EXPECT_FALSE(analog.isActivedBorderH());
    EXPECT_TRUE(analog.isActivedBorderHH());
    EXPECT_DOUBLE_EQ(analog.borderLL(), 1.5);
    EXPECT_DOUBLE_EQ(analog.borderH(), 0.0);
    EXPECT_EQ(logLines(QStringLiteral("Изменил свойства входа GID")), 1u);
    EXPECT_EQ(logLines(QStringLiteral("Изменил свойства аналогового параметра GID")), 1u);

    // The same row again: nothing differs, nothing is written or logged.
    open->recorder->log.clear();
    open->model->changeTag(FirstRow, kInput, kParameter);
    // The shorter prefix covers the input line and the parameter line at once, so neither record
    // may have been written again.
    EXPECT_EQ(logLines(QStringLiteral("Изменил")), 0u) << open->recorder->dump().toStdString();
    EXPECT_TRUE(open->recorder->findings.isEmpty());
}

TEST_F(ChangeTag, DiscreteDisplayFormatAndCaptionRules)
{
    // A display format in the units cell makes the captions the plain digits "0" and "1", and the
    // format itself is kept as the parameter's units.
    openRow(discreteRow({{"ValueUnits", "hex16"}}),
            row({{"Type", "дискретный"}, {"DataType", "BOOL"}, {"Name", "ЦЕХ-1. АГРЕГАТ-2. Насос. XS1"}}));
    open->model->changeTag(FirstRow, kInput, kParameter);
    DescribeParameter parameter = DescribeParameter::find(kParameter);
    ASSERT_TRUE(parameter.isDiscrete());
    EXPECT_EQ(parameter.units(), QStringLiteral("hex16"));
    PropertyDiscreteParameter discrete = parameter.propertyDiscrete();
    ASSERT_EQ(discrete.count(), 2u);
    EXPECT_EQ(discrete.item(0).caption, QStringLiteral("0"));
    EXPECT_EQ(discrete.item(1).caption, QStringLiteral("1"));
    EXPECT_EQ(discrete.item(1).state, StateObject(StateObject::Normal));
    // A discrete input keeps its bit address as written.
    EXPECT_EQ(DescribeInput::find(kInput).extAddress(), QStringLiteral("DBX1.0"));

    // With the units cleared, the captions come from texts again. The same model is reused, so
    // this also covers an update of a parameter that already is discrete.
    open->model->setUserText(ValueUnits, FirstRow, QString());
    open->model->setUserText(Value0, FirstRow, QStringLiteral("закрыт"));
    open->model->setUserText(Status1, FirstRow, QStringLiteral("X"));
    open->model->changeTag(FirstRow, kInput, kParameter);
    parameter = DescribeParameter::find(kParameter);
    discrete = parameter.propertyDiscrete();
    EXPECT_EQ(parameter.units(), QString());
    // The cell holds "закрыт"; the first letter is raised on the way into the record.
    EXPECT_EQ(discrete.item(0).caption, QStringLiteral("Закрыт"));
    EXPECT_EQ(discrete.item(1).caption, QStringLiteral("Вкл"));
    // A status that names no state leaves the item's state.
    EXPECT_EQ(discrete.item(1).state, StateObject(StateObject::Normal));
}

TEST_F(ChangeTag, UnknownKindStopsBeforeAnyRecordAndForeignParameterIsRefused)
{
    // The trailing blank matters: kind texts are compared without trimming, so "аналоговый " is
    // unknown and its input type is -1.
    openRow(analogRow(), row({{"Type", "аналоговый "}, {"Name", "x"}}));
    open->model->changeTag(FirstRow, kInput, kParameter);
    ASSERT_EQ(open->recorder->errors().size(), 1);
    EXPECT_EQ(open->recorder->errors().at(0).msg, QStringLiteral("Неизвестный тип входа"));
    EXPECT_EQ(open->recorder->errors().at(0).row, 4);
    // The old name proves that the row was refused before the input was touched.
    EXPECT_EQ(DescribeInput::find(kInput).name(), QStringLiteral("старое имя"));
    open->model->resetLists();
    open.reset();

    // A parameter whose source is an input of another module is not taken over.
    ASSERT_NE(addModule(1, 2, "DB13"), nullptr);
    ASSERT_NE(addInput(1, 2, 0, "чужой вход", EInterface(851)), nullptr);
    openRow(analogRow(), analogSystem());
    {
        // This temporary list exists only to store the changed source on the server, and the block
        // ends its life before the model runs.
        DescribeParameterList list;
        DescribeParameter other = DescribeParameter::find(kOtherParameter);
        other.setGidSource(GID_Input(1, 2, 0));
        ASSERT_TRUE(list.update(other));
    }
    open->model->changeTag(FirstRow, kInput, kOtherParameter);
    ASSERT_EQ(open->recorder->errors().size(), 1) << open->recorder->dump().toStdString();
    EXPECT_EQ(open->recorder->errors().at(0).msg,
              QStringLiteral("В строке 4 параметр GID %1 <другой параметр> принадлежит другому источнику").arg(kOtherParameter.toString()));
    // The refusal must leave the parameter with its first owner.
    EXPECT_EQ(DescribeParameter::find(kOtherParameter).gidSource(), GID_Source(GID_Input(1, 2, 0)));

    // A client project creates nothing.
    open->recorder->findings.clear();
    // The findings of the refused row were cleared just above, so the single error counted below
    // belongs to this call.
    open->model->setProjectType(ProjectConfig::TypeProjectClient);
    open->model->changeTag(FirstRow, kInput, kParameter);
    ASSERT_EQ(open->recorder->errors().size(), 1);
    EXPECT_EQ(open->recorder->errors().at(0).msg, QStringLiteral("Тип проекта не предусматривает создание входа"));
}

// The steps build on each other, because every call starts from the links the previous one left;
// moving or removing one changes what the later ones expect. The result is true when a call
// changed something, with one exception noted near the end.
TEST_F(ChangeTag, PairingCases)
{
    openRow(analogRow(), analogSystem());
    DownloadModel& m = *open->model;
    // Not yet paired: both point at each other afterwards.
    EXPECT_TRUE(m.connectInputParameter(qMakePair(kInput, kParameter)));
    EXPECT_EQ(DescribeParameter::find(kParameter).gidSource(), GID_Source(kInput));
    EXPECT_EQ(DescribeInput::find(kInput).gidParameter(), kParameter);
    // Already paired: nothing is written.
    EXPECT_FALSE(m.connectInputParameter(qMakePair(kInput, kParameter)));
    // The parameter moves to another input; the first input still names it (it is not touched).
    EXPECT_TRUE(m.connectInputParameter(qMakePair(kOtherInput, kParameter)));
    EXPECT_EQ(DescribeParameter::find(kParameter).gidSource(), GID_Source(kOtherInput));
    EXPECT_EQ(DescribeInput::find(kOtherInput).gidParameter(), kParameter);
    EXPECT_EQ(DescribeInput::find(kInput).gidParameter(), kParameter);

    // Input gone: the parameter loses its source and stops working.
    EXPECT_TRUE(m.connectInputParameter(qMakePair(GID_Input(1, 1, 77), kParameter)));
    // No input 77 was created, so the parameter is the only side left to correct.
    EXPECT_TRUE(DescribeParameter::find(kParameter).gidSource().isEmpty());
    EXPECT_FALSE(DescribeParameter::find(kParameter).isEnableWork());
    // The source is already empty and the parameter already stopped, so the repeat has nothing to
    // write.
    EXPECT_FALSE(m.connectInputParameter(qMakePair(GID_Input(1, 1, 77), kParameter)));

    // Parameter gone, and the input named one that still takes it as source: both are undone.
    EXPECT_TRUE(m.connectInputParameter(qMakePair(kInput, kOtherParameter)));
    // No parameter 99 exists. The input is therefore cleared, and so is kOtherParameter, which is
    // found through the link the input still holds.
    EXPECT_TRUE(m.connectInputParameter(qMakePair(kInput, GID_Par(0, 99))));
    EXPECT_TRUE(DescribeParameter::find(kOtherParameter).gidSource().isEmpty());
    EXPECT_FALSE(DescribeParameter::find(kOtherParameter).isEnableWork());
    EXPECT_TRUE(DescribeInput::find(kInput).gidParameter().isEmpty());
    EXPECT_FALSE(DescribeInput::find(kInput).isEnableWork());
    // Even when it was so already.
    EXPECT_TRUE(m.connectInputParameter(qMakePair(kInput, GID_Par(0, 99))));
    // Neither exists.
    EXPECT_FALSE(m.connectInputParameter(qMakePair(GID_Input(1, 1, 77), GID_Par(0, 99))));
    EXPECT_TRUE(open->recorder->errors().isEmpty()) << open->recorder->dump().toStdString();
}

TEST_F(ChangeTag, OpcAddressCaptionLimitAndKindChange)
{
    // An OPC tag's input reads the item named by ShortName; PlcAddressDB holds the server.
    openRow(analogRow({{"PlcDB", "OPC"}, {"PlcAddressDB", "10.0.0.1@Server"}, {"ShortName", "Line.Temp"}, {"Options", ""}}),
            analogSystem());
    open->model->changeTag(FirstRow, kInput, kParameter);
    EXPECT_EQ(DescribeInput::find(kInput).extAddress(), QStringLiteral("Line.Temp"));
    open->model->resetLists();
    open.reset();

    // A caption the field cannot hold whole does not by itself make a write; one it holds does.
    const QJsonObject discreteSystem = row({{"Type", "дискретный"}, {"DataType", "BOOL"}, {"Name", "ЦЕХ-1. Насос. XS1"}});
    openRow(discreteRow(), discreteSystem);
    // The first update brings the records in line with the row, and the log is then cleared so
    // that the counts below show caption changes alone.
    open->model->changeTag(FirstRow, kInput, kParameter);
    open->recorder->log.clear();
    // This text has 10 characters and the one tried next has 9. The longer does not fit whole, so
    // it triggers no write; the shorter fits and is stored unchanged.
    open->model->setUserText(Value0, FirstRow, QStringLiteral("Выключен10"));
    open->model->changeTag(FirstRow, kInput, kParameter);
    EXPECT_EQ(logLines(QStringLiteral("Изменил свойства дискретного параметра")), 0u) << open->recorder->dump().toStdString();
    open->model->setUserText(Value0, FirstRow, QStringLiteral("Выключен9"));
    open->model->changeTag(FirstRow, kInput, kParameter);
    EXPECT_EQ(logLines(QStringLiteral("Изменил свойства дискретного параметра")), 1u);
    EXPECT_EQ(DescribeParameter::find(kParameter).propertyDiscrete().item(0).caption, QStringLiteral("Выключен9"));
    open->model->resetLists();
    open.reset();

    // A parameter that was analog becomes a string parameter and is written.
    openRow(row({{"PlcDB", "DB12"}, {"PlcAddressDB", "DBB20"}, {"PlcType", "STRING[10]"}, {"ShortName", "ST1"}}),
            row({{"Type", "строковый"}, {"DataType", "STRING[10]"}, {"Name", "ЦЕХ-1. Марка. ST1"}}));
    // Guards the premise of this step: if the parameter were already a string, the kind change
    // would not be tested.
    ASSERT_TRUE(DescribeParameter::find(kParameter).isAnalog() || DescribeParameter::find(kParameter).isDiscrete());
    open->model->changeTag(FirstRow, kInput, kParameter);
    EXPECT_TRUE(DescribeParameter::find(kParameter).isString());
    // Exactly one line shows that the change of kind was enough to cause a write, and that it was
    // written once.
    EXPECT_EQ(logLines(QStringLiteral("Изменил свойства строкового параметра")), 1u);
    EXPECT_TRUE(open->recorder->errors().isEmpty()) << open->recorder->dump().toStdString();
}
