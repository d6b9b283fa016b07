// The border algorithm view.
#include "core/model/borderalgorithm.h"

#include <QObject>

namespace {

// What the entries of a null object read as.
const CPropertyAnalogParameter::CAlgorithm& zeros()
{
    // Static, because the accessors return references into it that must stay valid after they
    // return.
    static const CPropertyAnalogParameter::CAlgorithm none{};
    return none;
}

const char* text(BorderAlgorithm::Type type)
{
    switch (type) {
    case BorderAlgorithm::Type::Nothing: return "No algorithm";
    case BorderAlgorithm::Type::Delay: return "Delay algorithm";
    case BorderAlgorithm::Type::Step: return "Step algorithm";
    case BorderAlgorithm::Type::Hysteresis: return "Hysteresis algorithm";
    default: return "Unknown algorithm";
    }
}

} // namespace

BorderAlgorithm::Type BorderAlgorithm::type() const
{
    if (!algorithm_)
        return Type::UnknownType;
    const std::int32_t word = algorithm_->type;
    // Only 0 to 3 are cast to the enumeration. A stored 4 or -1 reads as UnknownType, while the
    // word in the record stays as it is.
    return word >= 0 && word <= 3 ? static_cast<Type>(word) : Type::UnknownType;
}

void BorderAlgorithm::setType(const Type& type)
{
    // On a null object the call does nothing. Otherwise the value is stored without a range check.
    if (algorithm_)
        algorithm_->type = static_cast<std::int32_t>(type);
}

bool BorderAlgorithm::hasAlgorithm() const
{
    // Nothing and UnknownType both answer false, so a null object has no algorithm either.
    const Type t = type();
    return t == Type::Delay || t == Type::Step || t == Type::Hysteresis;
}

const CPropertyAnalogParameter::CAlgorithmDelay& BorderAlgorithm::delay() const
{
    // The stored type is not consulted, so callers check type() first. A null object reads as
    // zeros.
    return (algorithm_ ? *algorithm_ : zeros()).delay;
}

const CPropertyAnalogParameter::CAlgorithmStep& BorderAlgorithm::step() const
{
    return (algorithm_ ? *algorithm_ : zeros()).step;
}

const CPropertyAnalogParameter::CAlgorithmHysteresis& BorderAlgorithm::hysteresis() const
{
    return (algorithm_ ? *algorithm_ : zeros()).hysteresis;
}

QString BorderAlgorithm::typeToString(const Type& type)
{
    return QString::fromLatin1(text(type));
}

QString BorderAlgorithm::typeToStringTr(const Type& type)
{
    // The text is looked up at run time in the QObject context, and the English wording comes back
    // when no translation is found.
    return QObject::tr(text(type));
}
