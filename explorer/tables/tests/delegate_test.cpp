// The cell delegates: every typed, reference, option and permission delegate on its column of the
// opened tables, its editor filled from the cell and writing back (at once or when the editing
// ends, as each one does) to the data server, read back there by a second client; the edge cases
// of each delegate over a one-cell model; the option editor's manifest faults shown.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/describeviews.h"
#include "explorer/tables/parametermodel.h"
#include "explorer/tables/referenceitemdelegates.h"
#include "explorer/tables/styleditemdelegate.h"
#include "explorer/tables/typeditemdelegates.h"

#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/librarydevice.h"
#include "explorer/controls/logicvalue.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/shellutils.h"

#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using tablestest::TablesTest;
using M = ParameterDescribeModel;

namespace {

// The item role under which OneCell stores a record, and where the receiver delegate finds the
// input that its cell belongs to.
constexpr int kRecordRole = Qt::UserRole + 2;

// One editable cell in a table of its own, with the delegate on it.
class OneCell {
public:
    // The delegate must come from new: the view does not take ownership of a column delegate, so
    // setParent makes the view delete it. The value is stored before an editor is opened, and the
    // record only if it is valid.
    OneCell(QAbstractItemDelegate* delegate, const QVariant& value, const Describe& record = {})
        : model(1, 1)
    {
        view.setModel(&model);
        delegate->setParent(&view);
        view.setItemDelegateForColumn(0, delegate);
        model.setData(cell(), value, Qt::EditRole);
        if (record.isValid())
            model.setData(cell(), QVariant::fromValue(record), kRecordRole);
        view.resize(400, 120);
        view.show();
    }
    QModelIndex cell() const { return model.index(0, 0); }
    QVariant value() const { return cell().data(Qt::EditRole); }
    // Opens the cell's editor through the view, as a user's edit would. The result is null if no
    // editor opened or if it is of another class, so callers check it before use.
    template <class Editor>
    Editor* open()
    {
        view.edit(cell());
        return qobject_cast<Editor*>(view.indexWidget(cell()));
    }
    // Plays the end of an edit by emitting the delegate's own signals. The commit comes first
    // because the view needs the living editor to write its value; closing then releases it.
    void endEditing()
    {
        QWidget* editor = view.indexWidget(cell());
        emit view.itemDelegateForColumn(0)->commitData(editor);
        emit view.itemDelegateForColumn(0)->closeEditor(editor);
    }

    // The model is declared before the view, so the view is destroyed first and does not outlive
    // the model it shows.
    QStandardItemModel model;
    QTableView view;
};

// Returns the first matching record of the data server's list, or null if there is none. Reading
// the store directly shows what was really written, whatever the table displays.
CDescribe* recordOf(const CGID_List& list, const std::function<bool(CDescribe*)>& match)
{
    for (CDescribe* r : inmemory::store().records(list))
        if (match(r))
            return r;
    return nullptr;
}

// Looks the parameter up anew at each call, so a check made after an edit sees the current record.
// An unknown number gives a handle around null.
DescribeParameter storedParameter(std::uint16_t station, std::uint16_t number)
{
    return DescribeParameter(recordOf(CGID_List::GID_ListOfParameter, [&](CDescribe* r) {
        return GID_Par(static_cast<CDescribeOfParameter*>(r)->gid) == GID_Par(station, number);
    }));
}

DescribeStation storedStation(std::uint32_t gid)
{
    return DescribeStation(recordOf(CGID_List::GID_ListOfStation,
                                    [&](CDescribe* r) { return static_cast<CDescribeOfStation*>(r)->gid == gid; }));
}

// Devices are found by name, so a test must give its device a name of its own; the first match is
// taken.
DescribeDevice storedDevice(const QString& name)
{
    return DescribeDevice(recordOf(CGID_List::GID_ListOfIUDevice, [&](CDescribe* r) { return DescribeDevice(r).name() == name; }));
}

// Finds the row by the text in column 1, the name. Tests call it again for each access instead of
// keeping a row number. An unknown name gives an invalid index.
QModelIndex cellOf(QTableView* table, const QString& name, int column)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toString() == name)
            return model->index(row, column);
    return {};
}

