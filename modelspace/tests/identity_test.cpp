// The space's identity: the project configuration it reads at construction, its caption, the
// common application-data folder, the web server's address and the update step of load().
#include "testspace.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/types/projectenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <libconfig.h++>

#include <cstdlib>

using namespace phm;

namespace {

// Lets queued work finish without a running event loop, such as a change of the current model
// before the caption is read.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A project file of the test's own, named for the process while the object lives.
struct Project {
    // The name is published last, when the file is complete on disk. A space reads it while being
    // constructed, so this object has to be created before the space. The checks are EXPECT
    // because a constructor cannot use the ASSERT forms, which return from the function.
    explicit Project(const QString& name, const QString& httpGate = QString())
    {
        path = dir.filePath(QStringLiteral("plant.tyvproj"));
        ProjectConfig config(path);
        EXPECT_TRUE(config.create());
        config.setName(name);
        config.setAddressHttpGate(httpGate);
        EXPECT_TRUE(config.store());
        project::setProjectFileName(path);
    }
    // Runs before the folder member is destroyed, so the process never names a file that is
    // already deleted.
    ~Project() { project::setProjectFileName(QString()); }
    QTemporaryDir dir;
    QString path;
};

// The application settings of the process, published while the object lives.
struct AppSettings {
    // Publishes the address of its own member, so the object has to stay in place and alive while
    // a space reads the settings. The destructor withdraws the pointer first.
    AppSettings()
    {
        libconfig::Setting& common = settings.config().getRoot().add("common", libconfig::Setting::TypeGroup);
        common.add("name", libconfig::Setting::TypeString) = "Ulvo Station";
        setApplicationConfig(&settings);
    }
    ~AppSettings() { setApplicationConfig(nullptr); }
    ApplicationConfig settings;
};

// The tail every caption ends with: the level of access in brackets.
QString levelTail(const LevelAccess& level) { return QStringLiteral(" [%1]").arg(level.toString()); }

// A viewer whose update step hands a list of its own to itself.
class UpdatingSpace : public testspace::TestSpace {
public:
    using TestSpace::TestSpace;
    QList<UpdateModelItem> rootModelsForUpdate() const override
    {
        ++asked;
        return answer;
    }
    void updateRootModels(const QList<UpdateModelItem>& items) override
    {
        handed = items;
        // The profile has been read by now: the viewer can reach the models it names.
        for (const UpdateModelItem& item : items)
            if (Model* model = findModelById(item.id))
                model->setName(item.path);
    }
    QList<UpdateModelItem> answer;
    mutable int asked = 0;
    QList<UpdateModelItem> handed;
};

} // namespace

TEST(SchemeSpaceIdentity, TheProjectFileIsReadAtConstruction)
{
    testspace::app();
    Project project(QString::fromUtf8("Котельная"), QStringLiteral("web:8081/"));
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    EXPECT_EQ(space.config().pathFile(), project.path);
    EXPECT_EQ(space.config().name(), QString::fromUtf8("Котельная"));
    // The const and the plain accessor have to return the same object, not two copies.
    const testspace::TestSpace& constSpace = space;
    EXPECT_EQ(&constSpace.config(), &space.config());
    EXPECT_EQ(space.getAddressHttpGate(), QStringLiteral("http://web:8081"));
    // Construction touches nothing but the project file.
    EXPECT_FALSE(QFileInfo::exists(space.getPathStorage()));
}

TEST(SchemeSpaceIdentity, WithoutAProjectTheConfigurationIsUnreadAndTheSpaceGoesOn)
{
    testspace::app();
    // Clears the name explicitly, so that the outcome does not depend on the tests run before.
    project::setProjectFileName(QString());
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    EXPECT_TRUE(space.config().pathFile().isEmpty());
    EXPECT_TRUE(space.getAddressHttpGate().isEmpty());
    space.load();
    EXPECT_TRUE(space.isValid());
}

