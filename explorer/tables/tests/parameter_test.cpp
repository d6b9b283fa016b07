// The parameter table: its cells by the parameter's kind and station as tables of cases, the
// flags that close what does not apply, edits read back by a second client with the real
// tolerance, a type change refreshing the row, the table opened from the tree.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/parametermodel.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "core/model/propertyanalog.h"
#include "core/plugin/qtplugins.h"
#include "core/types/stringconvert.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTableView>

using tablestest::TablesTest;
using M = ParameterDescribeModel;

namespace {

// Runs the parameter model and its views over records in an in-memory store. seed() makes four
// parameters that differ in kind, station and links, and most expectations follow from those
// differences. Tests change records through the model or view, or through edit(), which acts as
// another client, and then pump until the table has caught up. Stored values are checked on a
// record that parameterOf() looks up afresh by station and number; it gives null when there is
// none.
CDescribeOfParameter* parameterOf(std::uint16_t station, std::uint16_t number)
{
    const GID_Par wanted(station, number);
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfParameter)) {
        auto* p = static_cast<CDescribeOfParameter*>(r);
        if (GID_Par(p->gid) == wanted)
            return p;
    }
    return nullptr;
}

// Runs fill on a handle over the stored record, inside the store's change call, so the store
// learns of the edit as it would from another client. Answers false without running fill when
// there is no such parameter, and false when the store refuses the change.
bool edit(std::uint16_t station, std::uint16_t number, const std::function<void(DescribeParameter&)>& fill)
{
    CDescribeOfParameter* p = parameterOf(station, number);
    return p && inmemory::store().change(CGID_List::GID_ListOfParameter, p->idRecord, [&](CDescribe& r) {
        DescribeParameter handle(&r);
        fill(handle);
    });
}

// Searches the model itself, not the sorted and filtered one a table shows, so the index may only
// be used with this model. An unknown name gives an invalid index.
QModelIndex rowOf(const M& model, const QString& name, int column)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 1).data().toString() == name)
            return model.index(row, column);
    return {};
}

class ParameterTest : public TablesTest {
protected:
    // Makes an analog parameter with folder and archive, a discrete one, an analog one of station
    // 2 and an outflow. A failed ASSERT in here leaves only seed(), as it is a plain void
    // function; the calling test goes on.
    void seed()
    {
        addArchive(5, "Архив");
        addFolder(7, -1, "Цех");
        addParameter(1, 1, "Давление", "P1");
        addParameter(1, 2, "Клапан", "K");
        addParameter(2, 3, "Чужой", "X");
        addParameter(1, 4, "Стек", "S");
        ASSERT_TRUE(edit(1, 1, [](DescribeParameter& p) {
            // Type defaults are filled in first and the chosen fields set after them, so the
            // defaults cannot replace the archive, folder and units.
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, p);
            p.setGidArchive(GID_Archive(5));
            p.setGidFolder(GID_Folder(7));
            p.setUnits(QStringLiteral("кПа"));
        }));
        ASSERT_TRUE(edit(1, 2, [](DescribeParameter& p) {
            p.setType(DescribeParameter::Type::Discrete);
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Discrete, p);
            // No archive 99 is created, so the archive cell of this parameter is expected in red.
            p.setGidArchive(GID_Archive(99));
        }));
        // No archive or source is set here: the station alone makes those two cells read as
        // external.
        ASSERT_TRUE(edit(2, 3, [](DescribeParameter& p) {
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, p);
        }));
        ASSERT_TRUE(edit(1, 4, [](DescribeParameter& p) {
            p.setType(DescribeParameter::Type::Outflow);
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Outflow, p);
        }));
    }
};

