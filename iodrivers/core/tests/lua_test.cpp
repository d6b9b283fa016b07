// The decoding scripts' sandbox: what a script from a project folder may and may not do.
#include "iodrivers/core/luasandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

TEST(LuaSandbox, ScriptFunctionsDecodeValues)
{
    LuaSandbox lua;
    QString error;
    ASSERT_TRUE(lua.run("function twice(x) return 2 * x end\n"
                        "function label(x) return string.format('%d', x) end\n"
                        "function root(x) return math.sqrt(x) end\n"
                        "function sum(x) local t = {x, 1}; return t[1] + t[2] end",
                        QStringLiteral("decode.lua"), &error))
        << error.toStdString();
    EXPECT_EQ(lua.call("twice", 21), 42.0);
    EXPECT_EQ(lua.call("root", 16), 4.0);
    EXPECT_EQ(lua.call("sum", 1), 2.0);
    // Not a number, not a function, an error: no value (the caller keeps its own).
    EXPECT_FALSE(lua.call("missing", 1).has_value());
    EXPECT_FALSE(lua.call("label", 1).has_value());
    ASSERT_TRUE(lua.run("function bad(x) error('no') end", QStringLiteral("more.lua"), &error));
    EXPECT_FALSE(lua.call("bad", 1, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("no")));
    // Earlier functions stay defined after a second chunk.
    EXPECT_EQ(lua.call("twice", 1), 2.0);
}

