// JsonKeyValueSet: one flat JSON object read into typed values by key, with
// typed look-ups. Nested objects and arrays, a top level that is not an
// object, malformed text and anything but white space and comments after
// the closing brace make the set invalid and empty.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/base/string.h"

class JsonKeyValueSet {
public:
    enum TokenKind : int32_t {
        eToken_Null = 0,
        eToken_Bool = 1,
        eToken_Int = 2,
        eToken_Double = 3,
        eToken_String = 4,
        eToken_StartObject = 5,
        eToken_Key = 6,
        eToken_EndObject = 7,
        eToken_StartArray = 8,
        eToken_EndArray = 9,
    };
    enum ValueType : int32_t {
        eValue_None = 0,
        eValue_Null = 1,
        eValue_String = 2,
        eValue_Int = 3,
        eValue_Double = 4,
        eValue_Bool = 5,
    };
    enum State : int32_t {
        eState_Start = 0,
        eState_InObject = 1,
        eState_Complete = 2,
        eState_Invalid = 3,
    };

    struct Token {
        int32_t mKind = eToken_Null;
        union {
            bool mbBool;
            int32_t mInt;
            double mDouble;
        };
        String mText;
        Token() : mDouble(0.0) {}
    };

    struct Value {
        int32_t mType = eValue_None;
        union {
            bool mbBool;
            int32_t mInt;
            double mDouble;
        };
        String mText;
        Value() : mDouble(0.0) {}
    };

    // Specified with no engine user named.
    explicit JsonKeyValueSet(const String& text);
    virtual ~JsonKeyValueSet() = default;

    // Each writes the value and answers true only when the key holds a value
    // of its own type; there is no conversion and no getter for null.
    // Specified with no engine user named.
    bool GetString(const String& key, String& out) const;
    // Specified with no engine user named.
    bool GetInt(const String& key, int32_t& out) const;
    // Specified with no engine user named.
    bool GetDouble(const String& key, double& out) const;
    // Specified with no engine user named.
    bool GetBool(const String& key, bool& out) const;

    // Specified with no engine user named.
    bool IsValid() const { return mState == eState_Complete; }
    // Specified with no engine user named.
    int32_t GetState() const { return mState; }
    // Specified with no engine user named.
    size_t GetCount() const { return mValues.size(); }

protected:
    virtual void HandleToken(const Token& token);

private:
    friend struct JsonKeyValueSetCallbacks;
    // Specified with no engine user named.
    const Value* Find(const String& key, int32_t type) const;

    std::map<String, Value> mValues;  // byte-wise key order
    int32_t mState = eState_Start;
    String mPendingKey;
    bool mbHasPendingKey = false;
};
