#pragma once
// Captures what the event types, vectors, trains, heaps and the vector registry say while a test
// runs, with helpers to read the Windows-1251 texts as UTF-8.
#include "platform/mfc/codepage.h"
#include "runtime/events/valueeventreport.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_events {

using runtime::events::Said;

inline std::string utf8(std::string_view cp) { return cp1251::toUtf8(cp); }
inline std::string cp(const char* utf8Text) { return cp1251::fromUtf8(utf8Text); }

class Capture {
public:
    Capture()
    {
        runtime::events::setSink([this](const Said& s) {
            std::lock_guard guard(m_lock);
            m_said.push_back(s);
        });
    }
    ~Capture() { runtime::events::setSink({}); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Said> all() const
    {
        std::lock_guard guard(m_lock);
        return m_said;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_said.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Said> m_said;
};

} // namespace testing_events
