// The complex and module tables: cells and tool tips (escaped names), options compared as sets,
// edits read back by a second client, the live diagnostic status on the diagnostic parameter or
// on the record's own address, and a record that does not work.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/describeviews.h"
#include "explorer/tables/diagnosticmodel.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QToolBar>

using tablestest::TablesTest;
using M = DiagnosticDescribeModel;

namespace {

class DiagnosticTest : public TablesTest {
protected:
    // The override replaces the base set-up, so it has to call it, and does so before registering
    // the in-memory store.
    void SetUp() override
    {
        TablesTest::SetUp();
        inmemory::registerWithRuntime();
    }
};

TEST_F(DiagnosticTest, ComplexCellsEditsAndLiveStatus)
{
    CDescribeOfIUDevice* driver = addDevice(1, 20, "Опрос", "IoTestDriver", ETypeIUDevice(1));
    ASSERT_NE(driver, nullptr);
    // Copied by value once the pointer has been checked; both complexes are attached to this
    // device.
    const CGID_IUDevice gidDevice = driver->gid;
    addParameter(1, 8, "<i>Диагностика</i>");
    CDescribeOfComplex* working = addComplex(1, "Работает", gidDevice);
    CDescribeOfComplex* idle = addComplex(2, "Стоит", gidDevice);
    ASSERT_TRUE(working && idle);
    // Only the first complex gets the work flags, a diagnostic parameter and options. The second
    // stays as created and serves as the contrast in the checks below. The flags are OR-ed in, so
    // other status bits survive.
    ASSERT_TRUE(change(working->gidListOwner, working->idRecord, [](CDescribe& r) {
        r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
        DescribeComplex(&r).setGidDiagParameter(GID_Par(1, 8));
        DescribeComplex(&r).setOptions(QStringLiteral("/b=1 /a=2"));
    }));
    ComplexDescribeModel model{DescribeDevice(driver)};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    // The order of the rows is not assumed. The working complex is found by name, and as there are
    // exactly two rows the other is 1 - w: with w = 0 the idle one is row 1.
    const int w = model.index(0, 1).data().toString() == QStringLiteral("Работает") ? 0 : 1;
    const int i = 1 - w;
    EXPECT_EQ(model.headerData(M::ColumnDiagStatus, Qt::Horizontal).toString(), QStringLiteral("Diag.status"));
    EXPECT_EQ(model.index(w, 0).data().toString(), GID_Input(CGID_Input(1, 0xFF, 0xFFFF)).toString());
    // The parameter's name contains tags, and the tool tip is rich text. The name must arrive
    // escaped inside the model's own bold tags, or it would be rendered as markup.
    EXPECT_EQ(model.index(w, M::ColumnDiagParameter).data(Qt::ToolTipRole).toString(),
              QStringLiteral("GID: <b>%1</b><br>Name: <b>&lt;i&gt;Диагностика&lt;/i&gt;</b>").arg(GID_Par(1, 8).toString()));
    EXPECT_EQ(model.index(i, M::ColumnDiagParameter).data(Qt::ToolTipRole).toString(), QStringLiteral("Parameter is undefined"));
    EXPECT_EQ(model.index(i, M::ColumnDiagStatus).data().toString(), QStringLiteral("...")) << "does not work";
    // Sources are opened by reading a status cell. Only the idle row has been read so far, hence
    // 1; reading the working row raises the count to 2.
    EXPECT_EQ(model.liveSourceCount(), 1) << "its source is opened all the same";
    // Called for its effect alone: this read opens the source that the event fired below has to
    // reach.
    model.index(w, M::ColumnDiagStatus).data();
    EXPECT_EQ(model.liveSourceCount(), 2);

    // The working complex's status follows its diagnostic parameter.
    testsupport::pumpFor(std::chrono::milliseconds(50));
    const StateObject normal(StateObject::Status(1));
    CValueEvent event(133000000000000000LL, 0, 1);
    // Fired at the parameter (1, 8), not at the complex, so a change in the status cell shows that
    // the row follows its diagnostic parameter.
    inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, 8).AsValue(), event);
    // The comparison stops at the opening bracket, because the text after it is the time, which
    // this test does not check.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return model.index(w, M::ColumnDiagStatus).data().toString().startsWith(normal.toString(CStateObjectBase::EStateView(1)) + QStringLiteral(" ("));
    }, std::chrono::seconds(10)));
    EXPECT_EQ(model.index(w, M::ColumnDiagStatus).data(Qt::ForegroundRole), QVariant(normal.colorBack()));

    // Edits.
    EXPECT_FALSE(model.setData(model.index(w, M::ColumnOptions), QStringLiteral("/a=2 /b=1"))) << "the same set";
    // A set with different content is accepted, unlike the reordered one just before, and the
    // record then holds the new text.
    EXPECT_TRUE(model.setData(model.index(w, M::ColumnOptions), QStringLiteral("/c=3")));
    EXPECT_EQ(DescribeComplex(working).options(), QStringLiteral("/c=3"));
    // No parameter (1, 9) was added, yet the address is accepted and stored. The tool tip then
    // tells an unknown parameter from an undefined one, and the angle brackets around the address
    // are escaped as well.
    EXPECT_TRUE(model.setData(model.index(i, M::ColumnDiagParameter), QVariant::fromValue(GID_Par(1, 9))));
    EXPECT_EQ(DescribeComplex(idle).gidDiagParameter(), GID_Par(1, 9));
    EXPECT_EQ(model.index(i, M::ColumnDiagParameter).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Unknown parameter &lt;%1&gt;").arg(GID_Par(1, 9).toString()));
    EXPECT_TRUE(model.setData(model.index(i, 1), QStringLiteral("Новое имя")));
    // The name in column 1 can be edited, but the address in column 0 refuses a write.
    EXPECT_FALSE(model.setData(model.index(i, 0), QStringLiteral("1.2")));
    EXPECT_TRUE(model.flags(model.index(i, M::ColumnOptions)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(i, M::ColumnDiagStatus)) & Qt::ItemIsEditable);
}

