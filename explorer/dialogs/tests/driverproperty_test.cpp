// The property dialogs of I/O drivers, devices, complexes and modules on the real data server, with
// the test I/O driver's manifest and configuration text in the component folder: the driver's
// caption, schemes and titles, what Apply writes (read back through a fresh lookup), another driver
// chosen for a complex, types the boxes do not offer, the device manifest's warnings and the
// restart offered only while nothing else is pending.
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/tests/driverfixture.h"

#include "core/model/describedevice.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/librarydevice.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/controls/statuswidgets.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace dialogstest;

namespace {

// The forms are opened, edited and applied as a user would do it; results are then read with a new
// lookup, so a value held only by the dialog cannot pass for a stored one.
class DriverProperties : public DriverDialogsTest {
protected:
    template <class Dialog, class Handle>
    static std::unique_ptr<Dialog> open(const Handle& handle)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(handle.isValid());
        auto d = std::make_unique<Dialog>(handle, nullptr);
        // The dialog has to be shown, since isVisible is false for each child of a hidden window
        // and many tests check it.
        d->show();
        settle();
        return d;
    }
    static int rows(QWidget* d, const char* table)
    {
        return child<OptionsWidget>(d, table)->model()->rowCount() - 1; // the last row takes a new option
    }
    // Gives the label's raw text, so markup characters from a manifest appear as entities such as
    // &lt;.
    static QString caption(QWidget* d) { return child<QLabel>(d, "labelCaption")->text(); }
    // A disabled button ignores the click, so a test must first make a valid change, or nothing is
    // written.
    static void clickApply(QWidget* d) { QTest::mouseClick(button(d, QDialogButtonBox::Apply), Qt::LeftButton); }
    static QToolButton* restart(QWidget* d)
    {
        return child<DescribeStatusWidget>(d, "widgetDescribeStatus")->restartButton();
    }
    // The record working with work enabled, as the runtime reports a running object.
    template <class Handle>
    static void markRunning(const Handle& handle, const CGID_List& list)
    {
        // Both bits are OR-ed in, so the other status bits survive. The assertion leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(change(list, handle.idRecord(), [](CDescribe& r) {
            r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
        }));
    }
};

// ---- complexes

TEST_F(DriverProperties, AComplexShowsItsDriversCaptionSchemeAndTitleAndWritesTheForm)
{
    // Complex 1 is served by device 5, whose manifest is installed, so the driver's own wording
    // and option scheme are expected here.
    auto d = open<PropertyComplexDialog>(m_complex);
    EXPECT_TRUE(caption(d.get()).contains(QStringLiteral("Тестовый &lt;протокол&gt;")));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property 'Сервер' \"Комплекс 1\""));
    EXPECT_EQ(rows(d.get(), "editOptions"), 2);
    EXPECT_TRUE(child<IoDriverEditWidget>(d.get(), "editIoDriver")->isEnabled());
    EXPECT_FALSE(d->isModifiedMark());
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Котёл"));
    EXPECT_TRUE(d->isModifiedMark());
    // The notice of unsaved changes follows the modified mark.
    EXPECT_TRUE(child<QWidget>(d.get(), "widgetApplyChange")->isVisible());
    clickApply(d.get());
    // Checked before settle(): Apply clears the mark at once, without waiting for a notification
    // from the data server.
    EXPECT_FALSE(d->isModifiedMark());
    settle();
    // Looked up again by number, so the name comes from the store and not from the handle the
    // dialog was opened with.
    const DescribeComplex stored = DescribeComplex::find(m_complex.gid());
    EXPECT_EQ(stored.name(), QStringLiteral("Котёл"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property 'Сервер' \"Котёл\""));
    // An empty name blocks both ways of saving but leaves Cancel, so the user can still get out.
    retype(child<QLineEdit>(d.get(), "editName"), QString());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_TRUE(child<QWidget>(d.get(), "widgetWarning")->isVisible());
}

