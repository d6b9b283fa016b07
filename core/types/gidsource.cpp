#include "core/types/gidsource.h"

namespace {

enum class Kind { None, Parameter, Input, Algorithm, Other };

Kind kindOf(const QVariant& source)
{
    if (!source.isValid())
        return Kind::None;
    const int type = source.userType();
    if (type == qMetaTypeId<GID_Par>())
        return Kind::Parameter;
    if (type == qMetaTypeId<GID_Input>())
        return Kind::Input;
    if (type == qMetaTypeId<GID_Algorithm>())
        return Kind::Algorithm;
    return Kind::Other;
}

} // namespace

GID_Source& GID_Source::operator=(const GID_Par& parameter)
{
    source_ = parameter.toVariant();
    return *this;
}

GID_Source& GID_Source::operator=(const GID_Input& input)
{
    source_ = input.toVariant();
    return *this;
}

GID_Source& GID_Source::operator=(const GID_Algorithm& algorithm)
{
    source_ = algorithm.toVariant();
    return *this;
}

bool GID_Source::isParameter() const { return kindOf(source_) == Kind::Parameter; }

bool GID_Source::isInput() const { return kindOf(source_) == Kind::Input; }

bool GID_Source::isAlgorithm() const { return kindOf(source_) == Kind::Algorithm; }

GID_Par GID_Source::gidParameter() const { return isParameter() ? source_.value<GID_Par>() : GID_Par(); }

GID_Input GID_Source::gidInput() const { return isInput() ? source_.value<GID_Input>() : GID_Input(); }

GID_Algorithm GID_Source::gidAlgorithm() const
{
    return isAlgorithm() ? source_.value<GID_Algorithm>() : GID_Algorithm();
}

bool GID_Source::isEmpty() const
{
    switch (kindOf(source_)) {
    case Kind::Parameter: return gidParameter().isEmpty();
    case Kind::Input: return gidInput().isEmpty();
    case Kind::Algorithm: return gidAlgorithm().isEmpty();
    case Kind::None:
    case Kind::Other: break;
    }
    return true;
}

std::uint32_t GID_Source::toUINT() const
{
    switch (kindOf(source_)) {
    case Kind::None: return 0;
    case Kind::Parameter: return gidParameter().toUINT();
    case Kind::Input: return gidInput().toUINT();
    case Kind::Algorithm: return gidAlgorithm().toUINT();
    case Kind::Other: break;
    }
    return 0xFFFFFFFFu;
}

std::uint32_t GID_Source::toNormUINT() const
{
    switch (kindOf(source_)) {
    case Kind::None: return 0;
    case Kind::Parameter: return gidParameter().toNormUINT();
    case Kind::Input: return gidInput().toNormUINT();
    case Kind::Algorithm: return gidAlgorithm().toUINT();
    case Kind::Other: break;
    }
    return 0xFFFFFFFFu;
}

QString GID_Source::toString() const
{
    switch (kindOf(source_)) {
    case Kind::None: return QStringLiteral("null");
    case Kind::Parameter: return QStringLiteral("source: parameter %1").arg(gidParameter().toString());
    case Kind::Input: return QStringLiteral("source: input %1").arg(gidInput().toString());
    case Kind::Algorithm: return QStringLiteral("source: algorithm %1").arg(gidAlgorithm().toString());
    case Kind::Other: break;
    }
    return QStringLiteral("unknown source");
}

QVariant GID_Source::toVariant() const { return QVariant::fromValue(*this); }

bool GID_Source::operator==(const GID_Source& other) const
{
    const Kind kind = kindOf(source_);
    if (kind != kindOf(other.source_))
        return false;
    switch (kind) {
    case Kind::None: return true;
    case Kind::Parameter: return gidParameter() == other.gidParameter();
    case Kind::Input: return gidInput() == other.gidInput();
    case Kind::Algorithm: return gidAlgorithm() == other.gidAlgorithm();
    case Kind::Other: break;
    }
    return source_ == other.source_;
}
