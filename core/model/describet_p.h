#pragma once
// The definitions of DescribeT's members that read the record (describet.h). A kind's source
// includes this after its record classes, gives its texts (model::kindTexts<Self>), then
// instantiates DescribeT once for the kind:
//
//     template <>
//     const model::KindTexts model::kindTexts<DescribeComplex>{kNull, __FILE__, __LINE__};
//     template class DescribeT<DescribeComplex, CDescribeOfComplex, ...>;
//
// A null handle's log line names that file and line and the accessor of the kind's class.
#include "core/model/describet.h"
#include "core/model/handlefields_p.h"
#include "core/types/corelog.h"

#include <QByteArray>

namespace model {
// The null-handle text of a kind, and the place its log lines name.
struct KindTexts {
    const char* null;
    const char* file;
    int line;
};
template <class Self>
extern const KindTexts kindTexts;
} // namespace model

#define ULVO_DESCRIBE_T template <class Self, class Record, Describe::TypeDescribe Kind, unsigned Fields>
#define ULVO_DESCRIBE_T_CLASS DescribeT<Self, Record, Kind, Fields>

ULVO_DESCRIBE_T
ULVO_DESCRIBE_T_CLASS::DescribeT(Record* describe) : Describe(describe)
{
}

ULVO_DESCRIBE_T
Self& ULVO_DESCRIBE_T_CLASS::operator=(Record* describe)
{
    Describe::operator=(describe);
    return static_cast<Self&>(*this);
}

ULVO_DESCRIBE_T
Record* ULVO_DESCRIBE_T_CLASS::ptr() const
{
    return static_cast<Record*>(Describe::ptr());
}

ULVO_DESCRIBE_T
const char* ULVO_DESCRIBE_T_CLASS::nullText()
{
    return model::kindTexts<Self>.null;
}

ULVO_DESCRIBE_T
Record* ULVO_DESCRIBE_T_CLASS::record(const char* member) const
{
    Record* r = ptr();
    if (!r) {
        const model::KindTexts& texts = model::kindTexts<Self>;
        const QByteArray function = QByteArray(Self::staticMetaObject.className()) + "::" + member;
        checkDescribePtr(r, texts.null, texts.file, texts.line, function.constData());
    }
    return r;
}

ULVO_DESCRIBE_T
template <auto field>
QString ULVO_DESCRIBE_T_CLASS::text(const char* member) const
{
    const Record* r = record(member);
    return r ? model::fields::readText(r->*field) : QString::fromLatin1(nullText());
}

ULVO_DESCRIBE_T
template <auto field>
void ULVO_DESCRIBE_T_CLASS::setText(const char* member, const QString& text)
{
    if (Record* r = record(member))
        model::fields::writeText(r->*field, text);
}

ULVO_DESCRIBE_T
template <auto field>
const char* ULVO_DESCRIBE_T_CLASS::raw(const char* member) const
{
    const Record* r = record(member);
    return r ? r->*field : nullText();
}

ULVO_DESCRIBE_T
template <class T, auto field>
T ULVO_DESCRIBE_T_CLASS::value(const char* member, const T& fallback) const
{
    const Record* r = record(member);
    return r ? T(r->*field) : fallback;
}

ULVO_DESCRIBE_T
template <auto field, class V>
void ULVO_DESCRIBE_T_CLASS::setValue(const char* member, const V& value)
{
    if (Record* r = record(member))
        r->*field = value;
}

// Each accessor's body also stands under its field's condition: the constraint keeps the accessor
// from a kind without the field, and the condition keeps clang (14) from reading the body when
// the kind is instantiated whole.
#define ULVO_HAS(field) ((Fields & model::field) != 0)

ULVO_DESCRIBE_T
QString ULVO_DESCRIBE_T_CLASS::name() const requires ULVO_HAS(NameField)
{
    if constexpr (ULVO_HAS(NameField))
        return text<&Record::name>("name");
    else
        return {};
}

ULVO_DESCRIBE_T
void ULVO_DESCRIBE_T_CLASS::setName(const QString& name) requires ULVO_HAS(NameField)
{
    if constexpr (ULVO_HAS(NameField))
        setText<&Record::name>("setName", name);
}

ULVO_DESCRIBE_T
const char* ULVO_DESCRIBE_T_CLASS::rawName() const requires ULVO_HAS(NameField)
{
    if constexpr (ULVO_HAS(NameField))
        return raw<&Record::name>("rawName");
    else
        return {};
}

ULVO_DESCRIBE_T
QString ULVO_DESCRIBE_T_CLASS::options() const requires ULVO_HAS(OptionsField)
{
    if constexpr (ULVO_HAS(OptionsField))
        return text<&Record::options>("options");
    else
        return {};
}

ULVO_DESCRIBE_T
void ULVO_DESCRIBE_T_CLASS::setOptions(const QString& options) requires ULVO_HAS(OptionsField)
{
    if constexpr (ULVO_HAS(OptionsField))
        setText<&Record::options>("setOptions", options);
}

ULVO_DESCRIBE_T
const char* ULVO_DESCRIBE_T_CLASS::rawOptions() const requires ULVO_HAS(OptionsField)
{
    if constexpr (ULVO_HAS(OptionsField))
        return raw<&Record::options>("rawOptions");
    else
        return {};
}

ULVO_DESCRIBE_T
GID_Par ULVO_DESCRIBE_T_CLASS::gidDiagParameter() const requires ULVO_HAS(DiagParameterField)
{
    if constexpr (ULVO_HAS(DiagParameterField))
        return value<GID_Par, &Record::gidDiagParameter>("gidDiagParameter");
    else
        return {};
}

ULVO_DESCRIBE_T
void ULVO_DESCRIBE_T_CLASS::setGidDiagParameter(const GID_Par& parameter) requires ULVO_HAS(DiagParameterField)
{
    if constexpr (ULVO_HAS(DiagParameterField))
        setValue<&Record::gidDiagParameter>("setGidDiagParameter", parameter.toCGID_Par());
}

#undef ULVO_HAS
#undef ULVO_DESCRIBE_T_CLASS
#undef ULVO_DESCRIBE_T
