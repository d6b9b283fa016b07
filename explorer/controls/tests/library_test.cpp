// The library device list and its editor over a component folder of the test's own: device
// libraries, drivers, a runtime library, a library without CreateObject, one whose loading would
// leave a marker, a text file and a truncated ELF; typed names that are no plain file names.
#include "explorer/controls/librarydevice.h"
#include "explorer/controls/tests/controlstesting.h"
#include "tests/support/testenv.h"
#include "explorer/shell/shellutils.h"
#include "widgets/warningstyles.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace controlstest;

namespace {

// The scan's test libraries (ULVO_TEST_CONTROLS_LIBS, else the build's) and the test I/O driver
// (in ULVO_TEST_DRIVERS, else the build's tests' plug-ins).
QString testLibraries() { return QString::fromStdString(testenv::testsFolder("ULVO_TEST_CONTROLS_LIBS", "controls_libs")); }
QString testDriver() { return QString::fromStdString(testenv::testsFolder("ULVO_TEST_DRIVERS", "plugins")) + QStringLiteral("/IoTestDriver.so"); }

// The component folder of the whole process (the list scans once per process).
QString componentFolder()
{
    // The folder is declared before the flag below, so it exists when the copies are made, and
    // being static it stays on disk until the process ends.
    static QTemporaryDir folder;
    // The lambda fills the folder on the first call only; later calls return the same path without
    // touching the files.
    static const bool made = [] {
        const QString from = testLibraries();
        const QString device = from + QStringLiteral("/controls_test_device.so");
        const QString plain = from + QStringLiteral("/controls_test_noexport.so");
        const QString to = folder.path();
        // One device library is copied under six names, so any difference in how the scan treats
        // these copies comes from their names alone.
        for (const char* name : {"IoDriverDemo", "IoServerDemo", "DemoDevice", "Qt5Core", "mfc140", "MarkerDevice"})
            QFile::copy(device, to + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".so"));
        QFile::copy(plain, to + QStringLiteral("/NoExport.so"));
        QFile::copy(testDriver(), to + QStringLiteral("/IoTestDriver.so"));
        QFile text(to + QStringLiteral("/Notes.so"));
        text.open(QIODevice::WriteOnly);
        text.write("just text\n");
        QFile source(device);
        source.open(QIODevice::ReadOnly);
        // The copy keeps only the first 200 bytes of a real library: its beginning looks like an
        // ELF file, but nearly everything the headers refer to is gone.
        QFile cut(to + QStringLiteral("/Truncated.so"));
        cut.open(QIODevice::WriteOnly);
        // The QFile objects flush and close when the lambda returns, so the full contents are on
        // disk before a scan can get the path.
        cut.write(source.read(200));
        // The marker lies in the folder under test, where two tests look for it after the
        // libraries have been examined.
        qputenv("ULVO_TEST_MARKER", (to + QStringLiteral("/marker.txt")).toLocal8Bit());
        // The application path has to point here before the first LibraryDeviceList::instance()
        // call, because the process gets one scan only.
        explorer::setApplicationPathForTests(to);
        return true;
    }();
    (void)made;
    return folder.path();
}

// Checks that the test libraries are built and fills the shared folder before each test body runs.
class ControlsLibraries : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The copies ignore their own results and are made once, so a library that is not built
        // has to stop the test here, before componentFolder() would keep an incomplete folder for
        // the whole process.
        for (const char* name : {"/controls_test_device.so", "/controls_test_noexport.so"})
            ASSERT_TRUE(testenv::built(testLibraries().toStdString() + name, "ULVO_TEST_CONTROLS_LIBS"));
        ASSERT_TRUE(testenv::built(testDriver().toStdString(), "ULVO_TEST_DRIVERS"));
        componentFolder();
    }
};

} // namespace