TEST_F(ParameterTest, CellsFollowTheKindAndTheStation)
{
    seed();
    M model{GID_Folder(), nullptr};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 4; }));
    // Columns run from 0 to 20, so the header checked next is the last one.
    EXPECT_EQ(model.columnCount(), 21);
    EXPECT_EQ(model.headerData(20, Qt::Horizontal).toString(), QStringLiteral("Conversion discrete parameter"));
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Online value"));
    const QColor none;
    struct Case {
        const char* row;
        int column;
        int role;
        QVariant value;
    };
    // These are the limits of a finite double. A cell that does not apply uses them as its sort
    // key: minimum and low borders take the lowest, maximum and high borders the highest, so empty
    // cells gather at one end of a sort.
    const double lowest = -1.7976931348623157e308, highest = 1.7976931348623157e308;
    // An empty QVariant() as the value means the model must give no answer for that role, for
    // example no background where nothing is wrong. NameRole rows check sort keys: folder 7 sorts
    // as 7 though the cell shows a name, and an external archive sorts as 4294967294, two below 2
    // to the power 32.
    const Case cases[] = {
        {"Давление", 0, Qt::DisplayRole, GID_Par(1, 1).toString()},
        {"Давление", 0, M::NameRole, GID_Par(1, 1).toNormUINT()},
        {"Давление", M::ColumnShortName, Qt::DisplayRole, QStringLiteral("P1")},
        {"Давление", M::ColumnFolder, Qt::DisplayRole, QStringLiteral("Цех")},
        {"Давление", M::ColumnFolder, M::NameRole, 7u},
        {"Давление", M::ColumnArchive, Qt::DisplayRole, QStringLiteral("Архив")},
        {"Давление", M::ColumnArchive, Qt::ForegroundRole, QVariant()},
        {"Давление", M::ColumnOutflow, Qt::DisplayRole, QStringLiteral("Outflow is not assigned")},
        {"Давление", M::ColumnOutflow, Qt::BackgroundRole, M::colourYellow()},
        {"Давление", M::ColumnSource, Qt::DisplayRole, QStringLiteral("Source is not assigned")},
        {"Давление", M::ColumnSource, Qt::BackgroundRole, M::colourYellow()},
        {"Давление", M::ColumnUnits, Qt::DisplayRole, QStringLiteral("кПа")},
        {"Давление", M::ColumnUnits, Qt::BackgroundRole, QVariant()},
        {"Давление", M::ColumnConversion, Qt::BackgroundRole, M::colourGrey()},
        {"Давление", M::ColumnConversion, Qt::DisplayRole, QVariant()},
        {"Клапан", M::ColumnArchive, Qt::ForegroundRole, QColor(Qt::red)},
        {"Клапан", M::ColumnUnits, Qt::BackgroundRole, M::colourGrey()},
        {"Клапан", M::ColumnViewportMin, Qt::DisplayRole, QVariant()},
        {"Клапан", M::ColumnViewportMin, M::NameRole, lowest},
        {"Клапан", M::ColumnViewportMax, M::NameRole, highest},
        {"Клапан", M::ColumnPrecision, M::NameRole, 0},
        {"Клапан", M::ColumnBorderLL, M::NameRole, lowest},
        {"Клапан", M::ColumnBorderL, M::NameRole, lowest},
        {"Клапан", M::ColumnBorderH, M::NameRole, highest},
        {"Клапан", M::ColumnBorderHH, M::NameRole, highest},
        {"Клапан", M::ColumnBordersAlgorithm, M::NameRole, 2147483647},
        {"Клапан", M::ColumnBorderHH, Qt::CheckStateRole, QVariant()},
        {"Клапан", M::ColumnBordersAlgorithm, Qt::BackgroundRole, M::colourGrey()},
        {"Чужой", M::ColumnArchive, Qt::DisplayRole, QStringLiteral("External archive")},
        {"Чужой", M::ColumnArchive, Qt::ForegroundRole, QColor(Qt::gray)},
        {"Чужой", M::ColumnArchive, M::NameRole, 4294967294u},
        {"Чужой", M::ColumnSource, Qt::DisplayRole, QStringLiteral("External source")},
        {"Чужой", M::ColumnSource, Qt::ForegroundRole, QColor(Qt::gray)},
        {"Чужой", M::ColumnSource, Qt::BackgroundRole, QVariant()},
        {"Стек", M::ColumnOutflow, Qt::DisplayRole, QVariant()},
        {"Стек", M::ColumnOutflow, Qt::BackgroundRole, M::colourGrey()},
        {"Стек", M::ColumnSource, Qt::DisplayRole, QVariant()},
        {"Стек", M::ColumnSource, Qt::BackgroundRole, M::colourGrey()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " column " + std::to_string(c.column) + " role " + std::to_string(c.role));
        const QModelIndex index = rowOf(model, QString::fromUtf8(c.row), c.column);
        ASSERT_TRUE(index.isValid());
        const QVariant got = index.data(c.role);
        // An expected colour is compared as a QColor. Anything else is compared as a whole
        // variant, so an expected empty variant also catches a colour given where there should be
        // none.
        if (c.value.userType() == QMetaType::QColor)
            EXPECT_EQ(got.value<QColor>(), c.value.value<QColor>());
        else
            EXPECT_EQ(got, c.value) << got.toString().toStdString();
    }
    (void)none;
    // Analog borders have a check box; the tool tip of a missing archive names it.
    EXPECT_TRUE(rowOf(model, QStringLiteral("Давление"), M::ColumnBorderHH).data(Qt::CheckStateRole).isValid());
    // The tool tip shows the folder's identifier together with its name, while the cell shows the
    // name alone.
    EXPECT_EQ(rowOf(model, QStringLiteral("Давление"), M::ColumnFolder).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Folder ID: <b>%1</b><br>Name: <b>Цех</b>").arg(GID_Folder(7).toString()));

    struct FlagCase {
        const char* row;
        int column;
        bool enabled;
        bool editable;
    };
    // Enabled and editable are separate: the hardware address and online value can be read but not
    // edited, while cells that do not apply to the kind or station are neither enabled nor
    // editable.
    const FlagCase flags[] = {
        {"Давление", M::ColumnType, true, true},      {"Давление", M::ColumnArchive, true, true},
        {"Давление", M::ColumnSource, true, true},    {"Давление", M::ColumnBorderLL, true, true},
        {"Давление", M::ColumnConversion, false, false}, {"Клапан", M::ColumnViewportMin, false, false},
        {"Клапан", M::ColumnConversion, true, true},  {"Чужой", M::ColumnArchive, false, false},
        {"Чужой", M::ColumnSource, false, false},     {"Стек", M::ColumnOutflow, false, false},
        {"Стек", M::ColumnSource, false, false},      {"Давление", M::ColumnHwAddress, true, false},
        {"Давление", M::ColumnOnline, true, false},
    };
    for (const FlagCase& c : flags) {
        SCOPED_TRACE(std::string(c.row) + " column " + std::to_string(c.column));
        const Qt::ItemFlags f = model.flags(rowOf(model, QString::fromUtf8(c.row), c.column));
        EXPECT_EQ(bool(f & Qt::ItemIsEnabled), c.enabled);
        EXPECT_EQ(bool(f & Qt::ItemIsEditable), c.editable);
    }
    // A border cell holds two things, a number and an on/off flag, and needs the checkable flag
    // for the second.
    EXPECT_TRUE(model.flags(rowOf(model, QStringLiteral("Давление"), M::ColumnBorderL)) & Qt::ItemIsUserCheckable);

    // With work enabled the type is not editable.
    ASSERT_TRUE(edit(1, 1, [](DescribeParameter& p) { p.setEnableWork(true); }));
    // The edit went to the store, so the model learns of it through a notification and the flag is
    // awaited.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return !(model.flags(rowOf(model, QStringLiteral("Давление"), M::ColumnType)) & Qt::ItemIsEditable);
    }));
}

