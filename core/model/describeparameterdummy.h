#pragma once
// The stand-alone copy of a parameter record (describedummy.h). A new copy holds the defaults of
// a new parameter record, whose type word (65522) is none of the four types, until setType or one
// of the initDescribe operations gives it a type together with that type's defaults.
#include "core/model/describedummy.h"
#include "core/model/describeparameter.h"
#include "core/ulvocore_api.h"

class ULVOCORE_API DescribeParameterDummy : public DescribeDummyT<DescribeParameter, CDescribeOfParameter> {
    using Base = DescribeDummyT<DescribeParameter, CDescribeOfParameter>;

public:
    DescribeParameterDummy() = default;
    DescribeParameterDummy(const CDescribeOfParameter& record) : Base(record) {}
    DescribeParameterDummy(const DescribeParameter& handle) : Base(handle) {}
    DescribeParameterDummy(const DescribeParameterDummy&) = default;
    DescribeParameterDummy& operator=(const DescribeParameterDummy&) = default;
    ~DescribeParameterDummy() = default;

    // The type and its defaults (DescribeParameter::initializeAsDescribeParameterAnalog and its
    // siblings).
    void initDescribeAnalog();
    void initDescribeDiscrete();
    void initDescribeOutflow();
    void initDescribeString();
    // The initDescribe operation of the type; nothing for any other value. A copy changes its
    // type only together with the type's defaults.
    void setType(const DescribeParameter::Type& type);
};
