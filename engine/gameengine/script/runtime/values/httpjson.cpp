// HttpJson: the writer over the JSON generator and the reader over the
// callback parser.
#include "gameengine/script/runtime/values/httpjson.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gameengine/core/text/json.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

enum : uint32_t {
    eState_Value = 1,
    eState_Array = 2,
    eState_Object = 3,
    eState_Root = 4,
};

constexpr char kSymbolPrefix[] = "#symbol:";
constexpr size_t kSymbolPrefixLength = sizeof(kSymbolPrefix) - 1;
constexpr char kScriptObjectText[] = "#scriptObject:1";

// An integral float as its decimal digits; room of 64 suffices for any float.
size_t FormatIntegral(float value, char* out, size_t room) {
    const int n = std::snprintf(out, room, "%.0f", double(value));
    return n > 0 && size_t(n) < room ? size_t(n) : 0;
}

bool IsIntegral(float value) { return std::isfinite(value) && std::trunc(value) == value; }

// Decimal digits (or none) read as the engine's number.
float TextToNumber(const char* text, size_t length) {
    const std::string copy(text, length);
    return float(std::strtod(copy.c_str(), nullptr));
}

bool AllDigits(const unsigned char* text, size_t length) {
    return std::all_of(text, text + length, [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// ---- writing ---------------------------------------------------------------------

String HttpJson::ToJson(lua_State* L, int index) {
    const Json::GenConfig config;
    mpGenerator = Json::GenAlloc(&config);
    mPath.clear();
    String result;
    if (!mpGenerator) return result;
    WriteLuaValue(L, index);
    const unsigned char* buffer = nullptr;
    size_t length = 0;
    if (Json::GenGetBuf(mpGenerator, &buffer, &length) == Json::eGen_OK && buffer)
        result.assign(reinterpret_cast<const char*>(buffer), length);
    Json::GenFree(mpGenerator);
    mpGenerator = nullptr;
    return result;
}

void HttpJson::WriteNumber(float value) {
    // The services read the C "%g" form: six significant digits (0.5,
    // 0.333333, 1e+30). A whole number up to 2^24 (every one of them a float
    // holds) keeps all its digits: six would turn an id or a score of
    // 1234567 into 1234570. Infinities and NaN have no JSON form: null.
    if (!std::isfinite(value)) {
        Json::GenNull(mpGenerator);
        return;
    }
    char text[32];
    const bool whole = IsIntegral(value) && std::fabs(value) <= 16777216.0f;
    const int n = std::snprintf(text, sizeof(text), whole ? "%.0f" : "%g", double(value));
    if (n > 0 && size_t(n) < sizeof(text))
        Json::GenNumber(mpGenerator, text, size_t(n));
    else
        Json::GenNull(mpGenerator);
}

bool HttpJson::WriteLuaValue(lua_State* L, int index) {
    if (!mpGenerator) return true;
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            Json::GenBool(mpGenerator, lua_toboolean(L, index) != 0);
            break;
        case LUA_TNUMBER:
            WriteNumber(float(lua_tonumberx(L, index, nullptr)));
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            Json::GenString(mpGenerator, reinterpret_cast<const unsigned char*>(text), length);
            break;
        }
        case LUA_TTABLE:
            WriteLuaTable(L, index);
            break;
        case LUA_TUSERDATA:
            if (ScriptManager::IsSymbol(L, index)) {
                char text[32];
                const int n = std::snprintf(
                    text, sizeof(text), "%s%016llX", kSymbolPrefix,
                    static_cast<unsigned long long>(ScriptManager::GetSymbolFromStack(L, index).GetCRC()));
                Json::GenString(mpGenerator, reinterpret_cast<const unsigned char*>(text), size_t(n));
                break;
            }
            Json::GenNull(mpGenerator);
            break;
        default:
            Json::GenNull(mpGenerator);
            break;
    }
    return true;
}

bool HttpJson::WriteLuaTable(lua_State* L, int index) {
    if (!mpGenerator) return true;
    index = lua_absindex(L, index);
    if (ScriptManager::IsScriptObject(L, index)) {
        if (ScriptManager::GetScriptObjectFromStack(L, index, true))
            Json::GenString(mpGenerator, kScriptObjectText);
        else
            Json::GenNull(mpGenerator);
        return true;
    }
    // Only a table already on the path is a cycle; a table shared by two
    // fields is written at each. Too deep, or no stack room: null.
    const void* identity = lua_topointer(L, index);
    if (std::find(mPath.begin(), mPath.end(), identity) != mPath.end() ||
        int32_t(mPath.size()) >= kMaxDepth || !lua_checkstack(L, 4)) {
        Json::GenNull(mpGenerator);
        return true;
    }
    mPath.push_back(identity);

    // An array when the keys, in traversal order, are 1, 2, 3 ... as numbers
    // or numeric strings (the empty table too); otherwise an object.
    bool isArray = true;
    double counter = 1.0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        int isNumber = 0;
        const int keyType = lua_type(L, -1);
        // lua_tonumberx reads a numeric string without converting the key in
        // place, so the walk is not disturbed.
        const double key = keyType == LUA_TNUMBER || keyType == LUA_TSTRING
                               ? double(lua_tonumberx(L, -1, &isNumber))
                               : 0.0;
        if (isArray && (!isNumber || std::fabs(key - counter) > 0x1p-23)) {
            isArray = false;
            lua_pop(L, 1);
            break;
        }
        counter += 1.0;
    }

    if (isArray) {
        Json::GenArrayOpen(mpGenerator);
        lua_pushnil(L);
        while (lua_next(L, index)) {
            WriteLuaValue(L, -1);
            lua_pop(L, 1);
        }
        Json::GenArrayClose(mpGenerator);
    } else {
        Json::GenMapOpen(mpGenerator);
        lua_pushnil(L);
        while (lua_next(L, index)) {
            // The key is formatted here, never converted in place, so the
            // walk is not disturbed.
            const int keyType = lua_type(L, -2);
            bool written = true;
            if (keyType == LUA_TSTRING) {
                size_t length = 0;
                const char* key = lua_tolstring(L, -2, &length);
                Json::GenString(mpGenerator, reinterpret_cast<const unsigned char*>(key), length);
            } else if (keyType == LUA_TNUMBER) {
                const float key = float(lua_tonumberx(L, -2, nullptr));
                char text[64];
                size_t n = 0;
                if (IsIntegral(key))
                    n = FormatIntegral(key, text, sizeof(text));
                else
                    n = Json::FormatFloat(key, text, sizeof(text));
                written = n > 0;
                if (written) Json::GenString(mpGenerator, reinterpret_cast<const unsigned char*>(text), n);
            } else {
                written = false;
            }
            if (written) WriteLuaValue(L, -1);
            lua_pop(L, 1);
        }
        Json::GenMapClose(mpGenerator);
    }
    mPath.pop_back();
    return true;
}

