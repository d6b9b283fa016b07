// The tables' frame over the in-memory data server: the fixed columns' cells, headers and flags
// as tables of cases, edits read back by a second client, refusals shown, deletion from the last
// record to the first, and the user-group table opened from the tree as a double click does.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/algorithmmodel.h"
#include "explorer/tables/archivemodel.h"
#include "explorer/tables/basedescribemodel.h"
#include "explorer/tables/connectionmodel.h"
#include "explorer/tables/devicemodel.h"
#include "explorer/tables/stationmodel.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/usergroupmodel.h"

#include "core/lists/describeusergrouplist.h"
#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"
#include "core/types/stringconvert.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

using namespace explorer;
using tablestest::TablesTest;

namespace {

// kEnable is the permission to work and kWork the actual state. The status column takes its check
// box from the first and its text from the second, so the two can disagree.
constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;
constexpr std::uint32_t kWork = CDescribe::StatusWork;

// The model filled from the data server.
bool filled(AbstractDescribeModel& model, int rows)
{
    // The count has to match exactly, so a caller passes the number of records it expects at that
    // moment. The rows reach the model while events are pumped, not in its constructor call.
    return testsupport::pumpUntil([&] { return model.rowCount() == rows; }, std::chrono::seconds(30));
}

// Searches the displayed names in column 1 and returns the cell of the matching row in the
// requested column. The first match wins, so names must be unique within a test. An unknown name
// gives an invalid index, whose data() is an invalid QVariant.
QModelIndex rowOf(const AbstractDescribeModel& model, const QString& name, int column)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 1);
        if (index.data().toString() == name)
            return model.index(row, column);
    }
    return {};
}

// Changes a group as another client would, past the model under test. The group is found by its
// gid, but the store is addressed by idRecord. The answer is false when no group has that gid.
bool setStatus(std::uint32_t gid, std::uint32_t bits)
{
    for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfGroupUser)) {
        // The cast is unchecked and relies on the list asked for holding user groups, so the list
        // identifier and the record type must be changed together.
        auto* group = static_cast<CDescribeOfGroupUser*>(record);
        if (group->gid.AsValue() == gid)
            return inmemory::store().change(CGID_List::GID_ListOfGroupUser, record->idRecord, [bits](CDescribe& r) {
                // Both bits are cleared before the new ones are set, and other status bits
                // survive. Passing kWork for a group that had kEnable therefore leaves kWork
                // alone, not both.
                r.status = (r.status & ~(kEnable | kWork)) | bits;
            });
    }
    return false;
}

// Reads the name from the store and not from the model, so a test sees what was committed and not
// what the table displays. The store keeps Windows-1251 bytes, hence the decoding. A missing group
// gives a null string, which the deletion test uses as its sign that the record is gone.
QString nameInStore(std::uint32_t gid)
{
    for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfGroupUser)) {
        auto* group = static_cast<CDescribeOfGroupUser*>(record);
        if (group->gid.AsValue() == gid)
            return TextCodecWindows1251::instance()->toUnicode(group->name);
    }
    return {};
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class FrameTest : public TablesTest {};