TEST_F(DiagnosticTest, AModuleWithoutDiagnosticParameterListensOnItsOwnAddress)
{
    CDescribeOfIUDevice* driver = addDevice(1, 21, "Опрос", "IoTestDriver", ETypeIUDevice(1));
    ASSERT_NE(driver, nullptr);
    CDescribeOfComplex* complex = addComplex(3, "Комплекс", driver->gid);
    ASSERT_NE(complex, nullptr);
    CDescribeOfModul* module = addModule(3, 1, "Модуль");
    ASSERT_NE(module, nullptr);
    // The work flags are needed here: in the complex table above, a record without them shows
    // "..." in place of a status with a time.
    ASSERT_TRUE(change(module->gidListOwner, module->idRecord,
                       [](CDescribe& r) { r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork; }));
    ModuleDescribeView view{DescribeComplex(complex), nullptr};
    // The cast gives access to liveSourceCount(), and the null check guards the later calls
    // through the pointer.
    auto* model = qobject_cast<ModuleDescribeModel*>(view.model());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 1; }));
    // value(0) yields null for an empty tool bar, so a missing action fails the comparison instead
    // of reading outside the list.
    EXPECT_EQ(view.toolBar()->actions().value(0), view.createAction());
    EXPECT_TRUE(view.createAction()->text().startsWith(QStringLiteral("Create '")));
    // As with complexes, the source is opened by reading the cell, so this must come before the
    // count is checked.
    model->index(0, M::ColumnDiagStatus).data();
    // One source exists although no diagnostic parameter was set. The placeholder check below
    // takes the last 25 characters, exactly the length of the bracketed time and date, and so
    // ignores the state text in front.
    ASSERT_EQ(model->liveSourceCount(), 1);
    // The source is open on the module's own address. (The debug value source reports events of
    // parameters and inputs only; a module's own events are not delivered to the table yet.)
    EXPECT_EQ(model->index(0, M::ColumnDiagStatus).data().toString().right(25), QStringLiteral("(00:00:00.000 01.01.1601)"))
        << "the placeholder until an event arrives";
    // The module's row goes with its source.
    ASSERT_TRUE(remove(module->gidListOwner, module->idRecord));
    // The removal reaches the table through the event loop. The count must then fall from 1 to 0;
    // a source that outlived its row would keep it at 1.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 0; }));
    EXPECT_EQ(model->liveSourceCount(), 0);
}

} // namespace