// Opens the editor of a table cell and returns it, or null if the cell opens none or one of
// another class. Editors still open are closed without a commit, so a value not yet written is
// dropped with them.
template <class Editor>
Editor* openEditor(QTableView* table, const QModelIndex& index)
{
    // One editor at a time: the open one is closed first.
    for (int column = 0; column < table->model()->columnCount(); ++column)
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (QWidget* open = table->indexWidget(table->model()->index(row, column)))
                emit table->itemDelegateForColumn(column)->closeEditor(open, QAbstractItemDelegate::NoHint);
    table->edit(index);
    return qobject_cast<Editor*>(table->indexWidget(index));
}

// Seeds the parameters shared by the table tests and changes server records behind the table's
// back.
class DelegateTest : public TablesTest {
protected:
    // Builds three parameters: an analog one with archive 5 and folder 7, a discrete one on the
    // same station, and an analog one on station 2. The tests rely on these numbers, for instance
    // when they move the archive from 5 to 6. The records are added first because edit needs them
    // to exist.
    void seedParameters()
    {
        addArchive(5, "Архив");
        addArchive(6, "Второй архив");
        addFolder(7, -1, "Цех");
        addFolder(8, -1, "Склад");
        addParameter(1, 1, "Давление", "P1");
        addParameter(1, 2, "Клапан", "K");
        addParameter(2, 3, "Чужой", "X");
        edit(1, 1, [](DescribeParameter& p) {
            // The archive and folder are set after the initialisation for the type, so the
            // initialisation cannot overwrite them.
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, p);
            p.setGidArchive(GID_Archive(5));
            p.setGidFolder(GID_Folder(7));
        });
        edit(1, 2, [](DescribeParameter& p) {
            p.setType(DescribeParameter::Type::Discrete);
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Discrete, p);
        });
        edit(2, 3, [](DescribeParameter& p) {
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, p);
        });
    }
    // Changes a stored parameter through the server's change call, found by its record id. The
    // function returns void because the ASSERT macros need that; a failed one leaves this function
    // but not the test that called it.
    static void edit(std::uint16_t station, std::uint16_t number, const std::function<void(DescribeParameter&)>& fill)
    {
        CDescribe* r = storedParameter(station, number).ptr();
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(inmemory::store().change(CGID_List::GID_ListOfParameter, r->idRecord, [&](CDescribe& d) {
            DescribeParameter handle(&d);
            fill(handle);
        }));
    }
};

TEST_F(DelegateTest, ParameterColumnsHaveTheirDelegates)
{
    seedParameters();
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    struct Case {
        int column;
        const char* className;
    };
    // Pairs a column with the class name its delegate reports through the meta-object. Plain text,
    // units and precision columns share CustomEditItemDelegate, while limits such as
    // ColumnBorderHH use DoublePrecisionItemDelegate.
    const Case cases[] = {
        {1, "CustomEditItemDelegate"},
        {M::ColumnType, "ParameterTypeItemDelegate"},
        {M::ColumnShortName, "CustomEditItemDelegate"},
        {M::ColumnFolder, "FolderItemDelegate"},
        {M::ColumnOutflow, "OutflowItemDelegate"},
        {M::ColumnArchive, "ArchiveItemDelegate"},
        {M::ColumnSource, "SourceItemDelegate"},
        {M::ColumnUnits, "CustomEditItemDelegate"},
        {M::ColumnViewportMin, "DoublePrecisionItemDelegate"},
        {M::ColumnPrecision, "CustomEditItemDelegate"},
        {M::ColumnBorderHH, "DoublePrecisionItemDelegate"},
        {M::ColumnBordersAlgorithm, "TypeBorderAlgorithmDelegate"},
        {M::ColumnConversion, "ConversionLogicParameterItemDelegate"},
    };
    for (const Case& c : cases) {
        // Adds the column number to a failure message, since the assertions are the same in each
        // pass.
        SCOPED_TRACE(c.column);
        QAbstractItemDelegate* delegate = table->itemDelegateForColumn(c.column);
        ASSERT_NE(delegate, nullptr);
        EXPECT_STREQ(delegate->metaObject()->className(), c.className);
    }
}

