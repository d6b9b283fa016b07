// Every list model of the selection dialogs, and the shared proxy over it, under the model tester
// while records of its kind are appended, changed and deleted; the lists of a node write back and
// delete through the data server.
#include "widgets/describe/nodedescribelist.h"
#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/folderlistmodel.h"
#include "widgets/sortfilterproxymodel.h"
#include "widgets/tests/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstring>
#include <functional>
#include <memory>

using namespace widgettest;

namespace {

// Counts the rows of every level, not just the top one: a complex with one module holding two
// inputs gives 1 + 1 + 2 = 4. Rows not yet fetched are not seen, so call fetchAll first when the
// total matters.
int countAll(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    int n = model.rowCount(parent);
    // The bound is copied into rows because n grows inside the loop. Testing against n would run
    // past the last row as soon as a child was counted.
    for (int row = 0, rows = n; row < rows; ++row)
        n += countAll(model, model.index(row, 0, parent));
    return n;
}

class DialogModelTest : public WidgetTest {
protected:
    // One case of the shared scenario. The name labels failures, and add must accept the numbers 1
    // to 5 without clashing with records that already exist.
    struct Kind {
        const char* name;
        // Returns a new model that the caller must own. The scenario puts it into a unique_ptr.
        std::function<AbstractDescribeModel*()> make;
        std::function<CDescribe*(int)> add; // a record of the model's kind, numbered
    };

    // Under both testers: the model filled, three records appended, one changed, one deleted.
    void exercise(const Kind& kind)
    {
        SCOPED_TRACE(kind.name);
        // Records 1 and 2 exist before the model, so its first filling is covered too. The first
        // is kept to be changed and deleted later.
        CDescribe* first = kind.add(1);
        kind.add(2);
        std::unique_ptr<AbstractDescribeModel> model(kind.make());
        // Attached before the event loop runs again, so the signal that ends the filling cannot be
        // missed.
        QSignalSpy finished(model.get(), &AbstractDescribeModel::initializeFinished);
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
        QAbstractItemModelTester modelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Declared after the model and before its own tester, so destruction runs tester, proxy,
        // model and nobody outlives what it watches.
        SortFilterProxyModel proxy;
        proxy.setSourceModel(model.get());
        proxy.sort(0);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Children are loaded before counting. Otherwise rows fetched later would mix with the
        // three appended ones and spoil the difference.
        model->fetchAll();
        const int before = countAll(*model);
        for (int i = 3; i <= 5; ++i)
            kind.add(i);
        ASSERT_TRUE(waitFor([&] { return countAll(*model) == before + 3; })) << countAll(*model);
        QSignalSpy changed(model.get(), &AbstractDescribeModel::nodeDescribeChanged);
        // Flipping the bit changes the record whatever its state was, so there is always something
        // to announce.
        change(first, [](CDescribe& d) { d.status ^= Describe::StatusEnableWork; });
        ASSERT_TRUE(waitFor([&] { return changed.count() >= 1; }));
        // Setting and clearing a pattern makes the proxy drop rows and take them back under its
        // tester.
        proxy.setFilterPattern(QStringLiteral("2"));
        proxy.setFilterPattern(QString());
        remove(first);
        // Three added and one deleted leave two more than before: with archives 2, then 5, then 4.
        ASSERT_TRUE(waitFor([&] { return countAll(*model) == before + 2; })) << countAll(*model);
        // Reads every cell of the top level in Qt's display, decoration, edit and font roles and
        // in four user roles from 256 up. The values are dropped: the calls just have to succeed.
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                for (int role : {0, 1, 2, 6, 256, 257, 258, 259})
                    (void)model->index(row, column).data(role);
    }
};

} // namespace