// ---- reading -----------------------------------------------------------------------

bool HttpJson::Fail(const char* message) {
    mError = message;
    return false;
}

bool HttpJson::BeginValue() {
    // A level holds its table and a key: two more slots each time.
    if (!lua_checkstack(mpState, 4))
        return Fail("parse error: the value nests deeper than the Lua stack allows");
    // An element's index is the array's length plus one: a null stores
    // nothing, so the next element takes its place.
    if (!mStates.empty() && mStates.back() == eState_Array) {
        lua_pushinteger(mpState, lua_Integer(lua_rawlen(mpState, -1)) + 1);
        mStates.push_back(eState_Value);
    }
    return true;
}

void HttpJson::StoreInContainer() {
    if (!mStates.empty() && (mStates.back() == eState_Array || mStates.back() == eState_Object))
        lua_settable(mpState, -3);
}

struct HttpJsonReader {
    static HttpJson& Of(void* ctx) { return *static_cast<HttpJson*>(ctx); }

    // A scalar has been pushed: its expected-value state goes.
    static int EndScalar(HttpJson& json) {
        json.mStates.pop_back();
        json.StoreInContainer();
        return 1;
    }

    static int OnNull(void* ctx) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        lua_pushnil(json.mpState);
        return EndScalar(json);
    }
    static int OnBoolean(void* ctx, int value) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        lua_pushboolean(json.mpState, value);
        return EndScalar(json);
    }
    static int OnNumber(void* ctx, const char* text, size_t length) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        lua_pushnumber(json.mpState, TextToNumber(text, length));
        return EndScalar(json);
    }
    static int OnString(void* ctx, const unsigned char* text, size_t length) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        json.PushStringValue(reinterpret_cast<const char*>(text), length);
        return EndScalar(json);
    }
    static int OnStartMap(void* ctx) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        lua_newtable(json.mpState);
        json.mStates.push_back(eState_Object);
        return 1;
    }
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
        HttpJson& json = Of(ctx);
        if (!lua_checkstack(json.mpState, 2)) return 0;
        // Digit keys (the empty key too) come back as numbers, through the
        // same text-to-number rule as values.
        if (AllDigits(key, length))
            lua_pushnumber(json.mpState, TextToNumber(reinterpret_cast<const char*>(key), length));
        else
            lua_pushlstring(json.mpState, reinterpret_cast<const char*>(key), length);
        json.mStates.push_back(eState_Value);
        return 1;
    }
    static int OnEndContainer(HttpJson& json) {
        json.mStates.pop_back();
        json.mStates.pop_back();
        json.StoreInContainer();
        return 1;
    }
    static int OnEndMap(void* ctx) { return OnEndContainer(Of(ctx)); }
    static int OnStartArray(void* ctx) {
        HttpJson& json = Of(ctx);
        if (!json.BeginValue()) return 0;
        lua_newtable(json.mpState);
        json.mStates.push_back(eState_Array);
        return 1;
    }
    static int OnEndArray(void* ctx) { return OnEndContainer(Of(ctx)); }
};

