// The describe model over the shared in-memory data server: lists are created only when a view
// asks for children, every row that comes and goes is announced (the model tester watches), a
// batch of changes is one refresh, deletions and faults of the data server leave consistent rows.
#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/describe/nodedescribelist.h"
#include "widgets/tests/faultylist.h"
#include "widgets/tests/widgettesting.h"

#include "core/plugin/values/valuesourcedevice.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

using namespace widgettest;
using inmemory::store;

namespace {

// One list directly under the root. The using declarations make the two append methods public, so
// that a test can call them with wrong arguments.
class ArchiveModel : public AbstractDescribeModel {
public:
    ArchiveModel() : AbstractDescribeModel(QStringLiteral("archives")) {}
    using AbstractDescribeModel::appendListArchive;
    using AbstractDescribeModel::appendListComplex;

protected:
    void initializeRoot() override { appendListArchive(rootItem(), GID_List::gidListArchive(), nullptr); }
};

// A named group node with two lists: archives, then user groups.
class TwoListModel : public AbstractDescribeModel {
public:
    TwoListModel() : AbstractDescribeModel(QStringLiteral("root")) {}
    NodeModelDescribe* group = nullptr;

protected:
    void initializeRoot() override
    {
        // The group is an ordinary named node without a record; it becomes row 0 of the root and
        // carries both lists.
        group = new NodeModelDescribe(rootItem(), QStringLiteral("both"), QIcon());
        // The order of the two calls is the order of the rows: archives come first, and the user
        // groups follow once their list is created.
        appendListArchive(group, GID_List::gidListArchive(), nullptr);
        appendListUserGroup(group, GID_List::gidListUserGroup(), nullptr);
    }
};

// Complexes, their modules, their inputs.
class HardwareModel : public AbstractDescribeModel {
public:
    // Three levels deep. Each level is bound by the hook called for a node of the level above: a
    // complex node gets its list of modules, a module node its list of inputs.
    HardwareModel() : AbstractDescribeModel(QStringLiteral("hardware")) {}

protected:
    void initializeRoot() override { appendListComplex(rootItem(), GID_List::gidListComplex(), nullptr); }
    void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& d) override
    {
        appendListModule(node, d.gidListModule(), nullptr);
    }
    void initializeNodeModule(NodeModelDescribe* node, const DescribeModule& d) override
    {
        appendListInput(node, d.gidListInput(), nullptr);
    }
};

// The nodes of this model are NodeModelDescribeDevice, which also follow the device's status
// events.
class DeviceModel : public AbstractDescribeModel {
public:
    DeviceModel() : AbstractDescribeModel(QStringLiteral("devices")) {}

protected:
    void initializeRoot() override { appendListDevice(rootItem(), GID_List::gidListDevice(), nullptr); }
};

// Binds no list, which leaves the model empty but must not keep it from reporting that it has
// finished.
class EmptyModel : public AbstractDescribeModel {
public:
    EmptyModel() : AbstractDescribeModel(QStringLiteral("nothing")) {}

protected:
    void initializeRoot() override {}
};

// A model once its initial filling has run.
template <class M>
std::unique_ptr<M> ready()
{
    // The filling cannot run inside the base constructor, where a virtual call would not reach the
    // derived initializeRoot(). It comes later from the event loop, so a spy connected after
    // construction still sees the signal.
    auto model = std::make_unique<M>();
    QSignalSpy finished(model.get(), &AbstractDescribeModel::initializeFinished);
    EXPECT_TRUE(waitFor([&] { return finished.count() == 1; })) << "initializeFinished never came";
    return model;
}

QStringList names(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    // Reads through rowCount() and index() alone, so taking the names does not itself make the
    // model create lists.
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

class DescribeModelTest : public WidgetTest {};

} // namespace

TEST_F(DescribeModelTest, AModelThatBindsNothingHasNoRowsAndFinishesOnce)
{
    EmptyModel model;
    QSignalSpy finished(&model, &AbstractDescribeModel::initializeFinished);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // Serving events a little longer gives a second signal the time to show up.
    serveFor(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.hasChildren());
}

