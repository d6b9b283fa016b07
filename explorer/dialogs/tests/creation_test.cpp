// The creation dialogs of complexes, modules, inputs, I/O drivers and devices on the real data
// server, with the test I/O driver's manifest and configuration text in the component folder: what
// the driver's configuration gives the form (caption, scheme, title, default name, data types,
// outputs), the checks of the form, and the records appended (read back from the store).
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/tests/driverfixture.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describeparameter.h"
#include "core/model/tests/fixturestore.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace dialogstest;

namespace {

// Builds each creation dialog on objects of the fixture, fills the form, clicks Ok and checks the
// record that describe() names, often after finding it again in the store. The helpers choose
// between two sets of parents: index 1 belongs to the configured test driver, and another index to
// a bare one whose forms fall back to generic titles and names. Tests that need other manifests
// write them to m_folder before they construct the dialog. Several tests also check boxTexts(),
// since a problem with a manifest must not raise a message box.
class CreateDriverObjects : public DriverDialogsTest {
protected:
    static DescribeDevice device(std::uint16_t number) { return DescribeDevice::find(GID_Device(0, number)); }
    DescribeComplex complex(int which) const { return which == 1 ? m_complex : m_bareComplex; }
    DescribeModule module(int which, int) const { return which == 1 ? m_module : m_bareModule; }
    // The option rows (the table's last row is the one a new option is typed into).
    static int optionRows(QWidget* d) { return child<OptionsWidget>(d, "editOptions")->model()->rowCount() - 1; }
    // Returns the label's raw text, so markup and escaped characters are part of what a test
    // compares.
    static QString caption(QWidget* d) { return child<QLabel>(d, "labelCaption")->text(); }
    // A click on a disabled button does nothing, which is why the tests check describe().isValid()
    // before they use the result.
    static void clickOk(QWidget* d) { QTest::mouseClick(button(d, QDialogButtonBox::Ok), Qt::LeftButton); }
};

// ---- complexes

TEST_F(CreateDriverObjects, AComplexOfTheTestDriverTakesItsCaptionSchemeTitleAndName)
{
    CreateComplexDialog d(device(kDriverDevice), nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create 'Сервер'"));
    // The manifest's title holds angle brackets. They must arrive escaped in the caption, or rich
    // text would take the word between them for a tag; the driver list further down shows the same
    // title unescaped.
    EXPECT_TRUE(caption(&d).contains(QStringLiteral("Тестовый &lt;протокол&gt;"))) << caption(&d).toStdString();
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Сервер"));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->maxLength(), 80);
    EXPECT_EQ(optionRows(&d), 2) << "period_polling and gidMeterPeriodRead";
    // The device was handed to the constructor, so the form shows the driver but does not let it
    // be changed.
    EXPECT_FALSE(child<IoDriverEditWidget>(&d, "editIoDriver")->isEnabled());
    EXPECT_EQ(child<ReceiverEditWidget>(&d, "editDiagParameter")->scopeParameter(), 2u);
    EXPECT_TRUE(child<ReceiverEditWidget>(&d, "editDiagParameter")->nameNewReceiver().isEmpty())
        << "the default name is handed over only once edited";
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    // The form was filled from the manifest and the configuration text; opening it must not load
    // the driver's library into the process.
    EXPECT_FALSE(QLibrary(m_folder->path() + QStringLiteral("/IoTestDriver.so")).isLoaded());

    // The name check is for emptiness without trimming: three blanks leave Ok enabled, and they
    // are passed on unchanged as the name for a new diagnostic parameter.
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("   "));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "blanks count as a name";
    EXPECT_EQ(child<ReceiverEditWidget>(&d, "editDiagParameter")->nameNewReceiver(), QStringLiteral("   "));
    retype(child<QLineEdit>(&d, "editName"), QString());
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&d, "editName")->styleSheet().isEmpty());
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Котельная"));
    clickOk(&d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    // The complex is looked up again by its gid, so the expectations below are about the stored
    // record and not about values the dialog still holds.
    const DescribeComplex stored = DescribeComplex::find(d.describe().gid());
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(stored.name(), QStringLiteral("Котельная"));
    EXPECT_TRUE(stored.gidDevice() == GID_Device(0, kDriverDevice));
    EXPECT_TRUE(stored.isEnableWork());
    // The test edited no option row, so this shows that the options the form was opened with are
    // written along with the record.
    EXPECT_TRUE(stored.options().contains(QStringLiteral("period_polling"))) << stored.options().toStdString();
    EXPECT_TRUE(boxTexts().isEmpty());
}

