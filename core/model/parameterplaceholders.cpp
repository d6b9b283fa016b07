// The placeholder records that stand for parameters that cannot be found, one per type. Each is a
// parameter copy made on first use and kept until the library is unloaded; the library's start-up
// touches all four (core/types/librarystartup.cpp), so they exist before other threads ask.
#include "core/model/describeparameterdummy.h"

namespace {

// Builds one record with the given type and texts. The literals are decoded as UTF-8, so they must
// reach the compiled program in that encoding for the Cyrillic names to come out right.
DescribeParameterDummy makePlaceholder(DescribeParameter::Type type, const char* name, const char* shortName,
                                       const char* units)
{
    DescribeParameterDummy record;
    record.setType(type);
    record.setName(QString::fromUtf8(name));
    record.setShortName(QString::fromUtf8(shortName));
    record.setUnits(QString::fromUtf8(units));
    return record;
}

} // namespace

DescribeParameter DescribeParameter::getNullAnalogDescribe()
{
    // A function-local static is built once, even when several threads arrive together. Each later
    // call returns the same record, and isNullDescribe relies on that fixed address.
    static const DescribeParameterDummy record = makePlaceholder(
        Type::Analog, "Аналоговый параметр не существует.", "А.Парам.НеСуществует", "?");
    // The handle takes a mutable pointer, hence the cast. All callers share the one record behind
    // it, so nothing may be written through the handle.
    return DescribeParameter(const_cast<CDescribeOfParameter*>(&record.obj()));
}

DescribeParameter DescribeParameter::getNullDiscreteDescribe()
{
    static const DescribeParameterDummy record =
        makePlaceholder(Type::Discrete, "Дискретный параметр не существует.", "Д.Парам.НеСуществует", "");
    return DescribeParameter(const_cast<CDescribeOfParameter*>(&record.obj()));
}

DescribeParameter DescribeParameter::getNullOutflowDescribe()
{
    static const DescribeParameterDummy record =
        makePlaceholder(Type::Outflow, "Стоковый параметр не существует.", "Сток.Парам.НеСуществует", "");
    return DescribeParameter(const_cast<CDescribeOfParameter*>(&record.obj()));
}

DescribeParameter DescribeParameter::getNullStringDescribe()
{
    static const DescribeParameterDummy record =
        makePlaceholder(Type::String, "Строковый параметр не существует.", "Строк.Парам.НеСуществует", "");
    return DescribeParameter(const_cast<CDescribeOfParameter*>(&record.obj()));
}

// Chooses the placeholder by type. A code outside the listed types has no placeholder and gives a
// null handle.
DescribeParameter DescribeParameter::getNullDescribe(Type type)
{
    switch (type) {
    case Type::Analog: return getNullAnalogDescribe();
    case Type::Discrete:
    // A parameter of unknown type is shown as a missing discrete one.
    case Type::UnknownType: return getNullDiscreteDescribe();
    case Type::Outflow: return getNullOutflowDescribe();
    case Type::String: return getNullStringDescribe();
    default: return DescribeParameter();
    }
}

// Recognises a placeholder by its address, not by its texts: a copy of a placeholder, or a real
// parameter with the same name, answers false. A null handle answers true.
bool DescribeParameter::isNullDescribe(const DescribeParameter& describe)
{
    CDescribeOfParameter* record = describe.ptr();
    if (!record)
        return true;
    // Only the placeholder of the record's own type can match. With an unlisted type code the
    // placeholder handle is null, differs from the record, and the answer is false.
    const DescribeParameter placeholder = getNullDescribe(static_cast<Type>(record->type));
    return placeholder.ptr() == record;
}