TEST_F(FrameTest, EachTableOffersTheClipboardOfItsOwnKindOnly)
{
    addArchive(7, "Образец");
    DescribeArchive archive;
    // The lookup is repeated because the added archive may not have reached the client's list yet.
    // A null record on the clipboard would make the paste and replace expectations below
    // meaningless.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        archive = DescribeArchive::find(GID_Archive(7));
        return !archive.isNull();
    }));
    AlgorithmDescribeModel algorithms;
    ArchiveDescribeModel archives;
    StationDescribeModel stations;
    DeviceDescribeModel devices(nullptr);
    ConnectionDescribeModel connections(GID_List::gidListConnection());
    UserGroupDescribeModel groups;
    // Each flag stands for two answers: copy covers copying and pasting from a file,
    // pasteOneArchive covers pasting and replacing. With one archive on the clipboard, the archive
    // table alone has the second flag set.
    struct Case {
        const char* table;
        BaseDescribeModel* model;
        bool copy;            // copy and paste from a file
        bool pasteOneArchive; // paste and replace with one archive on the clipboard
    };
    const Case cases[] = {
        {"algorithms", &algorithms, true, false}, {"archives", &archives, true, true},
        {"stations", &stations, true, false},     {"devices", &devices, true, false},
        {"connections", &connections, false, false}, {"user groups", &groups, false, false},
    };
    Clipboard::copyToClipboard(archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.model->isCopyAvailable(), c.copy);
        EXPECT_EQ(c.model->isPasteFromFileAvailable(), c.copy);
        EXPECT_EQ(c.model->isPasteAvailable(), c.pasteOneArchive);
        EXPECT_EQ(c.model->isReplaceAvailable(), c.pasteOneArchive);
        // An empty list of targets is turned down by every table, including the archives, for
        // which the clipboard does hold a suitable record.
        EXPECT_FALSE(c.model->replaceFromClipboard({})) << "nothing to replace";
        // Tables without these actions must also refuse the calls themselves, not just report the
        // actions as unavailable.
        if (!c.copy) {
            EXPECT_FALSE(c.model->pasteFromClipboard());
            EXPECT_FALSE(c.model->pasteFromFile());
        }
    }
    // Two archives: paste, but no replace.
    Clipboard::copyToClipboard(QList<Describe>{archive, archive});
    // The same archive twice is enough here: the number of records on the clipboard rules out the
    // replace, not their content.
    EXPECT_TRUE(archives.isPasteAvailable());
    EXPECT_FALSE(archives.isReplaceAvailable());
    // Another station than the configuration server pastes no stations, not even from a file.
    CGID_UserUlvo::CurUserUlvo = 2;
    EXPECT_FALSE(stations.isPasteFromFileAvailable());
    // Copying changes nothing on the server side of the table, and the other station number leaves
    // it available.
    EXPECT_TRUE(stations.isCopyAvailable());
}

// Covers the four combinations of the two status bits. The bits are set before the model is
// created, so the cells are checked on its first filling, without relying on change notifications.
TEST_F(FrameTest, StatusColumnFollowsTheWorkingStateAndTheEnabledFlag)
{
    addUserGroup(1, "Отключена");
    addUserGroup(2, "Работает");
    addUserGroup(3, "Разрешена, не работает");
    addUserGroup(4, "Запрещена, работает");
    ASSERT_TRUE(setStatus(1, 0));
    ASSERT_TRUE(setStatus(2, kEnable | kWork));
    ASSERT_TRUE(setStatus(3, kEnable));
    ASSERT_TRUE(setStatus(4, kWork));
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 4));
    // The sort key counts kEnable as 2 and kWork as 1: enabled but idle gives 2, disabled but
    // working gives 1, both give 3 and neither gives 0. The warning is expected exactly where the
    // two bits disagree.
    struct Case {
        const char* name;
        const char* display;
        bool warning;
        Qt::CheckState check;
        QColor colour;
        unsigned sortKey;
        const char* tipStart;
    };
    const Case cases[] = {
        {"Отключена", "Disabled", false, Qt::Unchecked, QColor(Qt::red), 0, "Work is disabled"},
        {"Работает", "Enabled", false, Qt::Checked, QColor(Qt::darkGreen), 3, "Work is enabled"},
        {"Разрешена, не работает", "Disabled", true, Qt::Checked, QColor(Qt::red), 2,
         "Work is enabled, but not working<br><b>Reason:</b> "},
        {"Запрещена, работает", "Enabled", true, Qt::Unchecked, QColor(Qt::darkGreen), 1,
         "Work is disabled, but working"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are looked up by name so that the cases do not depend on the order in which the
        // model holds the groups.
        const QModelIndex status = rowOf(model, QString::fromUtf8(c.name), 2);
        ASSERT_TRUE(status.isValid());
        EXPECT_EQ(status.data().toString(), QLatin1String(c.display));
        // A missing decoration and an empty pixmap both convert to a null QPixmap, so either
        // counts as no warning.
        EXPECT_EQ(!status.data(Qt::DecorationRole).value<QPixmap>().isNull(), c.warning);
        EXPECT_EQ(status.data(Qt::CheckStateRole).toInt(), int(c.check));
        EXPECT_EQ(status.data(Qt::ForegroundRole).value<QColor>(), c.colour);
        EXPECT_EQ(status.data(AbstractDescribeModel::NameRole).toUInt(), c.sortKey);
        // The start of the text is compared because a reason may follow it, as in the enabled but
        // idle case, and that part is not fixed here.
        EXPECT_TRUE(status.data(Qt::ToolTipRole).toString().startsWith(QLatin1String(c.tipStart)))
            << status.data(Qt::ToolTipRole).toString().toStdString();
        // The type is checked besides the value, since toUInt() above would also accept the text
        // "3", which sorts differently.
        EXPECT_EQ(status.data(AbstractDescribeModel::NameRole).type(), QVariant::UInt);
        EXPECT_FALSE(status.data(Qt::EditRole).isValid());
        // Roles 256 to 258 answer in every column.
        for (int column = 0; column < 3; ++column) {
            // Other tests take the record from column 0 or from column 1, whichever cell they have
            // at hand, and rest on this.
            const QModelIndex cell = model.index(status.row(), column);
            EXPECT_NE(cell.data(AbstractDescribeModel::NodeRole).value<NodeModelDescribe*>(), nullptr);
            EXPECT_FALSE(cell.data(AbstractDescribeModel::DescribeRole).value<Describe>().isNull());
        }
    }
}