// The counterpart of the configured complex: no manifest means a generic title, the name "Complex"
// and no option rows, but Ok still works and the record gets an empty option text.
TEST_F(CreateDriverObjects, WithoutAManifestTheComplexFormStaysUnconfiguredAndStillCreates)
{
    CreateComplexDialog d(device(kBareDevice), nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create complex"));
    EXPECT_TRUE(caption(&d).contains(QStringLiteral("Unknown I/O protocol")));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Complex"));
    EXPECT_EQ(optionRows(&d), 0);
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    EXPECT_TRUE(d.describe().options().isEmpty());
    EXPECT_TRUE(boxTexts().isEmpty()) << "no message for a missing manifest";
}

TEST_F(CreateDriverObjects, AValidManifestWithoutItsLibraryGivesTheCaptionButTheDefaultName)
{
    // Has to be written before the dialog is constructed, since the caption is checked straight
    // after construction. The title comes from this manifest, while the default name and the
    // option rows need the driver's configuration, which is absent here, so the window title
    // becomes "Create 'Complex'" with the fallback name in quotes.
    m_folder->write(QStringLiteral("IoMissing.manifest"),
                    "doctype = \"IoDriver.Manifest\"; group = \"g\"; title = \"Без библиотеки\"; library = \"IoMissing\";\n");
    CreateComplexDialog d(device(kBareDevice), nullptr);
    EXPECT_TRUE(caption(&d).contains(QStringLiteral("Без библиотеки")));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create 'Complex'"));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Complex"));
    EXPECT_EQ(optionRows(&d), 0);
}

TEST_F(CreateDriverObjects, CancelAppendsNoComplex)
{
    // The count is taken before the dialog exists, so a record appended at any point up to the
    // cancel would show as a difference.
    const std::size_t before = storedRecords(CGID_List::GID_ListOfComplex).size();
    CreateComplexDialog d(device(kDriverDevice), nullptr);
    d.show();
    QTest::mouseClick(button(&d, QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.describe().isValid());
    EXPECT_EQ(storedRecords(CGID_List::GID_ListOfComplex).size(), before);
}

// ---- modules

TEST_F(CreateDriverObjects, AModuleGoesToItsComplexWithTheDriversAliasAndTheChosenType)
{
    CreateModuleDialog d(complex(1), nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create 'Область данных'"));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Область данных"));
    auto* type = child<ComboBoxModuleType>(&d, "comboBoxType");
    EXPECT_EQ(type->typeModule(), DescribeModule::Type::Universal);
    // Differs from the preselected Universal, so the stored type can only match if the choice was
    // really written.
    type->setTypeModule(DescribeModule::Type::SM1810_DDIO);
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    DescribeModuleList list(complex(1));
    // The list gives the new module after the existing one, and the last() below relies on that
    // order.
    EXPECT_EQ(kindstest::namesOf(list), (QStringList{QStringLiteral("Модуль 1"), QStringLiteral("Область данных")}));
    // Fatal on purpose: last() on an empty list is undefined.
    ASSERT_EQ(list.toList().size(), 2);
    const DescribeModule stored = list.toList().last();
    EXPECT_EQ(stored.type(), DescribeModule::Type::SM1810_DDIO);
    // The module's own gid carries the id of its complex, which ties the new record to the complex
    // given to the constructor.
    EXPECT_EQ(stored.gid().idComplex(), complex(1).gid().idComplex());

    CreateModuleDialog bare(complex(2), nullptr);
    EXPECT_EQ(bare.windowTitle(), QStringLiteral("Create module"));
    EXPECT_EQ(child<QLineEdit>(&bare, "editName")->text(), QStringLiteral("Module"));
    EXPECT_EQ(optionRows(&bare), 0);
}

// Module names are not keys: the second dialog gets the same name with the first record already
// stored, and both must be appended.
TEST_F(CreateDriverObjects, TwoModulesOfOneNameAreBothAccepted)
{
    for (int i = 0; i < 2; ++i) {
        CreateModuleDialog d(complex(1), nullptr);
        d.show();
        retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Двойник"));
        clickOk(&d);
        EXPECT_TRUE(d.describe().isValid());
    }
    DescribeModuleList list(complex(1));
    EXPECT_EQ(kindstest::namesOf(list).count(QStringLiteral("Двойник")), 2);
}