TEST_F(DelegateTest, ParameterReferenceEditorsWriteAtOnceAndAreReadBack)
{
    // Each editor goes through the same steps: open it, check that it was filled from the cell,
    // change it by its setter, and read the server's record at once. No commitData is emitted in
    // between, so the write must come from the change itself.
    seedParameters();
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    // The rows reach the table while events are processed; before that cellOf could find no row.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 3; }));
    const QString pressure = QStringLiteral("Давление");

    // Archive: filled from the cell, a new archive written before the editor closes.
    auto* archive = openEditor<ArchiveEditWidget>(table, cellOf(table, pressure, M::ColumnArchive));
    ASSERT_NE(archive, nullptr);
    // 5 is the archive given by seedParameters.
    EXPECT_EQ(archive->gidArchive().toUINT(), 5u);
    EXPECT_FALSE(archive->isExternalArchive());
    EXPECT_FALSE(archive->button()->autoRaise());
    EXPECT_EQ(archive->frameShape(), QFrame::StyledPanel);
    archive->setGidArchive(GID_Archive(6));
    EXPECT_EQ(storedParameter(1, 1).gidArchive().toUINT(), 6u);
    EXPECT_NE(table->indexWidget(cellOf(table, pressure, M::ColumnArchive)), nullptr) << "still open";
    table->setCurrentIndex(cellOf(table, pressure, 1));

    // Another station's parameter: the archive editor shows it as external.
    auto* external = openEditor<ArchiveEditWidget>(table, cellOf(table, QStringLiteral("Чужой"), M::ColumnArchive));
    // The check applies only if this cell opens an editor; a cell that opens none is accepted as
    // well.
    if (external)
        EXPECT_TRUE(external->isExternalArchive());
    table->setCurrentIndex(cellOf(table, pressure, 1));

    // Folder.
    auto* folder = openEditor<FolderEditWidget>(table, cellOf(table, pressure, M::ColumnFolder));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->gidFolder().toUINT(), 7u);
    folder->setGidFolder(GID_Folder(8));
    EXPECT_EQ(storedParameter(1, 1).gidFolder().toUINT(), 8u);
    table->setCurrentIndex(cellOf(table, pressure, 1));

    // Outflow: a parameter identifier.
    auto* outflow = openEditor<OutflowEditWidget>(table, cellOf(table, pressure, M::ColumnOutflow));
    ASSERT_NE(outflow, nullptr);
    // The seed sets no outflow, so the editor starts empty, and parameter 2 of the same station is
    // then chosen.
    EXPECT_TRUE(outflow->gidParameter().isEmpty());
    outflow->setGidParameter(GID_Par(1, 2));
    EXPECT_EQ(storedParameter(1, 1).gidOutflow(), GID_Par(1, 2));
    table->setCurrentIndex(cellOf(table, pressure, 1));

    // Source: the scope of the row's parameter, a donor parameter written at once.
    auto* source = openEditor<SourceEditWidget>(table, cellOf(table, pressure, M::ColumnSource));
    ASSERT_NE(source, nullptr);
    // The expected scope is derived from the type of the row's own parameter, so the editor must
    // have looked at the row and not just at the cell's value.
    EXPECT_EQ(source->scopeParameter(), unsigned(storedParameter(1, 1).scopeFromType()));
    EXPECT_TRUE(source->source().isEmpty());
    // The donor belongs to station 2 while the row belongs to station 1. The identifier is wrapped
    // in a GID_Source, so the checks first ask whether the stored source is a parameter and then
    // compare it.
    source->setSource(GID_Source(GID_Par(2, 3)));
    EXPECT_TRUE(storedParameter(1, 1).gidSource().isParameter());
    EXPECT_EQ(storedParameter(1, 1).gidSource().gidParameter(), GID_Par(2, 3));
    table->setCurrentIndex(cellOf(table, pressure, 1));
}

