// The typed combo boxes and the data-type combo box: items, getters and setters, the members'
// special rules, signals, and the boxes as cell editors of a table view.
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/tests/controlstesting.h"
#include "widgets/warningstyles.h"

#include <QSignalSpy>

using namespace controlstest;

namespace {

// The empty class only names the suite. What the bodies rely on, the QApplication that a widget
// needs and the project that the group box reads, comes from ControlsTest::SetUp.
class ControlsComboBoxes : public ControlsTest {};

} // namespace

TEST_F(ControlsComboBoxes, ANewDeviceTypeBoxShowsNothingAndAnswersUnknown)
{
    ComboBoxDeviceType box;
    EXPECT_EQ(box.count(), 4);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.currentText(), QString());
    EXPECT_EQ(box.typeDevice(), DescribeDevice::Type::UnknownType);
    EXPECT_EQ(box.itemText(0), u("Драйвер ввода-вывода"));
    EXPECT_EQ(box.itemText(3), u("Служба"));
    // Compares the stored type rather than the value: a plain int would convert to the enumeration
    // but report another userType.
    EXPECT_EQ(box.itemData(0).userType(), qMetaTypeId<DescribeDevice::Type>()) << "data of the registered enumeration";
    box.setTypeDevice(DescribeDevice::Type::OSService);
    EXPECT_EQ(box.currentText(), QString()) << "the OS service is not offered";
    box.setTypeDevice(DescribeDevice::Type::UserTool);
    EXPECT_EQ(box.currentText(), u("Инструмент"));
    EXPECT_EQ(box.typeDevice(), DescribeDevice::Type::UserTool);
    // The overload with an index reads that item's data whatever is current; here the current item
    // is still UserTool.
    EXPECT_EQ(box.typeDevice(3), DescribeDevice::Type::SystemService);
}

// With no current item these getters answer the enumeration's value 0, which may be a real
// enumerator. For the connection box that is Listener, so the getter alone cannot tell "nothing
// chosen" from a type.
TEST_F(ControlsComboBoxes, EmptyBoxesAnswerTheirZeroValues)
{
    ComboBoxConnectionType connection;
    EXPECT_EQ(connection.typeConnection(), DescribeConnection::Type::Listener) << "0 although Listener is not offered";
    EXPECT_EQ(connection.count(), 2);
    ComboBoxStationType station;
    EXPECT_EQ(station.typeStation(), DescribeStation::Type::Client);
    ComboBoxInputType input;
    EXPECT_EQ(int(input.typeInput()), 0);
    EXPECT_TRUE(input.currentIcon().isNull());
    ComboBoxModuleType module;
    EXPECT_EQ(int(module.typeModule()), 0);
    EXPECT_EQ(module.itemText(0), u("Модуль смешанный универсальный"));
    EXPECT_EQ(module.itemText(7), u("Модуль Fastwel UNIO96-5"));
    ComboBoxAccessLevel level;
    EXPECT_EQ(int(level.levelAccess()), 0);
    EXPECT_EQ(level.itemText(4), u("Администратор"));
    level.setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    EXPECT_EQ(level.currentText(), u("Главный редактор"));
    // No item holds level 9, so the selection is dropped to -1 instead of staying on level 3 set
    // just before.
    level.setLevelAccess(LevelAccess(ERTLevelAccess(9)));
    EXPECT_EQ(level.currentIndex(), -1);
}

TEST_F(ControlsComboBoxes, TheStateBoxStartsOnTheUnknownState)
{
    ComboBoxStateObject box;
    EXPECT_EQ(box.count(), 5);
    EXPECT_EQ(box.currentText(), u("Неизвестное состояние"));
    EXPECT_EQ(box.stateObject().code(), 0);
    box.setStateObject(StateObject(StateObject::Emergency));
    EXPECT_EQ(box.currentText(), u("Аварийное состояние"));
    // Coming from Emergency, the box loses its current item and the getter falls back to code 0.
    // Code 0 therefore stands both for the unknown state's item and for no item at all.
    box.setStateObject(StateObject(StateObject::Reserve));
    EXPECT_EQ(box.currentIndex(), -1) << "a state no item holds";
    EXPECT_EQ(box.stateObject().code(), 0);
}