bool HttpJson::ParseToLua(const char* text, size_t length) {
    mError.clear();
    if (!mpState) return Fail("parse error: no Lua state");
    static const Json::Callbacks kCallbacks = {
        &HttpJsonReader::OnNull,
        &HttpJsonReader::OnBoolean,
        nullptr,
        nullptr,
        &HttpJsonReader::OnNumber,
        &HttpJsonReader::OnString,
        &HttpJsonReader::OnStartMap,
        &HttpJsonReader::OnMapKey,
        &HttpJsonReader::OnEndMap,
        &HttpJsonReader::OnStartArray,
        &HttpJsonReader::OnEndArray,
    };
    Json::ParserConfig config;
    config.allowComments = true;
    config.checkUTF8 = true;
    mStates.assign({eState_Root, eState_Value});
    Json::Parser* parser = Json::Alloc(&kCallbacks, &config, this);
    if (!parser) return Fail("parse error: no memory for the parser");
    const auto* bytes = reinterpret_cast<const unsigned char*>(text ? text : "");
    Json::Status status = Json::Parse(parser, bytes, text ? length : 0);
    if (status == Json::eStatus_OK) status = Json::ParseComplete(parser);
    if (status != Json::eStatus_OK) {
        // A refusal of ours keeps its own text.
        if (mError.empty()) mError = Json::GetError(parser, true, bytes, text ? length : 0);
        Json::Free(parser);
        return false;
    }
    Json::Free(parser);
    return true;
}

void HttpJson::PushStringValue(const char* text, size_t length) {
    // Any count of digits: more than 16 keep the low 64 bits.
    if (length >= kSymbolPrefixLength && std::memcmp(text, kSymbolPrefix, kSymbolPrefixLength) == 0) {
        uint64_t value = 0;
        bool valid = true;
        for (size_t i = kSymbolPrefixLength; i < length && valid; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            valid = digit >= 0;
            value = (value << 4) | uint64_t(digit & 0xF);
        }
        if (valid) {
            ScriptManager::PushSymbol(mpState, Symbol(value));
            return;
        }
    }
    lua_pushlstring(mpState, text, length);
}