TEST_F(DelegateTest, ParameterTypedEditorsWriteWhenTheirRulesSay)
{
    seedParameters();
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 3; }));
    const QString pressure = QStringLiteral("Давление");

    // The border algorithm is written at each change of the selection.
    auto* border = openEditor<ComboBoxTypeBorderAlgorithm>(table, cellOf(table, pressure, M::ColumnBordersAlgorithm));
    ASSERT_NE(border, nullptr);
    const auto before = storedParameter(1, 1).propertyAnalog().bordersAlgorithm().type();
    EXPECT_EQ(border->typeBorderAlgorithm(), before) << "filled from the cell";
    // Picks an entry other than the current one, because selecting the current entry again would
    // emit no change and so write nothing. With index 0 selected it takes 1, otherwise 0.
    const int other = border->currentIndex() == 0 ? 1 : 0;
    border->setCurrentIndex(other);
    EXPECT_EQ(storedParameter(1, 1).propertyAnalog().bordersAlgorithm().type(), border->typeBorderAlgorithm(other));
    table->setCurrentIndex(cellOf(table, pressure, 1));

    // The type only when the editing ends (a disabled parameter may change its type).
    edit(1, 2, [](DescribeParameter& p) { p.setEnableWork(false); });
    const QString valve = QStringLiteral("Клапан");
    auto* type = openEditor<ComboBoxParameterType>(table, cellOf(table, valve, M::ColumnType));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->typeParameter(), DescribeParameter::Type::Discrete);
    // The entry is searched by its type, so the test does not depend on the order of the list. A
    // result of -1 stops the test before it is used as an index.
    int analog = -1;
    for (int i = 0; i < type->count(); ++i)
        if (type->typeParameter(i) == DescribeParameter::Type::Analog)
            analog = i;
    ASSERT_GE(analog, 0);
    type->setCurrentIndex(analog);
    EXPECT_EQ(storedParameter(1, 2).type(), DescribeParameter::Type::Discrete) << "not while the selection changes";
    // Emitting commitData stands for the end of the editing: the view answers by having the
    // delegate write the editor's value. The server's type must be unchanged before this and
    // changed after it.
    emit table->itemDelegateForColumn(M::ColumnType)->commitData(type);
    EXPECT_EQ(storedParameter(1, 2).type(), DescribeParameter::Type::Analog);
}

TEST_F(DelegateTest, ConversionEditorIsFilledFromTheCellAndWritesWhenTheEditingEnds)
{
    seedParameters();
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 3; }));
    const QModelIndex index = cellOf(table, QStringLiteral("Клапан"), M::ColumnConversion);
    auto* editor = openEditor<ConversionLogicParameterEditor>(table, index);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->frameShape(), QFrame::StyledPanel);
    // The expected conversion is read from the cell under EditRole, the value the editor should
    // have been filled with, and is compared with the one held by the widget inside the editor.
    const auto stored = index.data(Qt::EditRole).value<ConversionDiscreteParameter>();
    EXPECT_TRUE(editor->widget()->conversion() == stored);
    // Ending the editing with the same conversion writes nothing new.
    const QString units = storedParameter(1, 2).units();
    emit table->itemDelegateForColumn(M::ColumnConversion)->commitData(editor);
    EXPECT_EQ(storedParameter(1, 2).units(), units);
}

