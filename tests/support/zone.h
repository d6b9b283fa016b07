#pragma once
// Sets the time zone (TZ) for a scope and gives back what was set before (unset stays unset);
// the C library and Qt read it again. Tests that show local times in several zones use it.
#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

class Zone {
public:
    explicit Zone(const char* zone)
    {
        if (const char* before = std::getenv("TZ")) {
            m_had = true;
            m_before = before;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~Zone()
    {
        if (m_had)
            ::setenv("TZ", m_before.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    bool m_had = false;
    std::string m_before;
};

} // namespace testsupport
