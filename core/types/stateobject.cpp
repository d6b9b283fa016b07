#include "core/types/stateobject.h"

#include "core/types/stringconvert.h"

#include <cstring>

namespace {

QString text(const char* field, std::size_t size)
{
    return TextCodecWindows1251::instance()->toUnicode(field, static_cast<int>(strnlen(field, size)));
}

// A colour word with red in the low byte.
QColor color(std::uint32_t word)
{
    return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF), static_cast<int>((word >> 16) & 0xFF));
}

} // namespace

QString StateObject::name() const
{
    const auto& p = toCStateObject().Property();
    return text(p.m_Name, sizeof p.m_Name);
}

QString StateObject::shortName() const
{
    const auto& p = toCStateObject().Property();
    return text(p.m_ShortName, sizeof p.m_ShortName);
}

QString StateObject::largeName() const
{
    const auto& p = toCStateObject().Property();
    return text(p.m_LargeName, sizeof p.m_LargeName);
}

QColor StateObject::colorBack() const { return color(toCStateObject().Property().m_BackColor); }

QColor StateObject::colorFront() const { return color(toCStateObject().Property().m_FrontColor); }

QString StateObject::toString(CStateObjectBase::EStateView view) const
{
    CString out;
    toCStateObject().String(out, view);
    return TextCodecWindows1251::instance()->toUnicode(out.GetString(), out.GetLength());
}

QVariant StateObject::toVariant() const { return QVariant::fromValue(*this); }

StateObject StateObject::fromVariant(const QVariant& variant)
{
    const int type = qMetaTypeId<StateObject>();
    if (variant.userType() == type)
        return variant.value<StateObject>();
    QVariant copy = variant;
    if (copy.isValid() && copy.convert(type))
        return copy.value<StateObject>();
    return StateObject(Unknown);
}

const QList<StateObject>& StateObject::states()
{
    static const QList<StateObject> list = {Unknown, Normal, Reserve, Blocked, Preemergency, Emergency, Undefined, Refusal};
    return list;
}