// Writes each numeric column and border flag through the model and reads it back with the matching
// getter. The pairing of column and getter lives in the tables, so a new real field needs one more
// row and no new code.
TEST_F(ParameterTest, EachRealFieldAndBorderFlagIsWrittenToItsOwnField)
{
    seed();
    M model{GID_Folder(), nullptr};
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 4; }));
    auto at = [&](int column) { return rowOf(model, QStringLiteral("Давление"), column); };
    using A = PropertyAnalogParameter;
    struct Case {
        int column;
        double value;
        // A pointer to a const getter; it is called with .* on a property object taken from the
        // record.
        double (A::*field)() const;
    };
    // The six values differ from each other, so a column wired to another column's field reads
    // back a wrong number.
    const Case cases[] = {
        {M::ColumnViewportMin, -12.5, &A::minViewport}, {M::ColumnViewportMax, 212.5, &A::maxViewport},
        {M::ColumnBorderLL, 1.5, &A::borderLL},         {M::ColumnBorderL, 2.5, &A::borderL},
        {M::ColumnBorderH, 3.5, &A::borderH},           {M::ColumnBorderHH, 4.5, &A::borderHH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // setData answers true only for a real change, so a value here must differ from the
        // field's default by more than the tolerance.
        EXPECT_TRUE(model.setData(at(c.column), c.value));
        EXPECT_DOUBLE_EQ((DescribeParameter(parameterOf(1, 1)).propertyAnalog().*c.field)(), c.value);
    }
    const std::pair<int, bool (A::*)() const> flags[] = {{M::ColumnBorderLL, &A::isActivedBorderLL},
                                                         {M::ColumnBorderL, &A::isActivedBorderL},
                                                         {M::ColumnBorderH, &A::isActivedBorderH},
                                                         {M::ColumnBorderHH, &A::isActivedBorderHH}};
    // The record's four flags, read from the data server's record.
    auto flagsNow = [&] {
        const A analog = DescribeParameter(parameterOf(1, 1)).propertyAnalog();
        std::vector<bool> now;
        for (const auto& flag : flags)
            now.push_back((analog.*flag.second)());
        return now;
    };
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        SCOPED_TRACE(flags[i].first);
        std::vector<bool> expected = flagsNow();
        // Starting from the present state and flipping one entry makes the check independent of
        // the defaults: with 0,0,1,1 and i = 1 the expected state is 0,1,1,1.
        expected[i] = !expected[i];
        // The role decides what is written: CheckStateRole sets the border's flag, while the same
        // column without it sets the border's value.
        EXPECT_TRUE(model.setData(at(flags[i].first), int(expected[i] ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole));
        EXPECT_EQ(flagsNow(), expected) << "only the column's own flag changes";
    }
}