TEST_F(ControlsComboBoxes, TheParameterTypeBoxFollowsItsScope)
{
    ComboBoxParameterType box;
    QSignalSpy changes(&box, qOverload<int>(&QComboBox::currentIndexChanged));
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.currentText(), QStringLiteral("Discrete"));
    const QStringList order{box.itemText(0), box.itemText(1), box.itemText(2), box.itemText(3)};
    EXPECT_EQ(order, (QStringList{"Discrete", "Analog", "Outflow", "String"}));
    // The scope is a sum of bits. The input type box below answers 1 for analog, 2 for discrete
    // and 8 for string, so 3 = 1 + 2 leaves Discrete and Analog, with the first of them current.
    box.setScopeParameter(3);
    EXPECT_EQ(box.count(), 2);
    EXPECT_TRUE(box.isDiscrete());
    // Moves off the first item, so that a refill by the next call would show as a jump back to
    // Discrete.
    box.setCurrentIndex(1);
    box.setScopeParameter(3);
    EXPECT_TRUE(box.isAnalog()) << "the same scope again leaves the user's choice";
    box.setScopeParameter(0);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.typeParameter(), DescribeParameter::Type::UnknownType);
}

// Each input type maps to one scope bit and to exactly one true answer among the three; the scope
// is the number the parameter type box takes in setScopeParameter.
TEST_F(ControlsComboBoxes, TheInputTypeBoxTellsTheKindsOfParameter)
{
    ComboBoxInputType box;
    struct Case {
        DescribeInput::Type type;
        unsigned scope;
        bool analog, discrete, string;
    };
    const Case cases[] = {
        {DescribeInput::Type::StringInput, 8, false, false, true},
        {DescribeInput::Type::AnalogInput, 1, true, false, false},
        {DescribeInput::Type::DiscreteInput, 2, false, true, false},
    };
    for (const Case& c : cases) {
        box.setTypeInput(c.type);
        EXPECT_EQ(box.scopeParameter(), c.scope) << int(c.type);
        EXPECT_EQ(box.isAnalog(), c.analog);
        EXPECT_EQ(box.isDiscrete(), c.discrete);
        EXPECT_EQ(box.isString(), c.string);
    }
    // An output type has no item here. The box was on DiscreteInput with scope 2, so the 0 below
    // shows that the previous scope does not linger.
    box.setTypeInput(DescribeInput::Type::AnalogOutput);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.scopeParameter(), 0u);
}

TEST_F(ControlsComboBoxes, AnUnknownBorderAlgorithmIsAppendedOnceAndMarked)
{
    ComboBoxTypeBorderAlgorithm box;
    EXPECT_EQ(box.styleSheet(), QString()) << "no style before the first change";
    EXPECT_EQ(box.typeBorderAlgorithm(), BorderAlgorithm::Type::UnknownType);
    // A number outside the offered algorithms adds one extra item, makes it current and turns on
    // the warning style. The count of 5 includes that item.
    box.setTypeBorderAlgorithm(BorderAlgorithm::Type(7));
    EXPECT_EQ(box.count(), 5);
    EXPECT_EQ(box.currentText(), QStringLiteral("Unknown algorithm"));
    EXPECT_EQ(box.styleSheet(), styleWarningComboBox());
    // The number 7 is not kept for reading: the getter answers UnknownType, so a value read back
    // from the box differs from the one set.
    EXPECT_EQ(box.typeBorderAlgorithm(), BorderAlgorithm::Type::UnknownType);
    box.setTypeBorderAlgorithm(BorderAlgorithm::Type(9));
    EXPECT_EQ(box.count(), 5);
    EXPECT_EQ(box.currentText(), QStringLiteral("Unknown algorithm"));
    // A known algorithm removes the warning style, but the appended item stays in the list, hence
    // still 5.
    box.setTypeBorderAlgorithm(BorderAlgorithm::Type::Step);
    EXPECT_EQ(box.currentText(), QStringLiteral("Step algorithm"));
    EXPECT_EQ(box.styleSheet(), QString());
    EXPECT_EQ(box.count(), 5);
}

