#pragma once
// The search filter of the parameter list: the user's free text (patternmatcher.h tells the
// rule). Words find the parameters whose name (or short name, by the scope) contains the stem of
// every word; a text such as "12.34" (also "12,34", "12ю34", "12б34") finds parameters by
// identifier. The empty text lets every parameter pass.
//
// Stemming happens in setPattern, not per record. Set the pattern and scope before installing the
// filter in a list (or install it again after a change): the data server reads the filter without
// a lock while it evaluates the list.
#include "core/lists/filterdescribelist.h"
#include "core/lists/patternmatcher.h"

class ULVOCORE_API ParameterPatternFilter final : public AbstractFilterDescibeList {
public:
    explicit ParameterPatternFilter(const QString& pattern, AbstractFilterDescibeList* next = nullptr);

    void setPattern(const QString& pattern) { matcher_.setPattern(pattern); }
    // Bit 1 the name, bit 2 the short name (PatternMatcher::ScopeBit); any value is taken.
    void setScope(unsigned int scope) { matcher_.setScope(scope); }
    const PatternMatcher& matcher() const { return matcher_; }

    bool accepts(const Describe& describe) const override;
    // The same class and the same selection (stems, identifier text); the scope does not count.
    bool isEqual(const AbstractFilterDescibeList* other) const override;

private:
    PatternMatcher matcher_;
};
