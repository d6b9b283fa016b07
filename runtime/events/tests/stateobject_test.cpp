// The state byte and the fixed table of state properties.
#include "runtime/events/stateobject.h"

#include "runtime/events/tests/textsettings.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace testing_events;

namespace {
// Red is the low byte, as in the table: rgb(255, 255, 0) is 0x0000FFFF.
std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }
} // namespace

TEST(StateObject, TableOfStates)
{
    // The expected texts are written out here instead of being read from the table, so a changed
    // name or colour has to be changed in both places.
    struct Row {
        int code;
        const char* name;
        const char* shortName;
        const char* largeName;
        std::uint32_t back;
        std::uint32_t front;
    } rows[] = {
        {0, "Неизвестное состояние", "Er", "Cостояние,которое системе не известно", rgb(128, 128, 128), rgb(192, 192, 192)},
        {1, "Нормальное состояние", "Н", "Оборудование работает в нормальном режиме", rgb(0, 128, 0), rgb(0, 255, 0)},
        {2, "Работа на резерве", "Р", "Работа на резервном оборудовании", rgb(0, 0, 128), rgb(0, 0, 255)},
        {3, "Сигнал заблокирован", "Б", "Сигнал заблокирован оператором УЛВО", rgb(192, 192, 192), rgb(255, 255, 255)},
        {4, "Предупредительное состояние", "П", "Оборудование работает в режиме, близком к аварийному", rgb(128, 128, 0), rgb(255, 255, 0)},
        {5, "Аварийное состояние", "А", "Оборудование работает в аварийном режиме", rgb(128, 0, 0), rgb(255, 0, 0)},
        {6, "Неопределенное состояние", "?", "Совокупность сигналов дает невозможную комбинацию состояний", rgb(0, 128, 128), rgb(0, 255, 255)},
        {7, "Отказ канала измерения", "#", "Контрольно-измерительное оборудование вышло из строя.", rgb(128, 0, 128), rgb(255, 0, 255)},
        {255, "Недопустимое состояние", "Ошибка", "Код состояния не описан или лежит за пределами описанных состояний", rgb(128, 128, 128), rgb(0, 0, 0)},
    };
    for (const Row& r : rows) {
        // The error row is reached by its pointer, because a state keeps only five code bits and
        // 255 would be masked to 31.
        const auto& p = r.code == 255 ? *CStateObject::CProperty::spErrorProperty
                                      : CStateObject(static_cast<std::uint8_t>(r.code)).Property();
        EXPECT_EQ(p.m_Code, r.code);
        // The stored texts are Windows-1251, so they are converted before they are compared with
        // these literals.
        EXPECT_EQ(utf8(p.m_Name), r.name);
        EXPECT_EQ(utf8(p.m_ShortName), r.shortName);
        EXPECT_EQ(utf8(p.m_LargeName), r.largeName);
        EXPECT_EQ(p.m_BackColor, r.back) << r.code;
        EXPECT_EQ(p.m_FrontColor, r.front) << r.code;
    }
    EXPECT_EQ(CStateObject::CProperty::spErrorProperty, CStateObject::CProperty::spProperties + CStateObject::CProperty::suiCount);
    EXPECT_EQ(CStateObject::CProperty::GetCountState(), 8);
}

TEST(StateObject, CodeIsTheLowFiveBits)
{
    // 0x25 is flag 0x20 with code 5, and 0xE1 is all three flags with code 1; the flags must not
    // influence the row.
    EXPECT_EQ(utf8(CStateObject(0x25).Property().m_Name), "Аварийное состояние");
    EXPECT_EQ(utf8(CStateObject(0xE1).Property().m_Name), "Нормальное состояние");
    // Comparing addresses shows that each code from 8 to 31 yields the one shared error row, even
    // with a flag set.
    for (int code = 8; code < 32; ++code)
        EXPECT_EQ(&CStateObject(static_cast<std::uint8_t>(code | 0x40)).Property(), CStateObject::CProperty::spErrorProperty);
    // 0x65 holds flags 0x60 and code 5. Setting code 1 replaces the low five bits only, which
    // leaves 0x61.
    CStateObject s(0x65);
    s.SetCode(1);
    EXPECT_EQ(std::uint8_t(s), 0x61);
    EXPECT_EQ(CStateObject().Code(), 1);
    EXPECT_TRUE(CStateObject(0).IsNoValue());
    // 0x23 is code 3 with a flag, so the test for no value looks at the code alone.
    EXPECT_TRUE(CStateObject(0x23).IsNoValue());
    EXPECT_TRUE(CStateObject(7).IsNoValue());
    EXPECT_FALSE(CStateObject(5).IsNoValue());
}

TEST(StateObject, ViewsChooseTheName)
{
    // Bit 2 wins over the others, so 2, 3 and 6 give the short name. Bit 4 counts only without bit
    // 1, so 4 gives the large name and 5 the name. Views 0 and 16 have no known bit and give the
    // name.
    struct Case {
        int view;
        const char* text;
    } cases[] = {
        {-1, "Аварийное состояние"},
        {0, "Аварийное состояние"},
        {1, "Аварийное состояние"},
        {2, "А"},
        {3, "А"},
        {4, "Оборудование работает в аварийном режиме"},
        {5, "Аварийное состояние"},
        {6, "А"},
        {16, "Аварийное состояние"},
    };
    for (const Case& c : cases) {
        std::ostringstream s;
        CStateObject(5).Stream(s, c.view);
        EXPECT_EQ(utf8(s.str()), c.text) << c.view;
        // The longest text here has 40 characters, below the limit of String, so both outputs must
        // agree.
        CString out;
        EXPECT_EQ(utf8(CStateObject(5).String(out, c.view).view()), c.text) << c.view;
    }
    // The holder saves the settings when it is constructed, so it has to be declared before the
    // default view is changed; it restores them when the test ends.
    const KeepTextSettings keep;
    CStateObject::DefaultStateView = CStateObject::ViewShortName;
    CString out;
    EXPECT_EQ(utf8(CStateObject(5).String(out).view()), "А");
}

TEST(StateObject, StringKeepsFortyNineCharacters)
{
    CString out;
    // The large name of code 6 has 59 characters, so the last ten are cut.
    CStateObject(6).String(out, CStateObject::ViewLargeName);
    EXPECT_EQ(out.GetLength(), 49);
    // The cut is made on the Windows-1251 text, where one character is one byte; substr on UTF-8
    // would count two bytes for each Cyrillic letter.
    EXPECT_EQ(out.toStdString(), cp("Совокупность сигналов дает невозможную комбинацию состояний").substr(0, 49));
}

TEST(StateObject, PropertyEqualityIgnoresTheCode)
{
    CStateObject::CProperty a = CStateObject(4).Property();
    // The fields of b are indeterminate until Copy assigns the whole row, so nothing may read them
    // earlier.
    CStateObject::CProperty b;
    b.Copy(a);
    EXPECT_TRUE(b.IsEqual(a));
    b.m_Code = 9;
    EXPECT_TRUE(b.IsEqual(a));
    // Flipping a single colour bit is enough to make the rows unequal.
    b.m_BackColor ^= 1;
    EXPECT_FALSE(b.IsEqual(a));
    EXPECT_FALSE(CStateObject(4).Property().IsEqual(CStateObject(5).Property()));
    EXPECT_EQ(CStateObject::CProperty::Read(), 1);
    EXPECT_EQ(CStateObject::CProperty::Update(), 1);
}
