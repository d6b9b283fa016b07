/*
 * Opens the list whose identifier the given module supplies, and filters its inputs by asking each
 * one whether it is of the wanted kind.
 */
#include "core/lists/describeinputlist.h"

using IL = DescribeInputList;

IL::FilterByType::FilterByType(const DescribeInput::Type& type, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), type_(type)
{
}

bool IL::FilterByType::accepts(const Describe& describe) const
{
    const DescribeInput input(describe);
    // The input is asked through its own predicates instead of comparing a type value with type_.
    switch (type_) {
    case DescribeInput::Type::AnalogInput:
        return input.isAnalogInput();
    case DescribeInput::Type::AnalogOutput:
        return input.isAnalogOutput();
    case DescribeInput::Type::DiscreteInput:
        return input.isDiscreteInput();
    case DescribeInput::Type::DiscreteOutput:
        return input.isDiscreteOutput();
    // These two leave the switch and end at the final false, as would a value outside the
    // enumeration.
    case DescribeInput::Type::StringInput:
    case DescribeInput::Type::UnknownType:
        break;
    }
    return false;
}

bool IL::FilterByType::isEqual(const AbstractFilterDescibeList* other) const
{
    // The cast is valid only once sameClass has agreed.
    return sameClass(other) && static_cast<const FilterByType*>(other)->type_ == type_;
}

IL::DescribeInputList(const DescribeModule& module, const CFilterUINT& filter)
    : DescribeListT(module.gidListInput(), filter)
{
}

IL::DescribeInputList(const DescribeModule& module, AbstractFilterDescibeList* filter)
    : DescribeListT(module.gidListInput(), filter)
{
}

IL::~DescribeInputList() = default;