TEST_F(DriverProperties, AnotherDriverForAComplexBringsItsConfigurationAndKeepsTheValuesByName)
{
    {
        // Written to the store before the dialog opens, so these count as stored options and not
        // as edits. One name belongs to the driver's scheme and the other does not.
        DescribeComplex handle = m_complex;
        handle.setOptions(QStringLiteral("/period_polling=5s /extra=1"));
        ASSERT_TRUE(handle.update());
    }
    auto d = open<PropertyComplexDialog>(m_complex);
    EXPECT_TRUE(child<OptionsWidget>(d.get(), "editOptions")->options().contains(QStringLiteral("/period_polling=5s")));
    // Changes the form only; the stored complex keeps device 5 until Apply. Device 6 has no
    // manifest, so caption and title fall back to the general wording.
    child<IoDriverEditWidget>(d.get(), "editIoDriver")->setIoDriver(GID_Device(0, kBareDevice));
    EXPECT_TRUE(caption(d.get()).contains(QStringLiteral("Unknown I/O protocol")));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property complex \"Комплекс 1\""));
    auto* table = child<OptionsWidget>(d.get(), "editOptions");
    ASSERT_NE(table, nullptr);
    // Without a scheme both values must still be carried over, the one the old scheme knew and the
    // extra one.
    EXPECT_TRUE(table->options().contains(QStringLiteral("/period_polling=5s"))) << table->options().toStdString();
    EXPECT_TRUE(table->options().contains(QStringLiteral("/extra=1")));
    EXPECT_TRUE(d->isModifiedMark());
    clickApply(d.get());
    settle();
    EXPECT_TRUE(DescribeComplex::find(m_complex.gid()).gidDevice() == GID_Device(0, kBareDevice));

    // Choosing the first driver again brings its scheme back. The title and table are checked
    // without settle(), so the form must rebuild within the call.
    child<IoDriverEditWidget>(d.get(), "editIoDriver")->setIoDriver(GID_Device(0, kDriverDevice));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property 'Сервер' \"Комплекс 1\""));
    // Two scheme options and two stored ones make three rows, not four, because /period_polling is
    // matched by name and only /extra adds a row.
    EXPECT_EQ(rows(d.get(), "editOptions"), 3) << "the scheme's two and the extra option";
    EXPECT_TRUE(child<OptionsWidget>(d.get(), "editOptions")->options().contains(QStringLiteral("/period_polling=5s")));
}

TEST_F(DriverProperties, TheRestartIsOfferedOnlyWhileNothingElseIsPending)
{
    // Without a driver scheme the table holds the stored options as they are (a scheme's defaults
    // would count as an edit).
    markRunning(m_bareComplex, CGID_List::GID_ListOfComplex);
    // Opened after markRunning, so the dialog sees a running object from the start.
    auto d = open<PropertyComplexDialog>(m_bareComplex);
    // A precondition of the whole test: if restart were disabled here, the check after the rename
    // would pass for the wrong reason.
    ASSERT_TRUE(restart(d.get())->isEnabled())
        << std::hex << child<DescribeStatusWidget>(d.get(), "widgetDescribeStatus")->status() << " "
        << DescribeComplex::find(m_bareComplex.gid()).status();
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Другой"));
    EXPECT_FALSE(restart(d.get())->isEnabled()) << "a pending rename";
    // Typing the stored name back offers the restart again, so what matters is the difference from
    // the record, not that the field was touched.
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Комплекс 2"));
    EXPECT_TRUE(restart(d.get())->isEnabled());
    QTest::mouseClick(restart(d.get()), Qt::LeftButton);
    // Read straight after the click with no pumping: the first half of the restart is done inside
    // the click.
    EXPECT_FALSE(DescribeComplex::find(m_bareComplex.gid()).isEnableWork()) << "work off at once";
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    // The second half comes later through the event loop. Cancel is disabled in between and must
    // come back once work is enabled again.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return DescribeComplex::find(m_bareComplex.gid()).isEnableWork(); }));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
}

// ---- modules