// Identifiers 9 and 10 are the smallest pair that tells the two orders apart: as text "10" comes
// before "9", as numbers it comes after.
TEST_F(FrameTest, HeadersFlagsAndIdentifiersSortAsNumbers)
{
    addUserGroup(9, "Девятая");
    addUserGroup(10, "Десятая");
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 2));
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Id"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Status"));
    // Section 3 is one past the last column and must give an invalid value, not an empty string.
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal).isValid());
    // Row headers count from 1, so row 0 shows "1".
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    for (int section = 0; section < 3; ++section)
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid()) << section;
    const QModelIndex ten = rowOf(model, QStringLiteral("Десятая"), 0);
    EXPECT_EQ(ten.data().toString(), QStringLiteral("10"));
    EXPECT_EQ(ten.data(AbstractDescribeModel::NameRole).type(), QVariant::UInt);
    EXPECT_LT(rowOf(model, QStringLiteral("Девятая"), 0).data(AbstractDescribeModel::NameRole).toUInt(),
              ten.data(AbstractDescribeModel::NameRole).toUInt());
    EXPECT_FALSE(ten.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(ten.data(Qt::EditRole).isValid());
    // A column past the last has no data, whether index() or data() is what turns it down.
    EXPECT_FALSE(model.index(0, 3).data().isValid());
    // The flags are compared as a whole, so an additional flag fails as well as a missing one. The
    // identifier is read-only, the name opens an editor, and the status is switched by its check
    // box without one.
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(model.index(0, 1)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    EXPECT_EQ(model.flags(model.index(0, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
}

// setData() answers true when a change was committed and false when there was nothing to change or
// the role does not suit. Results are read from the store and from a separate list, not from the
// model that made the edit.
TEST_F(FrameTest, EditsAreCommittedAndReadBackByASecondClient)
{
    addUserGroup(5, "Операторы");
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 1));
    // This plain index is used across two edits, which is valid as long as no row is inserted,
    // removed or moved in between.
    const QModelIndex name = model.index(0, 1);
    EXPECT_FALSE(model.setData(name, QStringLiteral("Операторы"))) << "the same name changes nothing";
    EXPECT_TRUE(model.setData(name, QStringLiteral("Диспетчеры")));
    EXPECT_EQ(nameInStore(5), QStringLiteral("Диспетчеры"));

    const QModelIndex status = model.index(0, 2);
    // A new group has to start disabled, otherwise the next line would be a real change and not
    // the case of an equal value.
    ASSERT_EQ(status.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(model.setData(status, Qt::Unchecked, Qt::CheckStateRole)) << "already disabled";
    EXPECT_FALSE(model.setData(status, Qt::Checked, Qt::DisplayRole)) << "only Edit and CheckState";
    EXPECT_TRUE(model.setData(status, Qt::Checked, Qt::CheckStateRole));
    // A separate list object shows what another client would read. Its size is asserted first
    // because first() must not be called on an empty list.
    DescribeUserGroupList second;
    ASSERT_EQ(second.count(), 1);
    EXPECT_TRUE(second.toList().first().isEnableWork());
    // Neither the accepted edits nor those that changed nothing may leave a message behind.
    EXPECT_TRUE(boxes.isEmpty());
}

// The name and the reason both carry markup characters, so the test also shows that they reach the
// box escaped.
TEST_F(FrameTest, ARefusedEditAnswersFalseAndShowsTheReasonAfterTheEdit)
{
    addUserGroup(6, "<b>Наладчики</b> & \"Ко\"");
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 1));
    // The server's texts are Windows-1251 bytes. The array is a named variable so that the pointer
    // handed to the store stays valid through the refusals that follow.
    const QByteArray reason = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("нет прав <i>"));
    inmemory::store().refuseChanges(reason.constData());
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("Другие")));
    // setData() returns before the box appears. The box comes from the event loop, so it cannot
    // open in the middle of the view closing its editor.
    EXPECT_TRUE(boxes.isEmpty()) << "not while the editor commits: " << boxes.join(" / ").toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
    // "<i>" arrives as "&lt;i&gt;", and in the name "&" and the quotation marks are replaced too.
    // Unescaped, the text would be rendered as formatting instead of being shown.
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("нет прав &lt;i&gt;"))) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("&lt;b&gt;Наладчики&lt;/b&gt; &amp; &quot;Ко&quot;")))
        << boxes.last().toStdString();
    // The check box column is refused in the same way, although it uses another role than the
    // name.
    EXPECT_FALSE(model.setData(model.index(0, 2), Qt::Checked, Qt::CheckStateRole));
    inmemory::store().acceptChanges();
    EXPECT_EQ(nameInStore(6), QStringLiteral("<b>Наладчики</b> & \"Ко\""));
}

