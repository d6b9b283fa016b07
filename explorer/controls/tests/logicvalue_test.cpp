// The logic-value table, the display conversion form and its one-line cell editor.
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/logicvalue.h"
#include "explorer/controls/tests/controlstesting.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace controlstest;

namespace {

// Drives the logic-value table, the conversion form that embeds it and the cell editor that holds
// the form in a pop-up, and checks what they show and how often they signal. An edit in the table
// is announced as valueChanged; the form passes table changes on as propertyChanged and a new
// kind, width or unit as conversionChanged. The signal counts matter as much as the contents,
// because they show that refused or equal input stays silent. Tests that look at visibility or
// focus show their widgets first, since a child of a hidden window is never visible.
class ControlsLogicValue : public ControlsTest {
protected:
    // Makes n rows captioned c0, c1 and so on, with state 5 on even rows and state 1 on odd ones,
    // so rows(3) holds the states 5, 1, 5. No limit is applied here; the limits belong to the
    // view.
    static PropertyDiscreteParameterDummy rows(int n)
    {
        PropertyDiscreteParameterDummy table;
        PropertyDiscreteParameter::StateItems items;
        for (int i = 0; i < n; ++i)
            items.append({QStringLiteral("c%1").arg(i), StateObject(StateObject::Status(i % 2 ? 1 : 5))});
        table.setItems(items);
        return table;
    }
};

} // namespace

TEST_F(ControlsLogicValue, TheTableShowsValuesCaptionsAndStates)
{
    TableParameterLogicValueView view;
    // The tester is attached before the table is filled, so it also checks that change; in Fatal
    // mode the first broken model rule ends the process.
    QAbstractItemModelTester tester(view.logicModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.setPropertyDiscrete(rows(3));
    auto* model = view.logicModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Status"));
    // 129 is Qt::AlignLeft (1) plus Qt::AlignVCenter (128).
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 129);
    for (int r = 0; r < 3; ++r) {
        // The value column is the row number itself, so it is neither editable nor does it offer
        // edit data.
        EXPECT_EQ(model->index(r, 0).data().toInt(), r);
        EXPECT_FALSE(model->flags(model->index(r, 0)) & Qt::ItemIsEditable);
        EXPECT_FALSE(model->index(r, 0).data(Qt::EditRole).isValid());
    }
    // The state column shows a readable name in the display role and hands out the state object in
    // the edit role.
    EXPECT_EQ(model->index(0, 2).data().toString(), u("Аварийное состояние"));
    EXPECT_EQ(StateObject::fromVariant(model->index(1, 2).data(Qt::EditRole)).code(), 1);
}