TEST_F(ParameterTest, EditsAreComparedCommittedAndReadBack)
{
    seed();
    M model{GID_Folder(), nullptr};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 4; }));
    const QString name = QStringLiteral("Давление");
    auto at = [&](int column) { return rowOf(model, name, column); };
    // Answering false for an equal value means that no change is sent to the store.
    EXPECT_FALSE(model.setData(at(M::ColumnShortName), QStringLiteral("P1"))) << "unchanged";
    // Characters that are special in markup must come back from the record unaltered.
    EXPECT_TRUE(model.setData(at(M::ColumnShortName), QStringLiteral("<b>&\"")));
    EXPECT_TRUE(model.setData(at(M::ColumnUnits), QStringLiteral("МПа")));
    // The cell must hold 1.0 before the tolerance check, whether this call put it there or it was
    // the default already; hence either outcome is accepted.
    ASSERT_TRUE(model.setData(at(M::ColumnViewportMin), 1.0) || at(M::ColumnViewportMin).data().toDouble() == 1.0);
    // The difference is 1e-13, too small to count as an edit.
    EXPECT_FALSE(model.setData(at(M::ColumnViewportMin), 1.0000000000001)) << "within the tolerance";
    EXPECT_TRUE(model.setData(at(M::ColumnPrecision), 3));
    EXPECT_TRUE(model.setData(at(M::ColumnBorderH), 80.5));
    // The flag is switched on first so that switching it off is a real change; the border value of
    // 80.5 must survive both.
    EXPECT_TRUE(model.setData(at(M::ColumnBorderH), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(model.setData(at(M::ColumnBorderH), int(Qt::Unchecked), Qt::CheckStateRole));
    // An empty identifier is the way to unbind the archive; the record's archive is then empty.
    EXPECT_TRUE(model.setData(at(M::ColumnArchive), QVariant::fromValue(GID_Archive())));
    DescribeParameter second(parameterOf(1, 1));
    EXPECT_EQ(second.shortName(), QStringLiteral("<b>&\""));
    EXPECT_EQ(second.units(), QStringLiteral("МПа"));
    EXPECT_EQ(second.propertyAnalog().precision(), 3);
    EXPECT_DOUBLE_EQ(second.propertyAnalog().borderH(), 80.5);
    EXPECT_FALSE(second.propertyAnalog().isActivedBorderH()) << "unchecked, value kept";
    EXPECT_TRUE(second.gidArchive().isEmpty());
    EXPECT_TRUE(M::sameReal(0.0, 0.0));
    // Next to zero nothing but zero is the same, even 1e-300, while 1.0 and 1.0000000000001 are.
    // The tolerance goes with the size of the numbers, not a fixed amount.
    EXPECT_FALSE(M::sameReal(0.0, 1e-300));
    EXPECT_TRUE(M::sameReal(1.0, 1.0000000000001));

    // A type change with work disabled refreshes columns 3 to 20 of the row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(at(M::ColumnType), QVariant::fromValue(DescribeParameter::Type::Discrete)));
    // The first signal after the spy was made must already span the columns; later ones may
    // follow.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().column(), 3);
    EXPECT_EQ(changed.first().at(1).toModelIndex().column(), 20);
    EXPECT_TRUE(DescribeParameter(parameterOf(1, 1)).isDiscrete());
    // A number that is no parameter type is turned down and answered with false.
    EXPECT_FALSE(model.setData(at(M::ColumnType), 12345)) << "no such type";

    // A refusal answers false and is shown once.
    inmemory::store().refuseChanges("locked");
    // The store refuses the change, and setData reports that at once through its result.
    EXPECT_FALSE(model.setData(at(1), QStringLiteral("Другое")));
    // The message box may come later than the answer, so it is awaited, and only then does the
    // store accept changes again.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
    inmemory::store().acceptChanges();
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("locked")));
}

