/*
 * Adapts PatternMatcher to the list filter interface: the pattern is prepared once, and accepts()
 * reads from each record only what the matcher needs.
 */
#include "core/lists/parameterpatternfilter.h"

#include "core/model/describeparameter.h"

ParameterPatternFilter::ParameterPatternFilter(const QString& pattern, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next)
{
    matcher_.setPattern(pattern);
}

bool ParameterPatternFilter::accepts(const Describe& describe) const
{
    if (matcher_.isEmpty())
        return true;
    const DescribeParameter parameter(describe);
    // A number pattern decides by identifier alone, so empty texts are passed and neither name is
    // read.
    if (matcher_.isNumber())
        return matcher_.accepts(QString(), QString(), parameter.gid());
    // Only the texts the scope asks for are read.
    const unsigned int scope = matcher_.scope();
    const QString name = (scope & PatternMatcher::ScopeName) ? parameter.name() : QString();
    const QString shortName = (scope & PatternMatcher::ScopeShortName) ? parameter.shortName() : QString();
    return matcher_.accepts(name, shortName, parameter.gid());
}

bool ParameterPatternFilter::isEqual(const AbstractFilterDescibeList* other) const
{
    // The cast relies on sameClass() having succeeded first, which also rules out null.
    return sameClass(other) && static_cast<const ParameterPatternFilter*>(other)->matcher_.sameSelection(matcher_);
}
