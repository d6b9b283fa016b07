/*
 * Runs decoding scripts in a Lua state whose memory, instruction count and processor time are
 * limited. The constructor opens a few libraries, removes or wraps functions in them and sets a
 * count hook; run and call then go through protectedCall, which starts a fresh budget. While Lua
 * runs, the hook and the charged wrappers find the object through the registry and take their
 * steps from one counter in spend. Once the run is marked spent, raiseSpent throws the Lua error,
 * and guardedPcall and guardedXpcall throw it again until protectedCall receives it.
 */
#include "iodrivers/core/luasandbox.h"

#include "iodrivers/core/luapatterns_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kHookStep = 1000;
const char kBudgetKey = 0; // address used as a registry key for the sandbox pointer
const char* const kSpentText = "instruction budget exceeded";

// Time spent waiting or used by other threads is not counted. Only the difference of two readings
// on the same thread means something, so a run has to stay on one thread.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Replaces the library function `name` of the table on top with `f`, which gets Lua's own as its
// upvalue.
void wrapField(lua_State* L, const char* name, lua_CFunction f)
{
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, name);
}

// Calls the wrapped library function (upvalue 1) with the arguments as they are.
int callOriginal(lua_State* L)
{
    // Only for functions installed by wrapField, which hold the original as upvalue. The stack
    // goes from [a, b] to [f, a, b] and then to the results alone, so the final top is their
    // count.
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// The length of the table argument as the library functions see it (__len included).
lua_Integer lengthOf(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    return static_cast<lua_Integer>(luaL_len(L, index));
}

void removeGlobal(lua_State* L, const char* name)
{
    lua_pushnil(L);
    lua_setglobal(L, name);
}

} // namespace

LuaSandbox::LuaSandbox(std::size_t memoryBudget, long instructionBudget, double cpuSeconds)
    : m_budget(memoryBudget), m_instructionBudget(instructionBudget), m_cpuSeconds(cpuSeconds)
{
    m_lua = lua_newstate(&LuaSandbox::allocate, this);
    if (!m_lua)
        return;
    // The static callbacks are handed only a lua_State, so of() finds the object here. The raw
    // address stays right because the class can be neither copied nor moved.
    lua_pushlightuserdata(m_lua, this);
    lua_rawsetp(m_lua, LUA_REGISTRYINDEX, &kBudgetKey);
    luaL_requiref(m_lua, "_G", luaopen_base, 1);
    luaL_requiref(m_lua, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(m_lua, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(m_lua, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_pop(m_lua, 4);
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "print", "collectgarbage"})
        removeGlobal(m_lua, name);
    lua_getglobal(m_lua, LUA_STRLIBNAME);
    lua_pushnil(m_lua);
    lua_setfield(m_lua, -2, "dump");
    luapatterns::install(m_lua, -1);
    wrapField(m_lua, "rep", &LuaSandbox::chargedRep);
    lua_pop(m_lua, 1);
    lua_getglobal(m_lua, LUA_TABLIBNAME);
    wrapField(m_lua, "insert", &LuaSandbox::chargedInsert);
    wrapField(m_lua, "remove", &LuaSandbox::chargedRemove);
    wrapField(m_lua, "concat", &LuaSandbox::chargedConcat);
    wrapField(m_lua, "sort", &LuaSandbox::chargedSort);
    lua_pop(m_lua, 1);
    lua_pushglobaltable(m_lua);
    lua_pushcfunction(m_lua, &LuaSandbox::guardedPcall);
    lua_setfield(m_lua, -2, "pcall");
    lua_pushcfunction(m_lua, &LuaSandbox::guardedXpcall);
    lua_setfield(m_lua, -2, "xpcall");
    wrapField(m_lua, "setmetatable", &LuaSandbox::guardedSetmetatable);
    lua_pop(m_lua, 1);
    lua_sethook(m_lua, &LuaSandbox::hook, LUA_MASKCOUNT, kHookStep);
}

LuaSandbox::~LuaSandbox()
{
    if (m_lua)
        lua_close(m_lua);
}

void* LuaSandbox::allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
{
    auto* self = static_cast<LuaSandbox*>(ud);
    // For a new block Lua passes a null ptr and a type code in osize, which must not be counted as
    // bytes.
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        self->m_used -= old;
        return nullptr;
    }
    // Only growth is checked, because Lua relies on shrinking never to fail. With a budget of
    // 1000, 900 in use and a block going from 100 to 250, 900 - 100 + 250 = 1050 is refused and
    // the old block stays.
    if (nsize > old && self->m_used - old + nsize > self->m_budget)
        return nullptr; // Lua raises a memory error
    void* grown = std::realloc(ptr, nsize);
    if (grown)
        self->m_used = self->m_used - old + nsize;
    return grown;
}

LuaSandbox* LuaSandbox::of(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBudgetKey);
    auto* self = static_cast<LuaSandbox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return self;
}

