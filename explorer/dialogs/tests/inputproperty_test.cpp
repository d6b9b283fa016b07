// The input property dialog on the real data server with the test I/O driver: the main tab against
// the driver's configuration, outputs shown as inputs with write access, the receiver exchange after
// the input's own commit (seen through fresh lookups), and the debugging tab's generator and
// settings. The live values run on the shared in-memory data server (live_test.cpp).
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/tests/driverfixture.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/lists/describeinputlist.h"
#include "core/model/describedummy.h"
#include "core/model/describeparameter.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/parameterreference.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QXYSeries>

#include <chrono>
#include <memory>

using namespace dialogstest;

namespace {

// Works on the fixture's module with a configured driver. Inputs are appended through the module's
// list and parameters go directly into the store; after each Apply the tests look the records up
// again by gid, since the copies they hold may be older than the commit.
class InputProperty : public DriverDialogsTest {
protected:
    void SetUp() override
    {
        DriverDialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The dialogs save their tab and the chart's state under this group. Left over from
        // another test, they would break the checks of the default state; remove() takes the group
        // with all its keys.
        QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyInputDialog"));
    }
    // The record is only a draft: the input that counts is the one append() returns, with the gid
    // used for later lookups. Its validity is checked in open().
    DescribeInput addInput(DescribeInput::Type type, const char* name, const char* dataType)
    {
        DescribeInputDummy record;
        record.setType(type);
        record.setName(QString::fromUtf8(name));
        record.setExtAddress(QStringLiteral("DB1.0"));
        record.setExtType(QString::fromUtf8(dataType));
        record.setDeadbands(0.1f);
        record.setGidListOwner(m_module.gidListInput());
        return DescribeInputList(m_module).append(record);
    }
    // The gid is made of the station and the number, and the lookup spells the same pair as text,
    // "station.60" for number 60. The caller has to check the result, as a failed lookup is not
    // reported here.
    DescribeParameter addParameter(std::uint16_t number, bool analog)
    {
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                  [&](CDescribeOfParameter& r) {
                                      r.gid = CGID_Par(GID_Station::gidThisStation().toUINT(), number);
                                      r.type = analog ? CDescribeOfParameter::TypeAnalog
                                                      : CDescribeOfParameter::TypeDiscrete;
                                      r.SetName("P");
                                      r.SetShortName("P");
                                  });
        return DescribeParameter::find(GID_Par(QStringLiteral("%1.%2").arg(GID_Station::gidThisStation().toUINT()).arg(number)));
    }
    // Reports an invalid input but builds the dialog anyway; the caller owns it and ends it by
    // leaving the scope.
    static std::unique_ptr<PropertyInputDialog> open(const DescribeInput& input)
    {
        EXPECT_TRUE(input.isValid());
        auto d = std::make_unique<PropertyInputDialog>(input, nullptr);
        d->show();
        settle();
        return d;
    }
    static void clickApply(QWidget* d) { QTest::mouseClick(button(d, QDialogButtonBox::Apply), Qt::LeftButton); }
};

TEST_F(InputProperty, TheMainTabFollowsTheDriversConfiguration)
{
    const DescribeInput input = addInput(DescribeInput::Type::DiscreteInput, "Клапан", "bool");
    auto d = open(input);
    // The quoted word is the driver's own title for an input. The hostile driver tests show
    // 'Input' in this place when the configuration gives none.
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property 'Сигнал' \"Клапан\""));
    EXPECT_EQ(child<QTabWidget>(d.get(), "tabWidget")->currentIndex(), 0) << "no saved tab: the main one";
    EXPECT_EQ(child<ComboBoxDataType>(d.get(), "editDataType")->count(), 4);
    EXPECT_FALSE(child<QWidget>(d.get(), "comboBoxDataAccess")->isHidden());
    EXPECT_TRUE(child<QToolButton>(d.get(), "buttonChart")->isChecked()) << "the chart is shown by default";
    // 0.1f widened to a double is about 0.1000000015, so a plain comparison with the editor's 0.1
    // would mark an untouched dialog as modified.
    EXPECT_FALSE(d->isModifiedMark()) << "0.1 stored as a float equals 0.1 in the editor";
    EXPECT_TRUE(PropertyInputDialog::sameDeadband(0.1f, float(0.1)));
    // The tolerance must stay below a real edit: a difference of 0.0001 still counts as a change.
    EXPECT_FALSE(PropertyInputDialog::sameDeadband(0.1f, 0.1001f));
}

TEST_F(InputProperty, AnAnalogOutputIsShownAsAnInputWithWriteAccessAndKeepsItsKind)
{
    const DescribeInput input = addInput(DescribeInput::Type::AnalogOutput, "Задание", "float");
    auto d = open(input);
    // The stored kind is split over two controls: the type box says analog input and the access
    // box says write only. Apply has to join them again, and the unmarked dialog shows that the
    // split alone is no edit.
    EXPECT_EQ(child<ComboBoxInputType>(d.get(), "comboBoxType")->typeInput(), DescribeInput::Type::AnalogInput);
    EXPECT_TRUE(child<ComboBoxDataAccess>(d.get(), "comboBoxDataAccess")->isWriteOnly());
    EXPECT_TRUE(child<QDoubleSpinBox>(d.get(), "editDeadbands")->isHidden());
    EXPECT_FALSE(d->isModifiedMark());
    // With write access off, the same type box now means AnalogInput; switching it back on below
    // must restore AnalogOutput, so the conversion is tested in both directions.
    child<ComboBoxDataAccess>(d.get(), "comboBoxDataAccess")->setWriteOnly(false);
    EXPECT_TRUE(d->isModifiedMark());
    clickApply(d.get());
    settle();
    EXPECT_EQ(DescribeInput::find(input.gid()).type(), DescribeInput::Type::AnalogInput);
    child<ComboBoxDataAccess>(d.get(), "comboBoxDataAccess")->setWriteOnly(true);
    clickApply(d.get());
    settle();
    EXPECT_EQ(DescribeInput::find(input.gid()).type(), DescribeInput::Type::AnalogOutput);
}