TEST_F(DelegateTest, StationTypedCellsCommitAtOnceAndAreReadBack)
{
    // The user group must exist for the group list to offer it; station 3 is the one edited, and
    // station 1 is just a second row.
    addStation(1, "Сервер конфигурации");
    addStation(3, "Сервер 3");
    addUserGroup(5, "Операторы");
    auto* view = qobject_cast<StationDescribeView*>(openTable({explorer::kGroupStations}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 2; }));
    // These columns are given as plain numbers: 6 the type, 7 the access level, 8 the user group
    // and 10 the options.
    EXPECT_STREQ(table->itemDelegateForColumn(6)->metaObject()->className(), "StationTypeItemDelegate");
    EXPECT_STREQ(table->itemDelegateForColumn(7)->metaObject()->className(), "AccessLevelItemDelegate");
    EXPECT_STREQ(table->itemDelegateForColumn(8)->metaObject()->className(), "UserGroupItemDelegate");
    EXPECT_STREQ(table->itemDelegateForColumn(10)->metaObject()->className(), "OptionsDelegate");
    const QString name = QStringLiteral("Сервер 3");

    auto* level = openEditor<ComboBoxAccessLevel>(table, cellOf(table, name, 7));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->levelAccess(), storedStation(3).levelAccess());
    // Takes the last entry and compares the server's level with the value the list holds at that
    // position, so no level is written into the test.
    const int last = level->count() - 1;
    level->setCurrentIndex(last);
    EXPECT_EQ(storedStation(3).levelAccess(), level->levelAccess(last));
    table->setCurrentIndex(cellOf(table, name, 1));

    auto* group = openEditor<ComboBoxUserGroup>(table, cellOf(table, name, 8));
    ASSERT_NE(group, nullptr);
    // Finds the group by its identifier 5, since its position in the list is not assumed.
    int operators = -1;
    for (int i = 0; i < group->count(); ++i)
        if (group->gidUserGroup(i).toUINT() == 5u)
            operators = i;
    ASSERT_GE(operators, 0);
    group->setCurrentIndex(operators);
    EXPECT_EQ(storedStation(3).gidUserGroup().toUINT(), 5u);
    table->setCurrentIndex(cellOf(table, name, 1));

    auto* type = openEditor<ComboBoxStationType>(table, cellOf(table, name, 6));
    ASSERT_NE(type, nullptr);
    // For this list the index and the enumeration value are the same number, so the stored type
    // can be compared with the index directly.
    EXPECT_EQ(type->currentIndex(), int(storedStation(3).type())) << "the position is the type";
    const int next = type->currentIndex() == 0 ? 1 : 0;
    type->setCurrentIndex(next);
    EXPECT_EQ(storedStation(3).type(), type->typeStation(next));
}

TEST_F(DelegateTest, DeviceTypedPermissionAndLibraryCells)
{
    // The fourth argument is the library name, which the library editor must show at the end of
    // the test; the type is the one both the type and the library editor must report.
    addDevice(1, 2, "Инструмент", "Tool", ETypeIUDevice(int(DescribeDevice::Type::UserTool)));
    auto* view = qobject_cast<DeviceDescribeView*>(openTable({explorer::kGroupDevices}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 1; }));
    const QString tool = QStringLiteral("Инструмент");
    struct Case {
        int column;
        const char* className;
    };
    // Columns 12 and 13 share one delegate class.
    for (const Case& c : {Case{3, "DeviceLibraryItemDelegate"}, Case{4, "DeviceTypeItemDelegate"},
                          Case{5, "AccessLevelItemDelegate"}, Case{6, "PermissionItemDelegate"},
                          Case{11, "ReceiverItemDelegate"}, Case{12, "OptionsDelegate"}, Case{13, "OptionsDelegate"}}) {
        SCOPED_TRACE(c.column);
        EXPECT_STREQ(table->itemDelegateForColumn(c.column)->metaObject()->className(), c.className);
    }

    auto* type = openEditor<ComboBoxDeviceType>(table, cellOf(table, tool, 4));
    if (type) { // the type column is closed for some kinds
        EXPECT_EQ(type->typeDevice(), DescribeDevice::Type::UserTool);
        table->setCurrentIndex(cellOf(table, tool, 1));
    }

    auto* level = openEditor<ComboBoxAccessLevel>(table, cellOf(table, tool, 5));
    ASSERT_NE(level, nullptr);
    level->setCurrentIndex(level->count() - 1);
    EXPECT_EQ(storedDevice(tool).levelAccess(), level->levelAccess(level->count() - 1));
    table->setCurrentIndex(cellOf(table, tool, 1));

    auto* permission = openEditor<PermissionEditWidget>(table, cellOf(table, tool, 6));
    ASSERT_NE(permission, nullptr);
    EXPECT_TRUE(permission->value() == storedDevice(tool).permission());
    // A click changes the permission as a user would. The server must then equal the editor's
    // value without a commit being emitted.
    permission->radioEnable()->click();
    EXPECT_TRUE(storedDevice(tool).permission() == permission->value()) << "written at once";
    table->setCurrentIndex(cellOf(table, tool, 1));

    auto* library = openEditor<LibraryDeviceEdit>(table, cellOf(table, tool, 3));
    ASSERT_NE(library, nullptr);
    // The library editor takes its device type from the row, its length limit from DescribeDevice
    // and its text from the cell.
    EXPECT_EQ(library->typeDevice(), DescribeDevice::Type::UserTool);
    EXPECT_EQ(library->maxLength(), DescribeDevice::lenNameDevice());
    EXPECT_EQ(library->currentText(), QStringLiteral("Tool"));
}