TEST_F(DescribeModelTest, CountingCreatesNoListAndHasChildrenCreatesTheListsOneByOne)
{
    addArchive(1, "Архив 1");
    addArchive(2, "Архив 2");
    addUserGroup(1, "Операторы");
    auto model = ready<TwoListModel>();
    const QModelIndex group = model->index(0, 0);
    ASSERT_TRUE(group.isValid());
    // The baseline is taken after the initial filling, so the differences below count only the
    // components that the calls under test create.
    const int before = store().liveComponents();
    EXPECT_EQ(model->rowCount(group), 0);
    EXPECT_EQ(store().liveComponents(), before) << "counting rows made a list";

    // A list is created because a view asks whether there are children. The first list has rows,
    // so the question is answered and the second list is left for fetchMore().
    EXPECT_TRUE(model->hasChildren(group));
    EXPECT_EQ(store().liveComponents(), before + 1) << "only the first list is created";
    EXPECT_EQ(names(*model, group), QStringList({QStringLiteral("Архив 1"), QStringLiteral("Архив 2")}));
    EXPECT_TRUE(model->canFetchMore(group));

    // The second list is not created yet: what is added to it shows nowhere.
    addUserGroup(2, "Инженеры");
    serveFor(50);
    EXPECT_EQ(model->rowCount(group), 2);

    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    model->fetchMore(group);
    // The tester itself asks for children and fetches more, so if attached earlier it would create
    // the lists whose creation is being counted.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(model->canFetchMore(group));
    EXPECT_EQ(names(*model, group), QStringList({QStringLiteral("Архив 1"), QStringLiteral("Архив 2"),
                                                 QStringLiteral("Операторы"), QStringLiteral("Инженеры")}));
    // The whole second list arrives as one insertion, rows 2 to 3. It is read as it stands when
    // created, so the group added in between is included.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
}

TEST_F(DescribeModelTest, AppendsChangesAndDeletionsReachTheRowsUnderTheTester)
{
    CDescribeOfArchive* first = addArchive(1, "Первый");
    addArchive(2, "Второй");
    auto model = ready<ArchiveModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // This question creates the root's list; until then rowCount() answers 0 although two archives
    // exist.
    ASSERT_TRUE(model->hasChildren());
    ASSERT_EQ(model->rowCount(), 2);

    // An appended record becomes the last row at once.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    addArchive(3, "Третий");
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; }));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("Третий"));

    // Three changes of one record: one refresh of its row, after the changes. The pause itself
    // (300 ms) is not measured: the timer is coarse and a loaded machine stretches it.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy described(model.get(), &AbstractDescribeModel::nodeDescribeChanged);
    // The names are written in the record's own encoding, Windows-1251, and come back as Unicode
    // through the display role.
    for (const char* name : {"Первый а", "Первый б", "Первый в"})
        change(first, [&](CDescribe& d) { std::strcpy(static_cast<CDescribeOfArchive&>(d).name, modeltest::cp1251(name).constData()); });
    // No events have been served since the changes, and a count of 0 shows that nothing is
    // refreshed from within the change itself.
    EXPECT_EQ(changed.count(), 0) << "the row is refreshed by the batch, not by each change";
    ASSERT_TRUE(waitFor([&] { return described.count() == 1; }));
    // Longer than the pause of the batch, so a second refresh would be caught here.
    serveFor(400);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(described.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Первый в"));

    // Changed and deleted before the batch: the row goes, the refresh does not touch it.
    changed.clear();
    described.clear();
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    // Change and deletion follow each other with no events served between them, so the node's
    // refresh is still pending when its row has to go.
    change(first, [](CDescribe& d) { static_cast<CDescribeOfArchive&>(d).name[0] = 'X'; });
    remove(first);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
    // Again longer than the pause: a batch that still held the removed node would have fired by
    // now.
    serveFor(500);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(described.count(), 0);
    EXPECT_EQ(names(*model), QStringList({QStringLiteral("Второй"), QStringLiteral("Третий")}));
}

