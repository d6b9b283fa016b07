// The graph property dialog over a parameter of the data server double: pending edits apply as
// one undo step (none without an edit), the user's label kind takes the full name when it has
// none, the label text is editable only in that kind, Apply then Cancel keeps what was applied.
#include "../../model/tests/fixture.h"

#include "core/plugin/tests/valuetesting.h"
#include "platform/ui/dialogs.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/colorpicker.h"
#include "trendscope/ui/propertycomponentdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace trendscope;

namespace {

// Drives the property dialog through its own widgets and reads the outcome from the graph and the
// model's undo stack. The fixture stores one analog parameter with a full and a short name,
// appends its graph to a model and empties the stacks, so whatever a test can undo came from the
// dialog. The name combo's index picks the label kind: 0 short, 1 full, 2 the user's.
constexpr std::uint16_t kPressure = 7;

class PropertyDialogTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        fixture::app();
        ValueTest::SetUp();
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(valuetesting::kStation, kPressure);
        p->type = CDescribeOfParameter::TypeAnalog;
        p->status |= CDescribe::StatusEnableWork;
        // The two names differ so that a test can tell which kind filled the text.
        p->SetName("Boiler pressure");
        p->SetShortName("P7");
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        // The image is released once the store has been given it; `p` points into it and must not
        // be used from here on.
        CDescribe::ReleaseDescribe(image);
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        DescribeParameter record = DescribeParameter::find(GID_Par(valuetesting::kStation, kPressure));
        model->appendParameters(model->currentGroup(), {&record});
        graph = model->currentGroup()->components().findByGid(GID_Par(valuetesting::kStation, kPressure));
        // A fatal check, because the next line dereferences the graph.
        ASSERT_NE(graph, nullptr);
        graph->setAttributeName(PropertyComponentDialog::kFullName);
        // Forgets the append above, so a null undo() in a test means that the dialog ran no
        // command.
        model->clearStacks();
    }
    void TearDown() override
    {
        model->clear();
        model = ModelPtr();
        ValueTest::TearDown();
    }
    QPushButton* button(PropertyComponentDialog& d, QDialogButtonBox::StandardButton which) { return d.buttonBox()->button(which); }

    ModelPtr model;
    // A bare pointer to a graph of the model, not to be used once TearDown has cleared it.
    Component* graph = nullptr;
};

TEST_F(PropertyDialogTest, OkWithoutAnEditRunsNoCommand)
{
    // Connected after SetUp, so it counts only what the dialog causes.
    QSignalSpy stack(model.get(), &Model::stackCmdChanged);
    PropertyComponentDialog d(graph);
    EXPECT_EQ(d.sourceLabel()->text(), graph->gid().toString());
    EXPECT_EQ(d.nameCombo()->currentIndex(), 1);
    EXPECT_EQ(d.nameEdit()->toPlainText(), QStringLiteral("Boiler pressure"));
    EXPECT_FALSE(d.nameEdit()->isEnabled());
    EXPECT_FALSE(button(d, QDialogButtonBox::Apply)->isEnabled());
    QDir().mkpath(QString::fromUtf8(TRENDSCOPE_IMAGE_DIR));
    d.grab().save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/property-dialog.png")));
    button(d, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(model->undo(), nullptr);
}

TEST_F(PropertyDialogTest, TheUsersKindTakesTheFullNameAndAppliesAsOneStep)
{
    PropertyComponentDialog d(graph);
    // Choosing another kind is already an edit, even with no text typed. The graph has no custom
    // name yet, so the full name is filled in.
    d.nameCombo()->setCurrentIndex(2);
    EXPECT_TRUE(d.nameEdit()->isEnabled());
    EXPECT_EQ(d.nameEdit()->toPlainText(), QStringLiteral("Boiler pressure"));
    EXPECT_TRUE(d.isModified());
    EXPECT_TRUE(button(d, QDialogButtonBox::Apply)->isEnabled());
    d.colorEdit()->setColor(QColor(0, 128, 0));
    button(d, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(d.isModified());
    EXPECT_EQ(graph->attributeName(), PropertyComponentDialog::kUserName);
    EXPECT_EQ(graph->nameCustom(), QStringLiteral("Boiler pressure"));
    EXPECT_EQ(graph->color(), QColor(0, 128, 0));
    // Cancel after Apply keeps what was applied.
    button(d, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(graph->color(), QColor(0, 128, 0));
    // One undo step takes all three back.
    ASSERT_NE(model->undo(), nullptr);
    // The undo() inside the check above has already taken the step back; it is not a mere query.
    EXPECT_EQ(graph->attributeName(), PropertyComponentDialog::kFullName);
    EXPECT_TRUE(graph->nameCustom().isEmpty());
    // The starting colour is not recorded, so the test only asks that the applied green is gone.
    EXPECT_NE(graph->color(), QColor(0, 128, 0));
    // A second undo finds nothing, which proves that kind, name and colour went in as one step.
    EXPECT_EQ(model->undo(), nullptr);
}

TEST_F(PropertyDialogTest, TheTextIsTheUsersOnlyInTheUsersKind)
{
    PropertyComponentDialog d(graph);
    d.nameCombo()->setCurrentIndex(0);
    EXPECT_EQ(d.nameEdit()->toPlainText(), QStringLiteral("P7"));
    // Changing the kind marked the dialog as modified; without this reset the check below could
    // not speak for the text alone.
    d.resetModified();
    // setPlainText gets through even to a disabled editor, so the dialog itself has to ignore the
    // change.
    d.nameEdit()->setPlainText(QStringLiteral("typed from code"));
    EXPECT_FALSE(d.isModified()) << "ignored in the short kind";
    d.nameCombo()->setCurrentIndex(2);
    d.nameEdit()->setPlainText(QStringLiteral("Steam"));
    // Ok applies the pending edits by itself, with no Apply before it.
    button(d, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(graph->nameCustom(), QStringLiteral("Steam"));
    EXPECT_EQ(graph->attributeName(), PropertyComponentDialog::kUserName);
}

TEST_F(PropertyDialogTest, ShowComponentPropertiesRunsTheDialogModally)
{
    QString seen;
    // The sink answers in place of a modal loop, which would otherwise wait for a user. It edits
    // and accepts the dialog, then returns the matching result.
    const win::DialogSink previous = win::setDialogSink([&](const win::DialogRequest& r) {
        seen = r.objectName;
        auto* d = qobject_cast<PropertyComponentDialog*>(r.dialog);
        if (d) {
            d->colorEdit()->setColor(QColor(1, 2, 3));
            d->accept();
        }
        return win::DialogAnswer{d ? QDialog::Accepted : QDialog::Rejected, {}, {}};
    });
    EXPECT_EQ(showComponentProperties(graph), QDialog::Accepted);
    EXPECT_EQ(seen, QStringLiteral("PropertyComponentDialog"));
    EXPECT_EQ(graph->color(), QColor(1, 2, 3));
    EXPECT_EQ(showComponentProperties(nullptr), QDialog::Rejected);
    // The sink refers to the local `seen`, so the previous one must be back before this test
    // returns. The checks above are non-fatal, so a failed one does not skip this line.
    win::setDialogSink(previous);
}

} // namespace