bool LuaSandbox::spend(lua_State* L, long steps)
{
    // Once the run is spent nothing more is subtracted, so the counter passes zero only once and a
    // charge capped at LONG_MAX / 2 cannot overflow it.
    if (!m_spent) {
        m_instructionsLeft -= steps;
        // The processor clock costs a system call: read it about every 4000 steps.
        m_stepsUnclocked += steps;
        bool overTime = false;
        // With hook charges alone this holds at every fourth call; a single library charge of 4000
        // or more reads the clock at once.
        if (m_stepsUnclocked >= 4 * kHookStep) {
            m_stepsUnclocked = 0;
            overTime = threadCpuSeconds() - m_cpuStart > m_cpuSeconds;
        }
        if (m_instructionsLeft < 0 || overTime) {
            m_spent = true;
            // From now on every instruction raises the error again: a script that catches it
            // cannot run on.
            lua_sethook(L, &LuaSandbox::hook, LUA_MASKCOUNT, 1);
        }
    }
    return m_spent;
}

void LuaSandbox::raiseSpent(lua_State* L)
{
    lua_pushstring(L, kSpentText);
    lua_error(L);
    std::abort(); // lua_error does not return
}

void LuaSandbox::charge(lua_State* L, long steps)
{
    LuaSandbox* self = of(L);
    if (self && self->spend(L, steps))
        raiseSpent(L);
}

void LuaSandbox::hook(lua_State* L, lua_Debug*)
{
    LuaSandbox* self = of(L);
    if (self && self->spend(L, kHookStep))
        raiseSpent(L);
}

int LuaSandbox::guardedPcall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    // The flag is tested and not the message, so an error a script raises with the same text stays
    // an ordinary, catchable one.
    LuaSandbox* self = of(L);
    if (self && self->m_spent)
        raiseSpent(L); // the budget's error is not the script's to catch
    lua_pushboolean(L, status == LUA_OK);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int LuaSandbox::xpcallHandler(lua_State* L)
{
    // A spent budget is raised from the count hook, where hooks are off: the script's handler
    // would run unbudgeted, so it is not run at all.
    LuaSandbox* self = of(L);
    if (self && self->m_spent) {
        lua_pushstring(L, kSpentText);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int LuaSandbox::guardedXpcall(lua_State* L)
{
    const int n = lua_gettop(L);
    luaL_argcheck(L, n >= 2, 2, "value expected");
    // lua_pcall needs the message handler below the function, but the arguments come as [f, h, a].
    // The steps give [f, guard, a], [f, guard, a, f], [guard, guard, a, f] and at last [guard, f,
    // a], with n - 2 = 1 argument.
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &LuaSandbox::xpcallHandler, 1); // the handler in its guard
    lua_replace(L, 2);
    lua_pushvalue(L, 1); // the function, above the guard
    lua_copy(L, 2, 1);   // the guard at 1
    lua_replace(L, 2);   // the function at 2
    const int status = lua_pcall(L, n - 2, LUA_MULTRET, 1);
    LuaSandbox* self = of(L);
    if (self && self->m_spent)
        raiseSpent(L);
    lua_pushboolean(L, status == LUA_OK);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int LuaSandbox::guardedSetmetatable(lua_State* L)
{
    // Lua 5.2 marks an object for finalization only if the field is there when setmetatable runs,
    // so it is looked for now. Any value but nil counts, even false.
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, 2);
        const bool finalizer = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (finalizer)
            return luaL_error(L, "metatables with __gc are not allowed");
    }
    return callOriginal(L);
}

int LuaSandbox::chargedRep(lua_State* L)
{
    std::size_t l = 0;
    std::size_t lsep = 0;
    luaL_checklstring(L, 1, &l);
    const lua_Integer n = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &lsep);
    if (n > 0 && l + lsep == 0) {
        // Lua would copy nothing n times.
        lua_pushliteral(L, "");
        return 1;
    }
    // The price is the number of copies, whatever their length; the bytes fall under the memory
    // budget. The cap keeps a 64-bit n within long, which has 32 bits on some platforms.
    if (n > 0)
        charge(L, static_cast<long>(std::min<lua_Integer>(n, LONG_MAX / 2)));
    return callOriginal(L);
}

int LuaSandbox::chargedInsert(lua_State* L)
{
    // What is moved: the elements after the position given.
    const lua_Integer e = lengthOf(L, 1) + 1;
    if (lua_gettop(L) == 3) {
        const lua_Integer pos = luaL_checkinteger(L, 2);
        // With 10 elements, inserting at 3 moves elements 3 to 10: 11 - 3 = 8 steps. An append
        // moves nothing and is not charged.
        if (e > pos)
            charge(L, static_cast<long>(std::min<lua_Integer>(e - pos, LONG_MAX / 2)));
    }
    return callOriginal(L);
}

int LuaSandbox::chargedRemove(lua_State* L)
{
    const lua_Integer size = lengthOf(L, 1);
    const lua_Integer pos = luaL_optinteger(L, 2, size);
    if (size > pos)
        charge(L, static_cast<long>(std::min<lua_Integer>(size - pos, LONG_MAX / 2)));
    return callOriginal(L);
}