TEST_F(DescribeModelTest, ARecordAppendedToAListNotYetCreatedMakesNoRowAndIsNotFound)
{
    // The model is built before any record exists, so the records below reach it with no list
    // there to receive them.
    auto model = ready<HardwareModel>();
    addComplex(1);
    addModule(1, 1);
    CDescribeOfInput* input = addInput(1, 1, 7);
    serveFor(50);
    EXPECT_EQ(model->rowCount(), 0) << "the root's list is not created until asked";
    // Looking for a record creates no lists: it finds only what already has a node.
    EXPECT_FALSE(model->findIndex(Describe(input)).isValid());
    ASSERT_TRUE(model->hasChildren());
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(model->findIndex(Describe(input)).isValid()) << "the module's list is not created yet";
    // Creates the lists of all levels, after which the input has its node.
    model->fetchAll();
    const QModelIndex found = model->findIndex(Describe(input));
    ASSERT_TRUE(found.isValid());
    // The input's parent is the module and the module's parent the complex, which is row 0 of the
    // root.
    EXPECT_EQ(found.parent().parent(), model->index(0, 0));
}

TEST_F(DescribeModelTest, RolesNamesAndFullNames)
{
    CDescribeOfComplex* complex = addNamedComplex(4, "Котельная");
    // The name contains the separator used below, to show what fullName() does with it.
    addNamedModule(4, 2, "Модуль/2");
    addTypedInput(4, 2, 9, EInterface(851), "Температура");
    auto model = ready<HardwareModel>();
    model->fetchAll();
    const QModelIndex c = model->index(0, 0);
    const QModelIndex m = model->index(0, 0, c);
    const QModelIndex i = model->index(0, 0, m);
    ASSERT_TRUE(i.isValid());
    // The three text roles give the same name.
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(AbstractDescribeModel::NameRole)})
        EXPECT_EQ(i.data(role).toString(), QStringLiteral("Температура")) << role;
    auto* node = i.data(AbstractDescribeModel::NodeRole).value<NodeModelDescribe*>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, model->nodeFromIndex(i));
    // The type numbers checked here are 0 for the root, 1 for a complex and 3 for an input.
    EXPECT_EQ(i.data(AbstractDescribeModel::TypeRole).toInt(), 3);
    EXPECT_EQ(c.data(AbstractDescribeModel::TypeRole).toInt(), 1);
    EXPECT_EQ(c.data(AbstractDescribeModel::DescribeRole).value<Describe>(), Describe(complex));
    EXPECT_FALSE(i.data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(model->flags(i), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    // The names are joined from the complex down, without the root's own. A separator inside a
    // name is not escaped, so the result cannot be split back into its levels.
    EXPECT_EQ(node->fullName(QLatin1Char('/')), QStringLiteral("Котельная/Модуль/2/Температура"));
    EXPECT_EQ(model->rootItem()->fullName(QLatin1Char('/')), QString());
    EXPECT_EQ(model->rootItem()->type(), 0);
    EXPECT_EQ(model->rootItem()->name(), QStringLiteral("hardware"));
    EXPECT_EQ(model->nodeFromIndex(c)->findChildrenByName(QStringLiteral("Модуль/2")), model->nodeFromIndex(m));
    // The search by name is case sensitive.
    EXPECT_EQ(model->nodeFromIndex(c)->findChildrenByName(QStringLiteral("модуль/2")), nullptr);
    node->setProperty(QStringLiteral("k"), 5);
    EXPECT_EQ(node->property(QStringLiteral("k")).toInt(), 5);
    // A property that was never set answers an invalid value, not a default one.
    EXPECT_FALSE(node->property(QStringLiteral("absent")).isValid());
}

TEST_F(DescribeModelTest, TheNodesOfADeletedComplexLeaveTheBatchWithIt)
{
    CDescribeOfComplex* doomed = addComplex(1);
    CDescribeOfModul* module = addModule(1, 1);
    CDescribeOfComplex* complex = addComplex(2);
    addModule(2, 1);
    auto model = ready<HardwareModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->fetchAll();
    QSignalSpy described(model.get(), &AbstractDescribeModel::nodeDescribeChanged);
    // Both changed nodes go into the same batch: a module under the doomed complex, and the
    // complex that stays.
    change(module, [](CDescribe& d) { static_cast<CDescribeOfModul&>(d).name[0] = 'Z'; });
    change(complex, [](CDescribe& d) { static_cast<CDescribeOfComplex&>(d).name[0] = 'Y'; });
    // Long enough for the change notices to arrive and well under the 300 ms pause, so the batch
    // is still open when the deletion comes.
    serveFor(30);
    // The complex of the changed module goes before the batch closes.
    remove(doomed);
    // Deleting the complex takes its module's node too. The batch must let go of both, or it would
    // refresh a node that no longer exists.
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return described.count() == 1; }));
    serveFor(400);
    EXPECT_EQ(described.count(), 1) << "only the complex that is still there is refreshed";
    // The remaining complex has moved up to row 0.
    EXPECT_EQ(described.at(0).at(0).value<NodeModelDescribe*>(), model->nodeFromIndex(model->index(0, 0)));
}