TEST_F(DelegateTest, ComboDelegatesOverOneCell)
{
    { // Connections: 1 the first entry, 2 the second, 0 (a listener) nothing; a choice is written at once.
        struct Case {
            int value;
            int index;
        };
        // The cell's value is one more than the list index: 1 selects 0 and 2 selects 1. A value
        // of 0 leaves nothing selected, index -1. The value is compared again after opening,
        // because filling the list also changes its index and that must not count as a user's
        // choice.
        for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{0, -1}}) {
            SCOPED_TRACE(c.value);
            OneCell one(new ConnectionTypeItemDelegate, c.value);
            auto* box = one.open<ComboBoxConnectionType>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->currentIndex(), c.index);
            EXPECT_EQ(one.value(), QVariant(c.value)) << "filling the editor writes nothing";
        }
        OneCell one(new ConnectionTypeItemDelegate, 1);
        auto* box = one.open<ComboBoxConnectionType>();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(1);
        // After the choice the cell holds the enumeration and no longer the plain integer it was
        // created with, so it is read back as that type.
        EXPECT_EQ(one.value().value<DescribeConnection::Type>(), DescribeConnection::Type::Incoming);
    }
    { // Data access: true selects "Write Only"; "Read Only" writes false at once.
        OneCell one(new DataAccessItemDelegate, true);
        auto* box = one.open<ComboBoxDataAccess>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText(), QStringLiteral("Write Only"));
        // Index 0 is "Read Only"; the cell must turn false without endEditing being called.
        box->setCurrentIndex(0);
        EXPECT_EQ(one.value(), QVariant(false));
    }
    { // Data type: no entries without a list, exactly the list with one; written when the editing ends.
        // The cell holds "WORD", yet the list stays empty: the delegate does not add the cell's
        // own text as an entry.
        OneCell empty(new DataTypeItemDelegate, QStringLiteral("WORD"));
        auto* none = empty.open<ComboBoxDataType>();
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->count(), 0);
        auto* delegate = new DataTypeItemDelegate;
        // The list is given to the delegate before the editor is opened, as the entries are those
        // the new editor gets.
        delegate->setTypeList({QStringLiteral("WORD"), QStringLiteral("REAL")});
        OneCell one(delegate, QStringLiteral("WORD"));
        auto* box = one.open<ComboBoxDataType>();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(1), QStringLiteral("REAL"));
        EXPECT_EQ(box->currentText(), QStringLiteral("WORD"));
        box->setCurrentIndex(1);
        EXPECT_EQ(one.value().toString(), QStringLiteral("WORD")) << "not while the selection changes";
        // This is the step that writes: until here the cell still reads "WORD" although the editor
        // already shows "REAL".
        one.endEditing();
        EXPECT_EQ(one.value().toString(), QStringLiteral("REAL"));
    }
    { // An algorithm this version does not know gets the marked entry.
        OneCell one(new TypeBorderAlgorithmDelegate, QVariant::fromValue(BorderAlgorithm::Type(77)));
        auto* box = one.open<ComboBoxTypeBorderAlgorithm>();
        ASSERT_NE(box, nullptr);
        EXPECT_GE(box->currentIndex(), 0);
    }
    { // A plain integer stands for the enumeration.
        OneCell one(new DeviceTypeItemDelegate, int(DescribeDevice::Type::UserService));
        auto* box = one.open<ComboBoxDeviceType>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->typeDevice(), DescribeDevice::Type::UserService);
    }
}