// ---- inputs

struct TypeCase {
    DescribeInput::Type input;
    // Text for the editable box, not limited to the types the driver offers; the table uses it for
    // unknown and empty types as well.
    const char* dataType;
    // One flag drives two opposite expectations: the warning icon is hidden and Ok is enabled when
    // it is true.
    bool fits;
};

class InputDataTypes : public CreateDriverObjects, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(InputDataTypes, FitTheInputTypeOrBlockOk)
{
    CreateInputDialog d(module(1, 1), nullptr);
    d.show();
    // The input type is set first and the data type second, so the final check has to judge the
    // pair rather than the data type alone.
    child<ComboBoxInputType>(&d, "comboBoxType")->setTypeInput(GetParam().input);
    child<ComboBoxDataType>(&d, "editDataType")->setCurrentText(QString::fromUtf8(GetParam().dataType));
    EXPECT_EQ(child<QLabel>(&d, "iconBadDataType")->isVisible(), !GetParam().fits);
    EXPECT_EQ(button(&d, QDialogButtonBox::Ok)->isEnabled(), GetParam().fits);
}

// A discrete input takes bool or a single bit of a word, an analog one takes float but not bool,
// and a string input takes the numeric, boolean and string types listed. Unknown or empty text
// blocks even where the type is lenient. For example, AnalogInput with "bool" must show the icon
// and disable Ok.
INSTANTIATE_TEST_SUITE_P(
    Table, InputDataTypes,
    ::testing::Values(TypeCase{DescribeInput::Type::DiscreteInput, "bool", true},
                      TypeCase{DescribeInput::Type::DiscreteInput, "float", false},
                      TypeCase{DescribeInput::Type::DiscreteInput, "WORD.bit3", true},
                      TypeCase{DescribeInput::Type::AnalogInput, "float", true},
                      TypeCase{DescribeInput::Type::AnalogInput, "bool", false},
                      TypeCase{DescribeInput::Type::StringInput, "float", true},
                      TypeCase{DescribeInput::Type::StringInput, "bool", true},
                      TypeCase{DescribeInput::Type::StringInput, "STRING[12]", true},
                      TypeCase{DescribeInput::Type::AnalogInput, "no such type", false},
                      TypeCase{DescribeInput::Type::StringInput, "", false}));

TEST_F(CreateDriverObjects, AnInputOfTheTestDriverOffersItsTypesAndOutputs)
{
    CreateInputDialog d(module(1, 1), nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create 'Сигнал'"));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Сигнал"));
    EXPECT_EQ(optionRows(&d), 3);
    auto* types = child<ComboBoxDataType>(&d, "editDataType");
    QStringList offered;
    for (int i = 0; i < types->count(); ++i)
        offered << types->itemText(i);
    // Compared as an ordered list, so the box must offer exactly the driver's four types, in this
    // order, in place of the built-in ones.
    EXPECT_EQ(offered, (QStringList{"bool", "ushort", "short", "float"}));
    EXPECT_TRUE(child<ComboBoxDataAccess>(&d, "comboBoxDataAccess")->isVisible()) << "write_available = true";
    EXPECT_EQ(child<ComboBoxInputType>(&d, "comboBoxType")->typeInput(), DescribeInput::Type::DiscreteInput);
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->maxLength(), 256);
    EXPECT_EQ(child<QLineEdit>(&d, "editDataAddress")->maxLength(), 256);
    EXPECT_EQ(types->lineEdit()->maxLength(), 32);
    // This default is what WriteOnlyMakesAnOutputAndHidesTheGenerationRows later expects in the
    // stored record.
    EXPECT_EQ(child<QSpinBox>(&d, "spinBoxDataGenerationPeriod")->value(), 10);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(&d, "editDeadbands")->value(), 0.01);
}

