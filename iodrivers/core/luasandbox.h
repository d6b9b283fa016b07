#pragma once
// LuaSandbox: the Lua state of a module, in which a decoding script defines the functions that
// inputs name ("funcDecode"). Scripts come from the project's folder and are not trusted:
//   - libraries: base (without dofile, loadfile, load, loadstring, require, print), string (without
//     dump), table and math; no io, os, package or debug;
//   - only text chunks are loaded, never precompiled ones;
//   - every run (the script's chunk, each decoder call) has an instruction budget, and the state a
//     memory budget: exceeding either is a Lua error (the caller traces it and keeps its value);
//   - a spent budget cannot be caught: from then on every instruction raises the error again, and
//     pcall and xpcall hand it on (their message handlers are not run for it), so no script holds
//     its thread past its budget;
//   - library functions that loop inside C are charged to the same budget by what they do: the
//     pattern functions of the string library (find, match, gmatch, gsub) are the sandbox's own
//     matcher, which counts its steps, and string.rep, table.insert, table.remove, table.concat
//     and table.sort pay for the elements they move; a run also ends once it has used its
//     processor-time budget (`cpuSeconds` of its thread's time, checked every few thousand
//     instructions), for what single instructions cost on long strings;
//   - metatables with a __gc field are refused (finalizers run where no budget applies);
//   - the script's path must stay inside the project folder (scriptPath).
// A sandbox belongs to the thread that uses it (the device thread).
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

struct lua_State;

class LuaSandbox {
public:
    static constexpr std::size_t kDefaultMemory = 32u << 20;
    static constexpr long kDefaultInstructions = 10'000'000;
    static constexpr double kDefaultCpuSeconds = 2.0;

    explicit LuaSandbox(std::size_t memoryBudget = kDefaultMemory, long instructionBudget = kDefaultInstructions,
                        double cpuSeconds = kDefaultCpuSeconds);
    ~LuaSandbox();
    LuaSandbox(const LuaSandbox&) = delete;
    LuaSandbox& operator=(const LuaSandbox&) = delete;

    lua_State* state() const { return m_lua; }

    // Runs a text chunk (its functions stay defined for later calls); false with Lua's error text.
    bool run(const QByteArray& text, const QString& chunkName, QString* error);
    // Reads the file and runs it as a text chunk.
    bool runFile(const QString& path, QString* error);
    // The global function `name` called with x: its number, or nothing (the reason in *error when
    // given) when there is no such function, it fails or answers no number.
    std::optional<double> call(const QByteArray& name, double x, QString* error = nullptr);

    std::size_t memoryInUse() const { return m_used; }

    // Charges `steps` to the budget of the run under way in L's sandbox (the sandbox's library
    // functions call it as they work); raises the budget's Lua error once it is spent.
    static void charge(lua_State* L, long steps);

    // The file `relative` inside `projectFolder`, resolved (links too); empty, with the reason,
    // when it is absolute or leads outside the folder.
    static QString scriptPath(const QString& projectFolder, const QString& relative, QString* error);

private:
    static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    static void hook(lua_State* L, struct lua_Debug* ar);
    static int guardedPcall(lua_State* L);
    static int guardedXpcall(lua_State* L);
    static int xpcallHandler(lua_State* L);
    static int guardedSetmetatable(lua_State* L);
    static int chargedRep(lua_State* L);
    static int chargedInsert(lua_State* L);
    static int chargedRemove(lua_State* L);
    static int chargedConcat(lua_State* L);
    static int chargedSort(lua_State* L);
    static LuaSandbox* of(lua_State* L);
    // Whether the budget is spent (marks it so, and makes every further instruction raise).
    bool spend(lua_State* L, long steps);
    [[noreturn]] static void raiseSpent(lua_State* L);
    int protectedCall(int args, int results);

    lua_State* m_lua = nullptr;
    std::size_t m_budget;
    std::size_t m_used = 0;
    long m_instructionBudget;
    long m_instructionsLeft = 0;
    double m_cpuSeconds;
    double m_cpuStart = 0; // the thread's processor time when the run began
    long m_stepsUnclocked = 0;
    bool m_spent = false;
};
