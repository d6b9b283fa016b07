// The module check list: every module marked at the start, the common box over the listed
// modules only, OK following the whole list, natural order of the names, the filter's look.
#include "core/model/describedummy.h"
#include "sheet_loader/ui/modulesdialog.h"
#include "sheet_loader/ui/tests/uitesting.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <deque>

using sheetloader::ModulesDialog;

namespace {

// Module records that live as long as the fixture (the dialog keeps handles to them).
class ModulesFixture : public ::testing::Test {
protected:
    // The dialog under test is a widget, so the application object has to exist before a test body
    // builds one.
    void SetUp() override { loadertest::app(); }
    QList<DescribeModule> modules(std::initializer_list<const char*> names)
    {
        QList<DescribeModule> list;
        for (const char* name : names) {
            m_records.emplace_back();
            m_records.back().setName(QString::fromUtf8(name));
            list << m_records.back();
        }
        return list;
    }
    // A deque, since adding at its end leaves the earlier elements where they are. A vector could
    // move them while it grows, and the handles already put in the list would point at freed
    // storage.
    std::deque<DescribeModuleDummy> m_records;
};

// Reads column 2 of the model the view shows, so the result carries the sort order and leaves out
// the rows a filter hides.
QStringList shownNames(const ModulesDialog& dialog)
{
    QStringList names;
    QAbstractItemModel* shown = dialog.tableView()->model();
    for (int row = 0; row < shown->rowCount(); ++row)
        names << shown->index(row, 2).data().toString();
    return names;
}

bool okEnabled(const ModulesDialog& dialog) { return dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled(); }

} // namespace

TEST_F(ModulesFixture, EveryModuleIsMarkedAtTheStartAndSortedInNaturalOrder)
{
    ModulesDialog dialog(modules({"DB10", "DB2", "DB1", "Valve"}), nullptr);
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::Checked);
    EXPECT_TRUE(okEnabled(dialog));
    // Plain text order would put DB10 before DB2; natural order compares the digits as the numbers
    // 1, 2 and 10.
    EXPECT_EQ(shownNames(dialog), (QStringList{"DB1", "DB2", "DB10", "Valve"}));
    EXPECT_EQ(dialog.checkedModules().size(), 4);
    // The row numbers are the places in the whole list.
    EXPECT_EQ(dialog.tableView()->verticalHeader()->model()->headerData(1, Qt::Vertical).toInt(), 2);
}

TEST_F(ModulesFixture, TheCommonBoxActsOnTheListedModulesOnlyAndOkFollowsTheWholeList)
{
    ModulesDialog dialog(modules({"DB1", "db12", "Pump", "DB2"}), nullptr);
    // The filter ignores case: "Db1" keeps DB1 and db12, while Pump and DB2 drop out of the view.
    dialog.editFilter()->setText(QStringLiteral("Db1"));
    EXPECT_EQ(shownNames(dialog), (QStringList{"DB1", "db12"}));
    EXPECT_FALSE(dialog.tableView()->styleSheet().isEmpty()) << "pale yellow while filtering";
    dialog.checkBoxCommon()->setCheckState(Qt::Unchecked);
    // The box is reset from the whole list after it has acted: the two listed marks are gone, Pump
    // and DB2 keep theirs, so two of four leave it partial and OK enabled.
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(okEnabled(dialog));
    QStringList checked;
    for (const DescribeModule& m : dialog.checkedModules())
        checked << m.name();
    // The checked modules come in the order they were handed over; the sorted view would give DB2
    // before Pump.
    EXPECT_EQ(checked, (QStringList{"Pump", "DB2"}));
    dialog.editFilter()->clear();
    EXPECT_EQ(dialog.tableView()->styleSheet(), QString());
    EXPECT_EQ(dialog.editFilter()->styleSheet(), QString());
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::PartiallyChecked);
}

TEST_F(ModulesFixture, UncheckingEveryModuleDisablesOkAndOneMarkEnablesItAgain)
{
    ModulesDialog dialog(modules({"A", "B", "C"}), nullptr);
    auto* model = dialog.modulesModel();
    // The marks are written through column 0 with the check state role, the way a click in the
    // view reaches the model.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole)) << "no change, no signal";
    EXPECT_FALSE(okEnabled(dialog));
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(okEnabled(dialog));
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::PartiallyChecked);
}

TEST_F(ModulesFixture, AProjectWithoutModulesCanOnlyBeCancelled)
{
    ModulesDialog dialog(QList<DescribeModule>{}, nullptr);
    // With nothing to mark the box starts unchecked, unlike a filled list, where it starts
    // checked.
    EXPECT_EQ(dialog.checkBoxCommon()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(okEnabled(dialog));
    EXPECT_TRUE(dialog.checkedModules().isEmpty());
}
