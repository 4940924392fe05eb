// HttpJson: Lua values as JSON text and JSON text as Lua values, with the
// text forms of Symbols ("#symbol:" and 16 hexadecimal digits) and of script
// objects ("#scriptObject:1").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"

struct lua_State;

namespace Json {
struct Generator;
}

// Main thread only, on the state the calling script function received.
class HttpJson {
public:
    // The most tables the generator nests (it refuses a 128th open
    // container); a table below them is written as null.
    static constexpr int32_t kMaxDepth = 127;

    // `L` is the state ParseToLua pushes onto.
    explicit HttpJson(lua_State* L = nullptr) : mpState(L) {}
    HttpJson(const HttpJson&) = delete;
    HttpJson& operator=(const HttpJson&) = delete;

    // The value as compact JSON; always valid JSON (what has no JSON form is
    // null).
    String ToJson(lua_State* L, int index);
    // One value into the generator of the running ToJson; always true.
    bool WriteLuaValue(lua_State* L, int index);
    bool WriteLuaTable(lua_State* L, int index);

    // Parses the text (comments allowed, UTF-8 checked) and leaves its value
    // on the top of the stack; false with the error text for text that is
    // not valid JSON or nests deeper than the Lua stack allows (values
    // already pushed are left to the caller).
    bool ParseToLua(const char* text, size_t length);
    bool ParseToLua(const String& text) { return ParseToLua(text.c_str(), text.size()); }
    // Test double's entry: the engine never calls this; tests read the parse error through it.
    const String& GetError() const { return mError; }
    // A "#symbol:" text followed only by hexadecimal digits becomes that
    // Symbol (the low 64 bits of longer ones); any other text a string of its
    // exact bytes.
    void PushStringValue(const char* text, size_t length);

private:
    friend struct HttpJsonReader;

    void WriteNumber(float value);
    // Stack room and the next array index before a value or container opens.
    bool BeginValue();
    void StoreInContainer();
    bool Fail(const char* message);

    // The writer.
    Json::Generator* mpGenerator = nullptr;
    // The tables on the path to the value being written.
    std::vector<const void*> mPath;

    // The reader.
    lua_State* mpState;
    // 4 root, 1 a value is expected, 2 inside an array, 3 inside an object.
    std::vector<uint32_t> mStates;
    String mError;
};
