// JsonKeyValueSet: parser events as tokens, the four states, typed look-ups.
#include "gameengine/online/services/jsonkeyvalueset.h"

#include "gameengine/core/text/json.h"

// Reads one flat JSON object into typed values by key. The constructor runs the parser over the
// text; each parser event reaches a static callback, which packs it into a token for HandleToken.
// That method moves the state from start through in-object to complete and files each value under
// the key that came just before it. The constructor settles the outcome last: unless the parse,
// the check of the text behind the object and the state all agree, the values are dropped and the
// set is invalid. The getters then read a map that no longer changes.
struct JsonKeyValueSetCallbacks {
    static JsonKeyValueSet* Set(void* ctx) { return static_cast<JsonKeyValueSet*>(ctx); }
    // Answers 1 whatever HandleToken made of the token, so a wrong structure does not end the
    // parse here. The invalid state stays instead, and the constructor reads it once the parser is
    // done.
    static int Emit(void* ctx, JsonKeyValueSet::Token& token) {
        Set(ctx)->HandleToken(token);
        return 1;
    }
    static int Kind(void* ctx, int32_t kind) {
        JsonKeyValueSet::Token token;
        token.mKind = kind;
        return Emit(ctx, token);
    }
    static int OnNull(void* ctx) { return Kind(ctx, JsonKeyValueSet::eToken_Null); }
    static int OnBoolean(void* ctx, int value) {
        JsonKeyValueSet::Token token;
        token.mKind = JsonKeyValueSet::eToken_Bool;
        token.mbBool = value != 0;
        return Emit(ctx, token);
    }
    static int OnInteger(void* ctx, int32_t value) {
        JsonKeyValueSet::Token token;
        token.mKind = JsonKeyValueSet::eToken_Int;
        token.mInt = value;
        return Emit(ctx, token);
    }
    static int OnDouble(void* ctx, double value) {
        JsonKeyValueSet::Token token;
        token.mKind = JsonKeyValueSet::eToken_Double;
        token.mDouble = value;
        return Emit(ctx, token);
    }
    // The text is taken by its length, not up to a terminator, so a string with a zero byte inside
    // keeps its full size. Keys are taken the same way.
    static int OnString(void* ctx, const unsigned char* text, size_t length) {
        JsonKeyValueSet::Token token;
        token.mKind = JsonKeyValueSet::eToken_String;
        token.mText.assign(reinterpret_cast<const char*>(text), length);
        return Emit(ctx, token);
    }
    static int OnStartMap(void* ctx) { return Kind(ctx, JsonKeyValueSet::eToken_StartObject); }
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
        JsonKeyValueSet::Token token;
        token.mKind = JsonKeyValueSet::eToken_Key;
        token.mText.assign(reinterpret_cast<const char*>(key), length);
        return Emit(ctx, token);
    }
    static int OnEndMap(void* ctx) { return Kind(ctx, JsonKeyValueSet::eToken_EndObject); }
    static int OnStartArray(void* ctx) { return Kind(ctx, JsonKeyValueSet::eToken_StartArray); }
    static int OnEndArray(void* ctx) { return Kind(ctx, JsonKeyValueSet::eToken_EndArray); }
};

