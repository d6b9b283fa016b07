// Pictures of the object dialogs on an X server of the test's own (Xvfb, a font with Cyrillic
// letters), written to ULVO_SCREENSHOT_DIR for a person to look at: the green and pink bars,
// each creation dialog, both tabs of the station dialog with a ping line and a service state.
// Each picture must show something: more than a few colours.
#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/model/propertyanalog.h"
#include "core/types/valueevent.h"
#include "explorer/dialogs/valuechartview.h"
#include "explorer/shell/tests/shelltesting.h"
#include "tests/support/pump.h"

#include <QSettings>
#include <cmath>
#include <memory>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <functional>

using namespace dialogstest;

namespace {

// Counts the distinct colours on a grid of every third pixel in both directions, which is enough
// to tell a drawn dialog from a blank one. A 601 by 732 picture gives 201 * 244 = 49044 samples. A
// null image has no pixels and gives 0.
int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// Shared way to take a picture: a test brings a dialog into the wanted state and hands it to
// save(), which checks the picture and writes it.
class Screenshots : public DialogsTest {
protected:
    // Shows the widget, lets the pending work settle so that layout and painting are done, then
    // grabs it. Calling it again on a visible dialog is fine, so one dialog can give several
    // pictures.
    static void save(QWidget* widget, const QString& name)
    {
        widget->show();
        settle();
        // Without the variable the pictures go to the temporary folder. mkpath() creates missing
        // parents and accepts a folder that already exists.
        const QString folder = qEnvironmentVariable("ULVO_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        const QImage image = widget->grab().toImage();
        // At least 4 colours are needed. This is an EXPECT, so a blank picture is still written
        // and can be looked at.
        EXPECT_GT(colours(image), 3) << name.toStdString();
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }
};

TEST_F(Screenshots, TheBarsOfAPropertyDialog)
{
    addFolder(1, -1, "Котельная");
    PropertyFolderDialog d(DescribeFolder::find(GID_Folder(1)), nullptr);
    d.show();
    settle();
    auto* name = child<QLineEdit>(&d, "editName");
    name->setText(QStringLiteral("Котельная 2"));
    // The bar is checked before the picture, so a file named for the green bar can't show a dialog
    // without it. The pink one below is guarded in the same way.
    ASSERT_TRUE(child<QWidget>(&d, "widgetApplyChange")->isVisible());
    save(&d, QStringLiteral("dialogs-property-green-bar"));
    name->clear();
    ASSERT_TRUE(child<QWidget>(&d, "widgetWarning")->isVisible());
    save(&d, QStringLiteral("dialogs-property-pink-bar"));
}

TEST_F(Screenshots, EachCreationDialog)
{
    addFolder(1, -1, "Котельная");
    addStation(1, "Сервер");
    addUserGroup(3, "Операторы");
    // Functions and not ready dialogs: each one is built in its own turn of the loop, after the
    // one before was destroyed. The raw pointer passes to the unique_ptr there, as the dialogs
    // have no parent to delete them.
    const std::vector<std::pair<QString, std::function<QDialog*()>>> dialogs = {
        {"dialogs-create-folder", [] { return new CreateFolderDialog(DescribeFolder::find(GID_Folder(1)), nullptr); }},
        {"dialogs-create-algorithm", [] { return new CreateAlgorithmDialog(nullptr); }},
        {"dialogs-create-archive", [] { return new CreateArchiveDialog(nullptr); }},
        {"dialogs-create-connection", [] { return new CreateConnectDialog(nullptr); }},
        {"dialogs-create-station", [] { return new CreateStationDialog(nullptr); }},
        {"dialogs-create-parameter", [] { return new CreateParameterDialog(QStringLiteral("Давление"), GID_Folder(1), 15, nullptr); }},
    };
    for (const auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> d(make());
        save(d.get(), name);
    }
}

TEST_F(Screenshots, BothTabsOfTheStationDialog)
{
    CDescribeOfStation* own = addStation(1, "Сервер");
    CDescribeOfStation* desk = addStation(2, "Пульт оператора");
    addUserGroup(3, "Операторы");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(desk, nullptr);
    // The record is completed before the dialog opens, so its fields show these values. The
    // loopback address keeps the ping on this machine.
    ASSERT_TRUE(change(CGID_List::GetGID_ListOfStation(), desk->idRecord, [](CDescribe& r) {
        auto& s = static_cast<CDescribeOfStation&>(r);
        std::strcpy(s.ipAddress, "127.0.0.1");
        std::strcpy(s.options, "/blink=1 /link=all /project=PlantA");
        s.gidUserGroup = 3;
    }));
    PropertyStationDialog d(DescribeStation::find(GID_Station(2)), nullptr);
    d.show();
    // The ping runs by itself after the dialog is shown. Waiting for the first try gives the
    // pictures a ping line to show.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d.pingTries() >= 1; }));
    auto* tabs = child<QTabWidget>(&d, "tabWidget");
    tabs->setCurrentIndex(0);
    save(&d, QStringLiteral("dialogs-station-main"));
    tabs->setCurrentIndex(1);
    save(&d, QStringLiteral("dialogs-station-service"));
}

// The dialogs of driver-served objects with the test driver's configuration, the device dialogs,
// and the input and parameter dialogs on each tab with a running chart.
class DriverScreenshots : public Screenshots {
protected:
    void SetUp() override
    {
        Screenshots::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure())
            return;
        m_folder = std::make_unique<shelltest::ComponentFolder>();
        // Library and manifest are in place before the device that names them. The file name, the
        // manifest's library entry and the device's "IoTestDriver" must agree.
        ASSERT_TRUE(m_folder->copyLibrary(QStringLiteral("IoTestDriver.so"), QStringLiteral("IoTestDriver.so")));
        m_folder->write(QStringLiteral("IoTestDriver.manifest"),
                        "doctype = \"IoDriver.Manifest\"; group = \"Тестовые\"; title = \"Тестовый протокол\";"
                        " library = \"IoTestDriver\"; global_options = { period = { type = \"int\"; }; };\n");
        addDevice(0, 5, "Драйвер", "IoTestDriver", ETypeIUDevice(4));
        addDevice(0, 6, "Журнал", "JournalTool", ETypeIUDevice(1));
        addComplex(1, "Комплекс 1", CGID_IUDevice(0, 5));
        addModule(1, 1, "Модуль 1");
        addInput(1, 1, 0, "Давление", EInterface(851));
        addParameter(1, 70, "Температура", "T1");
        // The parameter as the creation dialog makes it, with the borders of the signalling example,
        // seen by an administrator.
        DescribeParameter parameter = DescribeParameter::find(GID_Par(QStringLiteral("1.70")));
        ASSERT_TRUE(parameter.isValid());
        DescribeParameter::initializeDescribeParameterForType(parameter.type(), parameter);
        PropertyAnalogParameter analog = parameter.propertyAnalog();
        const double borders[4] = {10, 20, 15, 30};
        analog.setBorderLL(borders[0]);
        analog.setBorderL(borders[1]);
        analog.setBorderH(borders[2]);
        analog.setBorderHH(borders[3]);
        analog.setActivedBorderLL(true);
        analog.setActivedBorderL(true);
        analog.setActivedBorderH(true);
        analog.setActivedBorderHH(true);
        // The own station must exist before thisDescribeStation() can give a valid handle. Its
        // level 4 is what lets the dialogs show their editors as an administrator sees them.
        addStation(GID_Station::gidThisStation().toUINT(), "Этот узел");
        DescribeStation self = DescribeStation::thisDescribeStation();
        ASSERT_TRUE(self.isValid());
        self.setLevelAccess(LevelAccess(ERTLevelAccess(4)));
        ASSERT_TRUE(self.update());
    }
    void TearDown() override
    {
        // Taken down in reverse order: the component folder was made after the base set-up and
        // goes before the base teardown.
        m_folder.reset();
        Screenshots::TearDown();
    }
    // A chart with a minute of a sine, as a running debugging tab shows it.
    static void feed(ValueChartView* chart)
    {
        for (int i = 0; i < 120; ++i) {
            // Time runs in units of 100 ns, so 5000000 is half a second. The first point, i = 0,
            // lies 120 * 5000000 = 600000000 units or 60 s back; the last, i = 119, half a second.
            const qint64 ago = qint64(120 - i) * 5000000; // every half second
            chart->appendValue(ValueEvent(QVariant(50 + 40 * std::sin(i / 8.0)),
                                          TimeUlvo(TimeUlvo::systemTime().value() - ago), StateObject(StateObject::Normal)));
        }
    }
    std::unique_ptr<shelltest::ComponentFolder> m_folder;
};

TEST_F(DriverScreenshots, EachDialogOfThisStep)
{
    // The factories below capture these handles by reference, so they must be valid and outlive
    // the loop.
    const DescribeDevice driver = DescribeDevice::find(GID_Device(0, 5));
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(1, 0xFF, 0xFFFF)));
    const DescribeModule module = DescribeModule::find(GID_Module(GID_Input(1, 1, 0xFFFF)));
    ASSERT_TRUE(driver.isValid() && complex.isValid() && module.isValid());
    const std::vector<std::pair<QString, std::function<QDialog*()>>> dialogs = {
        {"dialogs-create-complex", [&] { return new CreateComplexDialog(driver, nullptr); }},
        {"dialogs-create-module", [&] { return new CreateModuleDialog(complex, nullptr); }},
        {"dialogs-create-input", [&] { return new CreateInputDialog(module, nullptr); }},
        {"dialogs-create-iodriver", [] { return new CreateIoDriverDialog(QString(), nullptr); }},
        {"dialogs-create-device", [] { return new CreateDeviceDialog(DescribeDevice::Type::UnknownType, nullptr); }},
        {"dialogs-property-iodriver", [&] { return new PropertyIoDriverDialog(driver, nullptr); }},
        {"dialogs-property-device", [] { return new PropertyDeviceDialog(DescribeDevice::find(GID_Device(0, 6)), nullptr); }},
        {"dialogs-property-complex", [&] { return new PropertyComplexDialog(complex, nullptr); }},
        {"dialogs-property-module", [&] { return new PropertyModuleDialog(module, nullptr); }},
    };
    for (const auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> d(make());
        save(d.get(), name);
    }
}

