#pragma once
// Small helpers of the object model: the fixed-size 8-bit texts of records and property blocks,
// the names of a gadget's own properties, and the keys of the kinds' enumerations.
#include "core/types/stringconvert.h"
#include "runtime/basetypes/elements.h"

#include <QList>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string_view>

namespace model::detail {

// The text of a field of `size` bytes, up to its terminator (a field without one is read to its
// end), decoded from Windows-1251.
inline QString fieldText(const char* field, std::size_t size)
{
    const std::string_view text = ::fieldText(field, size);
    return TextCodecWindows1251::instance()->toUnicode(text.data(), static_cast<int>(text.size()));
}

template <std::size_t N>
QString fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

// Stores `text` encoded in Windows-1251 into a field, cut to `limit` bytes and terminated (the
// field holds at least limit + 1 bytes).
inline void storeText(char* field, int limit, const QString& text)
{
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    CharXCopy(field, bytes.constData(), limit);
}

template <std::size_t N>
void storeText(char (&field)[N], const QString& text)
{
    storeText(field, static_cast<int>(N) - 1, text);
}

// The names of the gadget properties that `meta` itself declares, in declaration order.
inline QStringList ownPropertyNames(const QMetaObject& meta)
{
    QStringList names;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

// The key of a value of a Q_ENUM enumeration ("Analog", "Server", ...); empty for a value that
// is no key.
template <class E>
QString enumKey(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// The keys of the values, in their order.
template <class E>
QStringList enumKeys(const QList<E>& values)
{
    QStringList out;
    for (const E value : values)
        out << enumKey(value);
    return out;
}

} // namespace model::detail
