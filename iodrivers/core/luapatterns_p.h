#pragma once
// Not API: the pattern functions of the decoding scripts' string library (find, match, gmatch,
// gsub) as the sandbox runs them. They behave as Lua 5.2's own, but the matcher charges every
// step it takes (each pattern item tried, each character a quantifier or a balance scans, each
// position a plain find compares at) to the run's budget through LuaSandbox::charge, so a
// backtracking pattern ends with the budget's error instead of holding the thread: Lua's count
// hook never fires inside a C function.
//
// Errors are raised with lua_error (a longjmp in a C build of Lua): the functions here hold no
// object with a destructor across a call that may raise.
struct lua_State;

namespace luapatterns {

// Puts the four functions into the table at `index` (the string library), replacing Lua's.
void install(lua_State* L, int index);

} // namespace luapatterns