// Opens the table the way a user does, from the tree, and checks what the view adds to the model:
// hidden columns, column order, and the filter row in the header.
TEST_F(ParameterTest, TheTableOpensFromTheTreeWithItsColumnOrder)
{
    seed();
    AbstractDescribeView* view = openTable({explorer::kGroupParameters});
    ASSERT_NE(view, nullptr);
    ASSERT_NE(qobject_cast<ParameterDescribeView*>(view), nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 4; }));
    QTableView* table = view->tableView();
    // The online column stays hidden until online mode is switched on.
    EXPECT_TRUE(table->isColumnHidden(M::ColumnOnline));
    EXPECT_FALSE(table->isColumnHidden(M::ColumnHwAddress));
    // The visual index is the place on the screen, which differs from the model's column number
    // when the view reorders columns.
    EXPECT_EQ(view->filterHeader()->visualIndex(M::ColumnShortName), 2);
    EXPECT_TRUE(view->isOnlineModeAvailable());
    // A second client's new parameter appears; the filter on the units keeps one.
    addParameter(1, 9, "Новый", "N");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 5; }));
    // QLineEdit does not emit editingFinished on setText, so the signal is emitted by hand below
    // to apply the filter. The text "кп" finds "кПа": part of the value is enough and case does
    // not matter.
    view->filterHeader()->filterEditor(M::ColumnUnits)->setText(QStringLiteral("кп"));
    emit view->filterHeader()->filterEditor(M::ColumnUnits)->editingFinished();
    // The table's own model is the filtered one, so the count drops from 5 to 1 while the records
    // stay as they were.
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("Давление"));
}

} // namespace

