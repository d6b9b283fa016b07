/*
 * Turns a state byte into a row of a constant table of names and colours, or into text. Property
 * masks the byte to its code and picks the row, and viewText then chooses one of the three names
 * in that row; Stream and String both take this path. The rows are built at compile time and never
 * change, while DefaultStateView is a mutable setting for the whole process, read whenever a view
 * of -1 is passed.
 */
#include "runtime/events/stateobject.h"

#include "runtime/basetypes/elements.h"
#include "runtime/cp1251literal.h"

#include <array>
#include <cstring>
#include <ostream>

namespace {

using runtime::detail::cp1251Into;
using CProperty = CStateObjectBase::CProperty;

// Shifts bind tighter than |, so red lands in the low byte: rgb(128, 128, 0) is 0x00008080.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

consteval CProperty row(std::uint8_t code, const char8_t* name, const char8_t* shortName, const char8_t* largeName,
                        std::uint32_t back, std::uint32_t front)
{
    // The braces zero the whole row first, so text bytes that no name fills still have a defined
    // value, which a constexpr table needs.
    CProperty p{};
    p.m_Code = code;
    cp1251Into(name, p.m_Name, sizeof p.m_Name);
    cp1251Into(shortName, p.m_ShortName, sizeof p.m_ShortName);
    cp1251Into(largeName, p.m_LargeName, sizeof p.m_LargeName);
    p.m_BackColor = back;
    p.m_FrontColor = front;
    return p;
}

// The position of a row must equal its code for 0 to 7, because Property indexes the table
// directly. The error row sits at index 8 although its code is 255, so a new state also changes
// suiCount, the offset of spErrorProperty and GetCountState.
constexpr std::array<CProperty, 9> kRows = {
    row(0, u8"Неизвестное состояние", u8"Er", u8"Cостояние,которое системе не известно", rgb(128, 128, 128),
        rgb(192, 192, 192)),
    row(1, u8"Нормальное состояние", u8"Н", u8"Оборудование работает в нормальном режиме", rgb(0, 128, 0),
        rgb(0, 255, 0)),
    row(2, u8"Работа на резерве", u8"Р", u8"Работа на резервном оборудовании", rgb(0, 0, 128), rgb(0, 0, 255)),
    row(3, u8"Сигнал заблокирован", u8"Б", u8"Сигнал заблокирован оператором УЛВО", rgb(192, 192, 192),
        rgb(255, 255, 255)),
    row(4, u8"Предупредительное состояние", u8"П", u8"Оборудование работает в режиме, близком к аварийному",
        rgb(128, 128, 0), rgb(255, 255, 0)),
    row(5, u8"Аварийное состояние", u8"А", u8"Оборудование работает в аварийном режиме", rgb(128, 0, 0),
        rgb(255, 0, 0)),
    row(6, u8"Неопределенное состояние", u8"?", u8"Совокупность сигналов дает невозможную комбинацию состояний",
        rgb(0, 128, 128), rgb(0, 255, 255)),
    row(7, u8"Отказ канала измерения", u8"#", u8"Контрольно-измерительное оборудование вышло из строя.",
        rgb(128, 0, 128), rgb(255, 0, 255)),
    row(255, u8"Недопустимое состояние", u8"Ошибка",
        u8"Код состояния не описан или лежит за пределами описанных состояний", rgb(128, 128, 128), rgb(0, 0, 0)),
};

// The text of the view as a zero-terminated field of the row.
const char* viewText(const CProperty& p, int view)
{
    // This must precede the bit tests: -1 has all bits set and would otherwise always choose the
    // short name.
    if (view == -1)
        view = CStateObjectBase::DefaultStateView;
    if (view & CStateObjectBase::ViewShortName)
        return p.m_ShortName;
    // View 5 has the name bit as well and so falls through to the name, as do views 0 and 16,
    // which have none of the three bits.
    if (!(view & CStateObjectBase::ViewName) && (view & CStateObjectBase::ViewLargeName))
        return p.m_LargeName;
    return p.m_Name;
}

} // namespace

const CProperty* const CProperty::spProperties = kRows.data();
const unsigned CProperty::suiCount = 8;
const CProperty* const CProperty::spErrorProperty = kRows.data() + 8;

CStateObjectBase::EStateView CStateObjectBase::DefaultStateView = CStateObjectBase::ViewName;

bool CProperty::IsEqual(const CProperty& other) const
{
    // strncmp stops at the terminator, so bytes behind it do not affect equality.
    return std::strncmp(m_Name, other.m_Name, sizeof m_Name) == 0 &&
           std::strncmp(m_ShortName, other.m_ShortName, sizeof m_ShortName) == 0 &&
           std::strncmp(m_LargeName, other.m_LargeName, sizeof m_LargeName) == 0 && m_BackColor == other.m_BackColor &&
           m_FrontColor == other.m_FrontColor;
}

const CProperty& CStateObject::Property() const
{
    // The mask limits the code to 0 to 31: 0x25 gives row 5, while 0x48 gives code 8 and the error
    // row.
    const unsigned code = Code();
    return code < CProperty::suiCount ? CProperty::spProperties[code] : *CProperty::spErrorProperty;
}

std::ostream& CStateObject::Stream(std::ostream& out, int view) const
{
    return out << viewText(Property(), view);
}

CString& CStateObject::String(CString& out, int view) const
{
    // The text of a buffer of 50 characters.
    out = CString(std::string(fieldText(viewText(Property(), view), 49)));
    return out;
}