TEST_F(ControlsComboBoxes, TheUserGroupBoxListsTheProjectAndOneUnknownItem)
{
    // Groups the project already holds come first in the list, so the later counts and indexes are
    // relative to this number.
    const int before = ComboBoxUserGroup().count();
    addUserGroup(100, cp1251("Операторы").constData());
    // The name carries markup characters to show that the item text comes back literally.
    addUserGroup(101, "Engineers <b>");
    ComboBoxUserGroup box;
    ASSERT_EQ(box.count(), before + 2);
    EXPECT_EQ(box.itemText(before), u("Операторы"));
    EXPECT_EQ(box.gidUserGroup(), GID_UserGroup()) << "no current item: the empty group";
    box.setGidUserGroup(GID_UserGroup(101));
    EXPECT_EQ(box.currentText(), QStringLiteral("Engineers <b>"));
    // No group has this id. The box appends an item after the real ones, at index before + 2, and
    // reading it gives the empty group instead of 7777.
    box.setGidUserGroup(GID_UserGroup(7777));
    ASSERT_EQ(box.count(), before + 3);
    EXPECT_EQ(box.currentText(), QStringLiteral("null"));
    EXPECT_EQ(box.gidUserGroup(), GID_UserGroup());
    // Leaves the appended item, so the index check below proves that the second missing id selects
    // it again.
    box.setCurrentIndex(0);
    box.setGidUserGroup(GID_UserGroup(7778));
    EXPECT_EQ(box.count(), before + 3) << "appended once";
    EXPECT_EQ(box.currentIndex(), before + 2);
    addUserGroup(102, "Later");
    EXPECT_EQ(box.count(), before + 3) << "read once, when the box was made";
}

TEST_F(ControlsComboBoxes, TheCurveBoxOffersFortyFourPaintedCurves)
{
    ComboBoxCurve box;
    ASSERT_EQ(box.count(), 44);
    EXPECT_EQ(box.itemText(0), QStringLiteral("Linear"));
    EXPECT_EQ(box.itemText(43), QStringLiteral("SineCurve"));
    EXPECT_EQ(box.iconSize(), QSize(32, 32));
    // In a picture 32 pixels wide and high, (31, 0) is the last column of the first row.
    const QImage picture = box.itemIcon(0).pixmap(32, 32).toImage();
    EXPECT_EQ(QColor(picture.pixel(31, 0)), QColor(240, 240, 240)) << "the gradient's top";
    box.setCurve(QEasingCurve::InOutElastic);
    EXPECT_EQ(box.curve(), QEasingCurve::InOutElastic);
    // The items hold the types 0 (Linear) to 43 (SineCurve), so 44 is the first without one.
    // Unlike the access level and state boxes, this one ignores such a value instead of clearing
    // the selection.
    box.setCurve(QEasingCurve::Type(44));
    EXPECT_EQ(box.curve(), QEasingCurve::InOutElastic) << "an absent type keeps the current item";
}

TEST_F(ControlsComboBoxes, TheDataAccessBoxAnswersByItsCurrentItem)
{
    // Until a setter runs both answers are false, so a false isReadOnly() must not be read as
    // write only.
    ComboBoxDataAccess box;
    EXPECT_FALSE(box.isReadOnly());
    EXPECT_FALSE(box.isWriteOnly());
    box.setWriteOnly(false);
    EXPECT_EQ(box.currentText(), QStringLiteral("Read Only"));
    EXPECT_TRUE(box.isReadOnly());
    box.setWriteOnly(true);
    EXPECT_TRUE(box.isWriteOnly());
}

// The first call moves the index from -1 to the Server item and signals; the second finds it
// current already. A slot that sets the same value again therefore does not start a loop.
TEST_F(ControlsComboBoxes, SettersAnnounceAChangeOnceAndAnEqualValueNotAtAll)
{
    ComboBoxStationType box;
    QSignalSpy changes(&box, qOverload<int>(&QComboBox::currentIndexChanged));
    box.setTypeStation(DescribeStation::Type::Server);
    box.setTypeStation(DescribeStation::Type::Server);
    EXPECT_EQ(changes.count(), 1);
}

// ---- data types