TEST_F(DriverProperties, AModuleTakesItsDriverThroughItsComplex)
{
    // Nothing names a driver on the module itself: module 1 leads to complex 1, and that to device
    // 5.
    auto d = open<PropertyModuleDialog>(m_module);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property 'Область данных' \"Модуль 1\""));
    EXPECT_EQ(rows(d.get(), "editOptions"), 1) << "scriptDecode";
    auto* type = child<ComboBoxModuleType>(d.get(), "comboBoxType");
    EXPECT_TRUE(type->isEnabled());
    // Set through the box and not on the record, so the value has to pass through the form and
    // Apply to reach the store.
    type->setTypeModule(DescribeModule::Type::Fastwel_AI8S);
    EXPECT_TRUE(d->isModifiedMark());
    clickApply(d.get());
    settle();
    EXPECT_EQ(DescribeModule::find(m_module.gid()).type(), DescribeModule::Type::Fastwel_AI8S);

    // The same path by module 2 and complex 2 ends at device 6, whose missing manifest gives the
    // general title and caption.
    auto bare = open<PropertyModuleDialog>(m_bareModule);
    EXPECT_EQ(bare->windowTitle(), QStringLiteral("Property мodule \"Модуль 2\""));
    EXPECT_TRUE(caption(bare.get()).contains(QStringLiteral("Unknown I/O protocol")));
}

TEST_F(DriverProperties, AModuleTypeTheBoxDoesNotOfferIsShownReadOnlyAndKept)
{
    {
        // The type is stored before the dialog opens, so the form meets a value that its box has
        // no entry for.
        DescribeModule handle = m_module;
        handle.setType(DescribeModule::Type::UnknownType);
        ASSERT_TRUE(handle.update());
    }
    auto d = open<PropertyModuleDialog>(m_module);
    auto* type = child<ComboBoxModuleType>(d.get(), "comboBoxType");
    EXPECT_FALSE(type->isEnabled());
    // The box is disabled but not blank: the user still sees some text for the type, and showing
    // it must not count as a change.
    EXPECT_FALSE(type->currentText().isEmpty());
    EXPECT_FALSE(d->isModifiedMark());
    // An unrelated edit is needed to enable Apply. The commit then writes the whole form, which is
    // where a type taken from the box could replace the stored one.
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Модуль X"));
    clickApply(d.get());
    settle();
    const DescribeModule stored = DescribeModule::find(m_module.gid());
    EXPECT_EQ(stored.name(), QStringLiteral("Модуль X"));
    EXPECT_EQ(stored.type(), DescribeModule::Type::UnknownType) << "the stored type is kept";
}

// ---- I/O drivers

TEST_F(DriverProperties, ALocalIoDriverRunsEverywhereAndEveryCommitWritesTheDriversFixedFields)
{
    const DescribeDevice device = DescribeDevice::find(GID_Device(0, kDriverDevice));
    auto d = open<PropertyIoDriverDialog>(device);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property i/o server \"Драйвер\""));
    auto* type = child<QComboBox>(d.get(), "comboBoxType");
    // One manifest in the folder gives one entry. ASSERT guards the reads of item 0 that follow.
    ASSERT_EQ(type->count(), 1);
    // Here the title keeps its plain brackets, whereas the rich-text caption of a complex shows
    // them as &lt; and &gt;.
    EXPECT_EQ(type->itemText(0), QStringLiteral("Тестовый <протокол>"));
    EXPECT_EQ(type->itemData(0).toString(), QStringLiteral("IoTestDriver"));
    EXPECT_EQ(rows(d.get(), "editGlobalOptions"), 1) << "the manifest's period";
    EXPECT_FALSE(child<QCheckBox>(d.get(), "checkBoxEnableRun")->isVisible()) << "a local identifier";
    // Hidden yet checked: the box still supplies the value that Apply writes, read back below as
    // isEnableExecute.
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxEnableRun")->isChecked());
    // Any edit would do to enable Apply; the checks below also cover fields the test never
    // touched.
    child<QSpinBox>(d.get(), "spinBoxDequeRun")->setValue(3);
    EXPECT_TRUE(d->isModifiedMark());
    clickApply(d.get());
    settle();
    const DescribeDevice stored = DescribeDevice::find(GID_Device(0, kDriverDevice));
    EXPECT_EQ(stored.type(), DescribeDevice::Type::IoDriver);
    EXPECT_TRUE(stored.isAutoRun());
    EXPECT_EQ(stored.borderSleepingForExit(), 0u);
    EXPECT_EQ(stored.dequeExecute(), 3u);
    EXPECT_TRUE(stored.isEnableExecute());
    EXPECT_EQ(stored.nameDevice(), QStringLiteral("IoTestDriver")) << "the library is never written";

    // With no manifest for its library the box holds a single placeholder entry, and opening the
    // form raises no message box.
    auto bare = open<PropertyIoDriverDialog>(DescribeDevice::find(GID_Device(0, kBareDevice)));
    ASSERT_EQ(child<QComboBox>(bare.get(), "comboBoxType")->count(), 1);
    EXPECT_EQ(child<QComboBox>(bare.get(), "comboBoxType")->itemText(0), QStringLiteral("No available i/o drivers"));
    EXPECT_TRUE(boxTexts().isEmpty());
}

