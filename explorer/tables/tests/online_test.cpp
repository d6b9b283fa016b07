// The parameter table's live values over the in-memory data server, events fired by another
// client with chosen times and states: the newest event always shown (events 100 and 300 ms
// apart, the same time with another state), blinking, entries following their records when
// rows above are removed, and no source left once the mode is off.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/parametermodel.h"

#include "core/model/describeparameter.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>

using tablestest::TablesTest;
using M = ParameterDescribeModel;

namespace {

// Fires timed events at the parameter model and watches its online column. Reading a cell while
// the mode is on opens a live source for that record, events then change what later reads return,
// and liveSourceCount() shows when sources open and close. The helpers work on station 1, and
// shows() polls through data(), so the tests take the same path as a view that repaints. Records
// need their work bits before a source is opened, which working() sets.
constexpr LONGLONG kMs = 10000; // 100-ns ticks
// Event times are this base plus a number of milliseconds: kBase + 100 * kMs is 1,000,000 ticks,
// or 100 ms, later.
constexpr LONGLONG kBase = 133000000000000000LL;

class OnlineTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        inmemory::registerWithRuntime();
    }
    // Adds the record first and then sets its type and both work bits through the store, so that a
    // read in online mode opens a source for it. Gives null if the record could not be added,
    // which callers must check.
    CDescribeOfParameter* working(std::uint16_t number, const char* name, std::uint32_t type = 56)
    {
        CDescribeOfParameter* p = addParameter(1, number, name);
        if (p)
            change(p->gidListOwner, p->idRecord, [type](CDescribe& r) {
                // The downcast holds because the record being changed is the parameter added just
                // above.
                static_cast<CDescribeOfParameter&>(r).type = type;
                r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
            });
        return p;
    }
    // Builds an event from a time, a state and a float and sends it through the store to parameter
    // (1, number), bypassing the model under test.
    static void fire(std::uint16_t number, LONGLONG time, float value, std::uint8_t state)
    {
        CValueEvent event(time, 0, state);
        event.SetFloat(value);
        inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, number).AsValue(), event);
    }
    static QModelIndex rowOf(const M& model, const QString& name)
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row, 1).data().toString() == name)
                return model.index(row, M::ColumnOnline);
        return {};
    }
    // Reads the cell as a paint does, until its text holds `part`.
    static bool shows(const M& model, const QString& name, const QString& part)
    {
        // The row is looked up again at each poll, so the check still finds its parameter after
        // rows have moved. It gives up after 10 seconds.
        return testsupport::pumpUntil([&] { return rowOf(model, name).data().toString().contains(part); },
                                      std::chrono::seconds(10));
    }
};

