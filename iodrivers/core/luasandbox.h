#pragma once
// LuaSandbox: the Lua state of a module, in which a decoding script defines the functions that
// inputs name ("funcDecode"). Scripts come from the project's folder and are not trusted:
//   - libraries: base (without dofile, loadfile, load, loadstring, require, print), string (without
//     dump), table and math; no io, os, package or debug;
//   - only text chunks are loaded, never precompiled ones;
//   - every run (the script's chunk, each decoder call) has an instruction budget, and the state a
//     memory budget: exceeding either is a Lua error (the caller traces it and keeps its value);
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

    explicit LuaSandbox(std::size_t memoryBudget = kDefaultMemory, long instructionBudget = kDefaultInstructions);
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

    // The file `relative` inside `projectFolder`, resolved (links too); empty, with the reason,
    // when it is absolute or leads outside the folder.
    static QString scriptPath(const QString& projectFolder, const QString& relative, QString* error);

private:
    static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    static void hook(lua_State* L, struct lua_Debug* ar);
    int protectedCall(int args, int results);

    lua_State* m_lua = nullptr;
    std::size_t m_budget;
    std::size_t m_used = 0;
    long m_instructionBudget;
    long m_instructionsLeft = 0;
};
