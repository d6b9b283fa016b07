// The connection table: its cells (byte counters, silence, invalid addresses in red) as a table
// of cases, address and port edits read back, the byte formats, and no clipboard actions.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/connectionmodel.h"
#include "explorer/tables/describeviews.h"

#include "core/model/describeconnection.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QTableView>

#include <cstring>

using tablestest::TablesTest;

namespace {

// Gives the connection tests their seed record. One test drives a bare ConnectionDescribeModel,
// the other the whole view with its address editor.
class ConnectionTest : public TablesTest {
protected:
    // Inserts an outgoing link on port 5001, silent for 12 seconds. The port and address edits
    // below compare against these values. strncpy stops one byte short of each array, leaving the
    // last byte as it was before the callback ran.
    static CDescribeOfComputer* addConnection(std::uint32_t station, const char* address, std::uint32_t received,
                                             std::uint32_t sent)
    {
        return add<CDescribeOfComputer>(CGID_List::GID_ListOfRegistrator, IDI_EDescribeOfComputer, [&](CDescribeOfComputer& r) {
            r.type = CDescribeOfComputer::KindOutgoing;
            r.gid = station;
            r.ipPort = 5001;
            std::strncpy(r.ipAddress, address, sizeof r.ipAddress - 1);
            std::strncpy(r.name, "Link", sizeof r.name - 1);
            r.receivedBytes = received;
            r.sentBytes = sent;
            r.durationSilent = 12;
        });
    }
};

TEST_F(ConnectionTest, CellsAndEdits)
{
    // Below 1048576 bytes the count is cut to whole kilobytes: 1048575 / 1024 is 1023.999, shown
    // as 1023. From there on it is megabytes with two significant digits, so 4294967295 / 1048576,
    // about 4096, turns into 4.1e+03.
    EXPECT_EQ(ConnectionDescribeModel::formatBytes(0), QStringLiteral("0 KB"));
    EXPECT_EQ(ConnectionDescribeModel::formatBytes(1048575), QStringLiteral("1023 KB"));
    EXPECT_EQ(ConnectionDescribeModel::formatBytes(1048576), QStringLiteral("1 MB"));
    EXPECT_EQ(ConnectionDescribeModel::formatBytes(5u * 1048576u + 524288u), QStringLiteral("5.5 MB"));
    EXPECT_EQ(ConnectionDescribeModel::formatBytes(4294967295u), QStringLiteral("4.1e+03 MB"));

    ASSERT_NE(addConnection(2, "127.0.0.2", 2048, 3u * 1048576u), nullptr);
    ASSERT_NE(addConnection(3, "no address", 0, 0), nullptr);
    ConnectionDescribeModel model{GID_List::gidListConnection()};
    // Attached before the rows arrive, so their insertion is checked too; in Fatal mode a broken
    // model contract aborts the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    // The row order is not assumed: the row with the valid address is looked up, and with exactly
    // two rows the other one is 1 - a.
    const int a = model.index(0, 4).data().toString() == QStringLiteral("127.0.0.2") ? 0 : 1;
    const int b = 1 - a;
    EXPECT_EQ(model.index(a, 7).data().toString(), QStringLiteral("2 KB"));
    EXPECT_EQ(model.index(a, 8).data().toString(), QStringLiteral("3 MB"));
    // NameRole gives the raw number behind the formatted text, here 3145728 for "3 MB".
    EXPECT_EQ(model.index(a, 8).data(AbstractDescribeModel::NameRole).toUInt(), 3u * 1048576u);
    EXPECT_EQ(model.index(a, 10).data().toString(), QStringLiteral("12 sec."));
    // 130 is Qt::AlignRight (2) plus Qt::AlignVCenter (128).
    EXPECT_EQ(model.index(a, 7).data(Qt::TextAlignmentRole).toInt(), 130);
    // The address as a number has its first octet in the highest byte: 127 is 0x7F, and the final
    // 2 is the lowest byte. Text that is no address gives 0.
    EXPECT_EQ(model.index(a, 4).data(AbstractDescribeModel::NameRole).toUInt(), 0x7F000002u);
    EXPECT_FALSE(model.index(a, 4).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.index(b, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(model.index(b, 4).data(AbstractDescribeModel::NameRole).toUInt(), 0u);
    EXPECT_TRUE(model.flags(model.index(a, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(a, 7)) & Qt::ItemIsEditable);
    // addConnection already stored 5001, so setData must report that nothing was changed.
    EXPECT_FALSE(model.setData(model.index(a, 5), 5001)) << "unchanged";
    EXPECT_TRUE(model.setData(model.index(a, 5), 6002));
    EXPECT_TRUE(model.setData(model.index(a, 4), QStringLiteral("127.0.0.9")));
    EXPECT_FALSE(model.setData(model.index(a, 7), 1));
    // Wraps the row's record again after both edits, so the checks read the record and not the
    // cell text.
    DescribeConnection second(model.index(a, 0).data(AbstractDescribeModel::DescribeRole).value<Describe>());
    EXPECT_EQ(second.ipPort(), 6002);
    EXPECT_EQ(second.ipAddress(), QStringLiteral("127.0.0.9"));
}

TEST_F(ConnectionTest, TheViewOffersNoClipboardAndCreatesConnections)
{
    ASSERT_NE(addConnection(2, "127.0.0.2", 0, 0), nullptr);
    ConnectionDescribeView view{GID_List::gidListConnection(), nullptr};
    view.show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view.model()->rowCount() == 1; }));
    // With a row selected, a disabled Copy cannot be put down to an empty selection. The actions
    // are refreshed by the explicit updateUI call.
    view.tableView()->selectRow(0);
    QMetaObject::invokeMethod(&view, "updateUI");
    EXPECT_FALSE(view.frameAction("Copy")->isEnabled());
    EXPECT_FALSE(view.frameAction("PasteFromFile")->isEnabled());
    EXPECT_NE(view.createAction(), nullptr);

    // The address editor marks what is no IPv4 address (leading zeros included) and commits the text.
    QTableView* table = view.tableView();
    const QModelIndex address = table->model()->index(0, 4);
    table->setCurrentIndex(address);
    table->edit(address);
    // The editor is found as the visible line edit inside the viewport; hidden ones are passed
    // over.
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    // The bad texts cover leading zeros, a missing octet, an octet above 255 and letters. A
    // non-empty style sheet is the mark, and valid text must clear it again.
    for (const char* bad : {"192.168.001.010", "10.0.0", "10.0.0.256", "a.b.c.d"}) {
        editor->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(editor->styleSheet().isEmpty()) << bad;
    }
    editor->setText(QStringLiteral("127.0.0.77"));
    EXPECT_TRUE(editor->styleSheet().isEmpty());
    // commitData is a protected slot of the view, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(table, "commitData", Q_ARG(QWidget*, editor));
    DescribeConnection second(table->model()->index(0, 0).data(AbstractDescribeModel::DescribeRole).value<Describe>());
    EXPECT_EQ(second.ipAddress(), QStringLiteral("127.0.0.77"));
}

} // namespace