TEST_F(ControlsLogicValue, RowOperationsKeepTheirLimitsAndAnnounceThemselves)
{
    TableParameterLogicValueView view;
    QAbstractItemModelTester tester(view.logicModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&view, &TableParameterLogicValueView::valueChanged);
    // Loading a table is not announced: the count is still 0 below, after twenty rows were set and
    // one more was refused.
    view.setPropertyDiscrete(rows(20));
    EXPECT_FALSE(view.canAppendValue());
    view.appendValue();
    EXPECT_EQ(view.logicModel()->rowCount(), 20);
    EXPECT_EQ(changes.count(), 0);

    // Two rows are the minimum, so removal is refused without a signal.
    view.setPropertyDiscrete(rows(2));
    EXPECT_FALSE(view.canRemoveValue());
    view.removeValue();
    EXPECT_EQ(changes.count(), 0);

    view.setPropertyDiscrete(rows(3));
    view.setCurrentIndex(QModelIndex());
    // Three rows would allow a removal, but there is no current row. The signal comes all the
    // same, so valueChanged does not prove that the table differs.
    view.removeValue();
    EXPECT_EQ(view.logicModel()->rowCount(), 3) << "no current row: nothing removed";
    EXPECT_EQ(changes.count(), 1) << "but announced";

    view.setPropertyDiscrete(rows(4));
    view.setCurrentIndex(view.logicModel()->index(1, 1));
    // The new row goes to the end although row 1 is current, and takes its caption from its row
    // number: the fifth row is "Value 4", with state 0.
    view.appendValue();
    EXPECT_EQ(view.logicModel()->index(4, 1).data().toString(), QStringLiteral("Value 4"));
    EXPECT_EQ(StateObject::fromVariant(view.logicModel()->index(4, 2).data(Qt::EditRole)).code(), 0);

    // Row 1 is still current after the append, so c1 changes places with c2.
    view.moveDownValue();
    EXPECT_EQ(view.logicModel()->index(1, 1).data().toString(), QStringLiteral("c2"));
    EXPECT_EQ(view.logicModel()->index(2, 1).data().toString(), QStringLiteral("c1"));
    EXPECT_EQ(view.currentIndex().row(), 2) << "the selection follows the moved row";
    view.setCurrentIndex(view.logicModel()->index(0, 1));
    EXPECT_FALSE(view.canMoveUpValue());
    // The refused moves at both ends are measured against this count, which already includes the
    // append and the successful move.
    const int before = changes.count();
    view.moveUpValue();
    EXPECT_EQ(changes.count(), before);
    view.setCurrentIndex(view.logicModel()->index(4, 1));
    view.moveDownValue();
    EXPECT_EQ(changes.count(), before) << "the last row does not move down";
    // Moving rows keeps their number: four loaded and one appended.
    EXPECT_EQ(view.propertyDiscrete().count(), 5u);
}

TEST_F(ControlsLogicValue, AnEqualCaptionIsNoChange)
{
    TableParameterLogicValueView view;
    QSignalSpy changes(&view, &TableParameterLogicValueView::valueChanged);
    view.setPropertyDiscrete(rows(2));
    auto* model = view.logicModel();
    // Row 0 already says c0, so setData() returns false and the view stays silent; the next call
    // brings a real change and one signal.
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("c0")));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(model->setData(model->index(0, 1), QStringLiteral("open")));
    EXPECT_EQ(changes.count(), 1);
    // The value column refuses writing, and so does the caption in a role other than the edit
    // role.
    EXPECT_FALSE(model->setData(model->index(0, 0), 5));
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
}

TEST_F(ControlsLogicValue, CaptionsAreTypedAtMostNineCharactersAndStatesWriteAtOnce)
{
    TableParameterLogicValueView view;
    view.setPropertyDiscrete(rows(2));
    view.resize(400, 200);
    view.show();
    // Typing needs the focus, and a widget gets it only in the active window.
    QApplication::setActiveWindow(&view);
    const QModelIndex caption = view.logicModel()->index(0, 1);
    view.setCurrentIndex(caption);
    view.edit(caption);
    auto* line = qobject_cast<QLineEdit*>(view.indexWidget(caption));
    ASSERT_NE(line, nullptr);
    // Selecting all makes the first key replace the caption c0. Thirteen characters are typed and
    // the first nine stay.
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("0123456789abc"));
    EXPECT_EQ(line->text(), QStringLiteral("012345678"));

    const QModelIndex state = view.logicModel()->index(1, 2);
    view.setCurrentIndex(state);
    view.edit(state);
    auto* box = qobject_cast<ComboBoxStateObject*>(view.indexWidget(state));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->stateObject().code(), 1);
    // The editor stays open and nothing is committed by hand, so the code 7 read from the model
    // can only come from an immediate write.
    box->setStateObject(StateObject(StateObject::Refusal));
    EXPECT_EQ(StateObject::fromVariant(state.data(Qt::EditRole)).code(), 7) << "written before the editor closes";
}