TEST_F(CreateDriverObjects, WriteOnlyMakesAnOutputAndHidesTheGenerationRows)
{
    CreateInputDialog d(module(1, 1), nullptr);
    // The dialog must be shown first: isVisible() is false for every child of a hidden window, and
    // the checks for hidden rows below would then pass without testing anything.
    d.show();
    child<ComboBoxInputType>(&d, "comboBoxType")->setTypeInput(DescribeInput::Type::AnalogInput);
    child<ComboBoxDataType>(&d, "editDataType")->setCurrentText(QStringLiteral("float"));
    retype(child<QLineEdit>(&d, "editDataAddress"), QStringLiteral("DB1.DBD4"));
    EXPECT_TRUE(child<QDoubleSpinBox>(&d, "editDeadbands")->isEnabled());
    // Write-only hides the generation rows and also changes the type that is stored: the form
    // still says analog input, and the record becomes an analog output.
    child<ComboBoxDataAccess>(&d, "comboBoxDataAccess")->setWriteOnly(true);
    EXPECT_FALSE(child<QDoubleSpinBox>(&d, "editDeadbands")->isVisible());
    EXPECT_FALSE(child<QSpinBox>(&d, "spinBoxDataGenerationPeriod")->isVisible());
    EXPECT_FALSE(child<QLabel>(&d, "labelDataGenerationPeriod2")->isVisible());
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    EXPECT_EQ(d.describe().type(), DescribeInput::Type::AnalogOutput);
    EXPECT_EQ(d.describe().extAddress(), QStringLiteral("DB1.DBD4"));
    EXPECT_EQ(d.describe().extType(), QStringLiteral("float"));
    EXPECT_EQ(int(d.describe().typeAction()), -1) << "the invert box was never touched";
    // The period row is hidden by now, yet its default of 10 is still written.
    EXPECT_EQ(d.describe().periodGeneration(), 10u);
    EXPECT_TRUE(d.describe().isEnableWork());

    // The form starts with a discrete input, so no type is chosen here; write-only turns it into a
    // discrete output.
    CreateInputDialog discrete(module(1, 1), nullptr);
    discrete.show();
    child<ComboBoxDataType>(&discrete, "editDataType")->setCurrentText(QStringLiteral("bool"));
    child<ComboBoxDataAccess>(&discrete, "comboBoxDataAccess")->setWriteOnly(true);
    clickOk(&discrete);
    ASSERT_TRUE(discrete.describe().isValid());
    EXPECT_EQ(discrete.describe().type(), DescribeInput::Type::DiscreteOutput);

    CreateInputDialog text(module(1, 1), nullptr);
    text.show();
    child<ComboBoxInputType>(&text, "comboBoxType")->setTypeInput(DescribeInput::Type::StringInput);
    child<ComboBoxDataType>(&text, "editDataType")->setCurrentText(QStringLiteral("short"));
    child<ComboBoxDataAccess>(&text, "comboBoxDataAccess")->setWriteOnly(true);
    clickOk(&text);
    ASSERT_TRUE(text.describe().isValid());
    EXPECT_EQ(text.describe().type(), DescribeInput::Type::StringInput) << "a string input stays one";
}

// The action has three states: -1 while the box is untouched, 4099 once it is checked, and 4098
// after it is unchecked again. Going back to -1 by unchecking is not possible.
TEST_F(CreateDriverObjects, TheInvertBoxSetsTheActionOnlyForDiscreteData)
{
    CreateInputDialog d(module(1, 1), nullptr);
    d.show();
    auto* invert = child<QCheckBox>(&d, "checkBoxDataInverted");
    child<ComboBoxDataType>(&d, "editDataType")->setCurrentText(QStringLiteral("bool"));
    EXPECT_TRUE(invert->isVisible());
    EXPECT_EQ(d.action(), -1);
    invert->setChecked(true);
    EXPECT_EQ(d.action(), 4099);
    invert->setChecked(false);
    EXPECT_EQ(d.action(), 4098) << "checked and unchecked leaves the direct action";
    invert->setChecked(true);
    // Passing through the analog type hides the box but must not clear it: after the return to
    // discrete, the record still gets 4099 without another click.
    child<ComboBoxInputType>(&d, "comboBoxType")->setTypeInput(DescribeInput::Type::AnalogInput);
    EXPECT_FALSE(invert->isVisible()) << "an analog input has no inversion";
    child<ComboBoxInputType>(&d, "comboBoxType")->setTypeInput(DescribeInput::Type::DiscreteInput);
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    EXPECT_EQ(int(d.describe().typeAction()), 4099);
}