// Both tables go through the same three steps: the record's own copy, another record refused, and
// the same record accepted. A replace that has nothing to change counts as success, unlike
// setData() with an equal value.
TEST_F(FrameTest, AReplaceAnswersFalseOnlyWhenTheDataServerRefusesACell)
{
    addAlgorithm("Образец");
    addAlgorithm("Цель");
    addArchive(1, "Образец");
    addArchive(2, "Цель");
    AlgorithmDescribeModel algorithms;
    ArchiveDescribeModel archives;
    ASSERT_TRUE(filled(algorithms, 2));
    ASSERT_TRUE(filled(archives, 2));
    struct Case {
        const char* table;
        BaseDescribeModel* model;
    };
    for (const Case& c : {Case{"algorithms", &algorithms}, Case{"archives", &archives}}) {
        SCOPED_TRACE(c.table);
        BaseDescribeModel& model = *c.model;
        // The indexes and records are taken before anything is replaced. After the accepted
        // replace both rows read «Образец», and a search by name could no longer tell them apart.
        const QModelIndex source = rowOf(model, QStringLiteral("Образец"), 1);
        const QModelIndex target = rowOf(model, QStringLiteral("Цель"), 1);
        ASSERT_TRUE(source.isValid() && target.isValid());
        const Describe copied = source.data(AbstractDescribeModel::DescribeRole).value<Describe>();
        const Describe own = target.data(AbstractDescribeModel::DescribeRole).value<Describe>();
        // Messages of the previous table are dropped, otherwise the wait for a box below would be
        // satisfied at once by an old one.
        boxes.clear();

        // The target's own record: nothing changes, which is no failure.
        Clipboard::copyToClipboard(own);
        EXPECT_TRUE(model.replaceFromClipboard({target}));

        // Another record while the data server refuses: false, the refusal shown once served.
        Clipboard::copyToClipboard(copied);
        inmemory::store().refuseChanges("refused");
        EXPECT_FALSE(model.replaceFromClipboard({target}));
        // The server accepts again before the box has been shown, so the message must carry the
        // reason it got at the moment of the refusal.
        inmemory::store().acceptChanges();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(boxes.last().contains(QLatin1String("refused"))) << boxes.last().toStdString();
        // The refused replace must leave the target's name as it was.
        EXPECT_EQ(target.data().toString(), QStringLiteral("Цель"));

        // Accepted: true, and the name is the copied record's.
        EXPECT_TRUE(model.replaceFromClipboard({target}));
        // The clipboard still holds the record put there before the refusal. The new name comes
        // back to the model through the event loop, so it is polled.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return target.data().toString() == QStringLiteral("Образец"); },
                                           std::chrono::seconds(10)))
            << target.data().toString().toStdString();
    }
}

