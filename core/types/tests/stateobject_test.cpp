// States: names, colours, views, comparisons and variants.
#include "core/types/stateobject.h"

#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

namespace {

// The literals in this test are UTF-8, so each expected text passes through here before it is
// compared with a QString.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(StateObjectTest, TableOfStates)
{
    // Each row gives the full state byte and the texts and colours it must produce. A null key
    // marks a byte that is not a Status enumerator. Bytes 33 and 0x45 show how flags are ignored:
    // 33 is 0x20 + 1 and reads as row 1, 0x45 is 0x40 + 5 and reads as row 5. Bytes 8 and 31 keep
    // their bits below 0x20, match no row and get the error texts.
    const struct {
        int code;
        const char* key;
        const char* name;
        const char* shortName;
        const char* largeName;
        QColor back, front;
    } cases[] = {
        {0, "Unknown", "Неизвестное состояние", "Er", "Cостояние,которое системе не известно", QColor(128, 128, 128),
         QColor(192, 192, 192)},
        {1, "Normal", "Нормальное состояние", "Н", "Оборудование работает в нормальном режиме", QColor(0, 128, 0),
         QColor(0, 255, 0)},
        {2, "Reserve", "Работа на резерве", "Р", "Работа на резервном оборудовании", QColor(0, 0, 128), QColor(0, 0, 255)},
        {3, "Blocked", "Сигнал заблокирован", "Б", "Сигнал заблокирован оператором УЛВО", QColor(192, 192, 192),
         QColor(255, 255, 255)},
        {4, "Preemergency", "Предупредительное состояние", "П", "Оборудование работает в режиме, близком к аварийному",
         QColor(128, 128, 0), QColor(255, 255, 0)},
        {5, "Emergency", "Аварийное состояние", "А", "Оборудование работает в аварийном режиме", QColor(128, 0, 0),
         QColor(255, 0, 0)},
        {6, "Undefined", "Неопределенное состояние", "?", "Совокупность сигналов дает невозможную комбинацию состояний",
         QColor(0, 128, 128), QColor(0, 255, 255)},
        {7, "Refusal", "Отказ канала измерения", "#", "Контрольно-измерительное оборудование вышло из строя.",
         QColor(128, 0, 128), QColor(255, 0, 255)},
        // Codes without a row of their own.
        {8, nullptr, "Недопустимое состояние", "Ошибка",
         "Код состояния не описан или лежит за пределами описанных состояний", QColor(128, 128, 128), QColor(0, 0, 0)},
        {31, nullptr, "Недопустимое состояние", "Ошибка",
         "Код состояния не описан или лежит за пределами описанных состояний", QColor(128, 128, 128), QColor(0, 0, 0)},
        // The flag bits do not change the row.
        {33, nullptr, "Нормальное состояние", "Н", "Оборудование работает в нормальном режиме", QColor(0, 128, 0),
         QColor(0, 255, 0)},
        {0x45, nullptr, "Аварийное состояние", "А", "Оборудование работает в аварийном режиме", QColor(128, 0, 0),
         QColor(255, 0, 0)},
    };
    const QMetaEnum status = QMetaEnum::fromType<StateObject::Status>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The byte goes in through CStateObject because codes such as 33 or 0x45 have no
        // enumerator to construct from.
        const StateObject state(CStateObject(static_cast<std::uint8_t>(c.code)));
        EXPECT_EQ(state.code(), c.code);
        EXPECT_EQ(state.name(), u(c.name));
        EXPECT_EQ(state.shortName(), u(c.shortName));
        EXPECT_EQ(state.largeName(), u(c.largeName));
        EXPECT_EQ(state.colorBack(), c.back);
        EXPECT_EQ(state.colorFront(), c.front);
        EXPECT_EQ(state.colorFront().alpha(), 255);
        // Only named codes can be checked against the meta-enum. For them, building from the
        // enumerator must give the same state as building from the raw byte.
        if (c.key) {
            EXPECT_STREQ(status.valueToKey(c.code), c.key);
            EXPECT_EQ(StateObject(static_cast<StateObject::Status>(c.code)), state);
        }
    }
    // The eight keys are codes 0 to 7. A new enumerator fails here until the table has a row for
    // it and the count is raised.
    EXPECT_EQ(status.keyCount(), 8);
}

