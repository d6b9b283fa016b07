// The station table: its cells and flags by station kind as tables of cases, edits read back by
// a second client, the remote desktop started through a stub client on PATH with the address as
// one argument, and the ping cycles in a private network namespace with only loopback (the test
// program runs itself again under "unshare -n", see ping_test.cpp): one echo per distinct valid
// address, invalid texts never pinged, a table closed in the middle of a cycle.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/pingpoll.h"
#include "explorer/tables/stationmodel.h"

#include "core/model/describestation.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdlib>

using tablestest::TablesTest;

namespace {

// The tests fill an in-memory store with stations, put a StationDescribeModel or the whole table
// view over it, and pump events until the rows are in. This helper and stationOf() go to the store
// directly, past the model, so seeded values reach the model from outside and its edits are
// checked without trusting its own cells. The model's rows are found by station number at each
// use. The desktop test also changes the process-wide PATH and puts it back; the ping test runs
// only where the private network's variable is set.
bool editStation(std::uint32_t gid, const std::function<void(DescribeStation&)>& fill)
{
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfStation)) {
        // The station is matched by gid, but change() wants the record's own id. The loop is left
        // with the first match, so it never goes on over records that were just changed.
        if (static_cast<CDescribeOfStation*>(r)->gid == gid)
            return inmemory::store().change(CGID_List::GID_ListOfStation, r->idRecord, [&](CDescribe& d) {
                DescribeStation handle(&d);
                fill(handle);
            });
    }
    return false;
}

// Gives a default-constructed handle when no station has the number.
DescribeStation stationOf(std::uint32_t gid)
{
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfStation))
        if (static_cast<CDescribeOfStation*>(r)->gid == gid)
            return DescribeStation(r);
    return {};
}

// Column 0 shows the station's number as text, so the comparison uses GID_Station's own text form.
// An unknown station gives an invalid index.
QModelIndex rowOf(const QAbstractItemModel& model, std::uint32_t gid, int column)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data().toString() == GID_Station(gid).toString())
            return model.index(row, column);
    return {};
}

class StationTest : public TablesTest {
protected:
    // Three kinds of row: station 1 is this station, with a valid address and port; station 2 is a
    // client sharing that address; station 3 is a server whose port is 0 and whose address the
    // model rejects, its last two parts having leading zeros.
    void seed()
    {
        addStation(1, "Сервер конфигурации");
        addStation(2, "Клиент", false);
        addStation(3, "Сервер 3");
        ASSERT_TRUE(editStation(1, [](DescribeStation& s) {
            s.setIpAddress(QStringLiteral("127.0.0.1"));
            s.setIpPort(40000);
        }));
        ASSERT_TRUE(editStation(2, [](DescribeStation& s) { s.setIpAddress(QStringLiteral("127.0.0.1")); }));
        ASSERT_TRUE(editStation(3, [](DescribeStation& s) {
            s.setIpAddress(QStringLiteral("192.168.001.010"));
            s.setIpPort(0);
        }));
    }
};