TEST(LuaSandbox, HostileScriptsAreRefused)
{
    struct Hostile {
        const char* name;
        QByteArray chunk;
    };
    const Hostile cases[] = {
        {"os.execute", "os.execute('touch /tmp/pwned')"},
        {"io.open", "io.open('/etc/passwd')"},
        {"require", "require('os')"},
        {"dofile", "dofile('/etc/passwd')"},
        {"loadfile", "loadfile('/etc/passwd')"},
        {"load", "load('return 1')()"},
        {"string.dump", "string.dump(function() end)"},
        {"debug", "debug.sethook()"},
        {"endless loop", "while true do end"},
        {"memory bomb", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end"},
        {"string bomb", "local s = string.rep('x', 2^30)"},
        {"bytecode", QByteArray("\x1bLua\x52\x00", 6)},
    };
    for (const Hostile& h : cases) {
        LuaSandbox lua(8u << 20, 2'000'000);
        QString error;
        EXPECT_FALSE(lua.run(h.chunk, QStringLiteral("hostile.lua"), &error)) << h.name;
        EXPECT_FALSE(error.isEmpty()) << h.name;
        // The state is still usable afterwards.
        EXPECT_TRUE(lua.run("function ok(x) return x + 1 end", QStringLiteral("ok.lua"), &error)) << h.name;
        EXPECT_EQ(lua.call("ok", 1), 2.0) << h.name;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/pwned")));
}

TEST(LuaSandbox, ADecoderThatNeverEndsIsStoppedEachCall)
{
    LuaSandbox lua(8u << 20, 1'000'000);
    QString error;
    ASSERT_TRUE(lua.run("function spin(x) while true do end end function grow(x) local t = {} "
                        "while true do t[#t + 1] = {} end end",
                        QStringLiteral("spin.lua"), &error));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(lua.call("spin", 1, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("instruction budget"))) << error.toStdString();
    }
    EXPECT_FALSE(lua.call("grow", 1, &error).has_value());
    EXPECT_LE(lua.memoryInUse(), 8u << 20);
}

TEST(LuaSandbox, ScriptPathsStayInsideTheProjectFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString project = root.path() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/scripts")));
    QFile inside(project + QStringLiteral("/scripts/decode.lua"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("function f(x) return x end");
    inside.close();
    QFile outside(root.path() + QStringLiteral("/evil.lua"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/evil.lua"), project + QStringLiteral("/link.lua")));

    QString error;
    EXPECT_EQ(LuaSandbox::scriptPath(project, QStringLiteral("scripts\\decode.lua"), &error),
              QFileInfo(inside).canonicalFilePath());
    EXPECT_EQ(LuaSandbox::scriptPath(project, QStringLiteral("scripts/decode.lua"), &error),
              QFileInfo(inside).canonicalFilePath());
    for (const char* bad : {"../evil.lua", "scripts/../../evil.lua", "/etc/passwd", "C:\\evil.lua", "link.lua", ""}) {
        error.clear();
        EXPECT_TRUE(LuaSandbox::scriptPath(project, QString::fromLatin1(bad), &error).isEmpty()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_TRUE(LuaSandbox::scriptPath(QString(), QStringLiteral("decode.lua"), &error).isEmpty());

    LuaSandbox lua;
    EXPECT_TRUE(lua.runFile(QFileInfo(inside).canonicalFilePath(), &error));
    EXPECT_FALSE(lua.runFile(project + QStringLiteral("/none.lua"), &error));
}

namespace {

// Runs the chunk, then calls `f`: the call must fail with the budget's error, and the sandbox must
// go on answering other calls.
void expectStoppedByTheBudget(const char* what, const QByteArray& chunk)
{
    LuaSandbox lua(8u << 20, 1'000'000);
    QString error;
    ASSERT_TRUE(lua.run(chunk + "\nfunction ok(x) return x + 1 end", QStringLiteral("hostile.lua"), &error))
        << what << ": " << error.toStdString();
    for (int round = 0; round < 2; ++round) {
        error.clear();
        EXPECT_FALSE(lua.call("f", 1, &error).has_value()) << what;
        EXPECT_TRUE(error.contains(QLatin1String("budget"))) << what << ": " << error.toStdString();
        EXPECT_EQ(lua.call("ok", 1), 2.0) << what << ": the next call runs with a budget of its own";
    }
}

} // namespace

TEST(LuaSandbox, CatchingTheBudgetErrorDoesNotLetAScriptGoOn)
{
    expectStoppedByTheBudget("pcall in a loop", "function f(x) while true do pcall(function() while true do end end) end end");
    expectStoppedByTheBudget("pcall of pcall",
                             "function f(x) while true do pcall(pcall, function() while true do end end) end end");
    expectStoppedByTheBudget("xpcall with a handler that returns",
                             "function f(x) while true do xpcall(function() while true do end end, function(e) return e end) end end");
    expectStoppedByTheBudget("xpcall with a handler that spins",
                             "function f(x) return xpcall(function() while true do end end, function(e) while true do end end) end");
    expectStoppedByTheBudget("a handler that calls the spinning function again",
                             "local function spin() while true do end end\n"
                             "function f(x) while true do xpcall(spin, function(e) pcall(spin) return e end) end end");
    expectStoppedByTheBudget("error caught and raised again",
                             "function f(x) while true do local ok, e = pcall(function() while true do end end) "
                             "pcall(error, e) end end");
    expectStoppedByTheBudget("a comparator that catches", "function f(x) local t = {} for i = 1, 100 do t[i] = i end "
                                                           "while true do pcall(table.sort, t, function(a, b) while true do end end) end end");
}

TEST(LuaSandbox, LibraryFunctionsThatLoopInsideCArePaidFor)
{
    // A backtracking pattern: Lua's matcher would take some 5000^8 steps without one count.
    expectStoppedByTheBudget("string.find backtracking",
                             "function f(x) return string.find(string.rep('a', 5000), string.rep('a-', 8) .. 'b') end");
    expectStoppedByTheBudget("string.match backtracking",
                             "function f(x) return ('a'):rep(5000):match(('.-'):rep(8) .. 'b') end");
    expectStoppedByTheBudget("gsub backtracking", "function f(x) return string.gsub(string.rep('a', 5000), 'a*a*a*a*a*b', '') end");
    expectStoppedByTheBudget("gmatch backtracking",
                             "function f(x) for m in string.gmatch(string.rep('a', 5000), 'a-a-a-a-a-a-b') do end end");
    expectStoppedByTheBudget("caught backtracking",
                             "function f(x) while true do pcall(string.find, string.rep('a', 5000), ('a-'):rep(8) .. 'b') end end");
    expectStoppedByTheBudget("a plain find of a long needle",
                             "local s = ('a'):rep(1000):rep(1000) local n = ('a'):rep(1000):rep(500) .. 'b'\n"
                             "function f(x) return string.find(s, n, 1, true) end");
    expectStoppedByTheBudget("nothing repeated forever", "function f(x) while true do string.rep('', 2^31 - 1) end end");
    expectStoppedByTheBudget("a length that lies to table.insert",
                             "function f(x) local t = setmetatable({}, {__len = function() return 2^31 - 2 end}) "
                             "table.insert(t, 1, 0) end");
    expectStoppedByTheBudget("a length that lies to table.remove",
                             "function f(x) local t = setmetatable({}, {__len = function() return 2^31 - 2 end}) "
                             "table.remove(t, 1) end");
    // Each comparison of two long strings is one instruction of some milliseconds: the run's
    // processor time ends it.
    expectStoppedByTheBudget("long strings compared for ever",
                             "local a = ('x'):rep(1024):rep(1024) local b = a:sub(1, -2) .. 'y'\n"
                             "function f(x) while true do local same = (a == b) end end");
    expectStoppedByTheBudget("a memory bomb caught in a loop",
                             "function f(x) while true do pcall(function() local t = {} while true do "
                             "t[#t + 1] = string.rep('x', 1000) .. #t end end) end end");

    // A finalizer would run where no budget applies.
    LuaSandbox lua;
    QString error;
    EXPECT_FALSE(lua.run("setmetatable({}, {__gc = function() while true do end end})", QStringLiteral("gc.lua"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("__gc"))) << error.toStdString();
    EXPECT_TRUE(lua.run("local t = setmetatable({}, {__index = function(t, k) return k end}) assert(t.x == 'x')",
                        QStringLiteral("mt.lua"), &error))
        << error.toStdString();
}

TEST(LuaSandbox, APatternAnswersAsInLua)
{
    // The sandbox's matcher against Lua's own on the same calls: every answer, or the error.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    LuaSandbox lua;
    const char* calls[] = {
        "return string.find('hello world', 'o w')",
        "return string.find('hello world', 'o', 6)",
        "return string.find('hello world', 'l+')",
        "return string.find('hello', '')",
        "return string.find('hello', '', 10)",
        "return string.find('hello', 'h', -10)",
        "return string.find('a.b', '.', 1, true)",
        "return string.find('a+b', '+', 1, true)",
        "return string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "return string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "return string.match('  trim  ', '^%s*(.-)%s*$')",
        "return string.match('2024-05-17', '(%d+)-(%d+)-(%d+)')",
        "return string.match('hello', '()ll()')",
        "return string.match('[[x]]', '%b[]')",
        "return string.match('THE (quick) fox', '%f[%a]%a+')",
        "return string.match('abc', '^(a)(b)(c)$')",
        "return string.match('abcabc', '(abc)%1')",
        "return string.match('x = 0x1F', '0[xX](%x+)')",
        "return string.match('a,b;c', '[,;]')",
        "return string.match('a]b', '[]]')",
        "return string.match('a-b', '[a%-]+')",
        "return string.match('hello', '[^aeiou]+')",
        "return string.match('hello', 'l?lo')",
        "return string.match('hello', 'x*')",
        "return string.match('hello', '.-l')",
        "return string.match('hello$', 'o$')",
        "return string.match('hello$', 'o%$')",
        "return string.match('A1 b2', '%u%d')",
        "return string.match('tab\\there', '%c')",
        "return string.match('a.b', '%p')",
        "return string.match('a\\0b', '%z')",
        "return string.gsub('hello world', 'o', '0')",
        "return string.gsub('hello world', '(%w+)', '<%1>')",
        "return string.gsub('hello world', '%w+', '%0 %0', 1)",
        "return string.gsub('abc', '', '-')",
        "return string.gsub('hello', 'l*', 'L')",
        "return string.gsub('$name is $age', '%$(%w+)', {name = 'Bob', age = 42})",
        "return string.gsub('1 2 3', '%d', function(d) return d * 2 end)",
        "return string.gsub('1 2 3', '%d', function(d) if d == '2' then return nil end return 'x' end)",
        "return string.gsub('abc', '^a', 'A')",
        "return string.gsub('100%', '%%', ' percent')",
        "return string.gsub('abc', 'b', '%%')",
        "local t = {} for k, v in string.gmatch('a=1, b=2, c=3', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
        "return table.concat(t, ',')",
        "local t = {} for w in string.gmatch('one two  three', '%a+') do t[#t + 1] = w end return table.concat(t, '|')",
        "local n = 0 for w in string.gmatch('abc', '') do n = n + 1 end return n",
        "local n = 0 for w in string.gmatch('aaa', 'a*') do n = n + 1 end return n",
        "return ('x'):rep(3, ',')",
        "return ('x'):rep(0)",
        "return ('ab'):find('b')",
        "return string.find('abc', '[a')",
        "return string.find('abc', '%')",
        "return string.find('abc', '(()')",
        "return string.find('abc', '%1')",
        "return string.find('abc', 'a)')",
        "return string.gsub('abc', 'a', '%2')",
        "return string.gsub('abc', 'a', '%x')",
        "return string.match('abc', '%f')",
        "return string.match('abc', '%b')",
        "local t = {3, 1, 2} table.sort(t) table.insert(t, 1, 0) table.insert(t, 9) table.remove(t, 2) "
        "return table.concat(t, ' ')",
    };
    // Each call's answers, or its error's reason, as one text made by Lua itself (in the sandbox
    // through a run, which is what a budget applies to).
    auto answer = [](lua_State* L, LuaSandbox* sandbox, const char* call) {
        const std::string chunk = std::string("answer = nil\n"
                                              "local function describe(ok, ...)\n"
                                              "  if not ok then return 'error|' .. tostring((...)) end\n"
                                              "  local out = {}\n"
                                              "  for i = 1, select('#', ...) do\n"
                                              "    local v = select(i, ...)\n"
                                              "    out[#out + 1] = type(v) .. ':' .. tostring(v)\n"
                                              "  end\n"
                                              "  return table.concat(out, ' ')\n"
                                              "end\n"
                                              "answer = describe(pcall(function() ") + call + " end))";
        if (sandbox) {
            QString error;
            if (!sandbox->run(QByteArray::fromStdString(chunk), QStringLiteral("probe.lua"), &error))
                return "run failed: " + error.toStdString();
        } else if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            return std::string("run failed: ") + lua_tostring(L, -1);
        }
        lua_getglobal(L, "answer");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        if (text.rfind("error|", 0) == 0) {
            // The position prefix names the chunk and the line; the reason is what counts.
            const std::size_t colon = text.rfind(": ");
            text = "error: " + (colon == std::string::npos ? text.substr(6) : text.substr(colon + 2));
        }
        return text;
    };
    for (const char* chunk : calls)
        EXPECT_EQ(answer(lua.state(), &lua, chunk), answer(plain, nullptr, chunk)) << chunk;
    lua_close(plain);
}