TEST_F(DriverScreenshots, TheInputAndParameterDialogsOnEachTab)
{
    // Removes what an earlier run may have stored under the two dialogs' keys, so it can't affect
    // these pictures.
    QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyInputDialog"));
    QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyParameterDialog"));
    {
        PropertyInputDialog d(DescribeInput::find(GID_Input(1, 1, 0)), nullptr);
        // A fixed size makes the pictures comparable from run to run. The chart is fed before the
        // first tab is shown.
        d.resize(601, 732);
        feed(d.chart());
        auto* tabs = child<QTabWidget>(&d, "tabWidget");
        // The number of tabs is asked from the widget, so a new tab gets its picture without a
        // change here. File names count from tab0.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            save(&d, QStringLiteral("dialogs-property-input-tab%1").arg(tab));
        }
    }
    const DescribeParameter parameter = DescribeParameter::find(GID_Par(QStringLiteral("1.70")));
    ASSERT_TRUE(parameter.isValid());
    PropertyParameterDialog d(parameter, nullptr);
    d.resize(640, 760);
    feed(d.chart());
    auto* tabs = child<QTabWidget>(&d, "tabWidget");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        save(&d, QStringLiteral("dialogs-property-parameter-tab%1").arg(tab));
    }
    // At the level "Пользователь": the level line under the editors says why they are grey.
    DescribeStation self = DescribeStation::thisDescribeStation();
    ASSERT_TRUE(self.isValid());
    // The level is kept so that the station record can be put back once the picture is taken.
    const LevelAccess before = self.levelAccess();
    self.setLevelAccess(LevelAccess(ERTLevelAccess(0)));
    ASSERT_TRUE(self.update());
    // The open dialog learns of the new level while events run, not inside update(), so the test
    // waits until it reports level 0.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return int(ERTLevelAccess(d.levelAccess())) == 0; }));
    // The loop above ended on the last tab; the picture of the level line is taken on the first.
    tabs->setCurrentIndex(0);
    ASSERT_TRUE(child<QWidget>(&d, "widgetLevelAccess")->isVisible());
    save(&d, QStringLiteral("dialogs-property-parameter-user-level"));
    self.setLevelAccess(before);
    ASSERT_TRUE(self.update());
}

} // namespace