TEST_F(StationTest, CellsFlagsAndEdits)
{
    seed();
    StationDescribeModel model;
    // Attached before the rows arrive, so their insertion is checked too; a breach of the model's
    // contract aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(model.columnCount(), 12);
    // Only the start is compared, because the number of the ping cycle follows it.
    EXPECT_TRUE(model.headerData(5, Qt::Horizontal).toString().startsWith(QStringLiteral("Ping (")));
    struct Case {
        std::uint32_t gid;
        int column;
        int role;
        QVariant value;
    };
    const Case cases[] = {
        {1, 3, Qt::DisplayRole, QStringLiteral("127.0.0.1")},
        {1, 3, AbstractDescribeModel::NameRole, 0x7F000001u},
        {3, 3, AbstractDescribeModel::NameRole, 0u},
        {1, 4, Qt::DisplayRole, 40000u},
        {1, 4, Qt::EditRole, 40000u},
        {2, 4, Qt::DisplayRole, QVariant()},
        {2, 4, Qt::EditRole, -1},
        {2, 4, Qt::BackgroundRole, QColor(240, 240, 240)},
        {3, 4, Qt::DisplayRole, 0u},
        {3, 4, Qt::BackgroundRole, QColor(255, 211, 211)},
        {1, 9, Qt::DisplayRole, QStringLiteral("Hide")},
        {1, 9, Qt::CheckStateRole, int(Qt::Unchecked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gid) + " column " + std::to_string(c.column) + " role " + std::to_string(c.role));
        const QVariant got = rowOf(model, c.gid, c.column).data(c.role);
        // Colours are compared after conversion, so the model's variant need not hold a QColor
        // itself.
        if (c.value.userType() == QMetaType::QColor)
            EXPECT_EQ(got.value<QColor>(), c.value.value<QColor>());
        else
            EXPECT_EQ(got, c.value) << got.toString().toStdString();
    }
    // This station's row is bold.
    EXPECT_TRUE(rowOf(model, 1, 1).data(Qt::FontRole).value<QFont>().bold());
    // Other rows return no font at all, which leaves the view its default.
    EXPECT_FALSE(rowOf(model, 2, 1).data(Qt::FontRole).isValid());
    // Flags: the client's port and station 1's type are closed, the ping column is never editable.
    EXPECT_FALSE(model.flags(rowOf(model, 2, 4)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(rowOf(model, 3, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(rowOf(model, 1, 6)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(rowOf(model, 3, 6)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(rowOf(model, 1, 5)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(rowOf(model, 1, 9)) & Qt::ItemIsUserCheckable);

    // Edits read back.
    EXPECT_FALSE(model.setData(rowOf(model, 1, 4), 40000));
    // setData() returns true only for a real change here: 40000 above was already station 1's
    // port, while 5022 replaces 0.
    EXPECT_TRUE(model.setData(rowOf(model, 3, 4), 5022));
    // 2 is Qt::Checked, passed with setData()'s default edit role rather than the check state
    // role.
    EXPECT_TRUE(model.setData(rowOf(model, 1, 9), 2));
    // Options are stored in a settled order, read back below as "/a=1 /b=2", so the same pair
    // written the other way round is no change.
    EXPECT_TRUE(model.setData(rowOf(model, 3, 10), QStringLiteral("/b=2 /a=1")));
    EXPECT_FALSE(model.setData(rowOf(model, 3, 10), QStringLiteral("/a=1 /b=2"))) << "the same options";
    EXPECT_TRUE(model.setData(rowOf(model, 3, 11), QStringLiteral("<b>&\"")));
    EXPECT_TRUE(model.setData(rowOf(model, 3, 3), QStringLiteral("127.0.0.7")));
    // A new address drops the old ping state: the cell is empty, not "Not available".
    EXPECT_EQ(rowOf(model, 3, 5).data().toString(), QString()) << "no state until the next cycle";
    EXPECT_EQ(stationOf(3).ipPort(), 5022);
    EXPECT_TRUE(stationOf(1).isShowRefusal());
    EXPECT_EQ(stationOf(3).options(), QStringLiteral("/a=1 /b=2"));
    EXPECT_EQ(stationOf(3).note(), QStringLiteral("<b>&\""));
    EXPECT_EQ(stationOf(3).ipAddress(), QStringLiteral("127.0.0.7"));
}

TEST_F(StationTest, EveryOwnColumnHasTheFlagsOfItsKindOfStation)
{
    seed();
    StationDescribeModel model;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }));
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags edited = shown | Qt::ItemIsEditable;
    // Selectable but not enabled: the cell can neither be edited nor used.
    const Qt::ItemFlags closed = Qt::ItemIsSelectable;
    const Qt::ItemFlags checked = shown | Qt::ItemIsUserCheckable;
    // Stations 1 (this one, a server), 2 (a client) and 3 (a server).
    struct Case {
        int column;
        // Indexed by station number less one: for the port of station 2, flags[1] is closed.
        Qt::ItemFlags flags[3];
    };
    const Case cases[] = {
        {StationDescribeModel::ColumnAddress, {edited, edited, edited}},
        {StationDescribeModel::ColumnPort, {edited, closed, edited}},
        {StationDescribeModel::ColumnPing, {shown, shown, shown}},
        {StationDescribeModel::ColumnType, {closed, edited, edited}},
        {StationDescribeModel::ColumnRole, {edited, edited, edited}},
        {StationDescribeModel::ColumnGroup, {edited, edited, edited}},
        {StationDescribeModel::ColumnRefusals, {checked, checked, checked}},
        {StationDescribeModel::ColumnOptions, {edited, edited, edited}},
        {StationDescribeModel::ColumnNote, {edited, edited, edited}},
    };
    // Whole flag sets are compared, so a flag too many fails as well as a missing one.
    for (const Case& c : cases)
        for (std::uint32_t gid = 1; gid <= 3; ++gid)
            EXPECT_EQ(model.flags(rowOf(model, gid, c.column)), c.flags[gid - 1])
                << "station " << gid << " column " << c.column;
}

TEST_F(StationTest, RemoteDesktopGetsTheAddressAsOneArgument)
{
    seed();
    // The space and the option-like tail would make two arguments if the command line were split.
    ASSERT_TRUE(editStation(3, [](DescribeStation& s) { s.setIpAddress(QStringLiteral("10.1.2.3 -x")); }));
    QTemporaryDir bin;
    const QString out = bin.filePath(QStringLiteral("args.txt"));
    QFile stub(bin.filePath(QStringLiteral("xfreerdp")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // The stub writes the number of arguments, then each on its own line. It writes to a temporary
    // name and renames it, so once the file exists it is complete.
    stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front, the stub is found before an installed client, while the rest of PATH still
    // serves the script's mv.
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    auto* view = qobject_cast<StationDescribeView*>(openTable({explorer::kGroupStations}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 3; }));
    EXPECT_FALSE(table->isColumnHidden(2)) << "the configuration server shows the status";
    EXPECT_TRUE(view->createAction()->isEnabled());
    table->setCurrentIndex(rowOf(*table->model(), 1, 1));
    // Called directly, so the action's state follows the new current row without waiting for the
    // view to refresh itself.
    QMetaObject::invokeMethod(view, "updateUI");
    EXPECT_FALSE(view->remoteDesktopAction()->isEnabled()) << "not to the own station";
    table->setCurrentIndex(rowOf(*table->model(), 3, 1));
    QMetaObject::invokeMethod(view, "updateUI");
    ASSERT_TRUE(view->remoteDesktopAction()->isEnabled());
    view->remoteDesktopAction()->trigger();
    // The client is a separate process, so its output has to be waited for.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(out); }, std::chrono::seconds(30)));
    qputenv("PATH", path);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()), QStringLiteral("1\n/v:10.1.2.3 -x\n"));
    EXPECT_TRUE(boxes.isEmpty());
    // Without the client the failed start is said, as the main window says it.
    qputenv("PATH", QByteArray("/nonexistent"));
    view->remoteDesktopAction()->trigger();
    // Restored before the checks, so a failing one cannot leave the later tests without PATH.
    qputenv("PATH", path);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.last(), QStringLiteral(u"Не удалось запустить клиент удалённого рабочего стола «xfreerdp»."));
}

TEST_F(StationTest, InPrivateNetworkPingCycles)
{
    if (!std::getenv(tablestest::kPrivateNetwork))
        GTEST_SKIP() << "runs inside the namespace PingStatusTest.PrivateNetworkRun makes";
    ASSERT_TRUE(tablestest::loopbackUp());
    seed();
    addStation(4, "Недоступная");
    addStation(5, "Без адреса", false);
    // A valid address that nothing in the namespace can reach, unlike station 3's invalid one and
    // station 5's missing one.
    ASSERT_TRUE(editStation(4, [](DescribeStation& s) { s.setIpAddress(QStringLiteral("10.255.0.1")); }));
    {
        StationDescribeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return model.ping()->cycles() >= 1; }, std::chrono::seconds(30)));
        // No events run between the two reads of the counter, so a further cycle cannot slip in.
        EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Ping (%1)").arg(model.ping()->cycles()));
        QStringList pinged = model.ping()->lastPinged();
        // The order of the echoes is no part of the rule. Five stations give two: 1 and 2 share an
        // address, 3 and 5 have none to ping.
        pinged.sort();
        EXPECT_EQ(pinged, (QStringList{QStringLiteral("10.255.0.1"), QStringLiteral("127.0.0.1")}))
            << "one echo per distinct valid address; invalid texts never";
        EXPECT_EQ(rowOf(model, 1, 5).data().toString(), QStringLiteral("Pinged"));
        EXPECT_EQ(rowOf(model, 2, 5).data().toString(), QStringLiteral("Pinged")) << "the same address shares its state";
        EXPECT_EQ(rowOf(model, 4, 5).data().toString(), QStringLiteral("Does not ping"));
        EXPECT_EQ(rowOf(model, 3, 5).data().toString(), QStringLiteral("Not available"));
        EXPECT_EQ(rowOf(model, 5, 5).data().toString(), QStringLiteral("Not available"));
        // An invalid and a missing address show the same state; the tooltip quotes the rejected
        // text.
        EXPECT_EQ(rowOf(model, 3, 5).data(Qt::ToolTipRole).toString(), QStringLiteral("IP address 192.168.001.010 is not valid"));
        // Closed in the middle of a cycle: the destructor waits for it.
        model.ping()->poll();
    }
    // Getting here is the check: a destructor that hung or crashed would not.
    SUCCEED();
}

} // namespace