TEST_F(DescribeModelTest, AListOfAnotherKindIsRefused)
{
    auto model = ready<ArchiveModel>();
    m_log.clear();
    // The identifier names the list of archives while the method expects complexes: the call is
    // logged and binds nothing, so the root keeps its single list.
    model->appendListComplex(model->rootItem(), GID_List::gidListArchive(), nullptr);
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("is not the list")));
    EXPECT_EQ(model->rootItem()->describeList().size(), 1);
    // A null node is logged in the same way and leads to no further work.
    model->appendListArchive(nullptr, GID_List::gidListArchive(), nullptr);
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("node == nullptr")));
}

TEST_F(DescribeModelTest, ARecordAddedAndDeletedBeforeItsNoticesLeavesNoRow)
{
    addArchive(1, "Один");
    auto model = ready<ArchiveModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model->hasChildren());
    m_log.clear();
    // Append, change and deletion all happen before any event is served. When the first two
    // notices are handled the record is already gone, so each logs its own message and no row is
    // made.
    CDescribeOfArchive* gone = addArchive(2, "Два");
    change(gone, [](CDescribe& d) { static_cast<CDescribeOfArchive&>(d).name[0] = 'D'; });
    remove(gone);
    EXPECT_TRUE(waitFor([&] { return m_log.anyContains(QStringLiteral("Describe is null, list can't goto index:")); }));
    EXPECT_TRUE(waitFor([&] { return m_log.anyContains(QStringLiteral("Can't get data for list at index:")); }));
    // Only the row of the first archive is left; the tester has watched that no insertion or
    // removal was announced halfway.
    EXPECT_EQ(model->rowCount(), 1);
}

// Faults that the in-memory data server does not show by itself, through a list that misbehaves.
class FaultyDescribeModelTest : public DescribeModelTest {
protected:
    // The faulty list is installed after the base set-up and taken out before the base clean-up,
    // so it is in place only while a test of this class runs.
    void SetUp() override
    {
        DescribeModelTest::SetUp();
        FaultyList::install();
    }
    void TearDown() override
    {
        FaultyList::uninstall();
        DescribeModelTest::TearDown();
    }
};

TEST_F(FaultyDescribeModelTest, ANullRecordWhenTheListIsCreatedGetsNoNode)
{
    for (std::uint32_t i = 0; i < 3; ++i)
        addArchive(i, "Архив");
    // Set before hasChildren() below creates the list, because creation is the moment at which the
    // null record is met.
    listFaults().nullIndex = 1;
    auto model = ready<ArchiveModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model->hasChildren());
    // Records 0 and 2 get nodes and become rows 0 and 1: the null one at index 1 is skipped and
    // leaves no gap among the rows.
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("NodeDescribeList::create(), describe = nullptr")));
}

TEST_F(FaultyDescribeModelTest, ADeleteNoticeForAnItemThatHoldsARecordRemovesNoRow)
{
    CDescribeOfArchive* kept = addArchive(1, "Живой");
    CDescribeOfArchive* gone = addArchive(2, "Удалённый");
    auto model = ready<ArchiveModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model->hasChildren());
    // From now on the list answers with a live record, even for the item whose deletion is
    // announced.
    listFaults().liveRecord = kept;
    m_log.clear();
    remove(gone);
    ASSERT_TRUE(waitFor([&] { return m_log.anyContains(QStringLiteral("Describe is not null")); }));
    serveFor(50);
    EXPECT_EQ(model->rowCount(), 2) << "a row whose item still holds a record stays";
    // The notice is dropped before the list is touched, so rows and list items still match one to
    // one.
    EXPECT_EQ(listFaults().removeAtCalls, 0);
}

