#pragma once
// The oscilloscope's device interface and its jump request: another tool hands the oscilloscope
// a set of parameters and a time range to show (found with DeviceInterfaceEnumT).
#include "core/model/describeparameter.h"
#include "runtime/components/ulvounknown.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct ContextJump {
    QByteArray text;                     // a caption in Windows-1251
    QList<DescribeParameter> parameters; // each parameter once
    std::int64_t begin = 0;              // 100-ns ticks since 1601-01-01 UTC
    std::int64_t end = 0;
};

struct OscillographInterface : IUlvoUnknown {
    static constexpr DWORD kId = 0x2000001;
    // The oscilloscope activates itself; when active it copies the request and shows its
    // parameters over its range. Whether it was active.
    virtual int jump(ContextJump* request) = 0;

protected:
    ~OscillographInterface() = default;
};