// Deletion reports differently from editing: its box is plain text, so the tags in the name must
// appear as typed, without escaping.
TEST_F(FrameTest, ARefusedDeletionNamesTheRecordAndTheDataServersReasonInOneBox)
{
    addUserGroup(4, "<b>Смена</b>");
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 1));
    const Describe record = model.index(0, 0).data(AbstractDescribeModel::DescribeRole).value<Describe>();
    const QByteArray reason = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("запись занята"));
    inmemory::store().refuseChanges(reason.constData());
    boxes.clear();
    EXPECT_FALSE(model.removeDescribeList({record}));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
    // The wait above ends with the first box. This further time lets a second one turn up, without
    // which the count of 1 would say little.
    testsupport::pumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(boxes.size(), 1) << qPrintable(boxes.join(QStringLiteral(" / ")));
    // The whole text is compared, with the record's name in the first line and the server's reason
    // in the second.
    EXPECT_EQ(boxes.last(), QStringLiteral(u"Запись «<b>Смена</b>» не удалена.\nПричина: запись занята"))
        << "plain text: the name as it is";
    inmemory::store().acceptChanges();
    // Read after the server accepts again, to show that the refused deletion left the record in
    // place.
    EXPECT_EQ(nameInStore(4), QStringLiteral("<b>Смена</b>"));
}

// The list is A, B, C and is worked through from its end: C is deleted, B is refused because it no
// longer exists, and A is not reached.
TEST_F(FrameTest, DeletionRunsFromTheLastRecordAndStopsAtTheFirstRefusal)
{
    addUserGroup(1, "A");
    addUserGroup(2, "B");
    addUserGroup(3, "C");
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 3));
    QList<Describe> list;
    // Looking the rows up by name fixes the order of the list, whatever order the model has.
    for (const char* name : {"A", "B", "C"})
        list << rowOf(model, QLatin1String(name), 0).data(AbstractDescribeModel::DescribeRole).value<Describe>();
    // Another client deletes B first: its deletion fails, C is gone, A stays.
    DWORD idB = list.at(1).idRecord();
    // No events are pumped between this and the call below, so the list passed on still contains
    // B.
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfGroupUser, idB));
    EXPECT_FALSE(model.removeDescribeList(list));
    // A null string here means that no record with this gid is left in the store.
    EXPECT_EQ(nameInStore(3), QString()) << "C went first";
    EXPECT_EQ(nameInStore(1), QStringLiteral("A")) << "A is kept after the refusal";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
    // The first comparison ties the box to the function that builds its text, the second pins the
    // wording itself. With an empty reason the second line is left out entirely.
    EXPECT_EQ(boxes.last(), BaseDescribeModel::notRemovedText(QStringLiteral("B"), QString()));
    EXPECT_EQ(boxes.last(), QStringLiteral(u"Запись «B» не удалена.")) << "no line of a reason the server did not give";
    // An empty list deletes nothing and is answered with false, not with success.
    EXPECT_FALSE(model.removeDescribeList({}));
}

// The three rounds use up the 21 groups exactly: 21 less 9 is 12, less 10 is 2, less 2 is 0. A
// change to one of the counts needs the total changed too.
TEST_F(FrameTest, TheProgressDialogAppearsOnlyForMoreThanNineRecords)
{
    for (std::uint32_t gid = 1; gid <= 21; ++gid)
        addUserGroup(gid, QStringLiteral("Группа %1").arg(gid).toUtf8().constData());
    UserGroupDescribeModel model;
    ASSERT_TRUE(filled(model, 21));
    // 9 and 10 are the two sides of the limit. The 2 comes after a round with a dialog, so a
    // dialog left over from it would be noticed.
    for (int count : {9, 10, 2}) {
        SCOPED_TRACE(count);
        QList<Describe> list;
        for (int row = 0; row < count; ++row)
            list << model.index(row, 0).data(AbstractDescribeModel::DescribeRole).value<Describe>();
        bool seen = false;
        QTimer probe;
        // The dialog lives only during the deletion, so it has to be looked for from within. A
        // timer of 0 ms fires whenever the deletion lets events through, and notes a visible
        // progress dialog among the top-level windows.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
                    seen = true;
        });
        probe.start(0);
        const int before = model.rowCount();
        EXPECT_TRUE(model.removeDescribeList(list));
        probe.stop();
        EXPECT_EQ(seen, count > 9);
        // The next round takes its records from the first rows, so the model must have dropped the
        // deleted ones before it starts.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == before - count; }));
    }
}

