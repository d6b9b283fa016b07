// The object tree over the real data server (a store in the test's private folder): the fixed
// groups in model and view order, I/O drivers filed by their manifests from a component folder
// of the test's own, the group of parameters with unknown folders coming and going while another
// client adds and removes records. Every model and proxy runs under QAbstractItemModelTester.
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/shell/tests/shelltesting.h"

#include "core/lists/tests/kindsfixture.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <algorithm>

using namespace explorer;

namespace {

constexpr auto kIoDriver = ETypeIUDevice(4);

const QByteArray kDriverManifest = R"(doctype = "IoDriver.Manifest";
group = "Тестовые драйверы";
title = "Тестовый протокол";
library = "IoTestDriver";
)";

class TreeTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        ASSERT_TRUE(folder.copyLibrary(QStringLiteral("IoTestDriver.so"), QStringLiteral("IoTestDriver.so")));
        folder.write(QStringLiteral("IoTestDriver.manifest"), kDriverManifest);
    }
    void TearDown() override
    {
        EXPECT_LE(deepestInsertion, 1) << "rows were inserted in the middle of another insertion";
        proxyTester.reset();
        modelTester.reset();
        proxy.reset();
        model.reset();
        testsupport::pumpUntil([] { return true; });
        KindsTest::TearDown();
    }

    // Makes the model (and its proxy, sorted as the window sorts it) and waits for the first fill.
    void makeModel()
    {
        model = std::make_unique<TreeObjectModel>();
        // Connected before the testers: a tester that asks hasChildren inside an insertion would
        // show here as an insertion inside another.
        QObject::connect(model.get(), &QAbstractItemModel::rowsAboutToBeInserted, [this] {
            deepestInsertion = std::max(deepestInsertion, ++insertionDepth);
        });
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [this] { --insertionDepth; });
        modelTester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy = std::make_unique<SortFilterProxyTreeObjectModel>();
        proxy->setDynamicSortFilter(false);
        proxy->setSourceModel(model.get());
        proxyTester = std::make_unique<QAbstractItemModelTester>(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy->sort(0, Qt::AscendingOrder);
        QSignalSpy finished(model.get(), &AbstractDescribeModel::initializeFinished);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() > 0; }));
        proxy->setDynamicSortFilter(true);
    }

    static QStringList childNames(NodeModelDescribe* node)
    {
        QStringList out;
        if (node)
            for (NodeModelDescribe* child : node->children())
                out << child->name();
        return out;
    }

    shelltest::ComponentFolder folder;
    std::unique_ptr<TreeObjectModel> model;
    std::unique_ptr<SortFilterProxyTreeObjectModel> proxy;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
    int insertionDepth = 0;
    int deepestInsertion = 0;
};

TEST_F(TreeTest, FixedGroupsInModelOrderAndInTheViewsOrder)
{
    makeModel();
    EXPECT_EQ(childNames(model->rootItem()),
              (QStringList{kGroupDevices, kGroupStations, kGroupConnections, kGroupHardware, kGroupParameters,
                           kGroupArchives, kGroupUserGroups, kGroupAlgorithms}));
    EXPECT_EQ(childNames(model->nodeDevices()),
              (QStringList{kGroupIoDrivers, kGroupTools, kGroupServices, kGroupSystemServices}));
    QStringList shown;
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown << proxy->index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{kGroupAlgorithms, kGroupArchives, kGroupUserGroups, kGroupHardware, kGroupParameters,
                                  kGroupConnections, kGroupStations, kGroupDevices}));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Objects"));
    // A group's tool tip is its path.
    const QModelIndex services =
        model->indexFromNode(model->nodeDevices()->findChildrenByName(kGroupSystemServices));
    EXPECT_EQ(services.data(Qt::ToolTipRole).toString(), kGroupDevices + QLatin1Char('\\') + kGroupSystemServices);
}

TEST_F(TreeTest, DriversAreFiledByTheirManifestsGroupAndTheEmptyGroupGoes)
{
    CDescribeOfIUDevice* first = addDevice(1, 11, "Драйвер 1", "IoTestDriver", kIoDriver);
    addDevice(1, 12, "Драйвер 2", "IoTestDriver", kIoDriver);
    CDescribeOfIUDevice* bare = addDevice(1, 13, "Без манифеста", "NoSuchDriver", kIoDriver);
    ASSERT_TRUE(first && bare);
    makeModel();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return childNames(model->nodeHardware()).size() >= 2; }));
    const QStringList groups = childNames(model->nodeHardware());
    EXPECT_EQ(groups.count(QStringLiteral("Тестовые драйверы")), 1) << groups.join('|').toStdString();
    EXPECT_EQ(groups.count(kGroupIoDriversWithoutManifest), 1) << groups.join('|').toStdString();

    // The group lists its drivers when the view opens it.
    NodeModelDescribe* group = model->nodeHardware()->findChildrenByName(QStringLiteral("Тестовые драйверы"));
    ASSERT_NE(group, nullptr);
    model->fetchNode(model->indexFromNode(group));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return group->childCount() == 2; }));

    // Another client removes the driver without a manifest: its group goes on a later turn, and a
    // group the view never opened is read before it is judged empty.
    ASSERT_TRUE(remove(bare->gidListOwner, bare->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return !model->nodeHardware()->findChildrenByName(kGroupIoDriversWithoutManifest); }));
    EXPECT_NE(model->nodeHardware()->findChildrenByName(QStringLiteral("Тестовые драйверы")), nullptr)
        << "a group with drivers stays, though the view did not open it again";
}

TEST_F(TreeTest, ParametersWithUnknownFoldersBringTheirGroupAndTakeItAway)
{
    addFolder(5, 5, "Папка");
    CDescribeOfParameter* placed = addParameter(1, 1, "В папке");
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(change(placed->gidListOwner, placed->idRecord,
                       [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).gidFolder = CGID_Folder(5); }));
    makeModel();
    testsupport::pumpFor(std::chrono::milliseconds(200));
    const bool before = model->nodeUnknownFolderParameters() != nullptr;

    CDescribeOfParameter* lost = addParameter(1, 2, "Потерянный");
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(change(lost->gidListOwner, lost->idRecord,
                       [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).gidFolder = CGID_Folder(77); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->nodeUnknownFolderParameters() != nullptr; }));
    NodeModelDescribe* unknown = model->nodeUnknownFolderParameters();
    EXPECT_EQ(unknown->parent(), model->nodeParameters());
    EXPECT_EQ(model->indexFromNode(unknown).data(Qt::BackgroundRole).value<QColor>(), kColorLightRed);

    if (!before) {
        ASSERT_TRUE(remove(lost->gidListOwner, lost->idRecord));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return model->nodeUnknownFolderParameters() == nullptr; }));
    }
}

TEST_F(TreeTest, RecordToolTipsEscapeNamesAndCountInputs)
{
    CDescribeOfComplex* complex = addComplex(3, "<b>Щит</b>", CGID_IUDevice());
    addModule(3, 1, "M1");
    addModule(3, 2, "M2");
    addInput(3, 1, 1, "i1", EInterface(851));
    addInput(3, 1, 2, "i2", EInterface(851));
    addInput(3, 2, 1, "i3", EInterface(851));
    ASSERT_NE(complex, nullptr);
    const QString tip = TreeObjectModel::toolTipDescribe(DescribeComplex(complex));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Щит&lt;/b&gt;"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("2 module(s)"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("3 inputs(s)"))) << tip.toStdString();
    EXPECT_EQ(TreeObjectModel::toolTipDescribe(Describe()), QStringLiteral("NULL"));
}

} // namespace