TEST_F(ControlsLogicValue, ANewFormShowsOnlyTheKindAndATableConversionShowsTheTable)
{
    ConversionLogicParameterWidget form;
    form.show();
    EXPECT_TRUE(form.comboBoxViewLogicValue()->isVisible());
    EXPECT_EQ(form.comboBoxViewLogicValue()->currentText(), u("Текст из таблицы"));
    EXPECT_FALSE(form.tableLogicValue()->isVisible());
    EXPECT_FALSE(form.lineEditUnits()->isVisible());
    EXPECT_FALSE(form.comboBoxWidthNumber()->isVisible());

    QSignalSpy conversions(&form, &ConversionLogicParameterWidget::conversionChanged);
    // An empty text means the table kind. The form already named that kind in its box, but the
    // table appears, and the signal comes, only with the first conversion set.
    form.setConversion(ConversionDiscreteParameter(QString()));
    EXPECT_EQ(conversions.count(), 1) << "once";
    EXPECT_TRUE(form.tableLogicValue()->isVisible());
    EXPECT_TRUE(form.buttonAdd()->isVisible());
    EXPECT_FALSE(form.lineEditUnits()->isVisible());
    form.setConversion(ConversionDiscreteParameter(QString()));
    EXPECT_EQ(conversions.count(), 1) << "an equal conversion emits nothing";
}

TEST_F(ControlsLogicValue, HexadecimalAndBitConversionsShowTheirWidth)
{
    ConversionLogicParameterWidget form;
    form.show();
    QSignalSpy conversions(&form, &ConversionLogicParameterWidget::conversionChanged);
    // The capitals in the text tick the uppercase box and the digits select the width.
    form.setConversion(ConversionDiscreteParameter(QStringLiteral("HEX16")));
    EXPECT_EQ(conversions.count(), 1);
    EXPECT_EQ(form.comboBoxWidthNumber()->currentText(), QStringLiteral("16 bits"));
    EXPECT_TRUE(form.checkBoxUppercase()->isChecked());
    EXPECT_TRUE(form.checkBoxUppercase()->isVisible());
    // The width box serves binary numbers too, while the uppercase box is hidden because it has no
    // use for them.
    form.setConversion(ConversionDiscreteParameter(QStringLiteral("bin8")));
    EXPECT_TRUE(form.comboBoxWidthNumber()->isVisible());
    EXPECT_FALSE(form.checkBoxUppercase()->isVisible());
    EXPECT_EQ(conversions.count(), 2);
}

TEST_F(ControlsLogicValue, TheUnitFieldSwitchesTheKind)
{
    ConversionLogicParameterWidget form;
    form.show();
    // A word that is no known format is taken as the unit of a decimal number.
    form.setConversion(ConversionDiscreteParameter(QStringLiteral("кг")));
    ASSERT_TRUE(form.lineEditUnits()->isVisible());
    EXPECT_EQ(form.lineEditUnits()->text(), u("кг"));
    // With no unit left the conversion is plain "dec".
    form.lineEditUnits()->clear();
    EXPECT_EQ(form.conversion().toString(), QStringLiteral("dec"));
    // The typed text is read like a conversion text, so once it spells hex the kind changes
    // instead of a unit of that name being kept.
    QTest::keyClicks(form.lineEditUnits(), QStringLiteral("hex"));
    EXPECT_EQ(form.comboBoxViewLogicValue()->currentText(), u("Шестнадцатиричное число"));
    EXPECT_TRUE(form.conversion().isTypeHex());
}

TEST_F(ControlsLogicValue, DecimalUnitsSurviveATripThroughTheTableKind)
{
    ConversionLogicParameterWidget form;
    form.show();
    form.setConversion(ConversionDiscreteParameter(QStringLiteral("об/мин")));
    QSignalSpy conversions(&form, &ConversionLogicParameterWidget::conversionChanged);
    // Index 0 is the table kind and index 1 the decimal one. The table conversion has no unit, so
    // the form itself has to remember it for the way back.
    form.comboBoxViewLogicValue()->setCurrentIndex(0);
    EXPECT_TRUE(form.conversion().isTypeTable());
    form.comboBoxViewLogicValue()->setCurrentIndex(1);
    EXPECT_TRUE(form.conversion().isTypeDec());
    EXPECT_EQ(form.conversion().custom(), u("об/мин"));
    EXPECT_TRUE(form.lineEditUnits()->isVisible());
    // One signal per switch is the least; the exact number is left open.
    EXPECT_GE(conversions.count(), 2);
}