// The tester checks the model's signals and indexes at each change and aborts on an inconsistency.
// It is attached before the first rows are awaited, so that filling is watched along with the
// later insertion, change and removal.
TEST_F(FrameTest, TheModelStaysConsistentWhileASecondClientChangesRecords)
{
    for (std::uint32_t gid = 1; gid <= 5; ++gid)
        addUserGroup(gid, QStringLiteral("Группа %1").arg(gid).toUtf8().constData());
    UserGroupDescribeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(filled(model, 5));
    addUserGroup(6, "Новая");
    ASSERT_TRUE(filled(model, 6));
    ASSERT_TRUE(setStatus(2, kEnable | kWork));
    const std::vector<CDescribe*> records = inmemory::store().records(CGID_List::GID_ListOfGroupUser);
    // The vector holds pointers into the store, so it is not used again once a record has been
    // removed.
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfGroupUser, records.front()->idRecord));
    ASSERT_TRUE(filled(model, 5));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        // While the row cannot be found, the invalid index converts to 0, which is Qt::Unchecked,
        // and the wait simply goes on.
        return rowOf(model, QStringLiteral("Группа 2"), 2).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }));
}

TEST_F(FrameTest, TheUserGroupTableOpensFromTheTreeWithItsStatusColumnHidden)
{
    addUserGroup(3, "Инженеры");
    addUserGroup(12, "Операторы");
    AbstractDescribeView* view = openTable({kGroupUserGroups});
    ASSERT_NE(view, nullptr);
    ASSERT_NE(qobject_cast<UserGroupDescribeView*>(view), nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 2; }));
    QTableView* table = view->tableView();
    EXPECT_TRUE(table->isColumnHidden(2));
    // Groups 3 and 12 show the numeric order in the opened table: sorted as text, "12" would stand
    // first.
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("12"));
    table->selectRow(0);
    // The slot is called by name to bring the actions up to date with the selection at once,
    // without waiting for whatever normally triggers it.
    QMetaObject::invokeMethod(view, "updateUI");
    EXPECT_FALSE(view->frameAction("Delete")->isEnabled()) << "user groups are never deleted from the table";
    EXPECT_FALSE(view->frameAction("Copy")->isEnabled());
    EXPECT_FALSE(view->frameAction("Paste")->isEnabled());
    EXPECT_FALSE(view->frameAction("PasteFromFile")->isEnabled());
    EXPECT_TRUE(view->frameAction("Property")->isEnabled());
    // Its name editor takes at most the record's length.
    table->setCurrentIndex(table->model()->index(0, 1));
    table->edit(table->model()->index(0, 1));
    auto* editor = table->findChild<QLineEdit*>(QString(), Qt::FindChildrenRecursively);
    QLineEdit* nameEditor = nullptr;
    // The table also contains line edits that belong to its filtering header. Qt makes a cell's
    // editor a child of the viewport, and that is what tells it apart.
    for (QLineEdit* e : table->findChildren<QLineEdit*>())
        if (e->parentWidget() == table->viewport())
            nameEditor = e;
    (void)editor;
    ASSERT_NE(nameEditor, nullptr);
    EXPECT_EQ(nameEditor->maxLength(), DescribeUserGroup::lenName());
}

TEST_F(FrameTest, TheStatusColumnIsHiddenOnEveryOpeningAndTheOrderKept)
{
    addUserGroup(3, "Инженеры");
    {
        AbstractDescribeView* view = openTable({kGroupUserGroups});
        ASSERT_NE(view, nullptr);
        // The column is shown and the name column moved to the front before closing. On reopening,
        // the order must come back while the shown column must not.
        view->tableView()->setColumnHidden(2, false);
        view->filterHeader()->moveSection(1, 0);
        // Closing the window is what stores the layout. The view goes with it, so the pointer is
        // confined to this block and a new one is fetched afterwards.
        delete window.data();
        testsupport::pumpFor(std::chrono::milliseconds(20));
    }
    AbstractDescribeView* view = openTable({kGroupUserGroups});
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->tableView()->isColumnHidden(2));
    EXPECT_EQ(view->filterHeader()->logicalIndex(0), 1) << "the saved order is restored";
}

} // namespace