namespace {

// Sends live values to a real table and checks that the online column is wide enough for the value
// and its time together, then that a width set by the user is left alone.
TEST_F(ParameterTest, TheOnlineColumnShowsEachValueWithItsTimeInFull)
{
    // The runtime is connected to the in-memory store before the table exists, so sources opened
    // later receive the events fired here.
    inmemory::registerWithRuntime();
    seed();
    for (std::uint16_t n : {1, 2})
        ASSERT_TRUE(inmemory::store().change(CGID_List::GID_ListOfParameter, parameterOf(1, n)->idRecord, [](CDescribe& r) {
            // Only these two parameters get the work bits, and only they are sent events below.
            r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
        }));
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    // The mode is switched by the window's action, not on the model, so the view also has to show
    // its hidden column.
    window->action("actionOnlineMode")->trigger();
    ASSERT_TRUE(window->action("actionOnlineMode")->isChecked());
    testsupport::pumpFor(std::chrono::milliseconds(100));
    CValueEvent analog(133500000000000000LL, 0, 1);
    // A long negative number with decimals gives a wide text, which is a harder case for the
    // column width than a short one.
    analog.SetFloat(-12345.678f);
    inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, 1).AsValue(), analog);
    CValueEvent discrete(133500000000000000LL, 0, 1 | 0x40);
    // The discrete value is set in the event's field directly, whereas the analog one goes through
    // SetFloat; 0x40 in the state adds the blinking suffix to the text.
    discrete.m_Value = 1;
    inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, 2).AsValue(), discrete);
    // view->model() is the view's source model, hence the cast to M, while table->model() is the
    // one the table shows. Row numbers of the two must not be mixed.
    auto shown = [&](const char* name) { return rowOf(*static_cast<M*>(view->model()), QString::fromUtf8(name), M::ColumnOnline); };
    // The opening bracket stands before the time, so it tells an arrived value from the "No data"
    // placeholder.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return shown("Давление").data().toString().contains(QLatin1Char('(')) &&
               shown("Клапан").data().toString().contains(QLatin1Char('('));
    }, std::chrono::seconds(10)));
    // Every value with its time fits the column: no "..." in place of the time.
    for (const char* name : {"Давление", "Клапан"}) {
        const QModelIndex source = shown(name);
        const QString text = source.data().toString();
        // The width can follow a moment after the text, so it is polled. The shown row is found by
        // its text, as its number may differ from the source row; while no row matches, polling
        // goes on.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QModelIndex cell = table->model()->index(row, M::ColumnOnline);
                if (cell.data().toString() == text)
                    return table->columnWidth(M::ColumnOnline) >= table->sizeHintForIndex(cell).width();
            }
            return false;
        })) << name << ": " << qPrintable(text) << " in " << table->columnWidth(M::ColumnOnline) << " px";
        // Compares with the plain text width as well, so the check does not rest on the size hint
        // alone; the column must be strictly wider to leave room for more than the text.
        EXPECT_GT(table->columnWidth(M::ColumnOnline), table->fontMetrics().horizontalAdvance(text)) << name;
    }
    // A width the user makes wider is kept.
    table->setColumnWidth(M::ColumnOnline, 700);
    // The time is 100,000,000 ticks, or 10 seconds, after the first event, so this is a newer
    // value that updates the cell; the update must not reset the width of 700.
    inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, 1).AsValue(), CValueEvent(133500000100000000LL, 0, 1));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(table->columnWidth(M::ColumnOnline), 700);
    window->action("actionOnlineMode")->trigger();
}

// Puts two parameters into reserve and takes them back, checking the prefix on their names, the
// spare state, the work flag and which of the two actions is enabled at each step.
TEST_F(ParameterTest, ReserveTransferAndReturn)
{
    seed();
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    ASSERT_TRUE(edit(1, 1, [](DescribeParameter& p) { p.setEnableWork(true); }));
    // The prefix is taken from the list class that defines it, so the test does not depend on its
    // text.
    const QString sign = SpareDescribeParameterList::signSpareParameter();
    // Selects whole rows by name in the shown model, then calls updateUI by name so that the
    // actions' enabled state matches the new selection before it is checked.
    auto selectNamed = [&](const QStringList& names) {
        table->clearSelection();
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (names.contains(table->model()->index(row, 1).data().toString()))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QMetaObject::invokeMethod(view, "updateUI");
    };
    selectNamed({QStringLiteral("Давление"), QStringLiteral("Клапан")});
    ASSERT_TRUE(view->toReserveAction()->isEnabled());
    EXPECT_FALSE(view->fromReserveAction()->isEnabled());
    // The fixture gives this answer to message boxes. With No, the question is still shown but no
    // record may change.
    answer = IDNO;
    view->toReserveAction()->trigger();
    EXPECT_FALSE(DescribeParameter(parameterOf(1, 1)).name().startsWith(sign)) << "No changes nothing";
    ASSERT_FALSE(boxes.isEmpty());
    // The question counts the selected parameters, here 2.
    EXPECT_EQ(boxes.last(), QStringLiteral("Do you want put 2 parameter(s) into reserve?"));
    answer = IDYES;
    view->toReserveAction()->trigger();
    // Going into reserve marks both the name and the short name, sets the spare state and switches
    // work off, also for the first parameter, which had it enabled above.
    for (std::uint16_t n : {1, 2}) {
        const DescribeParameter p(parameterOf(1, n));
        EXPECT_TRUE(p.name().startsWith(sign)) << n;
        EXPECT_TRUE(p.shortName().startsWith(sign)) << n;
        EXPECT_TRUE(p.isSpare()) << n;
        EXPECT_FALSE(p.isEnableWork()) << n;
    }
    // The table takes on the new names only after pumping, so the selection is made anew at every
    // poll until the return action becomes available.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        selectNamed({sign + QStringLiteral("Давление"), sign + QStringLiteral("Клапан")});
        return view->fromReserveAction()->isEnabled();
    }, std::chrono::seconds(10)));
    EXPECT_FALSE(view->toReserveAction()->isEnabled());
    // The answer is still Yes from the step before, so a question asked here would be accepted.
    view->fromReserveAction()->trigger();
    for (std::uint16_t n : {1, 2}) {
        const DescribeParameter p(parameterOf(1, n));
        EXPECT_FALSE(p.name().startsWith(sign)) << n;
        EXPECT_FALSE(p.isSpare()) << n;
        // Work is on for both after the return, although this test enabled it only for the first.
        EXPECT_TRUE(p.isEnableWork()) << n;
    }
    // Removing the prefix must restore the exact former texts, name and short name alike.
    EXPECT_EQ(DescribeParameter(parameterOf(1, 1)).name(), QStringLiteral("Давление"));
    EXPECT_EQ(DescribeParameter(parameterOf(1, 1)).shortName(), QStringLiteral("P1"));
}

} // namespace