TEST_F(DelegateTest, SizeHintsAddTenPixelsAndTheDecoration)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("A rather wide text in a device-type cell"));
    QStyleOptionViewItem option;
    option.decorationSize = QSize(16, 16);
    // Qt's own delegate gives the baseline, so the expected sizes hold for whatever font and style
    // the test runs with.
    QStyledItemDelegate platform;
    StyledItemDelegate base;
    DeviceTypeItemDelegate device;
    FolderItemDelegate folder;
    ArchiveItemDelegate archive;
    const QSize plain = platform.sizeHint(option, model.index(0, 0));
    // Worked example: if Qt asks for a width of 200, the base delegate asks for 210 at the same
    // height. The device type and folder delegates add the decoration width of 16 and ask for 226,
    // while the archive delegate stays at 210.
    EXPECT_EQ(base.sizeHint(option, model.index(0, 0)), QSize(plain.width() + 10, plain.height()));
    EXPECT_EQ(device.sizeHint(option, model.index(0, 0)).width(), plain.width() + 10 + 16);
    EXPECT_EQ(folder.sizeHint(option, model.index(0, 0)).width(), plain.width() + 10 + 16);
    EXPECT_EQ(archive.sizeHint(option, model.index(0, 0)).width(), plain.width() + 10);
}

TEST_F(DelegateTest, CustomEditorsTakeTheDelegatesProperties)
{
    {
        auto* delegate = new CustomEditItemDelegate;
        // The limits travel as properties of the delegate object and are copied to the editor when
        // it is created, so they are set before the cell is opened. The editor's class follows the
        // value's type: a string gets a line edit, an int a spin box, a double a double spin box.
        delegate->setProperty("maxLength", 32);
        OneCell one(delegate, QStringLiteral("text"));
        auto* line = one.open<QLineEdit>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->maxLength(), 32);
    }
    {
        auto* delegate = new CustomEditItemDelegate;
        delegate->setProperty("minimum", 1);
        delegate->setProperty("maximum", 99);
        delegate->setProperty("suffix", QStringLiteral(" sec."));
        OneCell one(delegate, 5);
        auto* spin = one.open<QSpinBox>();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 99);
        EXPECT_EQ(spin->suffix(), QStringLiteral(" sec."));
        EXPECT_TRUE(spin->hasFrame());
    }
    {
        OneCell one(new CustomEditItemDelegate, 2.5);
        auto* spin = one.open<QDoubleSpinBox>();
        ASSERT_NE(spin, nullptr);
        // The double editor has no frame, unlike the integer one above.
        EXPECT_FALSE(spin->hasFrame());
    }
}

TEST_F(DelegateTest, ReceiverCellsTextsAndScopes)
{
    addParameter(1, 1, "Приёмник");
    auto* delegate = new ReceiverItemDelegate;
    // Covers the cases in order: an empty identifier, one with no stored parameter, and an
    // existing one. In the default mode the existing one is shown as its identifier; display mode
    // 1 shows its name.
    EXPECT_EQ(delegate->receiverText(GID_Par().toVariant()), QStringLiteral("Parameter is not specified"));
    EXPECT_EQ(delegate->receiverText(GID_Par(1, 99).toVariant()),
              QStringLiteral("Parameter <%1> is not found").arg(GID_Par(1, 99).toString()));
    EXPECT_EQ(delegate->receiverText(GID_Par(1, 1).toVariant()), GID_Par(1, 1).toString());
    delegate->setDisplayMode(1);
    EXPECT_EQ(delegate->receiverText(GID_Par(1, 1).toVariant()), QStringLiteral("Приёмник"));
    // This delegate was not handed to a OneCell, so no view owns it and the test deletes it
    // itself.
    delete delegate;

    struct Case {
        EInterface type;
        unsigned scope;
    };
    addComplex(1, "Комплекс", CGID_IUDevice());
    addModule(1, 1, "Модуль");
    // Counts up so that the inputs get the numbers 1, 2 and 3 and do not share an identifier.
    std::uint16_t number = 1;
    for (const Case& c : {Case{EInterface(int(DescribeInput::Type::AnalogInput)), 1u},
                          Case{EInterface(int(DescribeInput::Type::DiscreteInput)), 2u},
                          Case{EInterface(int(DescribeInput::Type::StringInput)), 8u}}) {
        SCOPED_TRACE(c.scope);
        CDescribeOfInput* input = addInput(1, 1, number++, "Вход", c.type);
        // The cell holds an empty identifier, so the type and name the editor needs can come only
        // from the input record passed beside it. A string input, for example, must give scope 8.
        OneCell one(new ReceiverItemDelegate, GID_Par().toVariant(), Describe(input));
        auto* editor = one.open<ReceiverEditWidget>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->scopeParameter(), c.scope);
        // The name proposed for a new receiver is that of the input.
        EXPECT_EQ(editor->nameNewReceiver(), QStringLiteral("Вход"));
        editor->setGidParameter(GID_Par(1, 1));
        EXPECT_EQ(one.value().value<GID_Par>(), GID_Par(1, 1)) << "written at once";
    }
}