TEST_F(DialogModelTest, EveryDialogListModelUnderTheTester)
{
    // Number 2 is also one of the station records added below, so that list includes the station
    // itself.
    const ThisStation self(2);
    // Complex 9 with its module 1 and folder 100 are the parents that the module, input and folder
    // cases hang their records on.
    addComplex(9);
    addModule(9, 1);
    addFolder(100, -1, "Верхняя");
    // Module 1 of complex 9 already exists, so the modules case adds i + 1, that is modules 2 to
    // 6.
    const Kind kinds[] = {
        {"archives", [] { return new ArchiveListModel; },
         [](int i) { return addArchive(static_cast<std::uint32_t>(i), "Архив"); }},
        {"complexes", [] { return new ComplexModuleInputListModel(1); },
         [](int i) { return addNamedComplex(static_cast<std::uint8_t>(i), "Комплекс"); }},
        {"modules", [] { return new ComplexModuleInputListModel(2); },
         [](int i) { return addNamedModule(9, static_cast<std::uint8_t>(i + 1), "Модуль"); }},
        {"inputs", [] { return new ComplexModuleInputListModel(3); },
         [](int i) { return addTypedInput(9, 1, static_cast<std::uint16_t>(i), EInterface(851), "Вход"); }},
        {"devices", [] { return new DeviceListModel(nullptr, nullptr); },
         [](int i) { return addDevice(0, static_cast<std::uint16_t>(i), "Устройство", 1, "Tool"); }},
        {"stations", [] { return new StationListModel; },
         [](int i) { return addStation(static_cast<std::uint32_t>(i), "Станция"); }},
        {"user groups", [] { return new UserGroupListModel; },
         [](int i) { return addUserGroup(static_cast<std::uint32_t>(i), "Группа"); }},
        {"folders", [] { return new FolderListModel(QStringLiteral("root"), true, GID_Folder()); },
         [](int i) { return addFolder(i, 100, "Папка"); }},
    };
    // All kinds share one data server, and records of earlier cases stay in it. That is why
    // exercise compares with a count taken beforehand and not with fixed totals.
    for (const Kind& kind : kinds)
        exercise(kind);
}

TEST_F(DialogModelTest, ANodesListWritesBackDeletesAndDumps)
{
    addArchive(1, "Один");
    addArchive(2, "Два");
    ArchiveListModel model;
    QSignalSpy finished(&model, &AbstractDescribeModel::initializeFinished);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // The end of initialization does not by itself promise rows. They are fetched before being
    // counted.
    model.fetchNode();
    ASSERT_EQ(model.rowCount(), 2);
    // value(0) gives a null pointer for an empty list where indexing would be invalid, and the
    // next line checks for it.
    NodeDescribeList* list = model.rootItem()->describeList().value(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->countItem(), 2);
    EXPECT_EQ(list->gidList(), GID_List(GID_List::gidListArchive()));

    // The new name is written through the list, not into the model. The row shows it after the
    // data server's notice has come back, hence the wait.
    DescribeArchive record(model.nodeFromIndex(model.index(0, 0))->describe());
    record.setName(QStringLiteral("Первый"));
    EXPECT_TRUE(list->updateDescribe(record));
    ASSERT_TRUE(waitFor([&] { return model.index(0, 1).data().toString() == QStringLiteral("Первый"); }));

    // Cleared so that the checks below see just the output of these two dumps, one of a real list
    // and one of a null pointer.
    m_log.clear();
    list->debugDump(true);
    NodeDescribeList::debugDump(nullptr, true);
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("pList == nullptr")));
    // Two items and two live records agree, so no mismatch is reported yet. This makes the last
    // check of the test meaningful, as the log is not cleared again.
    EXPECT_FALSE(m_log.anyContains(QStringLiteral("is not equal count live records")));

    EXPECT_TRUE(list->removeDescribe(model.nodeFromIndex(model.index(1, 0))->describe()));
    // The row leaves the model, but the list keeps an item whose record is gone. The next dump
    // therefore finds the counts unequal.
    ASSERT_TRUE(waitFor([&] { return model.rowCount() == 1; }));
    list->debugDump(true);
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("is not equal count live records"))) << "an item without record stays";
}