namespace {

// Saves the list of units with their counts to a file and has a separate Python process parse it,
// so the layout and encoding are checked by a reader that shares no code with the writer. A second
// save into a folder that does not exist must fail with a message.
TEST_F(ParameterTest, TheUnitsDictionaryIsReadBackByPythonAndAFailureIsShown)
{
    seed();
    addParameter(1, 9, "Второй", "Q");
    // A second parameter with the same units makes one count larger than 1.
    ASSERT_TRUE(edit(1, 9, [](DescribeParameter& p) { p.setUnits(QStringLiteral("кПа")); }));
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 5; }));
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("словарь.txt"));
    // Stands in for the file dialog and returns the path in target. It captures target by
    // reference, so giving that variable a new path later redirects the next save without a new
    // sink.
    win::setDialogSink([&](const win::DialogRequest&) {
        win::DialogAnswer a;
        a.result = 1;
        a.paths << target;
        return a;
    });
    // Answers No to the box that follows the save and names the file.
    answer = IDNO;
    ASSERT_TRUE(view->saveDictionary(ParameterDescribeModel::ColumnUnits));
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("<b>словарь.txt</b>")));
    // Each line is a key padded to 16 characters followed by the value; l[:16].rstrip() gives the
    // key and l[16:] the value. The last line must end with a line break, which is why splitting
    // leaves one empty item at the end.
    const QString script = QStringLiteral(R"PY(
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
assert lines[-1] == ''
rows = [(l[:16].rstrip(), l[16:]) for l in lines[:-1]]
print(rows[0][0] + '|' + rows[0][1])
for k, v in rows[1:]:
    print(k + '=' + v)
)PY");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, target});
    // Python gets up to 60 seconds to finish; without an interpreter the test stops here.
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString out = QString::fromUtf8(python.readAllStandardOutput());
    // Five parameters give two groups: three without units, listed as <empty>, and two with "кПа".
    // The heading line comes first.
    EXPECT_EQ(out, QStringLiteral("Units|Frequency\n<empty>=3\nкПа=2\n")) << python.readAllStandardError().toStdString();

    // A folder that cannot be written: the failure is shown, nothing is left behind.
    target = dir.filePath(QStringLiteral("нет/словарь.txt"));
    boxes.clear();
    EXPECT_FALSE(view->saveDictionary(ParameterDescribeModel::ColumnUnits));
    // The sink refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    win::setDialogSink({});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Can't write the file"))) << boxes.last().toStdString();
}

} // namespace