int LuaSandbox::chargedConcat(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer i = luaL_optinteger(L, 3, 1);
    const lua_Integer last = lua_isnoneornil(L, 4) ? lengthOf(L, 1) : luaL_checkinteger(L, 4);
    if (last >= i)
        charge(L, static_cast<long>(std::min<lua_Integer>(last - i + 1, LONG_MAX / 2)));
    return callOriginal(L);
}

int LuaSandbox::chargedSort(lua_State* L)
{
    const lua_Integer n = lengthOf(L, 1);
    if (n > 1) {
        // n log n comparisons, each at least a step.
        const double steps = static_cast<double>(n) * std::log2(static_cast<double>(n));
        charge(L, steps > static_cast<double>(LONG_MAX / 2) ? LONG_MAX / 2 : static_cast<long>(steps));
    }
    return callOriginal(L);
}

int LuaSandbox::protectedCall(int args, int results)
{
    // Expects the function and its arguments on the stack and leaves the results, or one error
    // value, in their place. Nothing is carried over, so a call after a spent one has the full
    // budget again.
    m_instructionsLeft = m_instructionBudget;
    m_cpuStart = threadCpuSeconds();
    m_stepsUnclocked = 0;
    m_spent = false;
    lua_sethook(m_lua, &LuaSandbox::hook, LUA_MASKCOUNT, kHookStep);
    const int rc = lua_pcall(m_lua, args, results, 0);
    // A spent run leaves the flag set and the hook at every instruction; both are put back so that
    // nothing later fails on them.
    m_spent = false;
    lua_sethook(m_lua, &LuaSandbox::hook, LUA_MASKCOUNT, kHookStep);
    return rc;
}

bool LuaSandbox::run(const QByteArray& text, const QString& chunkName, QString* error)
{
    if (!m_lua) {
        if (error)
            *error = QStringLiteral("no Lua state");
        return false;
    }
    // The "@" marks the chunk name as a file name, so Lua's messages begin like decode.lua:3:
    // instead of quoting source text.
    const QByteArray name = "@" + chunkName.toUtf8();
    int rc = luaL_loadbufferx(m_lua, text.constData(), static_cast<std::size_t>(text.size()), name.constData(), "t");
    if (rc == LUA_OK)
        rc = protectedCall(0, LUA_MULTRET);
    if (rc != LUA_OK) {
        // The text is copied before lua_settop, because Lua may free the string once it is off the
        // stack.
        if (error)
            *error = lua_isstring(m_lua, -1) ? QString::fromUtf8(lua_tostring(m_lua, -1)) : QStringLiteral("Lua error");
        lua_settop(m_lua, 0);
        return false;
    }
    lua_settop(m_lua, 0);
    return true;
}

bool LuaSandbox::runFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    return run(file.readAll(), QFileInfo(path).fileName(), error);
}

std::optional<double> LuaSandbox::call(const QByteArray& name, double x, QString* error)
{
    if (!m_lua)
        return std::nullopt;
    lua_getglobal(m_lua, name.constData());
    if (!lua_isfunction(m_lua, -1)) {
        lua_settop(m_lua, 0);
        if (error)
            *error = QStringLiteral("no function %1").arg(QString::fromUtf8(name));
        return std::nullopt;
    }
    lua_pushnumber(m_lua, x);
    if (protectedCall(1, 1) != LUA_OK) {
        if (error)
            *error = lua_isstring(m_lua, -1) ? QString::fromUtf8(lua_tostring(m_lua, -1)) : QStringLiteral("Lua error");
        lua_settop(m_lua, 0);
        return std::nullopt;
    }
    std::optional<double> answer;
    // The type itself is tested, since lua_isnumber would also take the string "12" for a number.
    if (lua_type(m_lua, -1) == LUA_TNUMBER)
        answer = lua_tonumber(m_lua, -1);
    else if (error)
        *error = QStringLiteral("%1 answered no number").arg(QString::fromUtf8(name));
    lua_settop(m_lua, 0);
    return answer;
}

QString LuaSandbox::scriptPath(const QString& projectFolder, const QString& relative, QString* error)
{
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (projectFolder.isEmpty())
        return refuse(QStringLiteral("no project folder"));
    QString name = relative;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The colon test catches drive forms such as C:x.lua, which are relative but do not start at
    // the project folder.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return refuse(QStringLiteral("the script path %1 is not inside the project folder").arg(relative));
    QFileInfo folder(projectFolder);
    const QString root = folder.canonicalFilePath().isEmpty() ? QDir::cleanPath(folder.absoluteFilePath())
                                                              : folder.canonicalFilePath();
    QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    // Following links here means that a link inside the folder is judged by its target. The result
    // is empty for a file that does not exist; the cleaned path is then kept, and opening it fails
    // later.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty())
        path = resolved;
    // The slash keeps a neighbour such as /p/ab/x.lua from matching the root /p/a; it also refuses
    // the folder itself.
    if (!path.startsWith(root + QLatin1Char('/')))
        return refuse(QStringLiteral("the script path %1 is not inside the project folder").arg(relative));
    return path;
}