TEST_F(ControlsLogicValue, TheFormsButtonsFollowTheTable)
{
    DescribeParameter p = addDiscrete(10, "valve", {"closed", "open"});
    ConversionLogicParameterWidget form;
    form.show();
    QSignalSpy tables(&form, &ConversionLogicParameterWidget::propertyChanged);
    // In the form, loading the parameter's table does count: it is the first propertyChanged.
    form.setConversion(ConversionDiscreteParameter(p));
    EXPECT_EQ(tables.count(), 1);
    EXPECT_EQ(form.propertyDiscrete().captions(), (QStringList{"closed", "open"}));
    EXPECT_FALSE(form.buttonRemove()->isEnabled()) << "two rows";
    form.tableLogicValue()->setCurrentIndex(form.tableLogicValue()->logicModel()->index(0, 1));
    EXPECT_FALSE(form.buttonUp()->isEnabled());
    EXPECT_TRUE(form.buttonDown()->isEnabled());
    // Two rows and eighteen clicks reach the limit of twenty, which disables the button; the
    // signals are one for loading and one per click, 19.
    for (int i = 0; i < 18; ++i)
        form.buttonAdd()->click();
    EXPECT_EQ(form.propertyDiscrete().count(), 20u);
    EXPECT_FALSE(form.buttonAdd()->isEnabled());
    EXPECT_EQ(tables.count(), 19);
}

TEST_F(ControlsLogicValue, TheEditorSummarisesTheConversion)
{
    DescribeParameter p = addDiscrete(11, "mode", {"auto", "", "manual"});
    ConversionLogicParameterEditor editor;
    editor.setConversion(ConversionDiscreteParameter(p));
    // Captions are joined by slashes, and an empty one is spelled out so that its place stays
    // visible.
    EXPECT_EQ(editor.summary(), QStringLiteral("auto/<empty>/manual"));
    editor.setConversion(ConversionDiscreteParameter(QStringLiteral("hex")));
    EXPECT_EQ(editor.summary(), u("Шестнадцатиричное число"));
    EXPECT_EQ(editor.button()->popupMode(), QToolButton::InstantPopup);
    // Focus given to the editor goes on to its button, as happens when a view opens it in a cell.
    EXPECT_EQ(editor.focusProxy(), editor.button());
}

TEST_F(ControlsLogicValue, TheEditorInACellClosesOnceAndNotWhileItsPopupHasTheFocus)
{
    CellHost host([](QWidget* parent) { return new ConversionLogicParameterEditor(parent); }, QVariant());
    QApplication::setActiveWindow(&host.view());
    auto* editor = qobject_cast<ConversionLogicParameterEditor*>(host.edit(0));
    ASSERT_NE(editor, nullptr);
    editor->button()->setFocus();
    // The button must really have the focus first; otherwise the steps below would not move it
    // away from anything.
    ASSERT_TRUE(waitFor([&] { return editor->button()->hasFocus(); }, 5000));
    // Focus moving into the pop-up's page stays inside the editor.
    editor->widget()->lineEditUnits()->setFocus();
    serve();
    EXPECT_EQ(host.closes(), 0);
    editor->button()->setFocus();
    serve();
    // The view lies outside the editor, so this move ends the editing. One close and one commit
    // are expected, although the button lost the focus twice.
    host.view().setFocus();
    serve();
    EXPECT_EQ(host.closes(), 1);
    EXPECT_EQ(host.commits(), 1);
}

TEST_F(ControlsLogicValue, AnEditorDeletedWithItsMenuOpenLeavesNothingBehind)
{
    auto* editor = new ConversionLogicParameterEditor();
    editor->show();
    // The menu is opened with popup(), which returns at once, so the editor can be deleted while
    // it is still open.
    editor->menu()->popup(QPoint(0, 0));
    serve();
    delete editor;
    // Events still queued for the menu or the form are handled here, after the editor is gone.
    // Reaching the end is the whole result.
    serve();
    SUCCEED();
}