namespace {

// Covers the view limited to one archive: which parameters it lists, what it says when its picker
// plug-in cannot be loaded, and how it follows a change made elsewhere.
TEST_F(ParameterTest, TheArchiveViewListsItsParametersAndReportsAMissingPicker)
{
    seed();
    ArchiveParameterDescribeView view{GID_Archive(5), nullptr};
    // Of the four seeded parameters only one is bound to archive 5; the discrete one points to
    // archive 99.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view.model()->rowCount() == 1; }));
    EXPECT_EQ(view.tableView()->model()->index(0, 1).data().toString(), QStringLiteral("Давление"));
    boxes.clear();
    // Plug-ins looked for in an empty folder: the picker the build made is not found.
    QTemporaryDir noPlugins;
    // The override must be set before the action is triggered, since the plug-in is looked for at
    // that moment.
    ASSERT_TRUE(qtplugins::setTestFolder(noPlugins.path()));
    view.attachAction()->trigger();
    // The override is taken back before the checks, so a failed assertion cannot leave it behind
    // for later tests.
    qtplugins::setTestFolder(QString());
    ASSERT_FALSE(boxes.isEmpty()) << "no picker in the plug-in folder";
    EXPECT_EQ(boxes.last(), QStringLiteral("Can't create manager parameter"));
    // Another client binds a parameter to the archive: it appears.
    ASSERT_TRUE(edit(1, 2, [](DescribeParameter& p) { p.setGidArchive(GID_Archive(5)); }));
    // The record existed before and only its archive changed, so the view has to add a row on a
    // change, not just on a new record.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view.model()->rowCount() == 2; }, std::chrono::seconds(10)));
}

} // namespace

namespace {

// The model keeps each row's sort key while a sort runs; a second client's change of a record,
// a new record and a removed one are sorted by their present values.
TEST_F(ParameterTest, SortingFollowsChangedAddedAndRemovedRecords)
{
    seed();
    AbstractDescribeView* view = openTable({explorer::kGroupParameters});
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    // Reads the names in the order the table shows them, thus after sorting.
    auto order = [&] {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            names << table->model()->index(row, 1).data().toString();
        return names;
    };
    // Parameter 3 belongs to station 2 and the others to station 1, which the condition in the
    // call accounts for. The letters are out of order on purpose of the sort: by units а, б, в, г
    // the parameters come as 3, 1, 4, 2.
    for (const auto& [number, units] : {std::pair{1, "б"}, std::pair{2, "г"}, std::pair{3, "а"}, std::pair{4, "в"}})
        ASSERT_TRUE(edit(number == 3 ? 2 : 1, std::uint16_t(number),
                         [units = units](DescribeParameter& p) { p.setUnits(QString::fromUtf8(units)); }));
    table->sortByColumn(M::ColumnUnits, Qt::AscendingOrder);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return order() == QStringList({QStringLiteral("Чужой"), QStringLiteral("Давление"), QStringLiteral("Стек"),
                                       QStringLiteral("Клапан")});
    })) << order().join(QLatin1Char(' ')).toStdString();
    // Still sorted by units when the records change: the next sort reads the present values.
    ASSERT_TRUE(edit(1, 1, [](DescribeParameter& p) { p.setUnits(QStringLiteral("я")); }));
    addParameter(1, 9, "Новый", "N");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 5; }));
    // The new record is given its units only after its row has appeared, so its sort key changes
    // while it is already in the table.
    ASSERT_TRUE(edit(1, 9, [](DescribeParameter& p) { p.setUnits(QStringLiteral("аа")); }));
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfParameter))
        if (DescribeParameter(r).name() == QStringLiteral("Стек"))
            ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfParameter, r->idRecord));
    // Five rows less the removed one; the count alone shows that the model has taken in the
    // removal.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    // The present units are а, аа, г and я. A sort by kept keys would still place "Давление" by
    // its old б, ahead of "Клапан".
    const QStringList expected{QStringLiteral("Чужой"), QStringLiteral("Новый"), QStringLiteral("Клапан"),
                               QStringLiteral("Давление")};
    table->sortByColumn(M::ColumnUnits, Qt::AscendingOrder);
    // Read without pumping: sortByColumn must have put the rows in order by the time it returns.
    EXPECT_EQ(order(), expected) << order().join(QLatin1Char(' ')).toStdString();
    // The reverse order puts я first, which shows that the changed value is used in both
    // directions.
    table->sortByColumn(M::ColumnUnits, Qt::DescendingOrder);
    EXPECT_EQ(order().first(), QStringLiteral("Давление"));
}

} // namespace