TEST_F(OnlineTest, TheNewestEventIsAlwaysShown)
{
    ASSERT_NE(working(1, "Давление"), nullptr);
    M model{GID_Folder(), nullptr};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 1; }));
    // A read with the mode off must return empty text and leave the source count at zero.
    EXPECT_EQ(rowOf(model, QStringLiteral("Давление")).data().toString(), QString()) << "mode off";
    EXPECT_EQ(model.liveSourceCount(), 0) << "nothing opened while off";
    model.setOnlineMode(true);
    EXPECT_EQ(model.liveSourceCount(), 0) << "opened only when the cell is read";
    EXPECT_EQ(rowOf(model, QStringLiteral("Давление")).data().toString(), QStringLiteral("No data"));
    EXPECT_EQ(model.liveSourceCount(), 1);
    testsupport::pumpFor(std::chrono::milliseconds(50));

    fire(1, kBase, 1.5f, 1);
    ASSERT_TRUE(shows(model, QStringLiteral("Давление"), QStringLiteral("1.5")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    fire(1, kBase + 100 * kMs, 2.5f, 1);
    ASSERT_TRUE(shows(model, QStringLiteral("Давление"), QStringLiteral("2.5"))) << "100 ms later is kept too";
    // This event is 300 ms after the one before: 400 less 100.
    fire(1, kBase + 400 * kMs, 3.5f, 1);
    ASSERT_TRUE(shows(model, QStringLiteral("Давление"), QStringLiteral("3.5")));
    // The same time with another state: a state change is never dropped.
    const QPixmap before = rowOf(model, QStringLiteral("Давление")).data(Qt::DecorationRole).value<QPixmap>();
    fire(1, kBase + 400 * kMs, 3.5f, 3);
    // Time and value equal those of the previous event, so the number in the cell cannot show the
    // change. The foreground colour can: the wait ends once it differs from the colour of state 1.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return rowOf(model, QStringLiteral("Давление")).data(Qt::ForegroundRole) !=
               QVariant(StateObject(StateObject::Status(1)).colorBack());
    }, std::chrono::seconds(10)));
    (void)before;
    // Blinking: the suffix before the time.
    fire(1, kBase + 900 * kMs, 4.5f, 3 | 0x40);
    // The bit 0x40 added to state 3 is what brings the blinking suffix into the text.
    ASSERT_TRUE(shows(model, QStringLiteral("Давление"), QStringLiteral(" (Миг.)(")));
    // NameRole returns the bare number, without the suffix and the time that the display text
    // carries.
    EXPECT_EQ(rowOf(model, QStringLiteral("Давление")).data(M::NameRole).toFloat(), 4.5f);
    EXPECT_FALSE(rowOf(model, QStringLiteral("Давление")).data(Qt::DecorationRole).value<QIcon>().isNull());

    model.setOnlineMode(false);
    // Checked without pumping first, so the sources must be gone by the time setOnlineMode
    // returns.
    EXPECT_EQ(model.liveSourceCount(), 0) << "switching off leaves no source";
    EXPECT_EQ(rowOf(model, QStringLiteral("Давление")).data().toString(), QString());
    // A later event must neither bring a source back nor open a new one while the mode is off.
    fire(1, kBase + 2000 * kMs, 9.5f, 1);
    testsupport::pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(model.liveSourceCount(), 0);
}

TEST_F(OnlineTest, EntriesFollowTheirRecordsWhenRowsAboveGo)
{
    ASSERT_NE(working(1, "A"), nullptr);
    ASSERT_NE(working(2, "B"), nullptr);
    ASSERT_NE(working(3, "C"), nullptr);
    // This record keeps the status addParameter gave it, so reading its cell opens nothing and the
    // count stops at 3 for four rows.
    CDescribeOfParameter* idle = addParameter(1, 4, "Стоит");
    ASSERT_NE(idle, nullptr);
    M model{GID_Folder(), nullptr};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 4; }));
    model.setOnlineMode(true);
    for (const char* name : {"A", "B", "C", "Стоит"})
        rowOf(model, QString::fromUtf8(name)).data();
    EXPECT_EQ(model.liveSourceCount(), 3) << "no source for a parameter whose work is not enabled";
    EXPECT_EQ(rowOf(model, QStringLiteral("Стоит")).data().toString(), QStringLiteral("...")) << "not working";
    testsupport::pumpFor(std::chrono::milliseconds(50));
    fire(3, kBase, 7.25f, 1);
    ASSERT_TRUE(shows(model, QStringLiteral("C"), QStringLiteral("7.25")));

    // The rows above C go; C's entry stays with C.
    CDescribeOfParameter* a = nullptr;
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfParameter))
        if (GID_Par(static_cast<CDescribeOfParameter*>(r)->gid) == GID_Par(1, 1))
            a = static_cast<CDescribeOfParameter*>(r);
    ASSERT_NE(a, nullptr);
    // Removing A closes its source along with its row: three sources become two, for B and C.
    ASSERT_TRUE(remove(CGID_List::GID_ListOfParameter, a->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(model.liveSourceCount(), 2);
    // C has moved up by now. Live entries tied to row numbers would give its value to another row;
    // tied to the record, 7.25 stays with C.
    EXPECT_TRUE(rowOf(model, QStringLiteral("C")).data().toString().contains(QStringLiteral("7.25")));
    fire(3, kBase + 1000 * kMs, 8.25f, 1);
    ASSERT_TRUE(shows(model, QStringLiteral("C"), QStringLiteral("8.25")));
    // The negative check on B catches an event for C being delivered to a neighbouring row.
    EXPECT_FALSE(rowOf(model, QStringLiteral("B")).data().toString().contains(QStringLiteral("8.25")));
}

} // namespace