// Each form with a diagnostic parameter offers analog parameters and hands the name typed to a
// parameter created from there.
TEST_F(DriverProperties, EveryFormWithADiagnosticParameterProposesTheNameTyped)
{
    // A plain device is needed besides the fixture's records, because devices 5 and 6 are I/O
    // drivers.
    addDevice(0, 23, "Служба", "SysHelper", ETypeIUDevice(0));
    // The table holds functions and not dialogs, so each form is built at its turn and deleted
    // before the next one opens.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> forms = {
        {"I/O driver", [] { return open<PropertyIoDriverDialog>(DescribeDevice::find(GID_Device(0, kDriverDevice))); }},
        {"device", [] { return open<PropertyDeviceDialog>(DescribeDevice::find(GID_Device(0, 23))); }},
        {"complex", [this] { return open<PropertyComplexDialog>(m_complex); }},
        {"module", [this] { return open<PropertyModuleDialog>(m_module); }},
    };
    for (const auto& [kind, make] : forms) {
        const std::unique_ptr<QDialog> d = make();
        auto* diagnostic = child<ReceiverEditWidget>(d.get(), "editDiagParameter");
        EXPECT_EQ(diagnostic->scopeParameter(), 2u) << kind;
        retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Насос"));
        // Read without Apply or settle(): the proposed name follows the text in the edit, not the
        // stored record.
        EXPECT_EQ(diagnostic->nameNewReceiver(), QStringLiteral("Насос")) << kind;
    }
}

// ---- devices

TEST_F(DriverProperties, AnOsServiceIsShownReadOnlyAndItsTypeKept)
{
    // ETypeIUDevice(3) is read back below as Type::OSService, a type the form shows but does not
    // let the user change.
    addDevice(0, 20, "Служба ОС", "OsHelper", ETypeIUDevice(3));
    const DescribeDevice device = DescribeDevice::find(GID_Device(0, 20));
    auto d = open<PropertyDeviceDialog>(device);
    auto* type = child<ComboBoxDeviceType>(d.get(), "comboBoxType");
    EXPECT_FALSE(type->isEnabled());
    EXPECT_EQ(type->currentText(), DescribeDevice::typeStringTr(DescribeDevice::Type::OSService));
    EXPECT_FALSE(d->isModifiedMark());
    // Renaming forces a commit, which must leave the type alone although its box is disabled.
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Служба 2"));
    clickApply(d.get());
    settle();
    const DescribeDevice stored = DescribeDevice::find(GID_Device(0, 20));
    EXPECT_EQ(stored.name(), QStringLiteral("Служба 2"));
    EXPECT_EQ(stored.type(), DescribeDevice::Type::OSService);
}