namespace {

// Filled by position, so the entries must stay in the order in which Json::Callbacks declares its
// members. The one null entry is left without a handler.
const Json::Callbacks kCallbacks = {
    &JsonKeyValueSetCallbacks::OnNull,
    &JsonKeyValueSetCallbacks::OnBoolean,
    &JsonKeyValueSetCallbacks::OnInteger,
    &JsonKeyValueSetCallbacks::OnDouble,
    nullptr,
    &JsonKeyValueSetCallbacks::OnString,
    &JsonKeyValueSetCallbacks::OnStartMap,
    &JsonKeyValueSetCallbacks::OnMapKey,
    &JsonKeyValueSetCallbacks::OnEndMap,
    &JsonKeyValueSetCallbacks::OnStartArray,
    &JsonKeyValueSetCallbacks::OnEndArray,
};

// True when the text holds only white space and comments.
// Specified with no engine user named.
bool OnlySpaceAndComments(const char* p, const char* end) {
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
            // Stops on the line break without passing it; the next round takes it as white space.
            // A line comment that runs to the end of the text is accepted.
            while (p < end && *p != '\n')
                ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            p += 2;
            while (end - p >= 2 && !(p[0] == '*' && p[1] == '/'))
                ++p;
            if (end - p < 2) return false;
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

JsonKeyValueSet::JsonKeyValueSet(const String& text) {
    Json::ParserConfig config;
    config.allowComments = true;
    config.checkUTF8 = true;
    Json::Parser* parser = Json::Alloc(&kCallbacks, &config, this);
    bool failed = parser == nullptr;
    if (parser) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        if (Json::Parse(parser, bytes, text.size()) != Json::eStatus_OK) {
            failed = true;
        } else {
            // The parser stops at the end of the top-level value; what follows
            // must be nothing but space and comments.
            const size_t consumed = Json::GetBytesConsumed(parser);
            if (consumed < text.size() &&
                !OnlySpaceAndComments(text.data() + consumed, text.data() + text.size()))
                failed = true;
            else if (Json::ParseComplete(parser) != Json::eStatus_OK)
                failed = true;
        }
        if (failed) (void)Json::GetError(parser, true, bytes, text.size());
        Json::Free(parser);
    }
    // Empty text gives no token and leaves the state at start, so it ends up invalid as well.
    // Values read before a late error are cleared here, so a half-read object is never visible.
    if (failed || mState != eState_Complete) {
        mValues.clear();
        mState = eState_Invalid;
    }
}

// The parse runs inside the constructor, where a virtual call reaches this class's own version; an
// override in a derived class is not called for those tokens.
void JsonKeyValueSet::HandleToken(const Token& token) {
    switch (mState) {
        case eState_Start:
            mState = token.mKind == eToken_StartObject ? eState_InObject : eState_Invalid;
            return;
        case eState_InObject:
            break;
        // Any token after the closing brace, or after an earlier fault, ends here, so an invalid
        // set cannot become valid again.
        default:
            mState = eState_Invalid;
            return;
    }
    Value value;
    switch (token.mKind) {
        case eToken_Key:
            if (mbHasPendingKey) {
                mState = eState_Invalid;
                return;
            }
            mPendingKey = token.mText;
            mbHasPendingKey = true;
            return;
        case eToken_EndObject:
            mState = eState_Complete;
            return;
        case eToken_Null:
            value.mType = eValue_Null;
            break;
        case eToken_Bool:
            value.mType = eValue_Bool;
            value.mbBool = token.mbBool;
            break;
        case eToken_Int:
            value.mType = eValue_Int;
            value.mInt = token.mInt;
            break;
        case eToken_Double:
            value.mType = eValue_Double;
            value.mDouble = token.mDouble;
            break;
        case eToken_String:
            value.mType = eValue_String;
            value.mText = token.mText;
            break;
        default:
            // Nested objects and arrays are not part of a flat set.
            mState = eState_Invalid;
            return;
    }
    // A repeated key overwrites the earlier value, type included: {"a":1,"a":"x"} leaves one
    // string. The pending key is then released, so that the next key token is accepted.
    mValues[mPendingKey] = value;
    mPendingKey.clear();
    mbHasPendingKey = false;
}

// A key held with another type looks the same as a missing key. The pointer goes into the map and
// must not outlive the set.
const JsonKeyValueSet::Value* JsonKeyValueSet::Find(const String& key, int32_t type) const {
    auto it = mValues.find(key);
    return it != mValues.end() && it->second.mType == type ? &it->second : nullptr;
}

bool JsonKeyValueSet::GetString(const String& key, String& out) const {
    const Value* value = Find(key, eValue_String);
    if (value) out = value->mText;
    return value != nullptr;
}

bool JsonKeyValueSet::GetInt(const String& key, int32_t& out) const {
    const Value* value = Find(key, eValue_Int);
    if (value) out = value->mInt;
    return value != nullptr;
}

// A number without a fraction arrives as an integer token, so for {"a":1} this answers false and
// leaves out as it was, while GetInt succeeds.
bool JsonKeyValueSet::GetDouble(const String& key, double& out) const {
    const Value* value = Find(key, eValue_Double);
    if (value) out = value->mDouble;
    return value != nullptr;
}

bool JsonKeyValueSet::GetBool(const String& key, bool& out) const {
    const Value* value = Find(key, eValue_Bool);
    if (value) out = value->mbBool;
    return value != nullptr;
}
