#include "iodrivers/core/luasandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kHookStep = 1000;
const char kBudgetKey = 0; // address used as a registry key for the sandbox pointer

LuaSandbox* sandboxOf(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBudgetKey);
    auto* self = static_cast<LuaSandbox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return self;
}

void removeGlobal(lua_State* L, const char* name)
{
    lua_pushnil(L);
    lua_setglobal(L, name);
}

} // namespace

LuaSandbox::LuaSandbox(std::size_t memoryBudget, long instructionBudget)
    : m_budget(memoryBudget), m_instructionBudget(instructionBudget)
{
    m_lua = lua_newstate(&LuaSandbox::allocate, this);
    if (!m_lua)
        return;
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
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        self->m_used -= old;
        return nullptr;
    }
    if (nsize > old && self->m_used - old + nsize > self->m_budget)
        return nullptr; // Lua raises a memory error
    void* grown = std::realloc(ptr, nsize);
    if (grown)
        self->m_used = self->m_used - old + nsize;
    return grown;
}

void LuaSandbox::hook(lua_State* L, lua_Debug*)
{
    LuaSandbox* self = sandboxOf(L);
    if (!self)
        return;
    self->m_instructionsLeft -= kHookStep;
    if (self->m_instructionsLeft < 0)
        luaL_error(L, "instruction budget exceeded");
}

int LuaSandbox::protectedCall(int args, int results)
{
    m_instructionsLeft = m_instructionBudget;
    return lua_pcall(m_lua, args, results, 0);
}

bool LuaSandbox::run(const QByteArray& text, const QString& chunkName, QString* error)
{
    if (!m_lua) {
        if (error)
            *error = QStringLiteral("no Lua state");
        return false;
    }
    const QByteArray name = "@" + chunkName.toUtf8();
    int rc = luaL_loadbufferx(m_lua, text.constData(), static_cast<std::size_t>(text.size()), name.constData(), "t");
    if (rc == LUA_OK)
        rc = protectedCall(0, LUA_MULTRET);
    if (rc != LUA_OK) {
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
    if (name.isEmpty() || QDir::isAbsolutePath(name) || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return refuse(QStringLiteral("the script path %1 is not inside the project folder").arg(relative));
    QFileInfo folder(projectFolder);
    const QString root = folder.canonicalFilePath().isEmpty() ? QDir::cleanPath(folder.absoluteFilePath())
                                                              : folder.canonicalFilePath();
    QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty())
        path = resolved;
    if (!path.startsWith(root + QLatin1Char('/')))
        return refuse(QStringLiteral("the script path %1 is not inside the project folder").arg(relative));
    return path;
}
