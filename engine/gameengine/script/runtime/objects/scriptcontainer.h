// Containers in scripts: the table of a container's script object indexes its
// elements, counts them, inserts and iterates; and the one routine that
// inserts or sets an element from script values.
#pragma once

class ContainerInterface;
struct lua_State;

struct ContainerScript {
    // "size", "insert" and "iterator"; a key text on a keyed container; a
    // 0-based number index. Anything else gives nil.
    static int LuaIndex(lua_State* L);
    // Elements are not assigned through the table.
    static int LuaNewIndex(lua_State* L);
    static int LuaSize(lua_State* L);
    // Keyed: (key, value); otherwise (value), appended.
    static int LuaInsert(lua_State* L);
    // A generic-for function over the elements (key and value when keyed).
    static int LuaIterator(lua_State* L);
    static int LuaIteratorNext(lua_State* L);
};

struct ContainerIteratorScript {
    static int LuaGc(lua_State* L);
};

// The container of a container's script object, or of a handle script object
// whose object is a container (loaded on demand); null otherwise (another
// typed object reports through the script error hook).
ContainerInterface* ScriptGetContainerArg(lua_State* L, int index);

// The script library's container insertion: inserts or sets one element from
// the values at the given stack positions (-1, or 0: none): without an index
// the element is added at the end (a map inserts or assigns by key), with one
// the element there is set (the count itself appends to an unkeyed
// container). A nil or absent value makes a default element; a value or index
// that does not convert changes nothing. Pushes nothing, raises nothing.
void ScriptContainerInsert(lua_State* L, int containerIndex, int indexIndex, int valueIndex, int keyIndex);
