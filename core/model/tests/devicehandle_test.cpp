// The device handle: fields, defaults, the null handle, type texts, the component library and its
// picture, and why a device that should work does not.
#include "core/model/describedevice.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/tests/msgcapture.h"
#include "platform/win/envnames.h"
#include "runtime/cp1251literal.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>

using handlestest::HandlesTest;
using handlestest::u;
using T = DescribeDevice::Type;

namespace {

// Gives the shared helper the kind of a device record. The tests keep the record in reach beside
// the handle, so what the handle writes can be compared with the raw fields.
struct FreshDevice : handlestest::Fresh<CDescribeOfIUDevice> {
    FreshDevice() : Fresh(IDI_EDescribeOfIUDevice) {}
};

// A folder of component libraries that the runtime trusts (ULVO_PLUGIN_PATH) for one test.
class PluginFolder {
public:
    // Creates the folder, remembers the setting in force and puts its own in place. The
    // environment belongs to the whole process and the folder name is fixed, so two of these must
    // not be alive together: the first to go would remove the other's folder.
    PluginFolder() : path_(QString::fromStdString(testenv::root()) + QStringLiteral("/plugins"))
    {
        QDir().mkpath(path_);
        // The text is copied into a string before setenv runs, since a pointer from getenv need
        // not stay valid once the environment changes.
        const char* previous = std::getenv(win::env::kPluginPath);
        had_ = previous != nullptr;
        if (had_)
            previous_ = previous;
        ::setenv(win::env::kPluginPath, path_.toLocal8Bit().constData(), 1);
    }
    // Puts the environment back before the folder goes, so the variable never names a folder that
    // this object has already removed.
    ~PluginFolder()
    {
        if (had_)
            ::setenv(win::env::kPluginPath, previous_.c_str(), 1);
        else
            ::unsetenv(win::env::kPluginPath);
        QDir(path_).removeRecursively();
    }
    // A copy would restore the variable and delete the folder a second time, while the other
    // object might still be in use.
    PluginFolder(const PluginFolder&) = delete;
    PluginFolder& operator=(const PluginFolder&) = delete;