TEST(StateObjectTest, Construction)
{
    EXPECT_EQ(StateObject().code(), 0);
    EXPECT_EQ(StateObject(CStateObjectBase::StateAlarm).code(), 5);
    // The error state fills the whole byte, so code() must return it unsigned and unmasked: 255,
    // not -1 or 31.
    EXPECT_EQ(StateObject(CStateObjectBase::StateError).code(), 255);
    EXPECT_EQ(StateObject(CStateObject(0x41)).toCStateObject().m_State, 0x41);
    StateObject s;
    // One object is reassigned from each of the three source types in turn. The last one shows
    // that flags survive assignment: 0x42 stays 0x42 and is not reduced to 2.
    s = StateObject::Blocked;
    EXPECT_EQ(s.code(), 3);
    s = CStateObjectBase::StateRefusal;
    EXPECT_EQ(s.code(), 7);
    s = CStateObject(0x42);
    EXPECT_EQ(s.code(), 0x42);
}

TEST(StateObjectTest, ComparisonsTakeTheWholeByte)
{
    EXPECT_EQ(StateObject(StateObject::Normal), StateObject(CStateObject(1)));
    // Byte 33 shows the same name and colours as Normal, yet it is a different value because
    // equality includes the flag bits. Code that only wants the row must not rely on ==.
    EXPECT_NE(StateObject(CStateObject(33)), StateObject(StateObject::Normal));
    EXPECT_TRUE(StateObject(StateObject::Normal) == CStateObject(1));
    EXPECT_TRUE(StateObject(StateObject::Normal) != CStateObject(33));
    EXPECT_TRUE(StateObject(StateObject::Emergency) == StateObject::Emergency);
    EXPECT_TRUE(StateObject(StateObject::Emergency) != StateObject::Normal);
}

TEST(StateObjectTest, Views)
{
    const StateObject normal(StateObject::Normal);
    // The expected texts come from the accessors, so this table checks only which text a view
    // selects; TableOfStates checks the wording. Views 2, 3 and 6 give the short name, 4 the large
    // one, and numbers outside the known views fall back to the plain name. The large name of
    // Normal has 41 characters, so it escapes the cut tested below.
    const struct {
        int view;
        QString text;
    } cases[] = {
        {1, normal.name()},      {2, normal.shortName()}, {3, normal.shortName()}, {4, normal.largeName()},
        {5, normal.name()},      {6, normal.shortName()}, {0, normal.name()},      {8, normal.name()},
        {-1, normal.name()}, // the default view of the MFC layer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(normal.toString(CStateObjectBase::EStateView(c.view)), c.text);
    }
    // The MFC layer's text is cut to its buffer: the long name of Undefined is longer.
    const StateObject undefined(StateObject::Undefined);
    const QString cut = undefined.toString(CStateObjectBase::ViewLargeName);
    // The large name of Undefined has 59 characters. A result of 49 or 50 is accepted, and it must
    // be an exact beginning of the full text, so only the tail may be lost.
    EXPECT_LE(cut.size(), 50);
    EXPECT_GE(cut.size(), 49);
    EXPECT_TRUE(undefined.largeName().startsWith(cut));
    EXPECT_GT(undefined.largeName().size(), 50);
}

TEST(StateObjectTest, VariantsAndTheListOfStates)
{
    EXPECT_EQ(StateObject::fromVariant(QVariant()), StateObject(StateObject::Unknown));
    EXPECT_EQ(StateObject::fromVariant(StateObject(StateObject::Blocked).toVariant()), StateObject(StateObject::Blocked));
    // Only a variant that holds a StateObject is read. A key name or a plain number is not
    // converted, even when it would match a state, and gives Unknown just as an empty variant
    // does.
    EXPECT_EQ(StateObject::fromVariant(QVariant(QStringLiteral("Blocked"))), StateObject(StateObject::Unknown));
    EXPECT_EQ(StateObject::fromVariant(QVariant(5)), StateObject(StateObject::Unknown));
    // The state turns into a variant implicitly here, and the flag bits must come back with it:
    // 0x45, not 5.
    const QVariant v = StateObject(CStateObject(0x45));
    EXPECT_EQ(v.userType(), QMetaType::type("StateObject"));
    EXPECT_EQ(StateObject::fromVariant(v).code(), 0x45);

    const QList<StateObject>& states = StateObject::states();
    // The loop indexes eight entries, so a wrong size has to stop the test before it reads past
    // the end.
    ASSERT_EQ(states.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(states[i].code(), i);
    // Comparing addresses shows that repeated calls hand out the same list and not a fresh copy.
    EXPECT_EQ(&StateObject::states(), &states);
}
