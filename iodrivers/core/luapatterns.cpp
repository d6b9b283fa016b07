// The string library's pattern functions with a matcher that pays for its steps (luapatterns_p.h).
// The matching rules are Lua 5.2's (character classes, sets, the quantifiers * + - ?, anchors,
// captures and position captures, back references, %b and %f); only the accounting is new.
#include "iodrivers/core/luapatterns_p.h"

#include "iodrivers/core/luasandbox.h"

#include <cctype>
#include <cstddef>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

constexpr char kEscape = '%';
// A find whose pattern holds none of these takes the plain search. A lone ')' is not listed, so
// finding ")" in "a)" is a plain search that gives 2, 2.
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMaxDepth = 200;       // recursion of the matcher, as Lua's
constexpr int kMaxCaptures = 32;     // as Lua's
constexpr long kChargeEvery = 1024;  // steps taken between two charges to the budget
// Markers stored in a capture's len; a closed capture has a length of 0 or more, so they cannot be
// confused with one.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;

// State of one library call, kept on the C stack. It holds plain pointers into Lua strings, which
// stay valid because those strings remain on the Lua stack or in upvalues during the call. It owns
// nothing, so a Lua error may jump past it.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    // Captures opened so far, closed ones included; entries at or above it are not initialised.
    int level;
    // Recursion levels still allowed; it counts down from kMaxDepth.
    int depth;
    long steps; // taken since the last charge
    struct {
        const char* init;
        std::ptrdiff_t len;
    } capture[kMaxCaptures];
};

// The ctype functions need a value from 0 to 255: where char is signed, byte 0xE0 would otherwise
// arrive as -32 instead of 224.
inline int uchar(char c) { return static_cast<unsigned char>(c); }

// One step of work; every kChargeEvery of them go to the budget (which raises once spent).
inline void step(MatchState* ms)
{
    if (++ms->steps >= kChargeEvery) {
        // Reset first, because charge may raise and not return here.
        ms->steps = 0;
        LuaSandbox::charge(ms->L, kChargeEvery);
    }
}

// Charges the remainder below kChargeEvery. Each library call starts its count at 0, so without
// this a script could make any number of matches of under 1024 steps each and pay for none.
void settle(MatchState* ms)
{
    if (ms->steps) {
        const long steps = ms->steps;
        ms->steps = 0;
        LuaSandbox::charge(ms->L, steps);
    }
}

// Both ends are kept as pointers, so zero bytes inside the source or the pattern do not end them.
void initState(MatchState* ms, lua_State* L, const char* s, std::size_t ls, const char* p, std::size_t lp)
{
    ms->L = L;
    ms->depth = kMaxDepth;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->level = 0;
    ms->steps = 0;
}

const char* match(MatchState* ms, const char* s, const char* p);

