// libFuzzer target: the decoding scripts' pattern functions (find, match, gmatch, gsub), which the
// sandbox runs with a matcher of its own, over any pattern and subject. The first byte picks the
// function, the rest is the pattern, a zero byte, and the subject. A pattern Lua refuses is a Lua
// error, a pattern that backtracks too long ends with the budget's: neither may crash, hang or leak.
#include "iodrivers/core/luasandbox.h"

#include <QByteArray>
#include <QString>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static const char* const kCalls[] = {
        "string.find(s, p)",
        "string.find(s, p, 2, true)",
        "string.match(s, p)",
        "for a in string.gmatch(s, p) do end",
        "string.gsub(s, p, '%0%0')",
        "string.gsub(s, p, function(c) return c end)",
    };
    const char* call = kCalls[data[0] % (sizeof kCalls / sizeof kCalls[0])];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const std::size_t restSize = size - 1;
    const void* zero = std::memchr(rest, 0, restSize);
    const std::size_t patternSize = zero ? static_cast<const char*>(zero) - rest : restSize;
    const std::size_t subjectAt = zero ? patternSize + 1 : restSize;

    // A small budget keeps each input short; the cap on processor time is the backstop.
    LuaSandbox sandbox(4u << 20, 200'000, 0.5);
    lua_State* L = sandbox.state();
    lua_pushlstring(L, rest, patternSize);
    lua_setglobal(L, "p");
    lua_pushlstring(L, rest + subjectAt, restSize - subjectAt);
    lua_setglobal(L, "s");
    QString error;
    sandbox.run(QByteArray(call), QStringLiteral("fuzz"), &error);
    return 0;
}