// Calls the two static steps directly, so the result does not depend on the state of the shared
// list.
TEST_F(ControlsLibraries, TheScanKeepsDeviceLibrariesAndRunsNoneOfThem)
{
    const QString folder = componentFolder();
    QStringList candidates = LibraryDeviceList::candidates(folder);
    candidates.sort();
    // The folder holds ten .so files; Qt5Core and mfc140 are dropped by name, which leaves eight,
    // listed without their suffix.
    EXPECT_EQ(candidates, (QStringList{"DemoDevice", "IoDriverDemo", "IoServerDemo", "IoTestDriver", "MarkerDevice",
                                       "NoExport", "Notes", "Truncated"}))
        << "the runtime libraries are not even probed";
    // Of the eight candidates NoExport, Notes and Truncated drop out, so five remain.
    QStringList devices = LibraryDeviceList::scanNow(folder, candidates);
    devices.sort();
    EXPECT_EQ(devices, (QStringList{"DemoDevice", "IoDriverDemo", "IoServerDemo", "IoTestDriver", "MarkerDevice"}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/marker.txt"))) << "no library was loaded";
}

TEST_F(ControlsLibraries, AnEditMadeDuringTheScanFillsItselfAfterwards)
{
    LibraryDeviceList* list = LibraryDeviceList::instance();
    LibraryDeviceEdit early(nullptr, DescribeDevice::Type::IoDriver);
    early.setCurrentText(QStringLiteral("IoDriverDemo"));
    // The scan may already be over here, for instance after another test in the same process, so
    // the disabled state is checked only while it runs.
    if (!list->isReady())
        EXPECT_FALSE(early.isEnabled()) << "disabled while the scan runs";
    ASSERT_TRUE(waitFor([&] { return list->isReady(); }));
    serve();
    EXPECT_TRUE(early.isEnabled());
    QStringList drivers;
    for (int i = 0; i < early.count(); ++i)
        drivers.append(early.itemText(i));
    drivers.sort();
    EXPECT_EQ(drivers, (QStringList{"IoDriverDemo", "IoServerDemo"}));
    EXPECT_EQ(early.currentText(), QStringLiteral("IoDriverDemo")) << "the text it had";
    EXPECT_EQ(early.styleSheet(), QString());

    // This edit is created after the scan and has its items at once, with no events served in
    // between.
    LibraryDeviceEdit tool(nullptr, DescribeDevice::Type::UserTool);
    QStringList others;
    for (int i = 0; i < tool.count(); ++i)
        others.append(tool.itemText(i));
    others.sort();
    // IoTestDriver is listed here and not among the I/O drivers, although its name begins with Io:
    // five devices split into two and three.
    EXPECT_EQ(others, (QStringList{"DemoDevice", "IoTestDriver", "MarkerDevice"}));

    LibraryDeviceEdit none;
    EXPECT_EQ(none.count(), 0) << "no type: empty until one is set";
    none.setTypeDevice(DescribeDevice::Type::UserService);
    EXPECT_EQ(none.count(), 3);
    // The spy is attached after the first fill, so it counts only rows inserted by the repeated
    // call.
    QSignalSpy resets(none.model(), &QAbstractItemModel::rowsInserted);
    none.setTypeDevice(DescribeDevice::Type::UserService);
    EXPECT_EQ(resets.count(), 0) << "the same type does not rebuild";
}

TEST_F(ControlsLibraries, TypedNamesThatAreNoPlainLibraryAreMarked)
{
    // Waiting here makes the test independent of which tests ran before it.
    LibraryDeviceList::instance()->waitForScan();
    LibraryDeviceEdit edit(nullptr, DescribeDevice::Type::UserTool);
    struct Case {
        QString text;
        bool valid;
    };
    // NoExport, Notes and Truncated exist in the folder but are no device libraries; the 300
    // letters exceed the 255 bytes Linux file systems usually allow for a name.
    const Case cases[] = {
        {QStringLiteral("DemoDevice"), true},
        {QStringLiteral("NoExport"), false},
        {QStringLiteral("Missing"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("..\\DemoDevice"), false},
        {QString(300, QLatin1Char('a')), false},
        {QStringLiteral("Notes"), false},
        {QStringLiteral("Truncated"), false},
    };
    for (const Case& c : cases) {
        edit.setCurrentText(c.text);
        EXPECT_EQ(edit.isValidLibrary(), c.valid) << c.text.left(20).toStdString();
        EXPECT_EQ(edit.styleSheet(), c.valid ? QString() : styleWarningComboBox()) << c.text.left(20).toStdString();
        EXPECT_EQ(edit.currentText(), c.text) << "the text stays";
    }
    EXPECT_FALSE(QFile::exists(componentFolder() + QStringLiteral("/marker.txt")));
    // Both name checks ignore case and need no file: neither name is in the folder.
    EXPECT_TRUE(LibraryDeviceList::isRuntimeLibrary(QStringLiteral("QT5Widgets")));
    EXPECT_TRUE(LibraryDeviceList::isIoDriverLibrary(QStringLiteral("ioserverOPC")));
}