int checkCapture(MatchState* ms, int l)
{
    // The digit becomes a zero-based index: '1' gives 0, while '0' gives -1 and is refused. A
    // capture still open is refused too, as in "(a%1)".
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// Finds the innermost open capture. In "((a)b)" both are open at the first ')', so index 1 is
// closed; the second ')' skips it and closes index 0. Position captures carry another marker and
// are passed over.
int captureToClose(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one single-character item, where a quantifier may stand: for
// "[a-c]+" that is the '+'. luaL_error does not return, so the code after each check relies on it.
const char* classEnd(MatchState* ms, const char* p)
{
    switch (*p++) {
    case kEscape:
        if (p == ms->patEnd)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        // The test for ']' comes after a character is consumed, so a ']' directly after '[' or
        // '[^' belongs to the set: "[]]" matches a ']'.
        do { // look for a ']'
            if (p == ms->patEnd)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->patEnd)
                p++; // skip escapes (e.g. '%]')
        } while (*p != ']');
        return p + 1;
    default: return p;
    }
}

// The lower-case letter picks the class and an upper-case one inverts it: for 'D' and the
// character '7', isdigit is true and the result is 0.
int matchClass(int c, int cl)
{
    int res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = (c == 0); break;
    // Not a class letter: the escaped character stands for itself, as in "%.".
    default: return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// Here p is at the '[' and ec at the closing ']', which is why callers pass the end from classEnd
// minus one. sig is the answer for a member of the set, 0 when it begins with '^'.
int matchBracketClass(MatchState* ms, int c, const char* p, const char* ec)
{
    int sig = 1;
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    while (++p < ec) {
        step(ms);
        if (*p == kEscape) {
            p++;
            if (matchClass(c, uchar(*p)))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // A range with both bounds included; p moves on to the upper one. The check against ec
            // leaves a final '-' literal, so "[a-]" matches 'a' or '-'.
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

int singleMatch(MatchState* ms, const char* s, const char* p, const char* ep)
{
    step(ms);
    // Nothing matches at the end of the source, not even '.'; this also stops maxExpand and
    // minExpand from running past it.
    if (s >= ms->srcEnd)
        return 0;
    const int c = uchar(*s);
    switch (*p) {
    case '.': return 1;
    case kEscape: return matchClass(c, uchar(*(p + 1)));
    case '[': return matchBracketClass(ms, c, p, ep - 1);
    default: return uchar(*p) == c;
    }
}

// p is at the two delimiters after "%b". cont counts the open ones: for "()" on "(a(b)c)d" it goes
// 1, 2, 1, 0 and the result points at the 'd'.
const char* matchBalance(MatchState* ms, const char* s, const char* p)
{
    if (p >= ms->patEnd - 1)
        luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->srcEnd || *s != *p)
        return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    int cont = 1;
    while (++s < ms->srcEnd) {
        step(ms);
        // The closing delimiter is tested first, so when both are the same character the second
        // occurrence ends the match.
        if (*s == e) {
            if (--cont == 0)
                return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Counts the longest run, then gives characters back until the rest of the pattern fits. For
    // "a*ab" on "aab" the run is 2, the rest "ab" fails there, and with a run of 1 it matches. A
    // '+' arrives with its first character already taken.
    std::ptrdiff_t i = 0;
    while (singleMatch(ms, s + i, p, ep))
        i++;
    // try with the most repetitions first, then fewer
    while (i >= 0) {
        if (const char* res = match(ms, s + i, ep + 1))
            return res;
        i--;
    }
    return nullptr;
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // The opposite order to maxExpand: the rest of the pattern is tried first, and one more
    // character is taken only when it fails.
    for (;;) {
        if (const char* res = match(ms, s, ep + 1))
            return res;
        if (singleMatch(ms, s, p, ep))
            s++;
        else
            return nullptr;
    }
}

// Opens a capture and matches the rest of the pattern from inside, so that a failure can undo it
// before the caller tries another way. For a position capture, what is already the final marker
// and no ')' is awaited.
const char* startCapture(MatchState* ms, const char* s, const char* p, int what)
{
    const int level = ms->level;
    if (level >= kMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (!res)
        ms->level--; // undo the capture
    return res;
}

const char* endCapture(MatchState* ms, const char* s, const char* p)
{
    const int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // Reopens the capture, since backtracking may close it at another place.
    if (!res)
        ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* matchCapture(MatchState* ms, const char* s, int l)
{
    l = checkCapture(ms, l);
    const std::size_t len = static_cast<std::size_t>(ms->capture[l].len);
    // One step per started 64 bytes compared: a capture of 130 bytes costs 3.
    for (std::size_t i = 0; i < len; i += 64)
        step(ms);
    if (static_cast<std::size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Matches the pattern from p at s and returns the end of the match, or null. Reaching patEnd is
// success. Simple items loop through init and use no depth; captures and quantifiers recurse,
// because they may have to come back and try something else.
const char* match(MatchState* ms, const char* s, const char* p)
{
    // Allows kMaxDepth nested calls; the next one raises. Each normal return gives its level back
    // at the bottom, so no path may return early.
    if (ms->depth-- == 0)
        luaL_error(ms->L, "pattern too complex");
    step(ms);
init: // tail calls as jumps
    if (p != ms->patEnd) {
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                s = startCapture(ms, s, p + 2, kCapPosition);
            else
                s = startCapture(ms, s, p + 1, kCapUnfinished);
            break;
        case ')': s = endCapture(ms, s, p + 1); break;
        case '$':
            // '$' is an anchor only as the last pattern character; elsewhere it is matched
            // literally.
            if (p + 1 == ms->patEnd) {
                s = (s == ms->srcEnd) ? s : nullptr;
                break;
            }
            goto dflt;
        case kEscape:
            switch (*(p + 1)) {
            case 'b':
                s = matchBalance(ms, s, p + 2);
                if (s) {
                    // Skips "%b" and its two delimiters.
                    p += 4;
                    step(ms);
                    goto init;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                // Both ends of the source count as '\0'. The frontier holds where the previous
                // character is outside the set and the current one inside, and consumes nothing:
                // "%f[%w]" on " ab" holds at the 'a'.
                const char previous = (s == ms->srcInit) ? '\0' : *(s - 1);
                const char current = (s < ms->srcEnd) ? *s : '\0';
                if (!matchBracketClass(ms, uchar(previous), p, ep - 1) && matchBracketClass(ms, uchar(current), p, ep - 1)) {
                    p = ep;
                    step(ms);
                    goto init;
                }
                s = nullptr;
                break;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                s = matchCapture(ms, s, uchar(*(p + 1)));
                if (s) {
                    p += 2;
                    step(ms);
                    goto init;
                }
                break;
            default: goto dflt;
            }
            break;
        default:
        dflt: {
            // ep may equal patEnd; reading it is still valid because a Lua string is followed by a
            // zero byte, which is no quantifier.
            const char* ep = classEnd(ms, p);
            if (!singleMatch(ms, s, p, ep)) {
                // The item is absent but may be: "ab?c" on "ac" drops "b?" and goes on with 'c' at
                // the same place.
                if (*ep == '*' || *ep == '?' || *ep == '-') { // accept empty
                    p = ep + 1;
                    goto init;
                }
                s = nullptr;
            } else {
                switch (*ep) {
                case '?': {
                    // Tries with the optional character first, and without it only if the rest
                    // then fails.
                    const char* res = match(ms, s + 1, ep + 1);
                    if (res) {
                        s = res;
                    } else {
                        p = ep + 1;
                        goto init;
                    }
                    break;
                }
                case '+': s = maxExpand(ms, s + 1, p, ep); break;
                case '*': s = maxExpand(ms, s, p, ep); break;
                case '-': s = minExpand(ms, s, p, ep); break;
                default:
                    s++;
                    p = ep;
                    goto init;
                }
            }
            break;
        }
        }
    }
    ms->depth++;
    return s;
}

// A plain search, charged by the positions it compares at.
const char* findPlain(MatchState* ms, const char* s1, std::size_t l1, const char* s2, std::size_t l2)
{
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    // A candidate costs more the longer the text sought: 200 bytes make 4 steps.
    const long cost = 1 + static_cast<long>(l2 / 64);
    l2--; // the first character is found with memchr
    // Now the number of places where a match can start: 10 bytes searched for 3 leave 8. memchr
    // stays within them, so the memcmp cannot read past the source.
    l1 = l1 - l2;
    const char* init;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
        for (long i = 0; i < cost; ++i)
            step(ms);
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0)
            return init - 1;
        l1 -= static_cast<std::size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

// Index 0 without any capture means the whole match, which is why "%1" works in a gsub replacement
// for a pattern that has no captures.
void pushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<std::size_t>(e - s)); // the whole match
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    const std::ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    // Position captures give a one-based index, not text.
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<std::size_t>(l));
}

int pushCaptures(MatchState* ms, const char* s, const char* e)
{
    // The whole match stands in for missing captures only when s is given; find passes null, as it
    // has already pushed the two positions.
    const int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++)
        pushOneCapture(ms, i, s, e);
    return levels;
}

bool noSpecials(const char* p, std::size_t l)
{
    // strpbrk stops at a zero byte, so each zero-separated piece is searched in turn: in "a\0%d"
    // the second piece starts at 2 and holds the '%'.
    std::size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials))
            return false;
        upto += std::strlen(p + upto) + 1; // there may be more after a \0
    } while (upto <= l);
    return true;
}

std::size_t relativePosition(lua_Integer pos, std::size_t len)
{
    // Negative positions count from the end: -1 with length 5 gives 5. One before the start gives
    // 0, which findAux raises to 1.
    if (pos >= 0)
        return static_cast<std::size_t>(pos);
    if (0u - static_cast<std::size_t>(pos) > len)
        return 0;
    return len - static_cast<std::size_t>(-pos) + 1;
}

int findAux(lua_State* L, bool find)
{
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    std::size_t init = relativePosition(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        init = 1;
    } else if (init > ls + 1) {
        // Only a start beyond ls + 1 fails here; ls + 1 itself is allowed, since an empty match is
        // possible at the end.
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    if (find && (lua_toboolean(L, 4) || noSpecials(p, lp))) {
        initState(&ms, L, s, ls, p, lp);
        const char* s2 = findPlain(&ms, s + init - 1, ls - init + 1, p, lp);
        settle(&ms);
        if (s2) {
            lua_pushinteger(L, s2 - s + 1);
            // The end is inclusive, so an empty pattern found at position 4 gives 4 and 3.
            lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + lp));
            return 2;
        }
    } else {
        const char* s1 = s + init - 1;
        const bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        initState(&ms, L, s, ls, p, lp);
        // Also tries at srcEnd, where an empty match may succeed; an anchored pattern is tried
        // once.
        do {
            ms.level = 0;
            if (const char* res = match(&ms, s1, p)) {
                settle(&ms);
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, res - s);
                    return pushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return pushCaptures(&ms, s1, res);
            }
        } while (s1++ < ms.srcEnd && !anchor);
        settle(&ms);
    }
    lua_pushnil(L);
    return 1;
}

int strFind(lua_State* L) { return findAux(L, true); }
int strMatch(lua_State* L) { return findAux(L, false); }

// One iteration of gmatch. The closure's upvalues are the source, the pattern and the zero-based
// offset to resume from. A leading '^' is not stripped here, so it is matched as a plain
// character.
int gmatchNext(lua_State* L)
{
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms;
    initState(&ms, L, s, ls, p, lp);
    for (const char* src = s + static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        ms.level = 0;
        if (const char* e = match(&ms, src, p)) {
            settle(&ms);
            // For "x*" on "ab" the matches are empty and the offset goes 0, 1, 2, 3; at 3 it is
            // past the end and the iteration stops.
            lua_Integer next = e - s;
            if (e == src)
                next++; // an empty match: go on at least one position
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return pushCaptures(&ms, src, e);
        }
    }
    settle(&ms);
    return 0;
}

int strGmatch(lua_State* L)
{
    // These checks also turn numbers into strings on the stack, so gmatchNext can read its
    // upvalues without testing them.
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Leaves exactly the source and the pattern, which with the offset become the three upvalues.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

void addString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    std::size_t l = 0;
    const char* text = lua_tolstring(ms->L, 3, &l);
    for (std::size_t i = 0; i < l; i++) {
        step(ms);
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        // After a final '%' this reads the string's closing zero byte, which is neither a digit
        // nor '%', so the error is raised.
        i++; // skip the escape
        if (!std::isdigit(uchar(text[i]))) {
            if (text[i] != kEscape)
                luaL_error(ms->L, "invalid use of '%c' in replacement string", kEscape);
            luaL_addchar(b, text[i]);
        } else if (text[i] == '0') {
            luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        } else {
            // '1' becomes index 0; an index with no capture raises, except 0, which then gives the
            // whole match.
            pushOneCapture(ms, text[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void addValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr)
{
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        // The steps so far are paid before script code runs, which may take long or raise.
        settle(ms);
        lua_pushvalue(L, 3);
        const int n = pushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: // a number or a string
        addString(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) { // nil or false: keep the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        // Numbers pass the test above as well, since lua_isstring accepts them.
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    // Takes the one value left on top. The buffer may keep its own data on the stack, so each
    // branch has to leave exactly one value above it.
    luaL_addvalue(b);
}

int strGsub(lua_State* L)
{
    std::size_t srcl = 0;
    std::size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    // The default is never a limit: there is at most one match per source position and one at the
    // end.
    const std::size_t maxN = static_cast<std::size_t>(luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl + 1)));
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchor = *p == '^';
    if (anchor) {
        p++;
        lp--;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    initState(&ms, L, src, srcl, p, lp);
    std::size_t n = 0;
    while (n < maxN) {
        ms.level = 0;
        const char* e = match(&ms, src, p);
        if (e) {
            n++;
            addValue(&ms, &b, src, e, tr);
        }
        // A non-empty match resumes at its end; otherwise one character is copied and skipped, so
        // the loop always advances. Replacing "x*" by "-" in "abc" gives "-a-b-c-" and a count of
        // 4.
        if (e && e > src) {
            src = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    settle(&ms);
    // Whatever follows the last match, after an anchor or the limit ended the loop, is copied
    // unchanged.
    luaL_addlstring(&b, src, static_cast<std::size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    return 2;
}

} // namespace

namespace luapatterns {

void install(lua_State* L, int index)
{
    // Made absolute because the pushes below would shift a negative index.
    index = lua_absindex(L, index);
    const luaL_Reg functions[] = {
        {"find", strFind}, {"match", strMatch}, {"gmatch", strGmatch}, {"gsub", strGsub},
    };
    for (const luaL_Reg& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, index, f.name);
    }
    // The 5.0 name of gmatch, where the library was built with it.
    lua_getfield(L, index, "gfind");
    // An existing gfind is replaced as well, so that name also pays for its steps; an absent one
    // is not added.
    const bool hasGfind = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasGfind) {
        lua_pushcfunction(L, strGmatch);
        lua_setfield(L, index, "gfind");
    }
}

} // namespace luapatterns