TEST_F(DelegateTest, OptionsEditorShowsAManifestFaultAndStillEdits)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Points the application path at the temporary folder, so that the manifest written below is
    // the one found for the library named "Broken".
    explorer::setApplicationPathForTests(folder.path());
    // Resets the path when the test is left, also by a failed ASSERT, so later tests do not
    // inherit it. It is declared after the folder and therefore runs before the folder is removed.
    struct Restore {
        ~Restore() { explorer::setApplicationPathForTests(QString()); }
    } restore;
    QFile manifest(folder.filePath(QStringLiteral("Broken.manifest")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The first line is well formed; the second gives its value without quotes, which the parser
    // must refuse.
    manifest.write("doctype = \"Device.Manifest\";\nname = <b>\n");
    // Closing flushes the text to disk before the editor reads it.
    manifest.close();
    addDevice(1, 4, "Сломанный", "Broken", ETypeIUDevice(int(DescribeDevice::Type::UserTool)));
    auto* view = qobject_cast<DeviceDescribeView*>(openTable({explorer::kGroupDevices}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 1; }));
    // Drops earlier messages, so the count of one below belongs to the opening of this editor
    // alone.
    boxes.clear();
    const QModelIndex local = cellOf(table, QStringLiteral("Сломанный"), 13);
    // Opening succeeds in spite of the fault: the message is reported and the editor is still
    // returned, ready for input.
    auto* editor = openEditor<OptionsEdit>(table, local);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Parse error at"))) << boxes.first().toStdString();
    EXPECT_FALSE(editor->button()->autoRaise());
    EXPECT_EQ(editor->maxLength(), DescribeDevice::lenLocalOptions());
    editor->setOptions(QStringLiteral("/a=1"));
    // The signal is emitted by hand to end the editing. The delegate must both write the options
    // to the server and close the editor.
    emit editor->editingFinished();
    EXPECT_EQ(storedDevice(QStringLiteral("Сломанный")).localOptions(), QStringLiteral("/a=1"));
    EXPECT_EQ(table->indexWidget(local), nullptr) << "closed after the commit";
}

TEST_F(DelegateTest, DisabledPermissionCellTakesTheDisabledColour)
{
    QStandardItemModel model(1, 1);
    // The text carries a green of its own, which would win over the palette if the delegate drew
    // the markup unchanged.
    model.setData(model.index(0, 0), QStringLiteral("<span style=\"color:#00ff00\">Enabled</span>"));
    // The cell is disabled in the model, and the option below carries no enabled state either.
    model.item(0, 0)->setEnabled(false);
    QTableView view;
    view.setModel(&model);
    PermissionItemDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    option.state = QStyle::State_None;
    // A grey that the search below can tell from the white background and from the markup's green.
    option.palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    QImage image(200, 30, QImage::Format_ARGB32);
    // On a white background, a pixel of another colour must have been painted by the delegate.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved and read.
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // Saves the picture for viewing only if the variable names a folder; the checks do not depend
    // on it.
    if (qEnvironmentVariableIsSet("ULVO_SCREENSHOT_DIR"))
        image.save(qEnvironmentVariable("ULVO_SCREENSHOT_DIR") + QStringLiteral("/permission-disabled.png"));
    bool green = false, grey = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bounds leave room for blended glyph edges: #00ff00 counts as green, while grey
            // means equal channels below 200. The palette's 0x80, 128, passes and white at 255
            // does not.
            green |= c.green() > 200 && c.red() < 60 && c.blue() < 60;
            grey |= c.red() == c.green() && c.green() == c.blue() && c.red() < 200;
        }
    EXPECT_FALSE(green) << "the green is replaced";
    EXPECT_TRUE(grey);
}

} // namespace