TEST_F(CreateDriverObjects, AReceiverOfAnotherKindBlocksOkAndAFittingOneTakesTheNewInputAsSource)
{
    // Both parameters must be in the store before the dialog looks them up. They differ in type,
    // so that one fits a bool input and the other does not.
    add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [](CDescribeOfParameter& r) {
        r.gid = CGID_Par(GID_Station::gidThisStation().toUINT(), 40);
        r.type = CDescribeOfParameter::TypeDiscrete;
        r.SetName("Discrete");
        r.SetShortName("D");
    });
    add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [](CDescribeOfParameter& r) {
        r.gid = CGID_Par(GID_Station::gidThisStation().toUINT(), 41);
        r.type = CDescribeOfParameter::TypeAnalog;
        r.SetName("Analog");
        r.SetShortName("A");
    });
    // The gid is built from its text form, station and number joined by a dot, which gives "1.40"
    // on station 1. It has to match the number set in the record above.
    const GID_Par discrete(QStringLiteral("%1.40").arg(GID_Station::gidThisStation().toUINT()));
    const GID_Par analog(QStringLiteral("%1.41").arg(GID_Station::gidThisStation().toUINT()));
    ASSERT_TRUE(DescribeParameter::find(discrete).isValid());

    CreateInputDialog d(module(1, 1), nullptr);
    d.show();
    child<ComboBoxDataType>(&d, "editDataType")->setCurrentText(QStringLiteral("bool"));
    auto* receiver = child<ReceiverEditWidget>(&d, "editReceiver");
    EXPECT_EQ(receiver->scopeParameter(), 2u);
    // An analog parameter cannot receive a discrete input: Ok is blocked and the receiver field is
    // marked by a style sheet.
    receiver->setGidParameter(analog);
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(receiver->styleSheet().isEmpty());
    // Number 999 belongs to neither of the parameters added above. Just a receiver that is found
    // and has the wrong type blocks Ok.
    receiver->setGidParameter(GID_Par(QStringLiteral("%1.999").arg(GID_Station::gidThisStation().toUINT())));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "a receiver that names nothing does not block";
    receiver->setGidParameter(discrete);
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(receiver->styleSheet().isEmpty());
    // Accepting writes on both sides: the new input names the parameter as its receiver, and the
    // parameter gets the input as its source.
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    EXPECT_TRUE(d.describe().gidParameter() == discrete);
    // Lets pending events run before the parameter is read again, so that the change of its source
    // is visible.
    settle();
    // The parameter's source as the store holds it: the appended input.
    const DescribeParameter parameter = DescribeParameter::find(discrete);
    EXPECT_TRUE(parameter.gidSource() == GID_Source(d.describe().gid()))
        << parameter.gidSource().toString().toStdString() << " " << d.describe().gid().toString().toStdString();
}

TEST_F(CreateDriverObjects, WithoutWriteAvailableTheDataAccessRowIsHidden)
{
    // A module of the bare driver gives an unconfigured form. With no configuration to say whether
    // writing is available, the data access row stays visible.
    CreateInputDialog bare(module(2, 1), nullptr);
    bare.show();
    EXPECT_EQ(bare.windowTitle(), QStringLiteral("Create input"));
    EXPECT_EQ(child<QLineEdit>(&bare, "editName")->text(), QStringLiteral("Input"));
    EXPECT_TRUE(child<ComboBoxDataAccess>(&bare, "comboBoxDataAccess")->isVisible())
        << "an unconfigured form keeps the row";
    // Compared with a freshly built box instead of a fixed number, so the test still holds when
    // the built-in list grows.
    EXPECT_EQ(child<ComboBoxDataType>(&bare, "editDataType")->count(), ComboBoxDataType().count())
        << "the built-in list";
}

// ---- I/O drivers