TEST_F(FaultyDescribeModelTest, AFailingRemoveAtIsLoggedAfterTheRowHasGone)
{
    addArchive(1, "Один");
    CDescribeOfArchive* gone = addArchive(2, "Два");
    auto model = ready<ArchiveModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model->hasChildren());
    // The list will refuse to drop its item. The row goes all the same, since its record no longer
    // exists, and the refusal is only logged.
    listFaults().removeAtAnswer = -1;
    m_log.clear();
    remove(gone);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return m_log.anyContains(QStringLiteral("Can't remove record list")); }));
    // One call: the failed removal is not repeated.
    EXPECT_EQ(listFaults().removeAtCalls, 1);
}

// ---- devices

class DeviceNodeTest : public DescribeModelTest {
protected:
    // Sends a status to a device as an event under its identifier, stamped with the server's time;
    // the node receives it through its own value source.
    static void fireStatus(const CDescribeOfIUDevice* device, std::uint32_t status)
    {
        store().fire(inmemory::ObjectKind::IUDevice, device->gid.AsValue(), CValueEvent(CTimeUlvo::GetServerTime(), status));
    }
};

TEST_F(DeviceNodeTest, TheRunningMarkIsWrittenOnceForTheSameState)
{
    CDescribeOfIUDevice* device = addDevice(0, 5, "Опрос", 4, "IoModbusPoll");
    auto model = ready<DeviceModel>();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model->hasChildren());
    auto* node = dynamic_cast<NodeModelDescribeDevice*>(model->nodeFromIndex(model->index(0, 0)));
    ASSERT_NE(node, nullptr);
    // The source opens in its own time, and an event fired before that would not reach the node.
    ASSERT_TRUE(waitFor([&] { return node->source().isOpened(); }));
    QSignalSpy described(model.get(), &AbstractDescribeModel::nodeDescribeChanged);

    fireStatus(device, ValueSourceDevice::Running);
    ASSERT_TRUE(waitFor([&] { return device->isRunning(); }));
    // The node writes the running mark into the device's record, and that change comes back as a
    // notice and ends in one refresh of the row.
    ASSERT_TRUE(waitFor([&] { return described.count() == 1; }));
    fireStatus(device, ValueSourceDevice::Running);
    // Longer than the pause of the batch, so a second write would have shown as a second refresh.
    serveFor(500);
    EXPECT_EQ(described.count(), 1) << "a second Running changes nothing";
    EXPECT_TRUE(model->index(0, 0).data(Qt::DecorationRole).isValid());

    fireStatus(device, ValueSourceDevice::Stop);
    ASSERT_TRUE(waitFor([&] { return !device->isRunning(); }));
}

TEST_F(DeviceNodeTest, ARefusedRunningMarkIsLoggedOnceAndNotTriedAgain)
{
    CDescribeOfIUDevice* device = addDevice(0, 6, "Отчёты", 1, "ReportComposer");
    auto model = ready<DeviceModel>();
    ASSERT_TRUE(model->hasChildren());
    auto* node = dynamic_cast<NodeModelDescribeDevice*>(model->nodeFromIndex(model->index(0, 0)));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(waitFor([&] { return node->source().isOpened(); }));
    // From here on the data server refuses changes to devices, so the mark cannot be written
    // although the events still arrive.
    store().refuseChanges(CGID_List::GID_ListOfIUDevice, "запрещено");
    m_log.clear();
    for (int i = 0; i < 3; ++i)
        fireStatus(device, ValueSourceDevice::Running);
    ASSERT_TRUE(waitFor([&] { return m_log.anyContains(QStringLiteral("is not written")); }));
    serveFor(300);
    // Three Running events must leave one failed update in the log: after the refusal the node
    // remembers the state and does not try again for the same one.
    int updates = 0;
    for (const QString& line : m_log.critical())
        updates += line.contains(QStringLiteral("Can't update describe")) ? 1 : 0;
    EXPECT_EQ(updates, 1) << qPrintable(m_log.critical().join(QLatin1Char('\n')));
    EXPECT_FALSE(device->isRunning());
    // The user may be told once, but not for each event.
    EXPECT_LE(boxes().size(), 1);

    // Once the device has left that state, the next Running is written again.
    store().acceptChanges();
    fireStatus(device, ValueSourceDevice::Stop);
    // The Stop has to be handled before the next Running is fired, since it is the change of state
    // that allows a new attempt.
    serveFor(100);
    fireStatus(device, ValueSourceDevice::Running);
    ASSERT_TRUE(waitFor([&] { return device->isRunning(); }));
}