TEST_F(InputProperty, AnUnfitDataTypeUnchecksTheInversionAndBlocksOk)
{
    DescribeInput input = addInput(DescribeInput::Type::DiscreteInput, "Клапан", "bool");
    // Stored before the dialog opens, because the dialog takes the inversion from the record. 4099
    // shows the box checked, and 4098, one less, is the action expected once it is unchecked.
    input.setTypeAction(EAction(4099));
    ASSERT_TRUE(input.update());
    auto d = open(input);
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxDataInverted")->isChecked());
    child<ComboBoxDataType>(d.get(), "editDataType")->setCurrentText(QStringLiteral("float"));
    EXPECT_FALSE(child<QCheckBox>(d.get(), "checkBoxDataInverted")->isVisible());
    EXPECT_TRUE(child<QLabel>(d.get(), "iconBadDataType")->isVisible());
    // The inversion must be dropped from the value as well, not just hidden with its check box;
    // otherwise 4099 would stay in force unseen.
    EXPECT_EQ(d->action(), 4098);
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    // Going back to a fitting type unblocks OK but does not bring the inversion back: it was
    // really cleared, and the user has to set it again.
    child<ComboBoxDataType>(d.get(), "editDataType")->setCurrentText(QStringLiteral("bool"));
    EXPECT_FALSE(child<QCheckBox>(d.get(), "checkBoxDataInverted")->isChecked());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(InputProperty, TheReceiverExchangeFollowsTheInputsCommit)
{
    const DescribeParameter first = addParameter(60, false);
    // Two parameters are needed, so that the second Apply has to release one receiver and take
    // another.
    const DescribeParameter second = addParameter(61, false);
    ASSERT_TRUE(first.isValid() && second.isValid());
    const DescribeInput input = addInput(DescribeInput::Type::DiscreteInput, "Клапан", "bool");
    auto d = open(input);
    child<ReceiverEditWidget>(d.get(), "editReceiver")->setGidParameter(first.gid());
    clickApply(d.get());
    settle();
    // The link is kept on both sides, the parameter's gid in the input and the input's gid in the
    // parameter. Both are read through fresh lookups after events have run, since the parameter is
    // written after the input.
    EXPECT_TRUE(DescribeInput::find(input.gid()).gidParameter() == first.gid());
    EXPECT_TRUE(DescribeParameter::find(first.gid()).gidSource() == GID_Source(input.gid()));

    child<ReceiverEditWidget>(d.get(), "editReceiver")->setGidParameter(second.gid());
    clickApply(d.get());
    settle();
    // A default GID_Source means no source. Without this release two parameters would name the
    // same input.
    EXPECT_TRUE(DescribeParameter::find(first.gid()).gidSource() == GID_Source()) << "the old one lost its source";
    EXPECT_TRUE(DescribeParameter::find(second.gid()).gidSource() == GID_Source(input.gid()));

    // An empty gid removes the receiver: the second parameter loses its source and the input its
    // parameter, with nothing put in their place.
    child<ReceiverEditWidget>(d.get(), "editReceiver")->setGidParameter(GID_Par());
    clickApply(d.get());
    settle();
    EXPECT_TRUE(DescribeParameter::find(second.gid()).gidSource() == GID_Source());
    EXPECT_TRUE(DescribeInput::find(input.gid()).gidParameter().isEmpty());
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
}

TEST_F(InputProperty, GeneratedValuesAreFiredAndTheTabSettingsPassToTheNextDialog)
{
    const DescribeInput input = addInput(DescribeInput::Type::DiscreteInput, "Клапан", "bool");
    {
        auto d = open(input);
        auto* generator = child<GeneratorWidget>(d.get(), "widgetGenerator");
        // Calls the slot by its name as if the generator had produced a value, so the test need
        // not wait for a timer. In the same thread the call is direct, and the editor can be read
        // at once: 0.5 appears with three decimals.
        QMetaObject::invokeMethod(d.get(), "generatorValueChanged", Q_ARG(double, 0.5));
        EXPECT_EQ(child<QLineEdit>(d.get(), "editNewValue")->text(), QStringLiteral("0.500"));
        ASSERT_NE(generator, nullptr);
        // Tab 1 and a hidden chart are both the opposite of the defaults, so the next dialog
        // cannot pass by merely starting fresh.
        child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(1);
        QTest::mouseClick(child<QToolButton>(d.get(), "buttonChart"), Qt::LeftButton);
        EXPECT_FALSE(d->chart()->isVisible());
    }
    // The first dialog is destroyed by now, so its settings must have been saved by the end of its
    // life for this one to pick them up.
    auto again = open(input);
    EXPECT_EQ(child<QTabWidget>(again.get(), "tabWidget")->currentIndex(), 1);
    EXPECT_FALSE(child<QToolButton>(again.get(), "buttonChart")->isChecked());
    EXPECT_FALSE(again->chart()->isVisible());
}

} // namespace
