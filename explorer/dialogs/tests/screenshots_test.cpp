// Pictures of the object dialogs on an X server of the test's own (Xvfb, a font with Cyrillic
// letters), written to ULVO_SCREENSHOT_DIR for a person to look at: the green and pink bars,
// each creation dialog, both tabs of the station dialog with a ping line and a service state.
// Each picture must show something: more than a few colours.
#include "explorer/dialogs/objectdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "tests/support/pump.h"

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

int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

class Screenshots : public DialogsTest {
protected:
    static void save(QWidget* widget, const QString& name)
    {
        widget->show();
        settle();
        const QString folder = qEnvironmentVariable("ULVO_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        const QImage image = widget->grab().toImage();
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
    ASSERT_TRUE(change(CGID_List::GetGID_ListOfStation(), desk->idRecord, [](CDescribe& r) {
        auto& s = static_cast<CDescribeOfStation&>(r);
        std::strcpy(s.ipAddress, "127.0.0.1");
        std::strcpy(s.options, "/blink=1 /link=all /project=PlantA");
        s.gidUserGroup = 3;
    }));
    PropertyStationDialog d(DescribeStation::find(GID_Station(2)), nullptr);
    d.show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d.pingTries() >= 1; }));
    auto* tabs = child<QTabWidget>(&d, "tabWidget");
    tabs->setCurrentIndex(0);
    save(&d, QStringLiteral("dialogs-station-main"));
    tabs->setCurrentIndex(1);
    save(&d, QStringLiteral("dialogs-station-service"));
}

} // namespace
