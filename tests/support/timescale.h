#pragma once
// ScopedTimeScale: the process's time scale (win::scaled) set for a scope and given back when it
// ends, so that no later test of the same process, nor a later step of the same test, runs at it.
//
//   { testsupport::ScopedTimeScale real(1); device->OnDestroyObject(); }   // a real wait
#include "platform/win/time.h"

namespace testsupport {

class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : m_before(win::timeScale()) { win::setTimeScale(scale); }
    ~ScopedTimeScale() { win::setTimeScale(m_before); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double m_before;
};

} // namespace testsupport