TEST_F(ControlsComboBoxes, DataTypeTextsAreClassifiedByTheirExpressions)
{
    // Validity and kind are separate answers: STRING[255] is a string text and yet invalid, so a
    // caller that needs a usable type has to ask both.
    struct Case {
        const char* text;
        bool valid, analog, discrete, string;
    };
    // The rows pin the limits: bits up to 31 for DWORD, with 16 too high for WORD, and string
    // lengths with 0 and 255 refused but 254 accepted. Letter case, the "s7:" prefix and the word
    // "bit" are optional variations. A bit number may have a leading zero as 07 but not as 031.
    // The prefix can change the kind: real is analog and discrete, S7:REAL only analog.
    const Case cases[] = {
        {"s7:word.bit15", true, false, true, false},
        {"DWORD.31", true, false, true, false},
        {"dword.bit07", true, false, true, false},
        {"DWORD.031", false, false, false, false},
        {"WORD.16", false, false, false, false},
        {"STRING [ 12 ]", true, false, false, true},
        {"STRING[0]", false, false, false, false},
        {"STRING[255]", false, false, false, true},
        {"STRING[254]", true, false, false, true},
        {"long", false, false, false, false},
        {"S7:REAL", true, true, false, false},
        {"real", true, true, true, false},
        {"bool", true, false, true, false},
        {"BYTE.3", true, false, true, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ComboBoxDataType::isValidTypeText(text), c.valid) << c.text;
        EXPECT_EQ(ComboBoxDataType::isAnalogTypeText(text), c.analog) << c.text;
        EXPECT_EQ(ComboBoxDataType::isDiscreteTypeText(text), c.discrete) << c.text;
        EXPECT_EQ(ComboBoxDataType::isStringTypeText(text), c.string) << c.text;
    }
    // A type added to or removed from the known list changes this number too.
    EXPECT_EQ(ComboBoxDataType::knownTypes().size(), 35);
}

TEST_F(ControlsComboBoxes, TheDataTypeBoxMarksAnInvalidTextButKeepsIt)
{
    ComboBoxDataType box;
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.styleSheet(), QString());
    EXPECT_EQ(box.count(), 0);
    // The box is editable, so a text can be current without any item holding it; the list is still
    // empty here.
    box.setCurrentText(QStringLiteral("long"));
    EXPECT_EQ(box.styleSheet(), styleWarningComboBox());
    EXPECT_FALSE(box.isValidType());
    EXPECT_EQ(box.currentText(), QStringLiteral("long"));
    box.setCurrentText(QStringLiteral("ushort"));
    EXPECT_EQ(box.styleSheet(), QString());
    EXPECT_TRUE(box.isAnalogType());
    EXPECT_TRUE(box.isDiscreteType());
    // A new box is empty too but unmarked: the style follows a change of the text, not the initial
    // state.
    box.setCurrentText(QString());
    EXPECT_EQ(box.styleSheet(), styleWarningComboBox()) << "an emptied text is invalid";
    box.setTypeList({"bool", "ushort"});
    EXPECT_EQ(box.count(), 2);
    // An empty list is ignored and the two earlier items stay, so this call cannot be used to
    // clear the box.
    box.setTypeList({});
    EXPECT_EQ(box.count(), 2);
}

TEST_F(ControlsComboBoxes, ABoxAsACellEditorCommitsOnceWhenTheFocusLeaves)
{
    // The cell starts as Server, so choosing Client below is a real change to commit.
    CellHost host([](QWidget* parent) { return new ComboBoxStationType(parent); },
                  QVariant::fromValue(DescribeStation::Type::Server));
    // Focus events reach widgets of the active window only, and this test depends on the editor
    // losing focus.
    QApplication::setActiveWindow(&host.view());
    auto* box = qobject_cast<ComboBoxStationType*>(host.edit(0));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->setTypeStation(DescribeStation::Type::Client);
    // Moving the focus to the view is what ends the edit; nothing here commits or closes the
    // editor directly. A count of 2 would mean that the box and the delegate's own focus handling
    // both reported the same edit.
    host.view().setFocus();
    serve();
    EXPECT_EQ(host.commits(), 1);
    EXPECT_EQ(host.closes(), 1);
}