TEST_F(DriverProperties, TheIdleDelayRowFollowsTheTypeBox)
{
    addDevice(0, 21, "Служба", "SysHelper", ETypeIUDevice(0));
    auto d = open<PropertyDeviceDialog>(DescribeDevice::find(GID_Device(0, 21)));
    // The delay belongs to the UserTool type, so its row is hidden for the type this device starts
    // with.
    EXPECT_FALSE(child<QSpinBox>(d.get(), "spinBoxDelayExit")->isVisible());
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxEnableRun")->isChecked()) << "a local device";
    EXPECT_FALSE(child<QCheckBox>(d.get(), "checkBoxEnableRun")->isEnabled());
    // Choosing the type is enough to show the row; nothing has been applied yet.
    child<ComboBoxDeviceType>(d.get(), "comboBoxType")->setTypeDevice(DescribeDevice::Type::UserTool);
    EXPECT_TRUE(child<QSpinBox>(d.get(), "spinBoxDelayExit")->isVisible());
    EXPECT_EQ(child<QSpinBox>(d.get(), "spinBoxDelayExit")->value(), 0);
    // The stored limit is compared with the same 120, so the number goes through without
    // conversion.
    child<QSpinBox>(d.get(), "spinBoxDelayExit")->setValue(120);
    clickApply(d.get());
    settle();
    const DescribeDevice stored = DescribeDevice::find(GID_Device(0, 21));
    EXPECT_EQ(stored.type(), DescribeDevice::Type::UserTool);
    EXPECT_EQ(stored.borderSleepingForExit(), 120u);
    EXPECT_TRUE(stored.isEnableExecute());
}

// One manifest text and what the device form must make of it. A null text means that no manifest
// file is written at all. The row counts are those of rows(), so the blank last row is already
// left out. The name becomes part of the test's name and must therefore be unique and made of
// letters, digits or underscores.
struct ManifestCase {
    const char* name;
    const char* text;
    int globalRows;
    int localRows;
    const char* warning; // part of the one box expected, or null for none
};

// Adds the table's parameter to the fixture, so each case gets its own component folder and store.
class DeviceManifests : public DriverProperties, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(DeviceManifests, GiveTheSchemesOrOneWarning)
{
    addDevice(0, 22, "Прибор", "Meter", ETypeIUDevice(1));
    // Written before the dialog opens, under the library name given to addDevice, which ties the
    // file to the device.
    if (GetParam().text)
        m_folder->write(QStringLiteral("Meter.manifest"), GetParam().text);
    auto d = open<PropertyDeviceDialog>(DescribeDevice::find(GID_Device(0, 22)));
    EXPECT_EQ(rows(d.get(), "editGlobalOptions"), GetParam().globalRows);
    EXPECT_EQ(rows(d.get(), "editLocalOptions"), GetParam().localRows);
    // Read after open() has settled, so boxes raised while the form was loading are included.
    const QStringList texts = boxTexts();
    if (!GetParam().warning) {
        EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    } else {
        // Exactly one box is wanted, not one per option table. The assertion also guards the
        // access to texts[0].
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains(QString::fromUtf8(GetParam().warning))) << texts[0].toStdString();
    }
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled()) << "the dialog stays usable";
}

// A missing local_options costs one warning but keeps the global row (1 and 0). Text that cannot
// be parsed gives the parser's message and no rows. Another doctype is passed over silently, so
// its valid global_options still yield 0 rows. Numbers in place of groups also give empty tables
// without a box.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceManifests,
    ::testing::Values(
        ManifestCase{"none", nullptr, 0, 0, nullptr},
        ManifestCase{"both", "doctype = \"Device.Manifest\"; global_options = { a = { type = \"int\"; }; };"
                             " local_options = { b = { type = \"string\"; }; c = { type = \"bool\"; }; };",
                     1, 2, nullptr},
        ManifestCase{"nolocal", "doctype = \"Device.Manifest\"; global_options = { a = { type = \"int\"; }; };", 1, 0,
                     "No <b>'local_options'</b> setting"},
        ManifestCase{"otherdoctype", "doctype = \"IoDriver.Manifest\"; global_options = { a = { type = \"int\"; }; };",
                     0, 0, nullptr},
        ManifestCase{"garbage", "doctype = \"Device.Manifest\"; global_options = {{{", 0, 0, "Parse error at"},
        ManifestCase{"wrongtype", "doctype = \"Device.Manifest\"; global_options = 5; local_options = 6;", 0, 0,
                     nullptr}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

} // namespace