    // An (empty) library file of that name.
    QString addLibrary(const QString& fileName) const
    {
        // Opening for writing is enough to create the file; it is closed when the local object
        // ends. The full path is returned for comparing with what the device handle finds.
        QFile file(path_ + QLatin1Char('/') + fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    // Tells a variable that was not set from one that was set to an empty text. The first must be
    // unset again, not set to nothing.
    bool had_ = false;
    std::string previous_;
};

} // namespace

TEST(DescribeDevice, FieldsReadAndWrittenThroughTheHandle)
{
    // Declared before the handle, because the handle only points at the record and must not
    // outlive it.
    FreshDevice fresh;
    DescribeDevice device(fresh.record);
    EXPECT_EQ(device.typeDescribe(), Describe::TypeDescribe::Device);
    device.setGid(GID_Device(3, 12));
    device.setGidDiagParameter(GID_Par(3, 1507));
    device.setName(u(u8"Опрос котельной"));
    device.setNameDevice(QStringLiteral("IoModbusPoll"));
    device.setLocalOptions(QStringLiteral("/port=502"));
    device.setGlobalOptions(QStringLiteral("/trace"));
    device.setLevelAccess(LevelAccess(ERTLevelAccess(2)));
    Permission permission;
    permission.setStation(GID_Station(3));
    permission.setNegative(false);
    device.setPermission(permission);
    device.setEnableExecute(true);
    device.setDequeExecute(4);
    device.setType(T::IoDriver);
    device.setAutoRun(true);
    device.setBorderSleepingForExit(30);

    EXPECT_EQ(device.gid(), GID_Device(3, 12));
    EXPECT_EQ(device.gidDiagParameter(), GID_Par(3, 1507));
    EXPECT_EQ(device.name(), u(u8"Опрос котельной"));
    EXPECT_EQ(device.nameDevice(), "IoModbusPoll");
    EXPECT_STREQ(device.rawNameDevice(), "IoModbusPoll");
    EXPECT_EQ(device.localOptions(), "/port=502");
    EXPECT_STREQ(device.rawLocalOptions(), "/port=502");
    EXPECT_EQ(device.globalOptions(), "/trace");
    EXPECT_STREQ(device.rawGlobalOptions(), "/trace");
    EXPECT_EQ(device.levelAccess(), LevelAccess(ERTLevelAccess(2)));
    EXPECT_EQ(device.permission(), permission);
    // The record keeps the permission in its compact location form, so the raw value is compared
    // with the converted one.
    EXPECT_EQ(fresh.record->permission.AsValue(), permission.toCGID_Location().AsValue());
    EXPECT_TRUE(device.isEnableExecute());
    // The switches are stored as the words 1 and 0. Both directions are checked, here and again
    // after they are switched off below.
    EXPECT_EQ(fresh.record->isEnableExecute, 1u);
    EXPECT_EQ(device.dequeExecute(), 4u);
    EXPECT_EQ(device.type(), T::IoDriver);
    EXPECT_TRUE(device.isIoDriver());
    EXPECT_FALSE(device.isSystemService() || device.isUserTool() || device.isUserService());
    EXPECT_TRUE(device.isAutoRun());
    EXPECT_EQ(fresh.record->isAutoRun, 1u);
    EXPECT_EQ(device.borderSleepingForExit(), 30u);
    device.setEnableExecute(false);
    device.setAutoRun(false);
    EXPECT_EQ(fresh.record->isEnableExecute, 0u);
    EXPECT_EQ(fresh.record->isAutoRun, 0u);
    EXPECT_EQ(DescribeDevice::fields(),
              (QStringList{"gid", "gidDiagParameter", "name", "nameDevice", "localOptions", "globalOptions",
                           "levelAccess", "permission", "isEnableExecute", "dequeExecute", "type", "isAutoRun",
                           "borderSleepingForExit"}));
}

TEST(DescribeDevice, TextsAreCutToTheirFields)
{
    FreshDevice fresh;
    DescribeDevice device(fresh.record);
    device.setName(QString(100, QChar(0x0414))); // Д
    EXPECT_EQ(device.name(), QString(79, QChar(0x0414)));
    // Plain char may be signed, and 0xC4 would then read as -60; the cast makes the comparison
    // independent of that.
    EXPECT_EQ(static_cast<unsigned char>(fresh.record->name[0]), 0xC4);
    // The field has 80 bytes, index 0 to 79. Of the 100 letters 79 are kept, and the last byte
    // stays for the closing zero.
    EXPECT_EQ(fresh.record->name[79], '\0');
    device.setGlobalOptions(QString(600, QLatin1Char('g')));
    EXPECT_EQ(device.globalOptions().size(), 511);
    device.setLocalOptions(QString(100, QLatin1Char('l')));
    EXPECT_EQ(device.localOptions().size(), 79);
    device.setNameDevice(QString(100, QLatin1Char('n')));
    EXPECT_EQ(device.nameDevice().size(), 79);
    // The lengths count the closing zero, so a text may have one character less: 79 for the three
    // short fields and 511 for the global options.
    EXPECT_EQ(DescribeDevice::lenName(), 80);
    EXPECT_EQ(DescribeDevice::lenNameDevice(), 80);
    EXPECT_EQ(DescribeDevice::lenLocalOptions(), 80);
    EXPECT_EQ(DescribeDevice::lenGlobalOptions(), 512);
}

TEST(DescribeDevice, RunningIsBitTenOfTheStatusWord)
{
    FreshDevice fresh;
    // Starts with other bits set, to show that they survive. Bit ten is 0x400, so switching
    // running on turns 0x30000100 into 0x30000500.
    fresh.record->status = 0x30000100;
    DescribeDevice device(fresh.record);
    EXPECT_FALSE(device.isRunning());
    EXPECT_TRUE(device.isStopping());
    device.setRunning(true);
    EXPECT_EQ(fresh.record->status, 0x30000500u);
    EXPECT_TRUE(device.isRunning());
    // Stopping has no bit of its own; it is the opposite of running. Setting it clears bit ten,
    // and clearing it sets the bit again.
    device.setStopping(true);
    EXPECT_EQ(fresh.record->status, 0x30000100u);
    device.setStopping(false);
    EXPECT_EQ(fresh.record->status, 0x30000500u);
}

TEST(DescribeDevice, NullHandle)
{
    MessageCapture log;
    DescribeDevice device;
    EXPECT_EQ(device.name(), "Describe device is null");
    EXPECT_EQ(device.nameDevice(), "Describe device is null");
    EXPECT_EQ(device.localOptions(), "Describe device is null");
    EXPECT_EQ(device.globalOptions(), "Describe device is null");
    EXPECT_STREQ(device.rawName(), "Describe device is null");
    // The type is compared as a number because -1 stands for no record here.
    EXPECT_EQ(static_cast<int>(device.type()), -1);
    EXPECT_EQ(device.dequeExecute(), 0xFFFFFFFFu);
    // A null handle counts as stopping, in keeping with the rule that stopping means not running.
    // Code that waits for a device to stop therefore does not wait for one that is gone.
    EXPECT_TRUE(device.isStopping());
    EXPECT_FALSE(device.isEnableExecute() || device.isAutoRun() || device.isIoDriver());
    EXPECT_EQ(device.permission(), Permission());
    EXPECT_EQ(device.permission().toString(), "a0000000");
    EXPECT_EQ(device.borderSleepingForExit(), 0u);
    EXPECT_TRUE(device.gid().isEmpty());
    EXPECT_TRUE(device.gidDiagParameter().isEmpty());
    EXPECT_EQ(device.typeStringTr(), u(u8"Неизвестный тип устройства"));
    EXPECT_TRUE(device.typeIcon().isNull());
    EXPECT_EQ(device.reasonNotWorking(), "Reason unknown");
    device.setName("x");
    // The message names the source file and the member that was called, so a null handle can be
    // traced to its use.
    EXPECT_TRUE(log.anyContains("Describe device is null (file: describedevice.cpp"));
    EXPECT_TRUE(log.anyContains("func: DescribeDevice::setName )"));
    handlestest::needPictures();
    EXPECT_TRUE(device.icon().isNull());
}

TEST(DescribeDevice, TypeTexts)
{
    handlestest::needPictures();
    // The key is the enumerator's name and the text is what the user reads. A null picture marks a
    // type without one. The number 9 has no enumerator: its key is empty, and its text falls back
    // to that of an unknown type.
    const struct {
        T type;
        const char* key;
        const char8_t* text;
        const char* picture;
    } cases[] = {
        {T::SystemService, "SystemService", u8"Служба", "cog.png"},
        {T::UserTool, "UserTool", u8"Инструмент", "cog_user.png"},
        {T::UserService, "UserService", u8"Сервис", "cog_wrench.png"},
        {T::OSService, "OSService", u8"Служба операционной системы", nullptr},
        {T::IoDriver, "IoDriver", u8"Драйвер ввода-вывода", "cog_feed.png"},
        {T::UnknownType, "UnknownType", u8"Неизвестный тип устройства", nullptr},
        {T(9), "", u8"Неизвестный тип устройства", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(DescribeDevice::typeString(c.type), c.key);
        EXPECT_EQ(DescribeDevice::typeStringTr(c.type), u(c.text));
        EXPECT_TRUE(handlestest::shows(DescribeDevice::typeIcon(c.type), c.picture));
        FreshDevice fresh;
        // Written straight into the record, so the handle is tested against numbers as they may
        // arrive in data, the unnamed 9 included.
        fresh.record->type = static_cast<ETypeIUDevice>(c.type);
        const DescribeDevice device(fresh.record);
        EXPECT_EQ(device.isSystemService(), c.type == T::SystemService);
        EXPECT_EQ(device.isUserTool(), c.type == T::UserTool);
        EXPECT_EQ(device.isUserService(), c.type == T::UserService);
        EXPECT_EQ(device.isIoDriver(), c.type == T::IoDriver);
        // A variant can turn the value into its key only because the enumeration is known to Qt's
        // meta-object system.
        EXPECT_EQ(QVariant::fromValue(c.type).toString(), c.key);
    }
    // Sorted by name, and without UnknownType, which leaves five.
    EXPECT_EQ(DescribeDevice::typesString(),
              (QStringList{"IoDriver", "OSService", "SystemService", "UserService", "UserTool"}));
    EXPECT_EQ(DescribeDevice::types().size(), 5);

    // A record of another kind is no I/O driver, whatever its words hold.
    FreshDevice fresh;
    fresh.record->type = static_cast<ETypeIUDevice>(4);
    fresh.record->typeDescribe = IDI_EDescribeOfComplex;
    EXPECT_FALSE(DescribeDevice(fresh.record).isIoDriver());
}

TEST(DescribeDevice, ComponentLibraryAndItsPicture)
{
    handlestest::needPictures();
    PluginFolder plugins;
    FreshDevice fresh;
    DescribeDevice device(fresh.record);
    device.setNameDevice(QStringLiteral("PollDriver"));
    EXPECT_EQ(device.nameDeviceDll(), "PollDriver.so");
    EXPECT_FALSE(device.existsDeviceDll());
    // The path is given even though no such file exists, so a message can name the library that
    // was looked for.
    EXPECT_TRUE(device.pathDeviceDll().endsWith("/PollDriver.so"));
    EXPECT_TRUE(handlestest::shows(device.icon(), "stop-circle.png")) << "a missing library shows the stop picture";

    // Found as the runtime finds components: in a trusted folder, without regard to case. A
    // library without icons shows the empty picture of the size.
    const QString file = plugins.addLibrary(QStringLiteral("polldriver.SO"));
    // The same handle said no a moment ago, so the answer comes from the folder at the time of the
    // call and is not remembered.
    EXPECT_TRUE(device.existsDeviceDll());
    // The path has the spelling of the file on disk, not that of the record's name. This matters
    // on a file system that tells upper from lower case.
    EXPECT_EQ(device.pathDeviceDll(), file);
    EXPECT_TRUE(handlestest::shows(device.icon(), "empty-16.png"));
    // The flag asks for the small picture: true gives 16 pixels and false gives 32.
    EXPECT_TRUE(handlestest::shows(DescribeDevice::icon(QStringLiteral("PollDriver"), false), "empty-32.png"));
    // The Windows design's ".dll" stands for the library; any case.
    EXPECT_TRUE(handlestest::shows(DescribeDevice::icon(QStringLiteral("PollDriver.DLL"), true), "empty-16.png"));
    EXPECT_TRUE(handlestest::shows(DescribeDevice::icon(QStringLiteral("PollDriver.so"), true), "empty-16.png"));
    EXPECT_TRUE(handlestest::shows(DescribeDevice::icon(QStringLiteral("Other"), true), "stop-circle.png"));

    // A library that carries icons shows its first one, in the size asked for (the test device's
    // pictures are plain colours, red 200 small and 210 large; its second icon is green).
    QFile::copy(QString::fromUtf8(ULVO_ICON_LIBRARY), plugins.path() + QStringLiteral("/IconDriver.so"));
    device.setNameDevice(QStringLiteral("IconDriver"));
    // The number is the picture's red value, so it tells the sizes apart: 200 can come only from
    // the small picture and 210 only from the large one. A scaled picture would have the right
    // width but the wrong number.
    EXPECT_EQ(handlestest::pictureNumber(device.icon()), 200);
    EXPECT_EQ(device.icon().width(), 16);
    const QPixmap large = DescribeDevice::icon(QStringLiteral("IconDriver.dll"), false);
    EXPECT_EQ(handlestest::pictureNumber(large), 210);
    EXPECT_EQ(large.width(), 32);

    // A record name that already ends in ".dll" names another library.
    device.setNameDevice(QStringLiteral("PollDriver.dll"));
    // For a record's name the ending is added as it stands, with nothing removed first. This
    // differs from the static icon call above, where ".dll" and ".so" are accepted as endings of
    // the library itself.
    EXPECT_EQ(device.nameDeviceDll(), "PollDriver.dll.so");
    EXPECT_FALSE(device.existsDeviceDll());

    // A name from a record never reaches outside the trusted folders.
    plugins.addLibrary(QStringLiteral("Inner.so"));
    QDir(plugins.path()).mkpath(QStringLiteral("sub"));
    QFile(plugins.path() + QStringLiteral("/sub/Hidden.so")).open(QIODevice::WriteOnly);
    // The first two names would lead to files that do exist if they were followed as paths. The
    // answer no therefore comes from the form of the name and not from a missing file.
    for (const char* name : {"sub/Hidden", "../plugins/Inner", "..", ""}) {
        SCOPED_TRACE(name);
        device.setNameDevice(QString::fromLatin1(name));
        EXPECT_FALSE(device.existsDeviceDll());
    }
}

TEST_F(HandlesTest, DevicesAreFoundByIdentifier)
{
    CDescribeOfIUDevice* a = addDevice(3, 1, "A", "LibA");
    CDescribeOfIUDevice* b = addDevice(3, 2, "B", "LibB");
    EXPECT_EQ(DescribeDevice::find(GID_Device(3, 1)).ptr(), a);
    // Making a handle from an identifier performs the same lookup as find. A number that is not
    // there and an empty identifier both give a null handle.
    EXPECT_EQ(DescribeDevice(GID_Device(3, 2)).ptr(), b);
    EXPECT_TRUE(DescribeDevice::find(GID_Device(3, 3)).isNull());
    EXPECT_TRUE(DescribeDevice::find(GID_Device()).isNull());
}

// Why a device that should work does not: the library, the global run switch, this station, the
// permission, the running mark, in that order.
TEST_F(HandlesTest, ReasonADeviceDoesNotWork)
{
    PluginFolder plugins;
    plugins.addLibrary(QStringLiteral("Present.so"));
    // The current station is a static value shared by the whole process, so it is put back on the
    // last line. A fatal assertion added in between would return early and leave station 3 set for
    // the tests that follow.
    const CGID_UserUlvo previousUser = CGID_UserUlvo::CurUserUlvo;

    CDescribeOfIUDevice* record = addDevice(3, 1, "Poll", "Missing");
    DescribeDevice device(record);
    // Without this mark no reason is looked for at all, as the end of the test shows.
    device.setEnableWork(true);

    // The library first, even with the global run switched off.
    const QString missing = device.reasonNotWorking();
    EXPECT_TRUE(missing.startsWith("Module <b>")) << missing.toStdString();
    EXPECT_TRUE(missing.endsWith("/Missing.so</b> is not available")) << missing.toStdString();
    device.setNameDevice("Present");
    device.setEnableExecute(false);
    EXPECT_EQ(device.reasonNotWorking(), "Disable global run");
    device.setEnableExecute(true);

    // This station missing from the configuration.
    CGID_UserUlvo::CurUserUlvo = 3;
    {
        // The capture lives in a block of its own, so it ends before the station is added and
        // records just this call.
        MessageCapture log;
        EXPECT_EQ(device.reasonNotWorking(), "Reason unknown. This describe station is null");
        EXPECT_TRUE(log.anyContains("func: DescribeDevice::reasonNotWorking )"));
    }
    // The station belongs to group 12. The names contain markup characters on purpose: the reason
    // is HTML, and the expected texts below have them escaped.
    addStation(3, "Boiler <B>", 12);
    addUserGroup(12, "Shift & co"); // (groups 0 to 7 are the data server's own)
    addUserGroup(15, "Others");

    Permission permission;
    // Builds the permission afresh for each case, so nothing is left of the one before. It is kept
    // in the outer variable because the expected text is made from it afterwards. The id is not
    // used for kind 1.
    const auto reasonWith = [&](std::uint32_t kind, std::uint16_t id, bool negative) {
        permission = Permission();
        if (kind == 0)
            permission.setStation(GID_Station(id));
        else if (kind == 1)
            permission.setAll();
        else
            permission.setUserGroup(GID_UserGroup(id));
        permission.setNegative(negative);
        device.setPermission(permission);
        return device.reasonNotWorking();
    };
    const QString station = "This station is <b>Boiler &lt;B&gt;</b>";
    const QString inGroup = "This station is belong user group <b>Shift &amp; co</b>";
    const QString notInGroup = "This station is not belong user group <b>Shift &amp; co</b>";
    // A negative permission means all but the one named. So {2, 12, true} shuts this station out
    // because it is in group 12, and {2, 15, false} does so because it is not in group 15. {0, 7,
    // true} excludes station 7 alone and lets this one run.
    const struct {
        std::uint32_t kind; // 0 station, 1 all, 2 group
        std::uint16_t id;
        bool negative;
        QString tail; // empty: no permission text
        bool alone;   // the permission text alone
    } cases[] = {
        {1, 0, true, QString(), true},      {2, 12, true, inGroup, false},  {0, 3, true, station, false},
        {2, 15, false, notInGroup, false},  {0, 7, false, station, false},
        // Permissions that do not keep the device from this station.
        {1, 0, false, QString(), false},    {2, 12, false, QString(), false}, {0, 3, false, QString(), false},
        {2, 15, true, QString(), false},    {0, 7, true, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.id << " " << c.negative);
        const QString reason = reasonWith(c.kind, c.id, c.negative);
        if (c.alone) {
            // When the permission is closed to all there is nothing to say about this station, so
            // no second line follows.
            EXPECT_EQ(reason, permission.toStringHTML());
        } else if (!c.tail.isEmpty()) {
            EXPECT_EQ(reason, permission.toStringHTML() + "<br>" + c.tail);
        } else {
            // The permission allows this station, so the chain goes on to the running mark. With
            // that set too, no cause is left and the answer is unknown. The mark is cleared again
            // because the next case expects it unset.
            EXPECT_EQ(reason, "Device is not running");
            device.setRunning(true);
            EXPECT_EQ(device.reasonNotWorking(), "Reason unknown");
            device.setRunning(false);
        }
    }

    // Not asked of a device disabled for work, nor of one working and running.
    device.setEnableWork(false);
    // The device is still not running here, yet that is not reported: a device disabled for work
    // is not expected to run.
    EXPECT_EQ(device.reasonNotWorking(), "Reason unknown");
    device.setEnableWork(true);
    device.setWorking(true);
    device.setRunning(true);
    EXPECT_EQ(device.reasonNotWorking(), "Reason unknown");
    // The handle base answers for device records through the device handle.
    device.setRunning(false);
    device.setEnableExecute(false);
    // The working mark is still set from the step before, but the device no longer runs, so the
    // causes are looked for again. The library exists, which makes the run switch the first one to
    // be found.
    EXPECT_EQ(Describe(record).reasonNotWorking(), "Disable global run");

    CGID_UserUlvo::CurUserUlvo = previousUser;
}