TEST(SchemeSpaceIdentity, TheWebServerAddressGetsASchemeAndLosesOneTrailingSlash)
{
    testspace::app();
    const struct {
        const char* configured;
        const char* expected;
    } cases[] = {
        {"gate:8081", "http://gate:8081"},
        {"gate:8081/", "http://gate:8081"},
        {"gate:8081//", "http://gate:8081/"},
        {"HTTPS://gate/", "HTTPS://gate"},
        {"http://gate/app", "http://gate/app"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each row needs a new project file and a new space, because the configuration is read
        // only at construction.
        Project project(QStringLiteral("Plant"), QString::fromUtf8(c.configured));
        QTemporaryDir dir;
        testspace::TestSpace space(dir.path());
        EXPECT_EQ(space.getAddressHttpGate(), QString::fromUtf8(c.expected)) << c.configured;
    }
}

TEST(SchemeSpaceIdentity, TheCaptionNamesTheApplicationProjectSpaceCurrentModelAndLevel)
{
    testspace::app();
    AppSettings settings;
    Project project(QStringLiteral("Plant"));
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    const QString head = QStringLiteral("Ulvo Station. Plant. ") + space.getName();
    EXPECT_EQ(space.getCaption(), head + levelTail(space.levelAccess()));

    RootModelPtr root(new RootModel(QStringLiteral("Boiler house"), UniqueId(1)));
    space._slotCreateModel(root, nullptr);
    ModelPtr pump(new Model(QStringLiteral("Pump 2"), UniqueId(2)));
    space._slotCreateModel(pump, root);
    // The caption is checked after the queued work has run. It lists the models from the root
    // down, so Pump 2 in Boiler house adds " - Boiler house. Pump 2" before the level.
    space.setCurrentModel(pump, false);
    settle();
    ASSERT_EQ(space.currentModel(), pump.get());
    EXPECT_EQ(space.getCaption(), head + QStringLiteral(" - Boiler house. Pump 2") + levelTail(space.levelAccess()));

    const LevelAccess admin(ERTLevelAccess(4));
    space.setLevelAccess(admin);
    const QString caption = space.getCaption();
    EXPECT_TRUE(caption.endsWith(levelTail(admin))) << caption.toStdString();
    // Guards the check above it: if both levels had the same text, a caption that ignored the
    // change would pass as well.
    EXPECT_NE(levelTail(admin), levelTail(LevelAccess())) << "the level's name is in the caption";
}

TEST(SchemeSpaceIdentity, ACaptionWithoutAProjectKeepsItsPlaces)
{
    testspace::app();
    project::setProjectFileName(QString());
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    // The application settings are published by every host of a viewer.
    AppSettings settings;
    // The missing project leaves its place empty between the separators, hence the two dots with a
    // blank between them.
    EXPECT_EQ(space.getCaption(), QStringLiteral("Ulvo Station. . ") + space.getName() + levelTail(space.levelAccess()));
}

TEST(SchemeSpaceIdentity, TheAppDataPathIsTheCommonFolderAndTheOrganisation)
{
    testspace::app();
    QTemporaryDir dir;
    // Neither of the two nested folders exists yet, so the missing parent has to be created too.
    const QString common = dir.filePath(QStringLiteral("common/data"));
    const char* before = std::getenv("ULVO_APPDATA");
    // Copied because setenv may invalidate the pointer that getenv returned. Afterwards the
    // pointer serves only to tell an unset variable from a set one.
    const std::string saved = before ? before : "";
    ::setenv("ULVO_APPDATA", common.toUtf8().constData(), 1);
    const QString organisation = QCoreApplication::organizationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Ulvo"));
    const QString path = Space::getAppDataPath();
    // The organisation and the variable are put back before the first check, so that a failure
    // leaves no trace in later tests.
    QCoreApplication::setOrganizationName(organisation);
    if (before)
        ::setenv("ULVO_APPDATA", saved.c_str(), 1);
    else
        ::unsetenv("ULVO_APPDATA");
    EXPECT_EQ(path, QDir::toNativeSeparators(common) + QDir::separator() + QStringLiteral("Ulvo"));
    EXPECT_TRUE(QFileInfo(common).isDir()) << "the common folder is created when missing";
}

TEST(SchemeSpaceIdentity, TheBaseSpaceHasNothingToUpdate)
{
    testspace::app();
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    EXPECT_TRUE(space.rootModelsForUpdate().isEmpty());
    // Connected before load(), which would announce an update through this signal. With an empty
    // list it has to stay silent.
    QSignalSpy captions(&space, &Space::progressCaptionChanged);
    space.load();
    EXPECT_EQ(captions.count(), 0);
}

TEST(SchemeSpaceIdentity, LoadHandsTheViewersUpdateListBackAfterTheProfileWasRead)
{
    testspace::app();
    Project project(QStringLiteral("Plant"));
    QTemporaryDir dir;
    {
        // Writes a profile with one root model into the folder. The block ends this space before
        // the next one reads the same files.
        testspace::TestSpace first(dir.path());
        first.load();
        first._slotCreateModel(RootModelPtr(new RootModel(QStringLiteral("Boiler"), UniqueId(7))), nullptr);
        first.save();
    }
    {
        UpdatingSpace space(dir.path());
        // Set before load(), which asks for the list. One id is in the stored profile and the
        // other is not.
        space.answer = {{UniqueId(7), QStringLiteral("Boiler, updated")}, {UniqueId(99), QStringLiteral("absent")}};
        QSignalSpy captions(&space, &Space::progressCaptionChanged);
        space.load();
        EXPECT_EQ(space.asked, 1);
        // The list comes back whole, including the item whose id has no model. The tree still has
        // one root model, so nothing was created for 99.
        ASSERT_EQ(space.handed.size(), 2);
        EXPECT_EQ(space.handed[0].id, UniqueId(7));
        EXPECT_EQ(space.handed[1].path, QStringLiteral("absent"));
        ASSERT_EQ(space.children().size(), 1);
        EXPECT_EQ(space.children().first()->name(), QStringLiteral("Boiler, updated"));
        // One caption covers the whole list of two items.
        ASSERT_EQ(captions.count(), 1);
        const QString caption = captions.first().first().toString();
        EXPECT_TRUE(caption.contains(QStringLiteral("Plant"))) << caption.toStdString();
        EXPECT_TRUE(caption.endsWith(QString::fromUtf8(". Обновление мнемосхем"))) << caption.toStdString();
    }
    {
        // An empty answer calls nothing.
        UpdatingSpace space(dir.path());
        // The profile still holds a model here, so it is the empty list alone that keeps the
        // update step from being called. The question itself is still asked once.
        space.load();
        EXPECT_EQ(space.asked, 1);
        EXPECT_TRUE(space.handed.isEmpty());
    }
}