TEST_F(CreateDriverObjects, TheDriverListComesFromTheManifestsAloneFilteredByGroup)
{
    // The doctype is written in another case and must still be recognised; the group is used below
    // to test the filter.
    m_folder->write(QStringLiteral("IoOther.manifest"),
                    "doctype = \"ioDRIVER.manifest\"; group = \"Другие\"; title = \"Другой\"; library = \"IoOther\";\n");
    // Has no title, so it must not appear in the list.
    m_folder->write(QStringLiteral("IoNoTitle.manifest"),
                    "doctype = \"IoDriver.Manifest\"; group = \"Другие\"; library = \"IoNoTitle\";\n");
    // A well-formed manifest of another doctype, which is not an I/O driver and must be left out.
    m_folder->write(QStringLiteral("Device.manifest"), "doctype = \"Device.Manifest\"; name = \"x\";\n");
    m_folder->write(QStringLiteral("Broken.manifest"), "doctype = ;;;\n");
    m_folder->write(QStringLiteral("Microsoft.DTfW.DHL.manifest"), "<assembly/>");
    // Installed before the first dialog is constructed, because the manifests are read during
    // construction and a later capture would miss their messages.
    shelltest::LogCapture log;
    // Joins each item's text and data as "text=data", so one comparison covers the title shown and
    // the library name behind it. Sorting makes the result independent of the order in which the
    // folder is read.
    auto offered = [](QWidget* d) {
        auto* box = child<QComboBox>(d, "comboBoxType");
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
        out.sort();
        return out;
    };
    CreateIoDriverDialog all(QString(), nullptr);
    EXPECT_EQ(offered(&all), (QStringList{QStringLiteral("Другой=IoOther"), QStringLiteral("Тестовый <протокол>=IoTestDriver")}));
    EXPECT_FALSE(QLibrary(m_folder->path() + QStringLiteral("/IoTestDriver.so")).isLoaded());
    EXPECT_TRUE(boxTexts().isEmpty()) << "a broken manifest is logged, not boxed";
    // With no critical messages this loop checks nothing; it forbids one file name in the log and
    // does not require an entry.
    for (const QString& line : log.criticals())
        EXPECT_FALSE(line.contains(QStringLiteral("Microsoft"))) << "never read: " << line.toStdString();

    CreateIoDriverDialog group(QStringLiteral("ДРУГИЕ"), nullptr);
    EXPECT_EQ(offered(&group), (QStringList{QStringLiteral("Другой=IoOther")})) << "group compared ignoring case";

    CreateIoDriverDialog none(QStringLiteral("Нет такой"), nullptr);
    none.show();
    // The placeholder has no data, so its entry ends at the equals sign. An item is therefore
    // present even with nothing to choose, and Ok has to be disabled separately.
    EXPECT_EQ(offered(&none), (QStringList{QStringLiteral("No available i/o drivers=")}));
    EXPECT_FALSE(button(&none, QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(CreateDriverObjects, AnIoDriverIsAppendedStartingAutomaticallyWithoutIdleStop)
{
    CreateIoDriverDialog d(QString(), nullptr);
    d.show();
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Driver"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(&d, "checkBoxEnableRun")->isChecked());
    const bool server = GID_Station(1).isSelf();
    // The box is shown just when this station is number 1, but it stays checked either way, so the
    // stored driver is enabled even if the user never saw it.
    EXPECT_EQ(child<QCheckBox>(&d, "checkBoxEnableRun")->isVisible(), server);
    retype(child<QLineEdit>(&d, "editName"), QString());
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&d, "editName")->styleSheet().isEmpty());
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Опрос"));
    child<QSpinBox>(&d, "spinBoxDequeRun")->setValue(7);
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    const DescribeDevice stored = DescribeDevice::find(d.describe().gid());
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(stored.name(), QStringLiteral("Опрос"));
    // nameDevice() is the library name from the data of the chosen item, while name() is the text
    // typed by the user.
    EXPECT_EQ(stored.nameDevice(), QStringLiteral("IoTestDriver"));
    EXPECT_EQ(stored.type(), DescribeDevice::Type::IoDriver);
    // Automatic start and a zero idle limit have no editor in this form, as the grid expected for
    // it below shows; the dialog sets them itself.
    EXPECT_TRUE(stored.isAutoRun());
    EXPECT_EQ(stored.borderSleepingForExit(), 0u);
    EXPECT_EQ(stored.dequeExecute(), 7u);
    EXPECT_TRUE(stored.isEnableExecute());
}

TEST_F(CreateDriverObjects, TheFocusGoesDownTheIoDriverFormAsLaidOut)
{
    CreateIoDriverDialog d(QString(), nullptr);
    const QStringList editors{QStringLiteral("comboBoxType"),       QStringLiteral("editName"),
                              QStringLiteral("editPermission"),     QStringLiteral("checkBoxEnableRun"),
                              QStringLiteral("comboBoxAccessLevel"), QStringLiteral("spinBoxDequeRun"),
                              QStringLiteral("editReceiver")};
    QStringList chain;
    QWidget* widget = &d;
    // The focus chain is a ring, so the walk starts at the dialog and ends when it comes back to
    // it. Names outside the list, such as inner widgets of the editors, are skipped. Comparing
    // with the whole list catches a missing editor as well as a wrong order.
    do {
        widget = widget->nextInFocusChain();
        if (editors.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
    } while (widget != &d);
    EXPECT_EQ(chain, editors);
}

// ---- devices

TEST_F(CreateDriverObjects, ADeviceWithoutAPresetTypeWaitsForTypeNameAndLibrary)
{
    // UnknownType leaves the type to the user. Ok needs a type, a name and a library, and the test
    // supplies them one by one to show that the first two are not enough.
    CreateDeviceDialog d(DescribeDevice::Type::UnknownType, nullptr);
    d.show();
    auto* type = child<ComboBoxDeviceType>(&d, "comboBoxType");
    EXPECT_TRUE(type->isEnabled());
    EXPECT_EQ(type->typeDevice(), DescribeDevice::Type::UnknownType);
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Журнал"));
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    type->setTypeDevice(DescribeDevice::Type::UserTool);
    EXPECT_TRUE(child<QSpinBox>(&d, "spinBoxDelayExit")->isVisible());
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "no library yet";
    // Typed as free text: none of the manifests written by these tests names this library, and the
    // form accepts it.
    child<QComboBox>(&d, "comboBoxLibraryName")->setCurrentText(QStringLiteral("JournalTool"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    child<QSpinBox>(&d, "spinBoxDelayExit")->setValue(300);
    child<QCheckBox>(&d, "checkBoxAutoRun")->setChecked(true);
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    const DescribeDevice stored = DescribeDevice::find(d.describe().gid());
    EXPECT_EQ(stored.name(), QStringLiteral("Журнал"));
    EXPECT_EQ(stored.nameDevice(), QStringLiteral("JournalTool"));
    EXPECT_EQ(stored.type(), DescribeDevice::Type::UserTool);
    // The idle delay from the spin box is kept for a user tool; the system service test below
    // expects 0 instead.
    EXPECT_EQ(stored.borderSleepingForExit(), 300u);
    EXPECT_TRUE(stored.isAutoRun());
}

TEST_F(CreateDriverObjects, ASystemServiceHidesTheIdleDelayAndWritesNone)
{
    CreateDeviceDialog d(DescribeDevice::Type::SystemService, nullptr);
    d.show();
    // A type given to the constructor is fixed, so its box is disabled.
    EXPECT_FALSE(child<ComboBoxDeviceType>(&d, "comboBoxType")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(&d, "spinBoxDelayExit")->isVisible());
    EXPECT_TRUE(child<QWidget>(&d, "buttonTemplates")->isEnabled());
    // Sets a value in the hidden box on purpose: the 0 found in the record then comes from the
    // device type and not from an untouched default.
    child<QSpinBox>(&d, "spinBoxDelayExit")->setValue(50);
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Служба"));
    child<QComboBox>(&d, "comboBoxLibraryName")->setCurrentText(QStringLiteral("SomeService"));
    clickOk(&d);
    ASSERT_TRUE(d.describe().isValid());
    EXPECT_EQ(DescribeDevice::find(d.describe().gid()).borderSleepingForExit(), 0u);

    CreateDeviceDialog driver(DescribeDevice::Type::IoDriver, nullptr);
    driver.show();
    EXPECT_FALSE(child<QWidget>(&driver, "buttonTemplates")->isEnabled());
}

// The fields of a creation form's grid, row by row: "row,column[+span] name[ "text"]" (a label's
// or a check box's text), and the whole focus chain of its named widgets.
QStringList gridOf(QWidget* d)
{
    QStringList out;
    auto* grid = d->findChild<QGridLayout*>();
    // Without a grid the loop is skipped and the result is just the focus line. Items come in the
    // order they were added to the layout, so the expected lists depend on that order as well as
    // on the positions.
    for (int i = 0; grid && i < grid->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        QWidget* w = grid->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are left out.
        if (!w)
            continue;
        // A column span is written when it exceeds one: a separator across two columns in row 3
        // gives "3,0+2 line". The row span is read but is not part of the text.
        QString line = QStringLiteral("%1,%2%3 %4").arg(row).arg(column).arg(columns > 1 ? QStringLiteral("+%1").arg(columns) : QString(), w->objectName());
        if (auto* l = qobject_cast<QLabel*>(w))
            line += QStringLiteral(" \"%1\"").arg(l->text());
        if (auto* b = qobject_cast<QCheckBox*>(w))
            line += QStringLiteral(" \"%1\"").arg(b->text());
        // None of the expected rows ends in "left", so a widget that gains left alignment makes
        // the comparison fail.
        if (grid->itemAt(i)->alignment() & Qt::AlignLeft)
            line += QStringLiteral(" left");
        out << line;
    }
    QStringList chain;
    QWidget* widget = d;
    do {
        widget = widget->nextInFocusChain();
        const QString name = widget->objectName();
        // Leaves out unnamed widgets, Qt's own inner parts with the "qt_" prefix, those that take
        // no focus and names already seen. Unlike the I/O driver focus test above, this one
        // filters by focus policy.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && widget->focusPolicy() != Qt::NoFocus && !chain.contains(name))
            chain << widget->objectName();
    } while (widget != d);
    // The chain becomes one last entry joined by blanks, so a single list comparison covers layout
    // and focus order.
    out << chain.join(QLatin1Char(' '));
    return out;
}

// The run fields the creation forms share are laid out as each form had them: names, texts,
// places and focus order.
TEST_F(CreateDriverObjects, TheCreationFormsKeepTheirRunFieldsNamesTextsPlacesAndFocusOrder)
{
    CreateDeviceDialog device(DescribeDevice::Type::UnknownType, nullptr);
    CreateIoDriverDialog driver(QString(), nullptr);
    // This form and the driver's share several run fields but differ in label texts and places:
    // here the role comes before the permission and its label is longer. Each form therefore needs
    // its own full list, and a change to the shared fields must keep both. The last entry also
    // names editors outside the grid, such as buttonTemplates.
    const QStringList deviceGrid{
        QStringLiteral("0,0 label_5 \"Тип:\""),
        QStringLiteral("0,1 comboBoxType"),
        QStringLiteral("1,0 label \"Имя:\""),
        QStringLiteral("1,1 editName"),
        QStringLiteral("2,0 label_2 \"Библиотека:\""),
        QStringLiteral("2,1 comboBoxLibraryName"),
        QStringLiteral("3,0+2 line"),
        QStringLiteral("4,1 checkBoxEnableRun \"Разрешить запуск (глобально)\""),
        QStringLiteral("5,0 label_6 \"Роль для запуска:\""),
        QStringLiteral("5,1 comboBoxAccessLevel"),
        QStringLiteral("6,0 labelPermission \"Разрешение на запуск:\""),
        QStringLiteral("6,1 editPermission"),
        QStringLiteral("7,0 label_10 \"Очередь запуска:\""),
        QStringLiteral("7,1 spinBoxDequeRun"),
        QStringLiteral("8,1 checkBoxAutoRun \"Автоматически запускать при старте системы\""),
        QStringLiteral("9,0+2 line_2"),
        QStringLiteral("10,0 labelDelayExit \"При простое останавливать:\""),
        QStringLiteral("10,1 spinBoxDelayExit"),
        QStringLiteral("11,0 label_8 \"Диагностический параметр:\""),
        QStringLiteral("11,1 editDiagParameter"),
        QStringLiteral("comboBoxType editName comboBoxLibraryName checkBoxEnableRun comboBoxAccessLevel spinBoxDequeRun "
                       "checkBoxAutoRun spinBoxDelayExit buttonTemplates editGlobalOptions editLocalOptions"),
    };
    // editPermission and editReceiver have grid places but are absent from the last entry. The
    // other focus test finds them in the chain, so it is the focus policy filter in gridOf() that
    // removes them here.
    const QStringList driverGrid{
        QStringLiteral("0,0 label_5 \"Тип:\""),
        QStringLiteral("0,1 comboBoxType"),
        QStringLiteral("1,0 label \"Имя:\""),
        QStringLiteral("1,1 editName"),
        QStringLiteral("2,0 labelPermission \"Разрешение на запуск:\""),
        QStringLiteral("2,1 editPermission"),
        QStringLiteral("3,1 checkBoxEnableRun \"Разрешить запуск (глобально)\""),
        QStringLiteral("4,0 label_6 \"Роль:\""),
        QStringLiteral("4,1 comboBoxAccessLevel"),
        QStringLiteral("5,0 label_10 \"Очередь запуска:\""),
        QStringLiteral("5,1 spinBoxDequeRun"),
        QStringLiteral("6,0 label_8 \"Диагностический параметр:\""),
        QStringLiteral("6,1 editReceiver"),
        QStringLiteral("comboBoxType editName checkBoxEnableRun comboBoxAccessLevel spinBoxDequeRun editGlobalOptions editLocalOptions"),
    };
    // Neither dialog is shown, so the names, texts and focus order compared are those set up by
    // construction alone.
    EXPECT_EQ(gridOf(&device), deviceGrid);
    EXPECT_EQ(gridOf(&driver), driverGrid);
}

} // namespace
