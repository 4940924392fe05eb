// The boolean answer the shell's script functions share: the stack cleared
// and one boolean pushed, as a function of its value or as a fixed answer.
#pragma once

#include <lua.h>

inline int AppPushBoolean(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

template <bool Value>
int AppAnswerBoolean(lua_State* L) {
    return AppPushBoolean(L, Value);
}
