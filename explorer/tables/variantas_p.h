#pragma once
// The delegates' one conversion of a cell value to the field's type: a variant of the type's
// registered meta-type gives its value; any other variant is converted by the platform; a failed
// conversion gives the type's zero value (an enumeration also takes a plain integer).
#include <QVariant>

#include <type_traits>

namespace tables {

template <class T>
T variantAs(const QVariant& value)
{
    const int id = qMetaTypeId<T>();
    if (value.userType() == id)
        return value.value<T>();
    QVariant copy(value);
    if (copy.isValid() && copy.convert(id))
        return copy.value<T>();
    if constexpr (std::is_enum_v<T>) {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (ok)
            return T(number);
    }
    return T{};
}

} // namespace tables
