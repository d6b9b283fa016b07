/*
 * Numbers names through one map for the whole process, keyed by the folded name and guarded by a
 * mutex. A known name returns its old number; a new one takes the next. RegisterWindowMessageA
 * adds the argument check and the last error.
 */
#include "platform/winmsg/atoms.h"

#include "platform/winmsg/winmsg.h"

#include <mutex>
#include <unordered_map>

namespace win::msg {

namespace {

constexpr unsigned kFirstAtom = 0xC000;
constexpr unsigned kLastAtom = 0xFFFF;

struct AtomTable {
    std::mutex mutex;
    std::unordered_map<std::string, ATOM> atoms;
    // Wider than ATOM, so after 0xFFFF it reaches 0x10000 and marks the table full instead of
    // wrapping to 0.
    unsigned next = kFirstAtom;
};

// Never freed, so static destructors and threads still running at exit can use it.
AtomTable& atomTable()
{
    static AtomTable* t = new AtomTable;
    return *t;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string foldCase(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = lower(c);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

ATOM addUserAtom(std::string_view name)
{
    if (name.empty())
        return 0;
    AtomTable& t = atomTable();
    std::string key = foldCase(name);
    std::lock_guard guard(t.mutex);
    auto it = t.atoms.find(key);
    if (it != t.atoms.end())
        return it->second;
    if (t.next > kLastAtom)
        return 0;
    ATOM atom = static_cast<ATOM>(t.next++);
    t.atoms.emplace(std::move(key), atom);
    return atom;
}

} // namespace win::msg

UINT RegisterWindowMessageA(LPCSTR text)
{
    if (!text || !*text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ATOM atom = win::msg::addUserAtom(text);
    if (!atom)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return atom;
}
